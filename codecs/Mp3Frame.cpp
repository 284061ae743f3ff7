/*
 * Turns Layer III frame data into scaled spectral lines, ready for the hybrid filter bank. A
 * header is parsed into a frame description; then, per granule and channel, scalefactors are read
 * into channelState_, DecodeSpectrum fills xr_ with signed |v|^(4/3) values, Requantise scales
 * them by band gains and returns the end of the non-zero lines, and Stereo combines the two
 * channels using the right channel's scalefactors as intensity positions. bandSlot_ and lsf_ must
 * be set for the frame before these run. intensityScale_ is written while reading the right
 * channel's LSF scalefactors and read later by Stereo.
 */
#include "codecs/Mp3Frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/Mp3BitReader.h"
#include "codecs/Mp3Tables.h"

namespace aurivo {

// Needs eleven set sync bits, a non-reserved version, Layer III, a bit-rate index other than 0
// (free format) or 15, and a sample-rate index other than 3; on any failure *header is left
// untouched.
bool ParseMp3Header(const uint8_t bytes[4], LMp3FrameHeader* header) {
  if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (bytes[1] >> 3) & 3;
  const int layerBits = (bytes[1] >> 1) & 3;
  // Version bits 3, 2 and 0 are MPEG-1, MPEG-2 and MPEG-2.5; a layer field of 1 means Layer III.
  if (versionBits == 1 || layerBits != 1) return false;  // reserved version; Layer III is 01
  const int bitrateIndex = bytes[2] >> 4;
  const int rateIndex = (bytes[2] >> 2) & 3;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static constexpr int32_t kMpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int32_t kLsfRates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  LMp3FrameHeader h;
  // The shift halves the base sample rate once for MPEG-2 and twice for MPEG-2.5, and any shift
  // selects the LSF bit-rate table.
  h.versionShift = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  // A protection bit of 0 means a 16-bit CRC follows the header.
  h.crcPresent = (bytes[1] & 1) == 0;
  h.bitrateIndex = static_cast<uint8_t>(bitrateIndex);
  h.sampleRateIndex = static_cast<uint8_t>(rateIndex);
  h.padding = (bytes[2] >> 1) & 1;
  h.mode = static_cast<Mp3ChannelMode>(bytes[3] >> 6);
  h.modeExtension = (bytes[3] >> 4) & 3;
  // Index 9 in MPEG-1 gives 128, so the stored rate is 128000 bit/s; the same index in an LSF
  // stream gives 80000.
  h.bitrate = 1000 * (h.versionShift == 0 ? kMpeg1Rates[bitrateIndex] : kLsfRates[bitrateIndex]);
  h.sampleRate = kMp3BaseRates[rateIndex] >> h.versionShift;
  *header = h;
  return true;
}

// Calls the table accessors once so that any first-use work they do happens at construction rather
// than during the first frame.
LMp3Decoder::LMp3Decoder() {
  (void)LMp3Tables::Get();
  (void)Mp3HuffmanTable(1);
  Reset();
}

void LMp3Decoder::Reset() {
  reservoirBytes_ = 0;
  std::memset(reservoir_, 0, sizeof(reservoir_));
  std::memset(channelState_, 0, sizeof(channelState_));
  std::memset(overlap_, 0, sizeof(overlap_));
  std::memset(xr_, 0, sizeof(xr_));
  std::memset(slots_, 0, sizeof(slots_));
  for (LMp3Synthesis& synthesis : synthesis_) synthesis.Reset();
}

// Fields are read strictly in bitstream order, so every width must match the version. LSF streams
// use an 8-bit back pointer, a 9-bit scalefac_compress, no scfsi and no coded preflag.
bool LMp3Decoder::ReadSideInfo(const uint8_t* data, int bytes, const LMp3FrameHeader& header, LMp3SideInfo* side) {
  LMp3BitReader bits{data, static_cast<uint64_t>(bytes), 0};
  const int channels = header.Channels();
  const bool lsf = header.Lsf();
  // A backward byte offset into the reservoir, reaching up to 511 bytes in MPEG-1 and 255 in LSF.
  side->mainDataBegin = static_cast<uint16_t>(bits.Get(lsf ? 8 : 9));
  // Private bits are 5 or 3 wide in MPEG-1 and 1 or 2 in LSF (mono or stereo); they are read and
  // discarded.
  bits.Get(lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));  // private bits
  if (!lsf)
    for (int ch = 0; ch < channels; ++ch) side->scfsi[ch] = static_cast<uint8_t>(bits.Get(4));
  for (int gr = 0; gr < header.Granules(); ++gr) {
    for (int ch = 0; ch < channels; ++ch) {
      LMp3GranuleInfo& g = side->granule[gr][ch];
      // Cleared so that fields this path does not code read as zero: for window switching, the
      // third table select and the region counts stay 0, which makes the third region empty.
      g = LMp3GranuleInfo{};
      g.part23Length = static_cast<uint16_t>(bits.Get(12));
      g.bigValues = static_cast<uint16_t>(bits.Get(9));
      g.globalGain = static_cast<uint16_t>(bits.Get(8));
      g.scalefacCompress = static_cast<uint16_t>(bits.Get(lsf ? 9 : 4));
      g.windowSwitching = bits.Get(1) != 0;
      if (g.windowSwitching) {
        g.blockType = static_cast<uint8_t>(bits.Get(2));
        g.mixedBlock = bits.Get(1) != 0;
        for (int r = 0; r < 2; ++r) g.tableSelect[r] = static_cast<uint8_t>(bits.Get(5));
        for (int w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<uint8_t>(bits.Get(3));
        // Tested only after all of the block's fields are read; a false return abandons the whole
        // side information.
        if (g.blockType == 0) return false;  // window switching demands a special block
      } else {
        for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<uint8_t>(bits.Get(5));
        g.region0Count = static_cast<uint8_t>(bits.Get(4));
        g.region1Count = static_cast<uint8_t>(bits.Get(3));
      }
      if (!lsf) g.preflag = bits.Get(1) != 0;
      g.scalefacScale = static_cast<uint8_t>(bits.Get(1));
      g.count1Table = static_cast<uint8_t>(bits.Get(1));
      // big_values counts pairs of lines, so a value above half a granule would run past the
      // spectrum.
      if (g.bigValues > kMp3Granule / 2) return false;
    }
  }
  return true;
}

void LMp3Decoder::ReadScalefactorsMpeg1(int granule, int channel, const LMp3SideInfo& side, LMp3BitReader* bits) {
  const LMp3GranuleInfo& g = side.granule[granule][channel];
  ChannelState& st = channelState_[channel];
  const int slen1 = kMp3Slen[0][g.scalefacCompress & 15];
  const int slen2 = kMp3Slen[1][g.scalefacCompress & 15];
  // In MPEG-1 an intensity position of 7 marks a band as plain stereo, so every band's limit is 7.
  std::memset(st.intensityLimitLong, 7, sizeof(st.intensityLimitLong));
  std::memset(st.intensityLimitShort, 7, sizeof(st.intensityLimitShort));
  // Short blocks ignore scfsi. A mixed block codes 8 long bands, then short bands from band 3.
  if (g.windowSwitching && g.blockType == 2) {
    int sfb = 0;
    if (g.mixedBlock) {
      for (; sfb < 8; ++sfb) st.scalefacLong[sfb] = static_cast<uint8_t>(bits->Get(slen1));
      // The 8 long bands of a mixed block cover the lines of short bands 0 to 2, so short coding
      // resumes at band 3.
      sfb = 3;
    }
    for (; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) st.scalefacShort[sfb][w] = static_cast<uint8_t>(bits->Get(sfb < 6 ? slen1 : slen2));
    // Band 12 carries no coded scalefactor.
    for (int w = 0; w < 3; ++w) st.scalefacShort[12][w] = 0;
    return;
  }
  // Long blocks in four groups; in granule 1 a set scfsi bit reuses granule 0's values.
  static constexpr int kGroupStart[5] = {0, 6, 11, 16, 21};
  for (int group = 0; group < 4; ++group) {
    // Group g uses scfsi bit 3−g, highest bit first. A skipped group keeps granule 0's values in
    // channelState_, which is why that state survives across granules: scfsi 0b1000 reuses bands 0
    // to 5.
    if (granule == 1 && ((side.scfsi[channel] >> (3 - group)) & 1)) continue;
    const int slen = group < 2 ? slen1 : slen2;
    for (int sfb = kGroupStart[group]; sfb < kGroupStart[group + 1]; ++sfb)
      st.scalefacLong[sfb] = static_cast<uint8_t>(bits->Get(slen));
  }
  // Band 21 has no coded scalefactor.
  st.scalefacLong[21] = 0;
}

// ISO/IEC 13818-3 2.4.3.2: scalefactor lengths from the 9-bit scalefac_compress.
void LMp3Decoder::ReadScalefactorsLsf(int channel, LMp3GranuleInfo* g, bool intensityRight, LMp3BitReader* bits) {
  ChannelState& st = channelState_[channel];
  int slen[4] = {0, 0, 0, 0};
  int table = 0;
  int sfc = g->scalefacCompress;
  g->preflag = false;
  // With intensity on the right channel, the low bit picks the intensity scale used later by
  // Stereo, and the remaining eight bits give the lengths.
  if (intensityRight) {
    intensityScale_ = static_cast<uint8_t>(sfc & 1);
    sfc >>= 1;
    if (sfc < 180) {
      // For 100 after the shift: slen {2, 4, 4}, band-count table 3.
      slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = sfc % 6, table = 3;
    } else if (sfc < 244) {
      sfc -= 180;
      slen[0] = (sfc % 64) >> 4, slen[1] = (sfc % 16) >> 2, slen[2] = sfc % 4, table = 4;
    } else {
      sfc -= 244;
      slen[0] = sfc / 3, slen[1] = sfc % 3, table = 5;
    }
  } else if (sfc < 400) {
    // For 123: 123 >> 4 = 7 gives slen0 1 and slen1 2, (123 & 15) >> 2 gives 2, and 123 & 3 gives
    // 3, with table 0.
    slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
  } else if (sfc < 500) {
    sfc -= 400;
    slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3, table = 1;
  } else {
    sfc -= 500;
    slen[0] = sfc / 3, slen[1] = sfc % 3, table = 2;
    // In this range preflag is implied rather than coded.
    g->preflag = true;
  }
  const bool shortBlock = g->windowSwitching && g->blockType == 2;
  // Kind selects the band counts: 0 long, 1 short, 2 mixed.
  const int kind = shortBlock ? (g->mixedBlock ? 2 : 1) : 0;
  std::memset(st.scalefacLong, 0, sizeof(st.scalefacLong));
  std::memset(st.scalefacShort, 0, sizeof(st.scalefacShort));
  // Bands with no coded scalefactor keep 0 with a limit of 0xFF, so Stereo treats them as
  // intensity position 0.
  std::memset(st.intensityLimitLong, 0xFF, sizeof(st.intensityLimitLong));
  std::memset(st.intensityLimitShort, 0xFF, sizeof(st.intensityLimitShort));
  int index = 0;  // position in the sequence of coded scalefactors
  for (int part = 0; part < 4; ++part) {
    const int length = std::min(slen[part], 5);
    // The largest value the length can code: 3 bits gives 7. A scalefactor equal to it marks a
    // band as plain stereo.
    const uint8_t limit = static_cast<uint8_t>((1 << length) - 1);
    for (int n = 0; n < kMp3LsfBandCounts[table][kind][part]; ++n, ++index) {
      const uint8_t value = static_cast<uint8_t>(bits->Get(length));
      // Long blocks, and the first six coded values of a mixed block, fill long bands in order.
      if (kind == 0 || (kind == 2 && index < 6)) {
        if (index < 22) st.scalefacLong[index] = value, st.intensityLimitLong[index] = limit;
        continue;
      }
      // In a mixed block, coded value 6 becomes short index 9, that is band 3 in window 0, and
      // value 7 is band 3 in window 1.
      const int shortIndex = kind == 2 ? index - 6 + 9 : index;  // mixed: short bands from 3
      const int sfb = shortIndex / 3;
      if (sfb < 13) st.scalefacShort[sfb][shortIndex % 3] = value, st.intensityLimitShort[sfb] = limit;
    }
  }
}

namespace {

// Decodes one code word from `peek` (the next 32 bits); returns its value
// (x << 4 | y) and stores its length, and with its sign bits in `withSigns`.
inline uint32_t HuffmanCode(const LMp3HuffTable& t, uint32_t peek, int* length, int* withSigns) {
  // The top rootBits of the look-ahead index the root table. An entry keeps the value in its low
  // byte, the code length in bits 8–15 and the length with sign bits in bits 16–23. A link entry
  // instead holds a subtable offset and the subtable's index width.
  uint32_t e = t.lookup[peek >> (32 - t.rootBits)];
  int extra = 0;
  if (e & kMp3HuffLink) [[unlikely]] {
    const int sub = static_cast<int>((e >> 24) & 0x7F);
    // The subtable is indexed by the bits after the root bits, and its lengths count from there,
    // so rootBits is added back.
    e = t.lookup[(e & 0xFFFFFF) + ((peek << t.rootBits) >> (32 - sub))];
    extra = t.rootBits;
  }
  *length = extra + static_cast<int>((e >> 8) & 0xFF);
  *withSigns = extra + static_cast<int>((e >> 16) & 0xFF);
  return e & 0xFF;
}

// ±n^(4/3) for a magnitude below kMp3Pow43Size, negative when `negative`
// (0 or 1) says so; a zero magnitude stays +0.
inline float SignedPow43(const float* pow43, uint32_t magnitude, uint32_t negative) {
  // Sets only the IEEE sign bit; callers mask `negative` with the value's non-zero flag, so zero
  // stays +0.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(pow43[magnitude]) | negative << 31);
}

// One value of a table with linbits: an escape (15) takes `linbits` more
// bits, then a non-zero value its sign bit. Branch-free: signs are random.
inline float EscapedValue(const float* pow43, LMp3BitCache* bits, uint32_t value, int linbits) {
  bits->Ensure32();
  const uint32_t peek = bits->Peek32();
  const int extra = value == 15 ? linbits : 0;
  // Widening to 64 bits makes a shift by 32 give 0 when no linbits are read: value 15 with linbits
  // 4 and next bits 0101 becomes 20.
  value += static_cast<uint32_t>(uint64_t{peek} >> (32 - extra));
  const uint32_t nonzero = value != 0;
  // The sign bit comes after the linbits and exists only for a non-zero value.
  const uint32_t negative = ((peek << extra) >> 31) & nonzero;
  bits->Skip(extra + static_cast<int>(nonzero));
  return SignedPow43(pow43, value, negative);
}
}  // namespace

// ISO/IEC 11172-3 2.4.2.7 big_values, count1 and rzero regions. Writes each
// line's ±|value|^(4/3) to `xr` (zero above the coded lines) and returns the
// end of the coded lines.
int LMp3Decoder::DecodeSpectrum(const LMp3GranuleInfo& g, LMp3BitReader* reader, uint64_t partEnd, float* xr) {
  LMp3BitCache cache(reader);
  LMp3BitCache* bits = &cache;
  const float* pow43 = LMp3Tables::Get().pow43;
  const LMp3ScalefactorBands& bands = Mp3Bands(bandSlot_);
  // Clamped so that an oversized big_values cannot write past the granule.
  const int bigEnd = std::min(g.bigValues * 2, kMp3Granule);
  int region1, region2;
  if (g.windowSwitching) {
    // The first region ends at long band 8, or at short band 3 (×3 lines) for pure short blocks.
    // Window switching codes only two regions, so region 2 reaches the end of the granule.
    region1 = (g.blockType == 2 && !g.mixedBlock) ? bands.shortBand[3] * 3 : bands.longBand[8];
    region2 = kMp3Granule;
  } else {
    // region0Count 7 and region1Count 3 put the boundaries at long bands 8 and 12; the index is
    // capped at band 22.
    region1 = bands.longBand[std::min(g.region0Count + 1, 22)];
    region2 = bands.longBand[std::min(g.region0Count + g.region1Count + 2, 22)];
  }
  const int ends[3] = {std::min(region1, bigEnd), std::min(region2, bigEnd), bigEnd};
  int i = 0;
  for (int region = 0; region < 3; ++region) {
    const LMp3HuffTable& table = Mp3HuffmanTable(g.tableSelect[region]);
    const int end = ends[region];
    // A table without lookup codes only zeros and takes no bits.
    if (!table.lookup) {
      for (; i < end; ++i) xr[i] = 0.0f;
      continue;
    }
    if (table.linbits == 0) {
      // Code word (≤ 19 bits) and both sign bits fit in one 32-bit look-ahead.
      for (; i < end; i += 2) {
        bits->Ensure32();
        const uint32_t peek = bits->Peek32();
        int length, withSigns;
        const uint32_t xy = HuffmanCode(table, peek, &length, &withSigns);
        const uint32_t x = xy >> 4, y = xy & 15;
        // Sign bits follow the code word. The second sign's position shifts by nx, because a zero
        // x has no sign bit.
        const uint32_t signs = peek << length;
        const uint32_t nx = x != 0, ny = y != 0;
        xr[i] = SignedPow43(pow43, x, (signs >> 31) & nx);
        xr[i + 1] = SignedPow43(pow43, y, ((signs << nx) >> 31) & ny);
        bits->Skip(withSigns);
      }
      continue;
    }
    for (; i < end; i += 2) {
      int length, withSigns;
      bits->Ensure32();
      const uint32_t xy = HuffmanCode(table, bits->Peek32(), &length, &withSigns);
      bits->Skip(length);
      xr[i] = EscapedValue(pow43, bits, xy >> 4, table.linbits);
      xr[i + 1] = EscapedValue(pow43, bits, xy & 15, table.linbits);
    }
  }
  // The count1 region: quadruples of values in {−1, 0, 1} until the part's bits run out.
  const LMp3HuffTable& quad = Mp3HuffmanTable(g.count1Table ? kMp3Count1TableB : kMp3Count1TableA);
  while (i + 4 <= kMp3Granule && reader->pos < partEnd) {
    bits->Ensure32();
    const uint32_t peek = bits->Peek32();
    int length, withSigns;
    const uint32_t vwxy = HuffmanCode(quad, peek, &length, &withSigns);
    uint32_t signs = peek << length;
    float v[4];
    for (int k = 0; k < 4; ++k) {
      const uint32_t nonzero = (vwxy >> (3 - k)) & 1;
      v[k] = std::bit_cast<float>((nonzero ? 0x3F800000u : 0u) | ((signs >> 31) & nonzero) << 31);  // ±1 or 0
      // A sign bit is consumed only by a non-zero value.
      signs <<= nonzero;
    }
    bits->Skip(withSigns);
    if (reader->pos > partEnd) break;  // the last quadruple ran past the part: discard it
    std::memcpy(xr + i, v, sizeof(v));
    i += 4;
  }
  // Lines after the count1 region are zero; the returned count bounds later work.
  std::fill(xr + i, xr + kMp3Granule, 0.0f);
  return i;
}


namespace {

inline bool ShortBlocks(const LMp3GranuleInfo& g) { return g.windowSwitching && g.blockType == 2; }

inline int GainIndex(int exponent) {
  return std::clamp(exponent, kMp3GainExponentMin, kMp3GainExponentMax) - kMp3GainExponentMin;
}

inline void Scale(float* xr, int begin, int end, float gain) {
  for (int i = begin; i < end; ++i) xr[i] *= gain;
}

}  // namespace

// ISO/IEC 11172-3 2.4.3.4.7 requantisation: the lines, already ±|is|^(4/3),
// times 2^(gain/4) per band. Returns the end of the last non-zero line.
int LMp3Decoder::Requantise(const LMp3GranuleInfo& g, int channel, int count, float* xr) {
  const LMp3Tables& t = LMp3Tables::Get();
  const LMp3ScalefactorBands& bands = Mp3Bands(bandSlot_);
  const ChannelState& st = channelState_[channel];
  // Exponents are in quarter powers of two, so a global gain of 210 with scalefactor 0 scales by
  // 1.
  const int base = g.globalGain - 210;
  const int step = g.scalefacScale ? 4 : 2;  // quarter powers per scalefactor unit
  if (!ShortBlocks(g) || g.mixedBlock) {
    // In a mixed block only the long part is scaled here; the short bands follow below.
    const int longEnd = ShortBlocks(g) ? Mp3MixedLongLines(bands) : kMp3Granule;
    for (int sfb = 0; sfb < 22 && bands.longBand[sfb] < std::min(count, longEnd); ++sfb) {
      const int pre = g.preflag ? kMp3Pretab[sfb] : 0;
      // With step 2, scalefactor 3 and no pretab, the exponent is base − 6, a factor of 2^−1.5.
      // The index is clamped to the table.
      const float gain = t.gainPow2[GainIndex(base - step * (st.scalefacLong[sfb] + pre))];
      const int end = std::min<int>(bands.longBand[sfb + 1], longEnd);
      Scale(xr, bands.longBand[sfb], std::min(end, count), gain);
    }
  }
  if (ShortBlocks(g)) {
    for (int sfb = g.mixedBlock ? kMp3MixedShortStart : 0; sfb < 13; ++sfb) {
      const int width = bands.shortBand[sfb + 1] - bands.shortBand[sfb];
      const int start = bands.shortBand[sfb] * 3;
      // Lines at and beyond count are zero, so scaling them would change nothing.
      if (start >= count) break;
      for (int w = 0; w < 3; ++w) {
        // Each subblock gain unit is 8 quarter powers, a factor of 1/4.
        const int exponent = base - 8 * g.subblockGain[w] - step * st.scalefacShort[sfb][w];
        const int begin = start + w * width;
        Scale(xr, begin, std::min(begin + width, count), t.gainPow2[GainIndex(exponent)]);
      }
    }
  }
  int nonzero = count;
  while (nonzero > 0 && xr[nonzero - 1] == 0.0f) --nonzero;
  return nonzero;
}

namespace {

constexpr float kInvSqrt2 = 0.70710678118654752f;

inline void MidSide(float* left, float* right, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const float m = left[i], s = right[i];
    left[i] = (m + s) * kInvSqrt2;
    right[i] = (m - s) * kInvSqrt2;
  }
}

}  // namespace

// ISO/IEC 11172-3 2.4.3.4.9 and ISO/IEC 13818-3 2.4.3.2: mid/side and
// intensity stereo. Intensity covers the bands above the last non-zero band
// of the right channel (per window for short blocks); an intensity position
// equal to the band's limit marks a band coded as plain stereo.
void LMp3Decoder::Stereo(const LMp3FrameHeader& header, const LMp3GranuleInfo& g, int nonzeroLeft,
                         int nonzeroRight) {
  float* left = xr_[0];
  float* right = xr_[1];
  const bool ms = header.MidSide();
  // Without intensity, lines past both channels' non-zero ends are zero in both channels, so
  // mid/side stops there.
  const int active = std::max(nonzeroLeft, nonzeroRight);
  if (!header.Intensity()) {
    if (ms) MidSide(left, right, 0, active);
    return;
  }
  const LMp3Tables& t = LMp3Tables::Get();
  const LMp3ScalefactorBands& bands = Mp3Bands(bandSlot_);
  const ChannelState& st = channelState_[1];
  // Decodes one band. MPEG-1 takes a fixed left/right ratio by position, capped at 6. LSF scales
  // only the left channel for odd positions and only the right for even ones, so position 3 gives
  // left a factor from index 2 and right 1.
  auto apply = [&](int begin, int end, int position, int limit) {
    if (position >= limit) {  // not an intensity band
      if (ms) MidSide(left, right, begin, end);
      return;
    }
    float kl, kr;
    if (!lsf_) {
      kl = t.intensityRatio[std::min(position, 6)][0];
      kr = t.intensityRatio[std::min(position, 6)][1];
    } else if (position == 0) {
      kl = kr = 1.0f;
    } else if (position & 1) {
      kl = t.lsfIntensity[intensityScale_][std::min((position + 1) >> 1, 31)], kr = 1.0f;
    } else {
      kl = 1.0f, kr = t.lsfIntensity[intensityScale_][std::min(position >> 1, 31)];
    }
    for (int i = begin; i < end; ++i) {
      const float v = left[i];
      left[i] = v * kl;
      right[i] = v * kr;
    }
  };
  // MPEG-1 limits are always 7; LSF uses the per-band limit stored while reading the scalefactors.
  auto limitOf = [&](uint8_t stored) { return lsf_ ? static_cast<int>(stored) : 7; };

  if (!ShortBlocks(g)) {
    int first = 0;  // first intensity band: after the band holding the last non-zero right line
    while (first < 22 && bands.longBand[first] < nonzeroRight) ++first;
    // Bands below the intensity bound are decoded as mid/side when it is on.
    if (ms) MidSide(left, right, 0, std::min<int>(bands.longBand[first], kMp3Granule));
    for (int sfb = first; sfb < 22; ++sfb) {
      const int source = std::min(sfb, 20);  // the last band takes band 20's position
      apply(bands.longBand[sfb], bands.longBand[sfb + 1], st.scalefacLong[source],
            limitOf(st.intensityLimitLong[source]));
    }
    return;
  }
  // Short (or mixed) blocks: a bound per window.
  const int shortStart = g.mixedBlock ? kMp3MixedShortStart : 0;
  // The long part of a mixed block stays eligible for intensity only if no window has a non-zero
  // right line in its short bands.
  bool longPartIntensity = g.mixedBlock;
  for (int w = 0; w < 3; ++w) {
    int lastBand = -1;  // last short band with a non-zero right line in this window
    // Scans downward, so the first band found with a non-zero right line is the highest one in
    // this window.
    for (int sfb = 12; sfb >= shortStart && lastBand < 0; --sfb) {
      const int width = bands.shortBand[sfb + 1] - bands.shortBand[sfb];
      const int begin = bands.shortBand[sfb] * 3 + w * width;
      for (int i = begin; i < begin + width; ++i)
        if (right[i] != 0.0f) {
          lastBand = sfb;
          break;
        }
    }
    if (lastBand >= 0) longPartIntensity = false;
    for (int sfb = shortStart; sfb < 13; ++sfb) {
      const int width = bands.shortBand[sfb + 1] - bands.shortBand[sfb];
      const int begin = bands.shortBand[sfb] * 3 + w * width;
      // Bands up to the last non-zero one carry real right-channel data and take only mid/side.
      if (sfb <= lastBand) {
        if (ms) MidSide(left, right, begin, begin + width);
        continue;
      }
      const int source = std::min(sfb, 11);  // the last band takes band 11's position
      apply(begin, begin + width, st.scalefacShort[source][w], limitOf(st.intensityLimitShort[source]));
    }
  }
  if (g.mixedBlock) {
    const int longLines = Mp3MixedLongLines(bands);
    // Each long band in the mixed part becomes intensity only if the right channel is zero from
    // its start to the end of the long part; otherwise it takes mid/side.
    for (int sfb = 0; sfb < 22 && bands.longBand[sfb] < longLines; ++sfb) {
      const int begin = bands.longBand[sfb], end = std::min<int>(bands.longBand[sfb + 1], longLines);
      bool zero = true;
      for (int i = begin; i < longLines && zero; ++i) zero = right[i] == 0.0f;  // everything above is zero too
      if (longPartIntensity && zero)
        apply(begin, end, st.scalefacLong[sfb], limitOf(st.intensityLimitLong[sfb]));
      else if (ms)
        MidSide(left, right, begin, end);
    }
  }
}

}  // namespace aurivo
