// 4-wide single-precision vectors for the decoder's filter banks: SSE2 on
// x86-64, a plain loop elsewhere (internal to the decoder's files).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define AURIVO_MP3_SSE2 1
#endif

namespace aurivo::mp3simd {

#if AURIVO_MP3_SSE2
using Vec = __m128;
inline Vec Load(const float* p) { return _mm_load_ps(p); }
inline Vec LoadU(const float* p) { return _mm_loadu_ps(p); }
inline void Store(float* p, Vec v) { _mm_store_ps(p, v); }
inline Vec Zero() { return _mm_setzero_ps(); }
inline Vec Splat(float x) { return _mm_set1_ps(x); }
inline Vec Add(Vec a, Vec b) { return _mm_add_ps(a, b); }
inline Vec Mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
#else
struct Vec {
  float x[4];
};
inline Vec Load(const float* p) { return Vec{{p[0], p[1], p[2], p[3]}}; }
inline Vec LoadU(const float* p) { return Load(p); }
inline void Store(float* p, Vec v) { for (int i = 0; i < 4; ++i) p[i] = v.x[i]; }
inline Vec Zero() { return Vec{{0, 0, 0, 0}}; }
inline Vec Splat(float s) { return Vec{{s, s, s, s}}; }
inline Vec Add(Vec a, Vec b) { return Vec{{a.x[0] + b.x[0], a.x[1] + b.x[1], a.x[2] + b.x[2], a.x[3] + b.x[3]}}; }
inline Vec Mul(Vec a, Vec b) { return Vec{{a.x[0] * b.x[0], a.x[1] * b.x[1], a.x[2] * b.x[2], a.x[3] * b.x[3]}}; }
#endif

inline Vec MulAdd(Vec acc, Vec a, Vec b) { return Add(acc, Mul(a, b)); }

}  // namespace aurivo::mp3simd
