// sox as an outside oracle: the files our writers produce decode in sox to
// the samples we meant, and the files sox produces decode here to the samples
// sox itself reads from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/WavBytes.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Scale factors from a stored integer to the float the reader is expected to return. Both tests
// compare with ASSERT_EQ, so the reader's float must come out bit for bit equal to these products,
// not merely close.
constexpr float k16 = 3.0518509e-5f;           // 1/32767
constexpr double k32 = 4.656612875245797e-10;  // 1/2147483647
constexpr float k8 = 0.007874016f;             // 1/127

// Stored integers sox decodes a file to, little-endian raw of `bits` bits.
std::vector<int64_t> SoxIntegers(const std::string& file, int bits, bool isUnsigned, test::TempDir& dir) {
  // Each call reuses the same raw file in the temp dir, so a later call overwrites the output of
  // an earlier one.
  const std::string raw = dir.File("sox.raw");
  // -D turns off sox's dithering so the raw output holds the stored integers unchanged, -V1 keeps
  // sox quiet except on failure, and -L forces little-endian output to match the decoding loop
  // below.
  const std::string command = "sox -D -V1 '" + file + "' -t raw -e " + (isUnsigned ? "unsigned" : "signed") +
                              " -b " + std::to_string(bits) + " -L '" + raw + "'";
  std::vector<int64_t> values;
  // If sox fails, the result is an empty vector; the callers' size assertions then fail instead of
  // comparing nothing.
  if (test::RunCommand(command) != 0) return values;
  const test::Bytes bytes = test::ReadFileBytes(raw);
  const size_t width = static_cast<size_t>(bits / 8);
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    uint64_t u = 0;
    // Assembles `width` little-endian bytes into one unsigned value, lowest byte first.
    for (size_t k = 0; k < width; ++k) u |= uint64_t{bytes[at + k]} << (8 * k);
    int64_t v = static_cast<int64_t>(u);
    // Sign-extends signed samples by their top bit: for 24 bits, 0xFFFFFF has bit 23 set, so v =
    // 16777215 - 16777216 = -1.
    if (!isUnsigned && (u >> (bits - 1)) & 1) v -= int64_t{1} << bits;
    values.push_back(v);
  }
  return values;
}

std::vector<double> SoxDoubles(const std::string& file, test::TempDir& dir) {
  const std::string raw = dir.File("sox.f64");
  std::vector<double> values;
  // 64-bit float output carries sox's samples with no further rounding, so the only error left is
  // the one FloatTolerance allows for.
  if (test::RunCommand("sox -D -V1 '" + file + "' -t raw -e floating-point -b 64 -L '" + raw + "'") != 0) return values;
  const test::Bytes bytes = test::ReadFileBytes(raw);
  values.resize(bytes.size() / 8);
  // Copies the little-endian doubles straight into the vector in host byte order; any trailing
  // partial value is dropped by the division above.
  std::memcpy(values.data(), bytes.data(), values.size() * 8);
  return values;
}

// sox carries samples as 32-bit integers (a step of 2^-31) and our float
// samples round once more to 24 significant bits.
double FloatTolerance(double value) { return 1.0 / 2147483648.0 + std::fabs(value) / 16777216.0; }

// Returns soxi's answer for one option (-r rate, -c channels, -s length in frames) as an integer,
// or -1 when soxi fails; atoi gives 0 for output that is not a number.
int SoxInfo(const std::string& file, const char* option) {
  std::string out;
  if (test::RunCommand("soxi " + std::string(option) + " '" + file + "'", &out) != 0) return -1;
  return std::atoi(out.c_str());
}

// Reads the whole file in one Read of End() frames; `keep` hands back the source so a caller can
// still query its flags, name and format afterwards.
std::vector<float> ReadWhole(const std::string& path, LSoundSourceRef* keep = nullptr) {
  LSoundSourceRef source = OpenWavSource(path);
  std::vector<float> out(static_cast<size_t>(source->End()) * source->Channels());
  source->Read(out.data(), static_cast<int32_t>(source->End()));
  if (keep) *keep = source;
  return out;
}

class WavSox : public ::testing::Test {
protected:
  // Every test in this fixture needs both sox and soxi, so a missing program skips the test rather
  // than failing it.
  void SetUp() override {
    if (!test::HaveProgram("sox") || !test::HaveProgram("soxi")) GTEST_SKIP() << "sox not installed";
  }
  test::TempDir dir_;
};

// Ours → sox: sox must see our header (rate, channels, length) and, through
// its own integer output, the very integers our reader decodes.
TEST_F(WavSox, SoxReadsWhatWeWrite) {
  // `bits` is the integer width sox is asked to output, with 0 meaning float; `isUnsigned` matches
  // 8-bit WAV, which stores unsigned samples.
  struct Case {
    LWaveFormat format;
    int bits;
    bool isUnsigned;
  };
  const Case cases[] = {
      {LWaveFormat::Pcm(8000, 1, 8), 8, true},     {LWaveFormat::Pcm(22050, 2, 8), 8, true},
      {LWaveFormat::Pcm(44100, 1, 16), 16, false}, {LWaveFormat::Pcm(44100, 2, 16), 16, false},
      {LWaveFormat::Pcm(48000, 1, 24), 24, false}, {LWaveFormat::Pcm(96000, 2, 24), 24, false},
      {LWaveFormat::Pcm(32000, 1, 32), 32, false}, {LWaveFormat::Pcm(44100, 2, 32), 32, false},
      {LWaveFormat::Float(44100, 1), 0, false},    {LWaveFormat::Float(48000, 2), 0, false},
  };
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> input(2 * 4001);  // odd frame count: 8-bit mono gets a pad byte
  for (float& v : input) v = noise(random);
  // Full-scale +1 and -1 put the ends of each format's range into every file, where an off-by-one
  // in scaling or clipping would show.
  input[0] = 1.0f;
  input[1] = -1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format.channels) + " ch, " + std::to_string(c.format.bitsPerSample) + " bits, tag " +
                 std::to_string(c.format.formatTag));
    const std::string path = dir_.File("ours.wav");
    // The same 8002 samples give 8002 frames in mono and 4001 in stereo.
    const int32_t frames = static_cast<int32_t>(input.size() / c.format.channels);
    {
      // The writer lives only in this scope, so its header holds the final sizes before soxi and
      // sox open the file.
      LSoundSinkRef sink = CreateWavWriter(path, c.format);
      sink->Write(input.data(), frames);
    }
    EXPECT_EQ(SoxInfo(path, "-r"), static_cast<int>(c.format.sampleRate));
    EXPECT_EQ(SoxInfo(path, "-c"), c.format.channels);
    EXPECT_EQ(SoxInfo(path, "-s"), frames);
    const std::vector<float> ours = ReadWhole(path);
    ASSERT_EQ(ours.size(), input.size());
    // Float files are compared as doubles within FloatTolerance, because sox carries samples as
    // 32-bit integers internally.
    if (c.bits == 0) {
      const std::vector<double> sox = SoxDoubles(path, dir_);
      ASSERT_EQ(sox.size(), input.size());
      for (size_t i = 0; i < sox.size(); ++i) ASSERT_NEAR(sox[i], input[i], FloatTolerance(input[i])) << i;
      continue;
    }
    const std::vector<int64_t> sox = SoxIntegers(path, c.bits, c.isUnsigned, dir_);
    ASSERT_EQ(sox.size(), input.size());
    for (size_t i = 0; i < sox.size(); ++i) {
      float expected;
      switch (c.bits) {
        // 8-bit samples are unsigned with 128 as zero: 255 gives 127 * k8, about 1.0, and 1 gives
        // -127 * k8, about -1.0.
        case 8: expected = static_cast<float>(sox[i] - 128) * k8; break;
        case 16: expected = static_cast<float>(sox[i]) * k16; break;
        // 24-bit values are shifted up to the 32-bit range before scaling: 8388607 * 256 =
        // 2147483392, times k32 is about 0.99999988.
        case 24: expected = static_cast<float>((sox[i] * 256) * k32); break;
        default: expected = static_cast<float>(sox[i] * k32); break;
      }
      // Exact equality is required: our reader must turn the stored integer into the very float
      // this mapping gives.
      ASSERT_EQ(ours[i], expected) << "sample " << i;
    }
  }
}

// sox → ours: files sox writes (including WAVE_FORMAT_EXTENSIBLE, which sox
// uses for more than two channels and for wide samples).
TEST_F(WavSox, WeReadWhatSoxWrites) {
  struct Case {
    const char* name;
    std::string encoding;  // sox output options
    int channels;
    const char* reader;
    int compareBits;  // 0: compare floats
    bool isUnsigned;
    // For G.711, sox is asked for its 16-bit output, which compareBits 16 then maps as plain
    // signed 16-bit.
    bool law;         // G.711: sox decodes to 16-bit
  };
  const Case cases[] = {
      {"u8 mono", "-e unsigned -b 8", 1, "wav-pcm8", 8, true, false},
      {"s16 stereo", "-e signed -b 16", 2, "wav-pcm16", 16, false, false},
      {"s16 4 channels (extensible)", "-e signed -b 16", 4, "wav-pcm16", 16, false, false},
      {"s24 stereo", "-e signed -b 24", 2, "wav-pcm24", 24, false, false},
      {"s24 6 channels (extensible)", "-e signed -b 24", 6, "wav-pcm24", 24, false, false},
      {"s32 mono", "-e signed -b 32", 1, "wav-pcm32", 32, false, false},
      {"float32 stereo", "-e floating-point -b 32", 2, "wav-float32", 0, false, false},
      {"float64 mono", "-e floating-point -b 64", 1, "wav-float64", 0, false, false},
      {"float32 3 channels (extensible)", "-e floating-point -b 32", 3, "wav-float32", 0, false, false},
      {"a-law mono", "-e a-law", 1, "wav-alaw", 16, false, true},
      {"mu-law stereo", "-e mu-law", 2, "wav-mulaw", 16, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("sox.wav");
    std::string synth = " synth 0.25";
    const char* tones[] = {" sine 440", " square 300", " sine 1000", " noise", " saw 150", " sine 5000"};
    // Each channel gets its own tone from the list, up to six, so a swap or mix-up of channels
    // changes the samples compared.
    for (int ch = 0; ch < c.channels; ++ch) synth += tones[ch];
    // The trailing "gain -1" lowers the signal by 1 dB, keeping the synthesized peaks below full
    // scale.
    ASSERT_EQ(test::RunCommand("sox -V1 -n -r 22050 -c " + std::to_string(c.channels) + " " + c.encoding + " '" + path +
                               "'" + synth + " gain -1"),
              0);
    LSoundSourceRef source;
    const std::vector<float> ours = ReadWhole(path, &source);
    ASSERT_EQ(source->Flags(), 0);
    EXPECT_EQ(WavReaderName(*source), c.reader);
    EXPECT_EQ(source->Channels(), c.channels);
    EXPECT_EQ(source->SampleRate(), 22050);
    // Our frame count must equal the length soxi reports in frames.
    EXPECT_EQ(source->End(), SoxInfo(path, "-s"));
    if (c.compareBits == 0) {
      const std::vector<double> sox = SoxDoubles(path, dir_);
      ASSERT_EQ(sox.size(), ours.size());
      // The tolerance is taken from sox's value here, because sox's output is the reference in
      // this direction.
      for (size_t i = 0; i < sox.size(); ++i) ASSERT_NEAR(ours[i], sox[i], FloatTolerance(sox[i])) << i;
      continue;
    }
    const std::vector<int64_t> sox = SoxIntegers(path, c.compareBits, c.isUnsigned, dir_);
    ASSERT_EQ(sox.size(), ours.size());
    for (size_t i = 0; i < sox.size(); ++i) {
      float expected;
      switch (c.compareBits) {
        // The same integer-to-float mappings as in SoxReadsWhatWeWrite, now with sox's integers as
        // the reference for what we read.
        case 8: expected = static_cast<float>(sox[i] - 128) * k8; break;
        case 16: expected = static_cast<float>(sox[i]) * k16; break;
        case 24: expected = static_cast<float>((sox[i] * 256) * k32); break;
        default: expected = static_cast<float>(sox[i] * k32); break;
      }
      ASSERT_EQ(ours[i], expected) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace aurivo
