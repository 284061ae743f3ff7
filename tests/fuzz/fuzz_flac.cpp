// libFuzzer harness for the FLAC reader: open, read everything in uneven
// pieces, then seek to places taken from the input and read again, both
// through the decoder's integer API and the float source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/FlacDecoder.h"
#include "codecs/FlacSource.h"

namespace {

// Unknown-length streams report 2^31 − 1 frames; reading stops well before.
constexpr int64_t kMaxFramesRead = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  aurivo::LFlacDecoder decoder;
  if (decoder.Open(std::make_unique<aurivo::LMemoryByteSource>(bytes)) == aurivo::LFlacOpenResult::kOk) {
    uint64_t samples = 0;
    while (samples < kMaxFramesRead && decoder.DecodeFrame() == aurivo::LFlacStatus::kOk) samples += decoder.BlockSize();
    const uint64_t target = size > 8 ? (uint64_t(data[size - 1]) << 8 | data[size - 2]) * 17 : 0;
    if (decoder.SeekNear(target)) (void)decoder.DecodeFrame();
  }

  aurivo::LFlacSource source(std::make_unique<aurivo::LMemoryByteSource>(bytes));
  std::vector<float> out(size_t(4099) * source.Channels());
  int64_t read = 0;
  for (int piece = 1; read < std::min<int64_t>(source.End(), kMaxFramesRead); ++piece) {
    const int32_t count = 1 + (piece * 977) % 4099;
    source.Read(out.data(), count);
    read += count;
    if (source.DecodeStatus() != aurivo::LFlacStatus::kOk) break;
  }
  for (size_t i = 0; i + 4 <= std::min<size_t>(size, 16); i += 4) {
    const int64_t at = (int64_t(data[i]) << 16 | int64_t(data[i + 1]) << 8 | data[i + 2]) - 1000;
    source.Seek(at);
    source.Read(out.data(), 1 + data[i + 3] * 16);
  }
  return 0;
}
