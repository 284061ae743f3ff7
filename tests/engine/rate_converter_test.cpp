// The polyphase rate converter: plans, coefficients, measured quality,
// streaming and the allocation-free block path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/RateConverter.h"
#include "support/AllocationCounter.h"
#include "ToneMeasure.h"

namespace aurivo {
namespace {

using Mode = LRateConverter::Mode;

// Pushes `in` through in blocks of `block` frames, pulling everything the
// converter can produce after each push.
std::vector<float> ConvertAll(LRateConverter& converter, const std::vector<float>& in, int32_t block) {
  const int channels = converter.Channels();
  const int32_t frames = static_cast<int32_t>(in.size() / channels);
  std::vector<float> out;
  std::vector<float> chunk(4096 * static_cast<size_t>(channels));
  int32_t done = 0;
  while (done < frames) {
    done += converter.Push(in.data() + static_cast<size_t>(done) * channels, std::min(block, frames - done));
    while (int32_t got = converter.Pull(chunk.data(), 4096)) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got) * channels);
    }
  }
  return out;
}

TEST(RatePlan, ExactAndApproximateTables) {
  struct Row { int32_t in, out, exactPhases, exactStep, approxPhases, approxStep; };
  const Row rows[] = {
      {44100, 48000, 160, 147, 160, 147}, {48000, 44100, 147, 160, 147, 160},
      {44100, 8000, 80, 441, 80, 441},    {8000, 44100, 441, 80, 226, 41},
      {44100, 22050, 1, 2, 1, 2},         {22050, 44100, 2, 1, 2, 1},
      {44100, 16000, 160, 441, 160, 441}, {11025, 48000, 640, 147, 209, 48},
      {48000, 48000, 1, 1, 1, 1},         {44101, 48000, 48000, 44101, 197, 181},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.in) + " -> " + std::to_string(row.out));
    const LRatePlan exact = ExactRatePlan(row.in, row.out);
    EXPECT_EQ(exact.phases, row.exactPhases);
    EXPECT_EQ(exact.step, row.exactStep);
    // The defining property: ((I mod O)·P) mod O = 0 and S/P = I/O exactly.
    EXPECT_EQ((int64_t{row.in % row.out} * exact.phases) % row.out, 0);
    EXPECT_EQ(int64_t{exact.step} * row.out, int64_t{row.in} * exact.phases);
    const LRatePlan approx = ApproximateRatePlan(row.in, row.out);
    EXPECT_EQ(approx.phases, row.approxPhases);
    EXPECT_EQ(approx.step, row.approxStep);
  }
  // Extreme down-sampling still steps at least one frame.
  EXPECT_GE(ApproximateRatePlan(1, 1000).step, 1);
}

TEST(RateConverter, AwkwardPairsKeepTheExactRatioWithABoundedTable) {
  LRateConverter awkward(44101, 48000, 2, 63, Mode::kExact);
  ASSERT_FALSE(awkward.Failed());
  EXPECT_EQ(awkward.Phases(), 48000);
  EXPECT_EQ(awkward.Step(), 44101);
  EXPECT_EQ(awkward.TableRows(), LRateConverter::kMaxTablePhases + 1);
  // Phases map onto the nearest table row: phase 0 is exact, half way is
  // the mirror image of phase 0 shifted by half a frame.
  EXPECT_FLOAT_EQ(awkward.Coefficient(0, 31), 0.975f);
  EXPECT_FLOAT_EQ(awkward.Coefficient(24000, 31), awkward.Coefficient(24000, 32));
  EXPECT_FLOAT_EQ(awkward.Coefficient(47999, 32), awkward.Coefficient(0, 31));  // rounds up to fraction 1.0
  LRateConverter common(11025, 192000, 2, 63, Mode::kExact);
  EXPECT_EQ(common.Phases(), 2560);
  EXPECT_EQ(common.TableRows(), 2560);
}

TEST(RateConverter, InvalidParametersFail) {
  struct Row { int32_t in, out; int channels, taps; };
  const Row rows[] = {{0, 44100, 2, 63},   {44100, -1, 2, 63},     {44100, 48000, 0, 63},
                      {44100, 48000, 256, 15}, {44100, 48000, 2, 0}, {2'000'000, 44100, 2, 15},
                      {44100, 100, 1, 15}};  // ratio beyond 256
  for (const Row& row : rows) {
    LRateConverter converter(row.in, row.out, row.channels, row.taps, Mode::kExact);
    EXPECT_TRUE(converter.Failed());
    float frames[8] = {};
    EXPECT_EQ(converter.Push(frames, 1), 0);
    EXPECT_EQ(converter.Pull(frames, 1), 0);
  }
}

TEST(RateConverter, CoefficientShape) {
  struct Row { int32_t in, out; int taps; double centre; };
  // The centre tap of phase 0 is the cutoff fc: 0.975 up, O/I − 0.046875 down.
  const Row rows[] = {{8000, 44100, 63, 0.975}, {44100, 48000, 15, 0.975},
                      {44100, 22050, 63, 0.453125}, {48000, 44100, 15, 44100.0 / 48000 - 0.046875},
                      {44100, 16000, 63, 16000.0 / 44100 - 0.046875}};
  for (const Row& row : rows) {
    for (int channels : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(row.in) + " -> " + std::to_string(row.out) + " x" + std::to_string(channels));
      LRateConverter c(row.in, row.out, channels, row.taps, Mode::kExact);
      const int n = row.taps;
      const int32_t p = c.Phases();
      EXPECT_NEAR(c.Coefficient(0, (n - 1) / 2), row.centre, 1e-6);
      // Phase 0 is symmetric about its centre; phase p mirrors phase P − p.
      for (int j = 0; j < n; ++j) EXPECT_FLOAT_EQ(c.Coefficient(0, j), c.Coefficient(0, n - 1 - j));
      for (int32_t phase = 1; phase < p; phase += std::max(1, p / 7)) {
        for (int j = 1; j < n; ++j) {
          EXPECT_NEAR(c.Coefficient(phase, j), c.Coefficient(p - phase, n - j), 1e-6);
        }
      }
      // Every phase passes DC at close to unity gain.
      for (int32_t phase = 0; phase < p; phase += std::max(1, p / 5)) {
        double sum = 0;
        for (int j = 0; j < n; ++j) sum += c.Coefficient(phase, j);
        EXPECT_NEAR(sum, 1.0, 0.03);
      }
    }
  }
}

TEST(RateConverter, CoefficientValueMatchesWindowedSinc) {
  // 44100 → 22050, 15 taps, phase 0, tap 8 (x = 1): fc = 0.453125, β = 4.538,
  // h = 8. Worked out independently in double precision from the definition:
  // I0(4.538) = 18.0721367 (7-term series), I0(4.538·√(63/64)) = 17.5145935,
  // sin(0.453125π)/(0.453125π) = 0.6948737, c = fc/18.07 × 17.51 × 0.6949.
  LRateConverter c(44100, 22050, 1, 15, Mode::kExact);
  EXPECT_NEAR(c.Coefficient(0, 8), 0.3051508, 1e-6);
  EXPECT_NEAR(c.Coefficient(0, 6), 0.3051508, 1e-6);
}

struct QualityCase {
  int32_t in, out;
  int taps;
  double frequency;
  double levelToleranceDb;  // passband level error allowed
  double minSnrDb;          // fitted tone over everything else
};

class RateQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(RateQuality, PassbandToneKeepsFrequencyAndLevel) {
  const QualityCase& q = GetParam();
  for (int channels : {1, 2}) {
    LRateConverter converter(q.in, q.out, channels, q.taps, Mode::kExact);
    ASSERT_FALSE(converter.Failed());
    const std::vector<float> in = test::MakeSine(q.frequency, q.in, static_cast<size_t>(q.in) * 3 / 2, channels);
    const std::vector<float> out = ConvertAll(converter, in, 8192);
    const size_t frames = out.size() / channels;
    ASSERT_GT(frames, static_cast<size_t>(q.out));
    for (int ch = 0; ch < channels; ++ch) {
      // One second away from the edges, where the filter has settled.
      const test::ToneFit fit = test::FitTone(out, channels, ch, q.frequency, q.out, frames / 8, frames / 8 + q.out);
      const double levelDb = fit.Db() - 20.0 * std::log10(0.5);
      const double snrDb = 20.0 * std::log10(fit.amplitude / fit.residualRms);
      EXPECT_NEAR(levelDb, 0.0, q.levelToleranceDb) << q.in << "->" << q.out << " " << q.frequency << " Hz";
      EXPECT_GT(snrDb, q.minSnrDb) << q.in << "->" << q.out << " " << q.frequency << " Hz";
    }
  }
}

// Level: within ±0.1 dB everywhere (measured: under 0.002 dB at 1 kHz with
// 63 taps, 0.03 dB at 0.8 × the new Nyquist, 0.02 dB with 15 taps).
// SNR (fitted tone against everything else) is the measured figure less a
// few dB: a ratio of 2 (P = 1) is one plain FIR filter, so only float
// rounding remains (~146 dB); fractional ratios add the small gain
// differences between phases (63 taps: 72-86 dB, 15 taps: 61-65 dB).
INSTANTIATE_TEST_SUITE_P(
    Rates, RateQuality,
    ::testing::Values(QualityCase{44100, 22050, 63, 1000, 0.1, 120},
                      QualityCase{44100, 22050, 63, 0.8 * 11025, 0.1, 120},
                      QualityCase{48000, 44100, 63, 1000, 0.1, 75},
                      QualityCase{48000, 44100, 63, 0.8 * 22050, 0.1, 70},
                      QualityCase{44100, 48000, 63, 1000, 0.1, 80},
                      QualityCase{8000, 44100, 63, 1000, 0.1, 76},
                      QualityCase{8000, 44100, 63, 0.8 * 4000, 0.1, 68},
                      QualityCase{44100, 16000, 63, 1000, 0.1, 80},
                      QualityCase{48000, 44100, 15, 1000, 0.1, 58},
                      QualityCase{44100, 48000, 15, 1000, 0.1, 60},
                      QualityCase{44100, 22050, 15, 1000, 0.1, 120},
                      // P = 48000 runs on the quantised table (measured 86.3 and 70.9 dB)
                      QualityCase{44101, 48000, 63, 1000, 0.1, 82},
                      QualityCase{44101, 48000, 63, 0.8 * 22050, 0.1, 66}));

TEST(RateConverter, StopbandToneIsAttenuated) {
  struct Row { int taps; double frequency; double minAttenuationDb; };
  // Output power against the input tone's (both alias into the new band).
  // Measured: 63 taps 59.0 dB at 15 kHz and 75.9 dB at 12 kHz; 15 taps
  // 48.8 dB at 15 kHz. Thresholds sit 3 dB below.
  const Row rows[] = {{63, 15000, 56}, {15, 15000, 46}, {63, 12000, 72}};
  for (const Row& row : rows) {
    LRateConverter converter(44100, 22050, 1, row.taps, Mode::kExact);
    const std::vector<float> in = test::MakeSine(row.frequency, 44100, 44100, 1);
    const std::vector<float> out = ConvertAll(converter, in, 8192);
    const size_t frames = out.size();
    const double rms = test::RmsOf(out, 1, 0, frames / 8, frames * 7 / 8);
    const double attenuationDb = 20.0 * std::log10((0.5 / std::sqrt(2.0)) / rms);
    EXPECT_GT(attenuationDb, row.minAttenuationDb) << row.taps << " taps, " << row.frequency << " Hz";
  }
}

TEST(RateConverter, OutputLengthFollowsTheRatio) {
  // Without priming, the outputs of L input frames are the k with
  // floor(k·S/P) + N ≤ L, i.e. floor(((L − N + 1)·P − 1) / S) + 1 of them.
  struct Row { int32_t in, out; int taps; int32_t frames; };
  const Row rows[] = {{44100, 22050, 63, 44100}, {48000, 44100, 63, 48000}, {8000, 44100, 15, 8001},
                      {44100, 8000, 63, 10000}, {44100, 48000, 15, 15}, {44100, 48000, 15, 14}};
  for (const Row& row : rows) {
    LRateConverter converter(row.in, row.out, 1, row.taps, Mode::kExact);
    const std::vector<float> in(static_cast<size_t>(row.frames), 0.25f);
    const size_t produced = ConvertAll(converter, in, 1000).size();
    const int64_t p = converter.Phases();
    const int64_t s = converter.Step();
    const int64_t usable = int64_t{row.frames} - row.taps + 1;
    const int64_t expected = usable <= 0 ? 0 : ((usable * p) - 1) / s + 1;
    EXPECT_EQ(static_cast<int64_t>(produced), expected) << row.in << "->" << row.out;
  }
}

TEST(RateConverter, OddBlockSizesGiveIdenticalOutput) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int channels : {1, 2, 6}) {
    std::vector<float> in(20000 * static_cast<size_t>(channels));
    for (float& v : in) v = noise(random);
    for (const auto& [rateIn, rateOut] : {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{44100, 8000}}) {
      LRateConverter whole(rateIn, rateOut, channels, 63, Mode::kExact);
      const std::vector<float> reference = ConvertAll(whole, in, 20000);
      for (int32_t block : {1, 7, 333, 8191}) {
        LRateConverter pieces(rateIn, rateOut, channels, 63, Mode::kExact);
        EXPECT_EQ(ConvertAll(pieces, in, block), reference) << channels << " ch, block " << block;
      }
    }
  }
}

TEST(RateConverter, EveryKernelAgreesWithMonoPerChannel) {
  // Stereo uses duplicated coefficient rows, other counts a generic loop, 15
  // and 63 taps unrolled variants: all must equal the mono result per channel
  // up to float summation order.
  std::mt19937 random(9);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const int32_t frames = 3000;
  for (int taps : {15, 31, 63}) {
    for (int channels : {2, 3, 8}) {
      std::vector<float> in(static_cast<size_t>(frames) * channels);
      for (float& v : in) v = noise(random);
      LRateConverter multi(48000, 44100, channels, taps, Mode::kExact);
      const std::vector<float> out = ConvertAll(multi, in, 1024);
      for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> mono(frames);
        for (int32_t i = 0; i < frames; ++i) mono[i] = in[static_cast<size_t>(i) * channels + ch];
        LRateConverter single(48000, 44100, 1, taps, Mode::kExact);
        const std::vector<float> expected = ConvertAll(single, mono, 1024);
        ASSERT_EQ(out.size(), expected.size() * channels);
        for (size_t i = 0; i < expected.size(); ++i) {
          ASSERT_NEAR(out[i * channels + ch], expected[i], 2e-6) << taps << " taps, " << channels << " ch";
        }
      }
    }
  }
}

TEST(RateConverter, SteadyStateAllocatesNothing) {
  for (int channels : {1, 2, 4}) {
    for (int taps : {15, 63}) {
      LRateConverter converter(48000, 44100, channels, taps, Mode::kExact);
      const std::vector<float> in = test::MakeSine(1000, 48000, 8192, channels);
      std::vector<float> out(8192 * static_cast<size_t>(channels));
      test::ScopedAllocationCounter counter;
      for (int round = 0; round < 4; ++round) {
        int32_t done = 0;
        while (done < 8192) {
          done += converter.Push(in.data() + static_cast<size_t>(done) * channels, 8192 - done);
          while (converter.Pull(out.data(), 8192) > 0) {
          }
        }
        (void)converter.PushSilence(8);
        converter.Reset(7, 0);
      }
      EXPECT_EQ(counter.Count(), 0u) << channels << " ch, " << taps << " taps";
    }
  }
}

}  // namespace
}  // namespace aurivo
