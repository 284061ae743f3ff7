// The recording session in this process against a private sound server:
// the parts of recording control a command line does not reach (pause,
// microphone mixing), with real players and real WAV files.
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/core/Notify.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "codecs/GsmWav.h"
#include "codecs/OpenRecording.h"
#include "codecs/RecordingOutputs.h"
#include "codecs/WavCodecCatalog.h"
#include "codecs/WavReader.h"
#include "engine/RecordingSession.h"
#include "support/CodecFormats.h"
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
    if (code == static_cast<uint32_t>(SessionCode::OutputFailed))
      failures.push_back(static_cast<LOutputFailure>(message.word));
    if (auto* text = dynamic_cast<LSessionText*>(message.payload.get())) paths.push_back(text->text);
  }
  [[nodiscard]] int Count(SessionCode code) const {
    return static_cast<int>(std::count(codes.begin(), codes.end(), static_cast<int>(code)));
  }
  std::vector<int> codes;
  std::vector<std::string> paths;
  std::vector<LOutputFailure> failures;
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

// A sound server that comes straight back (same output, same name) has
// still taken the capture stream with it: the session must not go on
// listening to nothing. It ends itself as on a change of output (code 7),
// so its owner starts it again.
TEST_F(SessionOnServer, ServerThatComesStraightBackEndsTheSession) {
  ASSERT_TRUE(session->StartSession(collector));
  PumpFor(300);
  server.Kill();
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(WaitFor(SessionCode::DeviceChanged, 1)) << "the session went on with a dead capture stream";
  session->StopSession();
  // Started again, it records the next play.
  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  ASSERT_TRUE(server.Play(server.WriteWav("noise.wav", test::MakeNoise(kRate / 2, 2, 13, 0.5), 2, kRate)));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  EXPECT_EQ(collector.Count(SessionCode::OutputOpened), 1);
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

// A full disk ends the file with a header that states what is on disk and
// says so (code 3, "disk full"); a stream that finds the disk still full
// leaves no empty file; with room again, arming records the next stream.
TEST_F(SessionOnServer, FullDiskEndsTheFileTruthfullyAndLeavesNoEmptyFiles) {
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
  const auto filesInFolder = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
    return names;
  };

  ASSERT_TRUE(session->StartSession(collector));
  ASSERT_TRUE(session->ToggleRecording());
  ASSERT_TRUE(server.Play(wav));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 1));
  ASSERT_EQ(collector.Count(SessionCode::OutputOpened), 1);
  ASSERT_EQ(collector.failures, (std::vector<LOutputFailure>{LOutputFailure::kDiskFull}));
  EXPECT_FALSE(session->IsRecording());
  // The file holds what fitted, and its header says exactly that.
  const std::string first = collector.paths.at(0);
  const uint64_t size = std::filesystem::file_size(first);
  LSoundSourceRef file = OpenWavSource(first);
  EXPECT_TRUE(file->Usable());
  EXPECT_GT(file->End(), kRate / 10);
  EXPECT_EQ(46 + static_cast<uint64_t>(file->End()) * 4, size) << "the header does not match the bytes on disk";
  file.Release();

  // Still full: the next stream gets no file, not even an empty one.
  ASSERT_TRUE(session->ToggleRecording());
  const std::string small = server.WriteWav("short.wav", test::MakeNoise(kRate / 10, 2, 4, 0.5), 2, kRate);
  ASSERT_TRUE(server.Play(small));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 2));
  EXPECT_EQ(collector.failures.size(), 2u);
  EXPECT_EQ(collector.failures.back(), LOutputFailure::kDiskFull);
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{first});

  // Room again: armed, the next stream gets a file of its own.
  ASSERT_EQ(unlink(first.c_str()), 0);
  ASSERT_TRUE(session->ToggleRecording());
  ASSERT_TRUE(server.Play(small));
  ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, 3));
  session->StopSession();
  ASSERT_EQ(collector.paths.size(), 2u);
  LSoundSourceRef second = OpenWavSource(collector.paths.at(1));
  EXPECT_TRUE(second->Usable());
  EXPECT_GE(second->End(), kRate / 10 - kRate / 50);
}

// The RIFF size a WAV file's header states (0xFFFFFFFF while being written).
uint32_t RiffSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint32_t size = 0;
  in.seekg(4);
  in.read(reinterpret_cast<char*>(&size), 4);
  return size;
}

// Zero crossings per second of channel 0 over frames [from, to) of a file:
// twice the frequency of a tone.
double CrossingsPerSecond(LSoundSource& source, int64_t from, int64_t to) {
  const int channels = source.Channels();
  std::vector<float> frames(static_cast<size_t>(to - from) * channels);
  source.Seek(from);
  source.Read(frames.data(), static_cast<int32_t>(to - from));
  int crossings = 0;
  for (int64_t f = 1; f < to - from; ++f)
    if ((frames[(f - 1) * channels] < 0) != (frames[f * channels] < 0)) ++crossings;
  return crossings * static_cast<double>(source.SampleRate()) / static_cast<double>(to - from);
}

// Every output format the recording options offer away from the capture's
// own: one play gives one finished file of the right length and pitch, and
// the session stops at once afterwards.
TEST_F(SessionOnServer, EveryOutputFormatGivesOneFinishedFileOfTheRightLengthAndPitch) {
  struct Case {
    const char* name;
    LWaveFormat wav;  // tag 0: MP3 at `kbps`
    int kbps;
  };
  const Case cases[] = {
      {"pcm16 8000 mono", LWaveFormat::Pcm(8000, 1, 16), 0},
      {"pcm16 8000 stereo", LWaveFormat::Pcm(8000, 2, 16), 0},
      {"pcm8 11025 mono", LWaveFormat::Pcm(11025, 1, 8), 0},
      {"pcm16 22050 stereo", LWaveFormat::Pcm(22050, 2, 16), 0},
      {"pcm24 48000 stereo", LWaveFormat::Pcm(48000, 2, 24), 0},
      {"ima adpcm 8000 mono", test::DriverFormat(kWaveFormatImaAdpcm, 8000, 1), 0},
      {"ms adpcm 22050 stereo", test::DriverFormat(kWaveFormatAdpcm, 22050, 2), 0},
      {"gsm 8000", GsmWavFormat(8000), 0},
      {"mp3 16 kbit/s", LWaveFormat{}, 16},
  };
  constexpr double kToneHz = 440.0;
  constexpr int32_t kPlayFrames = 3 * kRate / 2;
  const std::string tone = server.WriteWav("tone.wav", test::MakeTone(kPlayFrames, 2, kRate, kToneHz, 0.5), 2, kRate);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Set(store, settings::kRecordingFormat, c.kbps ? 1 : 0));
    ASSERT_TRUE(Set(store, settings::kMp3CbrBitRate, c.kbps ? c.kbps : 224));
    if (!c.kbps) ASSERT_TRUE(LWavCodecCatalog::SaveWavFormat(c.wav));
    const size_t before = collector.paths.size();
    const int ended = collector.Count(SessionCode::StreamEnded);
    ASSERT_TRUE(session->StartSession(collector));
    ASSERT_TRUE(session->ToggleRecording());
    ASSERT_TRUE(server.Play(tone));
    ASSERT_TRUE(WaitFor(SessionCode::StreamEnded, ended + 1)) << "the stream's file was never finished";
    session->StopSession();
    session->SetMode(RecordingMode::Off);
    ASSERT_EQ(collector.paths.size(), before + 1) << "one play, one file";
    const std::string path = collector.paths.back();

    LSoundSourceRef file = OpenRecording(path);
    ASSERT_TRUE(file->Usable());
    if (!c.kbps) {
      EXPECT_NE(RiffSize(path), 0xFFFFFFFFu) << "the header was never completed";
      EXPECT_EQ(file->SampleRate(), static_cast<int32_t>(c.wav.sampleRate));
      EXPECT_EQ(file->Channels(), c.wav.channels);
    } else {
      // The session hands the encoder 22050 Hz at 16 kbit/s; it may encode lower.
      EXPECT_LE(file->SampleRate(), 22050);
    }
    const int32_t rate = file->SampleRate();
    const double seconds = static_cast<double>(file->End()) / rate;
    EXPECT_NEAR(seconds, 1.5, 0.15);
    const int64_t middle = file->End() / 2;
    EXPECT_NEAR(CrossingsPerSecond(*file, middle - rate / 2, middle + rate / 2), 2 * kToneHz, 2 * kToneHz * 0.03);
  }
}

// Waits up to 15 s until the program's log (its standard output, in the
// file `output`) holds `text`.
bool WaitForLog(const std::string& output, const std::string& text) {
  for (int i = 0; i < 750; ++i) {
    if (test::CountOccurrences(test::ReadFileText(output), text) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Stopping the program while it records at another rate than the capture's
// (SIGTERM, as a session end does) finishes the file and returns at once.
TEST_F(SessionOnServer, TerminatingTheHeadlessProgramAtAnotherRateFinishesTheFile) {
  ASSERT_TRUE(LWavCodecCatalog::SaveWavFormat(LWaveFormat::Pcm(22050, 1, 16)));
  const std::string output = home.File("stdout.txt");
  mkdir(home.File("run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", home.File("run").c_str(), 1);
  const std::string tone = server.WriteWav("tone.wav", test::MakeTone(3 * kRate, 2, kRate, 440.0, 0.5), 2, kRate);
  const std::string folder = home.File("data") + "/Orvel Software/Aurivo/Recordings";
  for (const bool midStream : {false, true}) {
    SCOPED_TRACE(midStream ? "in the middle of a stream" : "after a stream");
    std::filesystem::remove_all(folder);
    const pid_t program = test::SpawnWithOutput({AURIVO_PROGRAM_PATH, "--headless", "-start"}, output, true, false);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(WaitForLog(output, "기본 출력 장치에 성공적으로 연결되었습니다."));
    const pid_t player = server.StartPlay(tone);
    ASSERT_TRUE(WaitForLog(output, "오디오 스트림이 파일에 녹음되고 있음: "));
    if (midStream) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    } else {
      ASSERT_TRUE(test::PulseServer::WaitPlay(player));
      ASSERT_TRUE(WaitForLog(output, "오디오 스트림이 중지되었습니다."));
    }
    kill(program, SIGTERM);
    int status = -1;
    // A program stuck in a read would never end: after 10 s it is killed and fails the test.
    for (int i = 0; i < 500 && waitpid(program, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(program, &status, WNOHANG) == 0) {
      kill(program, SIGKILL);
      waitpid(program, &status, 0);
      ADD_FAILURE() << "the program did not end on SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (midStream) (void)test::PulseServer::WaitPlay(player);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(RiffSize(files[0]), 0xFFFFFFFFu) << "the header was never completed";
    LSoundSourceRef file = OpenWavSource(files[0]);
    EXPECT_EQ(file->SampleRate(), 22050);
    EXPECT_GT(file->End(), 22050 / 2);
  }
}

// Runs `aurivo --headless -start` with `environment` set, plays `wav`, and
// returns the activity log once the stream has ended.
std::string HeadlessLogOfOnePlay(const test::PulseServer& server, const test::TempDir& home, const std::string& wav,
                                 const std::vector<std::pair<std::string, std::string>>& environment) {
  const std::string output = home.File("stdout.txt");
  mkdir(home.File("run").c_str(), 0700);
  std::vector<std::string> argv = {"/usr/bin/env", "XDG_RUNTIME_DIR=" + home.File("run")};
  for (const auto& [name, value] : environment) argv.push_back(name + "=" + value);
  argv.insert(argv.end(), {AURIVO_PROGRAM_PATH, "--headless", "-start"});
  const pid_t program = test::SpawnWithOutput(argv, output, true, false);
  if (WaitForLog(output, "기본 출력 장치에 성공적으로 연결되었습니다.") && server.Play(wav))
    (void)WaitForLog(output, "오디오 스트림이 중지되었습니다.");
  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  return test::ReadFileText(output);
}

// The log says why a stream could not be recorded, in words a user can act on.
TEST_F(SessionOnServer, HeadlessLogSaysWhyNothingWasRecorded) {
  const std::string wav = server.WriteWav("noise.wav", test::MakeNoise(kRate / 2, 2, 3, 0.5), 2, kRate);
  const std::string folderText = "출력 파일을 만들 수 없습니다! 디렉토리 권한을 확인하십시오.";

  // MP3 chosen, and no encoder on PATH nor registered.
  ASSERT_TRUE(Set(store, settings::kRecordingFormat, 1));
  std::string log = HeadlessLogOfOnePlay(server, home, wav, {{"PATH", home.File("no-programs")}});
  EXPECT_NE(log.find("MP3 인코더 lame을 찾을 수 없습니다."), std::string::npos) << log;
  EXPECT_EQ(log.find(folderText), std::string::npos) << log;

  // WAV into a full file system.
  ASSERT_TRUE(Set(store, settings::kRecordingFormat, 0));
  const std::string tiny = home.File("tiny");
  ASSERT_EQ(mkdir(tiny.c_str(), 0755), 0);
  if (mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small file system";
  std::ofstream(tiny + "/filler") << std::string(64 * 1024, 'x');
  ASSERT_TRUE(Set(store, settings::kRecordingsFolder, tiny));
  log = HeadlessLogOfOnePlay(server, home, wav, {});
  umount(tiny.c_str());
  EXPECT_NE(log.find("디스크 공간이 부족하여"), std::string::npos) << log;
  EXPECT_EQ(log.find(folderText), std::string::npos) << log;
}

}  // namespace
}  // namespace aurivo
