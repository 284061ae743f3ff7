// Builds WAV files byte by byte for reader tests: well-formed and broken ones.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace aurivo::test {

using Bytes = std::vector<uint8_t>;

// Little-endian low 16 bits of v.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian, lowest byte first.
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters, so id must hold at least four.
inline void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk: id, size (the body's unless given), body, pad byte when odd.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t statedSize = -1, bool pad = true) {
  // statedSize lets a test write a size that disagrees with the body, and pad = false leaves an
  // odd body unpadded. A padded 3-byte body gives 8 + 3 + 1 = 12 bytes.
  Bytes b;
  PutId(b, id);
  Put32(b, statedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(statedSize));
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// A fmt body: 16 bytes, then the extra-size field and extra bytes when
// `withExtraField`.
inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& extra = {},
                     bool withExtraField = true) {
  Bytes b;
  // Bytes per sample rounded up, times channels: 4-bit mono gives 1, and 24-bit stereo gives 6.
  const uint32_t align = channels * ((bits + 7) / 8);
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * align);
  Put16(b, align);
  Put16(b, bits);
  // Without the extra field the body is 16 bytes; with it, the body is 18 bytes plus the extra
  // bytes.
  if (withExtraField) {
    Put16(b, static_cast<uint32_t>(extra.size()));
    b.insert(b.end(), extra.begin(), extra.end());
  }
  return b;
}

// WAVE_FORMAT_EXTENSIBLE extra bytes: valid bits, channel mask, sub-format
// GUID {tag-0000-0010-8000-00AA00389B71}.
inline Bytes ExtensibleExtra(uint16_t validBits, uint32_t channelMask, uint16_t subTag) {
  Bytes b;
  Put16(b, validBits);
  Put32(b, channelMask);
  // subTag fills the GUID's first two bytes, and the remaining 14 bytes are fixed.
  Put16(b, subTag);
  const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  b.insert(b.end(), tail, tail + 14);
  return b;
}

// "RIFF", size, "WAVE", then the chunks.
inline Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  PutId(b, "RIFF");
  // The RIFF size covers "WAVE" plus all chunks, hence the added 4.
  Put32(b, static_cast<uint32_t>(body.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Joins byte runs without a RIFF header, for files built outside Riff().
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline Bytes ReadFileBytes(const std::string& path) {
  Bytes b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) b.insert(b.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return b;
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The result of fclose is checked as well, because buffered data may fail to reach the file only
  // at close.
  return std::fclose(f) == 0 && ok;
}

inline uint32_t Get32(const Bytes& b, size_t at) {
  // The top byte is cast first, so shifting it by 24 cannot overflow a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace aurivo::test
