// ITU-T G.711 A-law and µ-law: compression of 16-bit linear PCM and
// expansion back to it.
//
// Results are the standard's linear values shifted to the top of 16 bits
// (A-law 13-bit values × 8, µ-law 14-bit values × 4): A-law spans ±32256 and
// µ-law ±32124.
#pragma once

#include <cstdint>

namespace aurivo {

// ITU-T G.711 Table 1 (A-law): even bits inverted on the line (XOR 0x55);
// sign bit 1 means positive.
constexpr int16_t AlawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  const int segment = (a >> 4) & 0x07;
  const int step = a & 0x0F;
  // Decision midpoint of the interval, in units of 1/8 of the 13-bit step.
  int magnitude = (step << 4) + 8;
  if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
  return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// ITU-T G.711 Table 2 (µ-law): all bits inverted on the line, after which a
// sign bit of 0 means positive; the bias of 33 (0x84 at this scale) is
// removed after expansion.
constexpr int16_t MulawToLinear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int segment = (u >> 4) & 0x07;
  const int step = u & 0x0F;
  const int magnitude = (((step << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

// Position of the highest set bit (v > 0).
constexpr int HighestBit(int v) {
  int bit = 0;
  while (v >>= 1) ++bit;
  return bit;
}

// ITU-T G.711 A-law compression of `sample` rounded to the nearest 13-bit
// value (rounding rather than cutting the low bits keeps the quantiser free
// of a half-step offset). Negative values are taken in ones' complement, so
// the decision intervals of both signs are mirror images and expansion
// returns their midpoints.
constexpr uint8_t LinearToAlaw(int16_t sample) {
  int v = (sample + 4) >> 3;
  if (v > 4095) v = 4095;
  int sign = 0x80;
  if (v < 0) {
    v = ~v;
    sign = 0;
  }
  // Segment 0 and 1 share the step of 2; from segment 1 on the top bit of the
  // magnitude names the segment.
  const int segment = v < 32 ? 0 : HighestBit(v) - 4;
  const int step = segment == 0 ? (v >> 1) : ((v >> segment) & 0x0F);
  return static_cast<uint8_t>((sign | (segment << 4) | step) ^ 0x55);
}

// ITU-T G.711 µ-law compression of `sample` rounded to the nearest 14-bit
// value, in sign and magnitude: the magnitude biased by 33 selects segment
// and step; all bits inverted.
constexpr uint8_t LinearToMulaw(int16_t sample) {
  int v = (sample + 2) >> 2;
  if (v > 8191) v = 8191;
  int sign = 0;
  if (v < 0) {
    v = -v;
    sign = 0x80;
  }
  int biased = v + 33;
  if (biased > 0x1FFF) biased = 0x1FFF;
  const int segment = HighestBit(biased) - 5;
  const int step = (biased >> (segment + 1)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (segment << 4) | step));
}

// Scaled like any 16-bit sample (× 1/32767), so a G.711 stream reads as if
// it had been decoded to 16-bit PCM first.
constexpr float AlawToFloat(uint8_t code) { return AlawToLinear(code) * 3.0518509e-5f; }
constexpr float MulawToFloat(uint8_t code) { return MulawToLinear(code) * 3.0518509e-5f; }

static_assert(AlawToLinear(0xD5) == 8 && AlawToLinear(0x55) == -8);
static_assert(AlawToLinear(0xAA) == 32256 && AlawToLinear(0x2A) == -32256);
static_assert(MulawToLinear(0xFF) == 0 && MulawToLinear(0x7F) == 0);
static_assert(MulawToLinear(0x80) == 32124 && MulawToLinear(0x00) == -32124);
static_assert(LinearToAlaw(0) == 0xD5 && LinearToAlaw(-5) == 0x55);
static_assert(LinearToAlaw(32767) == 0xAA && LinearToAlaw(-32768) == 0x2A);
static_assert(LinearToMulaw(0) == 0xFF && LinearToMulaw(32767) == 0x80 && LinearToMulaw(-32768) == 0x00);

}  // namespace aurivo
