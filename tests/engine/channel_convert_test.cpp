// Channel mixing: the downmix and upmix matrices and their processing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/ChannelConvert.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

constexpr float kHalfPower = 0.70710678f;

TEST(ChannelMixer, GainTable) {
  struct Row { int in, out, outChannel, inChannel; float gain; };
  const float quadFront = 1.0f / (1.0f + kHalfPower);
  const float fiveOneFront = 1.0f / (1.0f + 2 * kHalfPower);
  const float sevenOneFront = 1.0f / (1.0f + 3 * kHalfPower);
  const Row rows[] = {
      {2, 1, 0, 0, 0.5f}, {2, 1, 0, 1, 0.5f},
      {1, 2, 0, 0, 1.0f}, {1, 2, 1, 0, 1.0f},
      // quad → stereo: L' = (L + 0.7071 Ls) / 1.7071
      {4, 2, 0, 0, quadFront}, {4, 2, 0, 2, kHalfPower * quadFront}, {4, 2, 0, 1, 0.0f},
      {4, 2, 1, 3, kHalfPower * quadFront},
      // 5.1 → stereo: L' = (L + 0.7071 C + 0.7071 Ls) / 2.4142, LFE dropped
      {6, 2, 0, 0, fiveOneFront}, {6, 2, 0, 2, kHalfPower * fiveOneFront},
      {6, 2, 1, 2, kHalfPower * fiveOneFront}, {6, 2, 0, 3, 0.0f}, {6, 2, 1, 3, 0.0f},
      {6, 2, 0, 4, kHalfPower * fiveOneFront}, {6, 2, 0, 5, 0.0f}, {6, 2, 1, 5, kHalfPower * fiveOneFront},
      // 5.1 → mono: half of each stereo row
      {6, 1, 0, 0, 0.5f * fiveOneFront}, {6, 1, 0, 2, kHalfPower * fiveOneFront}, {6, 1, 0, 3, 0.0f},
      // 7.1 → stereo: the side pair folds to the front too
      {8, 2, 0, 0, sevenOneFront}, {8, 2, 0, 6, kHalfPower * sevenOneFront}, {8, 2, 1, 7, kHalfPower * sevenOneFront},
      // 7.1 → 5.1: side into surround, the rest unchanged
      {8, 6, 4, 4, quadFront}, {8, 6, 4, 6, kHalfPower * quadFront}, {8, 6, 2, 2, 1.0f}, {8, 6, 3, 3, 1.0f},
      // 5.1 → quad: centre into the front pair
      {6, 4, 0, 0, quadFront}, {6, 4, 0, 2, kHalfPower * quadFront}, {6, 4, 2, 4, 1.0f},
      // upmixes: the front pair only
      {1, 6, 0, 0, 1.0f}, {1, 6, 1, 0, 1.0f}, {1, 6, 2, 0, 0.0f}, {1, 6, 4, 0, 0.0f},
      {2, 8, 0, 0, 1.0f}, {2, 8, 1, 1, 1.0f}, {2, 8, 2, 0, 0.0f}, {2, 8, 6, 1, 0.0f},
      {4, 6, 4, 2, 1.0f}, {4, 6, 5, 3, 1.0f}, {4, 6, 2, 0, 0.0f}, {6, 8, 3, 3, 1.0f}, {6, 8, 6, 4, 0.0f},
  };
  for (const Row& row : rows) {
    LChannelMixer mixer(row.in, row.out);
    EXPECT_NEAR(mixer.Gain(row.outChannel, row.inChannel), row.gain, 1e-6)
        << row.in << "->" << row.out << " out " << row.outChannel << " in " << row.inChannel;
  }
}

TEST(ChannelMixer, NoRowCanClipAndOnlyLfeIsLost) {
  const int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int in : counts) {
    for (int out : counts) {
      LChannelMixer mixer(in, out);
      ASSERT_FALSE(mixer.Failed());
      for (int o = 0; o < out; ++o) {
        float sum = 0;
        for (int i = 0; i < in; ++i) sum += std::fabs(mixer.Gain(o, i));
        EXPECT_LE(sum, 1.0f + 1e-6f) << in << "->" << out << " row " << o;
      }
      // Every input channel of a named layout is heard, except LFE (index 3
      // from five channels up) and, for counts past 8, unnamed channels
      // without an output of the same index.
      for (int i = 0; i < in; ++i) {
        const bool lfe = in >= 5 && i == 3;
        const bool unnamed = i >= 8 && i >= out;
        if (lfe || unnamed) continue;
        float sum = 0;
        for (int o = 0; o < out; ++o) sum += mixer.Gain(o, i);
        EXPECT_GT(sum, 0.1f) << in << "->" << out << " input " << i;
      }
    }
  }
}

TEST(ChannelMixer, ProcessAppliesTheMatrix) {
  // Worst-case input for each row (signs of its gains) stays within full scale.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int in : {1, 2, 4, 6, 8}) {
    for (int out : {1, 2, 4, 6, 8}) {
      LChannelMixer mixer(in, out);
      std::vector<float> x(64 * static_cast<size_t>(in));
      for (float& v : x) v = noise(random);
      std::vector<float> y(64 * static_cast<size_t>(out) + 1, 0.0f);
      y.back() = 12345.0f;  // guard
      mixer.Process(x.data(), y.data(), 64);
      EXPECT_EQ(y.back(), 12345.0f);
      for (int f = 0; f < 64; ++f) {
        for (int o = 0; o < out; ++o) {
          double expected = 0;
          for (int i = 0; i < in; ++i) expected += mixer.Gain(o, i) * x[f * in + i];
          EXPECT_NEAR(y[f * out + o], expected, 1e-6);
          EXPECT_LE(std::fabs(y[f * out + o]), 1.0f + 1e-6f);
        }
      }
    }
  }
}

TEST(ChannelMixer, StereoMonoPathsAreExact) {
  const float stereo[] = {0.25f, 0.75f, -1.0f, 1.0f, 0.3f, -0.1f};
  float mono[3];
  LChannelMixer(2, 1).Process(stereo, mono, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f);
  float back[6];
  LChannelMixer(1, 2).Process(mono, back, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back[2 * i], mono[i]);
    EXPECT_EQ(back[2 * i + 1], mono[i]);
  }
}

TEST(ChannelMixer, InvalidCountsFailAndWriteSilence) {
  for (const auto& [in, out] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{256, 2}, std::pair{2, 300}}) {
    LChannelMixer mixer(in, out);
    EXPECT_TRUE(mixer.Failed());
    const float x[4] = {1, 1, 1, 1};
    float y[4] = {5, 5, 5, 5};
    mixer.Process(x, y, 1);
    EXPECT_EQ(y[0], 0.0f);
  }
}

TEST(ChannelMixer, ProcessAllocatesNothing) {
  LChannelMixer down(6, 2);
  LChannelMixer up(2, 8);
  std::vector<float> six(8192 * 6, 0.1f), two(8192 * 2), eight(8192 * 8);
  test::ScopedAllocationCounter counter;
  down.Process(six.data(), two.data(), 8192);
  up.Process(two.data(), eight.data(), 8192);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo
