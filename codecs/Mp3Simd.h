// Single-precision vectors for the decoder's filter banks (internal to the
// decoder's files): F4 is 4 wide (SSE2 on x86-64, a plain loop elsewhere),
// F8 is 8 wide with fused multiply-add (AVX2 + FMA, x86-64 only). F8 is
// compiled for those instructions whatever the build's flags, so code using it
// must itself be compiled for them and run only after Mp3CpuHasAvx2() said so.
// Kernels are written once as templates over the vector type.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define AURIVO_MP3_X86 1
// Compiles the functions between the two for AVX2 with FMA.
#if defined(__clang__)
#define AURIVO_MP3_AVX2_BEGIN \
  _Pragma("clang attribute push (__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define AURIVO_MP3_AVX2_END _Pragma("clang attribute pop")
#else
#define AURIVO_MP3_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define AURIVO_MP3_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace aurivo::mp3simd {

// Samples at 2^19 full scale are clamped here before truncation: corrupt input
// can drive the filter bank far beyond full scale.
inline constexpr float kIntegerLimit = 2147483520.0f;

#if AURIVO_MP3_X86
struct F4 {
  __m128 v;
  static constexpr int kWidth = 4;
  static F4 Zero() { return {_mm_setzero_ps()}; }
  static F4 Splat(float x) { return {_mm_set1_ps(x)}; }
  static F4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
  // Truncated toward zero after clamping to the 32-bit range.
  void StoreInt(int32_t* p) const {
    const __m128 c = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(kIntegerLimit)), _mm_set1_ps(-kIntegerLimit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvttps_epi32(c));
  }
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 MulAdd(F4 acc, F4 a, F4 b) { return {_mm_add_ps(acc.v, _mm_mul_ps(a.v, b.v))}; }

AURIVO_MP3_AVX2_BEGIN
struct F8 {
  __m256 v;
  static constexpr int kWidth = 8;
  static F8 Zero() { return {_mm256_setzero_ps()}; }
  static F8 Splat(float x) { return {_mm256_set1_ps(x)}; }
  static F8 Load(const float* p) { return {_mm256_loadu_ps(p)}; }
  void Store(float* p) const { _mm256_storeu_ps(p, v); }
  void StoreInt(int32_t* p) const {
    const __m256 c =
        _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(kIntegerLimit)), _mm256_set1_ps(-kIntegerLimit));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvttps_epi32(c));
  }
};
inline F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F8 operator-(F8 a, F8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline F8 operator*(F8 a, F8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline F8 MulAdd(F8 acc, F8 a, F8 b) { return {_mm256_fmadd_ps(a.v, b.v, acc.v)}; }
AURIVO_MP3_AVX2_END

inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
#else
struct F4 {
  float v[4];
  static constexpr int kWidth = 4;
  static F4 Zero() { return {{0, 0, 0, 0}}; }
  static F4 Splat(float x) { return {{x, x, x, x}}; }
  static F4 Load(const float* p) {
    F4 r;
    std::memcpy(r.v, p, sizeof(r.v));
    return r;
  }
  void Store(float* p) const { std::memcpy(p, v, sizeof(v)); }
  void StoreInt(int32_t* p) const {
    for (int i = 0; i < 4; ++i) {
      const float x = v[i] < -kIntegerLimit ? -kIntegerLimit : v[i] > kIntegerLimit ? kIntegerLimit : v[i];
      p[i] = static_cast<int32_t>(x);
    }
  }
};
inline F4 operator+(F4 a, F4 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline F4 operator-(F4 a, F4 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline F4 operator*(F4 a, F4 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
inline F4 MulAdd(F4 acc, F4 a, F4 b) { return acc + a * b; }

inline bool CpuHasAvx2() { return false; }
#endif

}  // namespace aurivo::mp3simd
