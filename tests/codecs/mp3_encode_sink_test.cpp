// The MP3 encode sink with the real LAME encoder: what goes in decodes back
// (through our decoder and mpg123), and every way the component can fail
// ends in the failed state, a log line and no hang or leftover process.
#include "codecs/Mp3EncodeSink.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Mp3TestSupport.h"
#include "codecs/OpenRecording.h"
#include "platform/RegistryFile.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds on the steady clock since start; the failure tests use it to bound how long
// construction, writing and Finish may take.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// True only when waitpid with WNOHANG fails with ECHILD, meaning the pid is no longer a child of
// this process because the sink already reaped it. A running child gives 0 and a zombie gives its
// pid, so both count as not reaped. A zombie is reaped by this very call, so the check works only
// once per pid.
bool Reaped(pid_t pid) {
  int status;
  return pid > 0 && waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Interleaved tones, a different pitch per channel, below full scale so the
// encoder's output never clips.
std::vector<float> Tones(int64_t frames, int channels, int rate) {
  // Sized as frames times channels, interleaved. Channel 0 plays 330 Hz and channel 1 plays 550
  // Hz, both at amplitude 0.4.
  std::vector<float> out(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (330.0 + 220.0 * c) * double(i) / rate));
  return out;
}

// Signal-to-noise ratio in dB over the shorter of the two vectors. Noise is floored at 1e-20, so
// identical inputs give a large finite value instead of a division by zero. For example, a signal
// energy 100 times the noise energy gives 20 dB.
double SnrDb(const std::vector<float>& reference, const std::vector<float>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size() && i < decoded.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(reference[i]) - decoded[i]) * (double(reference[i]) - decoded[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-20));
}

// Gathers every line the sink hands to its log callback and counts the ones flagged as errors.
struct LogLines {
  std::vector<std::string> lines;
  int errors = 0;
  LMp3LogFunction Function() {
    // The lambda captures this, so the LogLines must outlive any sink that holds the function.
    return [this](std::string_view line, bool error) {
      lines.emplace_back(line);
      errors += error;
    };
  }
  // Matches a substring anywhere in any logged line.
  [[nodiscard]] bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// Keeps the test's registries and PATH apart from the machine's.
class Mp3EncodeSinkTest : public testing::Test {
protected:
  // Skips the whole test when lame is not on PATH. It saves all four variables the tests touch
  // before changing any. It then points the user config and the machine registry at files in the
  // temporary folder, so registry writes never reach the real machine.
  void SetUp() override {
    if (FindProgramOnPath("lame").empty()) GTEST_SKIP() << "lame is not installed";
    Save("XDG_CONFIG_HOME");
    Save("AURIVO_MACHINE_REGISTRY");
    Save("PATH");
    Save("TMPDIR");
    setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    setenv("AURIVO_MACHINE_REGISTRY", dir_.File("machine.txt").c_str(), 1);
  }
  // Variables that were unset before the test are unset again, not set to an empty string.
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
  }
  // Records the value and whether the variable existed at all. The two differ when a variable is
  // set but empty.
  void Save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.push_back({name, {value ? value : "", value != nullptr}});
  }
  // Writes an executable shell script into the temporary folder and returns its path. The tests
  // pass it as the sink's encoder to act out crashes, stalls and chatter.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  // Writes in blocks of block frames, and the last block is the remainder. For example, 10000
  // frames with the default 8192 go out as 8192 and then 1808.
  static void WriteBlocks(LSoundSink& sink, const std::vector<float>& frames, int32_t block = 8192) {
    const int64_t total = static_cast<int64_t>(frames.size()) / sink.Channels();
    for (int64_t at = 0; at < total; at += block)
      sink.Write(frames.data() + at * sink.Channels(), static_cast<int32_t>(std::min<int64_t>(block, total - at)));
  }
  // Our gapless decoder, through the recording opener.
  static std::vector<float> DecodeOurs(const std::string& path, int* rate, int* channels) {
    // Reads End() frames in a single Read. A negative End is clamped to zero, which gives an empty
    // vector and no Read call.
    LSoundSourceRef source = OpenRecording(path);
    *rate = source->SampleRate();
    *channels = source->Channels();
    std::vector<float> out(static_cast<size_t>(std::max<int64_t>(source->End(), 0) * source->Channels()));
    if (!out.empty()) source->Read(out.data(), static_cast<int32_t>(source->End()));
    return out;
  }

  test::TempDir dir_;
  // Each entry holds a variable name with its saved value and whether it existed.
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

struct SignalCase {
  const char* name;
  LMp3EncoderSettings settings;
  int inputChannels;
  int32_t rate;       // chosen by the sink for 44100 Hz
  int channels;       // delivered to the sink
  int fileChannels;   // in the MP3 file
  int32_t fileRate;   // LAME picks a lower rate of its own for very low bit rates
  double minimumSnr;  // dB; lossy coding of two steady tones
};

// In cbr16 the sink delivers 22050 Hz mono, but the file holds 16000 Hz. That case only has its
// length checked, so its minimum SNR of 0 is never tested.
std::vector<SignalCase> SignalCases() {
  LMp3EncoderSettings vbr;
  vbr.constantBitRate = false;
  vbr.vbrQuality = 2;
  LMp3EncoderSettings low;
  low.cbrBitRate = 16;
  LMp3EncoderSettings narrow;
  narrow.constantBitRate = false;
  narrow.vbrMinBitRate = 24;
  narrow.vbrMaxBitRate = 160;
  LMp3EncoderSettings mono;
  mono.cbrBitRate = 128;
  mono.channelMode = kMp3ModeMono;
  return {{"cbr224", {}, 2, 44100, 2, 2, 44100, 30},
          {"vbr", vbr, 2, 44100, 2, 2, 44100, 25},
          {"vbr24to160", narrow, 2, 22050, 2, 2, 22050, 15},
          {"cbr16", low, 2, 22050, 1, 1, 16000, 0},
          {"downmix", mono, 2, 44100, 2, 1, 44100, 20}};
}

TEST_F(Mp3EncodeSinkTest, AKnownSignalDecodesBack) {
  // The sink is always offered 44100 Hz. The rate and channel count it settles on are what the
  // case checks.
  for (const SignalCase& c : SignalCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(std::string(c.name) + ".mp3");
    LogLines log;
    LMp3EncodeSink sink(path, c.settings, 44100, c.inputChannels, {{}, log.Function()});
    ASSERT_FALSE(sink.Failed());
    EXPECT_EQ(sink.SampleRate(), c.rate);
    EXPECT_EQ(sink.Channels(), c.channels);
    // rfind with position 0 is a starts-with test: the command line must begin with the quoted
    // lame path followed by a space.
    EXPECT_EQ(sink.CommandLine().rfind("\"" + FindProgramOnPath("lame") + "\" ", 0), 0u) << sink.CommandLine();
    // Exactly one line, the command line, is logged before any audio is written.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], sink.CommandLine());
    // For example, at 44100 Hz this is 89434 frames, 77.6 MPEG-1 frames of 1152 samples, so the
    // last MP3 frame is partial.
    const int64_t frames = c.rate * 2 + 1234;  // not a whole number of MP3 frames
    const std::vector<float> input = Tones(frames, c.channels, c.rate);
    // Blocks of 5000 frames don't line up with the 8192-frame default or with MP3 frames.
    WriteBlocks(sink, input, 5000);
    EXPECT_EQ(sink.FramesWritten(), frames);
    // The pid is taken before Finish so that Reaped can confirm afterwards that Finish collected
    // the encoder.
    const pid_t pid = sink.ComponentPid();
    sink.Finish();
    EXPECT_FALSE(sink.Failed());
    EXPECT_EQ(log.errors, 0);
    EXPECT_TRUE(Reaped(pid));

    // What the file should hold: the input, downmixed where the encoder does.
    std::vector<float> expected = input;
    if (c.fileChannels < c.channels) {
      // Mono downmix is the mean of the two channels, one sample per frame.
      expected.resize(static_cast<size_t>(frames));
      for (int64_t i = 0; i < frames; ++i) expected[i] = 0.5f * (input[2 * i] + input[2 * i + 1]);
    }
    int rate = 0, channels = 0;
    const std::vector<float> ours = DecodeOurs(path, &rate, &channels);
    EXPECT_EQ(rate, c.fileRate);
    EXPECT_EQ(channels, c.fileChannels);
    // Only the duration is compared here. The continue skips the SNR and mpg123 checks for the
    // resampled case.
    if (c.fileRate != c.rate) {  // resampled by LAME, whose tag then leaves its padding in
      // For example, 45334 frames at 22050 Hz is 2.056 s, and the decoded 16000 Hz file must last
      // within 0.15 s of that.
      EXPECT_NEAR(double(ours.size()) / c.fileChannels / c.fileRate, double(frames) / c.rate, 0.15);  // a frame or two of padding
      continue;
    }
    // Exact equality shows our decoder trimmed the encoder delay and padding to the input length.
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_GT(SnrDb(expected, ours), c.minimumSnr);

    // mpg123's gapless decode is a second, independent check of the same file.
    const std::vector<float> oracle = test::Mpg123Decode(dir_, test::ReadFile(path), true, c.name);
    EXPECT_EQ(oracle.size(), expected.size());
    EXPECT_GT(SnrDb(expected, oracle), c.minimumSnr);
  }
}

TEST_F(Mp3EncodeSinkTest, ShortStreamsArePaddedWithSilence) {
  struct Case {
    int64_t frames;
    bool padded;
  };
  // The cases bracket a threshold between 8191 and 8192 frames, and zero frames is padded too.
  // Each padded stream gains kMp3MinimumStreamFrames frames.
  for (const Case& c : {Case{1000, true}, Case{8191, true}, Case{8192, false}, Case{0, true}}) {
    SCOPED_TRACE(c.frames);
    const std::string path = dir_.File("short" + std::to_string(c.frames) + ".mp3");
    LSoundSinkRef sink = CreateMp3EncodeSink(path, 44100, 2, {});
    const std::vector<float> input = Tones(c.frames, 2, 44100);
    WriteBlocks(*sink, input);
    EXPECT_EQ(PadShortMp3Stream(*sink, sink->FramesWritten()), c.padded);
    // The file is decoded only after the sink is released.
    sink.Release();
    int rate, channels;
    const std::vector<float> decoded = DecodeOurs(path, &rate, &channels);
    const int64_t expected = c.frames + (c.padded ? kMp3MinimumStreamFrames : 0);
    EXPECT_EQ(static_cast<int64_t>(decoded.size()) / 2, expected);
    if (!c.padded) continue;
    double tail = 0;  // the padding decodes as (near) silence
    // The first 2048 frames after the tones are skipped, because coded signal can spill past the
    // input's end. The peak of everything after that must stay below 0.01.
    for (size_t i = static_cast<size_t>(c.frames + 2048) * 2; i < decoded.size(); ++i)
      tail = std::max(tail, double(std::fabs(decoded[i])));
    EXPECT_LT(tail, 0.01);
  }
  // Only MP3 sinks that work are padded.
  LNullSink null;
  // A sink that is not an MP3 encode sink is never padded.
  EXPECT_FALSE(PadShortMp3Stream(null, 0));
}

TEST_F(Mp3EncodeSinkTest, WriteAllocatesNothing) {
  LMp3EncodeSink sink(dir_.File("alloc.mp3"), {}, 44100, 2);
  ASSERT_FALSE(sink.Failed());
  const std::vector<float> input = Tones(20000, 2, 44100);
  // This first write stays outside the counter so that one-time allocations are not counted.
  sink.Write(input.data(), 20000);  // first write: page-ins, lazy set-up in the C library
  size_t allocations;
  {
    test::ScopedAllocationCounter counter;
    // Writes alternate between 20000 frames, longer than the sink's buffer, and 777 frames.
    // WriteSilence goes through the same check.
    for (int i = 0; i < 20; ++i) sink.Write(input.data(), i % 2 ? 20000 : 777);  // longer than the buffer, and short
    sink.WriteSilence(9000);
    allocations = counter.Count();
  }
  EXPECT_EQ(allocations, 0u);
  sink.Finish();
  EXPECT_FALSE(sink.Failed());
}

// Lookup order shown here: the user registry beats the machine registry, and both beat PATH. A
// value naming a missing file or a folder is passed over. An unknown component gives an empty
// path, and EnsureComponent fails for it.
TEST_F(Mp3EncodeSinkTest, ComponentIsFoundByRegistryThenPath) {
  const std::string userEncoder = Script("user-enc", "exit 0");
  const std::string machineEncoder = Script("machine-enc", "exit 0");
  const std::string key = "Software\\Orvel Software\\Components\\mp3enc";
  LRegistryFile user(LRegistryRoot::kCurrentUser), machine(dir_.File("machine.txt"), true);
  ASSERT_TRUE(machine.SetText(key, "Path", machineEncoder));
  EXPECT_EQ(LocateComponent("mp3enc"), machineEncoder);
  ASSERT_TRUE(user.SetText(key, "Path", userEncoder));
  EXPECT_EQ(LocateComponent("mp3enc"), userEncoder);
  // A value naming no file does not count; the next place is asked.
  ASSERT_TRUE(user.SetText(key, "Path", dir_.File("gone")));
  EXPECT_EQ(LocateComponent("mp3enc"), machineEncoder);
  ASSERT_TRUE(machine.SetText(key, "Path", dir_.Path()));  // a folder is no file
  EXPECT_EQ(LocateComponent("mp3enc"), FindProgramOnPath("lame"));
  EXPECT_EQ(LocateComponent("othercomp"), "");
  EXPECT_TRUE(EnsureComponent("mp3enc"));
  EXPECT_FALSE(EnsureComponent("othercomp"));
}

// The registry points at a missing file and PATH holds only the temporary folder, so lame cannot
// be found. Construction must fail at once, log one error and leave no output file.
TEST_F(Mp3EncodeSinkTest, AMissingEncoderFailsAtOnce) {
  LRegistryFile user(LRegistryRoot::kCurrentUser);
  ASSERT_TRUE(user.SetText("Software\\Orvel Software\\Components\\mp3enc", "Path", dir_.File("no-such-lame")));
  setenv("PATH", dir_.Path().c_str(), 1);
  LogLines log;
  const auto start = Clock::now();
  LMp3EncodeSink sink(dir_.File("out.mp3"), {}, 44100, 2, {{}, log.Function()});
  EXPECT_TRUE(sink.Failed());
  EXPECT_FALSE(sink.ComponentPid() > 0);
  const std::vector<float> input = Tones(8192, 2, 44100);
  sink.Write(input.data(), 8192);
  sink.Finish();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(log.errors, 1);
  EXPECT_TRUE(log.Has("mp3enc was not found"));
  EXPECT_FALSE(PathExists(dir_.File("out.mp3")));
}

TEST_F(Mp3EncodeSinkTest, AnEncoderDyingMidStreamFailsTheSink) {
  // Takes about a quarter second of audio, then leaves with an error.
  LMp3SinkOptions options;
  // The script reads 50000 bytes, then exits with status 3. Five seconds of audio makes sure the
  // writes run past what it takes.
  options.executable = Script("dies", "head -c 50000 > /dev/null; exit 3");
  LogLines log;
  options.log = log.Function();
  const auto start = Clock::now();
  LMp3EncodeSink sink(dir_.File("out.mp3"), {}, 44100, 2, options);
  ASSERT_FALSE(sink.Failed());
  const pid_t pid = sink.ComponentPid();
  WriteBlocks(sink, Tones(44100 * 5, 2, 44100));
  EXPECT_TRUE(sink.Failed());
  EXPECT_LT(sink.FramesWritten(), 44100 * 5);
  sink.Finish();
  EXPECT_LT(MsSince(start), kMp3FinishWaitMs);
  EXPECT_TRUE(log.Has("stopped taking input"));
  EXPECT_TRUE(log.Has("exited with status 3"));
  EXPECT_TRUE(Reaped(pid));
}

// Sends the process's standard error to a file for the life of the guard.
class StderrCapture {
public:
  // The original standard error is saved with dup and the file is put in its place with dup2. The
  // extra descriptor is then closed, because fd 2 now refers to the file.
  explicit StderrCapture(const std::string& path) : saved_(dup(STDERR_FILENO)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  // Puts the saved descriptor back on fd 2 and closes the copy.
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

private:
  int saved_;
};

// The encoder's banner, progress and warnings never reach the program's own
// output; when it fails, its last words end the error line.
TEST_F(Mp3EncodeSinkTest, TheEncodersOwnOutputIsKeptOutOfTheWay) {
  struct Case {
    const char* name;
    std::string executable;  // empty: lame
    bool fails;
  };
  // The chatty script writes a banner, a defaults line, an empty line and a carriage-return
  // progress line. It then drains its input and ends with an error line and exit 2.
  const Case cases[] = {
      {"lame", "", false},
      {"chatty and failing",
       Script("chatty", "echo 'Encoder 1.0 banner' >&2; echo 'using defaults' >&2; echo >&2; "
                        "printf 'progress 10%%\\r' >&2; cat > /dev/null; "
                        "echo 'Error: cannot write the output' >&2; exit 2"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string errors = dir_.File("stderr.txt");
    LogLines log;
    {
      StderrCapture capture(errors);
      LMp3SinkOptions options;
      options.executable = c.executable;
      options.log = log.Function();
      LMp3EncodeSink sink(dir_.File("out.mp3"), {}, 44100, 2, options);
      WriteBlocks(sink, Tones(44100, 2, 44100));
      sink.Finish();
      EXPECT_EQ(sink.Failed(), c.fails);
    }
    EXPECT_EQ(test::ReadFileText(errors), "") << "the encoder wrote on the program's standard error";
    ASSERT_FALSE(log.lines.empty());
    // " --cbr " shows up in the first line even with default settings, which marks it as the
    // logged command line.
    EXPECT_NE(log.lines.front().find(" --cbr "), std::string::npos) << "the command line is logged first";
    EXPECT_EQ(log.errors, c.fails ? 1 : 0);
    if (c.fails) {
      // The expected text is the last three non-empty lines joined by " / ", with the blank line
      // and the carriage return gone.
      EXPECT_TRUE(log.Has("the encoder said: using defaults / progress 10% / Error: cannot write the output"));
      EXPECT_FALSE(log.Has("banner")) << "only the last lines are kept";
    }
  }
}

TEST_F(Mp3EncodeSinkTest, AnEncoderThatDoesNotFinishIsStopped) {
  struct Case {
    const char* name;
    const char* body;
    int32_t stallMs;
    const char* logged;
  };
  // One reads everything but never exits; one stops reading altogether.
  const Case cases[] = {{"lingers", "cat > /dev/null; exec sleep 60", kMp3PipeStallMs, "did not finish within 5000 ms"},
                        {"hangs", "exec sleep 60", 300, "took no input for 300 ms"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    // The aggregate order is executable, log function, stall limit in milliseconds.
    LMp3SinkOptions options{Script(c.name, c.body), log.Function(), c.stallMs};
    LMp3EncodeSink sink(dir_.File("out.mp3"), {}, 44100, 2, options);
    const pid_t pid = sink.ComponentPid();
    const auto start = Clock::now();
    WriteBlocks(sink, Tones(44100 * 2, 2, 44100));
    sink.Finish();
    const int64_t elapsed = MsSince(start);
    // Both cases must wait out the full finish timeout and then stop the encoder within three more
    // seconds.
    EXPECT_GE(elapsed, kMp3FinishWaitMs);
    EXPECT_LT(elapsed, kMp3FinishWaitMs + 3000);
    EXPECT_TRUE(sink.Failed());
    EXPECT_TRUE(log.Has(c.logged));
    EXPECT_TRUE(log.Has("did not finish"));
    EXPECT_TRUE(Reaped(pid));
  }
}

TEST_F(Mp3EncodeSinkTest, OutputFoldersThatCannotTakeTheFileFail) {
  const std::string file = dir_.File("plain.txt");
  std::ofstream(file) << "x";
  // A missing folder, a path under a regular file, a relative folder that doesn't exist, and an
  // empty path. Each must fail at construction without starting a process.
  std::vector<std::string> paths = {dir_.File("missing/out.mp3"), file + "/out.mp3", "out-of-nowhere/x.mp3", ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    LogLines log;
    LMp3EncodeSink sink(path, {}, 44100, 2, {{}, log.Function()});
    EXPECT_TRUE(sink.Failed());
    EXPECT_LE(sink.ComponentPid(), 0);
    EXPECT_TRUE(log.Has("does not exist or cannot be written"));
  }
  // A folder that exists but refuses new files. Root may write anywhere
  // permissions allow, so it is given one no file can be made in.
  const std::string locked = dir_.File("locked");
  mkdir(locked.c_str(), 0555);
  // Root ignores the 0555 mode, so it gets a path under /proc/self, where no file can be created.
  const std::string path = geteuid() == 0 ? "/proc/self/out.mp3" : locked + "/out.mp3";
  LogLines log;
  LMp3EncodeSink sink(path, {}, 44100, 2, {{}, log.Function()});
  const pid_t pid = sink.ComponentPid();
  WriteBlocks(sink, Tones(44100, 2, 44100));
  sink.Finish();
  EXPECT_TRUE(sink.Failed());
  EXPECT_GE(log.errors, 1);
  // The encoder may or may not have been started before the failure, so reaping is checked only
  // when it was.
  if (pid > 0) {
    EXPECT_TRUE(Reaped(pid));
  }
  EXPECT_FALSE(PathExists(path));
}

TEST_F(Mp3EncodeSinkTest, PathsTheCommandLineCannotCarryGoThroughATemporaryName) {
  const std::string temp = dir_.File("tmp");
  mkdir(temp.c_str(), 0700);
  setenv("TMPDIR", temp.c_str(), 1);
  const std::string korean = dir_.File("녹음");
  mkdir(korean.c_str(), 0700);
  struct Case {
    std::string output;
    std::string temporaryFolder;
  };
  // A non-ASCII or quoted file name gets a temporary name in its own folder. A file in a non-ASCII
  // folder gets one in TMPDIR.
  const Case cases[] = {{dir_.File("2024-03-05 녹음.mp3"), dir_.Path()},
                        {korean + "/plain.mp3", temp},
                        {dir_.File("say \"hi\".mp3"), dir_.Path()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    LogLines log;
    LMp3EncodeSink sink(c.output, {}, 44100, 2, {{}, log.Function()});
    ASSERT_FALSE(sink.Failed());
    const std::string tmp = sink.TemporaryPath();
    // The temporary name starts with the folder, the process id and the thread id, and ends in
    // .tmp. It is the last argument on the command line and needs no temporary name itself.
    const std::string prefix = c.temporaryFolder + "/" + std::to_string(getpid()) + "-" + std::to_string(gettid()) + "-";
    EXPECT_EQ(tmp.rfind(prefix, 0), 0u) << tmp;
    EXPECT_EQ(tmp.substr(tmp.size() - 4), ".tmp");
    std::vector<std::string> arguments;
    ASSERT_TRUE(SplitCommandLine(sink.CommandLine(), &arguments));
    EXPECT_EQ(arguments.back(), tmp);
    EXPECT_FALSE(NeedsTemporaryName(tmp));
    WriteBlocks(sink, Tones(30000, 2, 44100));
    sink.Finish();
    EXPECT_FALSE(sink.Failed());
    EXPECT_FALSE(PathExists(tmp));
    int rate, channels;
    // After Finish the temporary file is gone. The output decodes to 30000 frames times 2
    // channels, which is 60000 samples.
    EXPECT_EQ(DecodeOurs(c.output, &rate, &channels).size(), 60000u);
  }
  // Each try takes a new number, so two sinks never share a name.
  const std::string a = Mp3TemporaryPath(dir_.File("가.mp3")), b = Mp3TemporaryPath(dir_.File("가.mp3"));
  EXPECT_NE(a, b);
  // A plain ASCII path needs no temporary name, so the function returns an empty string.
  EXPECT_EQ(Mp3TemporaryPath(dir_.File("plain.mp3")), "");
}

}  // namespace
}  // namespace aurivo
