// WAV data through the codec drivers (codecs/CodecDrivers.h): the encode
// sink that writes a compressed WAV file, and the decode source that reads
// one. Both convert through a 16-bit PCM buffer of 8192 frames, about 0.19 s
// at 44100 Hz per conversion call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/CodecDrivers.h"
#include "engine/SoundSink.h"
#include "engine/SoundSource.h"
#include "engine/WaveFormat.h"
#include "platform/File.h"

namespace aurivo {

inline constexpr int32_t kAcmBufferFrames = 8192;

// Writes float frames as a WAV file in `format` (a codec driver's tag, with
// its extra bytes). The header goes out at once with the provisional size of
// a file being written; finishing (destruction or Finish()) converts what is
// left with the stream's end flag, adds the pad byte for an odd data size
// and states the real size. Failed() when no driver converts to the format,
// the file cannot be created, or a write falls short (a full disk: nothing
// more is written, and the header states the whole blocks on disk; a file
// that received no data is removed). Write() allocates nothing; one thread
// uses the sink.
class LAcmEncodeSink final : public LSoundSink {
public:
  LAcmEncodeSink(const std::string& path, const LWaveFormat& format);
  ~LAcmEncodeSink() override;

  void Write(const float* frames, int32_t frameCount) override;
  [[nodiscard]] bool Finish();

  [[nodiscard]] uint64_t DataBytes() const { return dataBytes_; }

private:
  void Append(const uint8_t* bytes, uint32_t count);
  void ConvertBuffer(uint32_t flags);

  std::string path_;
  LWaveFormat target_;
  LCodecStreamHandle stream_;
  LCodecStreamHeader header_;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  uint32_t waiting_ = 0;       // PCM bytes in source_
  uint32_t frameBytes_ = 2;    // of the 16-bit PCM side
  uint64_t dataBytes_ = 0;
  LFile file_;
  bool open_ = false;
  bool shortWrite_ = false;
};

// Decodes the data chunk of a WAV file whose tag a codec driver reads.
//
// Source contract, as for the other file readers: Read() fills the frames
// asked, silence where no data is (before the start, past the end, or not
// yet written); Position() counts frames delivered; Seek() is frame-accurate
// (the block holding the target is decoded afresh and the frames before the
// target discarded) and lands within 0..End(). End() is the length: exact
// once the end of the data was met, before that computed from the data size
// through the codec's block geometry. A file still being written (data size
// 0xFFFFFF01 or more) is followed as it grows, by whole blocks, until its
// writer states the size. A block the driver refuses is skipped together
// with the rest of a quarter of the buffered bytes, so decoding moves on.
// Read, Seek, Position and End allocate nothing; one thread at a time.
class LAcmDecodeSource final : public LSoundSource {
public:
  // `bytes` stands at the first data byte; `dataSize` as the header states it.
  // Flags 5 when no driver decodes the format, 4 without bytes.
  LAcmDecodeSource(const LWaveFormat& format, std::unique_ptr<LByteSource> bytes, uint32_t dataSize);

  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return decodedFrames_ - (decodedCount_ - served_); }
  int64_t End() override;
  void Seek(int64_t frame) override;

  [[nodiscard]] uint16_t FormatTag() const { return format_.formatTag; }

private:
  // Data bytes readable now (re-reading the size field of a growing file).
  uint64_t DataBytes();
  [[nodiscard]] int64_t FramesOf(uint64_t bytes, bool partialBlock) const;
  // Decodes the next piece into the destination buffer; false when nothing
  // more can be decoded now.
  bool Refill();
  void Reset();

  LWaveFormat format_;
  std::unique_ptr<LByteSource> bytes_;
  uint64_t dataStart_ = 0;
  uint32_t statedSize_ = 0;
  bool openEnded_ = false;
  LCodecStreamHandle stream_;
  LCodecStreamHeader header_;
  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  uint32_t frameBytes_ = 2;
  uint32_t blockAlign_ = 1;
  uint32_t blockFrames_ = 1;
  uint32_t sourceFill_ = 0;     // compressed bytes waiting in source_
  uint64_t fileOffset_ = 0;     // data bytes read so far
  int64_t decodedFrames_ = 0;   // frame number after the last decoded frame
  int32_t decodedCount_ = 0;    // frames in destination_
  int32_t served_ = 0;          // of which delivered
  bool atEnd_ = false;          // decoding met the end of the data
  bool totalKnown_ = false;
  int64_t total_ = 0;
};

}  // namespace aurivo
