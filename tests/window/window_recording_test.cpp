// The main window end to end: a private sound server, a real player
// (paplay) and the window's own session write the played signal into a
// file in the recordings folder, while the window shows its level and
// length.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/core/ActivityLog.h"
#include "app/core/Notify.h"
#include "app/core/SettingsKeys.h"
#include "app/window/LevelMeter.h"
#include "app/window/MainWindow.h"
#include "app/window/NotifyPump.h"
#include "codecs/WavReader.h"
#include "net/LogvaultPeer.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "window/support/ModalDriver.h"

namespace aurivo {
namespace {

// Also bounds the allowed start offset below: 44100 / 50 is 882 frames, or 20 ms.
constexpr uint32_t kRate = 44100;


// A line counts only when its whole text equals `text`.
bool Logged(const LMainWindow& window, const std::string& text) {
  for (const auto& line : window.LogLines())
    if (line.text == text) return true;
  return false;
}

// Decodes the WAV into interleaved 16-bit samples, sized as two channels per frame. Scaling by
// 32768 with clamping and rounding turns 0.5 into 16384 and keeps full-scale values inside the
// int16 range, so the comparisons below can allow a difference of one count.
std::vector<int16_t> ReadRecording(const std::string& path) {
  LSoundSourceRef source = OpenWavSource(path);
  if (!source->Usable()) return {};
  std::vector<float> frames(static_cast<size_t>(source->End()) * 2);
  source->Read(frames.data(), static_cast<int32_t>(source->End()));
  std::vector<int16_t> samples(frames.size());
  for (size_t i = 0; i < frames.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(frames[i] * 32768.0f, -32768.0f, 32767.0f)));
  return samples;
}

// Where the recording's first sounding frame lies in the played signal, or -1.
int64_t FirstFrameInPlayed(const std::vector<int16_t>& recorded, const std::vector<int16_t>& played,
                           size_t* firstSounding) {
  // 64 consecutive frames (128 samples) must match before an offset in the played signal is
  // accepted.
  constexpr size_t kProbe = 64;
  // start skips the recording's leading frames in which both channels are zero, meaning silence
  // before the signal arrived.
  size_t start = 0;
  while (start * 2 < recorded.size() && recorded[start * 2] == 0 && recorded[start * 2 + 1] == 0) ++start;
  *firstSounding = start;
  // If fewer than 64 frames remain after the silence, there is nothing to match, so the result is
  // -1.
  if ((start + kProbe) * 2 > recorded.size()) return -1;
  // Tries every frame offset of the played signal in turn and returns the first one whose 128
  // samples all lie within one count of the recording.
  for (size_t offset = 0; offset + kProbe <= played.size() / 2; ++offset) {
    bool same = true;
    for (size_t i = 0; i < kProbe * 2 && same; ++i)
      same = std::abs(played[offset * 2 + i] - recorded[start * 2 + i]) <= 1;
    if (same) return static_cast<int64_t>(offset);
  }
  return -1;
}

// Runs only against a private PulseAudio server and skips itself when that server cannot start.
TEST(WindowRecording, ThePlayedSignalLandsInOneFileOfTheRecordingsFolder) {
  test::PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
  test::TempDir home;
  // The XDG variables send config, data and runtime files into the temporary home, so settings and
  // the recordings folder land there; the runtime directory is created with mode 0700.
  setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  mkdir(home.File("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);

  LNotifyQueue queue;
  LQtNotifyPump pump(queue);
  LSettingsStore store;
  LActivityLog log(home.File("logs"));
  LMainWindow window(queue, store, log);
  window.Begin();
  window.RestorePlacement();
  ASSERT_TRUE(window.Control().Connected());
  window.Command(201);

  // Two seconds at 44100 Hz, so the noise holds 88200 stereo frames, or 176400 samples.
  const int32_t frames = 2 * kRate;
  const std::vector<int16_t> noise = test::MakeNoise(frames, 2, 23, 0.5);
  const std::string wav = server.WriteWav("noise.wav", noise, 2, kRate);
  // What the displays showed while the stream ran.
  int8_t loudest = kNoSignalLevel;
  // The label text is compared as a string; while both values have the same layout, "0:00:01.9" >
  // "0:00:01.5" orders them by time.
  QString longest;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const LLevelSet& levels = window.findChild<LLevelMeter*>(QStringLiteral("203"))->Levels();
    // Sets with a count of zero are skipped, so MaxLevel only ever sees levels that were measured.
    if (levels.count > 0) loudest = std::max(loudest, MaxLevel(levels));
    const QString shown = window.findChild<QLabel*>(QStringLiteral("210"))->text();
    if (shown > longest) longest = shown;
  });
  watcher.start(20);
  const pid_t player = server.StartPlay(wav);
  ASSERT_GT(player, 0);
  // Waits up to 20 s for the log line the window writes when the stream stops; the player's exit
  // is checked after that.
  ASSERT_TRUE(test::RunLoopUntil([&] { return Logged(window, "오디오 스트림이 중지되었습니다."); }, 20000));
  EXPECT_TRUE(test::PulseServer::WaitPlay(player));
  watcher.stop();
  EXPECT_TRUE(Logged(window, "Aurivo가 오디오 스트림을 수신하고 있습니다."));
  EXPECT_TRUE(Logged(window, "새 오디오 녹음을 대기 중임."));
  EXPECT_EQ(window.Control().Mode(), RecordingMode::Waiting);
  // Half-scale noise measures about −4.8 dB of full scale (+12 here).
  EXPECT_GT(loudest, 0);
  EXPECT_GE(longest, QStringLiteral("0:00:01.5"));

  const std::string folder = Get(store, settings::kRecordingsFolder);
  EXPECT_EQ(folder, home.File("data") + "/Orvel Software/Aurivo/Recordings");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
  // Exactly one file is expected from this single stream.
  ASSERT_EQ(files.size(), 1u);
  // The name must be a date followed by a six-digit time and .wav.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(files[0]).filename().string(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.wav)")))
      << files[0];
  EXPECT_TRUE(Logged(window, "오디오 스트림이 파일에 녹음되고 있음: " + files[0]));

  // The file holds the played signal from (nearly) its first frame to its last.
  const std::vector<int16_t> recorded = ReadRecording(files[0]);
  size_t lead = 0;
  // lead receives the count of silent frames at the head of the file; start is the frame of the
  // noise at which the recording begins.
  const int64_t start = FirstFrameInPlayed(recorded, noise, &lead);
  ASSERT_NE(start, -1) << "the played signal is not in the file";
  // A sink mixing a joining stream in at once hides its first few ms from the monitor.
  EXPECT_LE(start, int64_t{kRate} / 50);
  // The file must hold the remaining frames - start after lead, which keeps the indexing in the
  // loop below in range.
  ASSERT_GE(recorded.size() / 2, lead + static_cast<size_t>(frames - start));
  size_t different = 0;
  // Noise frame f is compared with recorded frame lead + f - start; with start 10 and lead 300,
  // noise frame 10 is checked against recorded frame 300.
  for (int64_t f = start; f < frames; ++f)
    for (int c = 0; c < 2; ++c)
      different += std::abs(recorded[(lead + f - start) * 2 + c] - noise[f * 2 + c]) > 1;
  EXPECT_EQ(different, 0u) << "frames lost or duplicated";

  window.Command(201);
  window.CloseNow();
  // Waits up to 10 s for the window to report itself closed, then expects its session to have
  // stopped.
  ASSERT_TRUE(test::RunLoopUntil([&] { return window.IsClosed(); }, 10000));
  EXPECT_FALSE(window.Session().Running());
}

// With "RecordToLogvault" on, the window's session sends the stream to the
// server instead of writing a file, and says where it goes.
TEST(WindowRecording, RecordToLogvaultSendsTheStreamToTheServer) {
  test::PulseServer server;
  if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
  test::LogvaultPeer peer;
  ASSERT_GT(peer.Port(), 0);
  test::TempDir home;
  setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  mkdir(home.File("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);

  LNotifyQueue queue;
  LQtNotifyPump pump(queue);
  LSettingsStore store;
  // Both settings are stored before the window is built and begun.
  ASSERT_TRUE(Set(store, settings::kRecordToLogvault, true));
  ASSERT_TRUE(Set(store, settings::kLogvaultServer, peer.Address()));
  LActivityLog log(home.File("logs"));
  LMainWindow window(queue, store, log);
  window.Begin();
  ASSERT_TRUE(window.Control().Connected());
  window.Command(201);

  // The tone lasts kRate frames, which is one second.
  const std::string wav = server.WriteWav("tone.wav", test::MakeTone(kRate, 2, kRate, 440, 0.5), 2, kRate);
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(test::RunLoopUntil([&] { return Logged(window, "오디오 스트림이 중지되었습니다."); }, 20000));
  EXPECT_TRUE(Logged(window, "오디오 스트림이 파일에 녹음되고 있음: Logvault 서버: " + peer.Address()));
  // Waits until the peer's connection 1 has closed, then parses everything received on it.
  ASSERT_TRUE(test::LogvaultPeer::WaitUntil([&] { return peer.Closed(1); }));
  const test::LogvaultStream stream = test::ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  // One second at 8000 Hz is 50 frames of 160 samples; the stream's edges may cost one.
  EXPECT_GE(stream.frames.size(), 49u);
  const std::string folder = Get(store, settings::kRecordingsFolder);
  // A folder that was never created passes the check as well as an empty one.
  EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder)) << "no file while the server takes it";

  window.Command(201);
  window.CloseNow();
  ASSERT_TRUE(test::RunLoopUntil([&] { return window.IsClosed(); }, 10000));
}

}  // namespace
}  // namespace aurivo
