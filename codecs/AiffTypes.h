// On-disk layout of AIFF and AIFF-C files (Apple "Audio Interchange File
// Format" 1.3 and the AIFF-C draft of 1991): all integers big-endian.
#pragma once

#include <cstdint>

namespace aurivo::aiff {

inline constexpr char kFormId[4] = {'F', 'O', 'R', 'M'};
inline constexpr char kAiffType[4] = {'A', 'I', 'F', 'F'};
inline constexpr char kAifcType[4] = {'A', 'I', 'F', 'C'};
inline constexpr char kCommonId[4] = {'C', 'O', 'M', 'M'};
inline constexpr char kSoundDataId[4] = {'S', 'S', 'N', 'D'};

inline constexpr int kFileHeaderBytes = 12;     // "FORM", size, form type
inline constexpr int kChunkHeaderBytes = 8;     // id, size
inline constexpr uint32_t kCommonBytes = 18;    // channels, frames, sample size, 80-bit rate
inline constexpr uint32_t kAifcCommonBytes = 22; // ... and the compression type
inline constexpr uint32_t kMaxAifcCommonBytes = 282;  // plus a Pascal-string name of up to 255 + pad
inline constexpr uint32_t kSoundDataHeaderBytes = 8;  // offset, block size
inline constexpr int kExtendedBytes = 10;
inline constexpr int kExtendedBias = 16383;

// AIFF-C compression types.
inline constexpr char kNone[4] = {'N', 'O', 'N', 'E'};
inline constexpr char kTwos[4] = {'t', 'w', 'o', 's'};
inline constexpr char kSowt[4] = {'s', 'o', 'w', 't'};
inline constexpr char kFl32Upper[4] = {'F', 'L', '3', '2'};
inline constexpr char kFl32[4] = {'f', 'l', '3', '2'};
inline constexpr char kFl64Upper[4] = {'F', 'L', '6', '4'};
inline constexpr char kFl64[4] = {'f', 'l', '6', '4'};
inline constexpr char kAlawUpper[4] = {'A', 'L', 'A', 'W'};
inline constexpr char kAlaw[4] = {'a', 'l', 'a', 'w'};
inline constexpr char kUlawUpper[4] = {'U', 'L', 'A', 'W'};
inline constexpr char kUlaw[4] = {'u', 'l', 'a', 'w'};

}  // namespace aurivo::aiff
