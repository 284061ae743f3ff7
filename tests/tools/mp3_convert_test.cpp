// aurivo-tool convert --format mp3, run as a real process with the real
// encoder and settings kept in a private registry.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/OpenRecording.h"
#include "codecs/WavWriter.h"
#include "platform/RegistryFile.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<float> Tone(int frames, int channels, int rate) {
  std::vector<float> block(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      block[size_t(i) * channels + c] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (440 + 200 * c) * i / rate));
  return block;
}

class Mp3Convert : public testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
  }
  // Runs the tool with the test's settings; `path` replaces PATH when given.
  int Tool(const std::string& args, std::string* out = nullptr, const std::string& path = {}) {
    return test::RunCommand(Environment(path) + " " + AURIVO_TOOL_PATH + " " + args + " 2>/dev/null", out);
  }
  // The same with standard error kept; `limitKiB` > 0 caps the size of any
  // file written (the encoder's too): a full disk without needing one.
  int ToolWithErrors(const std::string& args, std::string* err, int limitKiB = 0) {
    const std::string errors = dir_.File("stderr.txt");
    std::string command = Environment({}) + " " + AURIVO_TOOL_PATH + " " + args;
    if (limitKiB > 0) command = "ulimit -f " + std::to_string(limitKiB) + "; trap '' XFSZ; exec " + command;
    const int status = test::RunCommand("bash -c \"" + command + "\" 2>'" + errors + "'");
    *err = test::ReadFileText(errors);
    test::RunCommand("rm -f '" + errors + "'");
    return status;
  }
  std::string Environment(const std::string& path) const {
    std::string env = "env XDG_CONFIG_HOME='" + dir_.File("config") + "' AURIVO_MACHINE_REGISTRY='" +
                      dir_.File("machine.txt") + "'";
    if (!path.empty()) env += " PATH='" + path + "'";
    return env;
  }
  std::string Wav(const std::string& name, int frames, int channels, int rate) {
    const std::string path = dir_.File(name);
    LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(rate, channels, 16));
    const std::vector<float> tone = Tone(frames, channels, rate);
    sink->Write(tone.data(), frames);
    return path;
  }
  void StoreMp3(const char* key, const char* value) {
    LRegistryFile user(dir_.File("config/Orvel Software/registry.txt"), true);
    ASSERT_TRUE(user.SetText("Software\\Orvel Software\\Aurivo\\MP3Encoder", key, value));
  }
  std::map<std::string, std::string> Info(const std::string& file) {
    std::string out;
    EXPECT_EQ(Tool("info '" + file + "'", &out), 0);
    return KeyValues(out);
  }

  test::TempDir dir_;
};

TEST_F(Mp3Convert, EncodesWithTheGivenRateControl) {
  const std::string wav = Wav("in.wav", 44100 + 333, 2, 44100);
  for (const std::string option : {"--cbr 128", "--vbr 2", ""}) {
    SCOPED_TRACE(option);
    const std::string mp3 = dir_.File("out.mp3");
    ASSERT_EQ(Tool("convert --format mp3 " + option + " '" + wav + "' '" + mp3 + "'"), 0);
    const auto info = Info(mp3);
    EXPECT_EQ(info.at("reader"), "mp3");
    EXPECT_EQ(info.at("rate"), "44100");
    EXPECT_EQ(info.at("channels"), "2");
    EXPECT_EQ(info.at("frames"), "44433");
    // The tones come back: compare with the input after decoding.
    LSoundSourceRef source = OpenRecording(mp3);
    std::vector<float> decoded(size_t(source->End()) * 2);
    source->Read(decoded.data(), static_cast<int32_t>(source->End()));
    const std::vector<float> tone = Tone(44433, 2, 44100);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
      signal += double(tone[i]) * tone[i];
      noise += (double(tone[i]) - decoded[i]) * (double(tone[i]) - decoded[i]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 25);
  }
}

TEST_F(Mp3Convert, StoredSettingsChooseRateAndChannels) {
  // 16 kbit/s: a stereo stream goes to the encoder as mono.
  StoreMp3("CBRBitRate", "16");
  const std::string stereo = Wav("stereo.wav", 22050, 2, 22050);
  ASSERT_EQ(Tool("convert --format mp3 '" + stereo + "' '" + dir_.File("low.mp3") + "'"), 0);
  EXPECT_EQ(Info(dir_.File("low.mp3")).at("channels"), "1");
  // 224 kbit/s needs an MPEG-1 rate: an 8 kHz source is converted to 44.1 kHz.
  StoreMp3("CBRBitRate", "224");
  const std::string narrow = Wav("narrow.wav", 8000, 1, 8000);
  ASSERT_EQ(Tool("convert --format mp3 '" + narrow + "' '" + dir_.File("up.mp3") + "'"), 0);
  const auto info = Info(dir_.File("up.mp3"));
  EXPECT_EQ(info.at("rate"), "44100");
  EXPECT_EQ(info.at("channels"), "1");
  EXPECT_NEAR(std::stod(info.at("frames")), 44100, 100);
}

TEST_F(Mp3Convert, RefusesBadArgumentsAndReportsAMissingEncoder) {
  const std::string wav = Wav("in.wav", 4410, 2, 44100);
  const std::string mp3 = dir_.File("out.mp3");
  for (const std::string args : {"--cbr 999", "--vbr 10", "--cbr 128 --vbr 2", "--cbr", "--bogus 1"})
    EXPECT_EQ(Tool("convert --format mp3 " + args + " '" + wav + "' '" + mp3 + "'"), 2) << args;
  EXPECT_EQ(Tool("convert --format mp3 '" + dir_.File("none.wav") + "' '" + mp3 + "'"), 1);
  EXPECT_EQ(Tool("convert --format mp3 '" + wav + "' '" + mp3 + "'", nullptr, "/nonexistent"), 1);
  EXPECT_EQ(Tool("convert --format mp3 '" + wav + "' '" + dir_.File("no/such/folder.mp3") + "'"), 1);
  std::string out;
  EXPECT_NE(test::RunCommand("ls '" + mp3 + "' 2>/dev/null", &out), 0);
}

// On success the tool itself prints nothing (the encoder's command line is
// not news); the file appears only once the encoder has finished it.
TEST_F(Mp3Convert, SuccessIsSilentAndTheFileAppearsWhole) {
  const std::string wav = Wav("in.wav", 44100, 2, 44100);
  std::string err;
  ASSERT_EQ(ToolWithErrors("convert --format mp3 --cbr 128 '" + wav + "' '" + dir_.File("out.mp3") + "'", &err), 0);
  EXPECT_EQ(err.find("aurivo-tool: "), std::string::npos) << err;
  EXPECT_EQ(Info(dir_.File("out.mp3")).at("frames"), "44100");
  std::string listing;
  test::RunCommand("ls -A '" + dir_.Path() + "'", &listing);
  EXPECT_EQ(listing, "in.wav\nout.mp3\n");
}

// An MP3 input is never its own output, and an encoder that cannot finish
// (here: no room for the file) leaves neither a partial file nor the
// temporary one; an earlier file of that name stays as it was.
TEST_F(Mp3Convert, NeitherTheInputNorAFailedOutputIsLeftDamaged) {
  const std::string wav = Wav("in.wav", 44100 * 3, 2, 44100);
  const std::string mp3 = dir_.File("in.mp3");
  ASSERT_EQ(Tool("convert --format mp3 --cbr 128 '" + wav + "' '" + mp3 + "'"), 0);
  const std::string original = test::ReadFileText(mp3);
  ASSERT_EQ(test::RunCommand("cd '" + dir_.Path() + "' && ln -s in.mp3 link.mp3"), 0);
  ASSERT_EQ(test::RunCommand("mkdir '" + dir_.File("sub") + "'"), 0);
  for (const std::string out : {mp3, dir_.File("link.mp3"), dir_.File("sub/../in.mp3"), dir_.File("./in.mp3")}) {
    std::string err;
    EXPECT_EQ(ToolWithErrors("convert --format mp3 --cbr 64 '" + mp3 + "' '" + out + "'", &err), 2) << out;
    EXPECT_NE(err.find("is the input file"), std::string::npos) << err;
    EXPECT_EQ(test::ReadFileText(mp3), original);
  }

  std::string before;
  test::RunCommand("ls -A '" + dir_.Path() + "'", &before);
  for (const std::string target : {dir_.File("new.mp3"), mp3}) {
    SCOPED_TRACE(target);
    std::string err;
    // 20 KiB: three seconds at 320 kbit/s need about 120.
    EXPECT_EQ(ToolWithErrors("convert --format mp3 --cbr 320 '" + wav + "' '" + target + "'", &err, 20), 1);
    EXPECT_EQ(test::CountOccurrences(err, "aurivo-tool: "), 1u) << err;
    std::string after;
    test::RunCommand("ls -A '" + dir_.Path() + "'", &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(test::ReadFileText(mp3), original);
  }
}

}  // namespace
}  // namespace aurivo
