// MPEG audio Layer III on-disk structures: frame header fields, side
// information and the limits a decoder checks fields against.
// ISO/IEC 11172-3 (MPEG-1) and ISO/IEC 13818-3 (MPEG-2 LSF); MPEG-2.5 is the
// common extension to 8/11.025/12 kHz with the same layout as MPEG-2.
#pragma once

#include <cstdint>

namespace aurivo {

inline constexpr int kMp3Granule = 576;            // spectral lines per granule and channel
inline constexpr int kMp3Subbands = 32;
inline constexpr int kMp3MaxChannels = 2;
inline constexpr int kMp3HeaderBytes = 4;
inline constexpr int kMp3CrcBytes = 2;
inline constexpr int kMp3MaxFrameBytes = 1441;      // 320 kbit/s at 32 kHz (or LSF 160 kbit/s at 8 kHz), padded
inline constexpr int kMp3MaxMainDataBegin = 511;   // 9-bit back pointer
inline constexpr int kMp3DecoderDelay = 529;       // filter bank delay of a Layer III decoder

// Channel modes (header bits 7-6 of byte 3).
enum class Mp3ChannelMode : uint8_t { Stereo = 0, JointStereo = 1, DualChannel = 2, Single = 3 };

// Version shift: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; the sample rate of index i is
// kMp3BaseRates[i] >> shift.
inline constexpr int kMp3BaseRates[3] = {44100, 48000, 32000};

struct LMp3FrameHeader {
  uint8_t versionShift = 0;
  bool crcPresent = false;
  uint8_t bitrateIndex = 0;
  uint8_t sampleRateIndex = 0;
  bool padding = false;
  Mp3ChannelMode mode = Mp3ChannelMode::Stereo;
  uint8_t modeExtension = 0;
  int32_t bitrate = 0;        // bit/s
  int32_t sampleRate = 0;     // Hz

  [[nodiscard]] bool Lsf() const { return versionShift != 0; }
  [[nodiscard]] int Channels() const { return mode == Mp3ChannelMode::Single ? 1 : 2; }
  [[nodiscard]] int SamplesPerFrame() const { return Lsf() ? 576 : 1152; }
  [[nodiscard]] int Granules() const { return Lsf() ? 1 : 2; }
  [[nodiscard]] int SideInfoBytes() const {
    if (!Lsf()) return Channels() == 2 ? 32 : 17;
    return Channels() == 2 ? 17 : 9;
  }
  // 144 (72 for LSF) × bit rate ÷ rate, plus the padding byte.
  [[nodiscard]] int FrameBytes() const {
    const int64_t factor = Lsf() ? 72 : 144;
    return static_cast<int>(factor * bitrate / sampleRate) + (padding ? 1 : 0);
  }
  // Mid/side and intensity stereo flags of a joint-stereo frame.
  [[nodiscard]] bool MidSide() const { return mode == Mp3ChannelMode::JointStereo && (modeExtension & 2); }
  [[nodiscard]] bool Intensity() const { return mode == Mp3ChannelMode::JointStereo && (modeExtension & 1); }
};

// Parses the four header bytes (big-endian bit order). False for anything that
// is not a Layer III frame this decoder handles: bad sync, reserved version,
// another layer, free format, bit-rate index 15, sample-rate index 3.
[[nodiscard]] bool ParseMp3Header(const uint8_t bytes[4], LMp3FrameHeader* header);

// Side information of one granule and channel (ISO/IEC 11172-3, 2.4.1.7).
struct LMp3GranuleInfo {
  uint16_t part23Length = 0;
  uint16_t bigValues = 0;
  uint16_t globalGain = 0;
  uint16_t scalefacCompress = 0;
  bool windowSwitching = false;
  uint8_t blockType = 0;            // 0 normal, 1 start, 2 short, 3 stop
  bool mixedBlock = false;
  uint8_t tableSelect[3] = {0, 0, 0};
  uint8_t subblockGain[3] = {0, 0, 0};
  uint8_t region0Count = 0;
  uint8_t region1Count = 0;
  bool preflag = false;
  uint8_t scalefacScale = 0;
  uint8_t count1Table = 0;
};

struct LMp3SideInfo {
  uint16_t mainDataBegin = 0;
  uint8_t scfsi[kMp3MaxChannels] = {0, 0};  // MPEG-1 only, 4 bits per channel
  LMp3GranuleInfo granule[2][kMp3MaxChannels];
};

}  // namespace aurivo
