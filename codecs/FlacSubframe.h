// FLAC subframe decoding (RFC 9639 section 9.2): CONSTANT, VERBATIM, FIXED
// and LPC subframes with wasted bits and Rice-coded residuals.
#pragma once

#include <cstdint>

#include "codecs/FlacBitReader.h"

namespace aurivo::flac {

enum class LSubframeResult : uint8_t { kOk, kInvalid, kTruncated };

// Decodes one subframe of `blockSize` samples of `bitsPerSample` bits into
// `out`. The 32-bit form takes widths up to 32; the 64-bit form is for the
// 33-bit side channel of 32-bit audio (and takes any width up to 33).
// Arithmetic on corrupt input wraps instead of overflowing; the frame CRC
// rejects such frames afterwards.
[[nodiscard]] LSubframeResult DecodeSubframe(LFlacBitReader& reader, int32_t* out, uint32_t blockSize,
                                             unsigned bitsPerSample);
[[nodiscard]] LSubframeResult DecodeSubframe(LFlacBitReader& reader, int64_t* out, uint32_t blockSize,
                                             unsigned bitsPerSample);

}  // namespace aurivo::flac
