// IMA ADPCM, Microsoft ADPCM and G.711 through the WAV reader and the codec
// decode source on arbitrary bytes: the shared source contract holds, every
// sample is finite, seeks land inside 0..End, and the block decoders never
// read or write outside their block.
#include <cmath>
#include <vector>

#include "FuzzTemplate.h"
#include "codecs/Adpcm.h"
#include "codecs/WavReader.h"

namespace {

void CheckFinite(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) AURIVO_FUZZ_CHECK(std::isfinite(samples[i]));
}

}  // namespace

AURIVO_FUZZ_BYTES([](std::unique_ptr<aurivo::LByteSource> bytes) {
  using namespace aurivo;
  const uint64_t size = bytes->Size();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  AURIVO_FUZZ_CHECK(bytes->ReadExact(data.data(), data.size()));
  AURIVO_FUZZ_CHECK(bytes->Seek(0));

  // Only the codecs this target is about; the other readers have their own.
  LWavLayout layout;
  if (ParseWavHeader(*bytes, &layout) == kSourceOk) {
    const uint16_t tag = layout.format.formatTag;
    if (tag != kWaveFormatImaAdpcm && tag != kWaveFormatAdpcm && tag != kWaveFormatAlaw && tag != kWaveFormatMulaw)
      return;
  }
  AURIVO_FUZZ_CHECK(bytes->Seek(0));
  LSoundSourceRef source = OpenWavSource(std::move(bytes));
  fuzz::ExerciseSource(*source, {kSourceOk, kSourceInvalid, kSourceUnsupported, kSourceRejectedCodec}, 1 << 18);
  if (source->Usable()) {
    std::vector<float> out(static_cast<size_t>(777) * source->Channels());
    source->Seek(source->End() / 3);
    source->Read(out.data(), 777);
    CheckFinite(out.data(), out.size());
  }

  // The block decoders straight on the input, as one block of each layout.
  if (data.size() > 1 && data.size() < 4096) {
    const int channels = 1 + (data[0] & 1);
    const int bytesInBlock = static_cast<int>(data.size()) - 1;
    std::vector<int16_t> pcm(static_cast<size_t>(4 * data.size() + 8) * 2);
    const int ima = ima::DecodeBlock(data.data() + 1, bytesInBlock, channels, 1 << 20, pcm.data());
    AURIVO_FUZZ_CHECK(ima <= ima::FramesInBlock(bytesInBlock, channels));
    const msadpcm::LCoefficients table;
    const int ms = msadpcm::DecodeBlock(data.data() + 1, bytesInBlock, channels, 1 << 20, table, pcm.data());
    AURIVO_FUZZ_CHECK(ms <= msadpcm::FramesInBlock(bytesInBlock, channels));
  }
})
