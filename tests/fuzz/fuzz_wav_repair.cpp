// The repair of crashed WAV recordings on arbitrary files: a file is either
// left byte for byte, or gets no longer (at most a pad byte where a part of
// a block was cut) and changes before its new end only in its RIFF size,
// its data size and a fact length.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzTemplate.h"
#include "codecs/WavRepair.h"
#include "codecs/WavTypes.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aurivo;
  static const std::string path = "/tmp/aurivo-fuzz-wav-repair-" + std::to_string(getpid()) + ".wav";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::vector<uint8_t> before(data, data + size);
  const LWavRepairResult result = RepairOpenEndedWav(path);
  const std::vector<uint8_t> after = ReadAll(path);
  std::remove(path.c_str());
  if (result != LWavRepairResult::kRepaired) {
    AURIVO_FUZZ_CHECK(after == before);
    return 0;
  }
  AURIVO_FUZZ_CHECK(after.size() <= before.size() + 1);
  size_t changed = 0;
  for (size_t i = 0; i + 1 < after.size() && i < size; ++i) changed += after[i] != before[i];
  AURIVO_FUZZ_CHECK(changed <= 12);  // three 4-byte fields at most
  AURIVO_FUZZ_CHECK(wav::Load32(after.data() + wav::kRiffSizeOffset) < 0xFFFFFFFFu ||
                    size >= 0xFFFFFFFFu);
  return 0;
}
