/*
 * Drives the recorder two ways. Logic tests prepare it against a memory sink and feed blocks
 * straight through the test hooks, then read what reached the sink and which state it is in.
 * Thread tests start real recording on a scripted capture device: blocks pushed into the shared
 * state are drained by the recorder's thread while the notify queue is pumped, and the same shared
 * state reports opens, closing and injected errors.
 */
#include "engine/SoundRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/ScriptedCapture.h"

namespace aurivo {
namespace {

using test::MemorySink;
using test::ScriptedCaptureDevice;

// Blocks of one value per sample: 0.5 reads +6 dB (loud), 0.01 about −28 dB
// (quiet for a −15 dB start), so every written frame tells where it came from.
std::vector<float> Block(int32_t frames, float value, int channels = 1) {
  // Interleaved, so a block holds frames × channels samples, all the same value.
  return std::vector<float>(static_cast<size_t>(frames) * channels, value);
}

// The recorder sits on a scripted device it never starts; every block reaches it only through
// ProcessBlockForTest.
class RecorderLogic : public ::testing::Test {
protected:
  RecorderLogic()
      : recorder(std::make_unique<ScriptedCaptureDevice>(std::make_shared<ScriptedCaptureDevice::Shared>()), queue) {}

  // The raw pointer stays for reading back what was written, while the handle is what the recorder
  // gets; each call replaces both, so every row of a loop starts on an empty sink.
  void Prepare(int32_t rate, int32_t maxLengthMs, int8_t start, int32_t silenceMs) {
    sink = new MemorySink(rate, 1);
    handle = LSoundSinkRef(sink);
    recorder.PrepareForTest(handle, maxLengthMs, start, silenceMs, 1);
  }

  LNotifyQueue queue;
  LSoundRecorder<> recorder;
  MemorySink* sink = nullptr;
  LSoundSinkRef handle;
};

TEST(RecorderThresholds, StopThresholdIsFourBelowWithinLimits) {
  struct Row { int8_t start; int8_t stop; };
  // Four below the start, held at −127: −124 would give −128 and stays at −127, while 127 gives
  // 123.
  for (const Row row : {Row{-15, -19}, Row{-124, -127}, Row{-127, -127}, Row{127, 123}, Row{0, -4}}) {
    EXPECT_EQ(RecorderStopThreshold(row.start), row.stop) << int{row.start};
  }
}

TEST_F(RecorderLogic, QuietBeyondTheSilenceLimitCutsTheSinkAndWaits) {
  // 1000 ms blocks at 8000 Hz, so the cut falls inside what was written.
  Prepare(8000, 0, -15, 5000);
  recorder.ProcessBlockForTest(Block(8000, 0.5f).data(), 8000);
  recorder.ProcessBlockForTest(Block(8000, 0.5f).data(), 8000);  // last loud at 2000 ms
  // Quiet is counted from the end of the last loud block: after the block ending at 7000 ms it has
  // lasted 5000 ms, equal to the limit, so recording goes on.
  for (int i = 0; i < 5; ++i) {  // 3000 .. 7000 ms: 5000 ms quiet is not yet more than the limit
    recorder.ProcessBlockForTest(Block(8000, 0.01f).data(), 8000);
    EXPECT_EQ(recorder.State(), kRecorderRecording) << i;
  }
  // Now 6000 ms of quiet, past the 5000 ms limit.
  recorder.ProcessBlockForTest(Block(8000, 0.01f).data(), 8000);  // 8000 ms
  EXPECT_EQ(recorder.State(), kRecorderWaiting);
  // Cut at 450 ms after the block before (7000 ms).
  EXPECT_EQ(sink->FramesWritten(), MsToFrames(7450, 8000));
}

// With a loud first half, the second half of the quiet block before it (50 frames) comes first,
// then all 100 frames of the loud block, 150 in all. With only a loud second half, just the 100
// frames arrive, their 50 leading zeros included.
TEST_F(RecorderLogic, WaitingStartsWithPreRollOnlyWhenTheFirstHalfIsLoud) {
  struct Row {
    const char* name;
    bool loudFirstHalf;
    size_t expectFrames;  // written after entering the waiting state
  };
  for (const Row row : {Row{"loud first half", true, 50 + 100}, Row{"loud second half only", false, 100}}) {
    SCOPED_TRACE(row.name);
    Prepare(1000, 0, -15, 0);
    recorder.ProcessBlockForTest(Block(100, 0.5f).data(), 100);
    recorder.ProcessBlockForTest(Block(100, 0.01f).data(), 100);  // quiet beyond a limit of 0: waiting
    ASSERT_EQ(recorder.State(), kRecorderWaiting);
    std::vector<float> quiet(100);
    // Values run from 0.0001 to 0.01, so a written value tells which frame it was: quiet[50] is
    // 0.0051.
    for (int i = 0; i < 100; ++i) quiet[i] = 0.0001f * static_cast<float>(i + 1);  // marks each frame, peak −28 dB
    recorder.ProcessBlockForTest(quiet.data(), 100);
    ASSERT_EQ(recorder.State(), kRecorderWaiting);
    const size_t before = sink->samples.size();

    std::vector<float> loud(100, 0.0f);
    for (int i = row.loudFirstHalf ? 0 : 50; i < 100; ++i) loud[i] = 0.5f;
    recorder.ProcessBlockForTest(loud.data(), 100);
    EXPECT_EQ(recorder.State(), kRecorderRecording);
    ASSERT_EQ(sink->samples.size() - before, row.expectFrames);
    if (row.loudFirstHalf) {
      EXPECT_FLOAT_EQ(sink->samples[before], quiet[50]);  // the second half of the quiet block first
      EXPECT_FLOAT_EQ(sink->samples[before + 49], quiet[99]);
      EXPECT_FLOAT_EQ(sink->samples[before + 50], 0.5f);
    } else {
      EXPECT_FLOAT_EQ(sink->samples[before], 0.0f);
      EXPECT_FLOAT_EQ(sink->samples[before + 50], 0.5f);
    }
  }
}

TEST_F(RecorderLogic, SplitIsRequestedByTheFirstBlockEndingAfterTheMaximum) {
  Prepare(1000, 10000, -15, 5000);
  // 100 blocks of 100 frames at 1000 Hz end exactly at 10000 ms, equal to the maximum; the next
  // block ends at 10100 ms, past it.
  for (int i = 0; i < 100; ++i) recorder.ProcessBlockForTest(Block(100, 0.5f).data(), 100);  // ends at 10000
  EXPECT_FALSE(recorder.SplitRequestedForTest());
  recorder.ProcessBlockForTest(Block(100, 0.5f).data(), 100);
  EXPECT_TRUE(recorder.SplitRequestedForTest());
}

// Counts frames without keeping them, so the block path can be checked for
// allocations.
class CountingSink final : public LSoundSink {
public:
  CountingSink() : LSoundSink(44100, 2) {}
  void Write(const float*, int32_t count) override { framesWritten_ += count; }
};

TEST_F(RecorderLogic, BlockPathAllocatesNothing) {
  LSoundSinkRef counting(new CountingSink);
  // The counter starts only after the sink, the recorder and both blocks exist, so it sees the
  // block path alone.
  recorder.PrepareForTest(counting, 0, -15, 5000, 2);
  const std::vector<float> loud = Block(4096, 0.5f, 2);
  const std::vector<float> quiet = Block(4096, 0.0f, 2);
  test::ScopedAllocationCounter counter;
  // Two blocks of every three are loud; a quiet block lasts about 93 ms, far under the 5000 ms
  // limit, so the state never changes.
  for (int i = 0; i < 50; ++i) recorder.ProcessBlockForTest((i % 3 ? loud : quiet).data(), 4096);
  EXPECT_EQ(counter.Count(), 0u);
}

// --- The thread, on the scripted device ---

class RecordingListener final : public LSoundRecorderListener {
public:
  void OnRecording(int32_t) override { ++recording; }
  void OnStopped(int32_t) override { ++stopped; }
  void OnError(int32_t code, int32_t parameter) override { error = code; errorParameter = parameter; }
  int recording = 0, stopped = 0, error = 0, errorParameter = 0;
};

class RecorderThread : public ::testing::Test {
protected:
  RecorderThread()
      : shared(std::make_shared<ScriptedCaptureDevice::Shared>()),
        recorder(std::make_unique<ScriptedCaptureDevice>(shared), queue) {
    // The 7 given here comes back as the parameter of every error report.
    recorder.SetListener(&listener, 7);
  }

  LNotifyQueue queue;
  RecordingListener listener;
  std::shared_ptr<ScriptedCaptureDevice::Shared> shared;
  LSoundRecorder<RecordingListener> recorder;
};

TEST_F(RecorderThread, CapturesEveryBlockInOrderUntilStopped) {
  auto* sink = new MemorySink(44100, 2);
  LSoundSinkRef handle(sink);
  // A silence limit far beyond the test's length, so quiet blocks never cut the recording.
  ASSERT_TRUE(recorder.StartRecording(handle, 0, -15, 216000000));
  EXPECT_EQ(listener.recording, 1);
  for (int i = 0; i < 20; ++i) ScriptedCaptureDevice::Push(*shared, Block(1000, 0.01f * static_cast<float>(i + 1), 2));
  ASSERT_TRUE(queue.PumpUntil([&] { std::lock_guard g(shared->lock); return shared->blocks.empty(); }, 5000));
  recorder.StopRecording();
  EXPECT_EQ(listener.stopped, 1);
  EXPECT_EQ(recorder.State(), kRecorderIdle);
  ASSERT_EQ(sink->samples.size(), 20u * 1000u * 2u);
  // Each block is 1000 stereo frames, 2000 samples, and its first sample tells its index: block i
  // holds 0.01 × (i + 1).
  for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(sink->samples[static_cast<size_t>(i) * 2000], 0.01f * (i + 1));
  // Stopping closes the scripted device.
  EXPECT_FALSE(shared->open);
}

TEST_F(RecorderThread, DeviceThatCannotOpenFailsTheStart) {
  shared->openError = kDeviceErrorNotFound;
  LSoundSinkRef handle(new MemorySink(44100, 2));
  EXPECT_FALSE(recorder.StartRecording(handle, 0, -15, 5000));
  EXPECT_EQ(recorder.State(), kRecorderIdle);
  EXPECT_EQ(listener.recording, 0);
}

TEST_F(RecorderThread, FailedSinkIsRefused) {
  auto* sink = new MemorySink(44100, 2);
  LSoundSinkRef handle(sink);
  sink->MarkFailed();
  EXPECT_FALSE(recorder.StartRecording(handle, 0, -15, 5000));
  // The failed sink is turned away before the device is opened at all.
  EXPECT_EQ(shared->opens, 0);
}

TEST_F(RecorderThread, DeviceFailureReachesTheListenerAndIdlesTheRecorder) {
  LSoundSinkRef handle(new MemorySink(44100, 2));
  ASSERT_TRUE(recorder.StartRecording(handle, 0, -15, 5000));
  shared->readError = kDeviceErrorStopped;
  // The read error is raised on the recorder's thread and reaches the listener only through the
  // pumped queue.
  ASSERT_TRUE(queue.PumpUntil([&] { return listener.error != 0; }, 5000));
  EXPECT_EQ(listener.error, kDeviceErrorStopped);
  EXPECT_EQ(listener.errorParameter, 7);
  EXPECT_EQ(recorder.State(), kRecorderIdle);
  EXPECT_FALSE(recorder.IsRunning());
}

TEST_F(RecorderThread, AutotrimCutsToHalfASecondAfterTheLastLoudBlock) {
  auto* sink = new MemorySink(8000, 1);
  LSoundSinkRef handle(sink);
  recorder.SetAutotrim(true);
  // Autotrim set before the start, with a silence limit that never cuts.
  ASSERT_TRUE(recorder.StartRecording(handle, 0, -15, 216000000));
  ScriptedCaptureDevice::Push(*shared, Block(8000, 0.5f));   // loud, ends at 1000 ms
  for (int i = 0; i < 3; ++i) ScriptedCaptureDevice::Push(*shared, Block(8000, 0.01f));
  ASSERT_TRUE(queue.PumpUntil([&] { std::lock_guard g(shared->lock); return shared->blocks.empty(); }, 5000));
  // An empty queue can mean the thread has taken the last block but not yet written it.
  queue.PumpUntil([] { return false; }, 100);  // the last block leaves the device
  recorder.StopRecording();
  // 450 ms past the loud block's end at 1000 ms, 11600 frames at 8000 Hz, though 3000 ms of quiet
  // were captured after it.
  EXPECT_EQ(sink->FramesWritten(), MsToFrames(1450, 8000));
}

}  // namespace
}  // namespace aurivo
