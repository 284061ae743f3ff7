// The audio format record: the fields of a WAVEFORMATEX followed by the
// codec's extra bytes, and the identifiers of the codec driver that supplied
// it. The stored form (WavCodec.wff) is 1028 bytes in all: the 18 header
// bytes, 1006 bytes of extra-byte room, then manufacturer and product
// identifiers (u16 each), all little-endian.
#pragma once

#include <array>
#include <cstdint>

namespace aurivo {

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatAdpcm = 2;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint16_t kWaveFormatAlaw = 6;
inline constexpr uint16_t kWaveFormatMulaw = 7;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x11;
inline constexpr uint16_t kWaveFormatGsm610 = 49;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 85;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

inline constexpr int kWaveFormatHeaderBytes = 18;     // tag .. extra size
inline constexpr int kWaveFormatStoredBytes = 1028;   // header, extra bytes, driver ids
inline constexpr int kWaveFormatIdsOffset = 1024;     // manufacturer, product (u16 each)
inline constexpr int kWaveFormatMaxExtraBytes = kWaveFormatIdsOffset - kWaveFormatHeaderBytes;

struct LWaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t sampleRate = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
  std::array<uint8_t, kWaveFormatMaxExtraBytes> extra{};
  // The codec driver that supplied the record; 0 for PCM, float and GSM.
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;

  // Plain PCM (bits 8, 16, 24 or 32) and 32-bit IEEE float records.
  static LWaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits);
  static LWaveFormat Float(uint32_t rate, uint16_t channels);

  // The tag that decides the sample format: an extensible record's sub-format
  // (PCM, float, A-law, µ-law, MS ADPCM) or the plain tag.
  [[nodiscard]] uint16_t EffectiveTag() const;
};

// The same audio format: every field but the driver identifiers, and the
// extra bytes as far as the extra size reaches.
bool operator==(const LWaveFormat& a, const LWaveFormat& b);

using LWaveFormatBlock = std::array<uint8_t, kWaveFormatStoredBytes>;

// The 1028-byte stored form; extra bytes beyond the extra size are zero.
LWaveFormatBlock StoreWaveFormat(const LWaveFormat& format);
// Reads the stored form back; an extra size beyond the room is cut to it.
LWaveFormat LoadWaveFormat(const LWaveFormatBlock& block);

}  // namespace aurivo
