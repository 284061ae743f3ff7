#include "engine/Fft.h"

#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace aurivo {

LFft::LFft(int size) {
  if (size < 2 || size > (1 << 26) || (size & (size - 1)) != 0) return;
  cos_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  sin_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
  reversed_.reset(new (std::nothrow) int32_t[static_cast<size_t>(size)]);
  if (!cos_ || !sin_ || !reversed_) return;
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  for (int k = 0; k < size; ++k) {
    const double angle = 2.0 * std::numbers::pi * k / size;
    cos_[k] = std::cos(angle);
    sin_[k] = std::sin(angle);
    int32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[k] = r;
  }
  size_ = size;
}

void LFft::Transform(double* re, double* im, double sign) const {
  const int n = size_;
  if (n == 0) return;
  for (int k = 0; k < n; ++k) {
    const int r = reversed_[k];
    if (k < r) {
      std::swap(re[k], re[r]);
      std::swap(im[k], im[r]);
    }
  }
  // Length-2 butterflies need no twiddles.
  for (int i = 0; i < n; i += 2) {
    const double ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
    re[i] = ar + br;
    im[i] = ai + bi;
    re[i + 1] = ar - br;
    im[i + 1] = ai - bi;
  }
  for (int half = 2; half < n; half *= 2) {
    const int step = n / (2 * half);
    for (int j = 0; j < half; ++j) {
      const double wr = cos_[j * step];
      const double wi = sign * sin_[j * step];
      for (int i = j; i < n; i += 2 * half) {
        const int k = i + half;
        const double xr = re[k] * wr - im[k] * wi;
        const double xi = re[k] * wi + im[k] * wr;
        re[k] = re[i] - xr;
        im[k] = im[i] - xi;
        re[i] += xr;
        im[i] += xi;
      }
    }
  }
}

}  // namespace aurivo
