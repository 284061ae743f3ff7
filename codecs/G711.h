// ITU-T G.711 A-law and µ-law expansion to float.
//
// A code expands to its 16-bit linear value (A-law up to ±32256, µ-law up to
// ±32124), which is then scaled like any 16-bit sample (× 1/32767), so a
// G.711 stream reads as if it had been decoded to 16-bit PCM first.
#pragma once

#include <cstdint>

namespace aurivo {

[[nodiscard]] int16_t AlawToLinear(uint8_t code);
[[nodiscard]] int16_t MulawToLinear(uint8_t code);
[[nodiscard]] float AlawToFloat(uint8_t code);
[[nodiscard]] float MulawToFloat(uint8_t code);

}  // namespace aurivo
