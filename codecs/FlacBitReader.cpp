/*
 * Builds the CRC-8 table and the slicing-by-4 CRC-16 tables at compile time, and holds the
 * out-of-line parts of the bit reader. Fetch compacts and refills the byte buffer, first folding
 * the bytes consumed since crcStart_ into crc_. Unload returns cache bytes to the buffer so that
 * byte-level calls start at a byte boundary.
 */
#include "codecs/FlacBitReader.h"

#include <array>
#include <cstring>

#include "codecs/FlacTypes.h"

namespace aurivo::flac {

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kCrc8Polynomial : crc << 1);
    table[i] = crc;
  }
  return table;
}

// Slicing-by-4 tables: table[0] is the classic byte table, table[n] advances
// a byte through n further zero bytes, so four bytes fold in one step.
constexpr std::array<std::array<uint16_t, 256>, 4> MakeCrc16Tables() {
  std::array<std::array<uint16_t, 256>, 4> tables{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kCrc16Polynomial : crc << 1);
    tables[0][i] = crc;
  }
  for (int n = 1; n < 4; ++n)
    for (int i = 0; i < 256; ++i) {
      const uint16_t prev = tables[n - 1][i];
      tables[n][i] = static_cast<uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  return tables;
}

constexpr auto kCrc8Table = MakeCrc8Table();
constexpr auto kCrc16Tables = MakeCrc16Tables();

}  // namespace

uint8_t Crc8(const uint8_t* data, size_t bytes) {
  uint8_t crc = 0;
  for (size_t i = 0; i < bytes; ++i) crc = kCrc8Table[crc ^ data[i]];
  return crc;
}

uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t bytes) {
  const auto& t = kCrc16Tables;
  size_t i = 0;
  // In each step the first two bytes meet the two CRC bytes and the last two only select their
  // entries, so four lookups replace four byte updates.
  for (; i + 4 <= bytes; i += 4) {
    const uint8_t a = static_cast<uint8_t>((crc >> 8) ^ data[i]);
    const uint8_t b = static_cast<uint8_t>(crc ^ data[i + 1]);
    crc = static_cast<uint16_t>(t[3][a] ^ t[2][b] ^ t[1][data[i + 2]] ^ t[0][data[i + 3]]);
  }
  for (; i < bytes; ++i) crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[i]]);
  return crc;
}

void LFlacBitReader::Attach(LByteSource* source) {
  source_ = source;
  buffer_.assign(kBufferBytes, 0);
  (void)Reposition(source ? source->Tell() : 0);
}

bool LFlacBitReader::Reposition(uint64_t offset) {
  pos_ = end_ = 0;
  cache_ = 0;
  bits_ = 0;
  crcStart_ = 0;
  crc_ = 0;
  overrun_ = false;
  bufferOffset_ = offset;
  // A missing source or a failed seek marks the end of input, so later reads overrun to zeros.
  endOfInput_ = !source_ || !source_->Seek(offset);
  return !endOfInput_;
}

bool LFlacBitReader::Fetch() {
  if (endOfInput_) return false;
  const size_t consumed = ConsumedIndex();
  if (crcStart_ < consumed) crc_ = Crc16(crc_, buffer_.data() + crcStart_, consumed - crcStart_);
  // Bytes still wholly or partly in the cache are kept, so Unload can step pos_ back over them.
  const size_t kept = end_ - consumed;
  if (consumed) std::memmove(buffer_.data(), buffer_.data() + consumed, kept);
  bufferOffset_ += consumed;
  pos_ -= consumed;
  end_ = kept;
  crcStart_ = 0;
  const size_t got = source_->Read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    endOfInput_ = true;
    return false;
  }
  end_ += got;
  return true;
}

void LFlacBitReader::RefillSlow() {
  // Loads single bytes while one more fits (56 bits or fewer held); if input ends, bits_ stays
  // short and the caller checks it.
  while (bits_ <= 56) {
    if (pos_ == end_ && !Fetch()) return;
    cache_ |= uint64_t(buffer_[pos_++]) << (56 - bits_);
    bits_ += 8;
  }
}

uint32_t LFlacBitReader::ReadUnary() {
  uint64_t zeros = 0;
  for (;;) {
    if (cache_ != 0) {
      // Bits below bits_ are zero, so a nonzero cache holds its stop bit among the valid bits.
      const unsigned z = static_cast<unsigned>(__builtin_clzll(cache_));
      cache_ <<= z;
      cache_ <<= 1;
      bits_ -= z + 1;
      zeros += z;
      return zeros > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(zeros);
    }
    // Only zeros were left: count them all and refill; if there are still no bits, the stop bit
    // never came.
    zeros += bits_;
    bits_ = 0;
    Refill();
    if (bits_ == 0) {
      Exhausted();
      return 0;
    }
  }
}

void LFlacBitReader::Unload() {
  AlignToByte();
  // Example: 20 valid bits lose 4 to alignment, and the 16 bits left send pos_ back 2 bytes.
  pos_ -= bits_ / 8;
  cache_ = 0;
  bits_ = 0;
}

size_t LFlacBitReader::PeekBytes(const uint8_t** data, size_t bytes) {
  Unload();
  while (end_ - pos_ < bytes && Fetch()) {
  }
  *data = buffer_.data() + pos_;
  return end_ - pos_ < bytes ? end_ - pos_ : bytes;
}

void LFlacBitReader::SkipBytes(size_t bytes) {
  Unload();
  pos_ += bytes <= end_ - pos_ ? bytes : end_ - pos_;
}

void LFlacBitReader::StartCrc() {
  Unload();
  crcStart_ = pos_;
  crc_ = 0;
}

uint16_t LFlacBitReader::FrameCrc() {
  Unload();
  // Only bytes since the last fold are added, and crcStart_ moves up so a second call does not
  // count them twice.
  if (crcStart_ < pos_) crc_ = Crc16(crc_, buffer_.data() + crcStart_, pos_ - crcStart_);
  crcStart_ = pos_;
  return crc_;
}

}  // namespace aurivo::flac
