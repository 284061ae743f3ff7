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
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

LWaveFormat LWaveFormat::Float(uint32_t rate, uint16_t channels) {
  LWaveFormat f = Pcm(rate, channels, 32);
  f.formatTag = kWaveFormatFloat;
  return f;
}

uint16_t LWaveFormat::EffectiveTag() const {
  if (formatTag != kWaveFormatExtensible || extraSize < kExtensibleExtraBytes) return formatTag;
  const uint8_t* guid = extra.data() + kSubFormatOffset;
  if (std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) return formatTag;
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
  const size_t n = std::min<size_t>(a.extraSize, kWaveFormatMaxExtraBytes);
  return a.formatTag == b.formatTag && a.channels == b.channels && a.sampleRate == b.sampleRate &&
         a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
         a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize &&
         std::memcmp(a.extra.data(), b.extra.data(), n) == 0;
}

}  // namespace aurivo
