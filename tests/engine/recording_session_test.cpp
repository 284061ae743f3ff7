#include "engine/RecordingSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

#include "app/core/NotifyCodes.h"
#include "engine/CaptureDelivery.h"
#include "support/AllocationCounter.h"
#include "support/ScriptedCapture.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::MemorySink;
using test::ScriptedCaptureDevice;

// Outputs kept in memory; Open can be made to fail.
class MemoryOutputs final : public LRecordingOutputs {
public:
  LOutputFormat Prepare() override { return {format.sampleRate, format.channels, minimumFrames}; }
  LSoundSinkRef Open(const std::tm&, std::string& text) override {
    std::lock_guard guard(lock);
    if (failOpen) return LSoundSinkRef();
    auto* sink = new MemorySink(format.sampleRate, format.channels);
    sink->failAfter = failAfterFrames;
    sinks.emplace_back(sink);
    text = "output " + std::to_string(sinks.size());
    return sinks.back();
  }
  LOutputFailure Diagnose() override { return failure; }
  std::mutex lock;
  bool failOpen = false;
  LOutputFormat format;              // what the files take
  int64_t failAfterFrames = -1;      // a disk that fills up after that many frames
  LOutputFailure failure = LOutputFailure::kFolder;
  int32_t minimumFrames = 0;  // an MP3 output's floor
  std::vector<LSoundSinkRef> sinks;  // the test's handles: content stays readable
};

// Collects the session's notifications on the test thread.
class Collector final : public LNotifyTarget {
public:
  explicit Collector(LNotifyLoop& loop) : LNotifyTarget(loop) {}
  void OnMessage(LNotifyMessage& message) override {
    const auto code = static_cast<SessionCode>(message.message - kSessionMessageBase);
    if (code == SessionCode::Levels) {
      ++levelPosts;
      lastMain = UnpackLevels(message.word);
      return;
    }
    if (code == SessionCode::RecordedTime) {
      lastTimeMs = static_cast<int64_t>(message.word);
      return;
    }
    if (code == SessionCode::OutputFailed) failures.push_back(static_cast<LOutputFailure>(message.word));
    codes.push_back(static_cast<int>(code));
    if (auto* text = dynamic_cast<LSessionText*>(message.payload.get())) texts.push_back(text->text);
  }
  [[nodiscard]] int Count(SessionCode code) const {
    return static_cast<int>(std::count(codes.begin(), codes.end(), static_cast<int>(code)));
  }
  std::vector<int> codes;
  std::vector<std::string> texts;
  std::vector<LOutputFailure> failures;
  int levelPosts = 0;
  int64_t lastTimeMs = 0;
  LLevelSet lastMain;
};

class SessionTest : public ::testing::Test {
protected:
  SessionTest()
      : mainShared(std::make_shared<ScriptedCaptureDevice::Shared>()),
        micShared(std::make_shared<ScriptedCaptureDevice::Shared>()),
        session(std::make_unique<ScriptedCaptureDevice>(mainShared), std::make_unique<ScriptedCaptureDevice>(micShared),
                devices, outputs, store, queue),
        collector(queue) {
    // The settings store reads the registry of this folder, not the user's.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  }
  ~SessionTest() override { session.StopSession(); }

  // One stream: `blocks` stereo blocks of 1000 frames whose samples count up
  // from `first`, pushed back to back.
  void PushStream(float first, int blocks, ScriptedCaptureDevice::Shared& target) {
    for (int b = 0; b < blocks; ++b) {
      std::vector<float> block(2000);
      for (int i = 0; i < 1000; ++i) block[2 * i] = block[2 * i + 1] = first + 1e-6f * static_cast<float>(b * 1000 + i);
      ScriptedCaptureDevice::Push(target, std::move(block));
    }
  }
  bool WaitFor(SessionCode code, int count, int32_t ms = 5000) {
    return queue.PumpUntil([&] { return collector.Count(code) >= count; }, ms);
  }
  [[nodiscard]] const std::vector<float>& Output(size_t i) {
    return static_cast<MemorySink*>(outputs.sinks.at(i).Get())->samples;
  }

  test::TempDir dir;
  LSettingsStore store{};
  LNotifyQueue queue;
  test::ScriptedSoundDevices devices;
  MemoryOutputs outputs;
  std::shared_ptr<ScriptedCaptureDevice::Shared> mainShared;
  std::shared_ptr<ScriptedCaptureDevice::Shared> micShared;
  LRecordingSession session;
  Collector collector;
};

// A scripted device that also says whether audio is on its way (set by the
// test), as the sound server's streaming entry does.
class DueCaptureDevice final : public LCaptureDevice, public LCaptureDelivery {
public:
  DueCaptureDevice(std::shared_ptr<ScriptedCaptureDevice::Shared> shared, std::shared_ptr<std::atomic<bool>> due)
      : inner_(std::move(shared)), due_(std::move(due)) {}
  std::vector<std::string> CaptureNames() override { return inner_.CaptureNames(); }
  std::string DisplayName(int32_t index) override { return inner_.DisplayName(index); }
  LSoundDeviceSpec SelectByName(std::string_view name, int32_t channel) override {
    return inner_.SelectByName(name, channel);
  }
  bool Apply(const LSoundDeviceSpec& spec) override { return inner_.Apply(spec); }
  LSoundDeviceSpec Spec() const override { return inner_.Spec(); }
  bool Open(LSoundSinkRef& sink) override { return inner_.Open(sink); }
  int32_t DeviceRate(int32_t fallback) override { return inner_.DeviceRate(fallback); }
  int32_t SampleRate() const override { return inner_.SampleRate(); }
  int32_t Channels() const override { return inner_.Channels(); }
  int32_t BlockFrames() const override { return inner_.BlockFrames(); }
  bool Start() override { return inner_.Start(); }
  bool Read(float* buffer, int32_t& frames, int stopHandle) override { return inner_.Read(buffer, frames, stopHandle); }
  int32_t Drain(float* buffer) override { return inner_.Drain(buffer); }
  void Stop() override { inner_.Stop(); }
  void Close() override { inner_.Close(); }
  int32_t ErrorCode() const override { return inner_.ErrorCode(); }
  void ClearError() override { inner_.ClearError(); }
  bool AudioDue() const override { return due_->load(); }

private:
  ScriptedCaptureDevice inner_;
  std::shared_ptr<std::atomic<bool>> due_;
};

void ExpectCountingRun(const std::vector<float>& samples, float first, size_t frames) {
  ASSERT_EQ(samples.size(), frames * 2);
  for (size_t i = 0; i < frames; i += 97) {
    ASSERT_FLOAT_EQ(samples[2 * i], first + 1e-6f * static_cast<float>(i)) << "frame " << i;
  }
}

TEST_F(SessionTest, ModeOffMeasuresAndEndsStreamsWithoutOutputs) {
  ASSERT_TRUE(session.StartSession(collector));
  PushStream(0.2f, 10, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  EXPECT_EQ(collector.codes, (std::vector<int>{1, 2}));
  EXPECT_GT(collector.levelPosts, 0);
  EXPECT_EQ(collector.lastMain.count, 2);
  EXPECT_TRUE(outputs.sinks.empty());
  EXPECT_EQ(session.Mode(), RecordingMode::Off);
}

TEST_F(SessionTest, EachStreamGetsItsOwnCompleteOutput) {
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());  // armed
  PushStream(0.1f, 20, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  session.OnStreamEnded();  // the window's reaction: wait for the next stream
  EXPECT_EQ(session.Mode(), RecordingMode::Waiting);
  PushStream(0.3f, 15, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 2));
  ASSERT_EQ(outputs.sinks.size(), 2u);
  // The second stream began in waiting mode: its first block is in its file.
  ExpectCountingRun(Output(0), 0.1f, 20000);
  ExpectCountingRun(Output(1), 0.3f, 15000);
  EXPECT_EQ(collector.codes, (std::vector<int>{1, 4, 2, 1, 4, 2}));
  EXPECT_EQ(collector.texts, (std::vector<std::string>{"output 1", "output 2"}));
  EXPECT_EQ(collector.lastTimeMs, FramesToMs(15000, 44100));
}

// An encoder output needs a floor of audio: a short stream is followed by
// that much silence; a long one is left as it is.
TEST_F(SessionTest, ShortStreamsAreToppedUpWithSilenceWhenTheOutputHasAFloor) {
  outputs.minimumFrames = 8192;
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  PushStream(0.1f, 3, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  session.OnStreamEnded();
  PushStream(0.3f, 9, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 2));
  ASSERT_EQ(outputs.sinks.size(), 2u);
  const std::vector<float>& shortOne = Output(0);
  ASSERT_EQ(shortOne.size(), size_t(3000 + 8192) * 2);
  ExpectCountingRun(std::vector<float>(shortOne.begin(), shortOne.begin() + 6000), 0.1f, 3000);
  EXPECT_TRUE(std::all_of(shortOne.begin() + 6000, shortOne.end(), [](float v) { return v == 0.0f; }));
  ExpectCountingRun(Output(1), 0.3f, 9000);
}

TEST_F(SessionTest, OneWaitingFrameIsNoStreamTwoAre) {
  ASSERT_TRUE(session.StartSession(collector));
  ScriptedCaptureDevice::Push(*mainShared, std::vector<float>(2, 0.5f));
  EXPECT_FALSE(WaitFor(SessionCode::StreamStarted, 1, 400));
  ScriptedCaptureDevice::Push(*mainShared, std::vector<float>(2, 0.5f));
  EXPECT_TRUE(WaitFor(SessionCode::StreamStarted, 1));
}

TEST_F(SessionTest, ArmingInTheMiddleOfAStreamRecordsTheRest) {
  ASSERT_TRUE(session.StartSession(collector));
  std::atomic<bool> run{true};
  std::thread feeder([&] {
    while (run) {
      PushStream(0.2f, 1, *mainShared);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ASSERT_TRUE(WaitFor(SessionCode::StreamStarted, 1));
  EXPECT_TRUE(session.ToggleRecording());
  EXPECT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  queue.PumpUntil([] { return false; }, 200);
  EXPECT_EQ(session.Mode(), RecordingMode::Recording);
  EXPECT_FALSE(session.ToggleRecording());  // stop request: the file is finished, mode off
  ASSERT_TRUE(queue.PumpUntil([&] { return session.Mode() == RecordingMode::Off; }, 5000));
  run = false;
  feeder.join();
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  EXPECT_EQ(outputs.sinks.size(), 1u);
  EXPECT_GT(outputs.sinks[0]->FramesWritten(), 0);
}

TEST_F(SessionTest, PausedAudioIsLeftOutOfTheOneFile) {
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  std::atomic<int> phase{1};
  std::atomic<bool> run{true};
  std::thread feeder([&] {
    while (run) {
      ScriptedCaptureDevice::Push(*mainShared, std::vector<float>(2000, 0.1f * static_cast<float>(phase.load())));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto pumpFor = [&](int ms) { queue.PumpUntil([] { return false; }, ms); };
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  pumpFor(200);
  session.Pause();
  pumpFor(100);  // what is in flight reaches the file under the old mode
  phase = 2;
  pumpFor(300);
  phase = 3;
  pumpFor(100);
  session.Resume();
  pumpFor(300);
  run = false;
  feeder.join();
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  ASSERT_EQ(outputs.sinks.size(), 1u);
  const std::vector<float>& samples = Output(0);
  int seen[4] = {};
  for (float s : samples) ++seen[std::lround(s * 10.0f)];
  EXPECT_GT(seen[1], 0);
  EXPECT_EQ(seen[2], 0);
  EXPECT_GT(seen[3], 0);
}

TEST_F(SessionTest, MicrophoneIsMixedIntoTheOutput) {
  session.SetMicrophone(true);
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  std::atomic<bool> run{true};
  std::thread feeder([&] {
    while (run) {
      ScriptedCaptureDevice::Push(*mainShared, std::vector<float>(2000, 0.5f));
      if (micShared->open) ScriptedCaptureDevice::Push(*micShared, std::vector<float>(2000, 0.25f));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  queue.PumpUntil([] { return false; }, 600);
  run = false;
  feeder.join();
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  const std::vector<float>& samples = Output(0);
  size_t mixed = 0;
  for (float s : samples) {
    EXPECT_TRUE(s == 0.5f || s == 0.75f) << s;  // main alone until the microphone delivers
    mixed += s == 0.75f;
  }
  EXPECT_GT(mixed, samples.size() / 4);
  EXPECT_FALSE(micShared->open);  // stopped with the stream
}

// The microphone's ring is made on first use; a later session with another
// output format must still get the microphone in that format.
TEST_F(SessionTest, MicrophoneFollowsAChangedOutputFormat) {
  session.SetMicrophone(true);
  const auto recordOnce = [&](int streams) {
    ASSERT_TRUE(session.StartSession(collector));
    ASSERT_TRUE(session.ToggleRecording());
    std::atomic<bool> run{true};
    std::thread feeder([&] {
      int64_t micFrame = 0;
      while (run) {
        ScriptedCaptureDevice::Push(*mainShared, std::vector<float>(2000, 0.5f));
        if (micShared->open) {
          std::vector<float> tone(2000);  // 440 Hz at 44100 Hz, both channels
          for (int i = 0; i < 1000; ++i, ++micFrame)
            tone[2 * i] = tone[2 * i + 1] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * micFrame / 44100));
          ScriptedCaptureDevice::Push(*micShared, std::move(tone));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, streams));
    queue.PumpUntil([] { return false; }, 800);
    run = false;
    feeder.join();
    ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, streams));
    session.StopSession();
    session.SetMode(RecordingMode::Off);
  };
  recordOnce(1);
  outputs.format = {8000, 1};
  recordOnce(2);
  ASSERT_EQ(outputs.sinks.size(), 2u);
  const std::vector<float>& mono = Output(1);
  // The last half second of the file holds the microphone's tone over the
  // steady main signal: count the tone's zero crossings around the mean.
  ASSERT_GT(mono.size(), 6000u);
  const std::vector<float> tail(mono.end() - 4000, mono.end() - 200);
  double mean = 0;
  for (float v : tail) mean += v;
  mean /= static_cast<double>(tail.size());
  int crossings = 0;
  for (size_t i = 1; i < tail.size(); ++i) crossings += (tail[i - 1] < mean) != (tail[i] < mean);
  EXPECT_NEAR(crossings * 8000.0 / static_cast<double>(tail.size()), 880.0, 60.0);
}

TEST_F(SessionTest, LateAudioOfAPlayingStreamKeepsItsOneOutput) {
  // The device says the stream is still playing: an empty ring is only
  // late audio, however many polls find it empty.
  auto due = std::make_shared<std::atomic<bool>>(true);
  LRecordingSession late(std::make_unique<DueCaptureDevice>(mainShared, due),
                         std::make_unique<ScriptedCaptureDevice>(micShared), devices, outputs, store, queue);
  ASSERT_TRUE(late.StartSession(collector));
  ASSERT_TRUE(late.ToggleRecording());
  PushStream(0.1f, 5, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  EXPECT_FALSE(WaitFor(SessionCode::StreamEnded, 1, 500)) << "late audio ended the stream";
  PushStream(0.1f + 5e-3f, 5, *mainShared);
  // Over: the next three empty polls end it.
  due->store(false);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  late.StopSession();
  EXPECT_EQ(collector.codes, (std::vector<int>{1, 4, 2}));
  ASSERT_EQ(outputs.sinks.size(), 1u);
  ExpectCountingRun(Output(0), 0.1f, 10000);
}

TEST_F(SessionTest, OutputThatCannotBeMadeTurnsRecordingOffUntilArmedAgain) {
  ASSERT_TRUE(session.StartSession(collector));
  outputs.failOpen = true;
  ASSERT_TRUE(session.ToggleRecording());
  PushStream(0.1f, 5, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  EXPECT_EQ(collector.codes, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(session.Mode(), RecordingMode::Off);
  outputs.failOpen = false;
  ASSERT_TRUE(session.ToggleRecording());
  PushStream(0.1f, 5, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 2));
  ASSERT_EQ(outputs.sinks.size(), 1u);
  ExpectCountingRun(Output(0), 0.1f, 5000);
}

// A disk that fills up mid-stream: the file is finished with what reached
// it, the reason is reported once, and the rest of the stream is not written.
TEST_F(SessionTest, OutputFailingMidStreamIsFinishedAndReported) {
  outputs.failAfterFrames = 3500;
  outputs.failure = LOutputFailure::kDiskFull;
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  PushStream(0.1f, 10, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  EXPECT_EQ(collector.codes, (std::vector<int>{1, 4, 3, 2}));
  EXPECT_EQ(collector.failures, (std::vector<LOutputFailure>{LOutputFailure::kDiskFull}));
  EXPECT_EQ(session.Mode(), RecordingMode::Off);
  ASSERT_EQ(outputs.sinks.size(), 1u);
  EXPECT_EQ(outputs.sinks[0]->FramesWritten(), 3500);
}

// Output formats other than the capture's go through the rate converter,
// which must never make the session wait for audio the next stream would
// bring: every stream ends, and stopping returns.
TEST_F(SessionTest, StreamsEndAtEveryOutputFormat) {
  const LOutputFormat formats[] = {{8000, 1}, {8000, 2}, {11025, 2}, {16000, 1}, {22050, 2}, {32000, 1}, {48000, 2}};
  for (const LOutputFormat& format : formats) {
    SCOPED_TRACE(std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.channels) + " channels");
    collector.codes.clear();
    outputs.sinks.clear();
    outputs.format = format;
    ASSERT_TRUE(session.StartSession(collector));
    ASSERT_TRUE(session.ToggleRecording());
    PushStream(0.1f, 20, *mainShared);
    ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1)) << "the stream never ended";
    session.StopSession();
    EXPECT_EQ(collector.codes, (std::vector<int>{1, 4, 2}));
    ASSERT_EQ(outputs.sinks.size(), 1u);
    // All but the filters' look-ahead (at most two 63-tap windows).
    const int64_t expected = int64_t{20000} * format.sampleRate / 44100;
    EXPECT_LE(outputs.sinks[0]->FramesWritten(), expected);
    EXPECT_GE(outputs.sinks[0]->FramesWritten(), expected - 70);
    session.SetMode(RecordingMode::Off);
  }
}

// Between streams the session thread sleeps: it wakes for audio and for a
// change of the default output, not 20 times a second.
TEST_F(SessionTest, IdleSessionSleepsUntilAudioOrADeviceChange) {
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_LE(session.PassCount(), 3u) << "the idle session kept polling";
  // Audio wakes it long before the idle sleep would end.
  PushStream(0.1f, 5, *mainShared);
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1, 3000));
  ASSERT_EQ(outputs.sinks.size(), 1u);
  ExpectCountingRun(Output(0), 0.1f, 5000);
  // So does a new default output.
  const uint64_t before = session.PassCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(session.PassCount() - before, 2u);
  devices.SetDefault("Headphones");
  EXPECT_TRUE(WaitFor(SessionCode::DeviceChanged, 1, 3000));
}

// A capture device that fails (the sound server went away and came back)
// records nothing more: the session ends itself as on a change of output,
// between streams and after the stream it was in.
TEST_F(SessionTest, LostCaptureEndsTheSessionLikeAnOutputChange) {
  for (const bool inStream : {false, true}) {
    SCOPED_TRACE(inStream ? "during a stream" : "between streams");
    collector.codes.clear();
    ASSERT_TRUE(session.StartSession(collector));
    if (inStream) {
      PushStream(0.1f, 3, *mainShared);
      ASSERT_TRUE(WaitFor(SessionCode::StreamStarted, 1));
    }
    mainShared->readError = kDeviceErrorStopped;
    ScriptedCaptureDevice::Push(*mainShared, {});  // wakes the device's read
    ASSERT_TRUE(WaitFor(SessionCode::DeviceChanged, 1)) << "the session went on without its capture";
    EXPECT_EQ(collector.Count(SessionCode::StreamEnded), 0);
    session.StopSession();
  }
}

TEST_F(SessionTest, DefaultOutputChangeBetweenStreamsStopsTheSession) {
  ASSERT_TRUE(session.StartSession(collector));
  ASSERT_TRUE(session.ToggleRecording());
  devices.SetDefault("Headphones");
  ASSERT_TRUE(WaitFor(SessionCode::DeviceChanged, 1));
  EXPECT_EQ(collector.Count(SessionCode::StreamEnded), 0);
  // The thread's end posts nothing: look at it every 10 ms.
  for (int i = 0; i < 500 && session.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(session.IsRunning());
  // A change back to the same name is no change.
  session.StopSession();
  ASSERT_TRUE(session.StartSession(collector));
  devices.SetDefault("Headphones");
  EXPECT_FALSE(WaitFor(SessionCode::DeviceChanged, 2, 300));
}

TEST_F(SessionTest, StreamPassAllocatesNothing) {
  session.PrepareForTest(collector);
  ASSERT_TRUE(session.ToggleRecording());
  std::vector<float> block(2 * 4096, 0.25f);
  session.MainRingSinkForTest()->Write(block.data(), 4096);
  ASSERT_TRUE(session.PassForTest());  // opens the output: allocation allowed here
  ASSERT_EQ(outputs.sinks.size(), 1u);
  // Room in the memory sink, so only the session's own path is counted.
  static_cast<MemorySink*>(outputs.sinks[0].Get())->samples.reserve(1 << 20);
  for (int i = 0; i < 20; ++i) {
    session.MainRingSinkForTest()->Write(block.data(), 4096);
    test::ScopedAllocationCounter counter;
    ASSERT_TRUE(session.PassForTest());
    EXPECT_EQ(counter.Count(), 0u) << "pass " << i;
  }
  queue.Pump();
}

}  // namespace
}  // namespace aurivo
