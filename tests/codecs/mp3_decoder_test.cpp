// The Layer III decoder against mpg123 over a corpus of LAME encodes: every
// MPEG version, channel mode and rate-control mode, checked to the ISO/IEC
// 11172-4 full-accuracy limits; and the file layer's gapless output against
// mpg123's and against the encoder's input.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <memory>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Source.h"
#include "codecs/Mp3Synthesis.h"
#include "Mp3TestSupport.h"

namespace aurivo {
namespace {

using test::Signal;

struct CorpusCase {
  const char* name;
  Signal signal;
  int rate;
  int channels;
  const char* options;
  bool lameTag;
};

const CorpusCase kCorpus[] = {
    {"cbr128_joint", Signal::Tones, 44100, 2, "-b 128 -m j", true},
    {"cbr128_stereo_noise", Signal::Noise, 44100, 2, "-b 128 -m s", true},
    {"cbr320_48k_clicks", Signal::Clicks, 48000, 2, "-b 320", true},
    {"cbr64_32k_mono", Signal::Noise, 32000, 1, "-b 64 -m m", true},
    {"cbr160_dual", Signal::Tones, 44100, 2, "-b 160 -m d", true},
    {"cbr192_crc", Signal::Clicks, 44100, 2, "-b 192 -p", true},
    {"downmix_to_mono", Signal::Clicks, 44100, 2, "-b 96 -m m", true},
    {"vbr_v2_clicks", Signal::Clicks, 44100, 2, "-V 2", true},
    {"vbr_v7_joint", Signal::Noise, 44100, 2, "-V 7 -m j --resample 44.1", true},
    {"abr96", Signal::Tones, 44100, 2, "--abr 96 --resample 44.1", true},
    {"mpeg2_22k_vbr", Signal::Noise, 22050, 2, "-V 5", true},
    {"mpeg2_24k_joint_clicks", Signal::Clicks, 24000, 2, "-b 64 -m j", true},
    {"mpeg2_16k_mono", Signal::Tones, 16000, 1, "-b 64 -m m", true},
    {"mpeg25_8k_joint_clicks", Signal::Clicks, 8000, 2, "-b 32 -m j", true},
    {"mpeg25_11k_mono_noise", Signal::Noise, 11025, 1, "-b 48", true},
    {"mpeg25_12k_stereo", Signal::Tones, 12000, 2, "-b 32 -m s", true},
    {"no_lame_tag", Signal::Tones, 44100, 2, "-b 128 -t", false},
    {"no_lame_tag_mpeg2", Signal::Clicks, 22050, 1, "-b 40 -t", false},
    {"info_frame_too_small_for_tag", Signal::Tones, 16000, 1, "-b 32 -m m", false},
    {"id3v2_tagged", Signal::Noise, 44100, 2, "-b 112 --tt Title --ta Artist --add-id3v2", true},
    {"id3v1_only", Signal::Tones, 44100, 2, "-b 128 --tt Title --id3v1-only", true},
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

class Mp3Corpus : public ::testing::TestWithParam<CorpusCase> {
protected:
  void SetUp() override {
    if (!test::HaveProgram("lame") || !test::HaveProgram("mpg123")) GTEST_SKIP() << "lame and mpg123 are needed";
    const CorpusCase& c = GetParam();
    pcm_ = test::MakePcm(c.signal, c.rate, c.channels, 2.5, 11);
    mp3_ = test::LameEncode(dir_, pcm_, c.options);
    ASSERT_FALSE(mp3_.empty()) << c.options;
  }

  test::TempDir dir_;
  test::Pcm pcm_;
  std::vector<uint8_t> mp3_;
};

// Untrimmed frame-by-frame decode against mpg123 --no-gapless. mpg123 drops
// an MPEG-1 info frame but decodes an LSF one as a silent frame, so the
// alignment is either 0 or one frame: the better of the two is taken, and
// the lengths must then agree exactly.
TEST_P(Mp3Corpus, FrameDecoderMatchesMpg123WithinFullAccuracy) {
  int channels = 0;
  const std::vector<float> ours = test::DecodeAllFrames(mp3_, &channels);
  const std::vector<float> reference = test::Mpg123Decode(dir_, mp3_, false);
  ASSERT_FALSE(reference.empty());
  ASSERT_GT(channels, 0);
  const size_t frameSamples = static_cast<size_t>((GetParam().rate >= 32000 ? 1152 : 576) * channels);
  test::Difference best;
  size_t bestOffset = 0;
  for (size_t offset : {size_t{0}, frameSamples}) {
    const test::Difference d = test::Compare(ours, reference, offset);
    if (offset == 0 || d.rms < best.rms) best = d, bestOffset = offset;
  }
  EXPECT_EQ(ours.size() - bestOffset, reference.size());
  EXPECT_LT(best.rms, test::kFullAccuracyRms);
  EXPECT_LE(best.max, test::kFullAccuracyMax);
  EXPECT_GT(best.compared, reference.size() * 9 / 10);
}

// Puts back the filter banks' instruction set a test chose.
struct SimdLevelGuard {
  Mp3SimdLevel saved = Mp3ActiveSimdLevel();
  ~SimdLevelGuard() { (void)Mp3UseSimdLevel(saved); }
};

// The filter banks exist once per instruction set (AVX2 with FMA where the
// CPU has it, and the baseline every x86-64 runs): each one decodes within
// the full-accuracy limits, and they differ from each other only by rounding.
TEST_P(Mp3Corpus, EveryInstructionSetMatchesMpg123) {
  SimdLevelGuard guard;
  const std::vector<float> reference = test::Mpg123Decode(dir_, mp3_, false);
  ASSERT_FALSE(reference.empty());
  std::vector<std::vector<float>> outputs;
  for (Mp3SimdLevel level : {Mp3SimdLevel::Baseline, Mp3SimdLevel::Avx2}) {
    if (!Mp3UseSimdLevel(level)) continue;  // the CPU lacks it
    ASSERT_EQ(Mp3ActiveSimdLevel(), level);
    int channels = 0;
    outputs.push_back(test::DecodeAllFrames(mp3_, &channels));
    const std::vector<float>& ours = outputs.back();
    const size_t frameSamples = static_cast<size_t>((GetParam().rate >= 32000 ? 1152 : 576) * channels);
    test::Difference best;
    for (size_t offset : {size_t{0}, frameSamples}) {
      const test::Difference d = test::Compare(ours, reference, offset);
      if (offset == 0 || d.rms < best.rms) best = d;
    }
    EXPECT_LT(best.rms, test::kFullAccuracyRms) << static_cast<int>(level);
    EXPECT_LE(best.max, test::kFullAccuracyMax) << static_cast<int>(level);
  }
  ASSERT_FALSE(outputs.empty());
  if (outputs.size() == 2) {
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    const test::Difference d = test::Compare(outputs[0], outputs[1]);
    EXPECT_LE(d.max, std::ldexp(1.0, -17));  // a few 2^-19 steps of rounding
  }
}

std::vector<float> ReadWhole(LMp3Source& source) {
  std::vector<float> out(static_cast<size_t>(source.Length()) * static_cast<size_t>(source.Channels()));
  // Odd block sizes cross frame boundaries everywhere.
  size_t done = 0;
  const size_t channels = static_cast<size_t>(source.Channels());
  while (done < out.size()) {
    const size_t frames = std::min<size_t>(997, (out.size() - done) / channels);
    source.Read(out.data() + done, static_cast<int32_t>(frames));
    done += frames * channels;
  }
  return out;
}

// The file layer's trimmed output: exactly the encoder's input length, equal
// to mpg123's gapless output, and lined up with the input signal.
TEST_P(Mp3Corpus, SourceIsGaplessAndMatchesMpg123) {
  const CorpusCase& c = GetParam();
  LMp3Source source(std::make_unique<LMemoryByteSource>(mp3_));
  ASSERT_TRUE(source.Usable());
  EXPECT_EQ(source.SampleRate(), c.rate);
  const std::vector<float> ours = ReadWhole(source);
  if (!c.lameTag) {
    // Without encoder information only the decoder delay is skipped.
    EXPECT_EQ(source.EncoderDelay(), 0);
    const std::vector<float> reference = test::Mpg123Decode(dir_, mp3_, false);
    const size_t skew = static_cast<size_t>(kMp3DecoderDelay * source.Channels());
    const test::Difference d = test::Compare(reference, ours, skew);
    EXPECT_LT(d.rms, test::kFullAccuracyRms);
    EXPECT_LE(d.max, test::kFullAccuracyMax);
    EXPECT_GT(d.compared, reference.size() * 9 / 10);
    return;
  }
  ASSERT_EQ(source.Length(), static_cast<int64_t>(pcm_.Frames()));
  const std::vector<float> reference = test::Mpg123Decode(dir_, mp3_, true);
  ASSERT_EQ(ours.size(), reference.size());
  const test::Difference d = test::Compare(ours, reference);
  EXPECT_LT(d.rms, test::kFullAccuracyRms);
  EXPECT_LE(d.max, test::kFullAccuracyMax);

  // Position 0 is the input's sample 0: the correlation with the first
  // channel of the input peaks at lag 0.
  const int channels = source.Channels();
  auto correlation = [&](int lag) {
    double sum = 0;
    for (size_t i = 2000; i + 2000 < pcm_.Frames(); ++i) {
      const double input = pcm_.samples[i * static_cast<size_t>(pcm_.channels)] / 32767.0;
      sum += input * ours[(i + static_cast<size_t>(lag)) * static_cast<size_t>(channels)];
    }
    return sum;
  };
  int bestLag = 0;
  double bestValue = correlation(0);
  for (int lag = -40; lag <= 40; ++lag) {
    const double value = correlation(lag);
    if (value > bestValue) bestValue = value, bestLag = lag;
  }
  EXPECT_EQ(bestLag, 0);
}

INSTANTIATE_TEST_SUITE_P(Lame, Mp3Corpus, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aurivo
