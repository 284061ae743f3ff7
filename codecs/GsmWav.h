// GSM 06.10 in WAV files (format tag 49, mono): the writer, built from a
// block encoder over an abstract output, and the reader of the data chunk.
// The WAV writer factory and reader reach them through the codec seam.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/GsmBlockSource.h"
#include "codecs/WavReader.h"
#include "engine/SoundSink.h"
#include "engine/WaveFormat.h"

namespace aurivo {

// Where the encoded data chunk goes; the file writer implements it after
// writing a provisional header, tests over memory.
class LGsmWavOutput {
public:
  virtual ~LGsmWavOutput() = default;
  // Appends data bytes; false on a short write.
  [[nodiscard]] virtual bool Append(const uint8_t* bytes, size_t count) = 0;
  // All data is written: complete the file (the header with `dataBytes`, and
  // the RIFF pad byte when that is odd).
  [[nodiscard]] virtual bool Finish(uint32_t dataBytes) = 0;
};

// Buffers mono samples into 320-sample blocks and appends each as 65 bytes;
// whole blocks in a write are encoded straight from the caller's buffer.
// Write() allocates nothing. A failed append, or a data chunk that would
// pass the 0xFFFFFF00 bytes a RIFF header can state, fails the encoder and
// stops appending.
class LGsmWavBlockEncoder {
public:
  explicit LGsmWavBlockEncoder(LGsmWavOutput& output) : output_(output) {}

  void Write(const float* samples, int64_t count);
  // Pads a partial block with zeros and appends it.
  void Flush();

  [[nodiscard]] bool Failed() const { return failed_; }
  [[nodiscard]] uint64_t DataBytes() const { return dataBytes_; }

private:
  void Emit(const float* samples);

  LGsmWavOutput& output_;
  LGsmEncoder encoder_;
  std::array<float, kGsmWavBlockSamples> pendingSamples_{};
  std::array<uint8_t, kGsmWavBlockBytes> block_{};
  int pending_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

// The WAV GSM writer as a sink: mono at `sampleRate`. Finishes on
// destruction (or Finish()): the padded last block, then the output's
// completion. Failed when the output is missing or an append fails.
class LGsmWavSink final : public LSoundSink {
public:
  LGsmWavSink(int32_t sampleRate, std::unique_ptr<LGsmWavOutput> output);
  ~LGsmWavSink() override;

  void Write(const float* frames, int32_t frameCount) override;
  [[nodiscard]] bool Finish();

  [[nodiscard]] uint64_t DataBytes() const { return encoder_ ? encoder_->DataBytes() : 0; }

private:
  std::unique_ptr<LGsmWavOutput> output_;
  std::unique_ptr<LGsmWavBlockEncoder> encoder_;
  bool finished_ = false;
};

// The format record of the files the writer makes: tag 49, mono, block
// alignment 65, 0 bits, 2 extra bytes holding 320 samples per block.
LWaveFormat GsmWavFormat(uint32_t sampleRate);

// Creates (or overwrites) `path` as a tag-49 WAV file at `sampleRate`. The
// header states a provisional size while the sink is open, so the growing
// file can be read; the real size is written at finish. A file that cannot
// be created, or a rate of 0, gives a failed sink.
LSoundSinkRef CreateGsmWavWriter(const std::string& path, uint32_t sampleRate);

// Reads the data chunk of a tag-49 file: `bytes` positioned at the data
// start, `dataSize` as the header states it. Length ⌊size ÷ 65⌋ × 320 frames,
// limited to the whole blocks on disk; a size from 0xFFFFFF01 up marks a file
// still being written, followed as it grows until its size is stated (the
// size field is the 4 bytes before the data).
class LGsmWavSource final : public LGsmBlockSource {
public:
  LGsmWavSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, uint32_t dataSize);

protected:
  int64_t BlocksAvailable() override;
  void DecodeBlock(const uint8_t* block, float* out) override { decoder_.DecodeWavBlock(block, out); }

private:
  [[nodiscard]] int64_t BlocksOnDisk();

  bool openEnded_ = false;
  int64_t statedBlocks_ = 0;
};

// The source for a parsed tag-49 file (`bytes` at the data), or an error
// source with flag 5 when the record is not one this codec reads (not mono,
// block alignment other than 65, samples per block other than 320).
LSoundSourceRef OpenGsmWavSource(std::unique_ptr<LByteSource> bytes, const LWavLayout& layout);

}  // namespace aurivo
