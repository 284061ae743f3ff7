// LCueStream: segment sizes, the jump ramp measured from the output (the
// input is a ramp whose samples are their own frame index), the crossfade,
// seeking in both position modes, errors and the block path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SourceFixtures.h"
#include "engine/CueStream.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

using test::RampSource;
using test::ReadFrames;

TEST(CueStream, SegmentLengthFollowsTheRate) {
  struct Row { int32_t rate; int32_t segment; };
  const Row rows[] = {{44100, 490}, {22050, 245}, {8000, 88}, {1000, 20}, {384000, 2730}};
  for (const Row& row : rows) {
    LCueStream cue(MakeSource<RampSource>(row.rate, 1, 1000), 1.5, 7.0, 8000, false);
    EXPECT_EQ(cue.SegmentFrames(), row.segment) << row.rate;
    EXPECT_EQ(cue.RampFrames(), int64_t{8} * row.rate) << row.rate;
  }
}

// Input frame at the start of each output segment (its first sample).
std::vector<int64_t> SegmentStarts(const std::vector<float>& out, int32_t segment, int channels) {
  std::vector<int64_t> starts;
  for (size_t at = 0; at + size_t(segment) * channels <= out.size(); at += size_t(segment) * channels)
    starts.push_back(static_cast<int64_t>(out[at]));
  return starts;
}

// Fast forward and rewind as the play dialog uses them, at 44.1 kHz:
// segments of 490 frames; the jump starts at 1.5 × 490 = 735 (−245 for
// rewind) and reaches 7 × 490 = 3430 (−3430) after 8 s of output.
TEST(CueStream, JumpRampsFromStartToEndRate) {
  struct Row { double start, end; int64_t from; int32_t firstJump, lastJump; int32_t readBlock; };
  const Row rows[] = {{1.5, 7.0, 1000, 735, 3430, 333},
                      {-0.5, -7.0, 2000000, -245, -3430, 4096}};
  for (const Row& row : rows) {
    auto* ramp = new RampSource(44100, 2, 4000000);
    ramp->Seek(row.from);
    LCueStream cue(LSoundSourceRef(ramp), row.start, row.end, 8000, false);
    const int32_t segment = 490;
    ASSERT_EQ(cue.SegmentFrames(), segment);
    EXPECT_EQ(cue.Jump(), row.firstJump);
    EXPECT_EQ(cue.Position(), row.from);
    const int segments = 722;  // 720 segments are the 8 s of the ramp
    const std::vector<float> out = ReadFrames(cue, int64_t(segments) * segment, row.readBlock);
    const std::vector<int64_t> starts = SegmentStarts(out, segment, 2);
    ASSERT_EQ(starts.size(), size_t(segments));
    EXPECT_EQ(starts[0], row.from);
    // The continuing stretch of segment k + 1 starts where the new stretch of
    // segment k did, one segment later: the difference is segment k's jump
    // (the first segment continues from the start itself).
    EXPECT_EQ(starts[1] - starts[0], row.firstJump + segment);
    for (int k = 1; k + 1 < segments; ++k) {
      const int64_t jump = starts[k + 1] - starts[k];
      const double expected = row.firstJump + (row.lastJump - row.firstJump) * std::min(k, 720) / 720.0;
      ASSERT_NEAR(jump, expected, 1.0) << "segment " << k;
    }
    EXPECT_EQ(starts[360] - starts[359], row.firstJump + (row.lastJump - row.firstJump) * 359 / 720);
    EXPECT_EQ(starts[721] - starts[720], row.lastJump);
    EXPECT_EQ(cue.Jump(), row.lastJump);
    // Within a segment the first half plays the continuing stretch alone,
    // forwards; the last frame has crossed over to the new stretch.
    const size_t k = 100;
    for (int i = 0; i < segment / 2; ++i) ASSERT_EQ(out[(k * segment + i) * 2 + 1], starts[k] + i) << i;
    const double newStretchEnd = static_cast<double>(starts[k + 1] - segment + segment - 1);
    EXPECT_NEAR(out[(k * segment + segment - 1) * 2], newStretchEnd, 1e-4 * std::fabs(newStretchEnd - starts[k]) + 1);
  }
}

// The crossfade keeps a steady level: two stretches of the same DC level
// sum to that level all through the segment.
TEST(CueStream, CrossfadeKeepsTheLevel) {
  std::vector<float> dc(44100 * 10, 0.25f);
  LCueStream cue(MakeSource<test::BufferSource>(44100, 1, dc), 2.0, 5.0, 1000, false);
  const std::vector<float> out = ReadFrames(cue, 44100, 1000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.25f, 1e-6) << i;
}

TEST(CueStream, RewindStopsAtTheStartWithSilence) {
  LCueStream cue(MakeSource<RampSource>(8000, 1, 100000), -2.0, -2.0, 0, false);
  cue.Seek(3000);
  EXPECT_EQ(cue.Position(), 3000);
  const std::vector<float> out = ReadFrames(cue, 8000, 500);
  // 88-frame segments moving back 176 frames each: the start is passed after
  // about 17 segments, then only silence (the frames before the start).
  const size_t late = size_t(40) * 88;
  for (size_t i = late; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(cue.Position(), 0);
}

TEST(CueStream, SeekInBothPositionModes) {
  struct Row { double start; bool scaling; int64_t seek; int64_t inputFrame; };
  const int64_t length = 100000;
  const Row rows[] = {{1.5, false, 1000, 1000}, {1.5, true, 1000, 1500},
                      {-0.5, false, 1000, 1000}, {-0.5, true, 1000, length - 500 - 1},
                      {-0.5, true, 1000000, 0}};
  for (const Row& row : rows) {
    LCueStream cue(MakeSource<RampSource>(44100, 1, length), row.start, 7.0 * (row.start > 0 ? 1 : -1), 8000,
                   row.scaling);
    cue.Seek(row.seek);
    float first = -1;
    cue.Read(&first, 1);
    EXPECT_EQ(static_cast<int64_t>(first), row.inputFrame) << row.start << " " << row.scaling << " " << row.seek;
    if (row.scaling && row.inputFrame > 0) {
      EXPECT_NEAR(cue.Position(), row.seek, 2) << row.start;
    }
    if (row.scaling) {
      EXPECT_EQ(cue.End(), static_cast<int64_t>(length / std::fabs(row.start)));
    }
  }
}

TEST(CueStream, InputInErrorPassesTheErrorOn) {
  LCueStream cue(MakeErrorSource(kSourceUnsupported), 1.5, 7.0, 8000, false);
  EXPECT_EQ(cue.Flags(), kSourceUnsupported);
  std::vector<float> out(64, 1.0f);
  cue.Read(out.data(), 64);
  EXPECT_EQ(out, std::vector<float>(64, 0.0f));
  LCueStream bad(MakeSource<RampSource>(44100, 1, 100), std::nan(""), 7.0, 8000, false);
  EXPECT_EQ(bad.Flags(), kSourceInvalid);
}

TEST(CueStream, ReadAllocatesNothing) {
  for (double rate : {7.0, -7.0}) {
    LCueStream cue(MakeSource<RampSource>(44100, 2, 10000000), rate, rate, 0, false);
    cue.Seek(5000000);
    std::vector<float> out(4096 * 2);
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 30; ++i) cue.Read(out.data(), 4096);
    cue.Seek(100);
    cue.Read(out.data(), 4096);
    EXPECT_EQ(counter.Count(), 0u) << rate;
  }
}

}  // namespace
}  // namespace aurivo
