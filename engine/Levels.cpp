/*
 * Turns blocks of interleaved float samples into per-channel peak magnitudes and into signed dB
 * levels, where full scale reads +12 and −127 means no signal. Peaks come from SSE2 lane maxima,
 * or AVX2 where the processor reports it, over the part of a block whose channels fit four lanes;
 * a scalar loop takes the rest. LevelOfPeak and RmsLevel map a peak or a mean square to a level,
 * and MeasurePeakLevels fills a whole set. NaN samples never raise a peak.
 */
#include "engine/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/Cpu.h"

namespace aurivo {

namespace {

constexpr double kPlus12Db = 3.981071755474292;     // amplitude of +12 dB
constexpr double kMinus12Db = 0.25118864;           // the level that reads 0
constexpr double kMeanSquareScale = 31.69786;       // 2 × 10^1.2: m = 0.5 reads +12
constexpr double kSilentPeak = 1.123e-7;
// The mean-square constant is rounded to 7 digits, which puts a full-scale
// sine a hair below +12; values this close to an integer count as it.
constexpr double kTruncationTolerance = 1e-4;

// Clamping in double before the cast keeps large levels from wrapping in int8_t; the lower bound
// is the no-signal level, so nothing reads below it.
int8_t Limit(double level) {
  return static_cast<int8_t>(std::clamp(level, -127.0, 127.0));
}

// Largest |x| of each of the four lanes of `count` samples (a multiple of
// four). A NaN never wins: MAXPS answers its second operand when either is NaN.
#if defined(__SSE2__)
#if defined(__x86_64__)
// Eight lanes at a time where the processor has them (asked once), folded
// to four: lane k of eight holds the samples of lane k mod 4.
[[gnu::target("avx2")]] __m128 LanePeaksAvx2(const float* x, size_t count, size_t& done) {
  // Clearing the sign bit of each float gives its magnitude. Two accumulators take 16 samples per
  // pass, and up to 15 samples are left to the caller's loops, which go on at `done`.
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    a = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), magnitude), a);
    b = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i + 8), magnitude), b);
  }
  done = i;
  const __m256 both = _mm256_max_ps(a, b);
  return _mm_max_ps(_mm256_castps256_ps128(both), _mm256_extractf128_ps(both, 1));
}
#endif

__m128 LanePeaks(const float* x, size_t count) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  size_t i = 0;
#if defined(__x86_64__)
  // The 8-sample loop starts from the AVX2 result and its index, so each sample stays in the same
  // lane, since 16 is a multiple of 4.
  if (CpuHasAvx2()) a = LanePeaksAvx2(x, count, i);
#endif
  for (; i + 8 <= count; i += 8) {
    a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), a);
    b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), magnitude), b);
  }
  // count is a multiple of four, so at most one group of four is left after the eight-sample loop.
  if (i < count) a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), a);
  return _mm_max_ps(a, b);
}
#endif

}  // namespace

void ChannelPeaks(const float* block, int32_t frames, int channels, float* peaks) {
  if (channels <= 0) return;
  std::fill(peaks, peaks + channels, 0.0f);
  if (!block || frames <= 0) return;
  int32_t frame = 0;
#if defined(__SSE2__)
  // Interleaved channels that divide four keep to their lanes.
  if (4 % channels == 0) {
    // Only 1, 2 or 4 channels pass the test, and lane k then holds channel k mod channels.
    // Example: 5 stereo frames are 10 samples, so whole = 8 covers frames 0–3 and frame 4 goes to
    // the scalar loop.
    const size_t whole = (static_cast<size_t>(frames) * channels) & ~size_t{3};
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, LanePeaks(block, whole));
    for (int k = 0; k < 4; ++k) peaks[k % channels] = std::max(peaks[k % channels], lanes[k]);
    frame = static_cast<int32_t>(whole / channels);
  }
#endif
  // v > peaks[c] is false for NaN, so NaN samples leave the peak as it is.
  for (const float* p = block + static_cast<size_t>(frame) * channels; frame < frames; ++frame)
    for (int c = 0; c < channels; ++c, ++p)
      if (const float v = std::fabs(*p); v > peaks[c]) peaks[c] = v;
}

float AbsolutePeak(const float* samples, size_t count) {
  float peak = 0.0f;
  if (!samples) return peak;
  size_t i = 0;
#if defined(__SSE2__)
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, LanePeaks(samples, count & ~size_t{3}));
  peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  // The vector part covers count rounded down to four, and the scalar loop takes the last 0–3
  // samples.
  i = count & ~size_t{3};
#endif
  for (; i < count; ++i)
    if (const float v = std::fabs(samples[i]); v > peak) peak = v;
  return peak;
}

int8_t PeakLevel(const float* block, int channel, int32_t frames, int channels) {
  if (!block || frames <= 0 || channels <= 0 || channel < 0 || channel >= channels) return kNoSignalLevel;
  float peak = 0.0f;
  // The local four-entry array fits only 1, 2 or 4 channels, so any other count reads the one
  // channel by stride.
  if (channels <= 4 && 4 % channels == 0) {
    float peaks[4];
    ChannelPeaks(block, frames, channels, peaks);
    peak = peaks[channel];
  } else {
    const float* p = block + channel;
    for (int32_t i = 0; i < frames; ++i, p += channels)
      if (const float v = std::fabs(*p); v > peak) peak = v;
  }
  return LevelOfPeak(peak);
}

int8_t LevelOfPeak(double peak) {
  // The negated comparison makes a NaN peak read as no signal too.
  if (!(peak >= kSilentPeak)) return kNoSignalLevel;
  double level = 20.0 * std::log10(peak * kPlus12Db);
  // Adding ±0.5 and then truncating rounds half away from zero. Example: peak 1.0 gives 12.0 + 0.5
  // = 12.5, which reads 12; peak 0.1 gives −8.0 − 0.5, which reads −8.
  level += peak >= kMinus12Db ? 0.5 : -0.5;
  return Limit(std::trunc(level));
}

int8_t RmsLevel(const float* block, int channel, int32_t frames, int channels) {
  if (!block || frames <= 0 || channels <= 0 || channel < 0 || channel >= channels) return kNoSignalLevel;
  double sums[4] = {};
  const float* p = block + channel;
  int32_t i = 0;
  // Four running sums take consecutive frames, so the additions do not form one serial chain;
  // leftover frames go to sums[0].
  for (; i + 4 <= frames; i += 4, p += 4 * channels)
    for (int k = 0; k < 4; ++k) sums[k] += double(p[k * channels]) * p[k * channels];
  for (; i < frames; ++i, p += channels) sums[0] += double(*p) * *p;
  const double meanSquare = (sums[0] + sums[1] + sums[2] + sums[3]) / frames;
  if (!(meanSquare > 0.0)) return kNoSignalLevel;
  const double level = 10.0 * std::log10(meanSquare * kMeanSquareScale);
  // Example: a full-scale sine has mean square 0.5, which gives 10·log10(15.849), just under 12.
  // The tolerance lifts it past 12, so trunc reads 12 and not 11; copysign applies it away from
  // zero for negative levels as well.
  return Limit(std::trunc(level + std::copysign(kTruncationTolerance, level)));
}

int8_t MaxLevel(const LLevelSet& set) {
  if (set.count == 0) return kNoSignalLevel;
  if (set.count == 1) return set.levels[0];
  return std::max(set.levels[0], set.levels[1]);
}

void MeasurePeakLevels(const float* block, int32_t frames, int channels, LLevelSet& set) {
  set.count = static_cast<uint8_t>(std::clamp(channels, 0, kMaxLevelChannels));
  // The local peaks array holds 255 entries, so wider blocks measure their first 255 channels one
  // at a time. A negative count gives an empty set.
  if (channels > kMaxLevelChannels) {
    for (int c = 0; c < set.count; ++c) set.levels[c] = PeakLevel(block, c, frames, channels);
    return;
  }
  float peaks[kMaxLevelChannels];
  ChannelPeaks(block, frames, channels, peaks);
  for (int c = 0; c < set.count; ++c) set.levels[c] = LevelOfPeak(peaks[c]);
}

}  // namespace aurivo
