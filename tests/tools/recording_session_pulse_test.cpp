// The recording session in this process against a private sound server:
// the parts of recording control a command line does not reach (pause,
// microphone mixing), with real players and real WAV files.
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/Notify.h"
#include "app/NotifyCodes.h"
#include "app/SettingsKeys.h"
#include "codecs/RecordingOutputs.h"
#include "codecs/WavReader.h"
#include "engine/RecordingSession.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

constexpr int32_t kRate = 44100;

class Collector final : public LNotifyTarget {
public:
  explicit Collector(LNotifyLoop& loop) : LNotifyTarget(loop) {}
  void OnMessage(LNotifyMessage& message) override {
    const uint32_t code = message.message - kSessionMessageBase;
    if (code == static_cast<uint32_t>(SessionCode::Levels) || code == static_cast<uint32_t>(SessionCode::RecordedTime)) return;
    codes.push_back(static_cast<int>(code));
    if (auto* text = dynamic_cast<LSessionText*>(message.payload.get())) paths.push_back(text->text);
  }
  [[nodiscard]] int Count(SessionCode code) const {
    return static_cast<int>(std::count(codes.begin(), codes.end(), static_cast<int>(code)));
  }
  std::vector<int> codes;
  std::vector<std::string> paths;
};

std::vector<float> ReadAllFrames(const std::string& path) {
  LSoundSourceRef source = OpenWavSource(path);
  std::vector<float> frames(static_cast<size_t>(source->End()) * 2);
  source->Read(frames.data(), static_cast<int32_t>(source->End()));
  return frames;
}

// The shift d (frames) for which recorded[f] best matches played[f + d],
// searched over [from, to) by the sum of products on the left channel over
// `probe` frames from recorded frame `at`.
int64_t BestShift(const std::vector<float>& recorded, const std::vector<float>& played, int64_t at, size_t probe,
                  int64_t from, int64_t to) {
  double best = -1e30;
  int64_t where = from - 1;
  for (int64_t d = from; d < to; ++d) {
    if (at + d < 0 || static_cast<size_t>(at + d + static_cast<int64_t>(probe)) * 2 > played.size()) continue;
    double sum = 0;
    for (size_t i = 0; i < probe; ++i) sum += recorded[(at + i) * 2] * played[(at + d + i) * 2];
    if (sum > best) best = sum, where = d;
  }
  return where;
}

int16_t ToPcm(float v) { return static_cast<int16_t>(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))); }

// Finds frames of a noise signal exactly: four samples name a position.
class NoiseIndex {
public:
  explicit NoiseIndex(const std::vector<int16_t>& noise) {
    for (size_t f = 0; f + 2 <= noise.size() / 2; ++f) index_.emplace(Key(&noise[f * 2]), static_cast<int64_t>(f));
  }
  // The noise frame that recorded frame `f` is, or -1.
  int64_t Find(const std::vector<float>& recorded, size_t f) const {
    int16_t samples[4];
    for (int i = 0; i < 4; ++i) samples[i] = ToPcm(recorded[f * 2 + i]);
    const auto it = index_.find(Key(samples));
    return it == index_.end() ? -1 : it->second;
  }

private:
  static uint64_t Key(const int16_t* s) {
    uint64_t key = 0;
    for (int i = 0; i < 4; ++i) key = (key << 16) | static_cast<uint16_t>(s[i]);
    return key;
  }
  std::unordered_map<uint64_t, int64_t> index_;
};

std::vector<float> ToFloat(const std::vector<int16_t>& samples) {
  std::vector<float> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] / 32768.0f;
  return out;
}

class SessionOnServer : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server.Running()) GTEST_SKIP() << "pulseaudio is not available";
    setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    devices = CreateSoundDevices();
    outputs = std::make_unique<LFileOutputs>(store);
    session = std::make_unique<LRecordingSession>(CreateCaptureDevice(), CreateCaptureDevice(), *devices, *outputs,
                                                  store, queue);
  }
  void TearDown() override {
    if (session) session->StopSession();
  }
  bool WaitFor(SessionCode code, int count, int32_t ms = 15000) {
    return queue.PumpUntil([&] { return collector.Count(code) >= count; }, ms);
  }
  void PumpFor(int32_t ms) { queue.PumpUntil([] { return false; }, ms); }

  test::PulseServer server;
  test::TempDir home;
  LSettingsStore store;
  LNotifyQueue queue;
  Collector collector{queue};
  std::unique_ptr<LSoundDevices> devices;
  std::unique_ptr<LFileOutputs> outputs;
  std::unique_ptr<LRecordingSession> session;
};

TEST_F(SessionOnServer, PausedPartIsMissingFromTheOneFile) {
  const std::vector<int16_t> noise = test::MakeNoise(4 * kRate, 2, 5, 0.5);
  const std::vector<float> played = ToFloat(noise);
  const std::string wav = server.WriteWav("noise.wav", noise, 2, kRate);
  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  const pid_t player = server.StartPlay(wav);
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  PumpFor(800);
  session->Pause();
  PumpFor(1000);
  session->Resume();
  ASSERT_TRUE(test::PulseServer::WaitPlay(player));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  ASSERT_EQ(collector.Count(SessionCode::OutputOpened), 1);
  session->StopSession();

  const std::vector<float> recorded = ReadAllFrames(collector.paths.at(0));
  const int64_t frames = static_cast<int64_t>(recorded.size() / 2);
  // Map the file onto the played noise every 10 ms: the shift between them
  // is constant but for one jump, the length of the pause.
  const NoiseIndex index(noise);
  std::vector<int64_t> shifts;
  for (size_t f = 0; f + 2 < recorded.size() / 2; f += kRate / 100) {
    const int64_t played = index.Find(recorded, f);
    if (played >= 0) shifts.push_back(played - static_cast<int64_t>(f));
  }
  ASSERT_GT(shifts.size(), 200u);
  int jumps = 0;
  int64_t jump = 0;
  for (size_t i = 1; i < shifts.size(); ++i) {
    if (shifts[i] != shifts[i - 1]) ++jumps, jump = shifts[i] - shifts[i - 1];
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_GT(jump, kRate / 2) << "the paused part is in the file";
  EXPECT_LT(jump, 3 * kRate / 2);
  // Everything after the pause is in the same file, to the end of the play.
  EXPECT_NEAR(static_cast<double>(shifts.back() + frames), 4.0 * kRate, kRate / 5);
}

// Maps recorded frames onto the played noise every 10 ms: the differences
// (played frame − recorded frame) in file order, for frames found.
std::vector<int64_t> ShiftsAgainst(const std::vector<int16_t>& noise, const std::vector<float>& recorded) {
  const NoiseIndex index(noise);
  std::vector<int64_t> shifts;
  for (size_t f = 0; f + 2 < recorded.size() / 2; f += kRate / 100) {
    const int64_t played = index.Find(recorded, f);
    if (played >= 0) shifts.push_back(played - static_cast<int64_t>(f));
  }
  return shifts;
}

// A busy machine can keep the sound server off the processor for longer
// than the three 50 ms polls that end a stream. The stream is still playing
// then; its audio is late, not over. Stopping the server outright stands in
// for the worst of that, and is certain where a busy loop is not.
TEST_F(SessionOnServer, ServerStalledMidPlayStillGivesOneFileWithEveryFrame) {
  constexpr int32_t kStallMs = 500;  // far over three polls, far under the capture's stall limit
  const std::vector<int16_t> noise = test::MakeNoise(3 * kRate, 2, 11, 0.5);
  const std::string wav = server.WriteWav("noise.wav", noise, 2, kRate);
  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  const pid_t player = server.StartPlay(wav);
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  PumpFor(1000);
  ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
  PumpFor(kStallMs);
  ASSERT_EQ(kill(server.Pid(), SIGCONT), 0);
  ASSERT_TRUE(test::PulseServer::WaitPlay(player));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  PumpFor(300);
  session->StopSession();
  EXPECT_EQ(collector.Count(SessionCode::StreamStarted), 1);
  EXPECT_EQ(collector.Count(SessionCode::StreamEnded), 1);
  ASSERT_EQ(collector.Count(SessionCode::OutputOpened), 1) << "the stalled play was cut into several files";

  // One unbroken run of the noise, to its last frame.
  const std::vector<float> recorded = ReadAllFrames(collector.paths.at(0));
  const std::vector<int64_t> shifts = ShiftsAgainst(noise, recorded);
  ASSERT_GT(shifts.size(), 250u);
  EXPECT_EQ(std::count(shifts.begin(), shifts.end(), shifts.front()), static_cast<ptrdiff_t>(shifts.size()))
      << "frames lost or repeated around the stall";
  const int64_t frames = static_cast<int64_t>(recorded.size() / 2);
  EXPECT_NEAR(static_cast<double>(shifts.front() + frames), 3.0 * kRate, kRate / 10);
}

// The other side of that patience: a server that is gone owes nothing. The
// stream ends, its file is finished, and since the default output has gone
// with the server the session reports that (code 7) and stops.
TEST_F(SessionOnServer, ServerGoneMidPlayEndsTheStreamAndKeepsTheFile) {
  const std::string wav = server.WriteWav("noise.wav", test::MakeNoise(4 * kRate, 2, 12, 0.5), 2, kRate);
  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  const pid_t player = server.StartPlay(wav);
  ASSERT_TRUE(WaitFor(SessionCode::OutputOpened, 1));
  PumpFor(500);
  server.Kill();
  (void)test::PulseServer::WaitPlay(player);
  ASSERT_TRUE(WaitFor(SessionCode::DeviceChanged, 1)) << "a dead server kept the stream open";
  EXPECT_EQ(collector.Count(SessionCode::StreamEnded), 0);
  session->StopSession();
  LSoundSourceRef file = OpenWavSource(collector.paths.at(0));
  EXPECT_TRUE(file->Usable());
  EXPECT_GT(file->End(), kRate / 4);
}

TEST_F(SessionOnServer, MicrophoneOnRecordsTheSum) {
  const std::vector<int16_t> noise = test::MakeNoise(2 * kRate, 2, 9, 0.25);
  const std::vector<float> played = ToFloat(noise);
  const std::string wav = server.WriteWav("noise.wav", noise, 2, kRate);
  session->SetMicrophone(true);
  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  session->StopSession();

  const std::vector<float> recorded = ReadAllFrames(collector.paths.at(0));
  // The file begins within a few milliseconds of the play.
  const int64_t at = kRate / 4;
  const int64_t shift = BestShift(recorded, played, at, 4096, -int64_t{kRate} / 10, int64_t{kRate} / 50);
  const int64_t offset = -shift;  // recorded frame of played frame 0
  // What is left after taking the played noise away is the microphone's
  // 440 Hz sine: count its zero crossings over the last second of the play.
  const int64_t from = std::max<int64_t>(offset, 0) + kRate / 2;
  const int64_t to = std::min<int64_t>(offset + 3 * kRate / 2, static_cast<int64_t>(recorded.size() / 2));
  ASSERT_GT(to - from, kRate / 2);
  int crossings = 0;
  double energy = 0;
  float previous = 0;
  for (int64_t f = from; f < to; ++f) {
    const float residual = recorded[f * 2] - played[(f - offset) * 2];
    energy += residual * residual;
    if ((previous < 0) != (residual < 0) && f > from) ++crossings;
    previous = residual;
  }
  const double seconds = static_cast<double>(to - from) / kRate;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(to - from)), 0.005) << "no microphone in the file";
  EXPECT_NEAR(crossings / seconds, 880.0, 60.0);
}

TEST_F(SessionOnServer, FullDiskEndsTheFileAndTheNextStreamTriesAgain) {
  // A 64 KiB file system holds under half a second of CD-quality audio.
  const std::string folder = home.File("tiny");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system";
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{folder};
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, folder));
  const std::string wav = server.WriteWav("noise.wav", test::MakeNoise(kRate, 2, 3, 0.5), 2, kRate);

  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  ASSERT_EQ(collector.Count(SessionCode::OutputOpened), 1);
  // The file holds what fitted, with a header a reader accepts.
  LSoundSourceRef first = OpenWavSource(collector.paths.at(0));
  EXPECT_TRUE(first->Usable());
  EXPECT_GT(first->End(), 0);
  EXPECT_LT(first->End(), kRate / 2);
  first.Release();

  // Room again: the next stream gets a file of its own.
  ASSERT_EQ(unlink(collector.paths.at(0).c_str()), 0);
  session->OnStreamEnded();
  const std::string small = server.WriteWav("short.wav", test::MakeNoise(kRate / 10, 2, 4, 0.5), 2, kRate);
  ASSERT_TRUE(server.Play(small));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 2));
  ASSERT_EQ(collector.Count(SessionCode::OutputOpened), 2);
  session->StopSession();
  LSoundSourceRef second = OpenWavSource(collector.paths.at(1));
  EXPECT_TRUE(second->Usable());
  EXPECT_GE(second->End(), kRate / 10 - kRate / 50);
}

}  // namespace
}  // namespace aurivo
