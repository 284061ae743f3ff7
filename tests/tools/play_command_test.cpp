// aurivo-tool play as a real process on a private sound server: a WAV file
// comes back through the output's monitor frame for frame, SIGINT ends it at
// once, a file cut short while playing fails with one line instead of
// hanging, one unlinked while playing still plays (the open file keeps its
// data), and without an output or a readable file it says why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/MonitorCapture.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::PulseServer;
using Clock = std::chrono::steady_clock;

struct Result {
  int status = -1;
  std::string err;
};

class PlayCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server_.Running()) GTEST_SKIP() << "pulseaudio cannot start here";
  }

  // Runs `aurivo-tool play <args>` in a shell; `during` (a shell command)
  // runs beside it after `afterMs`.
  Result Play(const std::string& args, const std::string& during = {}, int afterMs = 0) {
    const std::string err = dir_.File("stderr.txt");
    std::string command = std::string(AURIVO_TOOL_PATH) + " play " + args + " 2>'" + err + "'";
    if (!during.empty())
      command = "(exec " + command + ") & pid=\\$!; sleep " + std::to_string(afterMs / 1000.0) + "; " + during +
                "; wait \\$pid";
    Result result;
    result.status = test::RunCommand("bash -c \"" + command + "\"");
    result.err = test::ReadFileText(err);
    return result;
  }

  static void ExpectOneLine(const Result& result, const std::string& words) {
    EXPECT_EQ(result.err.rfind("aurivo-tool: ", 0), 0u) << result.err;
    EXPECT_EQ(test::CountOccurrences(result.err, "\n"), 1u) << result.err;
    EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
  }

  PulseServer server_;
  test::TempDir dir_;
};

// As the WAV reader scales 16-bit samples (full scale 32767).
std::vector<float> AsFloat(const std::vector<int16_t>& samples) {
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] * 3.0518509e-5f;
  return out;
}

TEST_F(PlayCommandTest, PlaysAFileToTheEndFrameForFrame) {
  auto noise = test::MakeNoise(44100 + 999, 2, 21, 0.5);
  for (auto& s : noise) s = s == 0 ? 1 : s;  // no frame of zeros, which the capture drops
  const std::string wav = server_.WriteWav("noise.wav", noise, 2, 44100);
  test::MonitorCapture capture;
  const Result result = Play("'" + wav + "'");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto& captured = capture.Finish();
  const auto played = AsFloat(noise);
  EXPECT_EQ(test::MatchingRun(captured, played), played.size() / 2);
  EXPECT_EQ(captured.size(), played.size());
}

// A short sound ends the command soon after it has been heard: its last
// buffers are short and many (the limiter's tail), which once made the
// player sleep as if each were a whole second (ten seconds for 0.3 s).
TEST_F(PlayCommandTest, AShortSoundEndsSoonAfterItIsHeard) {
  for (const int32_t frames : {2205, 13230}) {
    const std::string wav = server_.WriteWav("short.wav", test::MakeTone(frames, 2, 44100, 440, 0.3), 2, 44100);
    const auto start = Clock::now();
    const Result result = Play("'" + wav + "'");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 6000) << frames;
  }
}

// Files at other rates and channel counts are heard to their very end and
// end the command soon after. A rate that leaves the limiter's last block
// part-filled once ended a sound in dozens of tiny buffers, fewer frames
// than the server waits for, and the command hung; a clock that stood still
// while the stream ran dry once ended it before the output had played all.
TEST_F(PlayCommandTest, EveryRateAndSpeedIsHeardToTheEnd) {
  struct Row {
    int32_t rate;
    int channels;
    const char* speed;
    double seconds;  // of the file
    double heard;    // at the output
  };
  for (const Row row : {Row{48000, 2, "100", 2.0, 2.0}, Row{96000, 2, "100", 1.3, 1.3}, Row{8000, 1, "100", 1.5, 1.5},
                        Row{48000, 2, "50", 1.0, 2.0}, Row{192000, 8, "100", 0.7, 0.7}, Row{44100, 2, "900", 1.8, 0.2}}) {
    const auto frames = static_cast<int32_t>(row.rate * row.seconds);
    const std::string wav =
        server_.WriteWav("rate.wav", test::MakeTone(frames, row.channels, row.rate, 440, 0.4), row.channels, row.rate);
    test::MonitorCapture capture;
    const auto start = Clock::now();
    const Result result = Play(std::string("--speed ") + row.speed + " '" + wav + "'");
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    const auto& captured = capture.Finish();
    EXPECT_EQ(result.status, 0) << row.rate << ": " << result.err;
    EXPECT_NEAR(captured.size() / 2 / 44100.0, row.heard, 0.1) << row.rate << " Hz at " << row.speed;
    EXPECT_LT(took, row.heard + 4.0) << row.rate << " Hz at " << row.speed;
  }
}

TEST_F(PlayCommandTest, StartsAtTheGivenMillisecond) {
  auto noise = test::MakeNoise(44100, 2, 22, 0.5);
  for (auto& s : noise) s = s == 0 ? 1 : s;
  const std::string wav = server_.WriteWav("noise.wav", noise, 2, 44100);
  test::MonitorCapture capture;
  EXPECT_EQ(Play("--start 500 '" + wav + "'").status, 0);
  const auto& captured = capture.Finish();
  const std::vector<float> all = AsFloat(noise);
  const std::vector<float> tail(all.begin() + 22050 * 2, all.end());
  EXPECT_EQ(test::MatchingRun(captured, tail), tail.size() / 2);
  EXPECT_EQ(captured.size(), tail.size());
}

TEST_F(PlayCommandTest, PlaysThroughTheSpeedChain) {
  // How long the sound lasts at the output; 1 s of tone at 22.05 kHz.
  const std::string wav = server_.WriteWav("tone.wav", test::MakeTone(22050, 2, 22050, 440, 0.4), 2, 22050);
  struct Row {
    const char* speed;
    double seconds;
  };
  for (const Row row : {Row{"50", 2.0}, Row{"150", 2.0 / 3}, Row{"-100", 1.0}, Row{"100", 1.0}}) {
    test::MonitorCapture capture;
    const Result result = Play(std::string("--speed ") + row.speed + " '" + wav + "'");
    EXPECT_EQ(result.status, 0) << row.speed << ": " << result.err;
    const auto& captured = capture.Finish();
    // The output runs at 44.1 kHz; the stretcher's first and last windows fade.
    EXPECT_NEAR(captured.size() / 2 / 44100.0, row.seconds, 0.1) << row.speed;
  }
}

TEST_F(PlayCommandTest, SigintStopsAtOnce) {
  const std::string wav = server_.WriteWav("long.wav", test::MakeTone(44100 * 20, 2, 44100, 440, 0.3), 2, 44100);
  const auto start = Clock::now();
  const Result result = Play("'" + wav + "'", "kill -INT \\$pid", 700);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 5);
}

TEST_F(PlayCommandTest, AFileChangedWhilePlaying) {
  struct Row {
    const char* what;
    const char* during;  // $f is the file
    int seconds;         // longer than the player reads ahead, where that matters
    int status;
    const char* words;
  };
  const Row rows[] = {
      {"cut short", "truncate -s 20000 \\$f", 30, 1, "ended before its stated length"},
      {"emptied", "truncate -s 0 \\$f", 30, 1, "ended before its stated length"},
      {"unlinked (the open file keeps its data)", "rm \\$f", 3, 0, ""},
  };
  for (const Row& row : rows) {
    const std::string wav =
        server_.WriteWav("changing.wav", test::MakeTone(44100 * row.seconds, 2, 44100, 440, 0.3), 2, 44100);
    const auto start = Clock::now();
    const Result result = Play("'" + wav + "'", std::string("f='") + wav + "'; " + row.during, 400);
    EXPECT_EQ(result.status, row.status) << row.what << ": " << result.err;
    if (row.status != 0) ExpectOneLine(result, row.words);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 15) << row.what;
  }
}

TEST_F(PlayCommandTest, SaysWhyItCannotPlay) {
  const std::string wav = server_.WriteWav("short.wav", test::MakeTone(4410, 1, 44100, 440, 0.3), 1, 44100);
  ExpectOneLine(Play("'" + dir_.File("missing.wav") + "'"), "missing.wav");
  EXPECT_EQ(Play("'" + dir_.File("missing.wav") + "'").status, 1);
  EXPECT_EQ(Play("--volume 300 '" + wav + "'").status, 2);
  EXPECT_EQ(Play("").status, 2);
  ASSERT_EQ(server_.Pactl("unload-module module-null-sink"), 0);
  const Result noOutput = Play("'" + wav + "'");
  EXPECT_EQ(noOutput.status, 1);
  ExpectOneLine(noOutput, "no playback device");
  server_.Kill();
  const Result noServer = Play("'" + wav + "'");
  EXPECT_EQ(noServer.status, 1);
  ExpectOneLine(noServer, "no playback device");
}

}  // namespace
}  // namespace aurivo
