// Capture and playback devices against a private PulseAudio server: the
// capture list and selection, "Record Streaming Audio" as loopback of the
// default output, the format search, playback through the output's monitor,
// the default output's change, and the server going away.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/SettingsStore.h"
#include "engine/CaptureDelivery.h"
#include "engine/SoundDevice.h"
#include "platform/Event.h"
#include "support/AllocationCounter.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::PulseServer;
using Clock = std::chrono::steady_clock;

// A sink that only carries a format.
class FormatSink final : public LSoundSink {
public:
  FormatSink(int32_t rate, int channels) : LSoundSink(rate, channels) {}
  void Write(const float*, int32_t frameCount) override { framesWritten_ += frameCount; }
};

// Plays back a fixed block of float frames, then silence.
class MemorySource final : public LSoundSource {
public:
  MemorySource(std::vector<float> samples, int32_t rate, int channels)
      : LSoundSource(rate, channels), samples_(std::move(samples)) {}
  void Read(float* out, int32_t frameCount) override {
    for (int32_t f = 0; f < frameCount; ++f, ++position_)
      for (int c = 0; c < channels_; ++c) {
        const size_t i = static_cast<size_t>(position_) * channels_ + c;
        out[static_cast<size_t>(f) * channels_ + c] = i < samples_.size() ? samples_[i] : 0.0f;
      }
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return static_cast<int64_t>(samples_.size()) / channels_; }
  void Seek(int64_t frame) override { position_ = frame; }

private:
  std::vector<float> samples_;
  int64_t position_ = 0;
};

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Times the thread `tid` of this process went to sleep (voluntary context
// switches): every wait for the server or a time-out is one.
int64_t SleepsOfThread(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
  return -1;
}

class SoundDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  }

  // Opens the streaming entry for a 44.1 kHz stereo sink and starts it.
  std::unique_ptr<LCaptureDevice> StartStreaming() {
    auto device = CreateCaptureDevice();
    const LSoundDeviceSpec spec = device->SelectByName(kStreamingEntryName, kStreamingChannel);
    EXPECT_EQ(spec.kind, kDeviceKindStreaming);
    EXPECT_TRUE(device->Apply(spec));
    LSoundSinkRef sink = MakeSink<FormatSink>(44100, 2);
    EXPECT_TRUE(device->Open(sink));
    EXPECT_TRUE(device->Start());
    return device;
  }

  // Reads until an empty block (nothing plays any more) or `maxFrames`.
  static std::vector<float> CaptureUntilIdle(LCaptureDevice& device, size_t maxFrames) {
    std::vector<float> captured;
    std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
    int32_t frames = 0;
    while (captured.size() / 2 < maxFrames && device.Read(block.data(), frames, -1) && frames > 0)
      captured.insert(captured.end(), block.begin(), block.begin() + frames * 2);
    return captured;
  }

  PulseServer server_;
};

// Checks that `captured` (float) holds `played` (16-bit) once, in order,
// equal within the 16-bit step, with nothing but zeros around it.
//
// A server that rewinds its output to mix in a new stream early (PulseAudio
// does, by up to the monitor's latency) never shows the monitor the first
// few milliseconds of that stream; parec on the same monitor loses the same
// frames. So the capture may begin a little way into the signal: at most
// kStartLossLimit frames, and every frame after that must be there.
constexpr size_t kStartLossLimit = 2205;  // 50 ms at 44.1 kHz; 10 ms fragments lose about 6 ms

struct Alignment {
  bool found = false;
  size_t leadingSilence = 0;  // captured frames before the signal
  size_t startLoss = 0;       // played frames never seen
  size_t trailingSilence = 0; // captured frames after the signal
};

Alignment ExpectContainsExactly(const std::vector<float>& captured, const std::vector<int16_t>& played, int channels) {
  Alignment result;
  const size_t capturedFrames = captured.size() / channels;
  const size_t playedFrames = played.size() / channels;
  auto same = [&](size_t capturedFrame, size_t playedFrame) {
    for (int c = 0; c < channels; ++c)
      if (std::abs(captured[capturedFrame * channels + c] * 32768.0f - played[playedFrame * channels + c]) > 1.0f)
        return false;
    return true;
  };
  size_t first = 0;
  while (first < capturedFrames) {
    bool silent = true;
    for (int c = 0; c < channels; ++c) silent = silent && captured[first * channels + c] == 0.0f;
    if (!silent) break;
    ++first;
  }
  if (first == capturedFrames) {
    ADD_FAILURE() << "nothing but silence captured";
    return result;
  }
  for (size_t start = 0; start <= kStartLossLimit && start < playedFrames; ++start) {
    bool match = true;
    for (size_t i = 0; i < 32 && match && first + i < capturedFrames && start + i < playedFrames; ++i)
      match = same(first + i, start + i);
    if (!match) continue;
    result.found = true;
    result.leadingSilence = first;
    result.startLoss = start;
    size_t wrong = 0;
    const size_t present = std::min(playedFrames - start, capturedFrames - first);
    EXPECT_EQ(present, playedFrames - start) << "the capture ends before the signal does";
    for (size_t i = 0; i < present; ++i)
      if (!same(first + i, start + i)) ++wrong;
    EXPECT_EQ(wrong, 0u) << "frames that differ from what was played (lost or duplicated)";
    size_t extra = 0;
    for (size_t i = (first + present) * channels; i < captured.size(); ++i)
      if (captured[i] != 0.0f) ++extra;
    EXPECT_EQ(extra, 0u) << "sound after the played signal";
    result.trailingSilence = capturedFrames - first - present;
    return result;
  }
  ADD_FAILURE() << "the played signal was not found in the capture";
  return result;
}

TEST(PlaybackVolume, MapsDecibelsToTheLinearScale) {
  struct Row {
    int8_t dB;
    uint16_t value;
  };
  for (const Row row : {Row{-127, 1}, Row{-48, 1}, Row{-47, 1424}, Row{-20, 39872}, Row{-2, 65504}, Row{-1, 0xFFFF},
                        Row{0, 0xFFFF}, Row{12, 0xFFFF}})
    EXPECT_EQ(PlaybackVolumeValue(row.dB), row.value) << int(row.dB);
}

TEST_F(SoundDeviceTest, ListsDefaultInputsByDescriptionAndTheStreamingEntry) {
  auto device = CreateCaptureDevice();
  const auto names = device->CaptureNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], kDefaultInputName);
  EXPECT_EQ(names[1], "Sine source at 440 Hz");  // monitors are not inputs
  EXPECT_EQ(names[2], kStreamingEntryName);
  EXPECT_EQ(device->DisplayName(2), kStreamingEntryName);
  EXPECT_EQ(device->DisplayName(3), "");

  // Counts are read afresh: a new input shows at once.
  ASSERT_GE(server_.LoadModule("module-null-source source_name=usb \"description='USB Mic'\""), 0);
  EXPECT_EQ(device->CaptureNames(), (std::vector<std::string>{std::string(kDefaultInputName), "Sine source at 440 Hz",
                                                              "USB Mic", std::string(kStreamingEntryName)}));
}

TEST_F(SoundDeviceTest, SelectsByExactNameWithInputsFirst) {
  auto device = CreateCaptureDevice();
  struct Row {
    const char* name;
    LSoundDeviceSpec expected;
  };
  for (const Row& row : {Row{"Sine source at 440 Hz", {kDeviceKindPlain, 1, 5, 0}},
                         Row{"Record Streaming Audio", {kDeviceKindStreaming, 2, 5, 1}},
                         Row{"record streaming audio", {kDeviceKindPlain, 0, 5, 0}},
                         Row{"No Such Device", {kDeviceKindPlain, 0, 5, 0}},
                         Row{"", {kDeviceKindPlain, 0, 5, 0}}})
    EXPECT_EQ(device->SelectByName(row.name, 5), row.expected) << row.name;

  // An input whose description is exactly the streaming entry's name wins.
  ASSERT_GE(server_.LoadModule("module-null-source source_name=rsa \"description='Record Streaming Audio'\""), 0);
  EXPECT_EQ(device->SelectByName(kStreamingEntryName, 2), (LSoundDeviceSpec{kDeviceKindPlain, 2, 2, 0}));
  EXPECT_EQ(device->CaptureNames().back(), kStreamingEntryName);
}

TEST_F(SoundDeviceTest, SelectionRoundTripsThroughTheSettingsStore) {
  test::TempDir config;
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  LSettingsStore store;
  auto device = CreateCaptureDevice();
  for (const char* name : {"Record Streaming Audio", "Sine source at 440 Hz"}) {
    const LSoundDeviceSpec spec = device->SelectByName(name, 2);
    ASSERT_TRUE(SaveDeviceSelection(*device, store, settings::kSoundInDevice, spec));
    EXPECT_EQ(store.GetText("Settings", "SoundInDevice"), name);
    EXPECT_EQ(store.GetInt("Settings", "SoundInDeviceChannel", -1), 2);
    EXPECT_EQ(LoadDeviceSelection(*device, store, settings::kSoundInDevice), spec) << name;
  }
  // Nothing stored: the default input.
  EXPECT_EQ(LoadDeviceSelection(*device, store, LDeviceSetting{"Settings", "Missing"}), LSoundDeviceSpec{});
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SoundDeviceTest, ApplyRefusesAnIndexThatNamesNoDevice) {
  auto device = CreateCaptureDevice();
  EXPECT_FALSE(device->Apply({kDeviceKindStreaming, 1, 2, 1}));  // index 1 is an input
  EXPECT_EQ(device->ErrorCode(), kDeviceErrorNotFound);
  EXPECT_FALSE(device->Apply({kDeviceKindPlain, 7, 0, 0}));
  EXPECT_EQ(device->ErrorCode(), kDeviceErrorNotFound);
  LSoundSinkRef sink = MakeSink<FormatSink>(44100, 2);
  EXPECT_FALSE(device->Open(sink));
  EXPECT_EQ(device->ErrorCode(), kDeviceErrorNotFound);
}

TEST_F(SoundDeviceTest, PlainInputDeliversHundredMillisecondBlocks) {
  auto device = CreateCaptureDevice();
  ASSERT_TRUE(device->Apply(device->SelectByName("Sine source at 440 Hz", 0)));
  LSoundSinkRef sink = MakeSink<FormatSink>(8000, 1);
  ASSERT_TRUE(device->Open(sink));
  EXPECT_EQ(device->BlockFrames(), 800);
  ASSERT_TRUE(device->Start());
  std::vector<float> block(800);
  int32_t frames = 0;
  ASSERT_TRUE(device->Read(block.data(), frames, -1));
  EXPECT_EQ(frames, 800);
  float peak = 0;
  for (float v : block) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.1f);

  // What arrived before the stop is still there to drain, without waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  device->Stop();
  const auto start = Clock::now();
  int32_t drained = 0;
  for (int32_t got; (got = device->Drain(block.data())) > 0;) drained += got;
  EXPECT_GE(drained, 800);
  EXPECT_LT(MsSince(start), 100);
  // A new start begins afresh.
  ASSERT_TRUE(device->Start());
  ASSERT_TRUE(device->Read(block.data(), frames, -1));
  EXPECT_EQ(frames, 800);
  device->Stop();
  device->Close();
}

TEST_F(SoundDeviceTest, FormatSearchFallsBackAndConvertsForTheSink) {
  // The server takes at most 32 channels: a 40-channel sink gets 32 and a
  // channel converter in front of it.
  auto device = CreateCaptureDevice();
  ASSERT_TRUE(device->Apply(device->SelectByName(kStreamingEntryName, 2)));
  FormatSink* original = new FormatSink(44100, 40);
  LSoundSinkRef sink(original);
  ASSERT_TRUE(device->Open(sink));
  EXPECT_EQ(device->Channels(), 32);
  EXPECT_EQ(device->SampleRate(), 44100);
  EXPECT_NE(sink.Get(), original);
  EXPECT_EQ(sink->Channels(), 32);
  // The rate the recorder falls back to is the output's own.
  EXPECT_EQ(device->DeviceRate(1234), 44100);
  device->Close();
}

TEST_F(SoundDeviceTest, StreamingCapturesPlayedSoundFrameForFrame) {
  auto device = StartStreaming();
  const auto noise = test::MakeNoise(44100, 2, 7, 0.5);
  const pid_t player = server_.StartPlay(server_.WriteWav("noise.wav", noise, 2, 44100));
  const auto captured = CaptureUntilIdle(*device, 44100 * 10);
  EXPECT_TRUE(PulseServer::WaitPlay(player));
  const Alignment alignment = ExpectContainsExactly(captured, noise, 2);
  EXPECT_TRUE(alignment.found);
  // The stream's start and end are seen within one block: little silence
  // is delivered before the sound and after it.
  EXPECT_LT(alignment.leadingSilence, static_cast<size_t>(kMaxCaptureBlockFrames));
  EXPECT_LT(alignment.trailingSilence, static_cast<size_t>(kMaxCaptureBlockFrames));
  RecordProperty("start_loss_frames", static_cast<int>(alignment.startLoss));
}

TEST_F(SoundDeviceTest, StreamingGivesEmptyBlocksEveryThreeSecondsWhileNothingPlays) {
  auto device = StartStreaming();
  std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    int32_t frames = -1;
    ASSERT_TRUE(device->Read(block.data(), frames, -1));
    EXPECT_EQ(frames, 0);
    EXPECT_GE(MsSince(start), 2900);
    EXPECT_LE(MsSince(start), 4000);
  }
  EXPECT_EQ(device->ErrorCode(), kDeviceErrorNone);
}

// While nothing plays, the streaming read rests instead of looking at the
// monitor's idle zeros every 40 ms; a stream that starts during a rest wakes
// it at once and comes through from its first frame, without the zeros that
// gathered before it. With 8 channels at 192 kHz the server keeps only 0.7 s
// for the stream, so the rests are short and many before the play.
TEST_F(SoundDeviceTest, IdleStreamingRestsAndCatchesTheNextStreamFromItsFirstFrame) {
  struct Case {
    const char* name;
    int channels;
    uint32_t rate;
    const char* output;  // a null sink made for the case, or empty: "speakers"
    int32_t idleMs;      // from the start to the play
    bool countSleeps;
  };
  for (const Case& c : {Case{"stereo 44.1 kHz, play during the second rest", 2, 44100, "", 4000, true},
                        Case{"8 channels at 192 kHz, play after several short rests", 8, 192000, "wide", 2200, false}}) {
    SCOPED_TRACE(c.name);
    if (*c.output) {
      ASSERT_GE(server_.LoadModule(std::string("module-null-sink norewinds=1 sink_name=") + c.output +
                                   " rate=" + std::to_string(c.rate) + " channels=" + std::to_string(c.channels)),
                0);
      ASSERT_EQ(server_.Pactl(std::string("set-default-sink ") + c.output), 0);
    }
    auto device = CreateCaptureDevice();
    ASSERT_TRUE(device->Apply(device->SelectByName(kStreamingEntryName, kStreamingChannel)));
    LSoundSinkRef sink = MakeSink<FormatSink>(static_cast<int32_t>(c.rate), c.channels);
    ASSERT_TRUE(device->Open(sink));
    ASSERT_EQ(device->Channels(), c.channels);
    ASSERT_EQ(device->SampleRate(), static_cast<int32_t>(c.rate));

    // The reader runs as the recorder's thread does: read after read until stopped.
    LEvent stop;
    std::mutex mutex;
    std::vector<float> captured;
    Clock::time_point firstSound{};
    std::atomic<pid_t> readerTid{0};
    ASSERT_TRUE(device->Start());
    const auto started = Clock::now();
    std::thread reader([&] {
      readerTid = static_cast<pid_t>(syscall(SYS_gettid));
      std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * c.channels);
      int32_t frames = 0;
      while (device->Read(block.data(), frames, stop.Handle())) {
        if (frames <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (captured.empty()) firstSound = Clock::now();
        captured.insert(captured.end(), block.begin(), block.begin() + static_cast<size_t>(frames) * c.channels);
      }
    });
    while (readerTid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Idle: after the first second (the capture rests once nothing has
    // played for half a second), count how often the reader went to sleep.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1000));
    const int64_t sleepsBefore = SleepsOfThread(readerTid);
    std::this_thread::sleep_until(started + std::chrono::milliseconds(c.idleMs));
    const int64_t sleeps = SleepsOfThread(readerTid) - sleepsBefore;
    const int64_t idleSeconds = (c.idleMs - 1000) / 1000;
    if (c.countSleeps) {
      // Each rest ends with one wake-up and takes what gathered in about one
      // wake-up per 1.3 s; looking every 40 ms made 25 a second.
      EXPECT_LE(sleeps, 3 * idleSeconds + 2) << "the reader still wakes for the idle zeros";
    }
    RecordProperty(std::string("idle_sleeps_") + std::to_string(c.channels) + "ch", static_cast<int>(sleeps));
    {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_TRUE(captured.empty()) << "idle zeros passed on";
    }

    const auto noise = test::MakeNoise(static_cast<int32_t>(c.rate) / 2, c.channels, 23, 0.5);
    const auto playStart = Clock::now();
    ASSERT_TRUE(server_.Play(server_.WriteWav("noise.wav", noise, c.channels, c.rate)));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the rest of the sound, then quiet again
    stop.Set();
    reader.join();
    EXPECT_EQ(device->ErrorCode(), kDeviceErrorNone);
    device->Stop();
    device->Close();

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(captured.empty()) << "the stream was not captured";
    // Woken by the stream, not by the end of the rest (3 s for stereo).
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(firstSound - playStart).count(), 1500);
    const Alignment alignment = ExpectContainsExactly(captured, noise, c.channels);
    EXPECT_TRUE(alignment.found);
    // A sink without rewinds shows the monitor every frame; what gathered
    // during the rest is not passed on before the sound.
    EXPECT_EQ(alignment.startLoss, 0u) << "the start of the stream was lost";
    EXPECT_LT(alignment.leadingSilence, c.rate / 10) << "idle zeros passed on before the stream";
    if (*c.output) {
      ASSERT_EQ(server_.Pactl("set-default-sink speakers"), 0);
    }
  }
}

TEST_F(SoundDeviceTest, StreamingReadEndsAtOnceOnStop) {
  auto device = StartStreaming();
  LEvent stop;
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.Set();
  });
  std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
  int32_t frames = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(device->Read(block.data(), frames, stop.Handle()));
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_EQ(device->ErrorCode(), kDeviceErrorNone);
  stopper.join();
}

TEST_F(SoundDeviceTest, StreamingReadsAllocateNothing) {
  auto device = StartStreaming();
  const pid_t player = server_.StartPlay(server_.WriteWav("tone.wav", test::MakeTone(44100, 2, 44100, 1000, 0.5), 2, 44100));
  std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
  int32_t frames = 0;
  int32_t total = 0;
  LEvent stop;  // watched by every read, as the recorder's stop is
  {
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 10 && device->Read(block.data(), frames, stop.Handle()); ++i) total += frames;
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_GT(total, 0);
  EXPECT_TRUE(PulseServer::WaitPlay(player));
}

// Whether audio is on its way, as the session asks when it finds nothing:
// the streaming entry owes frames while a stream plays on the output, a
// plain input always, and neither once it has delivered nothing for the
// stall limit or has been stopped.
TEST_F(SoundDeviceTest, AudioIsDueWhileAStreamPlaysUntilTheCaptureStalls) {
  auto device = StartStreaming();
  const auto* delivery = dynamic_cast<const LCaptureDelivery*>(device.get());
  ASSERT_NE(delivery, nullptr);
  EXPECT_FALSE(delivery->AudioDue()) << "nothing plays yet";
  const pid_t player = server_.StartPlay(server_.WriteWav("noise.wav", test::MakeNoise(3 * 44100, 2, 5, 0.5), 2, 44100));
  std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
  int32_t frames = 0;
  // The first sound may come before the server's word that a stream plays
  // (it is passed on for being sound); the word follows within a read or two.
  const auto playing = Clock::now();
  while (!delivery->AudioDue() && MsSince(playing) < 5000) ASSERT_TRUE(device->Read(block.data(), frames, -1));
  ASSERT_TRUE(delivery->AudioDue());
  // A server held off the processor delivers nothing: late for a while,
  // then stalled.
  ASSERT_EQ(kill(server_.Pid(), SIGSTOP), 0);
  EXPECT_TRUE(delivery->AudioDue());
  std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureLateLimitMs + 200));
  EXPECT_FALSE(delivery->AudioDue());
  ASSERT_EQ(kill(server_.Pid(), SIGCONT), 0);
  ASSERT_TRUE(device->Read(block.data(), frames, -1));
  EXPECT_TRUE(delivery->AudioDue()) << "delivering again";
  // The play over, the monitor's idle zeros owe nothing.
  EXPECT_TRUE(PulseServer::WaitPlay(player));
  const auto over = Clock::now();
  while (delivery->AudioDue() && MsSince(over) < 10000) ASSERT_TRUE(device->Read(block.data(), frames, -1));
  EXPECT_FALSE(delivery->AudioDue());
  device->Stop();
  EXPECT_FALSE(delivery->AudioDue());

  // A plain input delivers all the time.
  auto input = CreateCaptureDevice();
  ASSERT_TRUE(input->Apply(input->SelectByName("Sine source at 440 Hz", 0)));
  LSoundSinkRef sink = MakeSink<FormatSink>(44100, 1);
  ASSERT_TRUE(input->Open(sink));
  const auto* inputDelivery = dynamic_cast<const LCaptureDelivery*>(input.get());
  ASSERT_NE(inputDelivery, nullptr);
  EXPECT_FALSE(inputDelivery->AudioDue()) << "not started";
  ASSERT_TRUE(input->Start());
  EXPECT_TRUE(inputDelivery->AudioDue());
  input->Close();
  EXPECT_FALSE(inputDelivery->AudioDue());
}

TEST_F(SoundDeviceTest, ServerKilledMidReadFailsWithErrorSeven) {
  for (const bool streaming : {true, false}) {
    auto device = CreateCaptureDevice();
    ASSERT_TRUE(device->Apply(device->SelectByName(streaming ? "Record Streaming Audio" : "Sine source at 440 Hz", 2)));
    LSoundSinkRef sink = MakeSink<FormatSink>(44100, 2);
    ASSERT_TRUE(device->Open(sink));
    ASSERT_TRUE(device->Start());
    std::atomic<bool> done{false};
    bool result = true;
    std::thread reader([&] {
      std::vector<float> block(static_cast<size_t>(kMaxCaptureBlockFrames) * 2);
      int32_t frames = 0;
      while ((result = device->Read(block.data(), frames, -1))) {
      }
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto killed = Clock::now();
    server_.Kill();
    while (!done && MsSince(killed) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << "the read still waits after the server died";
    reader.join();  // a hang here is the failure above
    EXPECT_LT(MsSince(killed), 2000);
    EXPECT_FALSE(result);
    EXPECT_EQ(device->ErrorCode(), kDeviceErrorStopped);
    device->Stop();
    device->Close();
    ASSERT_TRUE(server_.Start());
  }
}

TEST_F(SoundDeviceTest, PlaybackComesBackThroughTheOutputMonitor) {
  auto capture = StartStreaming();
  const auto noise = test::MakeNoise(22050, 2, 11, 0.5);
  std::vector<float> samples(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) samples[i] = noise[i] / 32768.0f;
  auto player = CreatePlaybackDevice();
  ASSERT_TRUE(player->Open("[MME] 기본 재생 장치", MakeSource<MemorySource>(samples, 44100, 2), false));
  EXPECT_EQ(player->BufferFrames(), 4410);
  EXPECT_EQ(player->BufferCount(), 64);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(player->Write());
  EXPECT_EQ(player->QueuedBuffers(), 6);
  EXPECT_GT(player->FramesNotHeard(), 0);
  int64_t lastPosition = 0;
  while (player->QueuedBuffers() > 0) {
    ASSERT_TRUE(player->WaitFinished(-1));
    if (lastPosition == 0) {
      EXPECT_GT(MaxLevel(player->Levels()), -10);  // noise at half scale
    }
    EXPECT_GT(player->Position(), lastPosition);
    lastPosition = player->Position();
  }
  EXPECT_EQ(lastPosition, 6 * 4410);
  EXPECT_EQ(player->FramesNotHeard(), 0);
  EXPECT_EQ(MaxLevel(player->Levels()), kNoSignalLevel);  // the last buffer was silence
  // The monitor lags the output by its latency; closing drops what it has
  // not passed on yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  player->Close();
  EXPECT_TRUE(ExpectContainsExactly(CaptureUntilIdle(*capture, 44100 * 10), noise, 2).found);
}

TEST_F(SoundDeviceTest, PlaybackVolumeScalesTheOutput) {
  auto capture = StartStreaming();
  const auto tone = test::MakeTone(8820, 1, 44100, 441, 0.5);
  std::vector<float> samples(tone.size());
  for (size_t i = 0; i < tone.size(); ++i) samples[i] = tone[i] / 32768.0f;
  auto player = CreatePlaybackDevice();
  player->SetVolume(-20);
  ASSERT_TRUE(player->Open("", MakeSource<MemorySource>(samples, 44100, 1), false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(player->Write());
  while (player->QueuedBuffers() > 0) ASSERT_TRUE(player->WaitFinished(-1));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  player->Close();
  const auto captured = CaptureUntilIdle(*capture, 44100 * 10);
  float peak = 0;
  for (float v : captured) peak = std::max(peak, std::abs(v));
  EXPECT_NEAR(peak / 0.5f, PlaybackVolumeValue(-20) / 65535.0, 0.02);
}

TEST_F(SoundDeviceTest, StreamingStopsDeliveringWhileTheOnlyStreamIsPaused) {
  // A paused (corked) stream keeps its place on the output but plays
  // nothing: the streaming entry must go idle, not pass on the monitor's zeros.
  auto capture = StartStreaming();
  const auto tone = test::MakeTone(44100 * 4, 2, 44100, 441, 0.5);
  std::vector<float> samples(tone.size());
  for (size_t i = 0; i < tone.size(); ++i) samples[i] = tone[i] / 32768.0f;
  auto player = CreatePlaybackDevice();
  ASSERT_TRUE(player->Open("", MakeSource<MemorySource>(samples, 44100, 2), false));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(player->Write());
  ASSERT_TRUE(player->WaitFinished(-1));
  player->Pause(true);
  const auto start = Clock::now();
  const auto captured = CaptureUntilIdle(*capture, 44100 * 20);
  EXPECT_LT(captured.size() / 2, 44100u * 2) << "the paused stream's silence was passed on";
  EXPECT_LT(MsSince(start), 6000);
  player->Close();
}

TEST_F(SoundDeviceTest, PlaybackToAnUnknownOutputFails) {
  auto player = CreatePlaybackDevice();
  EXPECT_FALSE(player->Open("[CoreAudio] Nowhere", MakeSource<MemorySource>(std::vector<float>(8), 44100, 2), false));
  EXPECT_EQ(player->ErrorCode(), kPlaybackErrorNoDevice);
  EXPECT_FALSE(player->Write());
}

TEST_F(SoundDeviceTest, DefaultOutputNameFollowsServerEvents) {
  auto devices = CreateSoundDevices();
  ASSERT_TRUE(devices->Connected());
  EXPECT_EQ(devices->DefaultPlaybackName(), "Speakers");
  ASSERT_GE(server_.LoadModule("module-null-sink sink_name=phones sink_properties=device.description=Headphones"), 0);
  EXPECT_EQ(devices->PlaybackNames(), (std::vector<std::string>{std::string(kDefaultOutputName), "Speakers", "Headphones"}));
  const uint64_t before = devices->DefaultPlaybackChanges();
  EXPECT_FALSE(devices->DefaultPlaybackChanges() > before);
  ASSERT_EQ(server_.Pactl("set-default-sink phones"), 0);
  const int handle = devices->ChangeHandle();
  EXPECT_EQ(WaitAnyHandle(std::span<const int>(&handle, 1), 2000), 0);
  EXPECT_GT(devices->DefaultPlaybackChanges(), before);
  EXPECT_EQ(devices->DefaultPlaybackName(), "Headphones");

  // The server's loss counts as a change too.
  devices->ResetChangeHandle();
  const uint64_t beforeLoss = devices->DefaultPlaybackChanges();
  server_.Kill();
  EXPECT_EQ(WaitAnyHandle(std::span<const int>(&handle, 1), 2000), 0);
  EXPECT_GT(devices->DefaultPlaybackChanges(), beforeLoss);
  EXPECT_EQ(devices->DefaultPlaybackName(), "");
  EXPECT_FALSE(devices->Connected());
}

}  // namespace
}  // namespace aurivo
