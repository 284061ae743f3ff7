// Conversions between stored sample formats and float samples.
//
// Counts are samples (frames × channels). Little-endian unless the format
// says BE. Real-time safe: no allocation, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aurivo {

enum class LSampleFormat : uint8_t {
  kU8,     // unsigned 8-bit, 128 = zero
  kS16,
  kS16BE,
  kS24,    // packed 3 bytes
  kS24BE,
  kS32,
  kS32BE,
  kF32,
  kF32BE,
  kF64,
  kF64BE,
};

[[nodiscard]] size_t BytesPerSample(LSampleFormat format);

// Any format to float: 16-bit × 1/32767, 8-bit (b − 128) × 1/127, 24- and
// 32-bit via the top bits of a 32-bit value × 1/2147483647.
void ToFloat(LSampleFormat format, const uint8_t* in, float* out, size_t samples);

// Float to kU8, kS16, kS24, kS32 or kF32 (other formats write nothing).
// Integers are rounded half away from zero; values beyond ±1.0 saturate.
void FromFloat(LSampleFormat format, const float* in, uint8_t* out, size_t samples);

}  // namespace aurivo
