// Cue stream: the audible preview while rewind or fast forward is held.
//
// The output is made of segments of S = rate/90 frames (clamped to
// 20..2730). Each segment plays two stretches of the input side by side: the
// continuing one (where the previous segment's new stretch left off) and a
// new one that starts J frames after the previous new one. The first half of
// the segment is the continuing stretch alone, the second half crosses over
// to the new stretch with a raised-cosine fade. So every segment plays
// forwards at normal pitch while the preview moves through the recording by
// J frames per S output frames: J/S is the preview's rate, negative for
// rewind. J starts at startRate × S and moves linearly to endRate × S
// (both truncated toward zero) over the ramp time, then stays there.
//
// Position (scaling off): the input frame being heard; End: the input's.
// With position scaling on, positions count preview time: Seek(q) goes to
// input frame q × startRate for a forward preview, End − |startRate| × q − 1
// for a backward one, and Position/End are mapped back the same way.
//
// The input is read through a buffer of 8 segments, refilled by seeking and
// reading the input when a stretch falls outside it. Frames before the start
// of the input are silence, as are frames past its end.
//
// Real-time contract: Read allocates nothing; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/SoundSource.h"

namespace aurivo {

class LCueStream final : public LSoundSource {
public:
  static constexpr int32_t kMinSegmentFrames = 20;
  static constexpr int32_t kMaxSegmentFrames = 2730;
  static constexpr int kBufferSegments = 8;
  // Rates beyond this (in either direction) make the stream invalid.
  static constexpr double kMaxRate = 1000.0;

  // Starts at the input's current position. Same rate and channels as the
  // input; its flag code is passed on.
  LCueStream(LSoundSourceRef input, double startRate, double endRate, int32_t rampMs, bool positionScaling);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override;
  void Seek(int64_t frame) override;

  [[nodiscard]] int32_t SegmentFrames() const { return segmentFrames_; }
  // The jump (frames) the next segment to be built will make.
  [[nodiscard]] int32_t Jump() const { return static_cast<int32_t>(jump_); }
  [[nodiscard]] int32_t EndJump() const { return static_cast<int32_t>(endJump_); }
  [[nodiscard]] int64_t RampFrames() const { return rampFrames_; }
  [[nodiscard]] const LSoundSourceRef& Input() const { return input_; }

private:
  void Restart(int64_t inputFrame);
  void BuildSegment();
  // Makes sure input frames [frame, frame + S) are in the buffer, refilling
  // it from `fillFrom` when they are not; returns the buffer frames there.
  const float* Stretch(int64_t frame, int64_t fillFrom);
  void Refill(int64_t from);

  LSoundSourceRef input_;
  double startRate_;
  bool positionScaling_;
  int32_t segmentFrames_ = kMinSegmentFrames;
  int32_t bufferFrames_ = 0;
  int64_t rampFrames_ = 0;
  double startJump_ = 0;
  double endJump_ = 0;

  std::unique_ptr<float[]> fade_;     // S gains
  std::unique_ptr<float[]> buffer_;   // bufferFrames_ input frames
  std::unique_ptr<float[]> segment_;  // the segment being delivered
  int64_t bufferStart_ = 0;
  bool bufferValid_ = false;

  int64_t continuing_ = 0;    // input frame where the next segment's continuing stretch starts
  int64_t newStart_ = 0;      // input frame where the previous new stretch started
  double jump_ = 0;           // J
  int64_t rampLeft_ = 0;      // ramp frames still to go
  int64_t heardStart_ = 0;    // input frame at the start of the segment being delivered
  int32_t segmentOffset_ = 0; // frames of segment_ already delivered
};

}  // namespace aurivo
