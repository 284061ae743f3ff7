// Level measurement in dB with full scale at +12 dB; −127 means no signal.
// Real-time safe: called on every captured block, allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aurivo {

inline constexpr int8_t kNoSignalLevel = -127;
inline constexpr int kMaxLevelChannels = 255;

// One level per channel; an empty set reads as no signal.
struct LLevelSet {
  uint8_t count = 0;
  int8_t levels[kMaxLevelChannels] = {};
};

// Largest magnitude of each channel of an interleaved block into `peaks`
// (`channels` entries); NaN samples are passed over.
void ChannelPeaks(const float* block, int32_t frames, int channels, float* peaks);
// Largest magnitude among `count` samples, NaNs passed over.
[[nodiscard]] float AbsolutePeak(const float* samples, size_t count);
// The level a peak magnitude reads (full scale +12, silence −127).
[[nodiscard]] int8_t LevelOfPeak(double peak);
// Peak level of channel `channel` of an interleaved block: full scale reads
// +12, rounded half away from zero around 0 dB, limited to ±127.
[[nodiscard]] int8_t PeakLevel(const float* block, int channel, int32_t frames, int channels);
// Mean-square level: a full-scale sine reads +12, a full-scale square +15.
[[nodiscard]] int8_t RmsLevel(const float* block, int channel, int32_t frames, int channels);
// −127 for an empty set, entry 0 for one channel, else the larger of entries 0 and 1.
[[nodiscard]] int8_t MaxLevel(const LLevelSet& set);
// Fills `set` with the peak level of every channel (at most 255).
void MeasurePeakLevels(const float* block, int32_t frames, int channels, LLevelSet& set);

}  // namespace aurivo
