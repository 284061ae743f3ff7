#include "codecs/WavRepair.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/Adpcm.h"
#include "codecs/WavTypes.h"
#include "engine/WaveFormat.h"
#include "platform/File.h"

namespace aurivo {

using namespace wav;

namespace {

// Where the fields to rewrite are, and what the format says about blocks.
struct LWavLayoutFound {
  LWaveFormat format;
  bool haveFormat = false;
  uint64_t factOffset = 0;  // 0: no fact chunk before the data
  uint64_t dataSizeOffset = 0;
  uint64_t dataStart = 0;
  uint32_t dataSize = 0;
};

// Reads the fmt chunk body (16 to 8192 bytes) into a format record.
bool ReadFormat(LFile& file, uint64_t offset, uint32_t size, LWaveFormat* format) {
  if (size < kMinFmtSize || size > kMaxFmtSize) return false;
  std::array<uint8_t, kMaxFmtSize> body{};
  if (file.ReadAt(offset, body.data(), size) != size) return false;
  format->formatTag = Load16(body.data());
  format->channels = Load16(body.data() + 2);
  format->sampleRate = Load32(body.data() + 4);
  format->avgBytesPerSec = Load32(body.data() + 8);
  format->blockAlign = Load16(body.data() + 12);
  format->bitsPerSample = Load16(body.data() + 14);
  format->extraSize = 0;
  if (size > kFmtSizeNoExtra) {
    const uint32_t room = size - kWaveFormatHeaderBytes;
    const uint16_t stated = Load16(body.data() + 16);
    format->extraSize = static_cast<uint16_t>(std::min<uint32_t>({stated, room, kWaveFormatMaxExtraBytes}));
    std::memcpy(format->extra.data(), body.data() + kWaveFormatHeaderBytes, format->extraSize);
  }
  return true;
}

// Walks "RIFF" .. "WAVE" to the data chunk header; false when the file is
// not laid out so.
bool FindLayout(LFile& file, LWavLayoutFound* found) {
  const uint64_t fileSize = file.Size();
  uint8_t preamble[kRiffPreambleBytes];
  if (file.ReadAt(0, preamble, sizeof preamble) != sizeof preamble) return false;
  if (Load32(preamble) != kRiffId || Load32(preamble + kWaveIdOffset) != kWaveId) return false;
  uint64_t at = kRiffPreambleBytes;
  while (at + kChunkHeaderBytes <= fileSize) {
    uint8_t header[kChunkHeaderBytes];
    if (file.ReadAt(at, header, sizeof header) != sizeof header) return false;
    const uint32_t id = Load32(header);
    const uint32_t size = Load32(header + 4);
    const uint64_t body = at + kChunkHeaderBytes;
    if (id == kDataId) {
      found->dataSizeOffset = at + 4;
      found->dataStart = body;
      found->dataSize = size;
      return found->haveFormat;
    }
    if (id == kFmtId) {
      if (!ReadFormat(file, body, size, &found->format)) return false;
      found->haveFormat = true;
    } else if (id == kFactId && size >= kFactLengthBytes) {
      found->factOffset = body;
    }
    at = body + size + (size & 1u);  // chunks keep even offsets
  }
  return false;
}

// Frames in one block of the format; 0 when unknown (the fact chunk is then
// left alone).
uint32_t FramesPerBlock(const LWaveFormat& format) {
  const uint16_t tag = format.EffectiveTag();
  const uint16_t statedPerBlock = format.extraSize >= 2 ? Load16(format.extra.data()) : 0;
  switch (tag) {
    case kWaveFormatPcm:
    case kWaveFormatFloat:
    case kWaveFormatAlaw:
    case kWaveFormatMulaw:
      return 1;
    case kWaveFormatGsm610:
      return statedPerBlock ? statedPerBlock : kGsmSamplesPerBlock;
    case kWaveFormatImaAdpcm:
      if (statedPerBlock) return statedPerBlock;
      return static_cast<uint32_t>(std::max(0, ima::FramesInBlock(format.blockAlign, format.channels)));
    case kWaveFormatAdpcm:
      if (statedPerBlock) return statedPerBlock;
      return static_cast<uint32_t>(std::max(0, msadpcm::FramesInBlock(format.blockAlign, format.channels)));
    default:
      return 0;
  }
}

}  // namespace

LWavRepairResult RepairOpenEndedWav(const std::string& path) {
  LWavLayoutFound found;
  {
    LFile file;
    if (!file.Open(path, LFileMode::kRead)) return LWavRepairResult::kFailed;
    if (!FindLayout(file, &found)) return LWavRepairResult::kNotWav;
    if (found.dataSize < kOpenEndedDataSize) return LWavRepairResult::kComplete;
    if (found.format.blockAlign == 0) return LWavRepairResult::kNotWav;
  }

  LFile file;
  // Open the existing file for writing; it was readable a moment ago.
  if (!file.Open(path, LFileMode::kReadWriteCreate)) return LWavRepairResult::kFailed;
  const uint64_t fileSize = file.Size();
  const uint64_t onDisk = fileSize > found.dataStart ? fileSize - found.dataStart : 0;
  // The repaired sizes must neither read as open-ended again nor overflow
  // the RIFF size.
  const uint64_t riffBias = found.dataStart - kChunkHeaderBytes;
  const uint64_t limit = std::min<uint64_t>(kOpenEndedDataSize - 1, UINT32_MAX - riffBias);
  const uint64_t blockAlign = found.format.blockAlign;
  const uint64_t blocks = std::min(onDisk, limit) / blockAlign;
  const auto dataSize = static_cast<uint32_t>(blocks * blockAlign);

  uint8_t field[4];
  Store32(field, static_cast<uint32_t>(riffBias + dataSize));
  bool written = file.WriteAt(kRiffSizeOffset, field, 4) == 4;
  Store32(field, dataSize);
  written = file.WriteAt(found.dataSizeOffset, field, 4) == 4 && written;
  if (const uint32_t perBlock = FramesPerBlock(found.format); found.factOffset && perBlock) {
    Store32(field, static_cast<uint32_t>(std::min<uint64_t>(blocks * perBlock, UINT32_MAX)));
    written = file.WriteAt(found.factOffset, field, 4) == 4 && written;
  }
  // As a writer finishes: nothing after the data but the pad byte that keeps
  // chunks at even offsets.
  const uint64_t end = found.dataStart + dataSize;
  if (fileSize > end) written = file.Truncate(end) && written;
  if (dataSize & 1u) {
    const uint8_t pad = 0;
    written = file.WriteAt(end, &pad, 1) == 1 && written;
  }
  return written && file.Sync() ? LWavRepairResult::kRepaired : LWavRepairResult::kFailed;
}

}  // namespace aurivo
