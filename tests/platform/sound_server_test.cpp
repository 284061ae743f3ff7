// The sound server's streams against a private PulseAudio server: how a
// streaming read rests while nothing plays without letting the server's
// buffer run over, and without missing the end of its record; which sample
// format a playback stream takes for the output it plays to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/PulseConnection.h"
#include "platform/SoundServer.h"
#include "support/PulseServer.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The server keeps 4 MB for a record stream: 12 s of stereo float at
// 44.1 kHz, 0.7 s of 8 channels at 192 kHz. A rest as long as the read's
// time-out would let the second run over, and the server throws away what
// does not fit (the start of a new stream with it). Over a silent spell,
// the frames the server handed over must keep up with the clock.
TEST(ServerCapture, RestsNoLongerThanTheServerKeepsTheMonitorsFrames) {
  test::PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  struct Case {
    const char* name;
    int channels;
    int32_t rate;
    const char* output;  // made for the case, or empty: the default "speakers"
  };
  for (const Case& c : {Case{"stereo at 44.1 kHz", 2, 44100, ""}, Case{"8 channels at 192 kHz", 8, 192000, "wide"}}) {
    SCOPED_TRACE(c.name);
    if (*c.output) {
      ASSERT_GE(server.LoadModule(std::string("module-null-sink norewinds=1 sink_name=") + c.output +
                                  " rate=" + std::to_string(c.rate) + " channels=" + std::to_string(c.channels)),
                0);
      ASSERT_EQ(server.Pactl(std::string("set-default-sink ") + c.output), 0);
    }
    LServerCapture capture;
    ASSERT_TRUE(capture.Open("", true, c.rate, c.channels));
    ASSERT_TRUE(capture.Start());
    const auto started = Clock::now();
    constexpr int32_t kBlockFrames = 8192;
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * c.channels);
    constexpr double kSilentSeconds = 5.0;
    while (SecondsSince(started) < kSilentSeconds) {
      int32_t frames = -1;
      ASSERT_EQ(capture.Read(block.data(), kBlockFrames, frames, -1, 3000), LServerReadResult::kData);
      EXPECT_EQ(frames, 0) << "nothing plays";
    }
    // The last read ended a rest; the next one takes what gathered first.
    const double elapsed = SecondsSince(started);
    int32_t frames = -1;
    ASSERT_EQ(capture.Read(block.data(), kBlockFrames, frames, -1, 300), LServerReadResult::kData);
    EXPECT_EQ(frames, 0);
    const double taken = static_cast<double>(capture.FramesTaken()) / c.rate;
    // The monitor lags the clock by its latency (10 ms) and a fragment or two.
    EXPECT_GT(taken, elapsed - 0.2) << "frames thrown away by the server";
    EXPECT_LT(taken, SecondsSince(started) + 0.1);
    EXPECT_FALSE(capture.Gone());
    capture.Stop();
    capture.Close();
    if (*c.output) {
      ASSERT_EQ(server.Pactl("set-default-sink speakers"), 0);
    }
  }
}

// A resting read does not look at its record, so the watch on the output
// wakes it when the record goes: removed by the server, or the server gone.
// Otherwise the read would learn of it only when its rest ran out.
TEST(ServerCapture, ARestingReadEndsAtOnceWhenItsRecordGoes) {
  test::PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  struct Case {
    const char* name;
    bool killServer;
  };
  for (const Case& c : {Case{"record removed by the server", false}, Case{"server killed", true}}) {
    SCOPED_TRACE(c.name);
    LServerCapture capture;
    ASSERT_TRUE(capture.Open("", true, 44100, 2));
    ASSERT_TRUE(capture.Start());
    const auto started = Clock::now();
    std::atomic<bool> ended{false};
    std::atomic<LServerReadResult> last{LServerReadResult::kData};
    std::thread reader([&] {
      std::vector<float> block(8192 * 2);
      int32_t frames = 0;
      LServerReadResult result;
      while ((result = capture.Read(block.data(), 8192, frames, -1, 3000)) == LServerReadResult::kData) {
      }
      last = result;
      ended = true;
    });
    // Well into the first rest, which would last until 3 s.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1500));
    if (c.killServer) {
      server.Kill();
    } else {
      // The only record on the server is ours.
      std::string outputs;
      EXPECT_EQ(server.Pactl("list short source-outputs", &outputs), 0);
      LPulseConnection admin("test admin");
      EXPECT_TRUE(admin.Connect(kServerConnectTimeoutMs));
      LPulseLock lock(admin.Loop());
      const auto index = static_cast<uint32_t>(std::strtoul(outputs.c_str(), nullptr, 10));
      EXPECT_TRUE(admin.WaitOperation(
          pa_context_kill_source_output(admin.Context(), index, &LPulseConnection::ContextDone, &admin),
          kServerOperationTimeoutMs))
          << outputs;
    }
    const auto gone = Clock::now();
    while (!ended && SecondsSince(gone) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(SecondsSince(gone), 1.0) << "the read slept on";
    reader.join();
    EXPECT_EQ(last.load(), LServerReadResult::kGone);
    EXPECT_TRUE(capture.Gone());
    capture.Close();
  }
}

// A playback stream sends floats unless the output keeps no more than 16
// bits; then the server is sent 16-bit samples (and says so of the stream).
TEST(ServerPlayback, SendsSixteenBitSamplesOnlyToAnOutputThatKeepsNoMore) {
  test::PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  struct Case {
    const char* format;  // the output's
    bool sixteenBit;
    const char* streamFormat;
  };
  for (const Case& c : {Case{"s16le", true, "s16le"}, Case{"u8", true, "s16le"}, Case{"float32le", false, "float32le"},
                        Case{"s24le", false, "float32le"}, Case{"s32le", false, "float32le"}}) {
    SCOPED_TRACE(c.format);
    const std::string sink = std::string("out_") + c.format;
    ASSERT_GE(server.LoadModule("module-null-sink sink_name=" + sink + " format=" + c.format), 0);
    for (const bool byName : {true, false}) {
      SCOPED_TRACE(byName ? "named output" : "default output");
      if (!byName) {
        ASSERT_EQ(server.Pactl("set-default-sink " + sink), 0);
      }
      LServerPlayback playback;
      ASSERT_TRUE(playback.Open(byName ? sink : "", 44100, 2, true));
      EXPECT_EQ(playback.SixteenBit(), c.sixteenBit);
      std::string inputs;
      ASSERT_EQ(server.Pactl("list sink-inputs", &inputs), 0);
      EXPECT_NE(inputs.find(std::string("Sample Specification: ") + c.streamFormat + " 2ch 44100Hz"), std::string::npos)
          << inputs;
      // A write of the stream's own samples is taken whole.
      int32_t frames = 4410;
      void* target = playback.BeginWrite(frames);
      ASSERT_NE(target, nullptr);
      EXPECT_GT(frames, 0);
      std::memset(target, 0, static_cast<size_t>(frames) * 2 * (c.sixteenBit ? 2 : 4));
      EXPECT_TRUE(playback.CommitWrite(frames));
      EXPECT_EQ(playback.FramesWritten(), frames);
      playback.Close();
    }
    ASSERT_EQ(server.Pactl("set-default-sink speakers"), 0);
  }
}

}  // namespace
}  // namespace aurivo
