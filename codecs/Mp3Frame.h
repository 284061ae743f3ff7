// One Layer III frame in, one frame of PCM out (ISO/IEC 11172-3 2.4.3.4 and
// ISO/IEC 13818-3 for the LSF extensions). The decoder keeps what crosses
// frames: the main-data bit reservoir, the IMDCT overlap and the synthesis
// history. It never allocates after construction and reads only the bytes it
// is given, so it can be fed from a file, memory or a fuzzer.
#pragma once

#include <cstdint>

#include "codecs/Mp3Synthesis.h"
#include "codecs/Mp3Types.h"

namespace aurivo {

struct LMp3BitReader;

enum class Mp3FrameResult : uint8_t {
  Decoded,         // `out` holds the frame's samples
  ReservoirShort,  // main data reached back before the data held; `out` holds the filter-bank tail
  Corrupt,         // side information unusable, or its parts longer than the main data there is;
                   // `out` holds the filter-bank tail
};

class LMp3Decoder {
public:
  LMp3Decoder();
  LMp3Decoder(const LMp3Decoder&) = delete;
  LMp3Decoder& operator=(const LMp3Decoder&) = delete;

  // Clears the reservoir, the overlap and the synthesis history.
  void Reset();
  // Forgets the main data held for later frames (it came before a gap in the
  // stream), keeping the filter-bank state so the audio goes on smoothly.
  void DropReservoir() { reservoirBytes_ = 0; }

  // `frame` holds the whole frame, header first, `bytes` long (at least the
  // header's frame length). `out` receives SamplesPerFrame() × Channels()
  // interleaved samples, 32-bit integers with 2^19 as full scale.
  [[nodiscard]] Mp3FrameResult DecodeFrame(const uint8_t* frame, int bytes, const LMp3FrameHeader& header,
                                           int32_t* out);

  // Full scale of the integer samples.
  static constexpr float kScale = 524288.0f;  // 2^19

private:
  struct ChannelState {
    uint8_t scalefacLong[22];
    uint8_t scalefacShort[13][3];
    uint8_t intensityLimitLong[22];   // a scalefactor equal to this is not an intensity position
    uint8_t intensityLimitShort[13];
  };

  bool ReadSideInfo(const uint8_t* data, int bytes, const LMp3FrameHeader& header, LMp3SideInfo* side);
  void ReadScalefactorsMpeg1(int granule, int channel, const LMp3SideInfo& side, LMp3BitReader* bits);
  void ReadScalefactorsLsf(int channel, LMp3GranuleInfo* info, bool intensityRight,
                           LMp3BitReader* bits);
  int DecodeSpectrum(const LMp3GranuleInfo& info, LMp3BitReader* bits, uint64_t partEnd, float* xr);
  int Requantise(const LMp3GranuleInfo& info, int channel, int count, float* xr);
  void Stereo(const LMp3FrameHeader& header, const LMp3GranuleInfo& right, int nonzeroLeft, int nonzeroRight);
  void HybridFilter(const LMp3GranuleInfo& info, int channel, int nonzero);
  void Silence(int channels);  // a granule of zero spectrum through the filter bank

  int bandSlot_ = 0;
  bool lsf_ = false;
  alignas(16) uint8_t reservoir_[4096 + kMp3MaxFrameBytes + 16];
  int reservoirBytes_ = 0;
  ChannelState channelState_[kMp3MaxChannels];
  uint8_t intensityScale_ = 0;
  alignas(16) float xr_[kMp3MaxChannels][kMp3Granule];
  alignas(16) float overlap_[kMp3MaxChannels][kMp3Subbands][18];
  // Hybrid output by subband, 18 time slots each; the padding stays zero.
  alignas(32) float slots_[kMp3MaxChannels][kMp3Subbands][kMp3SynthRow];
  LMp3Synthesis synthesis_[kMp3MaxChannels];
};

}  // namespace aurivo
