/*
 * Decodes one FLAC subframe into a block of integer samples. The header byte chooses constant,
 * verbatim, fixed-predictor or LPC coding and may announce wasted low bits. Predicted types first
 * read their warm-up samples and then write the Rice residual into the same buffer after them. A
 * restore pass then turns each residual into a sample in place, and any wasted bits are shifted
 * back in last. The code is templated on int32_t and int64_t so the 33-bit side channel can share
 * it. Bit-reader overrun maps to kTruncated and malformed fields map to kInvalid.
 */
#include "codecs/FlacSubframe.h"

#include <array>
#include <type_traits>

#include "codecs/FlacTypes.h"

namespace aurivo::flac {

namespace {

using Result = LSubframeResult;

template <class T>
using Unsigned = std::make_unsigned_t<T>;

// a + b and a × b with two's complement wrap-around.
template <class T>
inline T WrapAdd(T a, T b) {
  // Adding in the unsigned type wraps modulo 2^N and never overflows a signed value: for int32_t,
  // INT32_MAX + 1 yields INT32_MIN.
  return static_cast<T>(static_cast<Unsigned<T>>(a) + static_cast<Unsigned<T>>(b));
}

// Returns the smallest b with 2^b ≥ v: 1 gives 0, 12 gives 4 and 32 gives 5.
inline unsigned Log2Ceil(unsigned v) {
  unsigned bits = 0;
  while ((1u << bits) < v) ++bits;
  return bits;
}

template <class T>
Result ReadWarmUp(LFlacBitReader& reader, T* out, unsigned order, unsigned bitsPerSample) {
  // Warm-up samples are raw signed values of the subframe's width; the 64-bit read covers 33-bit
  // side channels.
  for (unsigned i = 0; i < order; ++i) out[i] = static_cast<T>(reader.ReadSigned64(bitsPerSample));
  return reader.Overrun() ? Result::kTruncated : Result::kOk;
}

// RFC 9639 section 9.2.7: partitioned Rice residual after `order` warm-up
// samples; values land at out[order .. blockSize).
template <class T>
Result ReadResidual(LFlacBitReader& reader, T* out, uint32_t blockSize, unsigned order) {
  const uint32_t method = reader.ReadBits(2);
  // Only the two Rice coding methods are accepted; the other two 2-bit codes are reserved.
  if (method != kResidualRice4 && method != kResidualRice5) return Result::kInvalid;
  const unsigned parameterBits = method == kResidualRice4 ? 4 : 5;
  const uint32_t escape = method == kResidualRice4 ? kRice4Escape : kRice5Escape;
  const unsigned partitionOrder = reader.ReadBits(4);
  const uint32_t partitionSize = blockSize >> partitionOrder;
  // The partitions must split the block exactly, and the first must hold at least the warm-up. For
  // example, blockSize 4096 with order 4 gives 16 partitions of 256, the first carrying 256 −
  // order residuals.
  if ((partitionSize << partitionOrder) != blockSize || partitionSize < order) return Result::kInvalid;
  T* dst = out + order;
  const uint32_t partitions = 1u << partitionOrder;
  for (uint32_t p = 0; p < partitions; ++p) {
    const uint32_t count = p == 0 ? partitionSize - order : partitionSize;
    const uint32_t parameter = reader.ReadBits(parameterBits);
    // An escaped partition stores plain signed values of a 5-bit width instead of Rice codes.
    if (parameter == escape) {
      const unsigned bits = reader.ReadBits(5);
      for (uint32_t i = 0; i < count; ++i) dst[i] = static_cast<T>(reader.ReadSigned(bits));
    } else if (!reader.ReadRice(dst, count, parameter)) {
      return reader.Overrun() ? Result::kTruncated : Result::kInvalid;
    }
    // Escaped reads report no status, so overrun is checked once per partition.
    if (reader.Overrun()) return Result::kTruncated;
    dst += count;
  }
  return Result::kOk;
}

// RFC 9639 section 9.2.5: fixed polynomial predictors. Without a shift the
// wrapped sum is exact whenever the true sample fits the type.
template <class T>
void RestoreFixed(T* s, uint32_t n, unsigned order) {
  using U = Unsigned<T>;
  switch (order) {
    case 1:
      // Each order adds the residual to a binomial extrapolation of the previous samples: order 2
      // predicts 2·s[i−1] − s[i−2]. Order 0, which falls to default, leaves the residual as the
      // sample.
      for (uint32_t i = 1; i < n; ++i) s[i] = static_cast<T>(U(s[i]) + U(s[i - 1]));
      break;
    case 2:
      for (uint32_t i = 2; i < n; ++i) s[i] = static_cast<T>(U(s[i]) + 2 * U(s[i - 1]) - U(s[i - 2]));
      break;
    case 3:
      for (uint32_t i = 3; i < n; ++i)
        s[i] = static_cast<T>(U(s[i]) + 3 * U(s[i - 1]) - 3 * U(s[i - 2]) + U(s[i - 3]));
      break;
    case 4:
      for (uint32_t i = 4; i < n; ++i)
        s[i] = static_cast<T>(U(s[i]) + 4 * U(s[i - 1]) - 6 * U(s[i - 2]) + 4 * U(s[i - 3]) - U(s[i - 4]));
      break;
    default:
      break;
  }
}

// LPC with a 32-bit accumulator: used when bits + precision + log2(order)
// leave no room for overflow in a valid stream; wraps on corrupt input.
template <int Order>
void RestoreLpcNarrowFixedOrder(int32_t* s, uint32_t n, const int32_t* coefficients, unsigned shift) {
  // Coefficients are held as uint32_t so that each product and sum wraps instead of overflowing;
  // the signed cast before the shift restores the sign for the arithmetic right shift.
  std::array<uint32_t, Order> c;
  for (int j = 0; j < Order; ++j) c[j] = static_cast<uint32_t>(coefficients[j]);
  for (uint32_t i = Order; i < n; ++i) {
    uint32_t sum = 0;
    for (int j = 0; j < Order; ++j) sum += c[j] * static_cast<uint32_t>(s[i - 1 - j]);
    s[i] = WrapAdd(s[i], static_cast<int32_t>(sum) >> shift);
  }
}

void RestoreLpcNarrow(int32_t* s, uint32_t n, const int32_t* c, unsigned order, unsigned shift) {
  // Orders 1–8, 10 and 12 use fixed-size copies; every other order up to 32 takes the general loop
  // below with the same arithmetic.
  switch (order) {
    case 1: return RestoreLpcNarrowFixedOrder<1>(s, n, c, shift);
    case 2: return RestoreLpcNarrowFixedOrder<2>(s, n, c, shift);
    case 3: return RestoreLpcNarrowFixedOrder<3>(s, n, c, shift);
    case 4: return RestoreLpcNarrowFixedOrder<4>(s, n, c, shift);
    case 5: return RestoreLpcNarrowFixedOrder<5>(s, n, c, shift);
    case 6: return RestoreLpcNarrowFixedOrder<6>(s, n, c, shift);
    case 7: return RestoreLpcNarrowFixedOrder<7>(s, n, c, shift);
    case 8: return RestoreLpcNarrowFixedOrder<8>(s, n, c, shift);
    case 10: return RestoreLpcNarrowFixedOrder<10>(s, n, c, shift);
    case 12: return RestoreLpcNarrowFixedOrder<12>(s, n, c, shift);
    default: break;
  }
  for (uint32_t i = order; i < n; ++i) {
    uint32_t sum = 0;
    for (unsigned j = 0; j < order; ++j) sum += static_cast<uint32_t>(c[j]) * static_cast<uint32_t>(s[i - 1 - j]);
    s[i] = WrapAdd(s[i], static_cast<int32_t>(sum) >> shift);
  }
}

// LPC with a 64-bit accumulator over 32-bit samples: |sample × coefficient|
// < 2^46 and 32 of them stay below 2^51, so nothing can overflow.
template <int Order>
void RestoreLpcWideFixedOrder(int32_t* s, uint32_t n, const int32_t* coefficients, unsigned shift) {
  std::array<int64_t, Order> c;
  for (int j = 0; j < Order; ++j) c[j] = coefficients[j];
  for (uint32_t i = Order; i < n; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < Order; ++j) sum += c[j] * s[i - 1 - j];
    // The 64-bit sum cannot overflow; only the final add wraps, in uint32_t, on corrupt input.
    s[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) + static_cast<uint32_t>(sum >> shift));
  }
}

// narrow comes from DecodeLpc's width check; without it the 64-bit accumulator is used.
void RestoreLpc(int32_t* s, uint32_t n, const int32_t* c, unsigned order, unsigned shift, bool narrow) {
  if (narrow) return RestoreLpcNarrow(s, n, c, order, shift);
  switch (order) {
    case 1: return RestoreLpcWideFixedOrder<1>(s, n, c, shift);
    case 2: return RestoreLpcWideFixedOrder<2>(s, n, c, shift);
    case 4: return RestoreLpcWideFixedOrder<4>(s, n, c, shift);
    case 8: return RestoreLpcWideFixedOrder<8>(s, n, c, shift);
    case 12: return RestoreLpcWideFixedOrder<12>(s, n, c, shift);
    default: break;
  }
  for (uint32_t i = order; i < n; ++i) {
    int64_t sum = 0;
    for (unsigned j = 0; j < order; ++j) sum += int64_t{c[j]} * s[i - 1 - j];
    s[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) + static_cast<uint32_t>(sum >> shift));
  }
}

// 33-bit samples: a wrapped 64-bit sum is exact for valid streams (< 2^53).
void RestoreLpc(int64_t* s, uint32_t n, const int32_t* c, unsigned order, unsigned shift, bool) {
  // The narrow flag is ignored: 33-bit samples always take the 64-bit wrapped sum.
  for (uint32_t i = order; i < n; ++i) {
    uint64_t sum = 0;
    for (unsigned j = 0; j < order; ++j) sum += static_cast<uint64_t>(int64_t{c[j]}) * static_cast<uint64_t>(s[i - 1 - j]);
    s[i] = WrapAdd(s[i], static_cast<int64_t>(sum) >> shift);
  }
}

template <class T>
Result DecodeLpc(LFlacBitReader& reader, T* out, uint32_t n, unsigned order, unsigned bitsPerSample) {
  // A block shorter than the order could not hold the warm-up samples.
  if (order > n) return Result::kInvalid;
  if (Result r = ReadWarmUp(reader, out, order, bitsPerSample); r != Result::kOk) return r;
  // The 4-bit field stores precision − 1, so values run 1–16, and 16 is the reserved code.
  const unsigned precision = reader.ReadBits(4) + 1;
  if (precision == 16) return Result::kInvalid;  // 0b1111 is reserved
  const int32_t shift = reader.ReadSigned(5);
  if (shift < 0) return Result::kInvalid;  // negative shifts are not allowed (RFC 9639 section 9.2.6)
  // The LPC order comes from five type bits plus one, at most 32, so this array always fits.
  std::array<int32_t, kMaxLpcOrder> coefficients;
  for (unsigned j = 0; j < order; ++j) coefficients[j] = reader.ReadSigned(precision);
  if (reader.Overrun()) return Result::kTruncated;
  if (Result r = ReadResidual(reader, out, n, order); r != Result::kOk) return r;
  // For example, 16-bit audio with precision 12 and order 8 gives 16 + 12 + 3 = 31 and uses the
  // 32-bit sum; precision 15 gives 34 and uses the 64-bit one.
  const bool narrow = bitsPerSample + precision + Log2Ceil(order) <= 32;
  RestoreLpc(out, n, coefficients.data(), order, static_cast<unsigned>(shift), narrow);
  return Result::kOk;
}

template <class T>
Result DecodeSubframeOf(LFlacBitReader& reader, T* out, uint32_t n, unsigned bitsPerSample) {
  // The byte holds a zero bit, a 6-bit type and the wasted-bits flag, in that order from the top.
  const uint32_t head = reader.ReadBits(8);
  if (reader.Overrun()) return Result::kTruncated;
  if (head & 0x80) return Result::kInvalid;  // the leading zero bit
  const uint8_t type = static_cast<uint8_t>((head >> 1) & 0x3F);
  unsigned wasted = 0;
  if (head & 1) {
    wasted = reader.ReadUnary() + 1;  // RFC 9639 section 9.2.2: unary count of wasted bits − 1
    if (reader.Overrun()) return Result::kTruncated;
    // Wasted bits must leave at least one coded bit; for 24-bit audio with 8 wasted, values are
    // decoded as 16-bit and shifted left by 8 at the end.
    if (wasted >= bitsPerSample) return Result::kInvalid;
  }
  const unsigned bits = bitsPerSample - wasted;

  Result result = Result::kOk;
  if (type == kSubframeConstant) {
    const T value = static_cast<T>(reader.ReadSigned64(bits));
    for (uint32_t i = 0; i < n; ++i) out[i] = value;
  } else if (type == kSubframeVerbatim) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<T>(reader.ReadSigned64(bits));
  } else if (type >= kSubframeFixedFirst && type <= kSubframeFixedLast) {
    // Types 0x08–0x0C give fixed orders 0–4.
    const unsigned order = type - kSubframeFixedFirst;
    if (order > n) return Result::kInvalid;
    result = ReadWarmUp(reader, out, order, bits);
    if (result == Result::kOk) result = ReadResidual(reader, out, n, order);
    if (result == Result::kOk) RestoreFixed(out, n, order);
  } else if (type >= kSubframeLpcFirst) {
    result = DecodeLpc(reader, out, n, type - kSubframeLpcFirst + 1u, bits);
  } else {
    return Result::kInvalid;  // reserved types
  }
  if (result != Result::kOk) return result;
  // This catches overrun from the constant and verbatim paths, whose reads return no status.
  if (reader.Overrun()) return Result::kTruncated;
  if (wasted) {
    using U = Unsigned<T>;
    // The shift is done in the unsigned type so that negative samples get their low zero bits back
    // without undefined behaviour.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<T>(static_cast<U>(out[i]) << wasted);
  }
  return Result::kOk;
}

}  // namespace

LSubframeResult DecodeSubframe(LFlacBitReader& reader, int32_t* out, uint32_t blockSize, unsigned bitsPerSample) {
  // The 32-bit buffer takes widths 1–32, and the 64-bit overload below adds 33 for side channels.
  if (bitsPerSample == 0 || bitsPerSample > 32) return Result::kInvalid;
  return DecodeSubframeOf(reader, out, blockSize, bitsPerSample);
}

LSubframeResult DecodeSubframe(LFlacBitReader& reader, int64_t* out, uint32_t blockSize, unsigned bitsPerSample) {
  if (bitsPerSample == 0 || bitsPerSample > 33) return Result::kInvalid;
  return DecodeSubframeOf(reader, out, blockSize, bitsPerSample);
}

}  // namespace aurivo::flac
