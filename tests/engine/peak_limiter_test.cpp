// LPeakLimiter: block length, the gain that meets a loud block ahead of
// time, pass-through of quiet material, seeking, errors and the block path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "SourceFixtures.h"
#include "ToneMeasure.h"
#include "engine/PeakLimiter.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

using test::BufferSource;
using test::ReadFrames;

float PeakOf(const std::vector<float>& x, size_t begin, size_t end) {
  float peak = 0;
  for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

TEST(PeakLimiter, BlockLengthFollowsRateAndLiveness) {
  struct Row { int32_t rate; bool live; int32_t frames; };
  const Row rows[] = {
      {44100, false, 1260}, {44100, true, 630}, {22050, false, 630}, {8000, false, 228},
      {8000, true, 114},    {500, false, 16},   {1000000, false, 8192},
  };
  for (const Row& row : rows) {
    auto* input = new BufferSource(row.rate, 1, std::vector<float>(100, 0.0f));
    input->live = row.live;
    LPeakLimiter limiter(LSoundSourceRef(input), kPlaybackPeakCeiling);
    EXPECT_EQ(limiter.BlockFrames(), row.frames) << row.rate << (row.live ? " live" : "");
  }
}

// Quiet blocks, then one block that peaks at 2.0: by the time that block
// starts the gain has glided down to C / 2, so its peak leaves at C.
TEST(PeakLimiter, GainHasFallenWhenTheLoudBlockStarts) {
  const int32_t rate = 44100;
  const int32_t block = 1260;
  const int loudBlock = 4;
  std::vector<float> data = test::MakeSine(440, rate, size_t(block) * 8, 2, 0.25);
  for (int32_t i = 0; i < block; ++i) {
    data[(size_t(loudBlock) * block + i) * 2] = (i == 0) ? 2.0f : 0.5f;
    data[(size_t(loudBlock) * block + i) * 2 + 1] = -1.5f;
  }
  LPeakLimiter limiter(MakeSource<BufferSource>(rate, 2, data), kPlaybackPeakCeiling);
  ASSERT_EQ(limiter.BlockFrames(), block);
  const std::vector<float> before = ReadFrames(limiter, int64_t(loudBlock) * block, 333);
  EXPECT_NEAR(limiter.Gain(), 0.499985, 1e-6);
  // Quiet material before the loud block only ever gets quieter, never louder.
  EXPECT_LE(PeakOf(before, 0, before.size()), 0.25f);
  const std::vector<float> loud = ReadFrames(limiter, block, 100);
  EXPECT_NEAR(PeakOf(loud, 0, loud.size()), kPlaybackPeakCeiling, 1e-6);
  EXPECT_NEAR(loud[0], 2.0 * 0.499985, 1e-6);
  // Afterwards the gain climbs back toward 1.
  ReadFrames(limiter, int64_t(block) * 2, 512);
  EXPECT_GT(limiter.Gain(), 0.9);
}

TEST(PeakLimiter, NeverExceedsTheCeiling) {
  struct Row { float ceiling; float loudness; int32_t readBlock; unsigned seed; };
  const Row rows[] = {{kPlaybackPeakCeiling, 3.0f, 441, 1}, {kPlaybackPeakCeiling, 1.2f, 4096, 2},
                      {0.5f, 2.0f, 1, 3},                   {kPlaybackPeakCeiling, 16.0f, 8192, 4}};
  for (const Row& row : rows) {
    std::mt19937 random(row.seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<int> burst(0, 9);
    const int32_t rate = 22050;
    std::vector<float> data(size_t(rate) * 3 * 2);
    // Noise whose level jumps every 1000 frames, some stretches far too loud.
    for (size_t i = 0; i < data.size(); i += 2000) {
      const float level = burst(random) < 3 ? row.loudness : 0.3f;
      for (size_t j = i; j < std::min(data.size(), i + 2000); ++j) data[j] = level * noise(random);
    }
    LPeakLimiter limiter(MakeSource<BufferSource>(rate, 2, data), row.ceiling);
    const std::vector<float> out = ReadFrames(limiter, rate * 3, row.readBlock);
    EXPECT_LE(PeakOf(out, 0, out.size()), row.ceiling + 1e-6f) << row.seed;
    EXPECT_EQ(limiter.Position(), rate * 3);
  }
}

TEST(PeakLimiter, QuietMaterialPassesUnchanged) {
  const std::vector<float> data = test::MakeSine(1000, 44100, 44100, 2, 0.99997);
  LPeakLimiter limiter(MakeSource<BufferSource>(44100, 2, data), kPlaybackPeakCeiling);
  EXPECT_EQ(ReadFrames(limiter, 44100, 777), data);
  EXPECT_EQ(limiter.End(), 44100);
  EXPECT_FLOAT_EQ(limiter.Resolution(), kPlaybackPeakCeiling);
}

// After a seek the look-ahead starts afresh at the new place: the frames
// match those of a limiter opened there.
TEST(PeakLimiter, SeekRestartsTheLookAhead) {
  std::vector<float> data = test::MakeSine(300, 8000, 8000 * 4, 1, 0.4);
  for (size_t i = 9000; i < 9400; ++i) data[i] *= 5.0f;
  for (int64_t target : {int64_t{0}, int64_t{8700}, int64_t{9100}, int64_t{20000}}) {
    auto* seeking = new BufferSource(8000, 1, data);
    LPeakLimiter limiter(LSoundSourceRef(seeking), kPlaybackPeakCeiling);
    ReadFrames(limiter, 3000, 500);
    limiter.Seek(target);
    EXPECT_EQ(limiter.Position(), target);
    const std::vector<float> afterSeek = ReadFrames(limiter, 4000, 123);

    auto* fresh = new BufferSource(8000, 1, data);
    fresh->Seek(target);
    LPeakLimiter opened(LSoundSourceRef(fresh), kPlaybackPeakCeiling);
    EXPECT_EQ(opened.Position(), target);
    EXPECT_EQ(ReadFrames(opened, 4000, 4000), afterSeek) << target;
  }
}

// Over a source that counts recording time at another pace (a stretcher
// at half speed moves one input frame per two frames delivered) the
// limiter's position keeps that pace, so a player still ends at the end.
TEST(PeakLimiter, PositionKeepsTheInputsPace) {
  class HalfPace final : public LSoundSource {
  public:
    HalfPace() : LSoundSource(8000, 1) {}
    void Read(float* out, int32_t frameCount) override {
      std::fill(out, out + frameCount, 0.5f);
      delivered_ += frameCount;
    }
    int64_t Position() override { return delivered_ / 2; }
    int64_t End() override { return 8000; }
    void Seek(int64_t frame) override { delivered_ = frame * 2; }

  private:
    int64_t delivered_ = 0;
  };
  LPeakLimiter limiter(MakeSource<HalfPace>(), kPlaybackPeakCeiling);
  EXPECT_EQ(limiter.Position(), 0);
  int64_t frames = 0;
  std::vector<float> block(100);
  while (limiter.Position() < limiter.End() && frames < 100000) {
    limiter.Read(block.data(), 100);
    frames += 100;
  }
  EXPECT_NEAR(frames, 16000, 100);
  limiter.Seek(1000);
  EXPECT_EQ(limiter.Position(), 1000);
}

TEST(PeakLimiter, InputInErrorPassesTheErrorOn) {
  LPeakLimiter limiter(MakeErrorSource(kSourceCannotOpen), kPlaybackPeakCeiling);
  EXPECT_EQ(limiter.Flags(), kSourceCannotOpen);
  std::vector<float> out(100, 1.0f);
  limiter.Read(out.data(), 100);
  EXPECT_EQ(out, std::vector<float>(100, 0.0f));
}

TEST(PeakLimiter, ReadAllocatesNothing) {
  std::vector<float> data = test::MakeSine(440, 44100, 44100 * 2, 2, 2.0);
  LPeakLimiter limiter(MakeSource<BufferSource>(44100, 2, data), kPlaybackPeakCeiling);
  std::vector<float> out(4096 * 2);
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 20; ++i) limiter.Read(out.data(), 4096);
  limiter.Seek(1000);
  limiter.Read(out.data(), 4096);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo
