// The FLAC reader as a sound source: float conversion, reads in any
// pieces, seeking, damaged files and the open flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/FlacSource.h"
#include "engine/SampleConvert.h"
#include "support/AllocationCounter.h"
#include "support/PcmFixtures.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// One test signal: the integer samples and the flac tool's encoding of them, with channels and
// bits as encoded.
struct Encoded {
  std::vector<int32_t> pcm;
  std::vector<uint8_t> file;
  int channels;
  int bits;
};

Encoded Encode(size_t frames, int channels, int bits, const std::string& options, uint32_t rate = 44100,
               uint32_t seed = 99) {
  // A noise share of 0.2 and a fixed seed, so the same arguments give the same samples.
  Encoded e{test::MakePcm(frames, channels, bits, seed, 0.2), {}, channels, bits};
  e.file = test::EncodeWithFlacTool(e.pcm, channels, rate, bits, options);
  return e;
}

// Reads the file from memory through LMemoryByteSource.
std::unique_ptr<LFlacSource> Open(const std::vector<uint8_t>& file) {
  return std::make_unique<LFlacSource>(std::make_unique<LMemoryByteSource>(file));
}

std::vector<float> ReadFrames(LSoundSource& source, int64_t frames) {
  // The buffer is zero-filled and sized frames times channels.
  std::vector<float> out(size_t(frames) * source.Channels());
  source.Read(out.data(), static_cast<int32_t>(frames));
  return out;
}

// Metadata blocks of a FLAC file, to rearrange them.
struct Block {
  uint8_t type;
  std::vector<uint8_t> body;
};

// Walks the metadata headers after the four-byte fLaC marker: each header byte holds the
// last-block flag in its top bit and the type in the low seven, followed by a 24-bit big-endian
// length. Bodies are kept without headers, and everything after the last block goes to frames.
std::vector<Block> SplitMetadata(const std::vector<uint8_t>& file, std::vector<uint8_t>* frames) {
  std::vector<Block> blocks;
  size_t at = 4;
  bool last = false;
  while (!last) {
    last = file[at] & 0x80;
    const size_t length = (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) | file[at + 3];
    blocks.push_back({uint8_t(file[at] & 0x7F), {file.begin() + at + 4, file.begin() + at + 4 + length}});
    at += 4 + length;
  }
  frames->assign(file.begin() + at, file.end());
  return blocks;
}

// Rebuilds the headers for any order and number of blocks: lengths come from the body sizes, and
// only the final block gets the last-block flag, so dropping or adding blocks keeps the chain
// consistent.
std::vector<uint8_t> JoinMetadata(const std::vector<Block>& blocks, const std::vector<uint8_t>& frames) {
  std::vector<uint8_t> out = {'f', 'L', 'a', 'C'};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t length = blocks[i].body.size();
    out.push_back(uint8_t(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
    out.push_back(uint8_t(length >> 16));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    out.insert(out.end(), blocks[i].body.begin(), blocks[i].body.end());
  }
  out.insert(out.end(), frames.begin(), frames.end());
  return out;
}

// The float each integer sample must become.
float Expected(int32_t s, int bits) {
  // Up to 16 bits the scale is 1/(2^(bits-1) - 1): 1/127 at 8 bits and 1/32767 at 16, with other
  // widths computed, so 1/7 at 4 bits and 1/2047 at 12.
  if (bits <= 16) {
    const float scale = bits == 8 ? 0.007874016f : bits == 16 ? 3.0518509e-5f : float(1.0 / ((1 << (bits - 1)) - 1));
    return float(s) * scale;
  }
  // Wider samples move to the top of 32 bits and are scaled by 1/(2^31 - 1); a 20-bit sample of 1
  // becomes 4096 before scaling.
  return float(double(int32_t(uint32_t(s) << (32 - bits))) * 4.656612875245797e-10);
}

struct FormatRow {
  int channels;
  int bits;
  LSampleFormat wavFormat;  // how the same samples read from a WAV file
  // When false, Expected supplies the reference in place of a WAV conversion.
  bool wavComparable;
};

class FlacSourceFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FlacSourceFormat, FloatsMatchTheSampleConversions) {
  if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const FormatRow& row = GetParam();
  const size_t frames = 9000;
  // Four-bit audio needs --lax in the flac tool.
  const Encoded e = Encode(frames, row.channels, row.bits, row.bits == 4 ? "--lax -5" : "-5");
  ASSERT_FALSE(e.file.empty());
  auto source = Open(e.file);
  ASSERT_EQ(source->Flags(), kSourceOk);
  EXPECT_EQ(source->SampleRate(), 44100);
  EXPECT_EQ(source->Channels(), row.channels);
  EXPECT_EQ(source->End(), int64_t(frames));
  const std::vector<float> got = ReadFrames(*source, frames);
  std::vector<float> want(e.pcm.size());
  if (row.wavComparable) {
    const std::vector<uint8_t> wav = test::MakeWav(e.pcm, row.channels, 44100, row.bits);
    // The same samples written as WAV and converted by ToFloat past the header give the reference;
    // the 8-bit row uses kU8 to match the unsigned 8-bit WAV data.
    ToFloat(row.wavFormat, wav.data() + test::WavHeaderBytes(), want.data(), e.pcm.size());
  } else {
    for (size_t i = 0; i < e.pcm.size(); ++i) want[i] = Expected(e.pcm[i], row.bits);
  }
  ASSERT_EQ(got.size(), want.size());
  // Conversion must match exactly, with no tolerance.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i << " value " << e.pcm[i];
  EXPECT_EQ(source->Position(), int64_t(frames));
}

INSTANTIATE_TEST_SUITE_P(Widths, FlacSourceFormat,
                         ::testing::Values(FormatRow{1, 8, LSampleFormat::kU8, true},
                                           FormatRow{2, 16, LSampleFormat::kS16, true},
                                           FormatRow{2, 24, LSampleFormat::kS24, true},
                                           FormatRow{2, 32, LSampleFormat::kS32, true},
                                           FormatRow{1, 4, LSampleFormat::kU8, false},
                                           FormatRow{2, 12, LSampleFormat::kS16, false},
                                           FormatRow{3, 20, LSampleFormat::kS24, false}));

// Up to 16 bits positive full scale reads exactly 1.0 and negative full scale
// a little beyond −1.0; above 16 bits (samples in the top of 32 bits, scaled
// by 1/(2^31 − 1)) negative full scale reads −1.0 and positive full scale
// falls short of 1.0 by the bits below the sample.
TEST(FlacSource, FullScaleAtEveryWidth) {
  if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  struct Row {
    int bits;
    float negative;
  };
  for (const Row& row : {Row{4, -8.0f / 7.0f}, Row{8, -128 * 0.007874016f}, Row{12, -2048.0f / 2047.0f},
                         Row{16, -32768 * 3.0518509e-5f}, Row{20, -1.0f}, Row{24, -1.0f}, Row{32, -1.0f}}) {
    SCOPED_TRACE(row.bits);
    // Computed in 64 bits so the 32-bit row does not overflow; at 12 bits, high is 2047 and low is
    // -2048.
    const int32_t high = int32_t((int64_t{1} << (row.bits - 1)) - 1), low = -high - 1;
    const std::vector<int32_t> pcm = {high, low, 0, high, low, 0, 0, 0};
    // Mono at 8000 Hz with 16-sample blocks, which needs --lax.
    const auto file = test::EncodeWithFlacTool(pcm, 1, 8000, row.bits, "--lax -0 -b 16");
    ASSERT_FALSE(file.empty());
    auto source = Open(file);
    ASSERT_EQ(source->Flags(), kSourceOk);
    const auto got = ReadFrames(*source, 3);
    if (row.bits <= 16) {
      EXPECT_EQ(got[0], 1.0f);
    } else {
      EXPECT_LE(got[0], 1.0f);
      // The allowed shortfall is 2^(1 - bits), which is 2^-23 at 24 bits.
      EXPECT_NEAR(got[0], 1.0f, std::ldexp(1.0f, 1 - row.bits));
    }
    // Negative full scale is, for example, -8/7 at 4 bits and -32768/32767 at 16.
    EXPECT_FLOAT_EQ(got[1], row.negative);
    EXPECT_EQ(got[2], 0.0f);
  }
}

// SetUp encodes 100000 stereo frames with fixed 1152-sample blocks and a seek table (-S 50x)
// before each test, and keeps a straight decode of the whole file in reference_.
class FlacSourceFile : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
    // Odd block size so that frames and read pieces rarely line up.
    e_ = Encode(kFrames, 2, 16, "-5 -b 1152 -S 50x");
    ASSERT_FALSE(e_.file.empty());
    auto whole = Open(e_.file);
    reference_ = ReadFrames(*whole, kFrames);
  }

  // Frames [from, from + count) of the straight decode, silence past the end.
  std::vector<float> Reference(int64_t from, int64_t count) const {
    // Frames from kFrames on stay zero, because reads past the end return silence.
    std::vector<float> out(size_t(count) * 2, 0.0f);
    for (int64_t i = 0; i < count; ++i)
      if (from + i < kFrames)
        std::memcpy(&out[size_t(i) * 2], &reference_[size_t(from + i) * 2], 2 * sizeof(float));
    return out;
  }

  // Seeds seeks and reads; every read must match the straight decode.
  void CheckRandomSeeks(const std::vector<uint8_t>& file, uint32_t seed) {
    auto source = Open(file);
    ASSERT_EQ(source->Flags(), kSourceOk);
    std::mt19937 rng(seed);
    for (int i = 0; i < 60; ++i) {
      // Targets reach 500 frames past the end, where reads must be silence.
      const int64_t at = std::uniform_int_distribution<int64_t>(0, kFrames + 500)(rng);
      const int64_t count = std::uniform_int_distribution<int64_t>(1, 5000)(rng);
      source->Seek(at);
      // Position must report the target right after Seek, even past the end.
      EXPECT_EQ(source->Position(), at);
      ASSERT_EQ(ReadFrames(*source, count), Reference(at, count)) << "seek " << at << " read " << count;
      EXPECT_EQ(source->Position(), at + count);
    }
  }

  static constexpr int64_t kFrames = 100000;
  Encoded e_;
  std::vector<float> reference_;
};

TEST_F(FlacSourceFile, ReadsInAnyPiecesMatchTheWholeRead) {
  auto source = Open(e_.file);
  std::mt19937 rng(5);
  std::vector<float> pieces;
  // Reads random pieces until 100 frames past the end; the last piece can overshoot by up to 2999
  // frames, all of which must be silence.
  while (source->Position() < kFrames + 100) {
    const int32_t count = std::uniform_int_distribution<int32_t>(1, 3000)(rng);
    const auto got = ReadFrames(*source, count);
    pieces.insert(pieces.end(), got.begin(), got.end());
  }
  EXPECT_EQ(std::vector<float>(pieces.begin(), pieces.begin() + kFrames * 2), reference_);
  EXPECT_TRUE(std::all_of(pieces.begin() + kFrames * 2, pieces.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(source->DecodeStatus(), LFlacStatus::kOk);  // never read past the declared length
}

TEST_F(FlacSourceFile, RandomSeeksMatchAStraightDecodeWithSeekTable) { CheckRandomSeeks(e_.file, 11); }

TEST_F(FlacSourceFile, RandomSeeksMatchAStraightDecodeWithoutSeekTable) {
  std::vector<uint8_t> frames;
  // Type 3 is the SEEKTABLE block; seeks must still land correctly without it.
  std::vector<Block> blocks = SplitMetadata(e_.file, &frames);
  std::erase_if(blocks, [](const Block& b) { return b.type == 3; });
  CheckRandomSeeks(JoinMetadata(blocks, frames), 12);
}

TEST_F(FlacSourceFile, AMisleadingSeekTableIsNotTrusted) {
  std::vector<uint8_t> frames;
  std::vector<Block> blocks = SplitMetadata(e_.file, &frames);
  bool found = false;
  for (Block& b : blocks)
    if (b.type == 3) {
      found = true;
      // Every other point moved a few bytes off its frame, every third one to the wrong frame.
      for (size_t at = 0, k = 0; at + 18 <= b.body.size(); at += 18, ++k) {
        if (k % 2) b.body[at + 15] += 7;
        if (k % 3 == 0 && k) b.body[at + 7] += 0x20;
      }
    }
  ASSERT_TRUE(found);
  CheckRandomSeeks(JoinMetadata(blocks, frames), 13);
}

TEST_F(FlacSourceFile, ReadAndSeekAllocateNothing) {
  auto source = Open(e_.file);
  std::vector<float> out(4096 * 2);
  // Reads, seeks, and a read past the end must all run without allocating once the source and
  // buffer exist.
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 20; ++i) source->Read(out.data(), 4096);
  source->Seek(70000);
  source->Read(out.data(), 4096);
  source->Seek(100);
  source->Read(out.data(), 4096);
  source->Seek(kFrames + 10);
  source->Read(out.data(), 4096);
  EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(FlacSourceFile, ADamagedFrameEndsTheAudio) {
  // Flip one byte in the middle of the file: the frame holding it fails its
  // CRC; everything before it plays, everything from it on is silence.
  std::vector<uint8_t> damaged = e_.file;
  const size_t at = damaged.size() / 2;
  // XOR with a nonzero value is certain to change the byte.
  damaged[at] ^= 0x5A;
  auto source = Open(damaged);
  ASSERT_EQ(source->Flags(), kSourceOk);
  const std::vector<float> got = ReadFrames(*source, kFrames);
  // The decoder reports the failure while the source keeps producing frames.
  EXPECT_NE(source->DecodeStatus(), LFlacStatus::kOk);
  size_t good = 0;
  while (good < got.size() && got[good] == reference_[good]) ++good;
  // The damage sits mid-file, so the matching prefix lies between a quarter and three quarters of
  // the samples.
  EXPECT_GT(good, got.size() / 4);
  EXPECT_LT(good, got.size() * 3 / 4);
  // The rest is silence from the first frame boundary at or before the damage.
  const size_t silentFrom = good / 2 / 1152 * 1152 * 2;
  EXPECT_TRUE(std::all_of(got.begin() + silentFrom + 2 * 1152, got.end(), [](float v) { return v == 0.0f; }));
  // Position reaches the requested end even though decoding stopped.
  EXPECT_EQ(source->Position(), kFrames);
}

TEST_F(FlacSourceFile, TruncatedAndCorruptedFilesNeverCrash) {
  std::mt19937 rng(77);
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> file = e_.file;
    // Odd rounds cut the file to a random length, and even rounds overwrite 1 + i/4 random bytes;
    // the one firm demand is that nothing crashes.
    if (i % 2) {
      file.resize(std::uniform_int_distribution<size_t>(0, file.size())(rng));
    } else {
      for (int k = 0; k < 1 + i / 4; ++k) file[std::uniform_int_distribution<size_t>(0, file.size() - 1)(rng)] = uint8_t(rng());
    }
    auto source = Open(file);
    const auto got = ReadFrames(*source, kFrames + 10);
    source->Seek(std::uniform_int_distribution<int64_t>(0, kFrames)(rng));
    (void)ReadFrames(*source, 3000);
    // Only cut files that still open get a content check, against a prefix no longer than the
    // reference.
    if (source->Flags() == kSourceOk && i % 2) {
      // A cut file plays a correct prefix, then silence.
      size_t good = 0;
      while (good < reference_.size() && got[good] == reference_[good]) ++good;
      EXPECT_TRUE(std::all_of(got.begin() + good, got.end(), [](float v) { return v == 0.0f; }));
    }
  }
}

// Open results from rearranged or damaged headers.
TEST(FlacSourceOpen, FlagsTellWhyAFileDoesNotOpen) {
  if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  // --padding=100 adds a PADDING block after STREAMINFO.
  const Encoded e = Encode(5000, 2, 16, "-5 --padding=100", 48000);
  std::vector<uint8_t> frames;
  const std::vector<Block> blocks = SplitMetadata(e.file, &frames);
  // The edits below assume STREAMINFO (type 0) comes first.
  ASSERT_EQ(blocks[0].type, 0);
  // Prepends an ID3v2 header: the marker, version 4.0, flags, and the size as four 7-bit bytes, of
  // which only the low two are set, so tagBytes must stay below 16384; flag 0x10 adds a 10-byte
  // footer that the size does not count.
  auto id3 = [](std::vector<uint8_t> file, uint8_t flags, size_t tagBytes) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, flags, 0, 0, uint8_t(tagBytes >> 7), uint8_t(tagBytes & 0x7F)};
    tag.resize(10 + tagBytes + ((flags & 0x10) ? 10 : 0), 'x');
    file.insert(file.begin(), tag.begin(), tag.end());
    return file;
  };
  auto streamInfo = blocks[0];
  // The 20-bit rate fills STREAMINFO byte 10, byte 11 and the high nibble of byte 12; 655350 is
  // 0x9FFF6, which gives 0x9F, 0xFF and 6.
  auto withRate = [&](uint32_t rate) {
    auto b = blocks;
    b[0].body[10] = uint8_t(rate >> 12), b[0].body[11] = uint8_t(rate >> 4);
    b[0].body[12] = uint8_t((b[0].body[12] & 0x0F) | ((rate & 15) << 4));
    return JoinMetadata(b, frames);
  };
  // Bits per sample minus one takes 5 bits: the low bit of byte 12 and the high nibble of byte 13;
  // 3 bits stores 2, so byte 12's bit 0 clears and byte 13's nibble becomes 2.
  auto withBits = [&](uint32_t bits) {
    auto b = blocks;
    b[0].body[12] = uint8_t((b[0].body[12] & 0xFE) | ((bits - 1) >> 4));
    b[0].body[13] = uint8_t((b[0].body[13] & 0x0F) | (((bits - 1) & 15) << 4));
    return JoinMetadata(b, frames);
  };
  auto padding = Block{1, std::vector<uint8_t>(8, 0)};
  // With STREAMINFO's last-block flag clear, the bytes after its 34-byte body are read as another
  // header; the cut at 42 + 3 (marker 4, header 4, body 34) leaves that header one byte short.
  std::vector<uint8_t> hugeBlock = JoinMetadata(blocks, frames);
  hugeBlock[4] &= 0x7F;  // STREAMINFO no longer last ...
  // STREAMINFO needs 34 bytes, and this one has 20.
  std::vector<uint8_t> shortInfo = JoinMetadata({Block{0, std::vector<uint8_t>(20, 0)}}, frames);

  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t flags;
    int32_t rate;
    int channels;
  };
  // Rate and channels are checked even when opening fails: most failures report 11025 Hz mono,
  // while rateZero reports 44100 Hz and 2 channels.
  const std::vector<Row> rows = {
      {"plain", e.file, kSourceOk, 48000, 2},
      {"id3Tag", id3(e.file, 0, 300), kSourceOk, 48000, 2},
      {"id3TagWithFooter", id3(e.file, 0x10, 40), kSourceOk, 48000, 2},
      {"twoId3Tags", id3(id3(e.file, 0, 20), 0, 7), kSourceOk, 48000, 2},
      {"empty", {}, kSourceInvalid, 11025, 1},
      {"notFlac", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, kSourceInvalid, 11025, 1},
      {"id3ThenNothing", id3({}, 0, 5), kSourceInvalid, 11025, 1},
      {"paddingFirst", JoinMetadata({padding, blocks[0]}, frames), kSourceInvalid, 11025, 1},
      {"twoStreamInfos", JoinMetadata({blocks[0], blocks[0]}, frames), kSourceInvalid, 11025, 1},
      {"shortStreamInfo", shortInfo, kSourceInvalid, 11025, 1},
      {"blockPastTheEnd", std::vector<uint8_t>(hugeBlock.begin(), hugeBlock.begin() + 42 + 3), kSourceInvalid, 11025, 1},
      {"rateZero", withRate(0), kSourceInvalid, 44100, 2},
      {"rate655350", withRate(655350), kSourceOk, 655350, 2},
      {"threeBits", withBits(3), kSourceUnsupported, 11025, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto source = Open(row.file);
    EXPECT_EQ(source->Flags(), row.flags);
    EXPECT_EQ(source->SampleRate(), row.rate);
    EXPECT_EQ(source->Channels(), row.channels);
    // Prefilled with 1.0, so a failed source must write the silence itself.
    std::vector<float> out(100 * size_t(row.channels), 1.0f);
    source->Read(out.data(), 100);
    if (row.flags != kSourceOk) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
  }
  EXPECT_EQ(OpenFlacSource(nullptr)->Flags(), kSourceCannotOpen);
  // A 3-byte tag also opens through OpenFlacSource.
  EXPECT_EQ(OpenFlacSource(std::make_unique<LMemoryByteSource>(id3(e.file, 0, 3)))->Flags(), kSourceOk);
}

TEST(FlacSourceOpen, UnknownLengthReadsUntilTheFramesEnd) {
  if (!test::HaveProgram("flac")) GTEST_SKIP() << "flac tool not installed";
  const Encoded e = Encode(5000, 1, 16, "-5");
  std::vector<uint8_t> frames;
  std::vector<Block> blocks = SplitMetadata(e.file, &frames);
  // The 36-bit total sample count is the low nibble of byte 13 plus bytes 14 to 17; zeroing them
  // marks the length unknown.
  for (int i = 13; i < 18; ++i) blocks[0].body[i] = uint8_t(i == 13 ? blocks[0].body[i] & 0xF0 : 0);
  auto source = Open(JoinMetadata(blocks, frames));
  ASSERT_EQ(source->Flags(), kSourceOk);
  // With the length unknown, End reports INT32_MAX.
  EXPECT_EQ(source->End(), 2147483647);
  const auto got = ReadFrames(*source, 6000);
  // 16-bit samples scale by 1/32767 and must match exactly.
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(got[i], e.pcm[i] * 3.0518509e-5f);
  EXPECT_TRUE(std::all_of(got.begin() + 5000, got.end(), [](float v) { return v == 0.0f; }));
  // Decoding stops at the end of the frames, not on an error.
  EXPECT_EQ(source->DecodeStatus(), LFlacStatus::kEndOfStream);
}

}  // namespace
}  // namespace aurivo
