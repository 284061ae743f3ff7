/*
 * Turns a FLAC byte stream into interleaved float frames for the sound engine. The constructor
 * opens the decoder and records rate, channels, length and the integer-to-float scaling. Read()
 * then pulls one decoded frame at a time through DecodeNext() and hands out slices of it through
 * Convert(). Seek() either moves within the frame already decoded or asks the decoder to land near
 * the target and decodes forward. frameSample_, frameLength_ and frameOffset_ are the cursor that
 * these methods share.
 */
#include "codecs/FlacSource.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

namespace {

// The integer-to-float constants of the sample conversions, so a FLAC file
// reads exactly like the same samples in a WAV file.
constexpr float kScale8 = 0.007874016f;             // 1 / 127
constexpr float kScale16 = 3.0518509e-5f;           // 1 / 32767
constexpr double kScale32 = 4.656612875245797e-10;  // 1 / 2147483647
constexpr int64_t kUnknownLength = 2147483647;      // 2^31 − 1

}  // namespace

// On any open failure the method returns before reading stream info, so the base constructor's
// 11025 Hz mono and the zero length stay in place, and Read() outputs only silence.
LFlacSource::LFlacSource(std::unique_ptr<LByteSource> input) : LSoundSource(11025, 1) {
  const LFlacOpenResult result = decoder_.Open(std::move(input));
  const LFlacStreamInfo& info = decoder_.StreamInfo();
  switch (result) {
    case LFlacOpenResult::kOk: break;
    case LFlacOpenResult::kCannotOpen: flags_ = kSourceCannotOpen; return;
    case LFlacOpenResult::kBadParameters: flags_ = kSourceUnsupported; return;
    case LFlacOpenResult::kNotFlac:
      flags_ = kSourceInvalid;
      if (info.sampleRate == 0) {  // a STREAMINFO with rate 0: the usual 44100, still invalid
        sampleRate_ = 44100;
        channels_ = static_cast<uint8_t>(info.channels);
      }
      return;
  }
  sampleRate_ = static_cast<int32_t>(std::min<uint32_t>(info.sampleRate, INT32_MAX));
  channels_ = static_cast<uint8_t>(info.channels);
  // A STREAMINFO total of 0 means the length is not stored; the source then plays until a frame
  // fails to decode, up to kUnknownLength frames.
  length_ = info.totalSamples ? static_cast<int64_t>(info.totalSamples) : kUnknownLength;
  const unsigned bits = info.bitsPerSample;
  wide_ = bits > 16;
  // For example, 24-bit audio gives shift_ 8: the largest sample 0x7FFFFF becomes 0x7FFFFF00, just
  // under full scale after kScale32.
  shift_ = wide_ ? 32 - bits : 0;
  // Widths other than 8 and 16 scale by 1/(2^(bits−1) − 1); 12 bits gives 1/2047.
  if (!wide_) narrowScale_ = bits == 8 ? kScale8 : bits == 16 ? kScale16 : static_cast<float>(1.0 / ((1 << (bits - 1)) - 1));
}

bool LFlacSource::DecodeNext() {
  // The cursor is cleared first, so a failed decode leaves no frame behind for Read() or Seek() to
  // use.
  frameOffset_ = frameLength_ = 0;
  if (decoder_.DecodeFrame() != LFlacStatus::kOk) return false;
  frameSample_ = decoder_.FrameSample();
  frameLength_ = decoder_.BlockSize();
  return true;
}

void LFlacSource::Convert(float* out, uint32_t first, uint32_t count) const {
  const uint32_t channels = channels_;
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t* in = decoder_.Channel(c) + first;
    float* dst = out + c;
    if (wide_) {
      for (uint32_t i = 0; i < count; ++i) {
        // The shift is done on the unsigned value so that negative samples move into the top bits
        // without a signed overflow.
        const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(in[i]) << shift_);
        dst[size_t(i) * channels] = static_cast<float>(top * kScale32);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) dst[size_t(i) * channels] = static_cast<float>(in[i]) * narrowScale_;
    }
  }
}

void LFlacSource::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  int64_t remaining = frameCount;
  while (remaining > 0 && position_ < length_ && flags_ == kSourceOk) {
    if (frameOffset_ >= frameLength_ && !DecodeNext()) break;
    // The slice is capped by the request, by what remains of the frame and by the stream end. For
    // example, 1000 requested with 596 samples left in the frame gives 596 this pass.
    const int64_t take = std::min({remaining, int64_t{frameLength_ - frameOffset_}, length_ - position_});
    Convert(out, frameOffset_, static_cast<uint32_t>(take));
    out += take * channels_;
    frameOffset_ += static_cast<uint32_t>(take);
    position_ += take;
    remaining -= take;
  }
  if (remaining > 0) {
    // Whatever the loop could not deliver is zero-filled, and position_ still advances by the full
    // request.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(remaining) * channels_);
    position_ += remaining;
  }
}

void LFlacSource::Seek(int64_t frame) {
  if (frame < 0) frame = 0;
  position_ = frame;
  if (flags_ != kSourceOk) return;
  const uint64_t target = static_cast<uint64_t>(frame);
  // The target lies inside the frame already decoded, so only the offset moves and nothing is
  // decoded again.
  if (frameLength_ && target >= frameSample_ && target < frameSample_ + frameLength_) {
    frameOffset_ = static_cast<uint32_t>(target - frameSample_);
    return;
  }
  frameOffset_ = frameLength_ = 0;
  // At or past the end, nothing is decoded, and Read()'s loop never runs, so only zeros follow.
  if (frame >= length_ || !decoder_.SeekNear(target)) return;  // silence from here
  // The method decodes forward from where SeekNear landed until a frame covers the target.
  while (DecodeNext()) {
    if (target < frameSample_ + frameLength_) {
      frameOffset_ = static_cast<uint32_t>(target - frameSample_);
      return;
    }
  }
}

// Open failures come back as flags on the returned source, not as an empty reference.
LSoundSourceRef OpenFlacSource(std::unique_ptr<LByteSource> input) {
  return LSoundSourceRef(new LFlacSource(std::move(input)));
}

}  // namespace aurivo
