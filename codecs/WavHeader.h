// Writing the header of the WAV files this program produces, shared by the
// PCM/float writers and the codec writers.
//
// The header is the RIFF preamble, a fmt chunk holding the format record
// (always with its extra-size field, so fmt size = 18 + extra size) and the
// data chunk header: 46 bytes plus the extra bytes. GSM 6.10 is the case of
// 2 extra bytes (48 bytes in all).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/WavTypes.h"
#include "engine/WaveFormat.h"
#include "platform/File.h"

namespace aurivo {

// Largest header: the format record with all its extra bytes.
inline constexpr size_t kMaxWavHeaderBytes = wav::HeaderBytes(kWaveFormatMaxExtraBytes);

// Fills `out` (at least HeaderBytes(format.extraSize) bytes) with the header
// for `format`, its fields taken as given, and `dataSize`. Returns the header
// length, or 0 when the extra size exceeds what a format record can hold.
size_t BuildWavHeader(const LWaveFormat& format, uint32_t dataSize, uint8_t* out);

// Writes that header at offset 0; false when it could not be written whole.
[[nodiscard]] bool WriteWavHeader(LFile& file, const LWaveFormat& format, uint32_t dataSize);

// Completes a file: the header with the real data size, then the pad byte
// that keeps chunks at even offsets when the data size is odd (the RIFF size
// does not count it). False when any of it could not be written.
[[nodiscard]] bool FinishWavFile(LFile& file, const LWaveFormat& format, uint32_t dataSize);

}  // namespace aurivo
