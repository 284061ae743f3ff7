// The WAV reader: chunk walk and its failures (a table of generated files),
// sample decoding, lengths, seeking, G.711 against sox, and round trips
// through the writers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/FileByteSource.h"
#include "codecs/WavBytes.h"
#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

namespace aurivo {
namespace {

using test::Bytes;
using test::Chunk;
using test::Concat;
using test::ExtensibleExtra;
using test::FmtBody;
using test::Riff;

// With 1/32767, the value -32768 decodes slightly below -1.0, and the expected floats use the same
// factor.
constexpr float k16 = 3.0518509e-5f;                  // 1/32767, as stored sources scale 16-bit
constexpr double k32 = 4.656612875245797e-10;         // 1/2147483647

// Wrapping bytes in a memory source lets each table case skip a temp file.
LSoundSourceRef OpenBytes(const Bytes& bytes) { return OpenWavSource(std::make_unique<LMemoryByteSource>(bytes)); }

// Reads all frames in one call into an interleaved buffer of frames × channels floats. Callers may
// ask for more frames than remain, to check the silent fill.
std::vector<float> ReadAll(LSoundSource& source, int64_t frames) {
  std::vector<float> out(static_cast<size_t>(frames) * source.Channels());
  source.Read(out.data(), static_cast<int32_t>(frames));
  return out;
}

Bytes Pcm16Data() { return {0x00, 0x40, 0x01, 0x80, 0xFF, 0x7F, 0x00, 0x80}; }  // 16384 -32767 32767 -32768
// Each expected float is the stored integer times k16, so these can be compared exactly against
// the 16-bit reader.
std::vector<float> Pcm16Floats() { return {16384 * k16, -32767 * k16, 32767 * k16, -32768 * k16}; }

// Builds a 16-byte mono fmt body, then cuts it or pads it with zeros. Size 15 loses the last byte
// of the bits field, while 17 and more add trailing bytes that the reader must skip.
Bytes FmtWithSize(uint32_t size) {
  Bytes body = FmtBody(1, 1, 8000, 16, {}, false);
  body.resize(size, 0);
  return body;
}

// Cuts a byte vector to n bytes. It is used both on whole files and on fmt bodies, to stop them
// partway through a field.
Bytes Truncated(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// flags is the value Flags() must report, with 0 meaning success. The fields after it are compared
// only when flags is 0, and samples only when not empty. Error cases keep reader "", so their
// sources must report an empty name.
struct ReaderCase {
  const char* name;
  Bytes file;
  uint8_t flags;
  const char* reader = "";
  int channels = 0;
  int32_t rate = 0;
  int64_t frames = 0;
  std::vector<float> samples = {};
};

std::vector<ReaderCase> ReaderCases() {
  // 8 data bytes at 2 channels × 2 bytes give 2 frames. The same bytes read as mono give 8 ÷ 2 = 4
  // frames.
  const Bytes pcm16 = Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Pcm16Data())});
  // A chunk placed before the RIFF header. A 10-byte one is skipped, but sizes 4 and 1 are
  // refused.
  const Bytes foreign = Concat({Chunk("JUNK", Bytes(10, 0xEE)), pcm16});
  // The stated data size differs from the 8 bytes actually present, so frame counts come from the
  // bytes on disk. 400 still gives 2 frames, and 6 gives 6 ÷ 4 = 1 whole frame, with the last 2
  // bytes dropped.
  const auto withDataSize = [](uint32_t size) {
    return Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Pcm16Data(), size)});
  };
  // Limits the table fixes: an fmt chunk of 16 to 8192 bytes, 1 to 255 channels, and 1 to 196000
  // Hz. The 24-bit case shows the 3 stored bytes placed in the top of 32 bits, with 0x400000
  // becoming 0x40000000 before scaling by k32.
  return {
      {"pcm16 stereo", pcm16, 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"fmt of 16 bytes", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16, {}, false)), Chunk("data", Pcm16Data())}), 0,
       "wav-pcm16", 1, 8000, 4, Pcm16Floats()},
      {"fmt of 15 bytes", Riff({Chunk("fmt ", FmtWithSize(15)), Chunk("data", Pcm16Data())}), 3},
      {"fmt of 8192 bytes", Riff({Chunk("fmt ", FmtWithSize(8192)), Chunk("data", Pcm16Data())}), 0, "wav-pcm16", 1,
       8000, 4},
      {"fmt of 8193 bytes", Riff({Chunk("fmt ", FmtWithSize(8193)), Chunk("data", Pcm16Data())}), 3},
      {"0 channels", Riff({Chunk("fmt ", FmtBody(1, 0, 8000, 16)), Chunk("data", Pcm16Data())}), 3},
      {"256 channels", Riff({Chunk("fmt ", FmtBody(1, 256, 8000, 16)), Chunk("data", Pcm16Data())}), 3},
      {"255 channels", Riff({Chunk("fmt ", FmtBody(1, 255, 8000, 8)), Chunk("data", Bytes(510, 128))}), 0, "wav-pcm8",
       255, 8000, 2},
      {"0 Hz", Riff({Chunk("fmt ", FmtBody(1, 1, 0, 16)), Chunk("data", Pcm16Data())}), 3},
      {"196001 Hz", Riff({Chunk("fmt ", FmtBody(1, 1, 196001, 16)), Chunk("data", Pcm16Data())}), 3},
      {"196000 Hz", Riff({Chunk("fmt ", FmtBody(1, 1, 196000, 16)), Chunk("data", Pcm16Data())}), 0, "wav-pcm16", 1,
       196000, 4},
      {"odd chunks between fmt and data",
       Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", {1, 2, 3}), Chunk("junk", {9, 9, 9, 9, 9}),
             Chunk("data", Pcm16Data())}),
       0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"odd fmt chunk with pad", Riff({Chunk("fmt ", FmtWithSize(17)), Chunk("data", Pcm16Data())}), 0, "wav-pcm16",
       1, 8000, 4, Pcm16Floats()},
      {"data before fmt only", Riff({Chunk("data", Pcm16Data()), Chunk("fmt ", FmtBody(1, 2, 44100, 16))}), 3},
      {"data before and after fmt",
       Riff({Chunk("data", {1, 2}), Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Pcm16Data())}), 0,
       "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"foreign leading chunk", foreign, 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"foreign leading chunk of size 4", Concat({Chunk("JUNK", Bytes(4, 0)), pcm16}), 3},
      {"foreign leading chunk of size 1", Concat({Chunk("JUNK", Bytes(1, 0)), pcm16}), 3},
      {"foreign chunk running past the end", Concat({Chunk("JUNK", {}, 100000), pcm16}), 3},
      {"extensible pcm 24-bit",
       Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 48000, 24, ExtensibleExtra(24, 4, 1))),
             Chunk("data", {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0})}),
       0, "wav-pcm24", 1, 48000, 2,
       {static_cast<float>(0x40000000 * k32), static_cast<float>(-0x40000000 * k32)}},
      {"extensible float",
       Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 48000, 32, ExtensibleExtra(32, 4, 3))),
             Chunk("data", {0x00, 0x00, 0x80, 0x3F})}),
       0, "wav-float32", 1, 48000, 1, {1.0f}},
      {"extensible mu-law", Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 8, ExtensibleExtra(8, 4, 7))), Chunk("data", {0x80})}),
       0, "wav-mulaw", 1, 8000, 1, {32124 * k16}},
      {"extensible unknown sub-format",
       Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16, ExtensibleExtra(16, 4, 0x55))), Chunk("data", Pcm16Data())}), 5},
      {"extensible with sub-format cut off",
       Riff({Chunk("fmt ", Truncated(FmtBody(0xFFFE, 1, 8000, 16, ExtensibleExtra(16, 4, 1)), 28)),
             Chunk("data", Pcm16Data())}),
       5},
      {"truncated header", Truncated(pcm16, 30), 3},
      {"header without data bytes", Truncated(pcm16, 46), 0, "wav-pcm16", 2, 44100, 0},
      {"missing data chunk", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", {1, 2})}), 3},
      {"no fmt chunk", Riff({Chunk("data", Pcm16Data())}), 3},
      {"empty file", {}, 3},
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x', 'y'}, 3},
      {"chunk size 0xFFFFFFFF", Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", {}, 0xFFFFFFFF)}), 3},
      {"tag 34 refused", Riff({Chunk("fmt ", FmtBody(34, 1, 8000, 0)), Chunk("data", {1, 2})}), 7},
      {"tag 69 refused", Riff({Chunk("fmt ", FmtBody(69, 1, 8000, 0)), Chunk("data", {1, 2})}), 7},
      {"tag 624 refused", Riff({Chunk("fmt ", FmtBody(624, 1, 8000, 0)), Chunk("data", {1, 2})}), 7},
      {"unknown tag", Riff({Chunk("fmt ", FmtBody(0x1234, 1, 8000, 0)), Chunk("data", {1, 2})}), 5},
      {"stereo gsm (the codec is mono)", Riff({Chunk("fmt ", FmtBody(49, 2, 8000, 0, {0x40, 0x01})), Chunk("data", {1, 2})}),
       5},
      {"mpeg layer 3 without frames", Riff({Chunk("fmt ", FmtBody(85, 2, 44100, 0)), Chunk("data", {1, 2})}), 3},
      {"64-bit integer pcm", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 64)), Chunk("data", Bytes(16, 0))}), 5},
      {"0-bit pcm", Riff({Chunk("fmt ", FmtBody(1, 2, 8000, 0)), Chunk("data", Bytes(16, 0x5A))}), 5},
      {"24-bit float", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 24)), Chunk("data", Bytes(6, 0))}), 5},
      {"float64", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 64)), Chunk("data", {0, 0, 0, 0, 0, 0, 0xE0, 0xBF})}), 0,
       "wav-float64", 1, 8000, 1, {-0.5f}},
      {"pcm32", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 32)), Chunk("data", {0xFF, 0xFF, 0xFF, 0x7F})}), 0, "wav-pcm32",
       1, 8000, 1, {1.0f}},
      {"12-bit pcm in 2 bytes", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 12)), Chunk("data", Pcm16Data())}), 0,
       "wav-pcm16", 1, 8000, 4, Pcm16Floats()},
      {"u8", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", {0, 128, 255})}), 0, "wav-pcm8", 1, 8000, 3,
       {-128 * 0.007874016f, 0.0f, 127 * 0.007874016f}},
      {"a-law", Riff({Chunk("fmt ", FmtBody(6, 1, 8000, 8)), Chunk("data", {0xD5, 0x2A})}), 0, "wav-alaw", 1, 8000, 2,
       {8 * k16, -32256 * k16}},
      {"data size beyond the file", withDataSize(400), 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"partial final frame", withDataSize(6), 0, "wav-pcm16", 2, 44100, 1, {16384 * k16, -32767 * k16}},
      {"open-ended (provisional size)", withDataSize(0xFFFFFFD9), 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"open-ended (threshold)", withDataSize(0xFFFFFF01), 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
      {"just below open-ended", withDataSize(0xFFFFFF00), 0, "wav-pcm16", 2, 44100, 2, Pcm16Floats()},
  };
}

// Each case checks the status and reader name. Error sources must still read as silence.
// Successful ones then read one frame past End: that frame must be zeros, and the position must
// stop at End, not End + 1.
TEST(WavReader, ChunkWalkTable) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    LSoundSourceRef source = OpenBytes(c.file);
    EXPECT_EQ(source->Flags(), c.flags);
    EXPECT_EQ(WavReaderName(*source), c.reader);
    if (c.flags != 0) {
      // Error sources deliver silence.
      float out[4] = {1, 1, 1, 1};
      source->Read(out, 4);
      for (float v : out) EXPECT_EQ(v, 0.0f);
      continue;
    }
    EXPECT_EQ(source->Channels(), c.channels);
    EXPECT_EQ(source->SampleRate(), c.rate);
    EXPECT_EQ(source->End(), c.frames);
    if (!c.samples.empty()) {
      // One frame more than there is: the extra frame is silence.
      std::vector<float> out = ReadAll(*source, c.frames + 1);
      std::vector<float> expected = c.samples;
      expected.resize(out.size(), 0.0f);
      EXPECT_EQ(out, expected);
      EXPECT_EQ(source->Position(), c.frames);
    }
  }
}

// The parser must stop its byte source at the data start, ready for sample reads.
TEST(WavReader, ParsedLayoutKeepsCodecExtraBytesWithinTheChunk) {
  // A GSM fmt chunk states 2 extra bytes; one claiming 300 gets only what is there.
  Bytes body = FmtBody(49, 1, 8000, 0, {0x40, 0x01});
  LMemoryByteSource gsm(Riff({Chunk("fmt ", body), Chunk("data", {1, 2, 3})}));
  LWavLayout layout;
  ASSERT_EQ(ParseWavHeader(gsm, &layout), kSourceOk);
  EXPECT_EQ(layout.format.formatTag, 49);
  EXPECT_EQ(layout.format.extraSize, 2);
  EXPECT_EQ(layout.format.extra[0], 0x40);
  // 12 bytes of RIFF header, 8 of fmt header, a 20-byte fmt body (16 base + 2 extra-size + 2
  // extra), then 8 of data header, giving 48.
  EXPECT_EQ(layout.dataOffset, 12u + 8 + 20 + 8);
  EXPECT_EQ(layout.dataSize, 3u);
  EXPECT_EQ(gsm.Tell(), layout.dataOffset);

  // 300 stored little-endian in the extra-size field at offset 16: 44 + 1 × 256. The chunk only
  // holds 2 extra bytes, so the parser keeps 2.
  body[16] = 44;  // extra size 300
  body[17] = 1;
  LMemoryByteSource lying(Riff({Chunk("fmt ", body), Chunk("data", {1, 2, 3})}));
  ASSERT_EQ(ParseWavHeader(lying, &layout), kSourceOk);
  EXPECT_EQ(layout.format.extraSize, 2);
}

// A recording its writer never finished keeps the provisional sizes in its
// header; the layout tells such a file from a finished one.
TEST(WavReader, LayoutTellsStreamingSizesFromFinishedOnes) {
  struct Row {
    const char* name;
    uint32_t riffSize;  // 0: the real size
    uint32_t dataSize;  // 0: the real size
    bool streaming;
  };
  const Row rows[] = {
      {"finished", 0, 0, false},
      {"as a writer leaves it while recording", 0xFFFFFFFF, 0xFFFFFFD9, true},
      {"data size patched, RIFF size not", 0xFFFFFFFF, 0, true},
      {"RIFF size patched, data size not", 0, 0xFFFFFFFF, true},
      {"data size at the open-ended threshold", 0, 0xFFFFFF01, true},
      {"data size just below it", 0, 0xFFFFFF00, false},
      {"RIFF size just below 0xFFFFFFFF", 0xFFFFFFFE, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // -1 lets Chunk write the real size.
    const int64_t statedData = row.dataSize ? int64_t{row.dataSize} : -1;
    Bytes file = Riff({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", Pcm16Data(), statedData)});
    // Overwrites the RIFF size field at bytes 4 to 7, little-endian.
    for (int i = 0; row.riffSize && i < 4; ++i)
      file[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(row.riffSize >> (8 * i));
    LMemoryByteSource bytes(file);
    LWavLayout layout;
    ASSERT_EQ(ParseWavHeader(bytes, &layout), kSourceOk);
    // The layout reports the RIFF size as stated, and file.size() − 8 is the true value. A RIFF
    // size of 0xFFFFFFFF, or a data size of 0xFFFFFF01 or more, marks the sizes as streaming,
    // while 0xFFFFFFFE and 0xFFFFFF00 do not.
    EXPECT_EQ(layout.riffSize, row.riffSize ? row.riffSize : file.size() - 8);
    EXPECT_EQ(layout.StreamingSizes(), row.streaming);
    // Either way the reader takes the frames on disk.
    EXPECT_EQ(OpenBytes(file)->End(), 2);
  }
}

TEST(WavReader, FilesThatCannotBeOpenedGiveCode4) {
  test::TempDir dir;
  // A missing file, a directory and a null byte source all give kSourceCannotOpen.
  EXPECT_EQ(OpenWavSource(dir.File("missing.wav"))->Flags(), kSourceCannotOpen);
  EXPECT_EQ(OpenWavSource(dir.Path())->Flags(), kSourceCannotOpen);
  EXPECT_EQ(OpenWavSource(std::unique_ptr<LByteSource>())->Flags(), kSourceCannotOpen);
}

// Seeded noise in a file: reading in odd block sizes, reading whole, and
// seeking to random frames all agree; reading allocates nothing.
TEST(WavReader, BlocksSeeksAndReadsAgreeWithoutAllocating) {
  test::TempDir dir;
  const std::string path = dir.File("noise.wav");
  constexpr int32_t kFrames = 50000;
  // A fixed seed makes the noise, and the random seeks below, the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> written(2 * kFrames);
  for (float& v : written) v = noise(random);
  {
    LSoundSinkRef sink = CreateWavWriter(path, LWaveFormat::Pcm(44100, 2, 24));
    sink->Write(written.data(), kFrames);
  }
  LSoundSourceRef source = OpenWavSource(path);
  ASSERT_EQ(source->Flags(), 0);
  ASSERT_EQ(source->End(), kFrames);
  const std::vector<float> whole = ReadAll(*source, kFrames);

  source->Seek(0);
  // 2000 spare floats are needed because the last read can run up to 996 frames past the end, and
  // that overrun is filled with silence.
  std::vector<float> pieces(whole.size() + 2 * 1000);
  std::vector<float> block(2 * 1000);
  {
    test::ScopedAllocationCounter counter;
    int64_t at = 0;
    // Block sizes follow n → n × 3 mod 997 + 1: 1, 4, 13, 40, 121, 364, 96, and so on, always
    // between 1 and 997. Sizes vary this way so reads start and stop at many offsets.
    for (int32_t n = 1; at < kFrames; n = n * 3 % 997 + 1) {
      source->Read(pieces.data() + 2 * at, n);
      at += n;
    }
    for (int i = 0; i < 50; ++i) {
      const int64_t frame = random() % kFrames;
      source->Seek(frame);
      EXPECT_EQ(source->Position(), frame);
      source->Read(block.data(), 7);
      // Only the 7 frames after a seek are compared, skipping any that fall past the file's end.
      for (int k = 0; k < 7 * 2 && 2 * frame + k < 2 * kFrames; ++k) ASSERT_EQ(block[k], whole[2 * frame + k]);
    }
    (void)source->End();
    EXPECT_EQ(counter.Count(), 0u);
  }
  // The spare silence is dropped before comparing with the single whole read.
  pieces.resize(whole.size());
  EXPECT_EQ(pieces, whole);

  // Seeks are clamped; reading at the end gives silence and keeps the position.
  source->Seek(-3);
  EXPECT_EQ(source->Position(), 0);
  source->Seek(kFrames + 100);
  EXPECT_EQ(source->Position(), kFrames);
  block.assign(block.size(), 1.0f);
  source->Read(block.data(), 10);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(block[k], 0.0f);
  EXPECT_EQ(source->Position(), kFrames);
  EXPECT_EQ(source->End(), kFrames);
}

// What each stored format turns a float into and back, written out from the
// conversion rules independently of the converter.
float ExpectedRoundTrip(const LWaveFormat& format, float x) {
  // Float files store the value unchanged.
  if (format.formatTag == kWaveFormatFloat) return x;
  const auto halfAway = [](double v) { return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5); };
  switch (format.bitsPerSample) {
    case 8: {
      // 8-bit truncates and does not round: 0.5 gives 63.5 + 128 = 191.5, stored as 191, which
      // reads back as 63 ÷ 127.
      const int stored = static_cast<int>(x * 127.0f + 128.0f);
      return (stored - 128) * 0.007874016f;
    }
    case 16: {
      // 16-bit rounds half away from zero: 0.5 gives 16383.5, stored as 16384, which reads back as
      // 16384 × k16.
      const float v = x * 32767.0f;
      return static_cast<float>(static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f)) * k16;
    }
    case 24: {
      // 24-bit scales to the full 32-bit range, rounds, then clears the low 8 bits, since only the
      // top 3 bytes are stored. 1.0 gives 0x7FFFFFFF and then 0x7FFFFF00. -1.0 gives 0x80000001
      // and then 0x80000000, reading back slightly below -1.
      const int64_t q = halfAway(x * 2147483647.0);
      const int32_t top = static_cast<int32_t>(static_cast<uint32_t>(q) & 0xFFFFFF00u);
      return static_cast<float>(top * k32);
    }
    default:
      return static_cast<float>(static_cast<int32_t>(halfAway(x * 2147483647.0)) * k32);
  }
}

// Each writable format must read back with the reader name listed at the same position in names.
TEST(WavReader, EveryWritableFormatRoundTripsExactly) {
  const LWaveFormat formats[] = {
      LWaveFormat::Pcm(8000, 1, 8),   LWaveFormat::Pcm(11025, 2, 8),  LWaveFormat::Pcm(44100, 1, 16),
      LWaveFormat::Pcm(44100, 2, 16), LWaveFormat::Pcm(48000, 1, 24), LWaveFormat::Pcm(96000, 2, 24),
      LWaveFormat::Pcm(22050, 1, 32), LWaveFormat::Pcm(44100, 2, 32), LWaveFormat::Float(44100, 1),
      LWaveFormat::Float(48000, 2),   LWaveFormat::Pcm(8000, 6, 16),
  };
  const char* names[] = {"wav-pcm8",  "wav-pcm8",  "wav-pcm16",   "wav-pcm16",   "wav-pcm24", "wav-pcm24",
                         "wav-pcm32", "wav-pcm32", "wav-float32", "wav-float32", "wav-pcm16"};
  std::vector<float> input = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f, -0.3f, 1e-6f, -1e-6f, 0.999f};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  while (input.size() < 2 * 6 * 3000) input.push_back(noise(random));
  test::TempDir dir;
  for (size_t i = 0; i < std::size(formats); ++i) {
    const LWaveFormat& format = formats[i];
    SCOPED_TRACE(names[i] + std::string(" channels ") + std::to_string(format.channels));
    const std::string path = dir.File("rt.wav");
    const int32_t frames = static_cast<int32_t>(input.size() / format.channels);
    {
      LSoundSinkRef sink = CreateWavWriter(path, format);
      ASSERT_FALSE(sink->Failed());
      sink->Write(input.data(), frames);
    }
    LSoundSourceRef source = OpenWavSource(path);
    ASSERT_EQ(source->Flags(), 0);
    EXPECT_EQ(WavReaderName(*source), names[i]);
    EXPECT_EQ(source->Channels(), format.channels);
    EXPECT_EQ(source->SampleRate(), static_cast<int32_t>(format.sampleRate));
    ASSERT_EQ(source->End(), frames);
    const std::vector<float> output = ReadAll(*source, frames);
    for (size_t k = 0; k < output.size(); ++k)
      ASSERT_EQ(output[k], ExpectedRoundTrip(format, input[k])) << "sample " << k << " input " << input[k];
  }
}

// All 256 codes of each law against sox's own expansion to 16-bit linear.
TEST(WavReader, G711CodesMatchSox) {
  // The test is skipped, not failed, when sox is not installed.
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox not installed";
  test::TempDir dir;
  Bytes codes(256);
  // All 256 byte values in one 8-bit mono stream, so code i sits at frame i.
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("codes.raw"), codes));
  struct Law {
    const char* soxEncoding;
    uint16_t tag;
  };
  for (const Law& law : {Law{"a-law", kWaveFormatAlaw}, Law{"mu-law", kWaveFormatMulaw}}) {
    SCOPED_TRACE(law.soxEncoding);
    const std::string out = dir.File(std::string(law.soxEncoding) + ".s16");
    // sox expands the codes to signed 16-bit little-endian raw output, 2 bytes per code, which
    // gives the 512-byte size checked below.
    ASSERT_EQ(test::RunCommand("sox -t raw -r 8000 -c 1 -e " + std::string(law.soxEncoding) + " -b 8 '" +
                               dir.File("codes.raw") + "' -t raw -e signed -b 16 -L '" + out + "'"),
              0);
    const Bytes linear = test::ReadFileBytes(out);
    ASSERT_EQ(linear.size(), 512u);
    LSoundSourceRef source = OpenBytes(Riff({Chunk("fmt ", FmtBody(law.tag, 1, 8000, 8)), Chunk("data", codes)}));
    ASSERT_EQ(source->Flags(), 0);
    const std::vector<float> decoded = ReadAll(*source, 256);
    for (int code = 0; code < 256; ++code) {
      const int16_t expected = static_cast<int16_t>(test::Get16(linear, 2 * code));
      // The reader's float must equal sox's 16-bit value times k16 exactly, for every code.
      EXPECT_EQ(decoded[code], expected * k16) << "code " << code;
    }
  }
}

}  // namespace
}  // namespace aurivo
