// Typed tables and frame headers of the Layer III decoder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/Mp3Tables.h"
#include "codecs/Mp3Types.h"

namespace aurivo {
namespace {

TEST(Mp3Tables, EveryHuffmanTableIsACompletePrefixCode) { EXPECT_TRUE(Mp3HuffmanTablesComplete()); }

// Table B.3 is antisymmetric about D[256] apart from the sign pattern:
// |D[i]| = |D[512 - i]|; a mistyped digit breaks the pairing.
TEST(Mp3Tables, SynthesisWindowIsMirrorSymmetric) {
  for (int i = 1; i < 256; ++i) EXPECT_EQ(std::abs(kMp3SynthWindowInt[i]), std::abs(kMp3SynthWindowInt[512 - i])) << i;
  EXPECT_EQ(kMp3SynthWindowInt[256], 75038);  // 1.144989014 × 65536
}

TEST(Mp3Tables, BandTablesEndAtTheGranule) {
  for (int slot = 0; slot < 9; ++slot) {
    const LMp3ScalefactorBands& bands = Mp3Bands(slot);
    EXPECT_EQ(bands.longBand[22], 576) << slot;
    EXPECT_EQ(bands.shortBand[13], 192) << slot;
    for (int i = 0; i < 22; ++i) EXPECT_LT(bands.longBand[i], bands.longBand[i + 1]) << slot;
    for (int i = 0; i < 13; ++i) EXPECT_LT(bands.shortBand[i], bands.shortBand[i + 1]) << slot;
  }
}

struct HeaderCase {
  uint8_t bytes[4];
  bool valid;
  int rate;
  int bitrate;
  int channels;
  int frameBytes;
  int samplesPerFrame;
};

TEST(Mp3Header, ParsesAndRejects) {
  const HeaderCase cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, true, 44100, 128000, 2, 417, 1152},   // MPEG-1 joint stereo
      {{0xFF, 0xFB, 0x92, 0xC4}, true, 44100, 128000, 1, 418, 1152},   // padded, mono
      {{0xFF, 0xFA, 0xE4, 0x00}, true, 48000, 320000, 2, 960, 1152},   // with CRC
      {{0xFF, 0xF3, 0x48, 0xC4}, true, 16000, 32000, 1, 144, 576},     // MPEG-2
      {{0xFF, 0xE3, 0x28, 0x44}, true, 8000, 16000, 2, 144, 576},      // MPEG-2.5
      {{0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0, 0, 0},                // reserved version
      {{0xFF, 0xFD, 0x90, 0x00}, false, 0, 0, 0, 0, 0},                // Layer II
      {{0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0, 0, 0},                // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0, 0, 0},                // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0, 0, 0},                // sample-rate index 3
      {{0xFF, 0x7B, 0x90, 0x00}, false, 0, 0, 0, 0, 0},                // no sync
  };
  for (const HeaderCase& c : cases) {
    LMp3FrameHeader h;
    ASSERT_EQ(ParseMp3Header(c.bytes, &h), c.valid) << std::hex << int(c.bytes[1]) << int(c.bytes[2]);
    if (!c.valid) continue;
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.bitrate, c.bitrate);
    EXPECT_EQ(h.Channels(), c.channels);
    EXPECT_EQ(h.FrameBytes(), c.frameBytes);
    EXPECT_EQ(h.SamplesPerFrame(), c.samplesPerFrame);
  }
}

}  // namespace
}  // namespace aurivo
