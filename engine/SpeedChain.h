// The chain of sources a playback builds for a speed in percent.
//
//   93..110 %, and 0 %     the source as it is (0 would never move)
//   otherwise              above 22050 Hz the source is first converted to
//                          22050 Hz (ConvertSource: two stages through
//                          44100 Hz from 88200 Hz up), which keeps the
//                          stretcher's work per second bounded; then
//   negative               LReverseSource, and the speed's magnitude below
//   |speed| ≤ 800 %        LSpeedStretcher (pitch kept, position scaling off)
//   |speed| > 800 %        LVarispeedSource (plain rate change: pitch follows)
//
// Every stage reports positions in frames of the (converted) recording, so
// a player shows recording time whatever the speed; a reversed chain counts
// them from the recording's end (time played backwards) and, when the
// source is at its start, starts from the end. A source in error
// is returned as it is, so its flag code reaches the player.
//
// A chain is pulled by one thread at a time; none of its stages allocates
// in Read.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/FormatConvert.h"
#include "engine/SoundSource.h"

namespace aurivo {

// Rate the stretcher runs at; faster sources are converted down to it.
inline constexpr int32_t kStretchMaxRate = 22050;

// True for the speeds that play the source untouched (93..110, and 0).
[[nodiscard]] bool SpeedIsNormal(int speedPercent);

// `source` positioned where playback starts (the chain starts there).
[[nodiscard]] LSoundSourceRef BuildSpeedChain(LSoundSourceRef source, int speedPercent);

// Plays the input backwards. A request for n frames takes the n frames
// before the input position reached so far, in reverse order, and moves
// that position back by n (fewer near the start; the rest of the request is
// silence). Positions run forwards in reversed time: Position() is the
// input's End minus the input frame reached, Seek(q) goes to End − q. The
// input is read in blocks of kBlockFrames, each block once.
class LReverseSource final : public LSoundSource {
public:
  static constexpr int32_t kBlockFrames = 4096;

  // Starts at the input's current position.
  explicit LReverseSource(LSoundSourceRef input);
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override { return input_->End(); }
  void Seek(int64_t frame) override;

  [[nodiscard]] const LSoundSourceRef& Input() const { return input_; }

private:
  void LoadBlockBefore(int64_t frame);

  LSoundSourceRef input_;
  std::unique_ptr<float[]> block_;
  int64_t blockStart_ = 0;
  int32_t blockFrames_ = 0;  // valid frames in block_ (0: none)
  int64_t reached_ = 0;      // input frame the next request reads back from
};

// Plays the input faster by `factor` with the pitch raised alike (the rate
// converter, approximate mode, reading the input as if its rate were
// rate × factor). Positions are input frames, as the stretcher reports
// them. Factors beyond what the converter takes (rate × factor above
// LRateConverter::kMaxRate, or factor above kMaxRatio) are clamped to it.
class LVarispeedSource final : public LSoundSource {
public:
  LVarispeedSource(LSoundSourceRef input, double factor);
  void Read(float* out, int32_t frameCount) override { converter_->Read(out, frameCount); }
  int64_t Position() override;
  int64_t End() override { return input_->End(); }
  void Seek(int64_t frame) override;
  bool ProducerAttached() override { return input_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return input_->WaitForData(ms); }

  // The factor in use after clamping.
  [[nodiscard]] double Factor() const { return factor_; }
  [[nodiscard]] const LSoundSourceRef& Input() const { return input_; }

private:
  LSoundSourceRef input_;
  double factor_;
  LSoundSourceRef converter_;
};

}  // namespace aurivo
