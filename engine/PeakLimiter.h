// Peak limiter: keeps a source's frames within ±ceiling with a gain that
// glides ahead of loud blocks instead of clipping them.
//
// The input is cut into blocks of L frames (rate/70 for a live input, whose
// producer is still attached, else rate/35; clamped to 16..8192). Three
// blocks are held ahead: current, next and after-next. A block's gain is 1
// when its peak (largest |sample| over all channels) is at most the ceiling,
// else ceiling ÷ peak. Over the current block the running gain G moves by a
// constant slope per frame toward the smaller of min(current, next) and the
// mean of the previous, current, next and after-next gains, so a loud block
// two blocks away is already met by a lowered gain. All channels of a frame
// share G; while G ≥ 1 with no slope, frames pass through untouched.
//
// Position is the input's position at the frame being delivered (the
// frames held ahead taken off; an input that counts recording time, such as
// a stretcher, keeps doing so through the limiter); End is the input's.
// Seek restarts the look-ahead there.
//
// Real-time contract: Read allocates nothing (the three blocks are sized at
// construction); one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/SoundSource.h"

namespace aurivo {

// The ceiling playback uses: just under full scale (float bits 0x3F7FFE00),
// so that a 16-bit device never sees a sample that wraps.
inline constexpr float kPlaybackPeakCeiling = 0.99997f;

class LPeakLimiter final : public LSoundSource {
public:
  static constexpr int32_t kMinBlockFrames = 16;
  static constexpr int32_t kMaxBlockFrames = 8192;

  // Same rate and channels as `input`; its flag code is passed on (an input
  // in error makes a limiter in error that reads silence). The declared peak
  // magnitude becomes min(input's, ceiling).
  LPeakLimiter(LSoundSourceRef input, float ceiling);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override { return input_->End(); }
  void Seek(int64_t frame) override;
  bool ProducerAttached() override { return input_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return input_->WaitForData(ms); }

  [[nodiscard]] int32_t BlockFrames() const { return blockFrames_; }
  [[nodiscard]] float Ceiling() const { return ceiling_; }
  // The gain the next frame will be multiplied by.
  [[nodiscard]] double Gain() const { return gain_; }
  [[nodiscard]] const LSoundSourceRef& Input() const { return input_; }

private:
  void Start();
  // Reads one block from the input into slot `slot` and returns its gain.
  double Fill(int slot);
  void Advance();
  void ComputeSlope();
  float* Block(int slot) { return blocks_.get() + static_cast<size_t>(slot) * blockFrames_ * channels_; }

  LSoundSourceRef input_;
  float ceiling_;
  int32_t blockFrames_ = kMinBlockFrames;
  std::unique_ptr<float[]> blocks_;  // three blocks of blockFrames_ frames
  int current_ = 0;                  // slot of the current block; next and after-next follow (mod 3)
  int32_t offset_ = 0;               // frames of the current block already delivered
  double gainPrevious_ = 1, gainCurrent_ = 1, gainNext_ = 1, gainAfter_ = 1;
  double gain_ = 1;   // G
  double slope_ = 0;  // D, per frame
  int64_t blockPosition_[3] = {0, 0, 0};  // input position at the start of each slot's block
  int64_t position_ = 0;                   // in error: frames delivered since the last seek
};

}  // namespace aurivo
