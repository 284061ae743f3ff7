// A sound source over a sequence of fixed-size GSM 06.10 blocks: the raw
// ".gsm" file (33-byte frames of 160 samples) and the data chunk of a
// WAVE_FORMAT_GSM610 file (65-byte blocks of 320 samples). Mono.
//
// Source contract, as for every file reader: Read() fills the frames asked,
// with silence beyond the data; Position() counts frames delivered from the
// data and never passes End(); Seek() is sample-accurate and clamped to
// 0..End(). Seeking resets the decoder and decodes the block holding the
// target, so the audio after a seek equals a fresh decode from that block.
// Read, Seek, Position and End allocate nothing; one thread at a time.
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
  int64_t End() override;
  void Seek(int64_t frame) override;

protected:
  // Null bytes: flags 4 (cannot open). No data until SetData().
  LGsmBlockSource(std::unique_ptr<LByteSource> bytes, int32_t sampleRate, int blockBytes, int blockSamples);
  // Blocks start at `dataStart`; ⌊dataBytes ÷ blockBytes⌋ of them are read.
  void SetData(uint64_t dataStart, uint64_t dataBytes);
  // Whole blocks readable now; a source following a growing file overrides it.
  virtual int64_t BlocksAvailable() { return blockCount_; }
  virtual void DecodeBlock(const uint8_t* block, float* out) = 0;

  [[nodiscard]] LByteSource* Bytes() const { return bytes_.get(); }
  [[nodiscard]] uint64_t DataStart() const { return dataStart_; }
  [[nodiscard]] int BlockBytes() const { return blockBytes_; }
  // Call after moving the byte source elsewhere (re-reading a header field).
  void ForgetFileOffset() { fileOffset_ = ~uint64_t{0}; }

  LGsmDecoder decoder_;

private:
  void DecodeNext(float* out);

  std::unique_ptr<LByteSource> bytes_;
  uint64_t dataStart_ = 0;
  int blockBytes_;
  int blockSamples_;
  int64_t blockCount_ = 0;
  int64_t position_ = 0;
  int64_t nextBlock_ = 0;     // block the next decode reads
  uint64_t fileOffset_ = 0;   // where the byte source stands
  int buffered_ = 0;          // decoded samples not yet served, at the end of blockBuffer_
  std::array<uint8_t, kGsmWavBlockBytes> raw_{};
  std::array<float, kGsmWavBlockSamples> blockBuffer_{};
};

}  // namespace aurivo
