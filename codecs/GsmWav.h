// GSM 06.10 in WAV files (format tag 49): the writer's block encoder and the
// reader of the data chunk. The WAV writer and reader own the file and its
// header; these classes see only the data chunk. Mono.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/GsmBlockSource.h"
#include "engine/SoundSink.h"

namespace aurivo {

// A data size above this marks a file still being written (its header not
// yet completed): the data then runs to the end of the file.
inline constexpr uint32_t kGsmWavUnknownDataSize = 0xFFFFFF00u;

// Where the encoded data chunk goes; the WAV writer implements it over its
// file, after writing a provisional header.
class LGsmWavOutput {
public:
  virtual ~LGsmWavOutput() = default;
  // Appends bytes to the file; false on a short write.
  [[nodiscard]] virtual bool Append(const uint8_t* bytes, size_t count) = 0;
  // All data is written (`dataBytes` long, the RIFF pad byte already
  // appended when it is odd): complete the header.
  [[nodiscard]] virtual bool Finish(uint32_t dataBytes) = 0;
};

// Buffers mono samples into 320-sample blocks and appends each as 65 bytes.
// Whole blocks in a write are encoded straight from the caller's buffer.
// Write() allocates nothing.
class LGsmWavBlockEncoder {
public:
  explicit LGsmWavBlockEncoder(LGsmWavOutput& output) : output_(output) {}

  void Write(const float* samples, int64_t count);
  // Pads a partial block with zeros and appends it.
  void Flush();

  [[nodiscard]] bool Failed() const { return failed_; }
  [[nodiscard]] uint64_t DataBytes() const { return dataBytes_; }
  [[nodiscard]] int PendingSamples() const { return pending_; }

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
// destruction (or Finish()): the padded last block, the pad byte when the
// data size is odd, then the output's header completion. Failed when the
// output is missing or an append fails.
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

// Reads the data chunk of a tag-49 file: `bytes` positioned at the data
// start, `dataSize` from the header. Length ⌊size ÷ 65⌋ × 320 frames; a size
// above kGsmWavUnknownDataSize, or beyond the end of the file, is replaced
// by what the file holds after the data start.
class LGsmWavSource final : public LGsmBlockSource {
public:
  LGsmWavSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, uint32_t dataSize);

protected:
  void DecodeBlock(const uint8_t* block, float* out) override { decoder_.DecodeWavBlock(block, out); }
};

}  // namespace aurivo
