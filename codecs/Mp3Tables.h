// Constant and derived tables of the Layer III decoder. The published tables
// of ISO/IEC 11172-3 Annex B and ISO/IEC 13818-3 are typed in Mp3Tables.cpp;
// everything formulaic (powers, windows, cosines) is computed once per process
// on first use and never freed.
#pragma once

#include <cstdint>

namespace aurivo {

// Huffman lookup: a root table indexed by the next `rootBits` bits; an entry is
// a leaf (value | length << 8 | (length + sign bits) << 16, the sign bits being
// one per non-zero value) or, with bit 31 set, a link to a second-level table
// (offset | bits << 24) indexed by the bits after the root, whose leaves count
// their lengths from the end of the root bits.
struct LMp3HuffTable {
  const uint32_t* lookup = nullptr;  // null: table 0, every pair is (0, 0)
  uint8_t rootBits = 0;
  uint8_t linbits = 0;
};
inline constexpr uint32_t kMp3HuffLink = 0x80000000u;

struct LMp3ScalefactorBands {
  int16_t longBand[23];   // start line of each long band, 22 bands
  int16_t shortBand[14];  // start line (per window) of each short band, 13 bands
};

inline constexpr int kMp3Pow43Size = 8207;        // |value| ≤ 15 + 2^13 − 1
inline constexpr int kMp3GainExponentMin = -400;  // quarter-power steps
inline constexpr int kMp3GainExponentMax = 64;

struct LMp3Tables {
  float pow43[kMp3Pow43Size];                                      // n^(4/3)
  float gainPow2[kMp3GainExponentMax - kMp3GainExponentMin + 1];   // 2^(q/4)
  float imdctWindow[4][36];   // by block type; type 2 uses the first 12
  float imdctCos12[6][12];    // cos(π/24 (2i + 1 + 6)(2k + 1)) for the 12-point IMDCT
  float aliasCs[8];
  float aliasCa[8];
  float intensityRatio[7][2];        // MPEG-1 is_pos 0..6: left, right factors
  float lsfIntensity[2][32];         // 13818-3 intensity: i0^k for the two intensity scales
  float synthWindow[512];            // D[i] of ISO/IEC 11172-3 Table B.3

  static const LMp3Tables& Get();
};

// Huffman tables 0..31 for big values and 32/33 (A/B) for count1 quadruples.
const LMp3HuffTable& Mp3HuffmanTable(int index);
inline constexpr int kMp3Count1TableA = 32;
inline constexpr int kMp3Count1TableB = 33;

// Bands by sample-rate slot: version shift × 3 + sample-rate index.
const LMp3ScalefactorBands& Mp3Bands(int slot);

// Lines in the long part of a mixed block, which ends where short band 3
// starts: the two lowest subbands (36 lines), or 72 lines at 8 kHz, where
// every band is twice as wide (its scalefactors still cover 6 long bands).
inline int Mp3MixedLongLines(const LMp3ScalefactorBands& bands) { return bands.shortBand[3] * 3; }
inline constexpr int kMp3MixedShortStart = 3;  // first short band of a mixed block

extern const uint8_t kMp3Pretab[22];
extern const uint8_t kMp3Slen[2][16];           // MPEG-1 scalefac_compress → slen1, slen2
extern const uint8_t kMp3LsfBandCounts[6][3][4];  // 13818-3 nr_of_sfb by table, block kind
extern const int32_t kMp3SynthWindowInt[512];   // D[i] × 65536

// Checks every Huffman table is a complete prefix code (Kraft sum exactly 1);
// used by the tests to catch a mistyped entry.
[[nodiscard]] bool Mp3HuffmanTablesComplete();

}  // namespace aurivo
