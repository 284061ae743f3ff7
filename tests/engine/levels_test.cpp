// Peak and mean-square levels in dB (full scale +12, −127 for silence).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/Levels.h"

namespace aurivo {
namespace {

std::vector<float> Sine(int frames, int channels, double amplitude, double cyclesPerFrame) {
  std::vector<float> block(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      block[size_t(i) * channels + c] =
          static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * cyclesPerFrame * i));
  return block;
}

struct PeakRow {
  float peak;
  int expected;
};

TEST(PeakLevel, RoundsHalfAwayFromZeroAroundZeroDb) {
  const PeakRow rows[] = {{0.0f, -127},  {1.0f, 12},        {-1.0f, 12},     {0.5f, 6},
                          {0.2f, -2},    {0.25118864f, 0},  {1e-7f, -127},   {1.2e-7f, -126},
                          {8.0f, 30},     {1e7f, 127}};
  for (const PeakRow& row : rows) {
    // The peak sits on one channel of a stereo block and alone in a mono one.
    float mono[5] = {0, row.peak / 2, row.peak, 0, 0};
    EXPECT_EQ(PeakLevel(mono, 0, 5, 1), row.expected) << row.peak;
    float stereo[10] = {};
    stereo[2 * 3 + 1] = row.peak;  // frame 3, channel 1
    EXPECT_EQ(PeakLevel(stereo, 1, 5, 2), row.expected) << row.peak;
    EXPECT_EQ(PeakLevel(stereo, 0, 5, 2), -127);
  }
}

TEST(Levels, ReferenceSignals) {
  struct Row {
    const char* name;
    std::vector<float> block;
    int channels;
    int peak;
    int rms;
  };
  std::vector<float> square(8192 * 2);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 2) % 64 < 32 ? 1.0f : -1.0f;
  const Row rows[] = {
      {"zeros", std::vector<float>(8192 * 2, 0.0f), 2, -127, -127},
      {"full-scale square", square, 2, 12, 15},
      {"full-scale sine", Sine(8192, 2, 1.0, 1.0 / 64), 2, 12, 12},
      {"half-scale sine, mono", Sine(8192, 1, 0.5, 1.0 / 64), 1, 6, 5},
      {"sine, 6 channels", Sine(4410, 6, 1.0, 100.0 / 44100), 6, 12, 12},
  };
  for (const Row& row : rows) {
    const int frames = static_cast<int>(row.block.size()) / row.channels;
    for (int c = 0; c < row.channels; ++c) {
      EXPECT_EQ(PeakLevel(row.block.data(), c, frames, row.channels), row.peak) << row.name;
      EXPECT_EQ(RmsLevel(row.block.data(), c, frames, row.channels), row.rms) << row.name;
    }
  }
}

TEST(Levels, OddFrameCountsReachTheLastFrame) {
  for (int frames : {1, 2, 3, 5, 7, 9}) {
    std::vector<float> block(size_t(frames) * 2, 0.0f);
    block[size_t(frames - 1) * 2] = 1.0f;  // only the last frame, channel 0
    EXPECT_EQ(PeakLevel(block.data(), 0, frames, 2), 12) << frames;
    EXPECT_GT(RmsLevel(block.data(), 0, frames, 2), -127) << frames;
  }
  EXPECT_EQ(RmsLevel(nullptr, 0, 0, 2), -127);
  float one = 0.5f;
  EXPECT_EQ(RmsLevel(&one, 0, 0, 1), -127);
}

TEST(MaxLevel, LooksAtTheFirstTwoEntriesOnly) {
  LLevelSet set;
  EXPECT_EQ(MaxLevel(set), -127);
  set.count = 1;
  set.levels[0] = -20;
  set.levels[1] = 5;
  EXPECT_EQ(MaxLevel(set), -20);
  set.count = 3;
  set.levels[2] = 12;
  EXPECT_EQ(MaxLevel(set), 5);
}

TEST(MeasurePeakLevels, FillsOneLevelPerChannel) {
  std::vector<float> block = {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f};
  LLevelSet set;
  MeasurePeakLevels(block.data(), 2, 3, set);
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.levels[0], 6);
  EXPECT_EQ(set.levels[1], -127);
  EXPECT_EQ(set.levels[2], 12);
}

// The vector scan keeps each channel to its own lanes, reaches the frames
// after the last whole vector, and never lets a NaN win, for every channel
// count (those that divide four take the vector path, the others not).
TEST(ChannelPeaks, MatchAPlainScanForEveryLayout) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int channels = 1; channels <= 6; ++channels)
    for (int frames : {1, 3, 7, 8, 9, 1031}) {
      std::vector<float> block(size_t(frames) * channels);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(std::sin(0.37 * i)) * 0.5f;
      // A loud negative sample in the last frame of the last channel, a NaN
      // in the first, and a distinct peak per channel in the middle.
      block.back() = -0.9f;
      block[0] = nan;
      for (int c = 0; c < channels && frames > 2; ++c) block[size_t(frames / 2) * channels + c] = 0.6f + 0.05f * c;
      std::vector<float> expected(channels, 0.0f);
      for (size_t i = 0; i < block.size(); ++i)
        if (std::fabs(block[i]) > expected[i % channels]) expected[i % channels] = std::fabs(block[i]);
      std::vector<float> peaks(channels, -1.0f);
      ChannelPeaks(block.data(), frames, channels, peaks.data());
      for (int c = 0; c < channels; ++c) EXPECT_EQ(peaks[c], expected[c]) << channels << " ch, " << frames << " frames, ch " << c;
      float overall = 0.0f;
      for (float p : expected) overall = std::max(overall, p);
      EXPECT_EQ(AbsolutePeak(block.data(), block.size()), overall) << channels << " ch, " << frames << " frames";
    }
}

}  // namespace
}  // namespace aurivo
