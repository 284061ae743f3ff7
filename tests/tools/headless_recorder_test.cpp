// The recorder end to end: `aurivo --headless` as a real process against a
// private sound server, real players (paplay) and real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codecs/WavReader.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 44100;

const char* const kConnected = "기본 출력 장치에 성공적으로 연결되었습니다.";
const char* const kReceiving = "Aurivo가 오디오 스트림을 수신하고 있습니다.";
const char* const kStopped = "오디오 스트림이 중지되었습니다.";
const char* const kRecordingTo = "오디오 스트림이 파일에 녹음되고 있음: ";
const char* const kClickToRecord = "이 오디오 스트림을 녹음하려면 \"레코딩 시작\"을 클릭합니다.";
// Without a window there is no button: the advice is the command.
const char* const kRunStartToRecord = "이 오디오 스트림을 녹음하려면 \"aurivo -start\"를 실행합니다.";
const char* const kModeOff = "레코딩 모드가 꺼져 있습니다.";
// "-start" reaches the session after the connection line: a stream played
// before this line is (rightly) not recorded from its start.
const char* const kModeOn = "레코딩 모드가 켜져 있습니다.";
const char* const kDeviceChanged = "기본 출력 장치가 변경됨.";
const std::string kRepaired = "중단된 녹음 파일의 길이를 디스크에 남은 오디오에 맞게 고쳤습니다: ";
const char* const kModeOnAgain = "기본 출력 장치에 다시 연결되어 레코딩 모드를 다시 켭니다.";
const char* const kCannotRecord = "Aurivo는 스트리밍 오디오를 녹음할 수 없습니다.";



// One run of the recorder with its own data and settings folders.
class Recorder {
public:
  Recorder(const test::TempDir& home, std::vector<std::string> arguments) : log_(home.File("stdout.txt")) {
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    // Its own instance socket: a recorder of a test running beside this one
    // must not take this one's command line.
    mkdir(home.File("run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);
    std::vector<std::string> argv = {AURIVO_PROGRAM_PATH, "--headless"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_ = test::SpawnWithOutput(std::move(argv), log_, true, false);
  }
  ~Recorder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] std::string Output() const { return test::ReadFileText(log_); }
  // Waits until `text` has appeared `count` times in the activity log.
  bool WaitFor(const std::string& text, size_t count = 1, int ms = 15000) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (test::CountOccurrences(Output(), text) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Sends `signal` and waits for the exit; the exit status, or -1.
  int End(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  [[nodiscard]] bool Started() const { return pid_ > 0; }

private:
  std::string log_;
  pid_t pid_ = -1;
};

std::vector<std::string> Recordings(const test::TempDir& home) {
  std::vector<std::string> files;
  std::error_code error;
  const auto folder = std::filesystem::path(home.File("data")) / "Orvel Software" / "Aurivo" / "Recordings";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<int16_t> ReadRecording(const std::string& path, int64_t* end = nullptr) {
  LSoundSourceRef source = OpenWavSource(path);
  if (!source->Usable()) return {};
  if (end) *end = source->End();
  std::vector<float> frames(static_cast<size_t>(source->End()) * 2);
  source->Read(frames.data(), static_cast<int32_t>(source->End()));
  std::vector<int16_t> samples(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    samples[i] = static_cast<int16_t>(std::lround(std::clamp(frames[i] * 32768.0f, -32768.0f, 32767.0f)));
  }
  return samples;
}

// Where the recording's first frames lie in the played signal, or -1.
int64_t AlignInPlayed(const std::vector<int16_t>& recorded, const std::vector<int16_t>& played) {
  constexpr size_t kProbe = 64;
  size_t start = 0;  // skip the silence a recording may begin with
  while (start * 2 < recorded.size() && recorded[start * 2] == 0 && recorded[start * 2 + 1] == 0) ++start;
  if ((start + kProbe) * 2 > recorded.size()) return -1;
  for (size_t offset = 0; offset + kProbe <= played.size() / 2; ++offset) {
    bool same = true;
    for (size_t i = 0; i < kProbe * 2 && same; ++i) same = std::abs(played[offset * 2 + i] - recorded[start * 2 + i]) <= 1;
    if (same) return static_cast<int64_t>(offset) - static_cast<int64_t>(start);
  }
  return -1;
}

class HeadlessRecorder : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
  }
  // Records `wav` with -start and kills the program 1.5 s into the play, as
  // a crash would; `file` receives the one recording it left.
  void KillMidStream(const std::string& wav, std::string* file) {
    Recorder recorder(home, {"-start"});
    ASSERT_TRUE(recorder.WaitFor(kModeOn)) << recorder.Output();
    const pid_t player = server.StartPlay(wav);
    ASSERT_TRUE(recorder.WaitFor(kRecordingTo)) << recorder.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    recorder.End(SIGKILL);
    kill(player, SIGKILL);
    test::PulseServer::WaitPlay(player);
    const auto files = Recordings(home);
    ASSERT_EQ(files.size(), 1u);
    *file = files[0];
  }
  test::PulseServer server;
  test::TempDir home;
};

TEST_F(HeadlessRecorder, OnePlayBecomesOneFileHoldingExactlyThePlayedAudio) {
  const int32_t frames = 3 * kRate;
  const std::vector<int16_t> noise = test::MakeNoise(frames, 2, 7, 0.5);
  const std::string wav = server.WriteWav("noise.wav", noise, 2, kRate);
  Recorder recorder(home, {"-start"});
  ASSERT_TRUE(recorder.WaitFor(kModeOn)) << recorder.Output();
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(recorder.WaitFor(kStopped)) << recorder.Output();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(recorder.End(SIGTERM), 0);

  const auto files = Recordings(home);
  ASSERT_EQ(files.size(), 1u) << recorder.Output();
  // Named by the local time at which it began.
  const std::string name = std::filesystem::path(files[0]).filename().string();
  ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.wav)"))) << name;
  bool named = false;
  for (std::time_t t = before; t <= after && !named; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H%M%S.wav", &local);
    named = name == expected;
  }
  EXPECT_TRUE(named) << name;
  EXPECT_NE(recorder.Output().find(std::string(kRecordingTo) + files[0]), std::string::npos);

  const std::vector<int16_t> recorded = ReadRecording(files[0]);
  // The played frame the file begins with. A monitor never shows the few
  // milliseconds a sink rewrote to mix a joining stream in at once (10 ms on
  // a null sink), so the file may begin that far into the signal; a file
  // that begins with silence before the signal has a negative start.
  const int64_t start = AlignInPlayed(recorded, noise);
  ASSERT_NE(start, -1) << "the played signal is not in the file";
  EXPECT_LE(start, int64_t{kRate} / 50) << "frames lost at the beginning";
  EXPECT_GT(start, -int64_t{kRate} / 10) << "leading offset";
  const int64_t lead = start < 0 ? -start : 0;  // silent frames before the signal
  const int64_t skip = start > 0 ? start : 0;   // signal frames before the file
  ASSERT_GE(static_cast<int64_t>(recorded.size() / 2) - lead, frames - skip) << "frames lost";
  size_t different = 0;
  for (int64_t f = skip; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      different += std::abs(recorded[(lead + f - skip) * 2 + c] - noise[f * 2 + c]) > 1;
    }
  }
  EXPECT_EQ(different, 0u) << "frames lost or duplicated";
  // What follows the signal is the server's silence, not more audio.
  for (size_t i = static_cast<size_t>(lead + frames - skip) * 2; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], 0) << i;

  // The same lines went to the day's log file.
  const auto logs = std::filesystem::path(home.File("data")) / "Orvel Software" / "Aurivo" / "Logs";
  std::string logText;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) logText += test::ReadFileText(entry.path().string());
  EXPECT_NE(logText.find(std::string(" ") + kStopped + "\r\n"), std::string::npos);
}

TEST_F(HeadlessRecorder, TwoPlaysASecondApartMakeTwoFiles) {
  const std::string wav = server.WriteWav("tone.wav", test::MakeTone(kRate / 2, 2, kRate, 440, 0.5), 2, kRate);
  Recorder recorder(home, {"-start"});
  ASSERT_TRUE(recorder.WaitFor(kModeOn)) << recorder.Output();
  ASSERT_TRUE(server.Play(wav));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(recorder.WaitFor(kStopped, 2)) << recorder.Output();
  EXPECT_EQ(recorder.End(SIGINT), 0);
  const auto files = Recordings(home);
  ASSERT_EQ(files.size(), 2u) << recorder.Output();
  for (const auto& file : files) {
    int64_t end = 0;
    ReadRecording(file, &end);
    EXPECT_GE(end, kRate / 2) << file;
  }
}

TEST_F(HeadlessRecorder, RecordingModeOffLogsTheStreamAndMakesNoFile) {
  const std::string wav = server.WriteWav("tone.wav", test::MakeTone(kRate / 2, 2, kRate, 440, 0.5), 2, kRate);
  Recorder recorder(home, {});
  ASSERT_TRUE(recorder.WaitFor(kConnected)) << recorder.Output();
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(recorder.WaitFor(kStopped)) << recorder.Output();
  EXPECT_EQ(recorder.End(SIGTERM), 0);
  const std::string out = recorder.Output();
  EXPECT_NE(out.find(kReceiving), std::string::npos);
  EXPECT_NE(out.find(kRunStartToRecord), std::string::npos) << out;
  EXPECT_EQ(out.find(kClickToRecord), std::string::npos) << out;
  EXPECT_EQ(out.find(kRecordingTo), std::string::npos);
  EXPECT_TRUE(Recordings(home).empty());
}

TEST_F(HeadlessRecorder, KilledMidStreamLeavesAFileReadableToItsLastBytes) {
  const int32_t frames = 6 * kRate;
  const std::vector<int16_t> noise = test::MakeNoise(frames, 2, 11, 0.5);
  const std::string wav = server.WriteWav("long.wav", noise, 2, kRate);
  std::string file;
  ASSERT_NO_FATAL_FAILURE(KillMidStream(wav, &file));
  const uint64_t bytes = std::filesystem::file_size(file);
  LSoundSourceRef source = OpenWavSource(file);
  ASSERT_TRUE(source->Usable());
  // Open-ended: the length is what is on disk.
  EXPECT_EQ(source->End(), static_cast<int64_t>((bytes - 44) / 4));
  EXPECT_GT(source->End(), kRate / 2);
  const std::vector<int16_t> recorded = ReadRecording(file);
  const int64_t start = AlignInPlayed(recorded, noise);  // the played frame the file begins with
  ASSERT_NE(start, -1) << "the played signal is not in the file";
  // As for a whole play: the file may begin with the server's silence (a
  // negative start, seen under load) or a few ms into the signal.
  ASSERT_GT(start, -int64_t{kRate} / 10) << "leading offset";
  ASSERT_LE(start, int64_t{kRate} / 50) << "frames lost at the beginning";
  size_t different = 0;
  size_t compared = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const int64_t j = start * 2 + static_cast<int64_t>(i);
    if (j < 0) {  // the silence before the signal
      different += recorded[i] != 0;
      continue;
    }
    ASSERT_LT(static_cast<size_t>(j), noise.size());
    different += std::abs(recorded[i] - noise[static_cast<size_t>(j)]) > 1;
    ++compared;
  }
  EXPECT_EQ(different, 0u) << "of " << compared;
}

// Started with -start, the recorder is meant to record whatever plays: a
// new default output, or a sound server that went away and came back, must
// not leave it connected with recording mode off.
TEST_F(HeadlessRecorder, RecordingModeComesBackAfterTheOutputOrTheServerChanges) {
  struct Row {
    const char* name;
    std::function<bool(test::PulseServer&, const Recorder&)> change;
  };
  const Row rows[] = {
      {"default output changed",
       [](test::PulseServer& s, const Recorder&) {
         return s.LoadModule("module-null-sink sink_name=other norewinds=1 sink_properties=device.description=Other") >= 0 &&
                s.Pactl("set-default-sink other") == 0;
       }},
      {"server restarted",
       [](test::PulseServer& s, const Recorder& recorder) {
         s.Stop();
         // Back once the recorder has seen it gone.
         if (!recorder.WaitFor(kDeviceChanged)) return false;
         if (!s.Start()) return false;
         setenv("PULSE_SERVER", s.ServerString().c_str(), 1);
         return true;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.Running());
    test::TempDir runHome;
    const std::string wav = pulse.WriteWav("tone.wav", test::MakeTone(kRate / 2, 2, kRate, 440, 0.5), 2, kRate);
    Recorder recorder(runHome, {"-start"});
    ASSERT_TRUE(recorder.WaitFor(kModeOn)) << recorder.Output();
    ASSERT_TRUE(row.change(pulse, recorder)) << recorder.Output();
    ASSERT_TRUE(recorder.WaitFor(kConnected, 2)) << recorder.Output();
    ASSERT_TRUE(recorder.WaitFor(kModeOnAgain)) << recorder.Output();
    ASSERT_TRUE(pulse.Play(wav));
    ASSERT_TRUE(recorder.WaitFor(kStopped)) << recorder.Output();
    EXPECT_EQ(recorder.End(SIGTERM), 0);
    const std::string out = recorder.Output();
    EXPECT_EQ(test::CountOccurrences(out, kModeOnAgain), 1u) << out;
    EXPECT_EQ(out.find(kRunStartToRecord), std::string::npos) << out;
    const auto files = Recordings(runHome);
    ASSERT_EQ(files.size(), 1u) << out;
    int64_t end = 0;
    ReadRecording(files[0], &end);
    EXPECT_GE(end, kRate / 2) << out;
  }
}

// A -stop while the output is away cancels the way back into recording mode.
TEST_F(HeadlessRecorder, AStopDuringTheOutageKeepsRecordingModeOff) {
  const std::string wav = server.WriteWav("tone.wav", test::MakeTone(kRate / 2, 2, kRate, 440, 0.5), 2, kRate);
  Recorder recorder(home, {"-start"});
  ASSERT_TRUE(recorder.WaitFor(kModeOn)) << recorder.Output();
  server.Stop();
  ASSERT_TRUE(recorder.WaitFor(kCannotRecord)) << recorder.Output();
  std::vector<std::string> argv = {AURIVO_PROGRAM_PATH, "-stop"};
  const pid_t second = test::SpawnWithOutput(argv, home.File("second.txt"), true, true);
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  // Once as the output went away, once for the -stop.
  ASSERT_TRUE(recorder.WaitFor(kModeOff, 2)) << recorder.Output();
  ASSERT_TRUE(server.Start());
  setenv("PULSE_SERVER", server.ServerString().c_str(), 1);
  ASSERT_TRUE(recorder.WaitFor(kConnected, 2)) << recorder.Output();
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(recorder.WaitFor(kStopped)) << recorder.Output();
  EXPECT_EQ(recorder.End(SIGTERM), 0);
  EXPECT_EQ(recorder.Output().find(kModeOnAgain), std::string::npos) << recorder.Output();
  EXPECT_TRUE(Recordings(home).empty());
}

// A recording cut short by a kill keeps the header of a file being written;
// the next start gives it the sizes of what is on disk and says so.
TEST_F(HeadlessRecorder, ARecordingCutShortByAKillIsRepairedAtTheNextStart) {
  const std::vector<int16_t> noise = test::MakeNoise(6 * kRate, 2, 13, 0.5);
  const std::string wav = server.WriteWav("long.wav", noise, 2, kRate);
  std::string file;
  ASSERT_NO_FATAL_FAILURE(KillMidStream(wav, &file));
  const auto header = [&file] {
    std::ifstream in(file, std::ios::binary);
    uint8_t bytes[46] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const auto at = [&bytes](int i) {
      return static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
    };
    return std::pair<uint32_t, uint32_t>{at(4), at(42)};  // RIFF size, data size
  };
  ASSERT_EQ(header().second, 0xFFFFFFD9u) << "the kill left a finished file";
  // Some frames may be on disk only in part: the repair keeps whole ones.
  const uint64_t bytes = std::filesystem::file_size(file);
  const uint32_t whole = static_cast<uint32_t>((bytes - 46) / 4 * 4);

  Recorder again(home, {});
  ASSERT_TRUE(again.WaitFor(kRepaired + file)) << again.Output();
  ASSERT_TRUE(again.WaitFor(kConnected)) << again.Output();
  EXPECT_EQ(again.End(SIGTERM), 0);
  EXPECT_EQ(test::CountOccurrences(again.Output(), kRepaired), 1u) << again.Output();
  EXPECT_EQ(header().second, whole);
  EXPECT_EQ(header().first, whole + 38);
  EXPECT_EQ(std::filesystem::file_size(file), 46u + whole) << "a frame on disk only in part goes";
  int64_t end = 0;
  ReadRecording(file, &end);
  EXPECT_EQ(end, static_cast<int64_t>(whole / 4));
  // Repaired once: the start after that finds nothing to do.
  Recorder third(home, {});
  ASSERT_TRUE(third.WaitFor(kConnected)) << third.Output();
  EXPECT_EQ(third.End(SIGTERM), 0);
  EXPECT_EQ(third.Output().find(kRepaired), std::string::npos) << third.Output();
}

TEST_F(HeadlessRecorder, NoServerIsReportedOnceAndRetried) {
  server.Stop();
  Recorder recorder(home, {"-start"});
  ASSERT_TRUE(recorder.WaitFor("Aurivo는 스트리밍 오디오를 녹음할 수 없습니다. 사운드 설정에서 기본 출력 장치를 선택하세요."))
      << recorder.Output();
  ASSERT_TRUE(server.Start());
  setenv("PULSE_SERVER", server.ServerString().c_str(), 1);
  ASSERT_TRUE(recorder.WaitFor(kConnected, 1, 15000)) << recorder.Output();
  EXPECT_EQ(test::CountOccurrences(recorder.Output(), "Aurivo는 스트리밍 오디오를 녹음할 수 없습니다."), 1u);
  EXPECT_EQ(recorder.End(SIGTERM), 0);
}

}  // namespace
}  // namespace aurivo
