// libFuzzer harness for the AIFF/AIFC reader: open, read in uneven pieces,
// seek to places taken from the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/AiffReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aurivo::LAiffSource source(std::make_unique<aurivo::LMemoryByteSource>(std::span<const uint8_t>(data, size)));
  std::vector<float> out(size_t(3001) * source.Channels());
  int64_t read = 0;
  for (int piece = 1; read < source.End() + 10 && read < (1 << 20); ++piece) {
    const int32_t count = 1 + (piece * 733) % 3001;
    source.Read(out.data(), count);
    read += count;
  }
  for (size_t i = 0; i + 3 <= std::min<size_t>(size, 12); i += 3) {
    source.Seek((int64_t(data[i]) << 8 | data[i + 1]) - 100);
    source.Read(out.data(), 1 + data[i + 2] * 11);
  }
  return 0;
}
