// Fixed-point primitives and tables of GSM 06.10 (ETSI EN 300 961, clause 5
// arithmetic operations and the quantisation tables), shared by the encoder
// and the decoder. Integer only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "codecs/Gsm610.h"

namespace aurivo::gsm {

inline constexpr int32_t kMaxWord = 32767;
inline constexpr int32_t kMinWord = -32768;
inline constexpr int64_t kMaxLong = 2147483647;
inline constexpr int64_t kMinLong = -2147483648LL;

[[nodiscard]] inline int16_t Saturate(int32_t value) {
  if (value > kMaxWord) return static_cast<int16_t>(kMaxWord);
  if (value < kMinWord) return static_cast<int16_t>(kMinWord);
  return static_cast<int16_t>(value);
}

[[nodiscard]] inline int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t{a} + b); }
[[nodiscard]] inline int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t{a} - b); }

// mult: (a × b) >> 15, with −1 × −1 giving the largest positive value.
[[nodiscard]] inline int16_t Mult(int16_t a, int16_t b) {
  if (a == kMinWord && b == kMinWord) return static_cast<int16_t>(kMaxWord);
  return static_cast<int16_t>((int32_t{a} * b) >> 15);
}

// mult_r: rounded (a × b + 16384) >> 15.
[[nodiscard]] inline int16_t MultR(int16_t a, int16_t b) {
  if (a == kMinWord && b == kMinWord) return static_cast<int16_t>(kMaxWord);
  return static_cast<int16_t>((int32_t{a} * b + 16384) >> 15);
}

[[nodiscard]] inline int16_t Abs(int16_t a) {
  if (a == kMinWord) return static_cast<int16_t>(kMaxWord);
  return static_cast<int16_t>(a < 0 ? -a : a);
}

[[nodiscard]] inline int32_t SaturateLong(int64_t value) {
  if (value > kMaxLong) return static_cast<int32_t>(kMaxLong);
  if (value < kMinLong) return static_cast<int32_t>(kMinLong);
  return static_cast<int32_t>(value);
}

// L_mult: a × b × 2 as a 32-bit value (saturating the single overflow case).
[[nodiscard]] inline int32_t LMult(int16_t a, int16_t b) { return SaturateLong(int64_t{a} * b * 2); }
[[nodiscard]] inline int32_t LAdd(int32_t a, int32_t b) { return SaturateLong(int64_t{a} + b); }
[[nodiscard]] inline int32_t LSub(int32_t a, int32_t b) { return SaturateLong(int64_t{a} - b); }

// norm: left shifts that bring a non-zero value into [2^30, 2^31) or
// [−2^31, −2^30]. Never called with 0 by the algorithms; 0 gives 0 here.
[[nodiscard]] inline int Norm(int32_t value) {
  if (value == 0) return 0;
  const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? ~value : value);
  if (magnitude == 0) return 31;  // value was −1
  return std::countl_zero(magnitude) - 1;
}

// div: num ÷ denum as a Q15 fraction, for 0 ≤ num ≤ denum, 0 < denum.
[[nodiscard]] inline int16_t Div(int16_t num, int16_t denum) {
  if (num <= 0 || denum <= 0) return 0;
  int32_t remainder = num;
  int32_t quotient = 0;
  for (int k = 0; k < 15; ++k) {
    quotient <<= 1;
    remainder <<= 1;
    if (remainder >= denum) {
      remainder -= denum;
      ++quotient;
    }
  }
  return static_cast<int16_t>(quotient);
}

// Shifts as the standard writes them: a negative count shifts the other way.
[[nodiscard]] inline int32_t ShiftRight(int32_t value, int count) {
  if (count < 0) return count <= -32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(value) << -count);
  return count >= 32 ? (value < 0 ? -1 : 0) : value >> count;
}
[[nodiscard]] inline int32_t ShiftLeft(int32_t value, int count) { return ShiftRight(value, -count); }

// Table 5.1: LAR quantisation.
inline constexpr std::array<int16_t, 9> kLarA = {0, 20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
inline constexpr std::array<int16_t, 9> kLarB = {0, 0, 0, 2048, -2560, 94, -1792, -341, -1144};
inline constexpr std::array<int16_t, 9> kLarMic = {0, -32, -32, -16, -16, -8, -8, -4, -4};
inline constexpr std::array<int16_t, 9> kLarMac = {0, 31, 31, 15, 15, 7, 7, 3, 3};
inline constexpr std::array<int16_t, 9> kLarInverseA = {0, 13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
// Table 5.2: LTP gain decision levels and quantised gains.
inline constexpr std::array<int16_t, 4> kDlb = {6554, 16384, 26214, 32767};
inline constexpr std::array<int16_t, 4> kQlb = {3277, 11469, 21299, 32767};
// Table 5.3: RPE weighting filter impulse response.
inline constexpr std::array<int16_t, 11> kWeightingH = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
// Table 5.4: normalised inverse mantissa, and normalised mantissa.
inline constexpr std::array<int16_t, 8> kNrfac = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
inline constexpr std::array<int16_t, 8> kFac = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

// Shared steps of the encoder's local decoder and the decoder (1-based LAR
// arrays, index 0 unused).
using LarArray = std::array<int16_t, kGsmLarCount + 1>;

// Decoding of the coded LARs (clause 4.2.8).
void DecodeLars(const std::array<int16_t, kGsmLarCount>& larc, LarArray& larpp);
// Interpolated LARs for sample segment 0..3 (k 0-12, 13-26, 27-39, 40-159)
// and their reflection coefficients (clause 4.2.9).
void InterpolatedReflection(const LarArray& previous, const LarArray& current, int segment, LarArray& rp);
inline constexpr std::array<int, 5> kSegmentStart = {0, 13, 27, 40, 160};

// Exponent and mantissa of a coded block maximum (clause 4.2.15, second part).
void BlockMaxExponent(int16_t xmaxc, int16_t& exponent, int16_t& mantissa);
// Inverse APCM and RPE grid positioning (clauses 4.2.16, 4.2.17): 40 values.
void RpeReconstruct(const LGsmSubframeParams& sub, int16_t* ep);

}  // namespace aurivo::gsm
