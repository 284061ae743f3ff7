// FLAC stream decoder (RFC 9639): metadata, frames, subframes, seeking.
//
// Decodes one frame at a time into per-channel 32-bit integer samples (the
// stream's own values, not scaled). Buffers are sized from STREAMINFO at
// Open(); decoding frames and seeking allocate nothing. The first bad frame
// (CRC mismatch, lost sync, truncation, invalid field) ends the stream: the
// status stays at that error until Rewind() or a seek through the seek table.
//
// Not thread-safe: one thread drives a decoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/FlacBitReader.h"
#include "codecs/FlacTypes.h"

namespace aurivo {

struct LFlacStreamInfo {
  uint32_t minBlockSize = 16;
  uint32_t maxBlockSize = 65535;
  uint32_t minFrameSize = 0;
  uint32_t maxFrameSize = 0;
  uint32_t sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t bitsPerSample = 16;
  uint64_t totalSamples = 0;  // 0: unknown
  std::array<uint8_t, 16> md5{};
};

struct LFlacSeekPoint {
  uint64_t sample = 0;
  uint64_t offset = 0;  // from the first frame header
  uint32_t samples = 0;
};

enum class LFlacOpenResult : uint8_t {
  kOk,
  kCannotOpen,      // no byte source
  kNotFlac,         // no "fLaC" marker, or no usable STREAMINFO / metadata
  kBadParameters,   // STREAMINFO values the decoder does not support
};

enum class LFlacStatus : uint8_t {
  kOk,
  kEndOfStream,     // no more frames (clean end)
  kLostSync,        // no frame header where one must start
  kBadHeader,       // invalid or unsupported frame header field
  kHeaderCrc,       // frame header CRC-8 mismatch
  kBadSubframe,     // invalid subframe or residual field
  kFrameCrc,        // frame CRC-16 mismatch
  kTruncated,       // the input ended inside a frame
  kNotOpen,
};

class LFlacDecoder {
public:
  LFlacDecoder() = default;
  LFlacDecoder(const LFlacDecoder&) = delete;
  LFlacDecoder& operator=(const LFlacDecoder&) = delete;

  // Reads the marker (after any ID3v2 tags) and the metadata, and prepares
  // for the first frame. The decoder owns `input` from here on.
  [[nodiscard]] LFlacOpenResult Open(std::unique_ptr<LByteSource> input);

  [[nodiscard]] const LFlacStreamInfo& StreamInfo() const { return info_; }
  [[nodiscard]] const std::vector<LFlacSeekPoint>& SeekTable() const { return seekTable_; }
  [[nodiscard]] uint64_t FirstFrameOffset() const { return firstFrameOffset_; }

  // Decodes the next frame. On kOk, BlockSize() samples per channel are in
  // Channel(0 .. channels − 1), the first one being sample FrameSample().
  [[nodiscard]] LFlacStatus DecodeFrame();
  [[nodiscard]] LFlacStatus Status() const { return status_; }
  [[nodiscard]] uint32_t BlockSize() const { return blockSize_; }
  [[nodiscard]] uint64_t FrameSample() const { return frameSample_; }
  [[nodiscard]] const int32_t* Channel(uint32_t channel) const { return samples_.data() + size_t(channel) * stride_; }
  // Sample number the next decoded frame starts at.
  [[nodiscard]] uint64_t NextSample() const { return nextSample_; }

  // Back to the first frame with a fresh status.
  [[nodiscard]] bool Rewind();
  // Positions the decoder at or before the frame holding `sample`: through
  // the seek table when it has a usable point, by going on from the current
  // frame when that is not past `sample`, else by rewinding. The caller then
  // decodes frames until one holds `sample`.
  [[nodiscard]] bool SeekNear(uint64_t sample);

private:
  struct FrameHeader {
    uint32_t blockSize = 0;
    uint32_t channels = 0;
    uint8_t assignment = 0;
    uint32_t bitsPerSample = 0;
    bool variableBlockSize = false;
    uint64_t codedNumber = 0;
    size_t bytes = 0;  // header length including the CRC-8
  };

  [[nodiscard]] bool ReadMarker(LByteSource& in);
  [[nodiscard]] LFlacOpenResult ReadMetadata(LByteSource& in);
  [[nodiscard]] bool ReadSeekTable(LByteSource& in, uint32_t length);
  [[nodiscard]] LFlacStatus ParseFrameHeader(const uint8_t* p, size_t available, FrameHeader* header) const;
  [[nodiscard]] LFlacStatus DecodeSubframes(const FrameHeader& header);
  void Decorrelate(const FrameHeader& header);
  [[nodiscard]] LFlacStatus Fail(LFlacStatus status);
  [[nodiscard]] uint64_t HeaderSample(const FrameHeader& header) const;
  [[nodiscard]] bool TrySeekPoint(const LFlacSeekPoint& point);

  std::unique_ptr<LByteSource> input_;
  flac::LFlacBitReader reader_;
  LFlacStreamInfo info_;
  std::vector<LFlacSeekPoint> seekTable_;
  uint64_t firstFrameOffset_ = 0;
  std::vector<int32_t> samples_;   // channels × stride
  std::vector<int64_t> wide_;      // a 33-bit side channel of 32-bit audio
  size_t stride_ = 0;
  uint32_t blockSize_ = 0;
  uint64_t frameSample_ = 0;
  uint64_t nextSample_ = 0;
  LFlacStatus status_ = LFlacStatus::kNotOpen;
};

}  // namespace aurivo
