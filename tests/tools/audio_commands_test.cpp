// aurivo-tool info, decode, convert and levels, run as real processes on
// files written by our writer, with sox reading our output as the oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

struct Result {
  int status;
  std::string out;
};

Result Tool(const std::string& args) {
  Result result;
  result.status = test::RunCommand(std::string(AURIVO_TOOL_PATH) + " " + args + " 2>/dev/null", &result.out);
  return result;
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A stereo 16-bit file: a 1 kHz sine at half scale on the left, silence on the right.
void WriteTone(const std::string& path, int frames, int rate = 44100) {
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(rate, 2, 16));
  std::vector<float> block(size_t(frames) * 2, 0.0f);
  for (int i = 0; i < frames; ++i) block[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / rate));
  for (int at = 0; at < frames; at += 8192) sink->Write(block.data() + 2 * at, std::min(8192, frames - at));
}

class AudioCommands : public testing::Test {
protected:
  test::TempDir dir_;
};

TEST_F(AudioCommands, InfoPrintsKeysAndExitStatus) {
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 22050 + 17);
  const Result ok = Tool("info " + wav);
  EXPECT_EQ(ok.status, 0);
  const auto values = KeyValues(ok.out);
  EXPECT_EQ(values.at("reader"), "wav-pcm16");
  EXPECT_EQ(values.at("rate"), "44100");
  EXPECT_EQ(values.at("channels"), "2");
  EXPECT_EQ(values.at("frames"), "22067");
  EXPECT_EQ(values.at("duration"), "0:00:00.500");
  EXPECT_EQ(values.at("flags"), "0");

  struct Row {
    std::string args;
    int status;
    std::string flags;
  };
  const Row failures[] = {{"info " + dir_.File("missing.wav"), 1, "4"},
                          {"info " + dir_.File("tone.ogg"), 1, "3"},
                          {"info", 2, ""},
                          {"info a b", 2, ""},
                          {"frobnicate", 2, ""}};
  for (const Row& row : failures) {
    const Result r = Tool(row.args);
    EXPECT_EQ(r.status, row.status) << row.args;
    if (!row.flags.empty()) {
      EXPECT_EQ(KeyValues(r.out)["flags"], row.flags) << row.args;
    }
  }
}

TEST_F(AudioCommands, LevelsPrintsOneLinePerBlock) {
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 8192 * 2 + 4410);  // the partial last block holds whole cycles
  const Result r = Tool("levels " + wav);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "block=0 peak=6,-127 rms=5,-127\n"
            "block=1 peak=6,-127 rms=5,-127\n"
            "block=2 peak=6,-127 rms=5,-127\n");
}

TEST_F(AudioCommands, DecodeWritesFloatWithTheSameSamples) {
  const std::string wav = dir_.File("tone.wav"), out = dir_.File("out.wav");
  WriteTone(wav, 3000, 8000);
  ASSERT_EQ(Tool("decode " + wav + " " + out).status, 0);
  LSoundSourceRef a = OpenWavSource(wav), b = OpenWavSource(out);
  EXPECT_EQ(WavReaderName(*b), "wav-float32");
  ASSERT_EQ(b->End(), 3000);
  std::vector<float> x(6000), y(6000);
  a->Read(x.data(), 3000);
  b->Read(y.data(), 3000);
  EXPECT_EQ(x, y);
  EXPECT_EQ(Tool("decode " + dir_.File("missing.wav") + " " + out).status, 1);
  EXPECT_EQ(Tool("decode " + wav + " " + dir_.File("no/such/folder/out.wav")).status, 1);
}

TEST_F(AudioCommands, ConvertChangesFormatRateAndChannels) {
  if (!test::HaveProgram("soxi")) GTEST_SKIP() << "soxi not installed";
  const std::string wav = dir_.File("tone.wav");
  WriteTone(wav, 44100);
  struct Row {
    std::string options;
    std::string rate, channels, bits, encoding;
  };
  const Row rows[] = {{"--format pcm8", "44100", "2", "8", "Unsigned"},
                      {"--format pcm24 --rate 22050 --channels 1", "22050", "1", "24", "Signed"},
                      {"--format pcm32 --rate 48000", "48000", "2", "32", "Signed"},
                      {"--format float --rate 8000 --channels 1", "8000", "1", "32", "Floating"}};
  for (const Row& row : rows) {
    const std::string out = dir_.File("converted.wav");
    ASSERT_EQ(Tool("convert " + row.options + " " + wav + " " + out).status, 0) << row.options;
    std::string rate, channels, bits, encoding, samples;
    test::RunCommand("soxi -r " + out, &rate);
    test::RunCommand("soxi -c " + out, &channels);
    test::RunCommand("soxi -b " + out, &bits);
    test::RunCommand("soxi -e " + out, &encoding);
    test::RunCommand("soxi -s " + out, &samples);
    EXPECT_EQ(rate, row.rate + "\n") << row.options;
    EXPECT_EQ(channels, row.channels + "\n") << row.options;
    EXPECT_EQ(bits, row.bits + "\n") << row.options;
    EXPECT_EQ(encoding.rfind(row.encoding, 0), 0u) << row.options << ": " << encoding;
    EXPECT_EQ(samples, row.rate + "\n") << row.options;  // one second of audio
  }
  const char* usageErrors[] = {"convert " , "convert --format mp4 a b", "convert --format pcm16 --rate 0 a b",
                               "convert --format pcm16 --channels 9 a b", "convert --format pcm16 --bogus a b"};
  for (const char* args : usageErrors) EXPECT_EQ(Tool(std::string(args)).status, 2) << args;
}

}  // namespace
}  // namespace aurivo
