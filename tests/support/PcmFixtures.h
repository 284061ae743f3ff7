// Integer test audio and the files made from it: seeded signals, WAV files
// written byte by byte, and FLAC files made by the reference `flac` tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aurivo::test {

// Interleaved samples within a signed `bits`-bit range: a different sine per
// channel plus seeded noise (noiseShare of full scale, 0..1). At full noise
// share the signal is white noise reaching both extremes.
std::vector<int32_t> MakePcm(size_t frames, int channels, int bits, uint32_t seed, double noiseShare = 0.1);

// A WAVE_FORMAT_EXTENSIBLE file: `bits` valid bits left-justified in whole
// bytes, 8-bit containers unsigned (offset 128), as WAV stores them.
std::vector<uint8_t> MakeWav(const std::vector<int32_t>& samples, int channels, uint32_t rate, int bits);

// The sample bytes of MakeWav's data chunk (everything after the header).
size_t WavHeaderBytes();

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Encodes with the reference `flac` tool, extra options `options` (e.g.
// "-8", "--lax -b 4608"). Empty on failure; `log` gets the tool's messages.
std::vector<uint8_t> EncodeWithFlacTool(const std::vector<int32_t>& samples, int channels, uint32_t rate, int bits,
                                        const std::string& options, std::string* log = nullptr);

}  // namespace aurivo::test
