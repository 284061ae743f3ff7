// WAV writers: sinks that record float frames into a RIFF/WAVE file.
//
// The file always has a complete header. While the writer is open the header
// states a provisional data size (the RIFF size reads 0xFFFFFFFF), so a
// reader opening the growing file takes its length from the file size; the
// real sizes are written when the last handle goes. Frames are converted to
// the stored sample format with rounding half away from zero (16/24/32-bit),
// truncation (8-bit) or copied (float).
//
// One thread uses a writer. Write() allocates nothing: the conversion buffer
// is sized at open for kWavWriterBlockFrames frames, and larger writes are
// converted in pieces of that size.
#pragma once

#include <cstdint>
#include <string>

#include "engine/SoundSink.h"
#include "engine/WaveFormat.h"

namespace aurivo {

inline constexpr int32_t kWavWriterBlockFrames = 8192;

// Creates (or overwrites) `path` and returns its writer, chosen by the format
// tag (an extensible record's sub-format counts): 1 → PCM (bytes per sample
// 1, 2, 3 or 4 for bits ≤ 8, ≤ 16, ≤ 24, more), 3 with 32 bits → IEEE
// float, anything else → the codec writers. The sink
// takes the record's rate and channels. Test Failed(): it is set when the file
// cannot be created or the format cannot be written; it is also set later by
// a short write (a full disk), after which writes are still attempted.
//
// Truncate(frame) cuts the recording back to `frame` (negative: 0; beyond the
// frames written: ignored).
//
// A RIFF header states at most 0xFFFFFF00 data bytes (about 6.7 hours of
// 44.1 kHz stereo 16-bit): frames beyond that are not stored and set the
// failed flag, and the file stays a valid WAV of the frames that fit.
LSoundSinkRef CreateWavWriter(const std::string& path, const LWaveFormat& format);

namespace detail {
// CreateWavWriter with a lower data-size ceiling for the PCM and float
// writers, so that tests can reach it without writing 4 GiB.
LSoundSinkRef CreateWavWriterWithLimit(const std::string& path, const LWaveFormat& format, uint64_t maxDataBytes);
}  // namespace detail

}  // namespace aurivo
