#include "engine/PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/Levels.h"

namespace aurivo {

namespace {

// A slope this close to zero would take millions of frames to matter; it is
// made a small definite fall so that a gain below its target keeps moving.
constexpr double kSmallestFall = -0.0000001;

}  // namespace

LPeakLimiter::LPeakLimiter(LSoundSourceRef input, float ceiling)
    : LSoundSource(input->SampleRate(), input->Channels(), std::min(input->Resolution(), ceiling)),
      input_(std::move(input)),
      ceiling_(ceiling) {
  if (flags_ == kSourceOk) flags_ = input_->Flags();
  if (flags_ != kSourceOk) return;
  if (!(ceiling_ > 0.0f)) {
    flags_ = kSourceInvalid;
    return;
  }
  const int32_t divisor = input_->ProducerAttached() ? 70 : 35;
  blockFrames_ = std::clamp(sampleRate_ / divisor, kMinBlockFrames, kMaxBlockFrames);
  blocks_.reset(new (std::nothrow) float[static_cast<size_t>(3) * blockFrames_ * channels_]);
  if (!blocks_) {
    flags_ = kSourceOutOfMemory;
    return;
  }
  Start();
}

int64_t LPeakLimiter::Position() {
  if (flags_ != kSourceOk) return position_;
  // Between the input positions the current and the next block were read
  // at, in proportion: exact for an input that counts delivered frames, and
  // right for one that counts recording time at another pace.
  const int64_t here = blockPosition_[current_];
  const int64_t next = blockPosition_[(current_ + 1) % 3];
  return here + (next - here) * offset_ / blockFrames_;
}

double LPeakLimiter::Fill(int slot) {
  blockPosition_[slot] = input_->Position();
  float* block = Block(slot);
  input_->Read(block, blockFrames_);
  const float peak = AbsolutePeak(block, static_cast<size_t>(blockFrames_) * channels_);
  return peak <= ceiling_ ? 1.0 : static_cast<double>(ceiling_) / peak;
}

void LPeakLimiter::Start() {
  current_ = 0;
  offset_ = 0;
  gainCurrent_ = Fill(0);
  gainPrevious_ = gainCurrent_;
  gainNext_ = Fill(1);
  gainAfter_ = Fill(2);
  gain_ = gainCurrent_;
  ComputeSlope();
}

void LPeakLimiter::ComputeSlope() {
  const double mean = (gainPrevious_ + gainCurrent_ + gainNext_ + gainAfter_) / 4.0;
  slope_ = std::min(std::min(gainCurrent_, gainNext_) - gain_, mean - gain_) / blockFrames_;
  if (slope_ > kSmallestFall && slope_ < 0.0) slope_ = kSmallestFall;
}

void LPeakLimiter::Advance() {
  // The current block's slot is free now: it becomes the new after-next.
  const int freed = current_;
  current_ = (current_ + 1) % 3;
  offset_ = 0;
  gainPrevious_ = gainCurrent_;
  gainCurrent_ = gainNext_;
  gainNext_ = gainAfter_;
  gainAfter_ = Fill(freed);
  ComputeSlope();
}

void LPeakLimiter::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  if (flags_ != kSourceOk) {
    std::memset(out, 0, static_cast<size_t>(frameCount) * channels_ * sizeof(float));
    position_ += frameCount;
    return;
  }
  int32_t done = 0;
  while (done < frameCount) {
    if (offset_ == blockFrames_) Advance();
    const int32_t frames = std::min(frameCount - done, blockFrames_ - offset_);
    const float* from = Block(current_) + static_cast<size_t>(offset_) * channels_;
    float* to = out + static_cast<size_t>(done) * channels_;
    if (gain_ >= 1.0 && slope_ == 0.0) {
      std::memcpy(to, from, static_cast<size_t>(frames) * channels_ * sizeof(float));
    } else {
      for (int32_t i = 0; i < frames; ++i) {
        const float g = static_cast<float>(gain_);
        for (int c = 0; c < channels_; ++c) to[c] = from[c] * g;
        to += channels_;
        from += channels_;
        gain_ += slope_;
      }
    }
    offset_ += frames;
    done += frames;
  }
}

void LPeakLimiter::Seek(int64_t frame) {
  position_ = std::max<int64_t>(0, frame);
  input_->Seek(position_);
  if (flags_ == kSourceOk) Start();
}

}  // namespace aurivo
