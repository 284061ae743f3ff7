// AIFF and AIFF-C files as sound sources: big-endian PCM of 8, 16, 24 or
// 32 bits, little-endian PCM ("sowt"), 32- and 64-bit floats, A-law and
// µ-law. Samples become floats by the usual integer rules (8-bit samples,
// signed in AIFF, as (s) × 1/127; 16-bit × 1/32767; 24- and 32-bit through
// the top of a 32-bit value × 1/2147483647); G.711 codes expand to 16 bits.
//
// Opening failures are flags: 4 no input, 3 not an AIFF/AIFC file or no
// COMM/SSND chunk, 5 unusable channel count, 7 any other sample size or
// compression. Such a source is silent. Read() and Seek() allocate nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/ByteSource.h"
#include "engine/SampleConvert.h"
#include "engine/SoundSource.h"

namespace aurivo {

// The 80-bit IEEE extended sample rate, rounded to a whole rate; 0 when it
// is negative, below 1 or beyond 2^31 − 1.
[[nodiscard]] uint32_t ExtendedToRate(const uint8_t* bytes);

class LAiffSource final : public LSoundSource {
public:
  enum class Encoding : uint8_t { kPcm, kSigned8, kAlaw, kMulaw };

  explicit LAiffSource(std::unique_ptr<LByteSource> input);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override { return length_; }
  void Seek(int64_t frame) override { position_ = frame < 0 ? 0 : frame; }

  [[nodiscard]] bool IsAifc() const { return aifc_; }
  [[nodiscard]] Encoding SampleEncoding() const { return encoding_; }
  [[nodiscard]] LSampleFormat Format() const { return format_; }  // for kPcm

private:
  [[nodiscard]] uint8_t Open();
  [[nodiscard]] uint8_t ChooseReader(const uint8_t* compression, uint32_t sampleBits);
  void Convert(const uint8_t* in, float* out, size_t samples) const;

  std::unique_ptr<LByteSource> input_;
  std::vector<uint8_t> buffer_;
  bool aifc_ = false;
  Encoding encoding_ = Encoding::kPcm;
  LSampleFormat format_ = LSampleFormat::kS16BE;
  uint32_t frameBytes_ = 0;
  uint64_t dataStart_ = 0;
  int64_t position_ = 0;
  int64_t length_ = 0;
};

// The reader that the backup's reader choice opens for ".aif" paths.
LSoundSourceRef OpenAiffSource(std::unique_ptr<LByteSource> input);

}  // namespace aurivo
