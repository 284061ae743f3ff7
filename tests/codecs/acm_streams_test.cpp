// The codec encode sink and decode source over the built-in drivers: files we
// write decode in sox to the samples our decoder gives, files sox writes
// decode here as sox decodes them, and the source keeps the reader contract
// (seeking, growing files, corrupt blocks, no allocation per block).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/AcmStreams.h"
#include "codecs/CodecDrivers.h"
#include "codecs/FileByteSource.h"
#include "codecs/G711.h"
#include "codecs/OpenRecording.h"
#include "codecs/WavBytes.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"
#include "support/CodecFormats.h"

namespace aurivo {
namespace {

using test::DriverFormat;

// A tone per channel with a little seeded noise, at most 0.7 of full scale.
std::vector<float> Tone(int frames, int channels, uint32_t rate, uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(i) * channels + c] =
          0.6f * static_cast<float>(std::sin(2 * M_PI * (440.0 + 230.0 * c) * i / rate)) + noise(random);
  return out;
}

void WriteFile(const std::string& path, const LWaveFormat& format, const std::vector<float>& samples, int piece) {
  LSoundSinkRef sink = CreateWavWriter(path, format);
  ASSERT_FALSE(sink->Failed());
  const int channels = format.channels;
  const int frames = static_cast<int>(samples.size() / channels);
  for (int at = 0; at < frames; at += piece)
    sink->Write(samples.data() + static_cast<size_t>(at) * channels, std::min(piece, frames - at));
  EXPECT_FALSE(sink->Failed());
}

std::vector<int16_t> ToInt16(const std::vector<float>& samples) {
  std::vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<int16_t>(std::lrint(samples[i] * 32767.0f));
  return out;
}

// Our decode of a whole file, read in odd pieces.
std::vector<float> DecodeOurs(const std::string& path, LSoundSourceRef* keep = nullptr) {
  LSoundSourceRef source = OpenWavSource(path);
  EXPECT_TRUE(source->Usable()) << ReaderName(*source);
  std::vector<float> out;
  std::vector<float> piece(1021 * static_cast<size_t>(source->Channels()));
  while (source->Position() < source->End()) {
    const int64_t before = source->Position();
    const auto n = static_cast<int32_t>(std::min<int64_t>(1021, source->End() - before));
    source->Read(piece.data(), n);
    const int64_t got = source->Position() - before;
    out.insert(out.end(), piece.begin(), piece.begin() + got * source->Channels());
    if (got == 0) break;
  }
  if (keep) *keep = source;
  return out;
}

std::vector<int16_t> DecodeSox(const std::string& path, test::TempDir& dir) {
  const std::string raw = dir.File("sox.raw");
  std::vector<int16_t> out;
  if (test::RunCommand("sox -D -V1 '" + path + "' -t raw -e signed -b 16 -L '" + raw + "'") != 0) return out;
  const test::Bytes bytes = test::ReadFileBytes(raw);
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& decoded) {
  double signal = 0, noise = 0;
  const size_t n = std::min(reference.size(), decoded.size());
  for (size_t i = 0; i < n; ++i) {
    signal += double(reference[i]) * reference[i];
    noise += double(reference[i] - decoded[i]) * (reference[i] - decoded[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-12));
}

struct CodecCase {
  const char* name;
  uint16_t tag;
  uint32_t rate;
  uint16_t channels;
  double minSnrDb;  // of a 440 Hz tone through encode and decode
};

const CodecCase kCases[] = {
    {"alaw_8k_mono", kWaveFormatAlaw, 8000, 1, 30},        {"ulaw_44k_stereo", kWaveFormatMulaw, 44100, 2, 30},
    {"ima_8k_mono", kWaveFormatImaAdpcm, 8000, 1, 18},     {"ima_22k_stereo", kWaveFormatImaAdpcm, 22050, 2, 22},
    {"ima_44k_stereo", kWaveFormatImaAdpcm, 44100, 2, 25}, {"ms_8k_mono", kWaveFormatAdpcm, 8000, 1, 18},
    {"ms_11k_stereo", kWaveFormatAdpcm, 11025, 2, 20},     {"ms_44k_mono", kWaveFormatAdpcm, 44100, 1, 25},
};

class AcmCodec : public ::testing::TestWithParam<CodecCase> {
protected:
  test::TempDir dir_;
};

// Ours → ours and sox: the same integers, the length written, a usable SNR.
TEST_P(AcmCodec, WrittenFileDecodesAlikeInSox) {
  const CodecCase& c = GetParam();
  const LWaveFormat format = DriverFormat(c.tag, c.rate, c.channels);
  const int frames = static_cast<int>(c.rate) + 1234;  // several buffers and a partial block
  const std::vector<float> input = Tone(frames, c.channels, c.rate);
  const std::string path = dir_.File("out.wav");
  WriteFile(path, format, input, 3001);

  const std::vector<float> ours = DecodeOurs(path);
  ASSERT_GE(ours.size(), input.size());
  // A short final block may round up to its coding granularity (8 frames).
  EXPECT_LE(ours.size(), input.size() + 8u * c.channels);
  EXPECT_GT(SnrDb(input, ours), c.minSnrDb);

  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  const std::vector<int16_t> sox = DecodeSox(path, dir_);
  const std::vector<int16_t> mine = ToInt16(ours);
  ASSERT_EQ(sox.size(), mine.size());
  size_t differ = 0;
  for (size_t i = 0; i < sox.size(); ++i) differ += sox[i] != mine[i];
  EXPECT_EQ(differ, 0u);
}

// The driver's decode of a file as a codec source, also for the G.711 tags
// the WAV reader otherwise decodes itself.
std::vector<float> DecodeThroughDriver(const std::string& path) {
  std::unique_ptr<LByteSource> bytes;
  EXPECT_TRUE(OpenFileByteSource(path, &bytes));
  LWavLayout layout;
  EXPECT_EQ(ParseWavHeader(*bytes, &layout), kSourceOk);
  LAcmDecodeSource source(layout.format, std::move(bytes), layout.dataSize);
  EXPECT_TRUE(source.Usable());
  std::vector<float> out(static_cast<size_t>(source.End()) * source.Channels());
  source.Read(out.data(), static_cast<int32_t>(source.End()));
  return out;
}

// sox → ours: the samples sox decodes from its own file.
TEST_P(AcmCodec, SoxFileDecodesAsInSox) {
  const CodecCase& c = GetParam();
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  const std::string path = dir_.File("sox.wav");
  const char* encoding = c.tag == kWaveFormatImaAdpcm ? "ima-adpcm"
                         : c.tag == kWaveFormatAdpcm  ? "ms-adpcm"
                         : c.tag == kWaveFormatAlaw   ? "a-law"
                                                      : "u-law";
  ASSERT_EQ(test::RunCommand("sox -V1 -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -e " +
                             std::string(encoding) + " '" + path + "' synth 0.77 sine 300:3000 sine 500 vol 0.7"),
            0);
  const std::vector<int16_t> sox = DecodeSox(path, dir_);
  const std::vector<int16_t> mine = ToInt16(DecodeThroughDriver(path));
  ASSERT_EQ(mine.size(), sox.size());
  size_t differ = 0;
  for (size_t i = 0; i < sox.size(); ++i) differ += sox[i] != mine[i];
  EXPECT_EQ(differ, 0u);
}

// Seeds of random seeks land exactly where a straight decode has them.
TEST_P(AcmCodec, SeeksMatchStraightDecode) {
  const CodecCase& c = GetParam();
  const std::string path = dir_.File("seek.wav");
  WriteFile(path, DriverFormat(c.tag, c.rate, c.channels), Tone(30000, c.channels, c.rate, 7), 8192);
  const std::vector<float> straight = DecodeOurs(path);
  const int64_t total = static_cast<int64_t>(straight.size() / c.channels);
  LSoundSourceRef source = OpenWavSource(path);
  std::mt19937 random(3);
  std::vector<float> piece(300 * c.channels);
  for (int i = 0; i < 20; ++i) {
    const int64_t at = std::uniform_int_distribution<int64_t>(0, total - 300)(random);
    source->Seek(at);
    ASSERT_EQ(source->Position(), at);
    source->Read(piece.data(), 300);
    for (size_t k = 0; k < piece.size(); ++k)
      ASSERT_EQ(piece[k], straight[static_cast<size_t>(at) * c.channels + k]) << "seek to " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AcmCodec, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AcmStreams : public ::testing::Test {
protected:
  test::TempDir dir_;
};

// A sink finished before its buffer first filled still writes a valid data
// chunk: the end conversion flushes it, and the header states it.
TEST_F(AcmStreams, ShortStreamFlushesAtFinish) {
  for (uint16_t tag : {kWaveFormatImaAdpcm, kWaveFormatAdpcm, kWaveFormatAlaw}) {
    const LWaveFormat format = DriverFormat(tag, 8000, 1);
    const std::string path = dir_.File("short.wav");
    WriteFile(path, format, Tone(1001, 1, 8000), 1001);
    const test::Bytes bytes = test::ReadFileBytes(path);
    const size_t header = 46 + format.extraSize;
    ASSERT_GE(bytes.size(), header);
    const uint32_t dataSize = test::Get32(bytes, header - 4);
    EXPECT_GT(dataSize, 0u);
    EXPECT_EQ(bytes.size(), header + dataSize + (dataSize & 1));
    EXPECT_EQ(test::Get32(bytes, 4), dataSize + 38 + format.extraSize);
    LSoundSourceRef source = OpenWavSource(path);
    EXPECT_GE(source->End(), 1001);
    EXPECT_LE(DecodeOurs(path).size(), 1001u + 8u);
  }
}

// Seeking beyond the data: the length becomes the data's, reads are silent.
TEST_F(AcmStreams, SeekBeyondDataGivesLengthAndSilence) {
  const std::string path = dir_.File("beyond.wav");
  WriteFile(path, DriverFormat(kWaveFormatImaAdpcm, 11025, 2), Tone(20000, 2, 11025), 4096);
  const size_t frames = DecodeOurs(path).size() / 2;
  LSoundSourceRef source = OpenWavSource(path);
  source->Seek(1000000);
  EXPECT_EQ(source->End(), static_cast<int64_t>(frames));
  EXPECT_EQ(source->Position(), source->End());
  std::vector<float> out(200, 1.0f);
  source->Read(out.data(), 100);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

// A reader of a file still being written sees its length grow, and the
// finished file reads whole.
TEST_F(AcmStreams, GrowingFileLengthGrows) {
  const std::string path = dir_.File("growing.wav");
  const LWaveFormat format = DriverFormat(kWaveFormatAdpcm, 22050, 1);
  const std::vector<float> input = Tone(22050 * 3, 1, 22050);
  LSoundSinkRef sink = CreateWavWriter(path, format);
  sink->Write(input.data(), 22050);
  LSoundSourceRef source = OpenWavSource(path);
  ASSERT_TRUE(source->Usable());
  const int64_t first = source->End();
  EXPECT_GT(first, 8192);
  EXPECT_LE(first, 22050);
  sink->Write(input.data() + 22050, 22050);
  const int64_t second = source->End();
  EXPECT_GT(second, first);
  std::vector<float> out(static_cast<size_t>(second));
  source->Read(out.data(), static_cast<int32_t>(second));
  EXPECT_EQ(source->Position(), second);
  sink->Write(input.data() + 44100, 22050);
  sink = LSoundSinkRef();  // finished: the real size is stated
  EXPECT_GE(source->End(), 22050 * 3);
  EXPECT_EQ(static_cast<int64_t>(DecodeOurs(path).size()), source->End());
}

// A block whose header the driver refuses is skipped; decoding goes on to
// the blocks after it, which decode as before.
TEST_F(AcmStreams, CorruptBlockMovesOn) {
  const std::string path = dir_.File("corrupt.wav");
  const LWaveFormat format = DriverFormat(kWaveFormatImaAdpcm, 8000, 1);
  WriteFile(path, format, Tone(40000, 1, 8000), 40000);
  const std::vector<float> clean = DecodeOurs(path);
  test::Bytes bytes = test::ReadFileBytes(path);
  const size_t dataStart = 46 + format.extraSize;
  bytes[dataStart + 2] = 200;  // step index of the first block out of range
  ASSERT_TRUE(test::WriteFileBytes(path, bytes));
  LSoundSourceRef source = OpenWavSource(path);
  std::vector<float> out(40000);
  source->Read(out.data(), 40000);
  const int64_t got = source->Position();
  EXPECT_GT(got, 20000);
  EXPECT_LT(got, 40000);
  // The tail equals the clean decode's tail: block boundaries stayed in step.
  for (int64_t i = 1; i <= 5000; ++i)
    ASSERT_EQ(out[static_cast<size_t>(got - i)], clean[clean.size() - static_cast<size_t>(i)]);
}

TEST_F(AcmStreams, UnknownTagsFail) {
  LWaveFormat format = DriverFormat(kWaveFormatImaAdpcm, 8000, 1);
  format.formatTag = 0x1234;
  EXPECT_TRUE(CreateWavWriter(dir_.File("x.wav"), format)->Failed());
  const test::Bytes file = test::Riff({test::Chunk("fmt ", test::FmtBody(0x1234, 1, 8000, 4)),
                                       test::Chunk("data", test::Bytes(64))});
  EXPECT_EQ(OpenWavSource(std::make_unique<LMemoryByteSource>(file))->Flags(), kSourceUnsupported);
  // An IMA record whose samples per block exceed what the block holds.
  format = DriverFormat(kWaveFormatImaAdpcm, 8000, 1);
  format.extra[0] = 0xFF;
  format.extra[1] = 0x7F;
  EXPECT_TRUE(CreateWavWriter(dir_.File("y.wav"), format)->Failed());
}

// Writing and reading blocks allocate nothing once the streams are open.
TEST_F(AcmStreams, BlockPathsDoNotAllocate) {
  const std::string path = dir_.File("alloc.wav");
  const std::vector<float> input = Tone(20000, 2, 44100);
  LAcmEncodeSink sink(path, DriverFormat(kWaveFormatAdpcm, 44100, 2));
  ASSERT_FALSE(sink.Failed());
  {
    test::ScopedAllocationCounter counter;
    for (int i = 0; i < 4; ++i) sink.Write(input.data(), 20000);
    EXPECT_EQ(counter.Count(), 0u);
  }
  ASSERT_TRUE(sink.Finish());
  std::unique_ptr<LByteSource> bytes;
  ASSERT_TRUE(OpenFileByteSource(path, &bytes));
  LWavLayout layout;
  ASSERT_EQ(ParseWavHeader(*bytes, &layout), kSourceOk);
  LAcmDecodeSource source(layout.format, std::move(bytes), layout.dataSize);
  ASSERT_TRUE(source.Usable());
  std::vector<float> out(2 * 10000);
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 6; ++i) source.Read(out.data(), 10000);
  source.Seek(12345);
  source.Read(out.data(), 777);
  (void)source.End();
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
}  // namespace aurivo

namespace aurivo {
namespace {

// Our G.711 compressors against sox's (without dither) on every 16-bit value.
TEST(G711Compression, MatchesSoxOnEveryValue) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  test::TempDir dir;
  test::Bytes ramp;
  for (int v = -32768; v <= 32767; ++v) test::Put16(ramp, static_cast<uint16_t>(v));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ramp.raw"), ramp));
  for (const char* encoding : {"a-law", "u-law"}) {
    const std::string out = dir.File(std::string(encoding) + ".raw");
    ASSERT_EQ(test::RunCommand("sox -D -V1 -t raw -e signed -b 16 -L -r 8000 -c 1 '" + dir.File("ramp.raw") +
                               "' -t raw -e " + encoding + " '" + out + "'"),
              0);
    const test::Bytes sox = test::ReadFileBytes(out);
    ASSERT_EQ(sox.size(), 65536u);
    const bool alaw = encoding[0] == 'a';
    size_t differ = 0;
    for (int v = -32768; v <= 32767; ++v) {
      const auto sample = static_cast<int16_t>(v);
      differ += sox[static_cast<size_t>(v + 32768)] != (alaw ? LinearToAlaw(sample) : LinearToMulaw(sample));
    }
    EXPECT_EQ(differ, 0u) << encoding;
  }
}

}  // namespace
}  // namespace aurivo
