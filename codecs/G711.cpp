#include "codecs/G711.h"

#include <array>

namespace aurivo {

namespace {

constexpr float kScale16 = 3.0518509e-5f;  // 1 / 32767, as for 16-bit samples

// G.711 A-law: even bits inverted (XOR 0x55); 3-bit segment, 4-bit step;
// segment 0 is linear, each further segment doubles the step. Output in
// 16-bit units (the 13-bit value × 8).
constexpr int16_t ExpandAlaw(uint8_t code) {
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 7;
  int magnitude = ((value & 0x0F) << 4) + 8;
  if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

// G.711 µ-law: all bits inverted; biased by 33 (0x84 in 16-bit units) so
// that each segment doubles exactly, then the bias is taken off again.
constexpr int16_t ExpandMulaw(uint8_t code) {
  const int value = static_cast<uint8_t>(~code);
  const int segment = (value >> 4) & 7;
  const int magnitude = ((((value & 0x0F) << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>((value & 0x80) ? -magnitude : magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = Expand(static_cast<uint8_t>(i));
  return table;
}

constexpr auto kAlaw = MakeTable<ExpandAlaw>();
constexpr auto kMulaw = MakeTable<ExpandMulaw>();

}  // namespace

int16_t AlawToLinear(uint8_t code) { return kAlaw[code]; }
int16_t MulawToLinear(uint8_t code) { return kMulaw[code]; }
float AlawToFloat(uint8_t code) { return kAlaw[code] * kScale16; }
float MulawToFloat(uint8_t code) { return kMulaw[code] * kScale16; }

}  // namespace aurivo
