// Bit reader of the Layer III decoder (internal to the decoder's files).
#pragma once

#include <cstdint>
#include <cstring>

namespace aurivo {

// MSB-first bit reader over a byte range; reads past the end give zero bits
// and never touch memory outside the range.
struct LMp3BitReader {
  const uint8_t* data = nullptr;
  uint64_t size = 0;  // bytes
  uint64_t pos = 0;   // bits

  [[nodiscard]] uint32_t Peek32() const {
    const uint64_t byte = pos >> 3;
    uint64_t word;
    if (byte + 8 <= size) {
      std::memcpy(&word, data + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      word = 0;
      for (uint64_t i = 0; i < 8; ++i) word = (word << 8) | (byte + i < size ? data[byte + i] : 0);
    }
    return static_cast<uint32_t>((word << (pos & 7)) >> 32);
  }
  uint32_t Get(int count) {  // count ≤ 24
    if (count <= 0) return 0;
    const uint32_t value = Peek32() >> (32 - count);
    pos += static_cast<uint64_t>(count);
    return value;
  }
};

}  // namespace aurivo
