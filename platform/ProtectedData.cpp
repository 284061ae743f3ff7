/*
 * Provides an MD5 digest, an RC4 stream cipher and a text protection built on both. The key is the
 * first kDerivedKeyBytes bytes of the MD5 of a fixed built-in phrase, followed by zero bytes up to
 * 16. ProtectText runs a fresh RC4 over a copy of the text, so applying it twice gives the text
 * back; UnprotectText uses that and then requires valid UTF-8.
 */
#include "platform/ProtectedData.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/Utf8.h"

namespace aurivo {

namespace {

// RFC 1321, 3.4: per-round shift amounts and the sine-derived constants T[i].
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr uint8_t kPassPhrase[10] = {'k', 'v', 'e', 'm', 'r', 'o', 't', 'a', 'q', 'i'};
constexpr size_t kDerivedKeyBytes = 5;  // a 40-bit default RC4 key length

// n is always a kShift entry between 4 and 23, so the right shift by 32 - n never reaches 32,
// which would be undefined.
uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// RFC 1321, 3.4: one 64-byte block, words little-endian.
void Md5Block(uint32_t state[4], const uint8_t* block) {
  uint32_t m[16];
  for (int k = 0; k < 16; ++k)
    m[k] = uint32_t{block[4 * k]} | uint32_t{block[4 * k + 1]} << 8 | uint32_t{block[4 * k + 2]} << 16 |
           uint32_t{block[4 * k + 3]} << 24;
  // Each of the 64 steps rotates the roles of a, b, c and d; the four groups of 16 differ in f and
  // in the word order g, e.g. i = 17 gives g = (85 + 1) % 16 = 6.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t f;
    uint32_t g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t rotated = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::array<uint8_t, 16> Md5(std::span<const uint8_t> data) {
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  size_t offset = 0;
  // Whole 64-byte blocks are taken straight from the input; the remaining 0 to 63 bytes go to
  // tail.
  for (; data.size() - offset >= 64; offset += 64) Md5Block(state, data.data() + offset);

  // RFC 1321, 3.1-3.2: a 1 bit, zeros to 56 mod 64, then the bit length.
  uint8_t tail[128] = {};
  const size_t rest = data.size() - offset;
  if (rest) std::memcpy(tail, data.data() + offset, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length must fit after the rest: rest 55 fits one block (55 + 1 +
  // 8 = 64), rest 56 needs two.
  const size_t tailLength = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  // The bit length is stored little-endian in the last 8 bytes, modulo 2^64.
  for (int k = 0; k < 8; ++k) tail[tailLength - 8 + k] = static_cast<uint8_t>(bits >> (8 * k));
  for (size_t block = 0; block < tailLength; block += 64) Md5Block(state, tail + block);

  std::array<uint8_t, 16> digest;
  // Each state word gives four digest bytes, low byte first.
  for (int k = 0; k < 16; ++k) digest[k] = static_cast<uint8_t>(state[k / 4] >> (8 * (k % 4)));
  return digest;
}

LRc4::LRc4(std::span<const uint8_t> key) {
  const uint8_t zero = 0;
  // An empty key becomes one zero byte, so the modulo below never divides by zero; keys over 256
  // bytes are cut because the schedule reads at most 256.
  if (key.empty()) key = std::span<const uint8_t>(&zero, 1);
  if (key.size() > 256) key = key.first(256);
  for (size_t k = 0; k < 256; ++k) state_[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (size_t k = 0; k < 256; ++k) {
    // j wraps modulo 256 through the uint8_t cast.
    j = static_cast<uint8_t>(j + state_[k] + key[k % key.size()]);
    std::swap(state_[k], state_[j]);
  }
}

// i_ and j_ persist between calls, so splitting data over several Apply calls gives the same bytes
// as one call.
void LRc4::Apply(std::span<uint8_t> data) {
  for (uint8_t& byte : data) {
    i_ = static_cast<uint8_t>(i_ + 1);
    j_ = static_cast<uint8_t>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    byte ^= state_[static_cast<uint8_t>(state_[i_] + state_[j_])];
  }
}

std::array<uint8_t, 16> ProtectionKey() {
  const std::array<uint8_t, 16> digest = Md5(kPassPhrase);
  std::array<uint8_t, 16> key{};
  // Only the first kDerivedKeyBytes digest bytes are copied; the other key bytes stay zero and are
  // still fed to RC4.
  for (size_t k = 0; k < kDerivedKeyBytes; ++k) key[k] = digest[k];
  return key;
}

std::string ProtectText(std::string_view text) {
  // Computed once on the first call; C++ initializes a function-local static once even when first
  // calls race.
  static const std::array<uint8_t, 16> key = ProtectionKey();
  std::string out(text);
  // A new cipher each call restarts the keystream, which is what makes protecting twice return the
  // input.
  LRc4 cipher(key);
  cipher.Apply(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

bool UnprotectText(std::string_view stored, std::string* text) {
  std::string plain = ProtectText(stored);  // RC4 is its own inverse
  // UTF-8 validity is the only check; on failure *text is left unchanged, and a null text only
  // checks.
  if (!IsValidUtf8(plain)) return false;
  if (text) *text = std::move(plain);
  return true;
}

}  // namespace aurivo
