// A FLAC stream as a sound source: interleaved float frames, seekable.
//
// Integer samples become floats as the other integer readers do: 8- and
// 16-bit samples × 1/127 and × 1/32767, 24- and 32-bit samples placed in the
// top bits of a 32-bit value × 1/2147483647. Other widths follow the family
// they fall in: up to 16 bits × 1/(2^(bits−1) − 1), above 16 bits through
// the top bits of a 32-bit value.
//
// Opening failures are flags (4 no input, 3 not FLAC or no STREAMINFO, 5
// unsupported parameters); such a source is silent at 11025 Hz mono. A bad
// frame ends the audio: it and everything after it read as silence, and
// DecodeStatus() tells why. Read() and Seek() allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "codecs/ByteSource.h"
#include "codecs/FlacDecoder.h"
#include "engine/SoundSource.h"

namespace aurivo {

class LFlacSource final : public LSoundSource {
public:
  explicit LFlacSource(std::unique_ptr<LByteSource> input);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override { return length_; }
  void Seek(int64_t frame) override;

  // kOk while frames decode; the reason the audio ended otherwise.
  [[nodiscard]] LFlacStatus DecodeStatus() const { return decoder_.Status(); }
  [[nodiscard]] const LFlacStreamInfo& StreamInfo() const { return decoder_.StreamInfo(); }

private:
  [[nodiscard]] bool DecodeNext();
  void Convert(float* out, uint32_t first, uint32_t count) const;

  LFlacDecoder decoder_;
  int64_t position_ = 0;
  int64_t length_ = 0;
  uint32_t frameOffset_ = 0;  // next sample to deliver from the decoded frame
  uint32_t frameLength_ = 0;  // samples in the decoded frame (0: none)
  uint64_t frameSample_ = 0;  // stream sample number of the frame's first sample
  bool wide_ = false;         // above 16 bits: scaled through the top of 32 bits
  unsigned shift_ = 0;        // wide: places a sample in the top bits
  float narrowScale_ = 0.0f;  // up to 16 bits: the scale per unit
};

// The reader that the backup's reader choice opens for ".flac" paths.
LSoundSourceRef OpenFlacSource(std::unique_ptr<LByteSource> input);

}  // namespace aurivo
