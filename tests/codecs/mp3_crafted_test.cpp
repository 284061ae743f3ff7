// Stream features LAME never writes — intensity stereo (MPEG-1 and MPEG-2
// LSF), mixed blocks, pure short blocks with intensity — in frames built bit
// by bit here from seeded random spectra, decoded by us and by mpg123.
#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <random>

#include "codecs/Mp3Tables.h"
#include "Mp3TestSupport.h"

namespace aurivo {
namespace {

class BitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
  }
  [[nodiscard]] size_t Size() const { return bits_.size(); }
  void AppendTo(std::vector<uint8_t>* bytes, size_t totalBytes) const {
    std::vector<uint8_t> out(totalBytes, 0);
    for (size_t i = 0; i < bits_.size() && i / 8 < totalBytes; ++i)
      out[i / 8] |= static_cast<uint8_t>(bits_[i] << (7 - i % 8));
    bytes->insert(bytes->end(), out.begin(), out.end());
  }

private:
  std::vector<uint8_t> bits_;
};

// Code words of Huffman table 15 (pairs up to 15, no linbits), recovered from
// the decoder's own lookup by decoding every 13-bit pattern.
struct Encoder15 {
  std::map<int, std::pair<uint32_t, int>> codes;  // value (x << 4 | y) → (code, length)
  Encoder15() {
    const LMp3HuffTable& t = Mp3HuffmanTable(15);
    for (uint32_t p = 0; p < 8192; ++p) {
      const uint32_t peek = p << 19;
      uint32_t e = t.lookup[peek >> (32 - t.rootBits)];
      int length = static_cast<int>((e >> 8) & 0xFF);
      if (e & kMp3HuffLink) {
        const int sub = static_cast<int>((e >> 24) & 0x7F);
        e = t.lookup[(e & 0xFFFFFF) + ((peek << t.rootBits) >> (32 - sub))];
        length = t.rootBits + static_cast<int>((e >> 8) & 0xFF);
      }
      codes.emplace(static_cast<int>(e & 0xFF), std::make_pair(p >> (13 - length), length));
    }
  }
  void Pair(BitWriter* w, int x, int y) const {
    const auto& [code, length] = codes.at((std::abs(x) << 4) | std::abs(y));
    w->Put(code, length);
    if (x) w->Put(x < 0, 1);
    if (y) w->Put(y < 0, 1);
  }
};

struct Part {
  bool windowSwitching = false;
  int blockType = 0;
  bool mixed = false;
  int scalefacCompress = 0;
  int lines = 0;                     // non-zero spectrum from line 0, even
  std::vector<int> scalefactors;     // in stream order, with their lengths
  std::vector<int> scalefactorBits;
};

struct Recipe {
  const char* name;
  bool lsf;             // MPEG-2 22.05 kHz at 160 kbit/s, else MPEG-1 44.1 kHz at 320 kbit/s
  int modeExtension;    // bit 1 mid/side, bit 0 intensity
  int blockType;        // 0 long, 2 short
  bool mixed;
  int leftLines, rightLines;
  bool mpeg25 = false;  // with lsf: MPEG-2.5 8 kHz at 64 kbit/s
};

// Scalefactor lengths in stream order for one part.
void Layout(const Recipe& r, int channel, std::mt19937& random, Part* part) {
  part->windowSwitching = r.blockType == 2;
  part->blockType = r.blockType;
  part->mixed = r.mixed;
  part->lines = channel == 0 ? r.leftLines : r.rightLines;
  const bool intensityRight = channel == 1 && (r.modeExtension & 1);
  std::vector<int> lengths;
  if (!r.lsf) {
    part->scalefacCompress = 15;  // slen1 = 4, slen2 = 3
    if (r.blockType != 2) {
      for (int sfb = 0; sfb < 21; ++sfb) lengths.push_back(sfb < 11 ? 4 : 3);
    } else {
      if (r.mixed) lengths.insert(lengths.end(), 8, 4);
      for (int sfb = r.mixed ? 3 : 0; sfb < 12; ++sfb) lengths.insert(lengths.end(), 3, sfb < 6 ? 4 : 3);
    }
  } else if (intensityRight) {
    // int_scalefac_compress 129: slen 3, 3, 3 (13818-3 table row 3); scale bit random.
    part->scalefacCompress = 129 * 2 + static_cast<int>(random() & 1);
    const int kind = r.blockType == 2 ? (r.mixed ? 2 : 1) : 0;
    for (int p = 0; p < 3; ++p) lengths.insert(lengths.end(), kMp3LsfBandCounts[3][kind][p], 3);
  } else {
    part->scalefacCompress = 0;  // no scalefactors
  }
  for (int bits : lengths) {
    part->scalefactorBits.push_back(bits);
    // Intensity positions on the right; otherwise small gains. The top value
    // of each length marks an illegal (non-intensity) position, kept rare.
    const int top = (1 << bits) - 1;
    int value = intensityRight ? static_cast<int>(random() % 8) : static_cast<int>(random() % 3);
    if (intensityRight && !r.lsf && value == 7 && (random() & 3)) value = 3;
    part->scalefactors.push_back(std::min(value, top));
  }
}

std::vector<uint8_t> BuildStream(const Recipe& r, int frames, uint32_t seed) {
  std::mt19937 random(seed);
  static const Encoder15 encoder;
  std::vector<uint8_t> stream;
  const int frameBytes = r.mpeg25 ? 576 : r.lsf ? 522 : 1044;
  const int sideBytes = r.lsf ? 17 : 32;
  const int granules = r.lsf ? 1 : 2;
  for (int f = 0; f < frames; ++f) {
    stream.insert(stream.end(), {0xFF, static_cast<uint8_t>(r.mpeg25 ? 0xE3 : r.lsf ? 0xF3 : 0xFB),
                                 static_cast<uint8_t>(r.mpeg25 ? 0x88 : 0xE0),
                                 static_cast<uint8_t>(0x40 | (r.modeExtension << 4))});
    BitWriter side, main;
    side.Put(0, r.lsf ? 8 : 9);       // main_data_begin: no reservoir
    side.Put(0, r.lsf ? 2 : 3);       // private bits
    if (!r.lsf) side.Put(0, 8);       // scfsi of both channels
    for (int gr = 0; gr < granules; ++gr) {
      for (int ch = 0; ch < 2; ++ch) {
        Part part;
        Layout(r, ch, random, &part);
        const size_t start = main.Size();
        for (size_t i = 0; i < part.scalefactors.size(); ++i) main.Put(part.scalefactors[i], part.scalefactorBits[i]);
        for (int i = 0; i < part.lines; i += 2) {
          const int x = static_cast<int>(random() % 7) - 3, y = static_cast<int>(random() % 7) - 3;
          encoder.Pair(&main, x, y);
        }
        side.Put(static_cast<uint32_t>(main.Size() - start), 12);  // part2_3_length (no count1 region)
        side.Put(static_cast<uint32_t>(part.lines / 2), 9);
        side.Put(168, 8);  // global gain: lines of about 2^-10
        side.Put(static_cast<uint32_t>(part.scalefacCompress), r.lsf ? 9 : 4);
        side.Put(part.windowSwitching, 1);
        if (part.windowSwitching) {
          side.Put(static_cast<uint32_t>(part.blockType), 2);
          side.Put(part.mixed, 1);
          side.Put(15, 5), side.Put(15, 5);
          side.Put(random() % 3, 3), side.Put(random() % 3, 3), side.Put(random() % 3, 3);
        } else {
          side.Put(15, 5), side.Put(15, 5), side.Put(15, 5);
          side.Put(7, 4), side.Put(5, 3);
        }
        if (!r.lsf) side.Put(0, 1);  // preflag
        side.Put(random() & 1, 1);   // scalefac_scale
        side.Put(0, 1);              // count1 table
      }
    }
    side.AppendTo(&stream, static_cast<size_t>(sideBytes));
    EXPECT_LE(main.Size(), static_cast<size_t>(frameBytes - 4 - sideBytes) * 8) << "frame too full";
    main.AppendTo(&stream, static_cast<size_t>(frameBytes - 4 - sideBytes));
  }
  return stream;
}

void PrintTo(const Recipe& c, std::ostream* os) { *os << c.name; }

class Mp3Crafted : public ::testing::TestWithParam<Recipe> {};

TEST_P(Mp3Crafted, MatchesMpg123WithinFullAccuracy) {
  if (!test::HaveProgram("mpg123")) GTEST_SKIP() << "mpg123 is needed";
  const std::vector<uint8_t> stream = BuildStream(GetParam(), 12, 99);
  int channels = 0;
  const std::vector<float> ours = test::DecodeAllFrames(stream, &channels);
  test::TempDir dir;
  const std::vector<float> reference = test::Mpg123Decode(dir, stream, false);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(ours.size(), reference.size());
  const test::Difference d = test::Compare(ours, reference);
  EXPECT_LT(d.rms, test::kFullAccuracyRms);
  EXPECT_LE(d.max, test::kFullAccuracyMax);
  double energy = 0;
  for (float v : reference) energy += v * v;
  EXPECT_GT(energy, 0.1);  // the frames carry real signal
}

const Recipe kRecipes[] = {
    {"mpeg1_intensity_long", false, 1, 0, false, 400, 120},
    {"mpeg1_intensity_midside_long", false, 3, 0, false, 360, 90},
    {"mpeg1_mixed_midside", false, 2, 2, true, 300, 300},
    {"mpeg1_intensity_short", false, 1, 2, false, 300, 60},
    {"mpeg1_intensity_mixed", false, 1, 2, true, 300, 20},
    {"lsf_intensity_long", true, 1, 0, false, 400, 100},
    {"lsf_intensity_short", true, 1, 2, false, 360, 80},
    {"lsf_mixed_stereo", true, 0, 2, true, 320, 320},
    {"mpeg25_8k_intensity_long", true, 1, 0, false, 300, 80, true},
    {"mpeg25_8k_short_midside", true, 2, 2, false, 300, 300, true},
    {"mpeg25_8k_mixed_stereo", true, 0, 2, true, 300, 300, true},
};
INSTANTIATE_TEST_SUITE_P(Features, Mp3Crafted, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace aurivo
