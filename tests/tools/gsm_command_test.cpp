// aurivo-tool gsm-encode / gsm-decode, run as real processes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace aurivo {
namespace {

// Wraps a string in single quotes so the shell keeps a path containing spaces as one word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the tool through the shell with standard error discarded and returns the status RunCommand
// reports, which the test compares with 0 and 2.
int Tool(const std::string& args) { return test::RunCommand(Quote(AURIVO_TOOL_PATH) + " " + args + " 2>/dev/null"); }

// Reads a file as raw native-order floats until a read comes up short, so a missing file gives an
// empty vector and a trailing partial float is dropped.
std::vector<float> ReadFloats(const std::string& path) {
  std::vector<float> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    float v;
    while (std::fread(&v, sizeof v, 1, f) == 1) out.push_back(v);
    std::fclose(f);
  }
  return out;
}

TEST(GsmCommand, EncodesAndDecodesWavAndRawFiles) {
  test::TempDir dir;
  std::vector<float> tone(8000);
  // One second of a 440 Hz sine at half scale, sampled at 8000 Hz.
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * n / 8000.0f);
  FILE* f = std::fopen(dir.File("in.f32").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(tone.data(), sizeof(float), tone.size(), f);
  std::fclose(f);

  ASSERT_EQ(Tool("gsm-encode 8000 " + Quote(dir.File("in.f32")) + " " + Quote(dir.File("out.wav"))), 0);
  std::string size;
  // stat prints the byte count; stoi stops at the newline that follows it.
  ASSERT_EQ(test::RunCommand("stat -c %s " + Quote(dir.File("out.wav")), &size), 0);
  EXPECT_EQ(std::stoi(size), 48 + 25 * 65 + 1);  // 8000 samples = 25 blocks, odd size: pad byte

  ASSERT_EQ(Tool("gsm-decode " + Quote(dir.File("out.wav")) + " " + Quote(dir.File("back.f32"))), 0);
  const std::vector<float> back = ReadFloats(dir.File("back.f32"));
  ASSERT_EQ(back.size(), 8000u);
  double signal = 0.0;
  double noise = 0.0;
  // The signal-to-noise sums start at sample 800, so the first tenth of a second is left out.
  for (size_t n = 800; n < back.size(); ++n) {
    signal += tone[n] * tone[n];
    noise += (tone[n] - back[n]) * (tone[n] - back[n]);
  }
  EXPECT_GT(10.0 * std::log10(signal / noise), 20.0);

  // Only where sox is installed: a file that sox made from the same input must also decode to 8000
  // samples.
  if (test::HaveProgram("sox")) {
    ASSERT_EQ(test::RunCommand("sox -t f32 -r 8000 -c 1 " + Quote(dir.File("in.f32")) + " " + Quote(dir.File("x.gsm"))), 0);
    ASSERT_EQ(Tool("gsm-decode " + Quote(dir.File("x.gsm")) + " " + Quote(dir.File("x.f32"))), 0);
    EXPECT_EQ(ReadFloats(dir.File("x.f32")).size(), 8000u);
  }

  EXPECT_EQ(Tool("gsm-encode"), 2);  // usage
  EXPECT_NE(Tool("gsm-decode " + Quote(dir.File("missing.gsm")) + " " + Quote(dir.File("y.f32"))), 0);
}

}  // namespace
}  // namespace aurivo
