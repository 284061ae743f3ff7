// File-like test sources for the playback stages: a buffer of frames, and a
// ramp whose every sample is its own frame index (so an output sample tells
// exactly which input frame it came from).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/SoundSource.h"

namespace aurivo::test {

// Frames from a buffer; zeros past the end, End() is the length. Counts
// seeks and remembers the last one, so a test can see how it was driven.
class BufferSource final : public LSoundSource {
public:
  BufferSource(int32_t rate, int channels, std::vector<float> data, float resolution = 16.0f)
      : LSoundSource(rate, channels, resolution), data_(std::move(data)) {}
  void Read(float* out, int32_t frameCount) override {
    const int64_t frames = Length();
    for (int32_t i = 0; i < frameCount; ++i, ++position_)
      for (int c = 0; c < channels_; ++c)
        out[i * channels_ + c] = position_ < frames ? data_[position_ * channels_ + c] : 0.0f;
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return Length(); }
  void Seek(int64_t frame) override {
    position_ = std::max<int64_t>(0, frame);
    ++seeks;
    lastSeek = frame;
  }
  bool ProducerAttached() override { return live; }

  bool live = false;
  int seeks = 0;
  int64_t lastSeek = -1;

private:
  int64_t Length() const { return static_cast<int64_t>(data_.size()) / channels_; }
  std::vector<float> data_;
  int64_t position_ = 0;
};

// Sample value = frame index (exact in float below 2^24), on every channel;
// `length` frames, zeros after.
class RampSource final : public LSoundSource {
public:
  RampSource(int32_t rate, int channels, int64_t length) : LSoundSource(rate, channels), length_(length) {}
  void Read(float* out, int32_t frameCount) override {
    for (int32_t i = 0; i < frameCount; ++i, ++position_)
      for (int c = 0; c < channels_; ++c)
        out[i * channels_ + c] = position_ < length_ ? static_cast<float>(position_) : 0.0f;
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return length_; }
  void Seek(int64_t frame) override { position_ = std::max<int64_t>(0, frame); }

private:
  int64_t length_;
  int64_t position_ = 0;
};

// Reads `frames` frames in calls of `block` frames.
inline std::vector<float> ReadFrames(LSoundSource& source, int64_t frames, int32_t block) {
  std::vector<float> out(static_cast<size_t>(frames) * source.Channels());
  for (int64_t done = 0; done < frames;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
    source.Read(out.data() + done * source.Channels(), n);
    done += n;
  }
  return out;
}

}  // namespace aurivo::test
