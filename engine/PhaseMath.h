// Branch-free polar/cartesian conversions for the phase vocoder.
//
// The stretcher converts every bin of every frame to magnitude and phase
// and back; the C library's atan2, sincos and fmod handle every corner of
// IEEE arithmetic and dominate its time. These work on arrays, without
// branches, so the compiler can vectorise the loops, and stay within about
// 1e-10 rad of the library for the arguments phases take (|x| < 2^20).
#pragma once

#include <cmath>
#include <numbers>

namespace aurivo::phase {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Nearest integer (as a double) of |x| < 2^51, by the add-and-subtract trick
// (round to nearest even on a tie).
inline double RoundToInteger(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 × 2^52
  return (x + kShift) - kShift;
}

// x mapped into [−π, π) (within rounding at the ends).
inline double Principal(double x) {
  return x - kTwoPi * std::floor((x + kPi) * (1.0 / kTwoPi));
}

// sin x and cos x: x reduced by multiples of π/2 (two-part π/2, exact for
// |x| < 2^20 multiples), then Taylor polynomials on [−π/4, π/4] through
// x^15 and x^16 (next terms below 5e-17).
inline void SinCos(double x, double* sine, double* cosine) {
  constexpr double kPiOver2High = 1.57079632673412561417;  // π/2 to 33 bits: q × it is exact
  constexpr double kPiOver2Low = 6.07710050650619224932e-11;
  const double q = RoundToInteger(x * (2.0 / kPi));
  const double r = (x - q * kPiOver2High) - q * kPiOver2Low;
  const double r2 = r * r;
  // 1/n! for the odd and even powers.
  const double s = r + r * r2 *
                           (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
                            r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000.0)))))));
  const double c = 1.0 + r2 * (-1.0 / 2 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 +
                   r2 * (-1.0 / 3628800 + r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200.0 +
                   r2 * (1.0 / 20922789888000.0))))))));
  // Quadrant q mod 4, kept in doubles so that vector code needs no
  // integer conversion.
  const double quadrant = q - 4.0 * std::floor(q * 0.25);
  const bool odd = quadrant == 1.0 || quadrant == 3.0;
  const double swappedSine = odd ? c : s;
  const double swappedCosine = odd ? s : c;
  *sine = quadrant >= 2.0 ? -swappedSine : swappedSine;
  *cosine = (quadrant == 1.0 || quadrant == 2.0) ? -swappedCosine : swappedCosine;
}

// atan2(y, x) in (−π, π]; atan2(0, 0) = 0.
inline double Atan2(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double big = ax > ay ? ax : ay;
  const double small = ax > ay ? ay : ax;
  // Both quotients are always computed (no division is left to a branch),
  // which lets the loop be vectorised.
  const double t = small / (big > 0 ? big : 1.0);  // in [0, 1]
  // Above tan(π/8), atan t = π/4 + atan((t − 1)/(t + 1)), which brings the
  // argument within ±tan(π/8), where the series converges fast enough.
  const bool upper = t > 0.41421356237309503;
  const double folded = (t - 1.0) / (t + 1.0);
  const double u = upper ? folded : t;
  const double u2 = u * u;
  double p = 1.0 / 27;
  p = 1.0 / 25 - u2 * p;
  p = 1.0 / 23 - u2 * p;
  p = 1.0 / 21 - u2 * p;
  p = 1.0 / 19 - u2 * p;
  p = 1.0 / 17 - u2 * p;
  p = 1.0 / 15 - u2 * p;
  p = 1.0 / 13 - u2 * p;
  p = 1.0 / 11 - u2 * p;
  p = 1.0 / 9 - u2 * p;
  p = 1.0 / 7 - u2 * p;
  p = 1.0 / 5 - u2 * p;
  p = 1.0 / 3 - u2 * p;
  double a = u - u * u2 * p + (upper ? kPi / 4 : 0.0);
  a = ay > ax ? kPi / 2 - a : a;
  a = x < 0 ? kPi - a : a;
  return y < 0 ? -a : a;
}

}  // namespace aurivo::phase
