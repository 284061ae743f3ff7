/*
 * Converts interleaved samples between stored byte layouts and floats, keeping no state between
 * calls. Layouts that are not native are decoded by putting the bytes together in their stated
 * order. On x86-64 the 16-bit paths first run an AVX2 kernel when the processor has it. Each
 * kernel returns how many samples it handled, and SSE and scalar loops finish the rest from that
 * index.
 */
#include "engine/SampleConvert.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/Cpu.h"

namespace aurivo {

namespace {

constexpr float kScale16 = 3.0518509e-5f;            // 1 / 32767
constexpr float kScale8 = 0.007874016f;              // 1 / 127
constexpr double kScale32 = 4.656612875245797e-10;   // 1 / 2147483647
constexpr size_t kBatch = 8;

// Builds a word from four bytes in the stated order; bytes 01 02 03 04 give 0x01020304 big-endian
// and 0x04030201 little-endian.
inline uint32_t Load32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

inline uint64_t Load64(const uint8_t* p, bool bigEndian) {
  // For little-endian data the first four bytes are the low half, so the two halves swap places in
  // the combine.
  const uint64_t a = Load32(p, bigEndian), b = Load32(p + 4, bigEndian);
  return bigEndian ? (a << 32) | b : (b << 32) | a;
}

// Rounds half away from zero after limiting to the integer's range.
template <class T>
inline T RoundSaturated(double v, double limit) {
  // Clamps to [-limit-1, limit], the two's-complement range, so the cast below cannot overflow:
  // with limit 2147483647, 3e9 becomes 2147483647, and 2147483647.5 truncates back to it.
  if (v > limit) v = limit;
  if (v < -limit - 1.0) v = -limit - 1.0;
  // The cast truncates toward zero, so adding ±0.5 first rounds half away from zero: 2.5 → 3.0 →
  // 3, and -2.5 → -3.0 → -3.
  return static_cast<T>(v < 0 ? v - 0.5 : v + 0.5);
}

#if defined(__x86_64__)
// The two hottest conversions of playback again in 256-bit vectors, for the
// processors that have them (asked once); the same steps, so the same samples.
[[gnu::target("avx2")]] size_t S16ToFloatAvx2(const uint8_t* in, float* out, size_t samples) {
  const __m256 scale = _mm256_set1_ps(kScale16);
  size_t i = 0;
  // Converts only whole groups of eight and returns that count for the caller's scalar loop to
  // continue from; each 16-bit word is sign-extended to 32 bits before the float conversion.
  for (; i + 8 <= samples; i += 8) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words)), scale));
  }
  return i;
}

[[gnu::target("avx2")]] inline __m256i RoundS16Avx2(const float* from) {
  const __m256 scale = _mm256_set1_ps(32767.0f), low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
  __m256 v = _mm256_mul_ps(_mm256_loadu_ps(from), scale);
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));  // NaN → 0
  v = _mm256_min_ps(_mm256_max_ps(v, low), high);
  // Copies v's sign bit onto 0.5, giving +0.5 or -0.5, so the truncating conversion rounds half
  // away from zero like the scalar loop.
  const __m256 half = _mm256_or_ps(_mm256_and_ps(v, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_add_ps(v, half));
}

[[gnu::target("avx2")]] size_t FloatToS16Avx2(const float* in, uint8_t* out, size_t samples) {
  size_t i = 0;
  // Sixteen samples per step: two vectors of eight rounded 32-bit values are packed with signed
  // saturation into sixteen 16-bit words.
  for (; i + 16 <= samples; i += 16) {
    // The pack works within 128-bit halves; the permute puts them in order.
    const __m256i packed = _mm256_packs_epi32(RoundS16Avx2(in + i), RoundS16Avx2(in + i + 8));
    // The pack yields a0-3 and b0-3 in the low half and a4-7 and b4-7 in the high half; the
    // permute reorders the 64-bit quarters as 0, 2, 1, 3, giving a0-7 then b0-7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
#endif

}  // namespace

size_t BytesPerSample(LSampleFormat format) {
  switch (format) {
    case LSampleFormat::kU8: return 1;
    case LSampleFormat::kS16:
    case LSampleFormat::kS16BE: return 2;
    case LSampleFormat::kS24:
    case LSampleFormat::kS24BE: return 3;
    case LSampleFormat::kS32:
    case LSampleFormat::kS32BE:
    case LSampleFormat::kF32:
    case LSampleFormat::kF32BE: return 4;
    case LSampleFormat::kF64:
    case LSampleFormat::kF64BE: return 8;
  }
  return 0;
}

void ToFloat(LSampleFormat format, const uint8_t* in, float* out, size_t samples) {
  switch (format) {
    case LSampleFormat::kU8:
      // Offset binary: byte 255 gives 127/127 = 1.0, and byte 0 gives -128/127 ≈ -1.008.
      for (size_t i = 0; i < samples; ++i) out[i] = (static_cast<int>(in[i]) - 128) * kScale8;
      break;
    case LSampleFormat::kS16:
      if constexpr (std::endian::native == std::endian::little) {
        size_t i = 0;
#if defined(__x86_64__)
        if (CpuHasAvx2()) i = S16ToFloatAvx2(in, out, samples);
#endif
        // Whole 16-bit loads, which the compiler turns into vector code.
        for (; i < samples; ++i) {
          int16_t v;
          std::memcpy(&v, in + 2 * i, sizeof v);
          out[i] = v * kScale16;
        }
      } else {
        for (size_t i = 0; i < samples; ++i)
          out[i] = static_cast<int16_t>(in[2 * i] | (in[2 * i + 1] << 8)) * kScale16;
      }
      break;
    case LSampleFormat::kS16BE:
      for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>((in[2 * i] << 8) | in[2 * i + 1]) * kScale16;
      break;
    case LSampleFormat::kS24:
    case LSampleFormat::kS24BE: {
      const bool be = format == LSampleFormat::kS24BE;
      for (size_t i = 0; i < samples; ++i) {
        const uint8_t* p = in + 3 * i;
        // The 24 bits go into the top of a 32-bit word, so the int32 cast carries the sign.
        // Little-endian bytes 00 00 80 give 0x80000000, and -2147483648 × 1/2147483647 ≈ -1.0.
        const uint32_t bits = be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)
                                 : (uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8);
        out[i] = static_cast<float>(static_cast<int32_t>(bits) * kScale32);
      }
      break;
    }
    case LSampleFormat::kS32:
    case LSampleFormat::kS32BE: {
      const bool be = format == LSampleFormat::kS32BE;
      for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<float>(static_cast<int32_t>(Load32(in + 4 * i, be)) * kScale32);
      break;
    }
    case LSampleFormat::kF32:
      std::memcpy(out, in, samples * sizeof(float));
      break;
    case LSampleFormat::kF32BE:
      for (size_t i = 0; i < samples; ++i) {
        // The byte-swapped bits are copied into the float as they are, with no numeric conversion.
        const uint32_t bits = Load32(in + 4 * i, true);
        std::memcpy(&out[i], &bits, 4);
      }
      break;
    case LSampleFormat::kF64:
    case LSampleFormat::kF64BE: {
      const bool be = format == LSampleFormat::kF64BE;
      for (size_t i = 0; i < samples; ++i) {
        const uint64_t bits = Load64(in + 8 * i, be);
        double d;
        std::memcpy(&d, &bits, 8);
        out[i] = static_cast<float>(d);
      }
      break;
    }
  }
}

namespace {

template <class Body>
inline void Batched(size_t samples, Body body) {
  size_t i = 0;
  for (; i + kBatch <= samples; i += kBatch)
    for (size_t k = 0; k < kBatch; ++k) body(i + k);
  for (; i < samples; ++i) body(i);
}

}  // namespace

void FromFloat(LSampleFormat format, const float* in, uint8_t* out, size_t samples) {
  switch (format) {
    case LSampleFormat::kU8:
      Batched(samples, [&](size_t i) {
        // Scaled into offset binary and clamped to 0..255, then truncated by the cast: 0.5 gives
        // 191.5 → 191, and -1.0 gives 1.
        float v = in[i] * 127.0f + 128.0f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        out[i] = static_cast<uint8_t>(v);
      });
      break;
    case LSampleFormat::kS16: {
      size_t i = 0;
#if defined(__SSE2__)
      // The same float steps as below, eight samples at a time (the player
      // converts every block of a 16-bit output this way).
      if constexpr (std::endian::native == std::endian::little) {
#if defined(__x86_64__)
        // After the AVX2 kernel, i is a multiple of sixteen, and the SSE loop below continues from
        // it in steps of eight.
        if (CpuHasAvx2()) i = FloatToS16Avx2(in, out, samples);
#endif
        const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        const auto round = [&](const float* from) {
          __m128 v = _mm_mul_ps(_mm_loadu_ps(from), scale);
          v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN → 0
          v = _mm_min_ps(_mm_max_ps(v, low), high);
          return _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(_mm_and_ps(v, sign), half)));
        };
        for (; i + 8 <= samples; i += 8)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(round(in + i), round(in + i + 4)));
      }
#endif
      for (; i < samples; ++i) {
        float v = in[i] * 32767.0f;
        v = std::isnan(v) ? 0.0f : (v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v));
        // Rounds half away from zero in float: 0.5 × 32767 = 16383.5 → 16384. An input of -2
        // clamps to -32768, and -32768.5 then truncates to -32768.
        const int32_t s = static_cast<int32_t>(v + std::copysign(0.5f, v));
        const int16_t c = static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
        out[2 * i] = static_cast<uint8_t>(c);
        out[2 * i + 1] = static_cast<uint8_t>(c >> 8);
      }
      break;
    }
    case LSampleFormat::kS24:
      Batched(samples, [&](size_t i) {
        // Rounded as a full 32-bit value, of which only the top three bytes are stored, low byte
        // first; 1.0 → 0x7FFFFFFF → bytes FF FF 7F.
        const int32_t s = RoundSaturated<int32_t>(in[i] * 2147483647.0, 2147483647.0);
        const uint32_t u = static_cast<uint32_t>(s);
        out[3 * i] = static_cast<uint8_t>(u >> 8);
        out[3 * i + 1] = static_cast<uint8_t>(u >> 16);
        out[3 * i + 2] = static_cast<uint8_t>(u >> 24);
      });
      break;
    case LSampleFormat::kS32:
      Batched(samples, [&](size_t i) {
        const uint32_t u = static_cast<uint32_t>(RoundSaturated<int32_t>(in[i] * 2147483647.0, 2147483647.0));
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(u >> (8 * b));
      });
      break;
    case LSampleFormat::kF32:
      std::memcpy(out, in, samples * sizeof(float));
      break;
    default:
      break;
  }
}

}  // namespace aurivo
