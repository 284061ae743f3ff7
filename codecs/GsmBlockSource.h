// A sound source over a sequence of fixed-size GSM 06.10 blocks: the raw
// ".gsm" file (33-byte frames of 160 samples) and the data chunk of a
// WAVE_FORMAT_GSM610 file (65-byte blocks of 320 samples). Mono.
//
// Positions before the start and beyond the length read as silence. Seeking
// resets the decoder and decodes the block holding the target, so the audio
// after a seek equals a fresh decode from that block. Read() allocates
// nothing; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "codecs/ByteSource.h"
#include "codecs/Gsm610.h"
#include "engine/SoundSource.h"

namespace aurivo {

// Peak magnitude a GSM decode may reach relative to full scale.
inline constexpr float kGsmResolution = 32767.0f / 16384.0f;

class LGsmBlockSource : public LSoundSource {
public:
  void Read(float* out, int32_t frameCount) override;
  int64_t Position() override { return position_; }
  int64_t End() override { return length_; }
  void Seek(int64_t frame) override;

  [[nodiscard]] int64_t BlockCount() const { return blockCount_; }

protected:
  // Null bytes: flags 4 (cannot open). No data until SetData().
  LGsmBlockSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, int blockBytes, int blockSamples);
  // Blocks start at `dataStart`; ⌊dataBytes ÷ blockBytes⌋ of them are read.
  void SetData(uint64_t dataStart, uint64_t dataBytes);
  [[nodiscard]] LByteSource* Bytes() const { return bytes_.get(); }

  virtual void DecodeBlock(const uint8_t* block, float* out) = 0;

  LGsmDecoder decoder_;

private:
  void DecodeNext(float* out);

  std::unique_ptr<LByteSource> bytes_;
  uint64_t dataStart_ = 0;
  int blockBytes_;
  int blockSamples_;
  int64_t blockCount_ = 0;
  int64_t length_ = 0;
  int64_t position_ = 0;
  int64_t nextBlock_ = 0;     // block the next decode reads
  uint64_t fileOffset_ = 0;   // where the byte source stands
  int buffered_ = 0;          // decoded samples not yet served, at the end of blockBuffer_
  std::array<uint8_t, kGsmWavBlockBytes> raw_{};
  std::array<float, kGsmWavBlockSamples> blockBuffer_{};
};

}  // namespace aurivo
