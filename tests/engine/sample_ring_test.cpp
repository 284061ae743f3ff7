// The sample ring between a producer and a consumer thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SampleRing.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

// Interleaved values count up from start, so every sample in a block is distinct and any lost,
// repeated or reordered sample changes the comparison. All values used stay below 2^24, so float
// holds them exactly.
std::vector<float> Ramp(int frames, int channels, float start) {
  std::vector<float> v(size_t(frames) * channels);
  for (size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<float>(i);
  return v;
}

TEST(SampleRing, TakesFormatFromRing) {
  auto ring = std::make_shared<LSampleRing>();
  LRingSink sink(ring);
  LRingSource source(ring);
  EXPECT_EQ(sink.SampleRate(), 44100);
  EXPECT_EQ(sink.Channels(), 2);
  EXPECT_EQ(source.SampleRate(), 44100);
  EXPECT_EQ(source.Channels(), 2);
  EXPECT_EQ(source.Resolution(), 16.0f);
  EXPECT_EQ(ring->BytesPerFrame(), 8);
  // 154350 frames at 44100 Hz is 3.5 seconds of stereo.
  EXPECT_EQ(LSampleRing::kCapacityBytes / ring->BytesPerFrame(), 154350);
}

TEST(SampleRing, DeliversWhatWasWrittenAcrossTheWrap) {
  auto ring = std::make_shared<LSampleRing>();
  auto sink = MakeSink<LRingSink>(ring);
  LSoundSourceRef source = MakeSource<LRingSource>(ring);
  // Several passes around the ring in blocks that do not divide its size.
  const int block = 7001;
  std::vector<float> out(size_t(block) * 2);
  // 60 blocks of 7001 frames are 420060 frames, about 2.7 turns of the 154350-frame ring. 7001
  // does not divide 154350, so the wrap point falls at a different place inside a block each turn.
  for (int pass = 0; pass < 60; ++pass) {
    const std::vector<float> in = Ramp(block, 2, static_cast<float>(pass * 100000));
    sink->Write(in.data(), block);
    // The previous pass was read in full, so exactly the block just written is available between
    // Position and End.
    EXPECT_EQ(source->End() - source->Position(), block);
    source->Read(out.data(), block);
    ASSERT_EQ(out, in) << "pass " << pass;
  }
  EXPECT_EQ(sink->FramesWritten(), 60 * block);
  EXPECT_EQ(source->Position(), 60 * block);
}

TEST(SampleRing, FullRingWithoutReaderDropsInsteadOfBlocking) {
  auto ring = std::make_shared<LSampleRing>();
  LRingSink sink(ring);
  const int capacityFrames = LSampleRing::kCapacityBytes / 8;
  std::vector<float> block(8192 * 2, 0.25f);
  const auto start = Clock::now();
  // The loop counts frames offered, not frames accepted, and goes three blocks past capacity.
  for (int written = 0; written < capacityFrames + 3 * 8192; written += 8192) sink.Write(block.data(), 8192);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));  // no 200 ms wait was taken
  // 18 blocks are 147456 frames; the 19th is accepted only up to 154350 frames, and the rest is
  // dropped.
  EXPECT_EQ(sink.FramesWritten(), capacityFrames);
}

TEST(SampleRing, EmptyRingWithoutWriterReturnsZerosAtOnce) {
  auto ring = std::make_shared<LSampleRing>();
  LRingSource source(ring);
  std::vector<float> out(100, 1.0f);
  const auto start = Clock::now();
  // 50 stereo frames fill all 100 floats, so every value must become zero, and Position still
  // advances by 50.
  source.Read(out.data(), 50);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(source.Position(), 50);
  EXPECT_FALSE(source.ProducerAttached());
}

TEST(SampleRing, ReaderGetsTheRestThenZerosWhenWriterGoes) {
  auto ring = std::make_shared<LSampleRing>();
  LRingSource source(ring);
  {
    // The sink lives only in this scope; once it is destroyed, reads no longer wait for more data.
    LRingSink sink(ring);
    EXPECT_TRUE(source.ProducerAttached());
    const std::vector<float> in = Ramp(3, 2, 1.0f);
    sink.Write(in.data(), 3);
  }
  std::vector<float> out(10, -1.0f);
  source.Read(out.data(), 5);
  // Three frames of data, then two zero frames for the part the departed writer never supplied.
  const std::vector<float> expected = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
}

TEST(SampleRing, SeekMovesOverBufferedAndAlreadyReadData) {
  // A mono ring, so each Ramp value equals its frame index and out[0] reports the position.
  auto ring = std::make_shared<LSampleRing>(8000, 1);
  LRingSink sink(ring);
  LRingSource source(ring);
  const std::vector<float> in = Ramp(100, 1, 0.0f);
  sink.Write(in.data(), 100);
  float out[10];
  source.Read(out, 10);
  // Seeking back over frames already read is allowed.
  source.Seek(0);
  EXPECT_EQ(source.Position(), 0);
  source.Seek(40);  // forward over buffered data
  EXPECT_EQ(source.Position(), 40);
  source.Read(out, 5);
  EXPECT_EQ(out[0], 40.0f);
  source.Seek(1000);  // clamped to what is buffered
  EXPECT_EQ(source.Position(), 100);
  source.Seek(-50);  // clamped to what was read
  EXPECT_EQ(source.Position(), 0);
  source.Read(out, 1);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(SampleRing, ThreadsTransferEverySampleInOrder) {
  auto ring = std::make_shared<LSampleRing>();
  // About 6.5 times the 154350-frame capacity.
  const int total = 1000000;  // several times the ring's capacity
  // Both sides attach before the producer runs, as the recorder sets them up.
  auto sink = std::make_unique<LRingSink>(ring);
  LRingSource source(ring);
  std::thread producer([sink = std::move(sink)] {
    std::vector<float> block(4096 * 2);
    for (int frame = 0; frame < total;) {
      // Blocks of 4096 written against reads of 3000, so reads straddle write boundaries.
      const int n = std::min(4096, total - frame);
      for (int i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = static_cast<float>(frame + i);
      sink->Write(block.data(), n);
      frame += n;
    }
  });
  std::vector<float> block(3000 * 2);
  int frame = 0;
  bool inOrder = true;
  while (frame < total) {
    const int n = std::min(3000, total - frame);
    source.Read(block.data(), n);
    // Checking stops at the first mismatch, but reading goes on to total so every written frame is
    // consumed before join.
    for (int i = 0; i < n && inOrder; ++i)
      inOrder = block[2 * i] == static_cast<float>(frame + i) && block[2 * i + 1] == block[2 * i];
    frame += n;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(source.Position(), total);
}

TEST(SampleRing, WaitForDataWakesOnWrite) {
  auto ring = std::make_shared<LSampleRing>();
  LRingSource source(ring);
  LRingSink sink(ring);
  // The ring is empty, so a 10 ms wait times out and returns false.
  EXPECT_FALSE(source.WaitForData(10));
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    float frame[2] = {1, 2};
    sink.Write(frame, 1);
  });
  // A single frame written after 20 ms ends the 5000 ms wait early.
  EXPECT_TRUE(source.WaitForData(5000));
  later.join();
  EXPECT_EQ(source.End(), 1);
}

}  // namespace
}  // namespace aurivo
