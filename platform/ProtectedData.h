// Protection of stored secrets (passwords, access tokens).
//
// This is obfuscation compatible with the values the program has always
// stored, not strong encryption: RC4 with a 40-bit key derived from a fixed
// pass phrase. The key is made as a base cryptographic provider derives a
// default-length RC4 key from an MD5 hash: the first 5 digest bytes followed
// by 11 zero bytes, 16 key bytes in all. Every value is enciphered with a
// fresh RC4 state, so the key stream restarts at each value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace aurivo {

// MD5 message digest (RFC 1321).
std::array<uint8_t, 16> Md5(std::span<const uint8_t> data);

// The RC4 stream cipher (as described in RFC 6229's test-vector document).
class LRc4 {
public:
  // Keys of 1 to 256 bytes; an empty key is treated as a single zero byte.
  explicit LRc4(std::span<const uint8_t> key);
  // Combines the next key-stream bytes with `data` in place.
  void Apply(std::span<uint8_t> data);

private:
  std::array<uint8_t, 256> state_{};
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

// The 16-byte RC4 key of protected values.
std::array<uint8_t, 16> ProtectionKey();

// Enciphers UTF-8 text for storage.
std::string ProtectText(std::string_view text);
// Deciphers stored bytes. False when the result is not valid UTF-8 (the
// value was not made by ProtectText, or is damaged).
[[nodiscard]] bool UnprotectText(std::string_view stored, std::string* text);

}  // namespace aurivo
