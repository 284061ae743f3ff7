// Big-endian bit reader over an LByteSource for the FLAC frame decoder.
//
// Bits come from a 64-bit cache, left-aligned: the next bit to read is bit 63
// and every bit below the valid count is zero, so a count of leading zeros
// finds a unary stop bit directly. The cache is refilled from a byte buffer
// that is refilled from the byte source when it runs dry. Bytes consumed since
// StartCrc() are folded into the frame CRC-16 as the buffer moves, so frames
// of any size are checked without holding them whole.
//
// Running out of input is a state (Overrun()), not an error path: reads then
// return zeros and the caller checks the flag at frame level. Buffers are
// allocated once by Attach(); nothing here allocates afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/ByteSource.h"

namespace aurivo::flac {

uint8_t Crc8(const uint8_t* data, size_t bytes);
uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t bytes);

class LFlacBitReader {
public:
  static constexpr size_t kBufferBytes = 64 * 1024;

  // Reads from `source` (not owned) starting at its current position.
  void Attach(LByteSource* source);
  // Moves to an absolute byte offset and empties the buffer.
  [[nodiscard]] bool Reposition(uint64_t offset);
  // Absolute offset of the first byte not yet fully consumed.
  [[nodiscard]] uint64_t Tell() const { return bufferOffset_ + ConsumedIndex(); }

  // Byte-level access at a byte boundary (drops any partial byte): makes up
  // to `bytes` bytes readable and returns how many are (fewer only at the end).
  size_t PeekBytes(const uint8_t** data, size_t bytes);
  void SkipBytes(size_t bytes);  // at most what PeekBytes returned

  // Frame CRC-16 over the bytes from StartCrc() to the current byte boundary.
  void StartCrc();
  [[nodiscard]] uint16_t FrameCrc();

  [[nodiscard]] bool Overrun() const { return overrun_; }
  void ClearOverrun() { overrun_ = false; }

  // n in 0..32.
  uint32_t ReadBits(unsigned n) {
    if (n == 0) return 0;
    if (bits_ < n) {
      Refill();
      if (bits_ < n) return Exhausted();
    }
    const uint32_t v = static_cast<uint32_t>(cache_ >> (64 - n));
    cache_ <<= n;
    bits_ -= n;
    return v;
  }

  // Two's complement value of n bits, n in 0..32.
  int32_t ReadSigned(unsigned n) {
    if (n == 0) return 0;
    const uint32_t v = ReadBits(n) << (32 - n);
    return static_cast<int32_t>(v) >> (32 - n);
  }

  // Two's complement value of n bits, n in 0..33 (a side channel of 32-bit audio).
  int64_t ReadSigned64(unsigned n) {
    if (n <= 32) return ReadSigned(n);
    const uint64_t high = ReadBits(n - 32);
    const uint64_t v = ((high << 32) | ReadBits(32)) << (64 - n);
    return static_cast<int64_t>(v) >> (64 - n);
  }

  // Number of 0 bits before the next 1 bit (which is consumed).
  uint32_t ReadUnary();

  // Rice-coded residuals (RFC 9639 section 9.2.7.2) with parameter k ≤ 30.
  // False when the input ran out or a value does not fit 32 bits.
  template <class T>
  bool ReadRice(T* out, uint32_t count, unsigned k);

  void AlignToByte() {
    const unsigned partial = bits_ & 7;
    cache_ <<= partial;
    bits_ -= partial;
  }

private:
  [[nodiscard]] size_t ConsumedIndex() const { return pos_ - (bits_ + 7) / 8; }
  void Refill() {
    if (end_ - pos_ >= 8) {
      const uint8_t* p = buffer_.data() + pos_;
      const uint64_t word = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                            (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                            (uint64_t(p[6]) << 8) | uint64_t(p[7]);
      const unsigned n = (63 - bits_) >> 3;  // whole bytes that fit
      if (n == 0) return;
      cache_ |= (word >> (64 - 8 * n)) << (64 - 8 * n - bits_);
      pos_ += n;
      bits_ += 8 * n;
    } else {
      RefillSlow();
    }
  }
  void RefillSlow();
  // Moves the unconsumed bytes to the front and reads more; false at the end.
  bool Fetch();
  // Empties the cache back into the buffer at a byte boundary.
  void Unload();
  uint32_t Exhausted() {
    overrun_ = true;
    cache_ = 0;
    bits_ = 0;
    return 0;
  }

  LByteSource* source_ = nullptr;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;   // next byte to load into the cache
  size_t end_ = 0;   // bytes held in the buffer
  uint64_t bufferOffset_ = 0;
  uint64_t cache_ = 0;
  unsigned bits_ = 0;
  size_t crcStart_ = 0;
  uint16_t crc_ = 0;
  bool endOfInput_ = false;
  bool overrun_ = false;
};

template <class T>
bool LFlacBitReader::ReadRice(T* out, uint32_t count, unsigned k) {
  uint64_t cache = cache_;
  unsigned bits = bits_;
  for (uint32_t i = 0; i < count; ++i) {
    if (bits < 32) {
      cache_ = cache, bits_ = bits;
      Refill();
      cache = cache_, bits = bits_;
    }
    uint64_t q;
    if (cache != 0) {
      const unsigned zeros = static_cast<unsigned>(__builtin_clzll(cache));
      q = zeros;
      cache <<= zeros;
      cache <<= 1;
      bits -= zeros + 1;
    } else {
      cache_ = cache, bits_ = bits;
      q = ReadUnary();
      cache = cache_, bits = bits_;
      if (overrun_) return false;
    }
    if (bits < k) {
      cache_ = cache, bits_ = bits;
      Refill();
      cache = cache_, bits = bits_;
      if (bits < k) {
        Exhausted();
        return false;
      }
    }
    uint64_t value = q << k;
    if (k) {
      value |= cache >> (64 - k);
      cache <<= k;
      bits -= k;
    }
    if (value > 0xFFFFFFFFu) {
      cache_ = cache, bits_ = bits;
      return false;
    }
    const uint32_t v = static_cast<uint32_t>(value);
    out[i] = static_cast<T>(static_cast<int32_t>((v >> 1) ^ (0u - (v & 1))));
  }
  cache_ = cache, bits_ = bits;
  return true;
}

}  // namespace aurivo::flac
