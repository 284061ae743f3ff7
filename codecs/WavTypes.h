// RIFF/WAVE layout: chunk ids, header offsets and the limits a reader checks.
// All integers in a WAV file are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/WaveFormat.h"

namespace aurivo::wav {

// A chunk id as the little-endian u32 its four characters read as.
constexpr uint32_t FourCC(const char (&id)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

inline constexpr uint32_t kRiffId = FourCC("RIFF");
inline constexpr uint32_t kWaveId = FourCC("WAVE");
inline constexpr uint32_t kFmtId = FourCC("fmt ");
inline constexpr uint32_t kDataId = FourCC("data");
// Codec files may carry a "fact" chunk: its first u32 is the length in frames.
inline constexpr uint32_t kFactId = FourCC("fact");
inline constexpr uint32_t kFactLengthBytes = 4;

inline constexpr size_t kRiffPreambleBytes = 12;  // "RIFF", size, "WAVE"
inline constexpr size_t kChunkHeaderBytes = 8;    // id, size

// The header this program writes: RIFF preamble, a fmt chunk that always
// carries the extra-size field (18 bytes plus extra bytes), the data chunk
// header. Offsets into it:
inline constexpr size_t kRiffSizeOffset = 4;
inline constexpr size_t kWaveIdOffset = 8;
inline constexpr size_t kFmtIdOffset = 12;
inline constexpr size_t kFmtSizeOffset = 16;
inline constexpr size_t kFmtBodyOffset = 20;
inline constexpr size_t kFormatTagOffset = 20;
inline constexpr size_t kChannelsOffset = 22;
inline constexpr size_t kSampleRateOffset = 24;
inline constexpr size_t kAvgBytesOffset = 28;
inline constexpr size_t kBlockAlignOffset = 32;
inline constexpr size_t kBitsOffset = 34;
inline constexpr size_t kExtraSizeOffset = 36;
inline constexpr size_t kExtraBytesOffset = 38;
// The data chunk header follows the extra bytes: at 38 + extra size.

inline constexpr uint32_t kFmtSizeWithExtraField = 18;  // = kWaveFormatHeaderBytes
inline constexpr size_t kPcmHeaderBytes = 46;           // header with no extra bytes
inline constexpr uint32_t kRiffSizeBias = 38;           // RIFF size = data + 38 + extra
constexpr size_t HeaderBytes(uint16_t extraSize) { return kPcmHeaderBytes + extraSize; }

// While a writer is open its header holds a data size that makes the RIFF
// size read 0xFFFFFFFF: −(39 + extra size), 0xFFFFFFD9 for PCM.
constexpr uint32_t ProvisionalDataSize(uint16_t extraSize) {
  return 0u - (kRiffSizeBias + 1u + extraSize);
}
// A data size from here up marks a file still being written: its length is
// whatever is on disk.
inline constexpr uint32_t kOpenEndedDataSize = 0xFFFFFF01;

// GSM 6.10 in WAV: 48-byte header, fmt size 20, one 65-byte block per 320
// samples, extra bytes = samples per block (u16).
inline constexpr size_t kGsmHeaderBytes = 48;
inline constexpr uint16_t kGsmExtraSize = 2;
inline constexpr uint16_t kGsmBlockAlign = 65;
inline constexpr uint16_t kGsmSamplesPerBlock = 320;
static_assert(HeaderBytes(kGsmExtraSize) == kGsmHeaderBytes);
static_assert(ProvisionalDataSize(0) == 0xFFFFFFD9u);
static_assert(ProvisionalDataSize(kGsmExtraSize) == 0u - 41u);

// Reader limits.
inline constexpr uint32_t kMinFmtSize = 16;     // a bare PCMWAVEFORMAT
inline constexpr uint32_t kMaxFmtSize = 8192;
inline constexpr uint32_t kFmtSizeNoExtra = 17;  // 16 or 17 bytes: no extra-size field
inline constexpr uint16_t kMinChannels = 1;
inline constexpr uint16_t kMaxChannels = 255;
inline constexpr uint32_t kMinSampleRate = 1;
inline constexpr uint32_t kMaxSampleRate = 196000;

// WAVE_FORMAT_EXTENSIBLE: from 22 extra bytes on, the sub-format GUID maps
// onto a plain tag (PCM, IEEE float, A-law, µ-law, MS ADPCM) through
// LWaveFormat::EffectiveTag, after which the extra bytes are dropped.
inline constexpr uint16_t kExtensibleMinExtra = 22;

// Codec tags the reader refuses outright (flag code 7) rather than decode.
inline constexpr uint16_t kRejectedTags[] = {34, 69, 624};
constexpr bool IsRejectedTag(uint16_t tag) {
  for (uint16_t rejected : kRejectedTags)
    if (tag == rejected) return true;
  return false;
}

// Bytes per sample of the PCM sources, chosen by the stated bits.
constexpr int PcmBytesPerSample(uint32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4; }

// Little-endian field access for header bytes.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace aurivo::wav
