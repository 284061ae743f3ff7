// AIFF/AIFC reader: files written by sox for the sample formats, files built
// byte by byte for the structure and the open flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/AiffReader.h"
#include "codecs/G711.h"
#include "engine/SampleConvert.h"
#include "support/AllocationCounter.h"
#include "support/PcmFixtures.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

// Appends the low `bytes` bytes of v, most significant first, as AIFF stores every integer;
// PutBe(out, 44100, 2) appends 0xAC then 0x44.
void PutBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An 80-bit extended value holding a whole rate.
std::vector<uint8_t> Extended(uint32_t rate) {
  std::vector<uint8_t> out;
  // Zero has no set bit for the search below to stop at, so it is written as ten zero bytes, which
  // is what the zeroRate row hands the reader.
  if (rate == 0) return std::vector<uint8_t>(10, 0);
  // The exponent is the position of the highest set bit: for 44100 (0xAC44) that is 15.
  int exponent = 31;
  while (!(rate >> exponent)) --exponent;
  // The exponent is biased by 16383, so 44100 gives 16398, bytes 0x40 0x0E, the same bytes as
  // k44100 in the rate test.
  PutBe(out, 16383 + exponent, 2);
  // The mantissa carries its integer bit explicitly, so the rate is shifted until its top bit sits
  // at bit 63: 0xAC44 << 48 gives bytes AC 44 and then six zeros.
  PutBe(out, uint64_t(rate) << (63 - exponent), 8);
  return out;
}

// A chunk before framing: Form adds the size field and pad byte and copies id as given, so the id
// must be four characters for a well-formed header.
struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
};

// Builds a whole FORM file: the four-byte form type, then each chunk as its id, a big-endian body
// size and the body. The FORM size counts the type and the chunks but not its own eight-byte
// header, so the first chunk always starts at byte 12.
std::vector<uint8_t> Form(const char* type, const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> body(type, type + 4);
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    PutBe(body, c.body.size(), 4);
    body.insert(body.end(), c.body.begin(), c.body.end());
    // The size field keeps the odd length, while a zero pad byte keeps the next chunk at an even
    // offset.
    if (c.body.size() % 2) body.push_back(0);
  }
  std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
  PutBe(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A COMM body holds channels (2 bytes), frame count (4), sample size in bits (2) and the rate as
// an 80-bit extended value, 18 bytes in all; the shortComm row undercuts this with 12.
Chunk Comm(uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate, const char* compression = nullptr) {
  Chunk c{"COMM", {}};
  PutBe(c.body, channels, 2);
  PutBe(c.body, frames, 4);
  PutBe(c.body, bits, 2);
  const auto ext = Extended(rate);
  c.body.insert(c.body.end(), ext.begin(), ext.end());
  // AIFC adds the four-character compression type and a name as a Pascal string; an empty name is
  // a length byte plus a pad byte, which makes the body 24 bytes.
  if (compression) {
    c.body.insert(c.body.end(), compression, compression + 4);
    c.body.push_back(0);  // empty name
    c.body.push_back(0);
  }
  return c;
}

// An SSND body holds the offset and block-size fields, then `offset` bytes of 0xEE filler ahead of
// the samples; with offset 6 the samples begin 14 bytes into the body.
Chunk Ssnd(const std::vector<uint8_t>& data, uint32_t offset = 0) {
  Chunk c{"SSND", {}};
  PutBe(c.body, offset, 4);
  PutBe(c.body, 0, 4);
  c.body.resize(c.body.size() + offset, 0xEE);
  c.body.insert(c.body.end(), data.begin(), data.end());
  return c;
}

// Reads the file from memory through LMemoryByteSource, so the structural tests need no files on
// disk.
std::unique_ptr<LAiffSource> Open(const std::vector<uint8_t>& file) {
  return std::make_unique<LAiffSource>(std::make_unique<LMemoryByteSource>(file));
}

// The buffer is zeroed and sized frames times channels, so any position the reader does not write
// reads as silence.
std::vector<float> ReadAll(LSoundSource& source, int64_t frames) {
  std::vector<float> out(size_t(frames) * source.Channels());
  source.Read(out.data(), static_cast<int32_t>(frames));
  return out;
}

// The same seed gives the same bytes, so a failure repeats from run to run.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// sox converts raw little-endian samples into an AIFF or AIFC file; the
// reader must give what the sample conversions give for the raw samples.
struct SoxRow {
  // Also the parameter name gtest prints for the row.
  const char* name;
  const char* type;       // sox output type
  const char* encoding;   // sox -e
  int bits;
  int channels;
  uint32_t rate;
  LSampleFormat rawFormat;  // the raw input, read by ToFloat
};

class AiffFromSox : public ::testing::TestWithParam<SoxRow> {};

TEST_P(AiffFromSox, ReadsTheSamplesSoxWrote) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  const SoxRow& row = GetParam();
  const size_t frames = 5000;
  // Raw input size: for aiff24 that is 5000 frames × 2 channels × 3 bytes = 30000 bytes.
  const size_t bytes = frames * row.channels * (row.bits / 8);
  std::vector<uint8_t> raw = RandomBytes(bytes, row.bits * 31 + row.channels);
  // Random bytes read as floats can be NaNs, infinities or huge values, so float rows overwrite
  // each sample with a value in [-1, 1), stored in host byte order, which -L below declares
  // little-endian.
  if (std::string(row.encoding) == "floating-point") {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t i = 0; i < bytes; i += row.bits / 8) {
      if (row.bits == 32) {
        const float f = float(u(rng));
        std::memcpy(&raw[i], &f, 4);
      } else {
        const double d = u(rng);
        std::memcpy(&raw[i], &d, 8);
      }
    }
  }
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("in.raw"), raw));
  // -L marks the raw input little-endian; 2>&1 folds sox's errors into the log that is printed
  // when the command fails.
  const std::string command = "sox -t raw -e " + std::string(row.encoding) + " -b " + std::to_string(row.bits) +
                              " -c " + std::to_string(row.channels) + " -r " + std::to_string(row.rate) + " -L '" +
                              dir.File("in.raw") + "' -t " + row.type + " '" + dir.File("out") + "' 2>&1";
  std::string log;
  ASSERT_EQ(test::RunCommand(command, &log), 0) << log;

  auto source = Open(test::ReadFileBytes(dir.File("out")));
  ASSERT_EQ(source->Flags(), kSourceOk);
  // Only the aifc rows may open as AIFC.
  EXPECT_EQ(source->IsAifc(), std::string(row.type) == "aifc");
  EXPECT_EQ(source->SampleRate(), int32_t(row.rate));
  EXPECT_EQ(source->Channels(), row.channels);
  // End counts frames, 5000 here, not samples or bytes.
  EXPECT_EQ(source->End(), int64_t(frames));
  // sox read the 8-bit input as signed; flipping the top bit gives the offset form, so -128 (0x80)
  // becomes 0x00 and 0 becomes 0x80.
  if (row.bits == 8)
    for (auto& b : raw) b ^= 0x80;  // signed bytes as the unsigned form ToFloat knows
  std::vector<float> want(frames * row.channels);
  // The reference is the shared sample conversion applied to the raw input, so the reader is held
  // to the same scaling.
  ToFloat(row.rawFormat, raw.data(), want.data(), want.size());
  const auto got = ReadAll(*source, frames);
  ASSERT_EQ(got.size(), want.size());
  // sox carries samples as 32-bit integers, so floats it writes are within
  // 2^-31 of the input rather than equal; integers come through exactly.
  const float tolerance = std::string(row.encoding) == "floating-point" ? 1e-6f : 0.0f;
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << i;
}

// Rows cover integers from 8 to 32 bits, six channels, and both float widths in AIFC.
const SoxRow kSoxRows[] = {
    {"aiff8", "aiff", "signed-integer", 8, 1, 8000, LSampleFormat::kU8},
    {"aiff16", "aiff", "signed-integer", 16, 2, 44100, LSampleFormat::kS16},
    {"aiff24", "aiff", "signed-integer", 24, 2, 96000, LSampleFormat::kS24},
    {"aiff32", "aiff", "signed-integer", 32, 1, 48000, LSampleFormat::kS32},
    {"aiff16x6", "aiff", "signed-integer", 16, 6, 22050, LSampleFormat::kS16},
    {"aifc16", "aifc", "signed-integer", 16, 2, 11025, LSampleFormat::kS16},
    {"aifc24", "aifc", "signed-integer", 24, 1, 192000, LSampleFormat::kS24},
    {"aifcFloat32", "aifc", "floating-point", 32, 2, 44100, LSampleFormat::kF32},
    {"aifcFloat64", "aifc", "floating-point", 64, 1, 32000, LSampleFormat::kF64},
};

// Each instance is named by its row's name field.
INSTANTIATE_TEST_SUITE_P(Sox, AiffFromSox, ::testing::ValuesIn(kSoxRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The same samples big-endian in AIFF and little-endian in AIFC "sowt".
TEST(AiffReader, SowtIsLittleEndian) {
  // 12000 bytes divide evenly into samples of 1, 2, 3 and 4 bytes, so every width below uses the
  // same data with no partial sample.
  const std::vector<uint8_t> le = RandomBytes(4 * 3000, 8);
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const int bytes = bits / 8;
    std::vector<uint8_t> be(le);
    // Reverses each sample's bytes to make the big-endian copy; at 8 bits this changes nothing, so
    // both files hold identical bytes.
    for (size_t i = 0; i < be.size(); i += bytes) std::reverse(be.begin() + i, be.begin() + i + bytes);
    // Stereo frames: at 24 bits, 12000 / (2 × 3) = 2000.
    const uint32_t frames = static_cast<uint32_t>(le.size() / (2 * bytes));
    auto aiff = Open(Form("AIFF", {Comm(2, frames, bits, 44100), Ssnd(be)}));
    auto sowt = Open(Form("AIFC", {Comm(2, frames, bits, 44100, "sowt"), Ssnd(le)}));
    ASSERT_EQ(aiff->Flags(), kSourceOk);
    ASSERT_EQ(sowt->Flags(), kSourceOk);
    // Format names are checked only at 16 bits; the other widths are checked by their samples
    // alone.
    if (bits == 16) {
      EXPECT_EQ(aiff->Format(), LSampleFormat::kS16BE);
      EXPECT_EQ(sowt->Format(), LSampleFormat::kS16);
    }
    // Both files must decode to identical floats, so sowt may differ from AIFF only in byte order.
    EXPECT_EQ(ReadAll(*aiff, frames), ReadAll(*sowt, frames));
  }
}

// Every G.711 code against sox's expansion to 16 bits.
TEST(AiffReader, G711MatchesSox) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = uint8_t(i);
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("codes.raw"), codes));
  for (const char* law : {"a-law", "u-law"}) {
    SCOPED_TRACE(law);
    const bool alaw = std::string(law) == "a-law";
    // sox expands each code to a 16-bit little-endian sample, so the 256 codes become 512 bytes.
    ASSERT_EQ(test::RunCommand(std::string("sox -t raw -e ") + law + " -b 8 -c 1 -r 8000 '" + dir.File("codes.raw") +
                               "' -t raw -e signed-integer -b 16 -L '" + dir.File("pcm.raw") + "'"),
              0);
    const std::vector<uint8_t> pcm = test::ReadFileBytes(dir.File("pcm.raw"));
    ASSERT_EQ(pcm.size(), 512u);
    std::vector<float> want(256);
    // want[c] is the float the shared conversion gives for code c's expansion, so it is indexed by
    // the code itself.
    ToFloat(LSampleFormat::kS16, pcm.data(), want.data(), 256);
    for (int i = 0; i < 256; ++i) {
      const int16_t linear = int16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8));
      ASSERT_EQ(alaw ? AlawToLinear(uint8_t(i)) : MulawToLinear(uint8_t(i)), linear) << "code " << i;
    }
    // Through the reader, stereo, both spellings of the compression type.
    std::vector<uint8_t> data(codes);
    // The codes ascending and then descending make 512 bytes, 256 stereo frames of one code byte
    // per sample.
    data.insert(data.end(), codes.rbegin(), codes.rend());
    for (const char* type : alaw ? std::vector<const char*>{"alaw", "ALAW"} : std::vector<const char*>{"ulaw", "ULAW"}) {
      // COMM declares 16 bits, the expanded width, while SSND holds one code byte per sample.
      auto source = Open(Form("AIFC", {Comm(2, 256, 16, 8000, type), Ssnd(data)}));
      ASSERT_EQ(source->Flags(), kSourceOk);
      EXPECT_EQ(source->End(), 256);
      const auto got = ReadAll(*source, 256);
      for (size_t k = 0; k < data.size(); ++k) ASSERT_EQ(got[k], want[data[k]]) << k;
    }
  }
}

TEST(AiffReader, SampleRateFromTheExtendedValue) {
  // Exponent 0x400E is 16383 + 15 and the leading mantissa bits are 0xAC44, so the value is 44100.
  const uint8_t k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ExtendedToRate(k44100), 44100u);
  // Round trips through Extended, up to 0x7FFFFFFF, whose highest bit is bit 30.
  for (uint32_t rate : {1u, 8000u, 11025u, 22050u, 48000u, 96000u, 192000u, 655350u, 0x7FFFFFFFu})
    EXPECT_EQ(ExtendedToRate(Extended(rate).data()), rate) << rate;
  // 8000.5 rounds up by the last bit shifted out; 8000.25 does not.
  const uint8_t k8000Half[10] = {0x40, 0x0B, 0xFA, 0x04, 0, 0, 0, 0, 0, 0};
  // Exponent 0x400B leaves 13 integer bits: in 0xFA04 those are 8000 and the next bit is 1 (one
  // half); in 0xFA02 the next two bits are 01 (one quarter).
  const uint8_t k8000Quarter[10] = {0x40, 0x0B, 0xFA, 0x02, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ExtendedToRate(k8000Half), 8001u);
  EXPECT_EQ(ExtendedToRate(k8000Quarter), 8000u);
  const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  const uint8_t huge[10] = {0x40, 0x3E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  const uint8_t tiny[10] = {0x3F, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
  // Anything that is not a positive whole rate within 32 bits gives 0: a set sign bit, an exponent
  // of 16383 + 63, or an exponent far below the bias.
  EXPECT_EQ(ExtendedToRate(negative), 0u);
  EXPECT_EQ(ExtendedToRate(huge), 0u);
  EXPECT_EQ(ExtendedToRate(tiny), 0u);
}

TEST(AiffReader, ChunksInAnyOrderWithPaddingAndOffset) {
  const std::vector<uint8_t> data = RandomBytes(2 * 2 * 100, 4);
  // The same samples in the simplest layout give the reference that every variant must match.
  auto plain = Open(Form("AIFF", {Comm(2, 100, 16, 44100), Ssnd(data)}));
  const auto want = ReadAll(*plain, 100);
  const Chunk odd{"NAME", {'a', 'b', 'c'}};  // odd size: a pad byte follows
  // The variants are an odd-sized unknown chunk on both sides of COMM, SSND ahead of COMM, six
  // bytes of SSND filler, AIFC with FVER and NONE, and AIFC twos read as plain big-endian.
  const std::vector<std::vector<uint8_t>> files = {
      Form("AIFF", {odd, Comm(2, 100, 16, 44100), odd, Ssnd(data)}),
      Form("AIFF", {Ssnd(data), Comm(2, 100, 16, 44100)}),
      Form("AIFF", {Comm(2, 100, 16, 44100), Ssnd(data, 6)}),
      Form("AIFC", {Chunk{"FVER", {0xA2, 0x80, 0x51, 0x40}}, Comm(2, 100, 16, 44100, "NONE"), Ssnd(data)}),
      Form("AIFC", {Comm(2, 100, 16, 44100, "twos"), Ssnd(data)}),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    auto source = Open(files[i]);
    ASSERT_EQ(source->Flags(), kSourceOk);
    EXPECT_EQ(source->End(), 100);
    EXPECT_EQ(ReadAll(*source, 100), want);
  }
}

TEST(AiffReader, FlagsTellWhyAFileDoesNotOpen) {
  const std::vector<uint8_t> data(400, 1);
  std::vector<uint8_t> longComm = Form("AIFC", {Comm(2, 100, 16, 44100, "NONE"), Ssnd(data)});
  longComm[12 + 7] = 0x2D;  // COMM size 301 > 282
  // An empty first chunk puts its size field at bytes 16 to 19, after the 12-byte FORM start and
  // the id; 0x80 in byte 16 sets the size's top bit, which reads as negative when signed.
  Chunk negative{"JUNK", {}};
  std::vector<uint8_t> negativeSize = Form("AIFF", {negative, Comm(2, 100, 16, 44100), Ssnd(data)});
  negativeSize[16] = 0x80;
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t flags;
  };
  // Structural damage gives kSourceInvalid, while a readable layout whose sample coding is not
  // decoded gives kSourceRejectedCodec; elevenBytes stops one byte short of the form type.
  const std::vector<Row> rows = {
      {"ok", Form("AIFF", {Comm(2, 100, 16, 44100), Ssnd(data)}), kSourceOk},
      {"empty", {}, kSourceInvalid},
      {"elevenBytes", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F'}, kSourceInvalid},
      {"riff", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, kSourceInvalid},
      {"formWave", Form("WAVE", {Comm(2, 100, 16, 44100), Ssnd(data)}), kSourceInvalid},
      {"noComm", Form("AIFF", {Ssnd(data)}), kSourceInvalid},
      {"noSsnd", Form("AIFF", {Comm(2, 100, 16, 44100)}), kSourceInvalid},
      {"shortComm", Form("AIFF", {Chunk{"COMM", std::vector<uint8_t>(12, 0)}, Ssnd(data)}), kSourceInvalid},
      {"aifcCommTooLong", longComm, kSourceInvalid},
      {"negativeChunkSize", negativeSize, kSourceInvalid},
      {"zeroChannels", Form("AIFF", {Comm(0, 100, 16, 44100), Ssnd(data)}), kSourceInvalid},
      {"zeroRate", Form("AIFF", {Comm(2, 100, 16, 0), Ssnd(data)}), kSourceInvalid},
      {"ima4", Form("AIFC", {Comm(2, 100, 16, 44100, "ima4"), Ssnd(data)}), kSourceRejectedCodec},
      {"raw", Form("AIFC", {Comm(2, 100, 8, 44100, "raw "), Ssnd(data)}), kSourceRejectedCodec},
      {"twelveBits", Form("AIFF", {Comm(2, 100, 12, 44100), Ssnd(data)}), kSourceRejectedCodec},
      {"sowt20Bits", Form("AIFC", {Comm(1, 100, 20, 44100, "sowt"), Ssnd(data)}), kSourceRejectedCodec},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto source = Open(row.file);
    EXPECT_EQ(source->Flags(), row.flags);
    // A file that fails to open still reports 11025 Hz mono and reads silence; the buffer starts
    // at 1.0, so a Read that wrote nothing would fail.
    if (row.flags != kSourceOk) {
      EXPECT_EQ(source->SampleRate(), 11025);
      EXPECT_EQ(source->Channels(), 1);
      std::vector<float> out(64, 1.0f);
      source->Read(out.data(), 64);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
  }
  // A null byte source gives a separate flag, kSourceCannotOpen.
  EXPECT_EQ(OpenAiffSource(nullptr)->Flags(), kSourceCannotOpen);
}

TEST(AiffReader, SeeksAndPiecesMatchAStraightRead) {
  const uint32_t frames = 50000;
  // 24-bit stereo takes 6 bytes a frame, so 50000 frames are 300000 bytes.
  const std::vector<uint8_t> data = RandomBytes(size_t(frames) * 2 * 3, 21);
  const auto file = Form("AIFF", {Comm(2, frames, 24, 48000), Ssnd(data)});
  auto whole = Open(file);
  const auto reference = ReadAll(*whole, frames);
  auto source = Open(file);
  std::mt19937 rng(9);
  // Room for 70000 frames, more than the largest read of 30000, allocated before counting starts.
  std::vector<float> out(2 * 70000);
  // From here on, seeks and reads, including those past the end, must not allocate.
  test::ScopedAllocationCounter counter;
  for (int i = 0; i < 50; ++i) {
    // Targets reach 100 frames past the end, where reads must give silence.
    const int64_t at = std::uniform_int_distribution<int64_t>(0, frames + 100)(rng);
    const int32_t count = std::uniform_int_distribution<int32_t>(1, 30000)(rng);
    source->Seek(at);
    source->Read(out.data(), count);
    for (int32_t k = 0; k < count * 2; ++k) {
      // Each index is into the interleaved reference; anything at or past its size must be
      // silence.
      const int64_t index = at * 2 + k;
      ASSERT_EQ(out[k], index < int64_t(reference.size()) ? reference[index] : 0.0f) << "seek " << at << " " << k;
    }
    // Position advances by the full count even when the read runs past the end.
    ASSERT_EQ(source->Position(), at + count);
  }
  EXPECT_EQ(counter.Count(), 0u);
}

TEST(AiffReader, ACutFileReadsWhatIsThere) {
  // 4000 bytes make 1000 stereo 16-bit frames.
  const std::vector<uint8_t> data = RandomBytes(4 * 1000, 5);
  std::vector<uint8_t> file = Form("AIFF", {Comm(2, 1000, 16, 44100), Ssnd(data)});
  const auto full = ReadAll(*Open(file), 1000);
  file.erase(file.end() - 1001, file.end());  // 250 frames and a quarter missing
  auto source = Open(file);
  ASSERT_EQ(source->Flags(), kSourceOk);
  // 2999 sample bytes remain; 749 whole frames take 2996 of them, and the 3 left over are dropped.
  EXPECT_EQ(source->End(), 749);
  // Asking for all 1000 declared frames gives the 749 that are there, then silence.
  const auto got = ReadAll(*source, 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 749 * 2, full.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 749 * 2, got.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace aurivo
