#include "codecs/Mp3Synthesis.h"

#include <cmath>
#include <cstring>

#include "codecs/Mp3Tables.h"

#include "codecs/Mp3Simd.h"

namespace aurivo {
namespace {

using namespace mp3simd;

// The matrixing N[i][k] = cos((16 + i)(2k + 1) π / 64) needs only the
// 32-point DCT-II A[m] = Σ S[k] cos(m (2k + 1) π / 64), computed by the
// even/odd recursion of B. G. Lee (1984): halves of the input folded into
// sums and scaled differences, each a DCT of half the size.
struct CosineMatrix {
  float lee[31];  // 1 / (2 cos(π (2k + 1) / 2N)) for N = 32, 16, 8, 4, 2 from offset 32 − N
  alignas(16) float window[512];
  CosineMatrix() {
    auto fill = [](float* out, int n) {
      for (int k = 0; k < n / 2; ++k) out[k] = static_cast<float>(0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * n)));
    };
    for (int n = 32; n >= 2; n /= 2) fill(lee + (32 - n), n);  // never form a pointer past the array
    const LMp3Tables& tables = LMp3Tables::Get();
    std::memcpy(window, tables.synthWindow, sizeof(window));
  }
};

const CosineMatrix& Matrix() {
  static const CosineMatrix* const matrix = new CosineMatrix();  // lives until exit
  return *matrix;
}


template <int N>
[[gnu::always_inline]] inline void Dct(const CosineMatrix& m, const float* in, float* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int H = N / 2;
    const float* scale = m.lee + (32 - N);
    float sums[H], differences[H], even[H], odd[H];
    for (int k = 0; k < H; ++k) {
      sums[k] = in[k] + in[N - 1 - k];
      differences[k] = (in[k] - in[N - 1 - k]) * scale[k];
    }
    Dct<H>(m, sums, even);
    Dct<H>(m, differences, odd);
    for (int k = 0; k < H - 1; ++k) {
      out[2 * k] = even[k];
      out[2 * k + 1] = odd[k] + odd[k + 1];
    }
    out[N - 2] = even[H - 1];
    out[N - 1] = odd[H - 1];
  }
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
  alignas(16) float a[32];
  Dct<32>(matrix, subbands, a);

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
