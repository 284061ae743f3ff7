// Sample-rate conversion by a polyphase windowed-sinc interpolator.
//
// The ratio I/O is written as S/P: the converter walks the input in steps of
// S/P frames; P filter phases cover the fractional positions. Each output
// frame is the dot product of one phase's N coefficients with N consecutive
// input frames (per channel). Sink-side converters use N = 15, source-side
// ones N = 63.
//
// Real-time contract: Push/InputSpace/CommitInput/Pull allocate nothing, lock
// nothing; every buffer is sized at construction for blocks of up to
// kMaxBlockFrames input frames. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace aurivo {

// Phases P and step S: the converter advances S/P input frames per output frame.
struct LRatePlan {
  int32_t phases = 1;
  int32_t step = 1;
};

// Exact mode: P is the smallest n ≥ 1 with ((I mod O)·n) mod O = 0, which is
// O / gcd(I, O); S = I·P/O. Rates must be positive.
[[nodiscard]] LRatePlan ExactRatePlan(int32_t inRate, int32_t outRate);
// Approximate mode: P is the i in 1..255 whose |I/O − round(I/O·i)/i| is
// smallest (first one below 0.00001 wins); S = round(I/O·P), at least 1.
[[nodiscard]] LRatePlan ApproximateRatePlan(int32_t inRate, int32_t outRate);

class LRateConverter {
public:
  enum class Mode : uint8_t { kExact, kApproximate };

  static constexpr int32_t kMaxBlockFrames = 8192;
  static constexpr int32_t kMaxRate = 1'000'000;
  // Ratios beyond this would need huge input buffers and make no sense for audio.
  static constexpr int32_t kMaxRatio = 256;
  // Exact mode for an awkward rate pair (e.g. 44101 → 48000 gives P = 48000)
  // would need P rows of N coefficients. Above this many phases the table
  // holds kMaxTablePhases + 1 rows at fractions t / kMaxTablePhases and each
  // output takes the row nearest its exact phase: the ratio and every length
  // stay exact, the sampling instant moves by at most 1/8192 of an input
  // frame (an error below −70 dB even for a full-scale tone at 0.8 × Nyquist,
  // under the filter's own aliasing). Tables stay within 2 MiB. Common pairs
  // (P ≤ 2560, e.g. 11025 → 192000) keep one row per phase.
  static constexpr int32_t kMaxTablePhases = 4096;

  // A converter with a rate out of 1..kMaxRate, a ratio beyond kMaxRatio,
  // channels out of 1..255 or taps out of 1..255 is Failed() and produces nothing.
  LRateConverter(int32_t inRate, int32_t outRate, int channels, int taps, Mode mode);

  [[nodiscard]] bool Failed() const { return failed_; }
  [[nodiscard]] int32_t InRate() const { return inRate_; }
  [[nodiscard]] int32_t OutRate() const { return outRate_; }
  [[nodiscard]] int Channels() const { return channels_; }
  [[nodiscard]] int Taps() const { return taps_; }
  [[nodiscard]] int32_t Phases() const { return phases_; }
  [[nodiscard]] int32_t Step() const { return step_; }
  [[nodiscard]] Mode PlanMode() const { return mode_; }
  // Rows in the coefficient table: P, or kMaxTablePhases + 1 when P exceeds it.
  [[nodiscard]] int32_t TableRows() const { return tableRows_; }
  // The coefficient phase `phase` (0 ≤ phase < P) applies to tap `tap`.
  [[nodiscard]] float Coefficient(int32_t phase, int tap) const;

  // --- input side (frames are interleaved, Channels() floats each)
  // Frames the buffer can take now (at least kMaxBlockFrames after a Pull
  // has stopped for want of input).
  [[nodiscard]] int32_t FreeFrames() const;
  // Space for up to `frames` input frames (clamped to FreeFrames()); fill it
  // and CommitInput the count written.
  [[nodiscard]] float* InputSpace(int32_t frames);
  void CommitInput(int32_t frames);
  // Copies up to FreeFrames() frames in; returns how many were taken.
  int32_t Push(const float* frames, int32_t frameCount);
  // Appends `frames` frames of silence (at most FreeFrames()).
  int32_t PushSilence(int32_t frames);

  // --- output side
  // Produces up to `maxFrames` frames while a full window of N input frames
  // is buffered; returns the count. The unconsumed tail stays buffered.
  int32_t Pull(float* out, int32_t maxFrames);
  // Further input frames needed before `outFrames` more frames can be pulled.
  [[nodiscard]] int64_t InputNeededFor(int64_t outFrames) const;
  // Frames Pull can produce once `moreInput` further input frames are buffered.
  [[nodiscard]] int64_t OutputAvailableWith(int64_t moreInput) const;

  // Empties the buffer, then buffers `silentFrames` frames of silence and
  // starts at `phase` (taken mod P).
  void Reset(int32_t silentFrames, int32_t phase);

private:
  void BuildCoefficients();
  void Compact();
  int32_t RunKernel(float* out, int32_t maxFrames);

  int32_t inRate_;
  int32_t outRate_;
  int channels_;
  int taps_;
  Mode mode_;
  bool failed_ = false;
  int32_t phases_ = 1;
  int32_t step_ = 1;
  int32_t stepWhole_ = 1;  // S div P
  int32_t stepFrac_ = 0;   // S mod P
  int32_t tableRows_ = 1;  // rows in coefficients_
  bool quantised_ = false; // phases map onto kMaxTablePhases rows
  // Stereo rows hold every coefficient twice (c0 c0 c1 c1 ...) so that one
  // vector multiply covers both channels of an interleaved frame pair.
  int rowFloats_ = 0;  // coefficients per row (N, or 2N for stereo)
  int rowStride_ = 0;  // rowFloats_ rounded up to 4 for aligned rows
  std::vector<float> coefficients_;

  std::vector<float> buffer_;
  int32_t capacityFrames_ = 0;
  int32_t count_ = 0;     // frames buffered
  int32_t position_ = 0;  // first frame of the next window (may pass count_)
  int32_t phase_ = 0;
};

}  // namespace aurivo
