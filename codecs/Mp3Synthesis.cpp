#include "codecs/Mp3Synthesis.h"

#include <cmath>
#include <cstring>

#include "codecs/Mp3Tables.h"

#include "codecs/Mp3Simd.h"

namespace aurivo {
namespace {

using namespace mp3simd;

// cos(m (2k + 1) π / 64) for m, k = 0..31: the 32-point transform whose
// outputs A[m] give every row of the matrixing N[i][k] = cos((16 + i)(2k + 1) π / 64).
struct CosineMatrix {
  alignas(16) float c[32][32];  // [k][m]: column k scaled into all m
  alignas(16) float window[512];
  CosineMatrix() {
    for (int k = 0; k < 32; ++k)
      for (int m = 0; m < 32; ++m) c[k][m] = static_cast<float>(std::cos(m * (2 * k + 1) * M_PI / 64));
    const LMp3Tables& tables = LMp3Tables::Get();
    std::memcpy(window, tables.synthWindow, sizeof(window));
  }
};

const CosineMatrix& Matrix() {
  static const CosineMatrix* const matrix = new CosineMatrix();  // lives until exit
  return *matrix;
}


}  // namespace

LMp3Synthesis::LMp3Synthesis() {
  (void)Matrix();  // build the shared tables outside the audio path
  Reset();
}

void LMp3Synthesis::Reset() {
  std::memset(v_, 0, sizeof(v_));
  offset_ = 0;
}

void LMp3Synthesis::Slot(const float* subbands, float* out, int stride) {
  const CosineMatrix& matrix = Matrix();
  // A[m] = Σ S[k] cos(m (2k + 1) π / 64), four m at a time.
  alignas(16) float a[32];
  Vec acc[8];
  for (int q = 0; q < 8; ++q) acc[q] = Zero();
  for (int k = 0; k < 32; ++k) {
    const float s = subbands[k];
    if (s == 0.0f) continue;
    const Vec sv = Splat(s);
    const float* row = matrix.c[k];
    for (int q = 0; q < 8; ++q) acc[q] = Add(acc[q], Mul(sv, Load(row + 4 * q)));
  }
  for (int q = 0; q < 8; ++q) Store(a + 4 * q, acc[q]);

  // V[i] = A[16 + i] for i ≤ 16 (A[32] = 0), −A[48 − i] for 17 ≤ i ≤ 47,
  // −A[i − 48] for i ≥ 48: cos is odd about m = 32 and m = 64.
  offset_ = (offset_ - 64) & 1023;
  float* v = v_ + offset_;
  for (int i = 0; i < 16; ++i) v[i] = a[16 + i];
  v[16] = 0.0f;
  for (int i = 17; i < 48; ++i) v[i] = -a[48 - i];
  for (int i = 48; i < 64; ++i) v[i] = -a[i - 48];
  std::memcpy(v_ + ((offset_ + 1024) & 2047), v, 64 * sizeof(float));

  // out[j] = Σ_{i<8} D[64i + j] V[128i + j] + D[64i + 32 + j] V[128i + 96 + j].
  const float* d = matrix.window;
  for (int j = 0; j < 32; j += 4) {
    Vec sum = Zero();
    for (int i = 0; i < 8; ++i) {
      sum = Add(sum, Mul(Load(d + 64 * i + j), LoadU(v + 128 * i + j)));
      sum = Add(sum, Mul(Load(d + 64 * i + 32 + j), LoadU(v + 128 * i + 96 + j)));
    }
    alignas(16) float lanes[4];
    Store(lanes, sum);
    for (int l = 0; l < 4; ++l) out[(j + l) * stride] = lanes[l];
  }
}

}  // namespace aurivo
