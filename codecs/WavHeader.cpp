/*
 * Writes the WAV header for the program's own recordings and opens and closes those files around
 * it. CreateWavFile writes a provisional header and positions the file at the data. CloseWavFile
 * later calls FinishWavFile, which rewrites the header with the real size, trims the file and adds
 * the pad byte.
 */
#include "codecs/WavHeader.h"

#include <cstring>

#include "platform/Process.h"

namespace aurivo {

using namespace wav;

size_t BuildWavHeader(const LWaveFormat& format, uint32_t dataSize, uint8_t* out) {
  // A zero return tells WriteWavHeader to fail without writing.
  if (format.extraSize > kWaveFormatMaxExtraBytes) return 0;
  const uint16_t extra = format.extraSize;
  Store32(out, kRiffId);
  Store32(out + kRiffSizeOffset, dataSize + kRiffSizeBias + extra);  // wraps by design while provisional
  Store32(out + kWaveIdOffset, kWaveId);
  Store32(out + kFmtIdOffset, kFmtId);
  Store32(out + kFmtSizeOffset, kFmtSizeWithExtraField + extra);
  Store16(out + kFormatTagOffset, format.formatTag);
  Store16(out + kChannelsOffset, format.channels);
  Store32(out + kSampleRateOffset, format.sampleRate);
  Store32(out + kAvgBytesOffset, format.avgBytesPerSec);
  Store16(out + kBlockAlignOffset, format.blockAlign);
  Store16(out + kBitsOffset, format.bitsPerSample);
  Store16(out + kExtraSizeOffset, extra);
  if (extra) std::memcpy(out + kExtraBytesOffset, format.extra.data(), extra);
  // The data chunk header follows the extra bytes directly, so its offset moves with the extra
  // size.
  uint8_t* dataChunk = out + kExtraBytesOffset + extra;
  Store32(dataChunk, kDataId);
  Store32(dataChunk + 4, dataSize);
  return HeaderBytes(extra);
}

bool WriteWavHeader(LFile& file, const LWaveFormat& format, uint32_t dataSize) {
  uint8_t header[kMaxWavHeaderBytes];
  const size_t bytes = BuildWavHeader(format, dataSize, header);
  return bytes != 0 && file.WriteAt(0, header, bytes) == bytes;
}

bool FinishWavFile(LFile& file, const LWaveFormat& format, uint32_t dataSize) {
  // Example: extra size 0 and 1001 data bytes give end = 46 + 1001 = 1047. Because the size is
  // odd, a zero pad byte goes at 1047.
  const uint64_t end = HeaderBytes(format.extraSize) + uint64_t{dataSize};
  bool ok = WriteWavHeader(file, format, dataSize);
  // Every step is attempted even after an earlier one failed, and the result records whether any
  // of them failed.
  if (file.Size() > end) ok = file.Truncate(end) && ok;
  if (dataSize & 1u) {
    const uint8_t pad = 0;
    ok = file.WriteAt(end, &pad, 1) == 1 && ok;
  }
  return ok;
}

bool CreateWavFile(LFile& file, const std::string& path, const LWaveFormat& format) {
  if (!file.Open(path, LFileMode::kCreateTruncate)) return false;
  // The data is written from the header's end, so the position must reach it before the writer's
  // first write.
  if (WriteWavHeader(file, format, ProvisionalDataSize(format.extraSize)) &&
      file.Seek(HeaderBytes(format.extraSize)))
    return true;
  file.Close();
  (void)RemoveFile(path);
  return false;
}

bool CloseWavFile(LFile& file, const std::string& path, const LWaveFormat& format, uint32_t dataSize, bool failed) {
  if (!file.IsOpen()) return false;
  // A failed writer that did get data onto disk still finishes its file normally.
  if (failed && dataSize == 0) {
    file.Close();
    (void)RemoveFile(path);
    return false;
  }
  const bool ok = FinishWavFile(file, format, dataSize);
  file.Close();
  return ok;
}

}  // namespace aurivo
