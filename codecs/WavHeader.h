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
#include <string>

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

// Completes a file: the header with the real data size, the file cut right
// after that data (bytes of a block a full disk took only in part go), then
// the pad byte that keeps chunks at even offsets when the data size is odd
// (the RIFF size does not count it). False when any of it could not be written.
[[nodiscard]] bool FinishWavFile(LFile& file, const LWaveFormat& format, uint32_t dataSize);

// The writers' opening: creates `path` afresh (emptied when it exists), writes
// the provisional header and leaves the file position at the first data
// byte. A file created here that cannot take its header (a full disk) is
// removed again, so a failed recording leaves no empty file behind.
[[nodiscard]] bool CreateWavFile(LFile& file, const std::string& path, const LWaveFormat& format);

// The writers' closing: FinishWavFile, except that a writer that failed
// before any data reached the disk removes its file instead. Closes `file`.
bool CloseWavFile(LFile& file, const std::string& path, const LWaveFormat& format, uint32_t dataSize, bool failed);

}  // namespace aurivo
