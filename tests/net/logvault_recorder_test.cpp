// The headless recorder with "RecordToLogvault" on, end to end: a private
// sound server, a real player, a Logvault peer. The stream reaches the peer
// as GSM frames of what was played; with no server to take it, it reaches a
// file in the recordings folder instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core/SettingsKeys.h"
#include "app/core/SettingsStore.h"
#include "codecs/Gsm610.h"
#include "codecs/WavReader.h"
#include "net/LogvaultPeer.h"
#include "net/LogvaultSink.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;
// Sample rate of the tone that is played through the private sound server.
constexpr uint32_t kRate = 44100;

// PlayTone waits for the first line before playing and for the second once playback has ended;
// kRecordingTo is the prefix of the line that says where the stream is going.
const char* const kConnected = "기본 출력 장치에 성공적으로 연결되었습니다.";
const char* const kStopped = "오디오 스트림이 중지되었습니다.";
const char* const kRecordingTo = "오디오 스트림이 파일에 녹음되고 있음: ";

// One run of `aurivo --headless -start` with its own folders.
class Recorder {
public:
  explicit Recorder(const test::TempDir& home) : log_(home.File("stdout.txt")) {
    std::vector<std::string> argv = {AURIVO_PROGRAM_PATH, "--headless", "-start"};
    // The child's output goes to stdout.txt in the test's home folder, and Output rereads that
    // file each time it is called.
    pid_ = test::SpawnWithOutput(std::move(argv), log_, true, false);
  }
  ~Recorder() {
    // Ending the child here means a failed assertion does not leave the recorder running.
    if (pid_ > 0) End();
  }
  [[nodiscard]] std::string Output() const { return test::ReadFileText(log_); }
  // Rereads the whole output every 20 ms until text appears or ms milliseconds have passed.
  bool WaitFor(const std::string& text, int ms = 15000) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Sends SIGTERM, waits for the child and returns its exit code. It returns -1 if the child did
  // not exit normally, and clearing pid_ stops the destructor from signalling it again.
  int End() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  std::string log_;
  pid_t pid_ = -1;
};

// The share of a signal's energy at `frequency` (Goertzel over the whole).
double ToneShare(const std::vector<float>& samples, double frequency, double rate) {
  // The Goertzel recursion runs at angle w, which is the target frequency in radians per sample.
  const double w = 2.0 * M_PI * frequency / rate;
  double s1 = 0, s2 = 0, energy = 0;
  for (const float x : samples) {
    const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += double{x} * x;
  }
  // A pure sine of amplitude A at exactly this frequency over N samples gives a power of about
  // (N·A/2)² and an energy of N·A²/2. So 2·power/(N·energy) is close to 1 for the tone alone and
  // falls toward 0 as other content dominates.
  const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
  // Silence, with zero energy, yields 0 instead of a division by zero.
  return energy > 0 ? 2.0 * power / (static_cast<double>(samples.size()) * energy) : 0.0;
}

class LogvaultRecorder : public ::testing::Test {
protected:
  // Each test gets its own config, data and runtime folders, so the spawned recorder sees only
  // this test's settings and files.
  void SetUp() override {
    if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not available";
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    mkdir(home.File("run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);
  }
  // The settings land under the XDG_CONFIG_HOME that SetUp chose, so this must run after SetUp and
  // before a Recorder is spawned.
  void UseLogvault(const std::string& servers) {
    LSettingsStore store;
    ASSERT_TRUE(Set(store, settings::kRecordToLogvault, true));
    ASSERT_TRUE(Set(store, settings::kLogvaultServer, servers));
    ASSERT_TRUE(Set(store, settings::kLogvaultCode, "front desk"));
  }
  std::vector<std::string> Recordings() const {
    std::vector<std::string> files;
    std::error_code error;
    // Using the error_code form, a recordings folder that was never created yields an empty list
    // instead of throwing.
    const auto folder = std::filesystem::path(home.File("data")) / "Orvel Software" / "Aurivo" / "Recordings";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path().string());
    return files;
  }
  // Plays two seconds of a 1 kHz tone through the recorder.
  void PlayTone(const Recorder& recorder) {
    // The tone is two seconds of two-channel 44.1 kHz audio at half amplitude. It is played only
    // after the recorder reports its connection, and PlayTone returns after the recorder's stop
    // line.
    const std::string wav = server.WriteWav("tone.wav", test::MakeTone(2 * kRate, 2, kRate, 1000, 0.5), 2, kRate);
    ASSERT_TRUE(recorder.WaitFor(kConnected)) << recorder.Output();
    ASSERT_TRUE(server.Play(wav));
    ASSERT_TRUE(recorder.WaitFor(kStopped)) << recorder.Output();
  }

  test::PulseServer server;
  test::TempDir home;
};

TEST_F(LogvaultRecorder, StreamsAPlayedStreamToTheServer) {
  test::LogvaultPeer peer;
  ASSERT_NE(peer.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(UseLogvault(peer.Address()));
  Recorder recorder(home);
  ASSERT_NO_FATAL_FAILURE(PlayTone(recorder));
  // The peer seeing the connection close shows the whole stream was delivered before the recorder
  // is stopped.
  ASSERT_TRUE(test::LogvaultPeer::WaitUntil([&] { return peer.Closed(1); })) << recorder.Output();
  EXPECT_EQ(recorder.End(), 0);

  const std::string out = recorder.Output();
  EXPECT_NE(out.find(std::string(kRecordingTo) + "Logvault 서버: " + peer.Address()), std::string::npos) << out;
  // The first "Logvault" in the output must be the server line, so no failure or fallback line
  // mentioned Logvault before it.
  EXPECT_EQ(out.find("Logvault"), out.find("Logvault 서버: ")) << "no other Logvault line: " << out;
  // A stream that reached the server leaves no file in the recordings folder.
  EXPECT_TRUE(Recordings().empty());

  const auto greeting = peer.Greeting(1);
  // The greeting is 66 bytes and carries the access code starting at byte 2.
  ASSERT_EQ(greeting.size(), 66u);
  EXPECT_EQ(std::string(greeting.begin() + 2, greeting.begin() + 12), "front desk");
  const auto stream = test::ParseLogvaultStream(peer.Received(1));
  ASSERT_TRUE(stream.ok);
  // The stream's start, "YYYY-MM-DD hhmmss".
  ASSERT_EQ(stream.name.size(), 17u) << stream.name;
  for (size_t i = 0; i < stream.name.size(); ++i) {
    // Every position is a digit except a '-' at 4 and 7 and a space at 10.
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : '0';
    EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(stream.name[i])) != 0
                                : stream.name[i] == expected)
        << stream.name;
  }
  // Two seconds are 100 frames; the stream's edges may cut a few.
  EXPECT_GE(stream.frames.size(), 90u);
  EXPECT_LE(stream.frames.size(), 110u);
  LGsmDecoder decoder;
  // Each frame decodes to kGsmFrameSamples samples at 8000 Hz.
  std::vector<float> decoded(stream.frames.size() * kGsmFrameSamples);
  for (size_t f = 0; f < stream.frames.size(); ++f)
    decoder.DecodeStandardFrame(stream.frames[f].data(), decoded.data() + f * kGsmFrameSamples);
  // Trims 1600 samples (0.2 s) from each end, where the stream's edges and the codec's start-up
  // disturb the tone. At the minimum of 90 frames this leaves 14400 − 3200 = 11200 samples.
  const std::vector<float> middle(decoded.begin() + 1600, decoded.end() - 1600);
  EXPECT_GT(ToneShare(middle, 1000, 8000), 0.9);
}

TEST_F(LogvaultRecorder, WithoutAServerTheStreamGoesToAFile) {
  // Like the closed port above, this is the port of a peer already destroyed, so connecting is
  // refused.
  const std::string dead = "127.0.0.1:" + std::to_string([] {
    test::LogvaultPeer gone;
    return gone.Port();
  }());
  ASSERT_NO_FATAL_FAILURE(UseLogvault(dead));
  Recorder recorder(home);
  ASSERT_NO_FATAL_FAILURE(PlayTone(recorder));
  // The fallback line shows the stream was redirected to a file before the recorder is stopped.
  ASSERT_TRUE(recorder.WaitFor(std::string(logvault_text::kFallback))) << recorder.Output();
  EXPECT_EQ(recorder.End(), 0);

  const std::string out = recorder.Output();
  EXPECT_NE(out.find(std::string(logvault_text::kCannotConnect) + dead), std::string::npos) << out;
  const auto files = Recordings();
  // Exactly one file is expected: the fallback for this single stream.
  ASSERT_EQ(files.size(), 1u) << out;
  EXPECT_NE(out.find(std::string(logvault_text::kFallback) + files[0]), std::string::npos) << out;
  LSoundSourceRef source = OpenWavSource(files[0]);
  ASSERT_TRUE(source->Usable());
  EXPECT_EQ(source->SampleRate(), 8000);
  // 8000·19/10 = 15200 samples, or 1.9 s.
  EXPECT_GE(source->End(), 8000 * 19 / 10);  // the whole two seconds, less the stream's edges
  std::vector<float> samples(static_cast<size_t>(source->End()));
  source->Read(samples.data(), static_cast<int32_t>(samples.size()));
  // Even after going to 8000 Hz the file still carries the 1 kHz tone as most of its energy.
  EXPECT_GT(ToneShare(samples, 1000, 8000), 0.9);
}

}  // namespace
}  // namespace aurivo
