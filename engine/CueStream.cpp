/*
 * Plays the input as short forward segments whose start points step through the recording by a
 * jump per segment, so a rewind or fast forward stays audible at normal pitch. Read hands out
 * segment_ and calls BuildSegment each time it is used up. BuildSegment fetches the continuing and
 * new stretches through Stretch, which refills buffer_ via Refill when a stretch lies outside it;
 * it then crossfades them with fade_ and advances continuing_, newStart_ and the ramped jump_.
 * Restart resets this cursor state and forces a fresh segment; the constructor and Seek go through
 * it, and Position, End and Seek share one mapping between input frames and preview time.
 */
#include "engine/CueStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace aurivo {

LCueStream::LCueStream(LSoundSourceRef input, double startRate, double endRate, int32_t rampMs,
                       bool positionScaling)
    : LSoundSource(input->SampleRate(), input->Channels(), input->Resolution()),
      input_(std::move(input)),
      startRate_(startRate),
      positionScaling_(positionScaling) {
  // The input's flags are taken only while the base left kSourceOk. Any non-OK code returns before
  // the buffers exist, and Read and Seek check flags_ before using them.
  if (flags_ == kSourceOk) flags_ = input_->Flags();
  if (flags_ != kSourceOk) return;
  if (!std::isfinite(startRate) || !std::isfinite(endRate) || std::fabs(startRate) > kMaxRate ||
      std::fabs(endRate) > kMaxRate) {
    flags_ = kSourceInvalid;
    return;
  }
  // At 44100 Hz, S is 490 frames and the buffer 3920 frames. A startRate of 4 gives startJump_
  // 1960 and −2.5 gives −1225; rampMs 500 gives rampFrames_ 22050, and a negative rampMs gives 0.
  segmentFrames_ = std::clamp(sampleRate_ / 90, kMinSegmentFrames, kMaxSegmentFrames);
  bufferFrames_ = kBufferSegments * segmentFrames_;
  startJump_ = std::trunc(startRate * segmentFrames_);
  endJump_ = std::trunc(endRate * segmentFrames_);
  rampFrames_ = std::max<int64_t>(0, static_cast<int64_t>(rampMs) * sampleRate_ / 1000);

  fade_.reset(new (std::nothrow) float[static_cast<size_t>(segmentFrames_)]);
  buffer_.reset(new (std::nothrow) float[static_cast<size_t>(bufferFrames_) * channels_]);
  segment_.reset(new (std::nothrow) float[static_cast<size_t>(segmentFrames_) * channels_]);
  if (!fade_ || !buffer_ || !segment_) {
    flags_ = kSourceOutOfMemory;
    return;
  }
  // First half 1, second half a raised-cosine fall toward 0.
  const int32_t half = segmentFrames_ / 2;
  // An odd S puts the extra frame in the fall (S = 21: half 10, fall 11). The fall is exactly 1 at
  // i = 0 and never reaches 0, so the new stretch enters from weight 0 at the midpoint.
  const int32_t fall = segmentFrames_ - half;
  for (int32_t i = 0; i < half; ++i) fade_[i] = 1.0f;
  for (int32_t i = 0; i < fall; ++i)
    fade_[half + i] = static_cast<float>(0.5 + 0.5 * std::cos(i * std::numbers::pi / fall));

  // The first segment built uses the start jump, and the ramp counts from there.
  jump_ = startJump_;
  rampLeft_ = rampFrames_;
  Restart(std::max<int64_t>(0, input_->Position()));
}

void LCueStream::Restart(int64_t inputFrame) {
  // Setting all three cursors to the target and segmentOffset_ to S makes the next Read build a
  // segment whose continuing stretch starts there. jump_ and rampLeft_ carry on unchanged.
  continuing_ = inputFrame;
  newStart_ = inputFrame;
  heardStart_ = inputFrame;
  segmentOffset_ = segmentFrames_;
  Refill(inputFrame);
}

void LCueStream::Refill(int64_t from) {
  // Frames before the input's start are silence.
  const int64_t silent = std::clamp<int64_t>(-from, 0, bufferFrames_);
  // from may be negative. With from = −100, 100 frames are zeroed and bufferFrames_ − 100 are read
  // from input frame 0; from ≤ −bufferFrames_ leaves the whole buffer silent and reads nothing.
  std::memset(buffer_.get(), 0, static_cast<size_t>(silent) * channels_ * sizeof(float));
  input_->Seek(std::max<int64_t>(0, from));
  if (silent < bufferFrames_)
    input_->Read(buffer_.get() + static_cast<size_t>(silent) * channels_, static_cast<int32_t>(bufferFrames_ - silent));
  // bufferStart_ keeps a negative value, so the offset frame − bufferStart_ still lines up with
  // input frames.
  bufferStart_ = from;
  bufferValid_ = true;
}

const float* LCueStream::Stretch(int64_t frame, int64_t fillFrom) {
  // A refill happens when any frame of [frame, frame + S) is outside the buffer. Callers pass a
  // fillFrom at or below frame and within bufferFrames_ − S of it, so the returned pointer covers
  // S frames after a refill as well.
  if (!bufferValid_ || frame < bufferStart_ || frame + segmentFrames_ > bufferStart_ + bufferFrames_)
    Refill(fillFrom);
  return buffer_.get() + static_cast<size_t>(frame - bufferStart_) * channels_;
}

void LCueStream::BuildSegment() {
  const int32_t frames = segmentFrames_;
  const int64_t continuing = continuing_;
  // jump_ can be fractional during the ramp; the cast truncates toward zero.
  const int64_t fresh = newStart_ + static_cast<int64_t>(jump_);
  // One refill serves both stretches when they fit in the buffer together.
  const int64_t low = std::min(continuing, fresh);
  // With S 490 and J 1960 from 0, fresh is 1960 and the span is 1960 + 490 − 0 = 2450 ≤ 3920, so a
  // single refill from 0 serves both stretches.
  const bool together = std::max(continuing, fresh) + frames - low <= bufferFrames_;

  // The continuing stretch is copied in full before the second Stretch runs, because that call may
  // refill and overwrite buffer_.
  const float* from = Stretch(continuing, together ? low : continuing);
  float* out = segment_.get();
  for (int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = fade_[i] * from[i * channels_ + c];
  from = Stretch(fresh, together ? low : fresh);
  for (int32_t i = frames / 2; i < frames; ++i)  // the first half's new-stretch weight is 0
    for (int c = 0; c < channels_; ++c) out[i * channels_ + c] += (1.0f - fade_[i]) * from[i * channels_ + c];

  // Position reports from heardStart_ while this segment plays. The next continuing stretch starts
  // at fresh + S, where this new stretch's frames end. In the trace above, the next segment
  // continues at 2450 with fresh 3920: 1960 input frames per 490 output frames, or 4×.
  heardStart_ = continuing;
  segmentOffset_ = 0;
  continuing_ = fresh + frames;
  newStart_ = fresh;
  // J moves linearly to its end value over the ramp.
  if (rampLeft_ > frames) {
    // Moving by a rampLeft_-th of the remaining gap per frame keeps the change linear. With jump
    // 1960, end 4900, rampLeft_ 22050 and S 490, the jump rises by 65.33. With no ramp, the first
    // segment uses the start jump and the next one the end jump.
    jump_ += (endJump_ - jump_) * frames / static_cast<double>(rampLeft_);
    rampLeft_ -= frames;
  } else {
    jump_ = endJump_;
    rampLeft_ = 0;
  }
}

void LCueStream::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  if (flags_ != kSourceOk) {
    std::memset(out, 0, static_cast<size_t>(frameCount) * channels_ * sizeof(float));
    return;
  }
  int32_t done = 0;
  while (done < frameCount) {
    // A segment is built only once the previous one is fully delivered. Each pass then copies at
    // least one frame, so the loop ends.
    if (segmentOffset_ >= segmentFrames_) BuildSegment();
    const int32_t frames = std::min(frameCount - done, segmentFrames_ - segmentOffset_);
    std::memcpy(out + static_cast<size_t>(done) * channels_,
                segment_.get() + static_cast<size_t>(segmentOffset_) * channels_,
                static_cast<size_t>(frames) * channels_ * sizeof(float));
    segmentOffset_ += frames;
    done += frames;
  }
}

int64_t LCueStream::Position() {
  // A rewind that has passed the start plays silence there; it is at 0.
  const int64_t heard =
      std::max<int64_t>(0, segmentOffset_ >= segmentFrames_ ? continuing_ : heardStart_ + segmentOffset_);
  // segmentOffset_ ≥ S holds right after Restart and once a segment is used up; continuing_ is
  // then where the next segment starts. At startRate 4, heard 8000 maps to 2000; at −2 with End
  // 44100, heard 44099 maps to 0.
  if (!positionScaling_ || startRate_ == 0.0) return heard;
  if (startRate_ > 0) return static_cast<int64_t>(static_cast<double>(heard) / startRate_);
  return static_cast<int64_t>(static_cast<double>(input_->End() - 1 - heard) / -startRate_);
}

int64_t LCueStream::End() {
  const int64_t end = input_->End();
  if (!positionScaling_ || startRate_ == 0.0) return end;
  // The division uses the same |startRate| scale as Position, so End 44100 at rate −2 becomes
  // 22050.
  return static_cast<int64_t>(static_cast<double>(end) / std::fabs(startRate_));
}

void LCueStream::Seek(int64_t frame) {
  int64_t target = frame;
  // This inverts Position: at startRate −2 and End 44100, Seek(100) targets 44100 − 200 − 1 =
  // 43899, which Position maps back to 100.
  if (positionScaling_ && startRate_ > 0)
    target = static_cast<int64_t>(static_cast<double>(frame) * startRate_);
  else if (positionScaling_ && startRate_ < 0)
    target = input_->End() - static_cast<int64_t>(-startRate_ * static_cast<double>(frame)) - 1;
  target = std::max<int64_t>(0, target);
  // A non-OK stream may have no buffers, so it only moves the input.
  if (flags_ != kSourceOk) {
    input_->Seek(target);
    return;
  }
  Restart(target);
}

}  // namespace aurivo
