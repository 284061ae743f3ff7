// GSM 06.10 readers on arbitrary bytes: the raw ".gsm" reader and the
// tag-49 WAV data reader under the shared source contract, and the 65-byte
// block decoder. Any input decodes to finite samples with exact seeks.
#include <cmath>

#include "FuzzTemplate.h"
#include "codecs/Gsm610.h"
#include "codecs/GsmRawSource.h"
#include "codecs/GsmWav.h"

namespace {

void CheckFinite(const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) AURIVO_FUZZ_CHECK(std::isfinite(samples[i]));
}

void CheckSeeks(aurivo::LSoundSource& source) {
  const int64_t end = source.End();
  for (int64_t target : {end / 3, end - 1, end + 7, int64_t{-5}, int64_t{170}}) {
    source.Seek(target);
    AURIVO_FUZZ_CHECK(source.Position() == std::clamp<int64_t>(target, 0, end));
  }
}

}  // namespace

AURIVO_FUZZ_BYTES([](std::unique_ptr<aurivo::LByteSource> bytes) {
  using namespace aurivo;
  const uint64_t size = bytes->Size();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  AURIVO_FUZZ_CHECK(bytes->ReadExact(data.data(), data.size()));
  AURIVO_FUZZ_CHECK(bytes->Seek(0));

  LGsmRawSource raw(std::move(bytes));
  AURIVO_FUZZ_CHECK(raw.End() == static_cast<int64_t>(size / kGsmFrameBytes) * kGsmFrameSamples);
  static float out[4096];
  raw.Read(out, 4096);
  CheckFinite(out, 4096);
  fuzz::ExerciseSource(raw, {kSourceOk});
  CheckSeeks(raw);

  LGsmDecoder decoder;
  for (size_t at = 0; at + kGsmWavBlockBytes <= data.size(); at += kGsmWavBlockBytes) {
    decoder.DecodeWavBlock(data.data() + at, out);
    CheckFinite(out, kGsmWavBlockSamples);
  }

  // The WAV data reader, its data size field being the input's first 4 bytes.
  if (data.size() >= 4) {
    auto wavBytes = fuzz::BytesOf(data.data(), data.size());
    AURIVO_FUZZ_CHECK(wavBytes->Seek(4));
    LGsmWavSource wav(std::move(wavBytes), 8000, wav::Load32(data.data()));
    wav.Read(out, 1000);
    CheckFinite(out, 1000);
    fuzz::ExerciseSource(wav, {kSourceOk});
    CheckSeeks(wav);
  }
})
