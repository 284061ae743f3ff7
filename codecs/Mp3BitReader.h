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

  // The next 64 − (pos mod 8) bits, first bit highest; the rest are zero.
  [[nodiscard]] uint64_t Peek64() const {
    const uint64_t byte = pos >> 3;
    uint64_t word;
    if (byte + 8 <= size) {
      std::memcpy(&word, data + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      word = 0;
      for (uint64_t i = 0; i < 8; ++i) word = (word << 8) | (byte + i < size ? data[byte + i] : 0);
    }
    return word << (pos & 7);
  }
  [[nodiscard]] uint32_t Peek32() const { return static_cast<uint32_t>(Peek64() >> 32); }
  uint32_t Get(int count) {  // count ≤ 24
    if (count <= 0) return 0;
    const uint32_t value = Peek32() >> (32 - count);
    pos += static_cast<uint64_t>(count);
    return value;
  }
};

// The reader's next bits held in a register, for the Huffman loops: reading
// memory again for every code word would lengthen the chain from one code's
// length to the next code's lookup. Keeps the reader's position current.
struct LMp3BitCache {
  LMp3BitReader* reader;
  uint64_t window = 0;  // next bits, first bit highest
  int held = 0;         // valid bits in `window`

  explicit LMp3BitCache(LMp3BitReader* r) : reader(r) { Refill(); }
  void Refill() {
    window = reader->Peek64();
    held = 64 - static_cast<int>(reader->pos & 7);
  }
  // At least 32 valid bits from here on.
  void Ensure32() {
    if (held < 32) Refill();
  }
  [[nodiscard]] uint32_t Peek32() const { return static_cast<uint32_t>(window >> 32); }
  void Skip(int count) {  // count ≤ 32 and ≤ held
    window <<= count;
    held -= count;
    reader->pos += static_cast<uint64_t>(count);
  }
};

}  // namespace aurivo
