#include "codecs/Mp3Synthesis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "codecs/Mp3Simd.h"
#include "codecs/Mp3Tables.h"

namespace aurivo {
namespace {

constexpr int kSynthRow = kMp3SynthRow;
constexpr int kSynthPast = 16;         // slots of history a time slot's window reaches back (15, rounded up)
constexpr int kSynthHistoryRow = 48;   // past slots, 18 new ones, padding for the widest vector
constexpr int kImdctRow = 40;          // 36 outputs, padded

struct SynthesisTables {
  float lee[31];
  // Per output j: the window for the row m1(j) of slots t − 2i (8 values),
  // then for the row m2(j) of slots t − 2i − 1 (8 values), signs folded in
  // and scaled by 2^19 so the sums come out at integer scale.
  alignas(32) float coef[32][16];
  int row1[17];
  int row2[17];
  // Long-block IMDCT by block type (2: the long window of mixed blocks), each
  // row k the 36 outputs of line k: window[i] cos(π/72 (2i + 19)(2k + 1)).
  alignas(32) float imdct[4][18][kImdctRow];
};

// V (64 values per slot) from the transform's A: V[j] = A[16 + j] for j < 16,
// V[16] = 0, V[j] = −A[48 − j] up to 47, −A[j − 48] from 48; output j of a
// slot takes V[j] of slots t − 2i and V[32 + j] of slots t − 2i − 1.
SynthesisTables MakeTables() {
  SynthesisTables t{};
  auto fill = [](float* out, int n) {
    for (int k = 0; k < n / 2; ++k) out[k] = static_cast<float>(0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * n)));
  };
  for (int n = 32; n >= 2; n /= 2) fill(t.lee + (32 - n), n);
  const float* d = LMp3Tables::Get().synthWindow;
  constexpr float kScale = 524288.0f;  // 2^19, exact
  for (int j = 0; j < 32; ++j) {
    const float sign1 = j < 16 ? 1.0f : j == 16 ? 0.0f : -1.0f;
    for (int i = 0; i < 8; ++i) {
      t.coef[j][i] = sign1 * d[64 * i + j] * kScale;
      t.coef[j][8 + i] = -d[64 * i + 32 + j] * kScale;
    }
  }
  for (int j = 0; j <= 16; ++j) {
    t.row1[j] = j < 16 ? 16 + j : 0;  // j = 16 has a zero window
    t.row2[j] = j <= 15 ? 16 - j : j - 16;
  }
  const LMp3Tables& tables = LMp3Tables::Get();
  for (int type = 0; type < 4; ++type)
    for (int k = 0; k < 18; ++k)
      for (int i = 0; i < 36; ++i)
        t.imdct[type][k][i] = static_cast<float>(tables.imdctWindow[type == 2 ? 0 : type][i] *
                                                 std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1)));
  return t;
}

const SynthesisTables& Tables() {
  static const SynthesisTables* const tables = new SynthesisTables(MakeTables());  // lives until exit
  return *tables;
}

namespace baseline {
using mp3simd::F4;
#include "codecs/Mp3SimdKernels.inc"
void Granule(const SynthesisTables& t, const float* subbands, float* history, int32_t* out, int stride) {
  SynthesisGranuleT<F4, F4>(t, subbands, history, out, stride);
}
void ImdctLong(const float* matrix, const float* xr, float (*overlap)[18], float (*out)[kMp3SynthRow], int begin,
               int end) {
  ImdctLongT<F4, F4>(matrix, xr, overlap, out, begin, end);
}
}  // namespace baseline

#if AURIVO_MP3_X86
AURIVO_MP3_AVX2_BEGIN
namespace avx2 {
using mp3simd::F4;
using mp3simd::F8;
#include "codecs/Mp3SimdKernels.inc"
void Granule(const SynthesisTables& t, const float* subbands, float* history, int32_t* out, int stride) {
  SynthesisGranuleT<F8, F4>(t, subbands, history, out, stride);
}
void ImdctLong(const float* matrix, const float* xr, float (*overlap)[18], float (*out)[kMp3SynthRow], int begin,
               int end) {
  ImdctLongT<F8, F4>(matrix, xr, overlap, out, begin, end);
}
}  // namespace avx2
AURIVO_MP3_AVX2_END
#endif

using GranuleFn = void (*)(const SynthesisTables&, const float*, float*, int32_t*, int);

std::atomic<Mp3SimdLevel>& Level() {
  static std::atomic<Mp3SimdLevel> level{mp3simd::CpuHasAvx2() ? Mp3SimdLevel::Avx2 : Mp3SimdLevel::Baseline};
  return level;
}

}  // namespace

Mp3SimdLevel Mp3ActiveSimdLevel() { return Level().load(std::memory_order_relaxed); }

bool Mp3UseSimdLevel(Mp3SimdLevel level) {
  if (level == Mp3SimdLevel::Avx2 && !mp3simd::CpuHasAvx2()) return false;
  Level().store(level, std::memory_order_relaxed);
  return true;
}

void Mp3ImdctLong(int blockType, const float* xr, float (*overlap)[18], float (*out)[kMp3SynthRow], int begin,
                  int end) {
  const float* matrix = &Tables().imdct[blockType & 3][0][0];
#if AURIVO_MP3_X86
  if (Mp3ActiveSimdLevel() == Mp3SimdLevel::Avx2) {
    avx2::ImdctLong(matrix, xr, overlap, out, begin, end);
    return;
  }
#endif
  baseline::ImdctLong(matrix, xr, overlap, out, begin, end);
}

LMp3Synthesis::LMp3Synthesis() {
  (void)Tables();  // build the shared tables outside the audio path
  (void)Level();
  Reset();
}

void LMp3Synthesis::Reset() { std::memset(history_, 0, sizeof(history_)); }

void LMp3Synthesis::Granule(const float* subbands, int32_t* out, int stride) {
#if AURIVO_MP3_X86
  if (Mp3ActiveSimdLevel() == Mp3SimdLevel::Avx2) {
    avx2::Granule(Tables(), subbands, history_, out, stride);
    return;
  }
#endif
  baseline::Granule(Tables(), subbands, history_, out, stride);
}

}  // namespace aurivo
