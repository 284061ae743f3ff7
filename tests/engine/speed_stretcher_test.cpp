// LSpeedStretcher and the speed chain: sizes, chain shapes, durations and
// pitch measured on the output, reverse and varispeed, seeking, bad input,
// errors and the block path.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "SourceFixtures.h"
#include "ToneMeasure.h"
#include "engine/Fft.h"
#include "engine/SpeedChain.h"
#include "engine/SpeedStretcher.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

using test::BufferSource;
using test::ReadFrames;

// Reads until the source says it has reached its end (as a player does),
// in calls of `block` frames; `limit` guards against a source that never ends.
std::vector<float> ReadToEnd(LSoundSource& source, int32_t block, int64_t limit) {
  std::vector<float> out;
  std::vector<float> buffer(static_cast<size_t>(block) * source.Channels());
  int64_t frames = 0;
  while (source.Position() < source.End() && frames < limit) {
    source.Read(buffer.data(), block);
    out.insert(out.end(), buffer.begin(), buffer.end());
    frames += block;
  }
  return out;
}

// Magnitude of the Hann-windowed DFT of one channel at `frequency`.
double DftMagnitude(const std::vector<float>& x, int channels, int channel, double rate, size_t begin, size_t end,
                    double frequency) {
  const double omega = 2.0 * std::numbers::pi * frequency / rate;
  const double coefficient = 2.0 * std::cos(omega);
  double s1 = 0, s2 = 0;
  const size_t length = end - begin;
  for (size_t i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
    const double s0 = w * x[(begin + i) * channels + channel] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

// The frequency in [low, high] where the spectrum peaks (to 0.1 Hz).
double PeakFrequency(const std::vector<float>& x, int channels, int channel, double rate, size_t begin, size_t end,
                     double low, double high) {
  double best = low, bestMagnitude = -1;
  for (double f = low; f <= high; f += 2.0) {
    const double m = DftMagnitude(x, channels, channel, rate, begin, end, f);
    if (m > bestMagnitude) bestMagnitude = m, best = f;
  }
  const double coarse = best;
  for (double f = coarse - 2.0; f <= coarse + 2.0; f += 0.1) {
    const double m = DftMagnitude(x, channels, channel, rate, begin, end, f);
    if (m > bestMagnitude) bestMagnitude = m, best = f;
  }
  return best;
}

// "stretch 0.5 < rate 22050 < source": the chain from the outside in.
std::string Describe(LSoundSource* source) {
  std::string text;
  char number[32];
  while (true) {
    if (auto* stretch = dynamic_cast<LSpeedStretcher*>(source)) {
      std::snprintf(number, sizeof number, "%g", stretch->Factor());
      text += std::string("stretch ") + number + " < ";
      EXPECT_FALSE(stretch->PositionScaling());
      source = stretch->Input().Get();
    } else if (auto* vari = dynamic_cast<LVarispeedSource*>(source)) {
      std::snprintf(number, sizeof number, "%g", vari->Factor());
      text += std::string("varispeed ") + number + " < ";
      source = vari->Input().Get();
    } else if (auto* reverse = dynamic_cast<LReverseSource*>(source)) {
      text += "reverse < ";
      source = reverse->Input().Get();
    } else if (auto* rate = dynamic_cast<LRateConvertSource*>(source)) {
      text += "rate " + std::to_string(rate->SampleRate()) + " < ";
      source = rate->Upstream().Get();
    } else {
      return text + "source";
    }
  }
}

TEST(SpeedStretcher, SizesFollowRateAndFactor) {
  struct Row { int32_t rate; double factor; int frame; int analysisHop; };
  const Row rows[] = {
      {22050, 0.5, 1024, 64}, {22050, 1.5, 1024, 192}, {22050, 1.0, 1024, 128}, {22050, 8.0, 1024, 1024},
      {16000, 0.5, 512, 32},  {11025, 0.5, 512, 32},   {8000, 0.5, 256, 16},    {44100, 0.5, 2048, 128},
      {8000, 0.01, 256, 1},   {22050, 0.93, 1024, 119}, {100, 0.01, 8, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(StretchFrameSize(row.rate), row.frame) << row.rate;
    LSpeedStretcher stretcher(MakeSource<BufferSource>(row.rate, 1, std::vector<float>(10, 0.0f)), false, row.factor);
    EXPECT_EQ(stretcher.Flags(), kSourceOk);
    EXPECT_EQ(stretcher.FrameSize(), row.frame) << row.rate;
    EXPECT_EQ(stretcher.SynthesisHop(), row.frame / 8) << row.rate;
    EXPECT_EQ(stretcher.AnalysisHop(), row.analysisHop) << row.rate << " " << row.factor;
  }
}

TEST(SpeedChain, ShapeFollowsTheSpeed) {
  struct Row { int32_t rate; int speed; const char* chain; };
  const Row rows[] = {
      {44100, 100, "source"},
      {44100, 93, "source"},
      {44100, 110, "source"},
      {44100, 0, "source"},
      {44100, 92, "stretch 0.92 < rate 22050 < source"},
      {44100, 111, "stretch 1.11 < rate 22050 < source"},
      {44100, 50, "stretch 0.5 < rate 22050 < source"},
      {22050, 150, "stretch 1.5 < source"},
      {8000, 50, "stretch 0.5 < source"},
      {192000, 50, "stretch 0.5 < rate 22050 < rate 44100 < source"},
      {48000, 150, "stretch 1.5 < rate 22050 < source"},
      {44100, -100, "stretch 1 < reverse < rate 22050 < source"},
      {22050, -50, "stretch 0.5 < reverse < source"},
      {22050, 800, "stretch 8 < source"},
      {22050, 900, "varispeed 9 < source"},
      {44100, -1200, "varispeed 12 < reverse < rate 22050 < source"},
      {22050, 100000, "varispeed 45.3515 < source"},  // clamped to what the converter takes
  };
  for (const Row& row : rows) {
    LSoundSourceRef source = MakeSource<BufferSource>(row.rate, 2, std::vector<float>(200, 0.1f));
    LSoundSourceRef chain = BuildSpeedChain(source, row.speed);
    EXPECT_EQ(Describe(chain.Get()), row.chain) << row.rate << " " << row.speed;
    EXPECT_EQ(chain->Flags(), kSourceOk) << row.speed;
    EXPECT_EQ(chain->Channels(), 2);
  }
}

TEST(SpeedChain, NormalSpeedsPlayTheInputExactly) {
  const std::vector<float> data = test::MakeSine(440, 44100, 30000, 2, 0.9);
  for (int speed : {93, 100, 105, 110, 0}) {
    auto* input = new BufferSource(44100, 2, data);
    LSoundSourceRef chain = BuildSpeedChain(LSoundSourceRef(input), speed);
    EXPECT_EQ(chain.Get(), input) << speed;
    EXPECT_EQ(ReadToEnd(*chain, 1000, 100000), std::vector<float>(data.begin(), data.begin() + 30000 * 2)) << speed;
  }
}

// A 440 Hz tone (and a second one at 1250 Hz on the right channel) through
// the chain: the output lasts 1/f times the input and keeps its pitch.
TEST(SpeedChain, TempoChangesAndPitchStays) {
  struct Row { int32_t rate; int speed; double seconds; double outRate; };
  const Row rows[] = {{44100, 50, 1.0, 22050}, {22050, 150, 3.0, 22050}, {16000, 75, 1.0, 16000},
                      {22050, 300, 3.0, 22050}, {48000, 60, 1.0, 22050}};
  for (const Row& row : rows) {
    const size_t frames = static_cast<size_t>(row.rate * row.seconds);
    std::vector<float> data = test::MakeSine(440, row.rate, frames, 2, 0.3);
    const std::vector<float> right = test::MakeSine(1250, row.rate, frames, 1, 0.3);
    for (size_t i = 0; i < frames; ++i) data[2 * i + 1] = right[i];
    LSoundSourceRef chain = BuildSpeedChain(MakeSource<BufferSource>(row.rate, 2, data), row.speed);
    ASSERT_EQ(chain->SampleRate(), row.outRate);
    const double factor = row.speed / 100.0;
    const std::vector<float> out = ReadToEnd(*chain, 64, int64_t(row.outRate * 20));
    const double seconds = out.size() / 2 / row.outRate;
    // Within a hop of 1/f times the input.
    EXPECT_NEAR(seconds, row.seconds / factor, 0.01) << row.speed;
    // Measured in the middle, away from the fade-in and the end.
    const size_t length = out.size() / 2;
    const size_t begin = length / 4, end = 3 * length / 4;
    EXPECT_NEAR(PeakFrequency(out, 2, 0, row.outRate, begin, end, 200, 900), 440.0, 1.0) << row.speed;
    EXPECT_NEAR(PeakFrequency(out, 2, 1, row.outRate, begin, end, 1000, 1600), 1250.0, 1.0) << row.speed;
    // A steady tone stays a steady tone: its level does not fall apart.
    const double rms = test::RmsOf(out, 2, 0, begin, end);
    EXPECT_GT(rms, 0.3 / std::sqrt(2.0) * 0.5) << row.speed;
    EXPECT_LT(rms, 0.3 / std::sqrt(2.0) * 2.0) << row.speed;
  }
}

TEST(SpeedChain, SpeedFiftyOn44100Hz) {
  LSoundSourceRef chain =
      BuildSpeedChain(MakeSource<BufferSource>(44100, 1, test::MakeSine(440, 44100, 44100, 1, 0.5)), 50);
  auto* stretcher = dynamic_cast<LSpeedStretcher*>(chain.Get());
  ASSERT_NE(stretcher, nullptr);
  EXPECT_EQ(stretcher->SampleRate(), 22050);
  EXPECT_EQ(stretcher->FrameSize(), 1024);
  EXPECT_EQ(stretcher->SynthesisHop(), 128);
  EXPECT_EQ(stretcher->AnalysisHop(), 64);
  EXPECT_EQ(stretcher->End(), 22050);  // recording time, at the converted rate
  // One second of input lasts two.
  const std::vector<float> out = ReadToEnd(*chain, 1, 100000);
  EXPECT_EQ(out.size(), size_t(44100));
}

// A source already positioned (the restart after a speed change) plays on
// from there, through the conversion and the stretcher.
TEST(SpeedChain, StartsWhereTheSourceIs) {
  struct Row { int32_t rate; int speed; int64_t start; int64_t position; int64_t end; };
  const Row rows[] = {{44100, 50, 44100, 22050, 44100}, {22050, 150, 1000, 1000, 44100},
                      {44100, 100, 4410, 4410, 88200},   {44100, -100, 44100, 22050, 44100},
                      {22050, -50, 22050 * 2 - 100, 100, 44100}, {22050, 900, 2000, 2000, 44100}};
  for (const Row& row : rows) {
    auto* input = new BufferSource(row.rate, 1, std::vector<float>(size_t(row.rate) * 2, 0.25f));
    input->Seek(row.start);
    LSoundSourceRef chain = BuildSpeedChain(LSoundSourceRef(input), row.speed);
    EXPECT_NEAR(chain->Position(), row.position, 2) << row.rate << " " << row.speed;
    EXPECT_EQ(chain->End(), row.end) << row.rate << " " << row.speed;
  }
}

// Minus 100 %: a tone that rises in steps plays with the steps falling.
TEST(SpeedChain, NegativeSpeedPlaysBackwards) {
  const double steps[] = {300, 500, 800, 1200};
  std::vector<float> data;
  for (double f : steps) {
    const std::vector<float> part = test::MakeSine(f, 22050, 22050, 1, 0.4);
    data.insert(data.end(), part.begin(), part.end());
  }
  for (int speed : {-100, -50}) {
    LSoundSourceRef chain = BuildSpeedChain(MakeSource<BufferSource>(22050, 1, data), speed);
    EXPECT_EQ(chain->Position(), 0);
    const std::vector<float> out = ReadToEnd(*chain, 500, 22050 * 20);
    const double factor = -speed / 100.0;
    EXPECT_NEAR(out.size() / 22050.0, 4.0 / factor, 0.03) << speed;
    const size_t quarter = out.size() / 4;
    for (int part = 0; part < 4; ++part) {
      const size_t begin = part * quarter + quarter / 4, end = part * quarter + 3 * quarter / 4;
      EXPECT_NEAR(PeakFrequency(out, 1, 0, 22050, begin, end, 200, 1400), steps[3 - part], 1.5)
          << speed << " part " << part;
    }
  }
}

// Above 800 % the rate changes plainly: 9 × faster, 9 × higher.
TEST(SpeedChain, AboveEightTimesPitchFollowsSpeed) {
  for (int speed : {900, -900}) {
    const std::vector<float> data = test::MakeSine(150, 22050, 22050 * 9, 1, 0.5);
    LSoundSourceRef chain = BuildSpeedChain(MakeSource<BufferSource>(22050, 1, data), speed);
    const std::vector<float> out = ReadToEnd(*chain, 256, 22050 * 20);
    EXPECT_NEAR(out.size() / 22050.0, 1.0, 0.02) << speed;
    EXPECT_NEAR(PeakFrequency(out, 1, 0, 22050, out.size() / 4, 3 * out.size() / 4, 1000, 1700), 1350.0, 1.0)
        << speed;
  }
}

// An onset after silence. No frame hears it more than half a frame before
// its time; and where the time-weighted measure flags the regions whose
// energy sits late in the frame (with these windows, at the faster speeds),
// those repeat the previous frame, so the onset comes no earlier than its
// time at all (without that it leaks ahead: 31 frames at factor 3).
TEST(SpeedStretcher, OnsetsAreNotSmearedAhead) {
  const int32_t rate = 22050;
  const size_t onset = rate;  // 1 s of silence first
  std::vector<float> data(size_t(rate) * 2, 0.0f);
  std::mt19937 random(17);
  std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
  for (size_t i = onset; i < onset + rate / 2; ++i)
    data[i] = noise(random) + 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
  struct Row { double factor; bool heldBack; };
  const Row rows[] = {{0.5, false}, {0.75, false}, {1.5, false}, {2.0, false}, {3.0, true}, {6.0, true}};
  for (const Row& row : rows) {
    LSpeedStretcher stretcher(MakeSource<BufferSource>(rate, 1, data), false, row.factor);
    const std::vector<float> out = ReadToEnd(stretcher, 128, rate * 10);
    size_t first = 0;
    while (first < out.size() && std::fabs(out[first]) < 0.01f) ++first;
    const double expected = onset / row.factor;
    const double earliest = row.heldBack ? expected : expected - stretcher.FrameSize() / 2 / row.factor;
    EXPECT_GE(static_cast<double>(first), earliest) << row.factor;
    EXPECT_LE(static_cast<double>(first), expected + stretcher.FrameSize()) << row.factor;
  }
}

// After Seek(q) the first analysis frame is centred on q: the input is read
// from q − N/2 (silence before the start) to q + N/2.
TEST(SpeedStretcher, SeekCentresTheFirstFrame) {
  struct Row { double factor; bool scaling; int64_t seek; int64_t centre; };
  const Row rows[] = {{0.5, false, 10000, 10000}, {1.5, false, 10000, 10000}, {0.5, false, 100, 100},
                      {0.5, true, 10000, 5000},   {1.5, true, 10000, 15000},   {8.0, false, 0, 0}};
  for (const Row& row : rows) {
    auto* input = new BufferSource(22050, 1, std::vector<float>(100000, 0.1f));
    LSpeedStretcher stretcher(LSoundSourceRef(input), row.scaling, row.factor);
    std::vector<float> out(1000);
    stretcher.Read(out.data(), 1000);
    stretcher.Seek(row.seek);
    const int64_t n = stretcher.FrameSize(), ha = stretcher.AnalysisHop();
    EXPECT_EQ(input->lastSeek, std::max<int64_t>(0, row.centre - ha - n / 2)) << row.factor << " " << row.seek;
    EXPECT_EQ(input->Position(), row.centre + n / 2) << row.factor << " " << row.seek;
    EXPECT_NEAR(stretcher.Position(), row.seek, 1) << row.factor << " " << row.seek;
  }
}

// With position scaling on, positions count output time.
TEST(SpeedStretcher, PositionScalingCountsOutputTime) {
  for (double factor : {0.5, 1.5}) {
    LSpeedStretcher stretcher(MakeSource<BufferSource>(22050, 1, test::MakeSine(440, 22050, 22050, 1, 0.5)), true,
                              factor);
    EXPECT_EQ(stretcher.End(), std::llround(22050 / factor));
    const std::vector<float> out = ReadToEnd(stretcher, 100, 200000);
    EXPECT_NEAR(static_cast<double>(out.size()), 22050 / factor, 100) << factor;
  }
}

TEST(SpeedStretcher, DeclaredPeakAndFlags) {
  struct Row { float inputPeak; double factor; float peak; uint8_t flags; };
  const Row rows[] = {{1.0f, 0.5, 2.0f, kSourceOk},  {4.0f, 1.5, 8.0f, kSourceOk},     {8.0f, 0.5, 16.0f, kSourceOk},
                      {16.0f, 0.5, 16.0f, kSourceOk}, {1.0f, 0.0, 2.0f, kSourceInvalid}, {1.0f, 8.01, 2.0f, kSourceInvalid},
                      {1.0f, std::nan(""), 2.0f, kSourceInvalid}};
  for (const Row& row : rows) {
    LSpeedStretcher stretcher(MakeSource<BufferSource>(22050, 2, std::vector<float>(100, 0.0f), row.inputPeak), false,
                              row.factor);
    EXPECT_FLOAT_EQ(stretcher.Resolution(), row.peak) << row.inputPeak;
    EXPECT_EQ(stretcher.Flags(), row.flags) << row.factor;
  }
}

TEST(SpeedStretcher, ErrorsPassOnAndReadSilence) {
  struct Row { LSoundSourceRef input; uint8_t flags; };
  Row rows[] = {{MakeErrorSource(kSourceCannotOpen), kSourceCannotOpen},
                {MakeErrorSource(kSourceRejectedCodec), kSourceRejectedCodec},
                // A 5 s ring at this rate cannot be had: out of memory.
                {MakeSource<BufferSource>(2000000000, 1, std::vector<float>(10, 0.5f)), kSourceOutOfMemory}};
  for (Row& row : rows) {
    LSpeedStretcher stretcher(row.input, false, 0.5);
    EXPECT_EQ(stretcher.Flags(), row.flags);
    std::vector<float> out(300, 1.0f);
    stretcher.Read(out.data(), 300);
    EXPECT_EQ(out, std::vector<float>(300, 0.0f));
    if (row.flags == kSourceOutOfMemory) continue;
    for (int speed : {50, -100, 900}) EXPECT_EQ(BuildSpeedChain(row.input, speed)->Flags(), row.flags) << speed;
  }
}

// A 1-frame file, an empty file, a 192 kHz 8-channel file: every speed
// plays to the end with finite, bounded output.
TEST(SpeedChain, OddInputsPlayToTheirEnd) {
  struct Row { int32_t rate; int channels; int64_t frames; };
  const Row rows[] = {{44100, 2, 1}, {44100, 2, 0}, {8000, 1, 1}, {192000, 8, 192000 / 10}};
  for (const Row& row : rows) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> data(static_cast<size_t>(row.frames) * row.channels);
    for (float& v : data) v = noise(random);
    for (int speed : {50, 150, -100, 900, 800, 1}) {
      LSoundSourceRef chain = BuildSpeedChain(MakeSource<BufferSource>(row.rate, row.channels, data), speed);
      ASSERT_EQ(chain->Flags(), kSourceOk);
      EXPECT_EQ(chain->Channels(), row.channels);
      // The stretcher's hops round the factor (Ha = f × N/8 to a whole frame).
      auto* stretcher = dynamic_cast<LSpeedStretcher*>(chain.Get());
      const double factor = stretcher ? double(stretcher->AnalysisHop()) / stretcher->SynthesisHop()
                                      : std::fabs(speed / 100.0);
      const int64_t endFrames = chain->End();
      const std::vector<float> out = ReadToEnd(*chain, 256, static_cast<int64_t>(endFrames / factor) + 100000);
      EXPECT_GE(chain->Position(), chain->End()) << row.rate << " " << speed;
      EXPECT_LE(out.size() / row.channels, static_cast<size_t>(endFrames / factor + 2 * 256)) << speed;
      float peak = 0;
      for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
      }
      EXPECT_LE(peak, 2.0f * 8) << row.rate << " " << speed;  // within the declared peak of a stretcher
      if (row.frames > 1000) {
        EXPECT_GT(peak, 0.05f) << speed;
      }
    }
  }
}

// Music-like input (tones with onsets and noise bursts) through every kind
// of chain: Read and Seek allocate nothing.
TEST(SpeedChain, ReadAndSeekAllocateNothing) {
  const int32_t rate = 22050;
  std::vector<float> data = test::MakeSine(330, rate, rate * 6, 2, 0.3);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (size_t burst = rate / 3; burst < data.size() / 2; burst += rate / 2)
    for (size_t i = burst; i < std::min(data.size() / 2, burst + 800); ++i) {
      const float v = noise(random) * std::exp(-(i - burst) / 200.0f);
      data[2 * i] += v;
      data[2 * i + 1] -= v;
    }
  for (int speed : {50, 150, -100, 900}) {
    LSoundSourceRef chain = BuildSpeedChain(MakeSource<BufferSource>(rate, 2, data), speed);
    std::vector<float> out(4096 * 2);
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i) chain->Read(out.data(), i % 2 ? 4096 : 333);
    chain->Seek(rate);
    chain->Read(out.data(), 4096);
    EXPECT_EQ(counter.Count(), 0u) << speed;
  }
}

TEST(Fft, MatchesTheDefinitionAndInverts) {
  for (int n : {2, 8, 64, 1024}) {
    LFft fft(n);
    ASSERT_FALSE(fft.Failed());
    std::mt19937 random(n);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) re[i] = value(random), im[i] = value(random);
    std::vector<double> fre = re, fim = im;
    fft.Forward(fre.data(), fim.data());
    for (int k : {0, 1, n / 2, n - 1}) {
      double sr = 0, si = 0;
      for (int i = 0; i < n; ++i) {
        const double a = -2.0 * std::numbers::pi * k * i / n;
        sr += re[i] * std::cos(a) - im[i] * std::sin(a);
        si += re[i] * std::sin(a) + im[i] * std::cos(a);
      }
      EXPECT_NEAR(fre[k], sr, 1e-9 * n) << n << " " << k;
      EXPECT_NEAR(fim[k], si, 1e-9 * n) << n << " " << k;
    }
    fft.Inverse(fre.data(), fim.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(fre[i] / n, re[i], 1e-12);
      ASSERT_NEAR(fim[i] / n, im[i], 1e-12);
    }
  }
  for (int bad : {0, 1, 3, 1000}) EXPECT_TRUE(LFft(bad).Failed()) << bad;
}

}  // namespace
}  // namespace aurivo
