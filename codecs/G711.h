// ITU-T G.711 A-law and µ-law expansion to 16-bit linear PCM.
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

static_assert(AlawToLinear(0xD5) == 8 && AlawToLinear(0x55) == -8);
static_assert(AlawToLinear(0xAA) == 32256 && AlawToLinear(0x2A) == -32256);
static_assert(MulawToLinear(0xFF) == 0 && MulawToLinear(0x7F) == 0);
static_assert(MulawToLinear(0x80) == 32124 && MulawToLinear(0x00) == -32124);

}  // namespace aurivo
