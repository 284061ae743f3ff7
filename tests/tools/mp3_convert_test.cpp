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
    std::string env = "env XDG_CONFIG_HOME='" + dir_.File("config") + "' AURIVO_MACHINE_REGISTRY='" +
                      dir_.File("machine.txt") + "'";
    if (!path.empty()) env += " PATH='" + path + "'";
    return test::RunCommand(env + " " + AURIVO_TOOL_PATH + " " + args + " 2>/dev/null", out);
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

}  // namespace
}  // namespace aurivo
