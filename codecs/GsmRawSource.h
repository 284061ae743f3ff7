// The raw ".gsm" reader: headerless 33-byte GSM 06.10 frames, 8000 Hz mono,
// ⌊size ÷ 33⌋ × 160 samples (a trailing partial frame is ignored).
#pragma once

#include <memory>

#include "codecs/GsmBlockSource.h"

namespace aurivo {

inline constexpr int32_t kGsmRawSampleRate = 8000;

class LGsmRawSource final : public LGsmBlockSource {
public:
  // Reads the whole of `bytes` as frames; null gives flags 4 (cannot open).
  explicit LGsmRawSource(std::unique_ptr<LByteSource> bytes);

protected:
  void DecodeBlock(const uint8_t* block, float* out) override { decoder_.DecodeStandardFrame(block, out); }
};

// A counted source over a raw GSM byte stream.
LSoundSourceRef OpenGsmRawSource(std::unique_ptr<LByteSource> bytes);

}  // namespace aurivo
