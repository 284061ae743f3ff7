/*
 * Precomputes the twiddle and bit-reversal tables for one transform size and runs an in-place
 * iterative radix-2 transform over them. Transform puts the data into bit-reversed order and
 * passes it to Butterflies. Butterflies does the first two stages as one radix-4 pass and each
 * later stage through ButterflyRun; the sign argument selects forward (−1) or inverse (+1)
 * twiddles. Only the constructor writes the tables, and it sets size_ last, so size_ stays 0
 * (Failed) when validation or any allocation fails.
 */
#include "engine/Fft.h"

#include "engine/VectorClones.h"

#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace aurivo {

LFft::LFft(int size) {
  if (size < 2 || size > (1 << 26) || (size & (size - 1)) != 0) return;
  cos_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  sin_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  stageCos_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  stageSin_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  reversed_.reset(new (std::nothrow) int32_t[static_cast<size_t>(size)]);
  if (!cos_ || !sin_ || !stageCos_ || !stageSin_ || !reversed_) return;
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  // bits is log2(size). reversed_[k] mirrors k's bits: at size 8, k = 1 (001) maps to 4 (100) and
  // k = 3 (011) to 6 (110).
  for (int k = 0; k < size; ++k) {
    const double angle = 2.0 * std::numbers::pi * k / size;
    cos_[k] = std::cos(angle);
    sin_[k] = std::sin(angle);
    int32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[k] = r;
  }
  stageCos_[0] = 1.0;
  stageSin_[0] = 0.0;
  // Stage h needs the h twiddles e^(iπj/h), which are every size/(2h)-th entry of cos_ and sin_
  // (size 8, h = 2 reads entries 0 and 2). The stages fill [1, size) without overlap, and [0] is
  // set just above.
  for (int half = 1; half < size; half *= 2)
    for (int j = 0; j < half; ++j) {
      stageCos_[half + j] = cos_[j * (size / (2 * half))];
      stageSin_[half + j] = sin_[j * (size / (2 * half))];
    }
  size_ = size;
}

namespace {

// One run of `half` butterflies between a[j] and b[j] with twiddles w[j].
AURIVO_VECTOR_CLONES
void ButterflyRun(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                  const double* __restrict wr, const double* __restrict ws, int half, double sign) {
  for (int j = 0; j < half; ++j) {
    // x = b × (c + i·s); with sign −1, s is −sin, so the twiddle is e^(−iπj/h). b becomes a − x
    // and a becomes a + x; the caller passes disjoint a and b halves, as __restrict requires.
    const double c = wr[j], s = sign * ws[j];
    const double xr = br[j] * c - bi[j] * s;
    const double xi = br[j] * s + bi[j] * c;
    br[j] = ar[j] - xr;
    bi[j] = ai[j] - xi;
    ar[j] += xr;
    ai[j] += xi;
  }
}

AURIVO_VECTOR_CLONES
void Butterflies(double* re, double* im, int n, const double* stageCos, const double* stageSin, double sign) {
  // Lengths 2 and 4 together (radix 4 on the first two stages): no twiddles
  // beyond ±i.
  if (n >= 4) {
    for (int i = 0; i < n; i += 4) {
      // Stage 1 takes sums and differences of the pairs (0,1) and (2,3); stage 2 combines them,
      // with twiddle 1 for j = 0 and ∓i for j = 1.
      const double r0 = re[i] + re[i + 1], i0 = im[i] + im[i + 1];
      const double r1 = re[i] - re[i + 1], i1 = im[i] - im[i + 1];
      const double r2 = re[i + 2] + re[i + 3], i2 = im[i + 2] + im[i + 3];
      const double r3 = re[i + 2] - re[i + 3], i3 = im[i + 2] - im[i + 3];
      // r3 + i·i3 times −i (forward) or +i (inverse).
      const double t3r = -sign * i3, t3i = sign * r3;
      re[i] = r0 + r2;
      im[i] = i0 + i2;
      re[i + 2] = r0 - r2;
      im[i + 2] = i0 - i2;
      re[i + 1] = r1 + t3r;
      im[i + 1] = i1 + t3i;
      re[i + 3] = r1 - t3r;
      im[i + 3] = i1 - t3i;
    }
  } else {
    // At n = 2 there is a single butterfly with twiddle 1.
    for (int i = 0; i < n; i += 2) {
      const double ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
      re[i] = ar + br;
      im[i] = ai + bi;
      re[i + 1] = ar - br;
      im[i + 1] = ai - bi;
    }
  }
  // Stages start at half-length 4 because the radix-4 pass covered 1 and 2; n = 8 runs one half-4
  // stage over [0, 8).
  for (int half = 4; half < n; half *= 2)
    for (int i = 0; i < n; i += 2 * half)
      ButterflyRun(re + i, im + i, re + i + half, im + i + half, stageCos + half, stageSin + half, half, sign);
}

}  // namespace

void LFft::Transform(double* re, double* im, double sign) const {
  const int n = size_;
  // A failed object has size_ 0 and leaves the arrays untouched.
  if (n == 0) return;
  for (int k = 0; k < n; ++k) {
    const int r = reversed_[k];
    // Swapping only when k < r exchanges each pair once; swapping again at the other end would
    // undo it. Decimation in time needs this order before the butterflies.
    if (k < r) {
      std::swap(re[k], re[r]);
      std::swap(im[k], im[r]);
    }
  }
  Butterflies(re, im, n, stageCos_.get(), stageSin_.get(), sign);
}

}  // namespace aurivo
