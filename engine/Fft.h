// Radix-2 complex FFT in double precision.
//
// Iterative decimation in time over split real and imaginary arrays, with a
// bit-reversal table and cos/sin tables of N entries (cos 2πk/N, sin 2πk/N),
// all built once at construction. The butterflies read the same values
// from a copy laid out stage by stage (stage of half-length h at [h, 2h)),
// so that their inner loops run over contiguous memory. Forward computes X_k = Σ x_n e^(−2πikn/N);
// Inverse the same with e^(+2πikn/N), unscaled (Forward then Inverse
// multiplies by N).
//
// Real-time contract: Forward/Inverse allocate nothing and lock nothing;
// const, so one table set may serve several threads.
#pragma once

#include <cstdint>
#include <memory>

namespace aurivo {

class LFft {
public:
  // `size` must be a power of two from 2 to 2^26; otherwise, or when the
  // tables cannot be allocated, the object is Failed() and transforms do nothing.
  explicit LFft(int size);

  [[nodiscard]] bool Failed() const { return size_ == 0; }
  [[nodiscard]] int Size() const { return size_; }
  [[nodiscard]] double Cos(int k) const { return cos_[k]; }
  [[nodiscard]] double Sin(int k) const { return sin_[k]; }

  // In place over Size() values each.
  void Forward(double* re, double* im) const { Transform(re, im, -1.0); }
  void Inverse(double* re, double* im) const { Transform(re, im, 1.0); }

private:
  void Transform(double* re, double* im, double sign) const;

  int size_ = 0;
  std::unique_ptr<double[]> cos_;
  std::unique_ptr<double[]> sin_;
  std::unique_ptr<double[]> stageCos_;  // N entries: [h + j] = cos(πj/h)
  std::unique_ptr<double[]> stageSin_;  //            [h + j] = sin(πj/h)
  std::unique_ptr<int32_t[]> reversed_;
};

}  // namespace aurivo
