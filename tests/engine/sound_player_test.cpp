// The player on a private PulseAudio server: what it plays comes back
// through the output's monitor frame for frame, a pause and resume loses
// and repeats nothing, a source that stops short ends playback with an
// error instead of a hang, and so does a server that goes away; the format fallback, the absence of any output,
// the monitor ring and the feeding pass's allocations.
#include "engine/SoundPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/core/Notify.h"
#include "support/AllocationCounter.h"
#include "support/MonitorCapture.h"
#include "support/PulseServer.h"

namespace aurivo {
namespace {

using test::PulseServer;
using Clock = std::chrono::steady_clock;

// Plays a block of float frames; `shortAt` frames into it the source stops
// delivering (silence, position stuck) while End() keeps its length, as a
// file cut short under its reader does.
class MemorySource final : public LSoundSource {
public:
  MemorySource(std::vector<float> samples, int32_t rate, int channels, float resolution = 1.0f,
               int64_t shortAt = -1)
      : LSoundSource(rate, channels, resolution), samples_(std::move(samples)), shortAt_(shortAt) {}
  void Read(float* out, int32_t frameCount) override {
    for (int32_t f = 0; f < frameCount; ++f) {
      // Past the end, or stuck: silence, and the position stays (as a file reader's does).
      const bool stuck = (shortAt_ >= 0 && position_ >= shortAt_) || position_ >= End();
      for (int c = 0; c < channels_; ++c) {
        const size_t i = static_cast<size_t>(position_) * channels_ + c;
        out[static_cast<size_t>(f) * channels_ + c] = !stuck && i < samples_.size() ? samples_[i] : 0.0f;
      }
      if (!stuck) ++position_;
    }
  }
  int64_t Position() override { return position_; }
  int64_t End() override { return static_cast<int64_t>(samples_.size()) / channels_; }
  void Seek(int64_t frame) override { position_ = std::clamp<int64_t>(frame, 0, End()); }

private:
  std::vector<float> samples_;
  int64_t shortAt_;
  int64_t position_ = 0;
};

// Seeded noise at half scale on 16-bit steps: aligns without ambiguity and
// never holds a frame of zeros.
std::vector<float> Noise(int32_t frames, int channels, uint32_t seed) {
  const auto noise = test::MakeNoise(frames, channels, seed, 0.5);
  std::vector<float> samples(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) samples[i] = (noise[i] == 0 ? 1 : noise[i]) / 32768.0f;
  return samples;
}

struct Events : LSoundPlayerListener {
  std::vector<int64_t> positions;
  int8_t loudest = kNoSignalLevel;
  int draining = 0;
  int finished = 0;
  int32_t error = 0;
  int64_t startedLength = -1;
  int64_t stoppedAt = -1;
  void OnPlayPosition(int64_t frame, const LLevelSet& levels) override {
    positions.push_back(frame);
    loudest = std::max(loudest, MaxLevel(levels));
  }
  void OnPlayDraining() override { ++draining; }
  void OnPlayFinished() override { ++finished; }
  void OnPlayError(int32_t code) override { error = code; }
  void OnPlayStarted(int64_t length) override { startedLength = length; }
  void OnPlayStopped(int64_t position) override { stoppedAt = position; }
};

class SoundPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
    player_ = std::make_unique<LSoundPlayer<Events>>(CreatePlaybackDevice(), queue_);
    player_->SetListener(&events_);
  }

  bool PumpUntil(const std::function<bool()>& done, int32_t ms) { return queue_.PumpUntil(done, ms); }

  PulseServer server_;
  LNotifyQueue queue_;
  Events events_;
  std::unique_ptr<LSoundPlayer<Events>> player_;
};

TEST_F(SoundPlayerTest, WhatItPlaysComesBackFrameForFrame) {
  test::MonitorCapture capture;
  const auto noise = Noise(44100 * 3 / 2 + 123, 2, 7);  // not a whole number of buffers
  ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(noise, 44100, 2)));
  EXPECT_EQ(events_.startedLength, int64_t(noise.size() / 2));
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_FALSE(player_->IsStopped());
  ASSERT_TRUE(PumpUntil([&] { return events_.finished > 0 || events_.error != 0; }, 15000));
  EXPECT_EQ(events_.error, 0);
  EXPECT_EQ(events_.draining, 1);
  EXPECT_TRUE(player_->Finished());
  EXPECT_TRUE(player_->IsStopped());
  ASSERT_FALSE(events_.positions.empty());
  EXPECT_TRUE(std::is_sorted(events_.positions.begin(), events_.positions.end()));
  EXPECT_EQ(events_.positions.back(), int64_t(noise.size() / 2));
  EXPECT_GT(events_.loudest, -10);  // noise at half scale
  // The monitor ring holds what was handed over, in order: the sound, then
  // silence: the rest of the limiter's last block, which runs past the end,
  // and at most the shortest pass beyond it.
  const LMonitorRing& ring = player_->Monitor();
  ASSERT_GE(ring.Length(), noise.size());
  EXPECT_LE(ring.Length(), noise.size() + 2 * (44100 / 35 + 44100 * kPlayerTailPassMs / 1000));
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), ring.Samples()));
  EXPECT_TRUE(std::all_of(ring.Samples() + noise.size(), ring.Samples() + ring.Length(), [](float v) { return v == 0; }));
  player_->StopPlay();
  EXPECT_EQ(events_.stoppedAt, int64_t(noise.size() / 2));
  EXPECT_EQ(ring.Length(), 0u);

  const auto& captured = capture.Finish();
  EXPECT_EQ(test::MatchingRun(captured, noise), noise.size() / 2);
  EXPECT_EQ(captured.size(), noise.size()) << "sound besides the played signal";
}

// Floats between the 16-bit steps come back from the output's monitor as
// the output keeps them: bit for bit from a float output, to the nearest
// step from a 16-bit one (the stream then carries 16-bit samples, which
// come back scaled by 1/32768).
TEST_F(SoundPlayerTest, WhatItPlaysComesBackAsPreciselyAsTheOutputKeepsIt) {
  struct Case {
    const char* name;
    const char* format;  // of an output made for the case; empty: "speakers" (16-bit)
    float tolerance;
  };
  for (const Case& c : {Case{"16-bit output", "", 1.5f / 32768}, Case{"float output", "float32le", 0.0f},
                        Case{"24-bit output", "s24le", 1.0f / (1 << 22)}}) {
    SCOPED_TRACE(c.name);
    int module = -1;
    if (*c.format) {
      module = server_.LoadModule(std::string("module-null-sink norewinds=1 sink_name=precise rate=44100 format=") +
                                  c.format);
      ASSERT_GE(module, 0);
      ASSERT_EQ(server_.Pactl("set-default-sink precise"), 0);
    }
    auto samples = Noise(44100, 2, 12);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] += (i % 7 < 3 ? 0.37f : -0.21f) / 32768;
    test::MonitorCapture capture;
    events_ = Events{};
    ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(samples, 44100, 2)));
    ASSERT_TRUE(PumpUntil([&] { return events_.finished > 0 || events_.error != 0; }, 15000));
    EXPECT_EQ(events_.error, 0);
    player_->StopPlay();
    const auto& captured = capture.Finish();
    EXPECT_EQ(test::MatchingRun(captured, samples, c.tolerance), samples.size() / 2);
    EXPECT_EQ(captured.size(), samples.size()) << "sound besides the played signal";
    if (module >= 0) {
      ASSERT_EQ(server_.Pactl("set-default-sink speakers"), 0);
      ASSERT_EQ(server_.Pactl("unload-module " + std::to_string(module)), 0);
    }
  }
}

TEST_F(SoundPlayerTest, PauseAndResumeLoseAndRepeatNothing) {
  test::MonitorCapture capture;
  const auto noise = Noise(44100 * 3, 2, 8);
  ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(noise, 44100, 2)));
  for (int pause = 0; pause < 2; ++pause) {
    // Far enough in that the output holds many buffers not yet heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    player_->PausePlay();
    EXPECT_TRUE(player_->IsPaused());
    const int64_t at = player_->Position();
    EXPECT_GT(at, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(player_->Position(), at);
    ASSERT_TRUE(player_->ResumePlay());
    EXPECT_FALSE(player_->IsPaused());
  }
  ASSERT_TRUE(PumpUntil([&] { return events_.finished > 0 || events_.error != 0; }, 20000));
  EXPECT_EQ(events_.error, 0);
  player_->StopPlay();
  const auto& captured = capture.Finish();
  EXPECT_EQ(test::MatchingRun(captured, noise), noise.size() / 2) << "frames lost or repeated at a pause";
  EXPECT_EQ(captured.size(), noise.size());
}

TEST_F(SoundPlayerTest, ASourceThatStopsShortEndsPlaybackWithAnError) {
  const auto noise = Noise(44100 * 4, 2, 9);
  ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(noise, 44100, 2, 1.0f, 44100)));
  ASSERT_TRUE(PumpUntil([&] { return events_.error != 0 || events_.finished > 0; }, 10000)) << "the player hangs";
  EXPECT_EQ(events_.error, kPlayerErrorSourceShort);
  EXPECT_EQ(player_->LastError(), kPlayerErrorSourceShort);
  EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(SoundPlayerTest, StopEndsPlaybackAtOnceAndReportsWhereItWas) {
  const auto noise = Noise(44100 * 10, 2, 10);
  ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(noise, 44100, 2)));
  ASSERT_TRUE(PumpUntil([&] { return !events_.positions.empty(); }, 5000));
  const auto start = Clock::now();
  player_->StopPlay();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_GT(events_.stoppedAt, 0);
  EXPECT_LT(events_.stoppedAt, 44100 * 5);
}

TEST_F(SoundPlayerTest, RefusesWhatCannotBePlayed) {
  struct Row {
    const char* what;
    LSoundSourceRef source;
  };
  const Row rows[] = {
      {"no source", LSoundSourceRef()},
      {"a flagged source", MakeErrorSource(kSourceCannotOpen)},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(player_->PlayFile(row.source)) << row.what;
    EXPECT_FALSE(player_->IsPlaying()) << row.what;
  }
  player_->SelectOutput("[ASIO] Anything");
  EXPECT_EQ(player_->OutputKind(), kOutputKindAsio);
  EXPECT_FALSE(player_->PlayFile(MakeSource<MemorySource>(Noise(4410, 2, 1), 44100, 2)));
  player_->SelectOutput("[CoreAudio] Nowhere");
  EXPECT_FALSE(player_->PlayFile(MakeSource<MemorySource>(Noise(4410, 2, 1), 44100, 2)));
  EXPECT_EQ(player_->LastError(), kPlaybackErrorNoDevice);
}

TEST_F(SoundPlayerTest, AFormatTheOutputRefusesIsConvertedToItsRate) {
  // More than the server allows per stream: converted to the output's rate.
  test::MonitorCapture capture;
  const int32_t rate = 768000;
  std::vector<float> tone(static_cast<size_t>(rate) / 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * M_PI * 441 * double(i) / rate);
  ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(tone, rate, 1)));
  EXPECT_EQ(player_->SampleRate(), 44100);
  ASSERT_TRUE(PumpUntil([&] { return events_.finished > 0 || events_.error != 0; }, 10000));
  EXPECT_EQ(events_.error, 0);
  player_->StopPlay();
  const auto& captured = capture.Finish();
  EXPECT_NEAR(double(captured.size() / 2), 22050.0, 2205.0);
}

TEST_F(SoundPlayerTest, ThePeakLimiterWrapsSourcesThatMayReachFullScale) {
  // Samples at 1.5 of full scale; what reaches the output is in the monitor ring.
  std::vector<float> loud(4410 * 2);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 20 < 10 ? 1.5f : -1.5f;
  struct Row {
    float resolution;  // the declared peak magnitude
    bool limited;
  };
  for (const Row row : {Row{0.5f, false}, Row{0.99997f, false}, Row{1.0f, true}, Row{16.0f, true}}) {
    ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(loud, 44100, 2, row.resolution)));
    ASSERT_TRUE(PumpUntil([&] { return player_->Monitor().Length() >= loud.size(); }, 5000));
    const float* ring = player_->Monitor().Samples();
    const float peak = std::abs(*std::max_element(ring, ring + loud.size(),
                                                  [](float a, float b) { return std::abs(a) < std::abs(b); }));
    if (row.limited)
      EXPECT_LE(peak, kPlayerPeakCeiling) << row.resolution;
    else
      EXPECT_EQ(peak, 1.5f) << row.resolution;
    player_->StopPlay();
  }
}

TEST_F(SoundPlayerTest, NoOutputMeansNoPlaybackDevice) {
  auto devices = CreateSoundDevices();
  EXPECT_TRUE(AnyPlaybackDevice(*devices));
  ASSERT_EQ(server_.Pactl("unload-module module-null-sink"), 0);
  EXPECT_FALSE(AnyPlaybackDevice(*devices));
  server_.Kill();
  auto afterwards = CreateSoundDevices();
  EXPECT_FALSE(AnyPlaybackDevice(*afterwards));
  EXPECT_FALSE(player_->PlayFile(MakeSource<MemorySource>(Noise(4410, 2, 1), 44100, 2)));
  EXPECT_EQ(player_->LastError(), kPlaybackErrorNoServer);
}

// A server that goes away while the player is watched or not ends playback
// at once, saying so, whichever thread meets it first.
TEST_F(SoundPlayerTest, AServerThatGoesAwayWhilePlayingEndsItWithAnError) {
  for (const bool watched : {true, false}) {
    player_->SetWatched(watched);
    events_ = Events{};
    ASSERT_TRUE(player_->PlayFile(MakeSource<MemorySource>(Noise(44100 * 8, 2, 5), 44100, 2))) << watched;
    ASSERT_TRUE(PumpUntil([&] { return !events_.positions.empty() || !watched; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_.Kill();
    const auto killed = Clock::now();
    ASSERT_TRUE(PumpUntil([&] { return events_.error != 0 || events_.finished > 0; }, 8000)) << watched;
    // Unwatched, the player looks at the output only every few seconds.
    const int64_t limitMs = watched ? 4000 : kPlayerUnwatchedBufferWaitMs + 2000;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count(), limitMs) << watched;
    EXPECT_EQ(events_.error, kPlaybackErrorNoServer) << watched;
    EXPECT_EQ(events_.finished, 0) << watched;
    EXPECT_TRUE(player_->IsStopped()) << watched;
    player_->StopPlay();
    ASSERT_TRUE(server_.Start());
  }
}

TEST_F(SoundPlayerTest, TheFeedingPassAllocatesNothing) {
  // A paused output takes the blocks without playing them.
  ASSERT_TRUE(player_->OpenForTest(MakeSource<MemorySource>(Noise(44100 * 2, 2, 3), 44100, 2)));
  {
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(player_->FeedPassForTest());
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_EQ(player_->Device().QueuedBuffers(), 8);
  player_->StopPlay();
}

}  // namespace
}  // namespace aurivo
