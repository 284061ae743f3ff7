// The frame loop of the Layer III decoder and its hybrid filter bank:
// reordering, alias reduction, IMDCT with overlap, frequency inversion
// (ISO/IEC 11172-3 2.4.3.4.8 to 2.4.3.4.10), then polyphase synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/Mp3BitReader.h"
#include "codecs/Mp3Frame.h"
#include "codecs/Mp3Tables.h"

namespace aurivo {
namespace {

// Three 12-point IMDCTs of a reordered short-block subband (x[3k + w]),
// windowed and overlapped at 6 + 6w.
inline void ImdctShort(const LMp3Tables& t, const float* x, float* out) {
  for (int i = 0; i < 36; ++i) out[i] = 0.0f;
  const float* window = t.imdctWindow[2];
  for (int w = 0; w < 3; ++w) {
    float y[12] = {};
    for (int k = 0; k < 6; ++k) {
      const float xk = x[3 * k + w];
      if (xk == 0.0f) continue;
      for (int i = 0; i < 12; ++i) y[i] += xk * t.imdctCos12[k][i];
    }
    for (int i = 0; i < 12; ++i) out[6 + 6 * w + i] += y[i] * window[i];
  }
}

}  // namespace

void LMp3Decoder::HybridFilter(const LMp3GranuleInfo& g, int channel, int nonzero) {
  const LMp3Tables& t = LMp3Tables::Get();
  float* xr = xr_[channel];
  const bool shortBlocks = g.windowSwitching && g.blockType == 2;
  // A mixed block transforms its two lowest subbands as long blocks, even at
  // 8 kHz where its long scalefactor bands reach further (72 lines).
  const int longSubbands = g.mixedBlock ? 2 : 0;
  if (shortBlocks) {
    // 2.4.3.4.8: short bands are stored band by band, window by window; the
    // IMDCT wants each subband's lines interleaved as x[3k + w].
    const LMp3ScalefactorBands& bands = Mp3Bands(bandSlot_);
    int sfb = g.mixedBlock ? kMp3MixedShortStart : 0;
    const int begin = bands.shortBand[sfb] * 3;
    float reordered[kMp3Granule];
    for (; sfb < 13; ++sfb) {
      const int start = bands.shortBand[sfb];
      const int width = bands.shortBand[sfb + 1] - start;
      for (int w = 0; w < 3; ++w)
        for (int j = 0; j < width; ++j) reordered[(start + j) * 3 + w] = xr[start * 3 + w * width + j];
    }
    std::memcpy(xr + begin, reordered + begin, sizeof(float) * static_cast<size_t>(kMp3Granule - begin));
    nonzero = kMp3Granule;  // reordering spreads the lines; keep every subband
  }
  // 2.4.3.4.10.1 alias reduction between long-block subbands.
  int activeSubbands = std::min(kMp3Subbands, (nonzero + 17) / 18);
  if (!shortBlocks || g.mixedBlock) {
    const int boundaries = shortBlocks ? longSubbands - 1 : std::min(kMp3Subbands - 1, activeSubbands);
    for (int sb = 1; sb <= boundaries; ++sb) {
      float* lo = xr + 18 * sb - 1;
      float* hi = xr + 18 * sb;
      for (int i = 0; i < 8; ++i) {
        const float a = lo[-i], b = hi[i];
        lo[-i] = a * t.aliasCs[i] - b * t.aliasCa[i];
        hi[i] = b * t.aliasCs[i] + a * t.aliasCa[i];
      }
    }
    if (!shortBlocks) activeSubbands = std::min(kMp3Subbands, boundaries + 1);
  }
  // 2.4.3.4.10.2-3 IMDCT, windowing and overlap-add; frequency inversion of odd subbands.
  float (*slots)[kMp3SynthRow] = slots_[channel];
  float (*overlap)[18] = overlap_[channel];
  const int longEnd = shortBlocks ? std::min(longSubbands, activeSubbands) : activeSubbands;
  Mp3ImdctLong(g.blockType, xr, overlap, slots, 0, longEnd);
  for (int sb = longEnd; sb < activeSubbands; ++sb) {
    float z[36];
    ImdctShort(t, xr + 18 * sb, z);
    const float sign = (sb & 1) ? -1.0f : 1.0f;
    for (int i = 0; i < 18; ++i) {
      const float v = z[i] + overlap[sb][i];
      slots[sb][i] = (i & 1) ? sign * v : v;
      overlap[sb][i] = z[18 + i];
    }
  }
  // Subbands without lines put out only what overlaps from the last granule.
  for (int sb = activeSubbands; sb < kMp3Subbands; ++sb) {
    const float sign = (sb & 1) ? -1.0f : 1.0f;
    for (int i = 0; i < 18; i += 2) {
      slots[sb][i] = overlap[sb][i];
      slots[sb][i + 1] = sign * overlap[sb][i + 1];
    }
    std::fill(overlap[sb], overlap[sb] + 18, 0.0f);
  }
}

void LMp3Decoder::Silence(int channels) {
  LMp3GranuleInfo none;
  for (int ch = 0; ch < channels; ++ch) {
    std::fill(xr_[ch], xr_[ch] + kMp3Granule, 0.0f);
    HybridFilter(none, ch, 0);
  }
}

Mp3FrameResult LMp3Decoder::DecodeFrame(const uint8_t* frame, int bytes, const LMp3FrameHeader& header,
                                        int32_t* out) {
  const int channels = header.Channels();
  const int granules = header.Granules();
  lsf_ = header.Lsf();
  bandSlot_ = header.versionShift * 3 + header.sampleRateIndex;

  LMp3SideInfo side;
  const int sideStart = kMp3HeaderBytes + (header.crcPresent ? kMp3CrcBytes : 0);
  const int mainStart = sideStart + header.SideInfoBytes();
  Mp3FrameResult result = Mp3FrameResult::Decoded;
  if (bytes < mainStart || bytes > kMp3MaxFrameBytes || !ReadSideInfo(frame + sideStart, bytes - sideStart, header, &side))
    result = Mp3FrameResult::Corrupt;

  // Bit reservoir: keep at most the 511 bytes a back pointer can reach, then
  // append this frame's main data.
  int dataStart = 0;
  if (result == Mp3FrameResult::Decoded) {
    const int keep = std::min(reservoirBytes_, kMp3MaxMainDataBegin);
    std::memmove(reservoir_, reservoir_ + reservoirBytes_ - keep, static_cast<size_t>(keep));
    const int mainBytes = bytes - mainStart;
    std::memcpy(reservoir_ + keep, frame + mainStart, static_cast<size_t>(mainBytes));
    reservoirBytes_ = keep + mainBytes;
    std::memset(reservoir_ + reservoirBytes_, 0, 8);
    dataStart = keep - side.mainDataBegin;
    if (dataStart < 0) {
      result = Mp3FrameResult::ReservoirShort;
    } else {
      // A frame's main data ends before the next frame's begins, so within
      // what the reservoir holds now; side information claiming more is damaged.
      int64_t partBits = 0;
      for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < channels; ++ch) partBits += side.granule[gr][ch].part23Length;
      if (partBits > int64_t{reservoirBytes_ - dataStart} * 8) result = Mp3FrameResult::Corrupt;
    }
  } else {
    reservoirBytes_ = 0;
  }

  LMp3BitReader bits{reservoir_, static_cast<uint64_t>(reservoirBytes_), static_cast<uint64_t>(std::max(dataStart, 0)) * 8};
  for (int gr = 0; gr < granules; ++gr) {
    if (result != Mp3FrameResult::Decoded) {
      Silence(channels);
    } else {
      int nonzero[kMp3MaxChannels] = {0, 0};
      for (int ch = 0; ch < channels; ++ch) {
        LMp3GranuleInfo& g = side.granule[gr][ch];
        const uint64_t partStart = bits.pos;
        const uint64_t partEnd = partStart + g.part23Length;
        if (lsf_) ReadScalefactorsLsf(ch, &g, ch == 1 && header.Intensity(), &bits);
        else ReadScalefactorsMpeg1(gr, ch, side, &bits);
        const int count = DecodeSpectrum(g, &bits, partEnd, xr_[ch]);
        nonzero[ch] = Requantise(g, ch, count, xr_[ch]);
        bits.pos = partEnd;  // skip stuffing bits, or step back after an overrun
      }
      if (channels == 2 && header.mode == Mp3ChannelMode::JointStereo) {
        Stereo(header, side.granule[gr][1], nonzero[0], nonzero[1]);
        nonzero[0] = nonzero[1] = std::max(nonzero[0], nonzero[1]);
      }
      for (int ch = 0; ch < channels; ++ch) HybridFilter(side.granule[gr][ch], ch, nonzero[ch]);
    }
    for (int ch = 0; ch < channels; ++ch)
      synthesis_[ch].Granule(slots_[ch][0], out + static_cast<size_t>(gr) * kMp3Granule * channels + ch, channels);
  }
  return result;
}

}  // namespace aurivo
