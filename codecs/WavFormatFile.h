// WavCodec.wff: the stored WAV encoding choice, one 1028-byte format record.
//
// Layout (little-endian): tag u16, channels u16, rate u32, bytes per second
// u32, block alignment u16, bits u16, extra size u16, 1006 extra bytes (as
// many as the extra size, the rest zero), then the codec driver's
// manufacturer and product identifiers (u16 each; 0 for PCM and GSM).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/WaveFormat.h"

namespace aurivo {

inline constexpr const char* kWavFormatFileName = "WavCodec.wff";

struct LWaveFormatBlock {
  LWaveFormat format;
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
};

// <per-user settings folder>/WavCodec.wff.
[[nodiscard]] std::string WavFormatFilePath();

[[nodiscard]] std::array<uint8_t, kWaveFormatStoredBytes> EncodeWavFormatBlock(const LWaveFormatBlock& block);
// False when the bytes fail the validity rule: tag 0, rate 0, or a channel
// count whose low byte is 0. An extra size beyond the record is cut to it.
[[nodiscard]] bool DecodeWavFormatBlock(const uint8_t* bytes, LWaveFormatBlock& block);

// Reads the record when `path` ends in ".wff", the file holds 1028 bytes and
// they are valid; otherwise `block` keeps the caller's default. True when read.
bool LoadWavFormat(const std::string& path, LWaveFormatBlock& block);
// Writes all 1028 bytes (a temporary file renamed over the old one, creating
// the folder when missing). True when all were written.
[[nodiscard]] bool SaveWavFormat(const std::string& path, const LWaveFormatBlock& block);

// The default choice: PCM, 16 bits, 44100 Hz, stereo.
[[nodiscard]] LWaveFormatBlock DefaultWavFormatBlock();

}  // namespace aurivo
