#include "engine/Levels.h"

#include <algorithm>
#include <cmath>

namespace aurivo {

namespace {

constexpr double kPlus12Db = 3.981071755474292;     // amplitude of +12 dB
constexpr double kMinus12Db = 0.25118864;           // the level that reads 0
constexpr double kMeanSquareScale = 31.69786;       // 2 × 10^1.2: m = 0.5 reads +12
constexpr double kSilentPeak = 1.123e-7;
// The mean-square constant is rounded to 7 digits, which puts a full-scale
// sine a hair below +12; values this close to an integer count as it.
constexpr double kTruncationTolerance = 1e-4;

int8_t Limit(double level) {
  return static_cast<int8_t>(std::clamp(level, -127.0, 127.0));
}

void PeakOfMono(const float* block, int32_t frames, float& maximum, float& minimum) {
  float hi = 0.0f, lo = 0.0f;
  for (int32_t i = 0; i < frames; ++i) {
    hi = std::max(hi, block[i]);
    lo = std::min(lo, block[i]);
  }
  maximum = hi;
  minimum = lo;
}

void PeakOfStrided(const float* block, int32_t frames, int channels, float& maximum, float& minimum) {
  float hi[4] = {}, lo[4] = {};
  const float* p = block;
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4, p += 4 * channels) {
    for (int k = 0; k < 4; ++k) {
      hi[k] = std::max(hi[k], p[k * channels]);
      lo[k] = std::min(lo[k], p[k * channels]);
    }
  }
  for (; i < frames; ++i, p += channels) {
    hi[0] = std::max(hi[0], *p);
    lo[0] = std::min(lo[0], *p);
  }
  maximum = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
  minimum = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
}

}  // namespace

int8_t PeakLevel(const float* block, int channel, int32_t frames, int channels) {
  if (!block || frames <= 0 || channels <= 0 || channel < 0 || channel >= channels) return kNoSignalLevel;
  float maximum, minimum;
  if (channels == 1)
    PeakOfMono(block, frames, maximum, minimum);
  else
    PeakOfStrided(block + channel, frames, channels, maximum, minimum);
  const double peak = std::max<double>(maximum, -minimum);
  if (!(peak >= kSilentPeak)) return kNoSignalLevel;
  double level = 20.0 * std::log10(peak * kPlus12Db);
  level += peak >= kMinus12Db ? 0.5 : -0.5;
  return Limit(std::trunc(level));
}

int8_t RmsLevel(const float* block, int channel, int32_t frames, int channels) {
  if (!block || frames <= 0 || channels <= 0 || channel < 0 || channel >= channels) return kNoSignalLevel;
  double sums[4] = {};
  const float* p = block + channel;
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4, p += 4 * channels)
    for (int k = 0; k < 4; ++k) sums[k] += double(p[k * channels]) * p[k * channels];
  for (; i < frames; ++i, p += channels) sums[0] += double(*p) * *p;
  const double meanSquare = (sums[0] + sums[1] + sums[2] + sums[3]) / frames;
  if (!(meanSquare > 0.0)) return kNoSignalLevel;
  const double level = 10.0 * std::log10(meanSquare * kMeanSquareScale);
  return Limit(std::trunc(level + std::copysign(kTruncationTolerance, level)));
}

int8_t MaxLevel(const LLevelSet& set) {
  if (set.count == 0) return kNoSignalLevel;
  if (set.count == 1) return set.levels[0];
  return std::max(set.levels[0], set.levels[1]);
}

void MeasurePeakLevels(const float* block, int32_t frames, int channels, LLevelSet& set) {
  set.count = static_cast<uint8_t>(std::clamp(channels, 0, kMaxLevelChannels));
  for (int c = 0; c < set.count; ++c) set.levels[c] = PeakLevel(block, c, frames, channels);
}

}  // namespace aurivo
