// GSM 06.10 readers on arbitrary bytes: the raw ".gsm" reader (read, seek,
// read again) and the 65-byte WAV block decoder. Any input must decode to
// finite samples without undefined behaviour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "codecs/Gsm610.h"
#include "codecs/GsmRawSource.h"
#include "codecs/GsmWav.h"

using namespace aurivo;

namespace {

void CheckFinite(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static float out[4096];
  const std::span<const uint8_t> bytes(data, size);

  LGsmRawSource raw(std::make_unique<LMemoryByteSource>(bytes));
  if (raw.End() != static_cast<int64_t>(size / kGsmFrameBytes) * kGsmFrameSamples) std::abort();
  raw.Read(out, 4096);
  CheckFinite(out, 4096);
  // Seek to a place the input chooses, inside or outside the data.
  const int64_t target = size >= 2 ? (int64_t{data[0]} << 8 | data[1]) - 300 : 0;
  raw.Seek(target);
  raw.Read(out, 777);
  CheckFinite(out, 777);

  LGsmDecoder decoder;
  for (size_t at = 0; at + kGsmWavBlockBytes <= size; at += kGsmWavBlockBytes) {
    decoder.DecodeWavBlock(data + at, out);
    CheckFinite(out, kGsmWavBlockSamples);
  }

  // The WAV reader with the data size taken from the input itself.
  if (size >= 4) {
    const uint32_t dataSize = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    auto source = std::make_unique<LMemoryByteSource>(bytes);
    (void)source->Seek(4);
    LGsmWavSource wav(std::move(source), 8000, dataSize);
    wav.Read(out, 1000);
    CheckFinite(out, 1000);
  }
  return 0;
}
