/*
 * Builds, classifies, compares and stores the audio format record. Pcm derives block alignment and
 * byte rate from rate, channels and bits, and Float reuses it with the float tag. EffectiveTag
 * looks inside an extensible record's extra bytes for the sub-format GUID, and returns its leading
 * tag when the rest matches the shared tail. StoreWaveFormat and LoadWaveFormat write and read the
 * fixed stored block through little-endian helpers. Both clamp the extra size to the room, so the
 * copied bytes never pass the array.
 */
#include "engine/WaveFormat.h"

#include <algorithm>
#include <cstring>

namespace aurivo {

namespace {
// KSDATAFORMAT_SUBTYPE_* share this tail after their leading 16-bit tag:
// {XXXXXXXX-0000-0010-8000-00AA00389B71}, stored little-endian.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr int kSubFormatOffset = 6;  // after valid bits (2) and channel mask (4)
constexpr int kExtensibleExtraBytes = 22;
}  // namespace

LWaveFormat LWaveFormat::Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
  LWaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  // Bits are divided by 8 in integers: 2 channels at 16 bits give 4, and with 44100 Hz the next
  // line gives 176400, the struct's defaults.
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

LWaveFormat LWaveFormat::Float(uint32_t rate, uint16_t channels) {
  // Float is PCM at 32 bits with only the tag changed, so 44100 Hz stereo gives block align 8 and
  // 352800 bytes per second.
  LWaveFormat f = Pcm(rate, channels, 32);
  f.formatTag = kWaveFormatFloat;
  return f;
}

uint16_t LWaveFormat::EffectiveTag() const {
  // The sub-format GUID ends at extra byte 22 (offset 6 plus 16 GUID bytes), so a shorter extra
  // area keeps the plain tag.
  if (formatTag != kWaveFormatExtensible || extraSize < kExtensibleExtraBytes) return formatTag;
  const uint8_t* guid = extra.data() + kSubFormatOffset;
  if (std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) return formatTag;
  // The first two GUID bytes form the tag, little-endian; a tag outside the five listed leaves the
  // extensible tag as the result.
  const uint16_t sub = static_cast<uint16_t>(guid[0] | (guid[1] << 8));
  switch (sub) {
    case kWaveFormatPcm:
    case kWaveFormatFloat:
    case kWaveFormatAlaw:
    case kWaveFormatMulaw:
    case kWaveFormatAdpcm:
      return sub;
    default:
      return formatTag;
  }
}

bool operator==(const LWaveFormat& a, const LWaveFormat& b) {
  // Only a's extra size sets the compared length, which is enough because the sizes must also be
  // equal; the clamp keeps memcmp inside both arrays.
  const size_t n = std::min<size_t>(a.extraSize, kWaveFormatMaxExtraBytes);
  return a.formatTag == b.formatTag && a.channels == b.channels && a.sampleRate == b.sampleRate &&
         a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
         a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize &&
         std::memcmp(a.extra.data(), b.extra.data(), n) == 0;
}

namespace {
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

LWaveFormatBlock StoreWaveFormat(const LWaveFormat& format) {
  LWaveFormatBlock block{};
  uint8_t* p = block.data();
  // Clamped so an oversized extraSize cannot copy past the extra-byte room; the zero-initialized
  // block leaves the unused room and any gap zero.
  const uint16_t extra = std::min<uint16_t>(format.extraSize, kWaveFormatMaxExtraBytes);
  Put16(p, format.formatTag);
  Put16(p + 2, format.channels);
  Put32(p + 4, format.sampleRate);
  Put32(p + 8, format.avgBytesPerSec);
  Put16(p + 12, format.blockAlign);
  Put16(p + 14, format.bitsPerSample);
  Put16(p + 16, extra);
  std::memcpy(p + kWaveFormatHeaderBytes, format.extra.data(), extra);
  Put16(p + kWaveFormatIdsOffset, format.manufacturerId);
  Put16(p + kWaveFormatIdsOffset + 2, format.productId);
  return block;
}

LWaveFormat LoadWaveFormat(const LWaveFormatBlock& block) {
  const uint8_t* p = block.data();
  LWaveFormat f;
  f.formatTag = Get16(p);
  f.channels = Get16(p + 2);
  f.sampleRate = Get32(p + 4);
  f.avgBytesPerSec = Get32(p + 8);
  f.blockAlign = Get16(p + 12);
  f.bitsPerSample = Get16(p + 14);
  f.extraSize = std::min<uint16_t>(Get16(p + 16), kWaveFormatMaxExtraBytes);
  std::memcpy(f.extra.data(), p + kWaveFormatHeaderBytes, f.extraSize);
  f.manufacturerId = Get16(p + kWaveFormatIdsOffset);
  f.productId = Get16(p + kWaveFormatIdsOffset + 2);
  return f;
}

}  // namespace aurivo
