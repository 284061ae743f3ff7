// aurivo-tool decode --speed/--start, run as a real process: the rendered
// file is read back and measured (length, pitch, direction, peak).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/OpenRecording.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

int Tool(const std::string& args) {
  return test::RunCommand(std::string(AURIVO_TOOL_PATH) + " " + args + " 2>/dev/null");
}

// A 16-bit file: each second of `steps` its own tone, `amplitude` on the
// left, a 1000 Hz tone on the right.
void WriteSteps(const std::string& path, int rate, const std::vector<double>& steps, double amplitude) {
  LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(rate, 2, 16));
  std::vector<float> block;
  double phase = 0;
  for (double f : steps) {
    for (int i = 0; i < rate; ++i) {
      phase += 2 * std::numbers::pi * f / rate;
      block.push_back(static_cast<float>(amplitude * std::sin(phase)));
      block.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 1000.0 * (block.size() / 2) / rate)));
    }
  }
  const int frames = static_cast<int>(block.size() / 2);
  for (int at = 0; at < frames; at += 8192) sink->Write(block.data() + 2 * at, std::min(8192, frames - at));
}

struct Decoded {
  int rate = 0;
  int channels = 0;
  std::vector<float> frames;
};

Decoded ReadBack(const std::string& path) {
  Decoded d;
  LSoundSourceRef source = OpenRecording(path);
  EXPECT_TRUE(source->Usable()) << path;
  d.rate = source->SampleRate();
  d.channels = source->Channels();
  d.frames.resize(static_cast<size_t>(source->End()) * d.channels);
  if (!d.frames.empty()) source->Read(d.frames.data(), static_cast<int32_t>(source->End()));
  return d;
}

// Where the left channel's spectrum peaks between `low` and `high` Hz, over
// frames [begin, end) (zero crossings counted, which a clean tone allows).
double ToneFrequency(const Decoded& d, size_t begin, size_t end) {
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i)
    if ((d.frames[(i - 1) * 2] < 0) != (d.frames[i * 2] < 0)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(end - begin) / d.rate);
}

class DecodeSpeed : public testing::Test {
protected:
  test::TempDir dir_;
};

TEST_F(DecodeSpeed, RendersThePlaybackChain) {
  const std::string input = dir_.File("steps.wav");
  WriteSteps(input, 44100, {400, 600, 800, 1000}, 0.5);
  struct Row {
    std::string options;
    int rate;
    double seconds;                // length of the rendered file
    std::vector<double> tones;     // tone heard in each quarter of it
  };
  const Row rows[] = {
      {"--speed 100", 44100, 4.0, {400, 600, 800, 1000}},
      {"--speed 50", 22050, 8.0, {400, 600, 800, 1000}},
      {"--speed 150", 22050, 4.0 / 1.5, {400, 600, 800, 1000}},
      {"--speed -100", 22050, 4.0, {1000, 800, 600, 400}},
      {"--speed 900", 22050, 4.0 / 9, {3600, 5400, 7200, 9000}},
      {"--speed 50 --start 2000", 22050, 4.0, {800, 800, 1000, 1000}},
      {"--start 3000 --speed 105", 44100, 1.0, {1000, 1000, 1000, 1000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    const std::string out = dir_.File("out.wav");
    ASSERT_EQ(Tool("decode " + row.options + " " + input + " " + out), 0);
    const Decoded d = ReadBack(out);
    EXPECT_EQ(d.rate, row.rate);
    EXPECT_EQ(d.channels, 2);
    const size_t frames = d.frames.size() / 2;
    EXPECT_NEAR(frames / static_cast<double>(d.rate), row.seconds, 0.02);
    const size_t quarter = frames / 4;
    for (int q = 0; q < 4; ++q) {
      // The middle of each quarter, away from the tone changes.
      const double f = ToneFrequency(d, q * quarter + quarter / 4, q * quarter + 3 * quarter / 4);
      EXPECT_NEAR(f, row.tones[q], row.tones[q] * 0.01 + 2) << "quarter " << q;
    }
  }
}

// Speeds that leave the sound alone give exactly the decoded file.
TEST_F(DecodeSpeed, NormalSpeedEqualsPlainDecode) {
  const std::string input = dir_.File("tone.wav");
  WriteSteps(input, 22050, {440}, 0.7);
  ASSERT_EQ(Tool("decode " + input + " " + dir_.File("plain.wav")), 0);
  for (const char* speed : {"100", "93", "110", "0"}) {
    ASSERT_EQ(Tool(std::string("decode --speed ") + speed + " " + input + " " + dir_.File("fast.wav")), 0);
    EXPECT_EQ(ReadBack(dir_.File("fast.wav")).frames, ReadBack(dir_.File("plain.wav")).frames) << speed;
  }
}

// A stretcher may raise peaks; the limiter the player inserts keeps them
// under the ceiling.
TEST_F(DecodeSpeed, PeaksStayUnderTheCeiling) {
  const std::string input = dir_.File("loud.wav");
  WriteSteps(input, 22050, {300, 2000}, 1.0);
  for (const char* speed : {"50", "150", "-100", "900"}) {
    ASSERT_EQ(Tool(std::string("decode --speed ") + speed + " " + input + " " + dir_.File("out.wav")), 0);
    float peak = 0;
    for (float v : ReadBack(dir_.File("out.wav")).frames) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 0.99997f + 1e-6f) << speed;
    EXPECT_GT(peak, 0.5f) << speed;
  }
}

TEST_F(DecodeSpeed, BadArgumentsAndInputs) {
  const std::string input = dir_.File("tone.wav");
  WriteSteps(input, 8000, {440}, 0.5);
  const std::string empty = dir_.File("empty.wav");
  { LSoundSinkRef sink = CreateWavWriter(empty, LWaveFormat::Pcm(44100, 2, 16)); }
  const std::string out = dir_.File("out.wav");
  struct Row { std::string args; int status; };
  const Row rows[] = {{"--speed abc " + input + " " + out, 2},
                      {"--speed", 2},
                      {input + " " + out + " --speed", 2},
                      {"--speed 50 --start -5 " + input + " " + out, 2},
                      {"--speed 50 " + dir_.File("missing.wav") + " " + out, 1},
                      {"--speed 50 " + empty + " " + out, 0},
                      {"--speed -100 " + empty + " " + out, 0},
                      {"--speed 50 --start 99999999 " + input + " " + out, 0}};
  for (const Row& row : rows) EXPECT_EQ(Tool("decode " + row.args), row.status) << row.args;
}

}  // namespace
}  // namespace aurivo
