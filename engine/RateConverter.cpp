#include "engine/RateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace aurivo {

namespace {

constexpr int kMaxChannels = 255;
constexpr int kMaxTaps = 255;

// Modified Bessel function of the first kind, order 0, as the first seven
// terms of its power series: sum of (x/2)^(2k) / (k!)^2 for k = 0..6.
double BesselI0(double x) {
  const double quarterSquare = (x * 0.5) * (x * 0.5);
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 6; ++k) {
    term *= quarterSquare / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

bool ValidRates(int32_t inRate, int32_t outRate) {
  if (inRate <= 0 || outRate <= 0) return false;
  if (inRate > LRateConverter::kMaxRate || outRate > LRateConverter::kMaxRate) return false;
  const int64_t ratio = LRateConverter::kMaxRatio;
  return int64_t{inRate} <= ratio * outRate && int64_t{outRate} <= ratio * inRate;
}

// Table row of a phase: the phase itself, or in a quantised table the row
// nearest phase / P in steps of 1 / kMaxTablePhases.
inline int32_t RowOf(int32_t phase, int32_t phases, bool quantised) {
  if (!quantised) return phase;
  return static_cast<int32_t>((int64_t{phase} * LRateConverter::kMaxTablePhases + phases / 2) / phases);
}

// --- kernels -------------------------------------------------------------
// GCC/Clang vector extensions: four floats per operation on any x86-64 or
// ARM64 target, with no dependency on a particular instruction set.
using V4 = float __attribute__((vector_size(16)));

inline V4 Load(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One output frame of a mono (kChannels 1) or stereo (kChannels 2) window:
// `floats` = N·channels coefficients against as many interleaved samples.
// kFloats > 0 fixes the count at compile time so the loop unrolls fully.
template <int kChannels, int kFloats>
inline void Dot(const float* row, const float* x, int floats, float* out) {
  const int count = kFloats > 0 ? kFloats : floats;
  const int body = count / 4 * 4;
  V4 a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
  int k = 0;
  // Four independent sums hide the latency of the adds.
  for (; k + 16 <= body; k += 16) {
    a0 += Load(row + k) * Load(x + k);
    a1 += Load(row + k + 4) * Load(x + k + 4);
    a2 += Load(row + k + 8) * Load(x + k + 8);
    a3 += Load(row + k + 12) * Load(x + k + 12);
  }
  for (; k < body; k += 4) a0 += Load(row + k) * Load(x + k);
  const V4 s = (a0 + a1) + (a2 + a3);
  if constexpr (kChannels == 1) {
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; k < count; ++k) sum += row[k] * x[k];
    out[0] = sum;
  } else {
    // Lanes 0 and 2 hold left samples, 1 and 3 right ones (body is a multiple of 4).
    float left = s[0] + s[2];
    float right = s[1] + s[3];
    for (; k + 1 < count; k += 2) {
      left += row[k] * x[k];
      right += row[k + 1] * x[k + 1];
    }
    out[0] = left;
    out[1] = right;
  }
}

struct KernelState {
  const float* table;
  int rowStride;
  int rowFloats;
  const float* buffer;
  int channels;
  int taps;
  int32_t count;
  int32_t phases;
  int32_t stepWhole;
  int32_t stepFrac;
  bool quantised;
};

template <int kChannels, int kFloats>
int32_t RunVector(const KernelState& k, int32_t& position, int32_t& phase, float* out, int32_t maxFrames) {
  int32_t produced = 0;
  int32_t pos = position;
  int32_t ph = phase;
  while (produced < maxFrames && pos + k.taps <= k.count) {
    Dot<kChannels, kFloats>(k.table + static_cast<size_t>(RowOf(ph, k.phases, k.quantised)) * k.rowStride,
                            k.buffer + static_cast<size_t>(pos) * kChannels, k.rowFloats,
                            out + static_cast<size_t>(produced) * kChannels);
    ++produced;
    pos += k.stepWhole;
    ph += k.stepFrac;
    if (ph >= k.phases) {
      ph -= k.phases;
      ++pos;
    }
  }
  position = pos;
  phase = ph;
  return produced;
}

// Any channel count: taps outer, channels inner, so the window is read in order.
int32_t RunGeneric(const KernelState& k, int32_t& position, int32_t& phase, float* out, int32_t maxFrames) {
  int32_t produced = 0;
  const int channels = k.channels;
  float sums[kMaxChannels];
  while (produced < maxFrames && position + k.taps <= k.count) {
    const float* row = k.table + static_cast<size_t>(RowOf(phase, k.phases, k.quantised)) * k.rowStride;
    const float* x = k.buffer + static_cast<size_t>(position) * channels;
    std::fill(sums, sums + channels, 0.0f);
    for (int j = 0; j < k.taps; ++j) {
      const float c = row[j];
      const float* frame = x + static_cast<size_t>(j) * channels;
      for (int ch = 0; ch < channels; ++ch) sums[ch] += c * frame[ch];
    }
    std::copy(sums, sums + channels, out + static_cast<size_t>(produced) * channels);
    ++produced;
    position += k.stepWhole;
    phase += k.stepFrac;
    if (phase >= k.phases) {
      phase -= k.phases;
      ++position;
    }
  }
  return produced;
}

}  // namespace

LRatePlan ExactRatePlan(int32_t inRate, int32_t outRate) {
  if (inRate <= 0 || outRate <= 0) return {};
  // The smallest n with ((I mod O)·n) mod O = 0 is O / gcd(I mod O, O) = O / gcd(I, O).
  const int64_t divisor = std::gcd(int64_t{inRate}, int64_t{outRate});
  LRatePlan plan;
  plan.phases = static_cast<int32_t>(outRate / divisor);
  plan.step = static_cast<int32_t>(inRate / divisor);
  return plan;
}

LRatePlan ApproximateRatePlan(int32_t inRate, int32_t outRate) {
  if (inRate <= 0 || outRate <= 0) return {};
  const double ratio = static_cast<double>(inRate) / outRate;
  int best = 1;
  double bestError = INFINITY;
  for (int i = 1; i <= 255; ++i) {
    const double error = std::fabs(ratio - std::round(ratio * i) / i);
    if (error < bestError) {
      bestError = error;
      best = i;
    }
    if (error < 0.00001) break;
  }
  LRatePlan plan;
  plan.phases = best;
  const double step = std::round(ratio * best);
  plan.step = step < 1.0 ? 1 : static_cast<int32_t>(std::min(step, 2147483647.0));
  return plan;
}

LRateConverter::LRateConverter(int32_t inRate, int32_t outRate, int channels, int taps, Mode mode)
    : inRate_(inRate), outRate_(outRate), channels_(channels), taps_(taps), mode_(mode) {
  if (!ValidRates(inRate, outRate) || channels < 1 || channels > kMaxChannels || taps < 1 ||
      taps > kMaxTaps) {
    failed_ = true;
    channels_ = std::clamp(channels, 1, kMaxChannels);
    taps_ = 1;
    return;
  }
  LRatePlan plan = mode == Mode::kExact ? ExactRatePlan(inRate, outRate) : ApproximateRatePlan(inRate, outRate);
  rowFloats_ = channels == 2 ? 2 * taps : taps;
  rowStride_ = (rowFloats_ + 3) / 4 * 4;
  phases_ = plan.phases;
  step_ = plan.step;
  stepWhole_ = step_ / phases_;
  stepFrac_ = step_ % phases_;
  quantised_ = phases_ > kMaxTablePhases;
  // A quantised table has a row for fraction 1.0 too, for phases that round up.
  tableRows_ = quantised_ ? kMaxTablePhases + 1 : phases_;
  BuildCoefficients();

  // One block, one window and the largest skip the step can make past the
  // buffered frames.
  capacityFrames_ = kMaxBlockFrames + taps_ + stepWhole_ + 2;
  buffer_.assign(static_cast<size_t>(capacityFrames_) * channels_, 0.0f);
}

void LRateConverter::BuildCoefficients() {
  double beta;
  double cutoff;
  if (inRate_ < outRate_) {
    beta = 5.6;
    cutoff = 0.975;
  } else {
    beta = 4.538;
    const double ratio = static_cast<double>(outRate_) / inRate_;
    cutoff = ratio - 0.046875;
    // Below a ratio of 0.09375 the fixed guard band would take the cutoff to
    // zero or below (an inverted, near-silent filter); half the new band is
    // where the two meet, so the cutoff stays continuous.
    cutoff = std::max(cutoff, 0.5 * ratio);
  }
  const double scale = cutoff / BesselI0(beta);
  const double centre = (taps_ - 1) / 2.0;
  const double half = static_cast<double>(taps_ / 2 + 1);
  const int copies = channels_ == 2 ? 2 : 1;
  const int32_t fractions = quantised_ ? kMaxTablePhases : phases_;
  coefficients_.assign(static_cast<size_t>(tableRows_) * rowStride_, 0.0f);
  for (int32_t p = 0; p < tableRows_; ++p) {
    float* row = coefficients_.data() + static_cast<size_t>(p) * rowStride_;
    const double fraction = static_cast<double>(p) / fractions;
    for (int j = 0; j < taps_; ++j) {
      const double x = j - centre - fraction;
      double c;
      if (x == 0.0) {
        c = cutoff;
      } else {
        const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - (x * x) / (half * half))));
        const double arg = std::numbers::pi * cutoff * x;
        c = scale * window * std::sin(arg) / arg;
      }
      for (int copy = 0; copy < copies; ++copy) row[j * copies + copy] = static_cast<float>(c);
    }
  }
}

float LRateConverter::Coefficient(int32_t phase, int tap) const {
  if (failed_ || phase < 0 || phase >= phases_ || tap < 0 || tap >= taps_) return 0.0f;
  const int column = channels_ == 2 ? tap * 2 : tap;
  return coefficients_[static_cast<size_t>(RowOf(phase, phases_, quantised_)) * rowStride_ + column];
}

int32_t LRateConverter::FreeFrames() const {
  if (failed_) return 0;
  return capacityFrames_ - count_ + std::min(position_, count_);
}

void LRateConverter::Compact() {
  const int32_t drop = std::min(position_, count_);
  if (drop <= 0) return;
  const size_t keep = static_cast<size_t>(count_ - drop) * channels_;
  if (keep > 0) {
    std::memmove(buffer_.data(), buffer_.data() + static_cast<size_t>(drop) * channels_, keep * sizeof(float));
  }
  count_ -= drop;
  position_ -= drop;
}

float* LRateConverter::InputSpace(int32_t frames) {
  if (failed_) return buffer_.data();
  if (capacityFrames_ - count_ < frames) Compact();
  return buffer_.data() + static_cast<size_t>(count_) * channels_;
}

void LRateConverter::CommitInput(int32_t frames) {
  if (failed_ || frames <= 0) return;
  count_ += std::min(frames, capacityFrames_ - count_);
}

int32_t LRateConverter::Push(const float* frames, int32_t frameCount) {
  if (failed_ || !frames || frameCount <= 0) return 0;
  const int32_t take = std::min(frameCount, FreeFrames());
  float* space = InputSpace(take);
  std::memcpy(space, frames, static_cast<size_t>(take) * channels_ * sizeof(float));
  CommitInput(take);
  return take;
}

int32_t LRateConverter::PushSilence(int32_t frames) {
  if (failed_ || frames <= 0) return 0;
  const int32_t take = std::min(frames, FreeFrames());
  float* space = InputSpace(take);
  std::memset(space, 0, static_cast<size_t>(take) * channels_ * sizeof(float));
  CommitInput(take);
  return take;
}

int32_t LRateConverter::Pull(float* out, int32_t maxFrames) {
  if (failed_ || !out || maxFrames <= 0) return 0;
  return RunKernel(out, maxFrames);
}

int32_t LRateConverter::RunKernel(float* out, int32_t maxFrames) {
  const KernelState k{coefficients_.data(), rowStride_, rowFloats_, buffer_.data(), channels_, taps_,
                      count_, phases_, stepWhole_, stepFrac_, quantised_};
  if (channels_ == 1) {
    if (taps_ == 15) return RunVector<1, 15>(k, position_, phase_, out, maxFrames);
    if (taps_ == 63) return RunVector<1, 63>(k, position_, phase_, out, maxFrames);
    return RunVector<1, 0>(k, position_, phase_, out, maxFrames);
  }
  if (channels_ == 2) {
    if (taps_ == 15) return RunVector<2, 30>(k, position_, phase_, out, maxFrames);
    if (taps_ == 63) return RunVector<2, 126>(k, position_, phase_, out, maxFrames);
    return RunVector<2, 0>(k, position_, phase_, out, maxFrames);
  }
  return RunGeneric(k, position_, phase_, out, maxFrames);
}

int64_t LRateConverter::InputNeededFor(int64_t outFrames) const {
  if (failed_ || outFrames <= 0) return 0;
  // The last of those frames starts at position + (phase + (k − 1)·S) div P.
  const int64_t last = position_ + (phase_ + (outFrames - 1) * static_cast<int64_t>(step_)) / phases_;
  return std::max<int64_t>(0, last + taps_ - count_);
}

int64_t LRateConverter::OutputAvailableWith(int64_t moreInput) const {
  if (failed_) return 0;
  // Output k starts at position + (phase + k·S) div P and needs N frames from
  // there: it can be made while (phase + k·S) div P ≤ last start.
  const int64_t lastStart = int64_t{count_} + std::max<int64_t>(moreInput, 0) - taps_ - position_;
  if (lastStart < 0) return 0;
  return ((lastStart + 1) * phases_ - 1 - phase_) / step_ + 1;
}

void LRateConverter::Reset(int32_t silentFrames, int32_t phase) {
  if (failed_) return;
  count_ = 0;
  position_ = 0;
  phase_ = phase < 0 ? 0 : phase % phases_;
  PushSilence(silentFrames);
}

}  // namespace aurivo
