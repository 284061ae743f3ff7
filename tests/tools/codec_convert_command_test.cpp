// aurivo-tool convert --format alaw|ulaw|ima|msadpcm|gsm, and info/decode of the
// files it writes, as real processes; soxi names the encoding we wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Runs the tool with standard error discarded; returns the RunCommand exit status, or -1 when it
// could not run, and captures stdout when out is given.
int Tool(const std::string& args, std::string* out = nullptr) {
  return test::RunCommand(std::string(AURIVO_TOOL_PATH) + " " + args + " 2>/dev/null", out);
}

class CodecConvertCommand : public testing::Test {
protected:
  // The input is 20000 stereo frames at 22050 Hz, the same 700 Hz half-scale sine on both
  // channels, written as 8192 then 11808 frames, so the writer receives more than one Write.
  void SetUp() override {
    input_ = dir_.File("in.wav");
    LSoundSinkRef sink = CreateWavWriter(input_, LWaveFormat::Pcm(22050, 2, 16));
    std::vector<float> block(size_t(20000) * 2);
    for (int i = 0; i < 20000; ++i)
      block[2 * i] = block[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 700 * i / 22050));
    sink->Write(block.data(), 8192);
    sink->Write(block.data() + 2 * 8192, 20000 - 8192);
  }
  test::TempDir dir_;
  std::string input_;
};

TEST_F(CodecConvertCommand, WritesReadsAndDecodesEachCodec) {
  struct Row {
    const char* format;
    const char* reader;
    const char* soxEncoding;
    const char* options;
    int rate;
  };
  // Each options string ends in a space because it is joined straight onto input_; only the gsm
  // row sets a rate and channel count.
  for (const Row& r : {Row{"alaw", "wav-alaw", "A-law", "", 22050}, Row{"ulaw", "wav-mulaw", "u-law", "", 22050},
                       Row{"ima", "wav-ima-adpcm", "IMA ADPCM", "", 22050},
                       Row{"msadpcm", "wav-ms-adpcm", "MS ADPCM", "", 22050},
                       Row{"gsm", "wav-gsm", "GSM", "--rate 8000 --channels 1 ", 8000}}) {
    const std::string out = dir_.File(std::string(r.format) + ".wav");
    ASSERT_EQ(Tool("convert --format " + std::string(r.format) + " " + r.options + input_ + " " + out), 0) << r.format;
    std::string info;
    ASSERT_EQ(Tool("info " + out, &info), 0) << r.format;
    // Including the newline makes the match cover the whole value, so a reader name that merely
    // starts with the expected one does not pass.
    EXPECT_NE(info.find(std::string("reader=") + r.reader + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("rate=" + std::to_string(r.rate) + "\n"), std::string::npos) << info;
    const std::string decoded = dir_.File(std::string(r.format) + "-decoded.wav");
    ASSERT_EQ(Tool("decode " + out + " " + decoded), 0) << r.format;
    LSoundSourceRef source = OpenWavSource(decoded);
    // The frame count scales with the rate, for gsm 20000 * 8000 / 22050 = 7256 in integer
    // division; GE rather than EQ leaves room for a codec's padded last block.
    EXPECT_GE(source->End(), int64_t{20000} * r.rate / 22050) << r.format;
    if (test::HaveProgram("soxi")) {
      std::string encoding;
      ASSERT_EQ(test::RunCommand("soxi -e '" + out + "'", &encoding), 0);
      EXPECT_NE(encoding.find(r.soxEncoding), std::string::npos) << encoding;
    }
  }
}

TEST_F(CodecConvertCommand, RefusesRatesWithoutAFormat) {
  // Exit status 2 is a refusal before any work: ima at 48000 Hz, and gsm at 8000 Hz left in
  // stereo, are refused, while msadpcm at 8000 Hz mono is accepted.
  EXPECT_EQ(Tool("convert --format ima --rate 48000 " + input_ + " " + dir_.File("x.wav")), 2);
  EXPECT_EQ(Tool("convert --format gsm --rate 8000 " + input_ + " " + dir_.File("stereo.wav")), 2);
  EXPECT_EQ(Tool("convert --format msadpcm --rate 8000 --channels 1 " + input_ + " " + dir_.File("y.wav")), 0);
}

}  // namespace
}  // namespace aurivo
