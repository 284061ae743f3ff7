/*
 * Converts the stored WAV format choice to and from its fixed little-endian byte block and reads
 * and writes it on disk. Encode and decode place each field at a fixed offset, and decode rejects
 * records without a tag, a rate or channels. LoadWavFormat and SaveWavFormat wrap them with file
 * access.
 */
#include "codecs/WavFormatFile.h"

#include <cstdio>
#include <cstring>

#include "platform/File.h"
#include "platform/Folders.h"

namespace aurivo {
namespace {

// Low byte first. Example: 44100 (0x0000AC44) is stored as 44 AC 00 00.
void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, static_cast<uint16_t>(v)); Put16(p + 2, static_cast<uint16_t>(v >> 16)); }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

constexpr int kManufacturerOffset = 1024;
constexpr int kProductOffset = 1026;

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

std::string WavFormatFilePath() { return UserSettingsFolder() + "/" + kWavFormatFileName; }

LWaveFormatBlock DefaultWavFormatBlock() { return {LWaveFormat::Pcm(44100, 2, 16), 0, 0}; }

std::array<uint8_t, kWaveFormatStoredBytes> EncodeWavFormatBlock(const LWaveFormatBlock& block) {
  std::array<uint8_t, kWaveFormatStoredBytes> bytes{};
  const LWaveFormat& f = block.format;
  Put16(&bytes[0], f.formatTag);
  Put16(&bytes[2], f.channels);
  Put32(&bytes[4], f.sampleRate);
  Put32(&bytes[8], f.avgBytesPerSec);
  Put16(&bytes[12], f.blockAlign);
  Put16(&bytes[14], f.bitsPerSample);
  // A larger extra size is cut to the record's room, and the stored size matches the bytes copied.
  const uint16_t extra = f.extraSize > kWaveFormatMaxExtraBytes ? kWaveFormatMaxExtraBytes : f.extraSize;
  Put16(&bytes[16], extra);
  // Extra bytes beyond the size stay zero from the value-initialised array.
  std::memcpy(&bytes[kWaveFormatHeaderBytes], f.extra.data(), extra);
  Put16(&bytes[kManufacturerOffset], block.manufacturerId);
  Put16(&bytes[kProductOffset], block.productId);
  return bytes;
}

bool DecodeWavFormatBlock(const uint8_t* bytes, LWaveFormatBlock& block) {
  LWaveFormat f;
  f.formatTag = Get16(bytes);
  f.channels = Get16(bytes + 2);
  f.sampleRate = Get32(bytes + 4);
  // Validation comes before any field is stored, so on failure `block` is left untouched.
  if (f.formatTag == 0 || f.sampleRate == 0 || (f.channels & 0xFF) == 0) return false;
  f.avgBytesPerSec = Get32(bytes + 8);
  f.blockAlign = Get16(bytes + 12);
  f.bitsPerSample = Get16(bytes + 14);
  const uint16_t extra = Get16(bytes + 16);
  f.extraSize = extra > kWaveFormatMaxExtraBytes ? kWaveFormatMaxExtraBytes : extra;
  f.extra.fill(0);
  std::memcpy(f.extra.data(), bytes + kWaveFormatHeaderBytes, f.extraSize);
  block.format = f;
  block.manufacturerId = Get16(bytes + kManufacturerOffset);
  block.productId = Get16(bytes + kProductOffset);
  return true;
}

bool LoadWavFormat(const std::string& path, LWaveFormatBlock& block) {
  if (!EndsWith(path, ".wff")) return false;
  LFile file;
  if (!file.Open(path, LFileMode::kRead)) return false;
  std::array<uint8_t, kWaveFormatStoredBytes> bytes{};
  // A short file fails the load. Partial records are never used.
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
  // Decoding goes into a copy, so the caller's block changes only on success.
  LWaveFormatBlock read = block;
  if (!DecodeWavFormatBlock(bytes.data(), read)) return false;
  block = read;
  return true;
}

bool SaveWavFormat(const std::string& path, const LWaveFormatBlock& block) {
  if (!CreateFolderPath(ParentFolder(path))) return false;
  const auto bytes = EncodeWavFormatBlock(block);
  // The data goes to path + ".tmp", is synced and then renamed over the old file. On any failure
  // the temporary file is removed and the old file is left as it was.
  const std::string temporary = path + ".tmp";
  LFile file;
  if (!file.Open(temporary, LFileMode::kCreateTruncate)) return false;
  const bool written = file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Sync();
  file.Close();
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace aurivo
