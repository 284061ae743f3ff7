// FLAC decoder against the reference encoder: every row is encoded by the
// `flac` tool from seeded integer audio and must decode bit-exactly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/FlacDecoder.h"
#include "support/PcmFixtures.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

struct CorpusRow {
  const char* name;
  int channels;
  uint32_t rate;
  int bits;
  size_t frames;
  // Command-line options handed to the flac tool for this row.
  const char* options;
  double noise = 0.1;   // share of seeded noise; 1 = full-scale white noise, < 0 silence
  int wastedBits = 0;   // low bits forced to zero
};

// Decodes every frame; the interleaved samples, or fewer on error.
std::vector<int32_t> DecodeAll(LFlacDecoder& decoder, LFlacStatus* end) {
  std::vector<int32_t> out;
  const uint32_t channels = decoder.StreamInfo().channels;
  LFlacStatus status;
  // Decodes until DecodeFrame returns anything but kOk; that status goes back through end, so
  // callers can tell a clean end from an error.
  while ((status = decoder.DecodeFrame()) == LFlacStatus::kOk) {
    // Each frame must start where the previous one ended: its first sample equals the number of
    // frames collected so far.
    EXPECT_EQ(decoder.FrameSample(), out.size() / channels);
    // The per-channel arrays are interleaved back into frame order to match the generated PCM.
    for (uint32_t i = 0; i < decoder.BlockSize(); ++i)
      for (uint32_t c = 0; c < channels; ++c) out.push_back(decoder.Channel(c)[i]);
  }
  *end = status;
  return out;
}

// Index of the first difference, or -1.
long FirstMismatch(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  // When one vector is a prefix of the other, the result is the shorter length, the first missing
  // index.
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

class FlacCorpus : public ::testing::TestWithParam<CorpusRow> {};

TEST_P(FlacCorpus, DecodesBitExact) {
  if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const CorpusRow& row = GetParam();
  // Samples are generated narrower by the wasted bits, then shifted up so their low bits are zero;
  // with 3 wasted bits, -5 becomes -40.
  std::vector<int32_t> pcm = test::MakePcm(row.frames, row.channels, row.bits - row.wastedBits, 1234 + row.bits,
                                           row.noise);
  // The shift goes through uint32_t because left-shifting a negative int is not defined before
  // C++20; silence rows zero every sample.
  for (int32_t& s : pcm) s = row.noise < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(s) << row.wastedBits);
  std::string log;
  const std::vector<uint8_t> file = test::EncodeWithFlacTool(pcm, row.channels, row.rate, row.bits, row.options, &log);
  ASSERT_FALSE(file.empty()) << log;

  LFlacDecoder decoder;
  ASSERT_EQ(decoder.Open(std::make_unique<LMemoryByteSource>(file)), LFlacOpenResult::kOk);
  const LFlacStreamInfo& info = decoder.StreamInfo();
  EXPECT_EQ(info.channels, uint32_t(row.channels));
  EXPECT_EQ(info.sampleRate, row.rate);
  EXPECT_EQ(info.bitsPerSample, uint32_t(row.bits));
  // totalSamples counts samples per channel, so it is compared with the frame count.
  EXPECT_EQ(info.totalSamples, row.frames);
  LFlacStatus end;
  const std::vector<int32_t> decoded = DecodeAll(decoder, &end);
  // The stream must end cleanly, not on an error status.
  EXPECT_EQ(end, LFlacStatus::kEndOfStream);
  ASSERT_EQ(decoded.size(), pcm.size());
  // -1 means equal length and no differing sample.
  EXPECT_EQ(FirstMismatch(decoded, pcm), -1);
}

// Rows outside the flac tool's subset, such as a rate of 655350, 4-bit samples or 65535-sample
// blocks, pass --lax; the rest cover every level, 1 to 8 channels, wasted bits, block sizes, LPC
// order and stereo modes.
const CorpusRow kCorpus[] = {
    {"level0", 2, 44100, 16, 30000, "-0"},
    {"level1", 2, 44100, 16, 30000, "-1"},
    {"level2", 2, 44100, 16, 30000, "-2"},
    {"level3", 2, 44100, 16, 30000, "-3"},
    {"level4", 2, 44100, 16, 30000, "-4"},
    {"level5", 2, 44100, 16, 30000, "-5"},
    {"level6", 2, 44100, 16, 30000, "-6"},
    {"level7", 2, 44100, 16, 30000, "-7"},
    {"level8", 2, 44100, 16, 30000, "-8"},
    {"mono8bit", 1, 8000, 8, 12000, "-5"},
    {"stereo8bit", 2, 22050, 8, 12000, "-8"},
    {"stereo24", 2, 96000, 24, 40000, "-8"},
    {"stereo24Level0", 2, 48000, 24, 20000, "-0"},
    {"mono32", 1, 48000, 32, 20000, "-8"},
    {"stereo32", 2, 48000, 32, 20000, "-8"},
    {"stereo32Noise", 2, 48000, 32, 10000, "-5", 1.0},
    {"channels3", 3, 48000, 16, 12000, "-5"},
    {"channels4", 4, 48000, 16, 12000, "-5"},
    {"channels5", 5, 48000, 24, 12000, "-5"},
    {"channels6", 6, 48000, 16, 12000, "-8"},
    {"channels7", 7, 32000, 16, 12000, "-5"},
    {"channels8", 8, 192000, 24, 12000, "-8"},
    {"rate8k", 1, 8000, 16, 9000, "-5"},
    {"rate11025", 2, 11025, 16, 9000, "-5"},
    {"rate22000", 1, 22000, 16, 9000, "-5"},
    {"rate192k", 2, 192000, 24, 50000, "-8"},
    {"rate655350", 1, 655350, 16, 50000, "--lax -5"},
    {"bits4", 1, 8000, 4, 9000, "--lax -5"},
    {"bits12", 2, 16000, 12, 9000, "-8"},
    {"bits20", 2, 48000, 20, 9000, "-8"},
    {"noise16", 2, 44100, 16, 20000, "-8", 1.0},
    {"noise24", 1, 44100, 24, 20000, "-5", 1.0},
    {"silence", 2, 44100, 16, 20000, "-5", -1.0},
    {"wastedBits", 2, 44100, 16, 20000, "-8", 0.1, 3},
    {"wastedBits24", 1, 48000, 24, 20000, "-5", 0.1, 8},
    {"block4608", 2, 44100, 16, 30000, "--lax -b 4608"},
    {"block65535", 1, 44100, 16, 140000, "--lax -b 65535"},
    {"block1000", 2, 44100, 16, 30000, "-b 1000"},
    {"block100", 1, 44100, 16, 5000, "--lax -b 100"},
    {"block16", 1, 44100, 16, 1000, "--lax -b 16"},
    {"block192", 1, 44100, 16, 5000, "-b 192"},
    {"block576", 1, 44100, 16, 5000, "-b 576"},
    {"lpc32", 2, 44100, 16, 20000, "--lax -l 32 -q 15"},
    {"lpc32x24", 2, 96000, 24, 20000, "--lax -l 32 -b 8192"},
    {"partitionOrder15", 1, 44100, 16, 70000, "--lax -b 32768 -r 15"},
    {"exhaustive", 2, 44100, 16, 20000, "-8 -e -p"},
    {"adaptiveMidSide", 2, 44100, 16, 20000, "-1 -M"},
    {"noMidSide", 2, 44100, 16, 20000, "-5 --no-mid-side"},
};

INSTANTIATE_TEST_SUITE_P(Tool, FlacCorpus, ::testing::ValuesIn(kCorpus),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aurivo
