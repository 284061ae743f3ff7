// Time stretch without a change of pitch: a phase vocoder with peak-locked
// phases, region-wise transient handling and a linear crossfade between
// consecutive synthesis frames.
//
// Sizes: frame (FFT) size N = the smallest power of two ≥ 8 and ≥
// ⌊rate/32⌋ − ⌊rate/128⌋ (about 23 ms: 1024 at 22050 Hz); synthesis hop
// Hs = N/8; analysis hop Ha = f × N/8 rounded half away from zero (at least
// 1). Frames are read from the input every Ha frames and written every Hs
// frames, so the output lasts 1/f times the input.
//
// Each frame: sine analysis window (scaled by 1/√max(f, 0.2)), zero-phase
// FFT, spectral peaks above −40 dB of the frame's largest bin, regions of
// influence split where a bin's instantaneous frequency is closer to the
// next peak's. Each region takes its peak's phase advance (measured against
// the peak of the previous frame's region that held this peak) and keeps
// its bins' phase offsets from the peak, scaled by Hs/(3·Ha) + 2/3. A region
// whose energy sits late in the frame (time-weighted spectrum, measure >
// 0.7: an onset is coming) is synthesised from the previous frame instead,
// and the phases of its bins restart from zero once the onset has passed.
// Output hop j blends the previous synthesis frame (from 5N/8) into the
// newest (from N/2) linearly over Hs frames.
//
// Positions: with position scaling off, Position is the input frame the
// output has reached (the frames the stretcher holds taken off) and End is
// the input's, so a player shows recording time; Seek(q) seeks the input to
// q. With it on, positions count output time: Position and End are divided
// by f and Seek(q) seeks the input to q × Ha/Hs. Every seek restarts the
// analysis with the first frame centred on the target.
//
// Declared peak magnitude (Resolution): twice the input's, or 16 when the
// input declares 8 or more. Flags: the input's when it is in error; 3 for a
// factor outside (0, 8]; 9 when the buffers cannot be allocated. A stretcher
// in error reads silence.
//
// Real-time contract: Read allocates nothing and locks nothing (every
// buffer, window and table is made at construction); Seek reads the input
// but allocates nothing either. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Fft.h"
#include "engine/SoundSource.h"

namespace aurivo {

// N for a sample rate.
[[nodiscard]] int StretchFrameSize(int32_t rate);
// Ha for a speed factor and frame size (f × N/8, half away from zero, ≥ 1).
[[nodiscard]] int StretchAnalysisHop(double factor, int frameSize);

class LSpeedStretcher final : public LSoundSource {
public:
  static constexpr double kMaxFactor = 8.0;
  // The input ring holds 5 s; larger rings than this count as out of memory.
  static constexpr int64_t kMaxRingBytes = int64_t{1} << 30;

  // Starts at the input's current position. Same rate and channels as the input.
  LSpeedStretcher(LSoundSourceRef input, bool positionScaling, double factor);
  ~LSpeedStretcher() override;

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override;
  int64_t End() override;
  void Seek(int64_t frame) override;
  bool ProducerAttached() override { return input_->ProducerAttached(); }
  bool WaitForData(int32_t ms) override { return input_->WaitForData(ms); }

  [[nodiscard]] double Factor() const { return factor_; }
  [[nodiscard]] int FrameSize() const { return frameSize_; }
  [[nodiscard]] int SynthesisHop() const { return synthesisHop_; }
  [[nodiscard]] int AnalysisHop() const { return analysisHop_; }
  [[nodiscard]] bool PositionScaling() const { return positionScaling_; }
  [[nodiscard]] const LSoundSourceRef& Input() const { return input_; }

private:
  struct Channel;

  bool Allocate();
  void BuildWindows();
  void Restart(int64_t inputFrame);
  void ReadInput(int32_t frames);
  void ProduceFrame();
  void Analyse(Channel& channel);
  void FindPeaksAndRegions();
  void SynthesisePlain(Channel& channel);
  void SynthesiseLocked(Channel& channel);
  void InverseTransform(Channel* first, Channel* second);
  void Emit(float* out, int32_t from, int32_t frames);

  LSoundSourceRef input_;
  bool positionScaling_;
  double factor_;
  int frameSize_ = 8;     // N
  int bins_ = 4;          // N/2
  int synthesisHop_ = 1;  // Hs
  int analysisHop_ = 1;   // Ha
  LFft fft_;

  // Input ring, per channel, and where the current frame starts in it.
  int64_t ringFrames_ = 0;
  std::unique_ptr<float[]> ring_;
  int64_t readPosition_ = 0;  // first frame of the current analysis frame
  int64_t filled_ = 0;        // frames in the ring
  int64_t inputCursor_ = 0;   // input frame the next ring frame holds (negative: silence before the start)
  int64_t centre_ = 0;        // input frame the newest synthesis frame is centred on
  int32_t hopOffset_ = 0;     // output frames of the current hop delivered
  int newest_ = 0;            // which of the two frame buffers is the newest

  std::unique_ptr<double[]> doubles_;  // every double array below lives here
  std::unique_ptr<int32_t[]> ints_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::unique_ptr<float[]> interleaved_;  // input frames as read
  std::unique_ptr<Channel[]> channels_data_;

  // Windows and their gains.
  double* analysisWindow_ = nullptr;
  double* transientWindow_ = nullptr;
  double* synthesisWindow_ = nullptr;  // Hann × output gain ÷ N
  // Scratch: FFT work, spectra and per-bin measures of the frame in hand.
  double* workRe_ = nullptr;
  double* workIm_ = nullptr;
  double* spectrumRe_ = nullptr;
  double* spectrumIm_ = nullptr;
  double* timedRe_ = nullptr;  // spectrum under the time-weighted window
  double* timedIm_ = nullptr;
  double* magnitude_ = nullptr;
  double* phase_ = nullptr;
  double* unwrapped_ = nullptr;
  double* frequency_ = nullptr;
  int32_t* peaks_ = nullptr;
  int32_t peakCount_ = 0;
  int32_t* regionStart_ = nullptr;  // peakCount_ + 1 boundaries
  int32_t* regionOf_ = nullptr;
  int32_t* marks_ = nullptr;  // peaks that met an onset in the frame in hand
};

}  // namespace aurivo
