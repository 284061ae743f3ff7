// The per-block paths of the capture thread allocate nothing: level
// measurement, sample conversion and ring copies. The counter replaces the
// global operator new, so any allocation on these paths fails the test.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Levels.h"
#include "engine/SampleConvert.h"
#include "engine/SampleRing.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

TEST(RealTime, CounterCatchesAnAllocation) {
  test::ScopedAllocationCounter counter;
  std::vector<float> grows;
  grows.push_back(1.0f);
  EXPECT_GE(counter.Count(), 1u);
}

TEST(RealTime, BlockPathsAllocateNothing) {
  constexpr int kFrames = 8192;
  std::vector<float> block(kFrames * 2, 0.25f), out(kFrames * 2);
  std::vector<uint8_t> bytes(kFrames * 2 * 4);
  auto ring = std::make_shared<LSampleRing>();
  LRingSink sink(ring);
  LRingSource source(ring);
  LLevelSet levels;

  test::ScopedAllocationCounter counter;
  for (int pass = 0; pass < 50; ++pass) {  // several times around the ring
    MeasurePeakLevels(block.data(), kFrames, 2, levels);
    (void)RmsLevel(block.data(), 1, kFrames, 2);
    for (LSampleFormat format : {LSampleFormat::kU8, LSampleFormat::kS16, LSampleFormat::kS24, LSampleFormat::kS32})
      FromFloat(format, block.data(), bytes.data(), block.size());
    ToFloat(LSampleFormat::kS24, bytes.data(), out.data(), block.size());
    sink.Write(block.data(), kFrames);
    (void)source.End();
    source.Read(out.data(), kFrames);
    source.Seek(source.Position() - 100);
    source.Seek(source.Position() + 100);
  }
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo
