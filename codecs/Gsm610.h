// GSM 06.10 full-rate speech codec (ETSI EN 300 961), our own fixed-point
// implementation, with this program's float input and output stages.
//
// The core between the input stage (offset compensation, pre-emphasis) and the
// output stage (de-emphasis) is pure 16/32-bit integer arithmetic as the
// standard defines it; only the stage functions touch floats. Frames are 160
// mono samples at 8000 Hz (the WAV block carries whatever rate its header
// says). Encoder and decoder calls allocate nothing and may run on an audio
// thread; one object belongs to one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace aurivo {

inline constexpr int kGsmFrameSamples = 160;
inline constexpr int kGsmSubframeSamples = 40;
inline constexpr int kGsmSubframes = 4;
inline constexpr int kGsmRpePulses = 13;
inline constexpr int kGsmLarCount = 8;
inline constexpr int kGsmFrameBits = 260;
// The standard frame: signature nibble 0xD, then the 260 bits MSB first.
inline constexpr size_t kGsmFrameBytes = 33;
inline constexpr uint8_t kGsmFrameSignature = 0xD;
// WAVE_FORMAT_GSM610 block: two frames, bits packed LSB first, the second
// frame starting at bit 260 (bit 4 of byte 32).
inline constexpr size_t kGsmWavBlockBytes = 65;
inline constexpr int kGsmWavBlockSamples = 2 * kGsmFrameSamples;

// The 76 parameters of one frame, in the standard's transmission order.
// Values are the coded (unsigned) field values.
struct LGsmSubframeParams {
  int16_t lag = 0;         // Nc, 7 bits (40..120 when valid)
  int16_t gain = 0;        // bc, 2 bits
  int16_t grid = 0;        // Mc, 2 bits
  int16_t blockMax = 0;    // xmaxc, 6 bits
  std::array<int16_t, kGsmRpePulses> pulses{};  // xMc, 3 bits each
};

struct LGsmFrameParams {
  std::array<int16_t, kGsmLarCount> lar{};      // LARc, 6 6 5 5 4 4 3 3 bits
  std::array<LGsmSubframeParams, kGsmSubframes> sub{};
};

bool operator==(const LGsmSubframeParams& a, const LGsmSubframeParams& b);
bool operator==(const LGsmFrameParams& a, const LGsmFrameParams& b);

// Bit widths of the LAR codes, in order.
inline constexpr std::array<int, kGsmLarCount> kGsmLarBits = {6, 6, 5, 5, 4, 4, 3, 3};

// Packing. Values wider than their fields are masked to the field width.
void PackGsmFrame(const LGsmFrameParams& params, uint8_t* out33);
// Returns whether the signature nibble was 0xD; the parameters are unpacked
// either way (a corrupt frame decodes to whatever its bits say).
bool UnpackGsmFrame(const uint8_t* in33, LGsmFrameParams& params);
void PackGsmWavBlock(const LGsmFrameParams& first, const LGsmFrameParams& second, uint8_t* out65);
void UnpackGsmWavBlock(const uint8_t* in65, LGsmFrameParams& first, LGsmFrameParams& second);

class LGsmEncoder {
public:
  LGsmEncoder() { Reset(); }
  void Reset();

  // 160 float samples (full scale ±1.0; beyond it clips) → one frame.
  void EncodeFrame(const float* samples, LGsmFrameParams& params);
  // 320 samples → one 65-byte WAV block.
  void EncodeWavBlock(const float* samples, uint8_t* out65);
  // The standard's core alone, on 160 pre-processed 16-bit values (the
  // signal after pre-emphasis). Shares state with EncodeFrame.
  void EncodeCore(const int16_t* preprocessed, LGsmFrameParams& params);

private:
  void InputStage(const float* samples, int16_t* out);
  void ShortTermAnalysis(const std::array<int16_t, kGsmLarCount + 1>& larpp, int16_t* s);
  void EncodeSubframe(const int16_t* d, LGsmSubframeParams& sub);

  // Input stage: offset compensation accumulator (×1024) and last input,
  // pre-emphasis memory.
  int32_t offsetAccumulator_ = 0;
  int32_t previousInput_ = 0;
  int32_t previousCompensated_ = 0;
  // Core: short-term analysis memory u[0..7], previous decoded LARs
  // (1-based), reconstructed short-term residual dp[-120..-1].
  std::array<int16_t, kGsmLarCount> u_{};
  std::array<int16_t, kGsmLarCount + 1> previousLarpp_{};
  std::array<int16_t, 120> dp_{};
};

class LGsmDecoder {
public:
  LGsmDecoder() { Reset(); }
  void Reset();

  // One frame → 160 float samples (full scale 1.0; not clipped).
  void DecodeFrame(const LGsmFrameParams& params, float* out);
  void DecodeStandardFrame(const uint8_t* in33, float* out);
  // One 65-byte WAV block → 320 samples.
  void DecodeWavBlock(const uint8_t* in65, float* out);
  // The standard's core alone: 160 values sr before de-emphasis. Shares
  // state with DecodeFrame.
  void DecodeCore(const LGsmFrameParams& params, int16_t* sr);

private:
  void OutputStage(const int16_t* sr, float* out);

  // Core: long-term synthesis memory drp[-120..-1] and last valid lag,
  // previous decoded LARs (1-based), short-term synthesis memory v[0..8].
  std::array<int16_t, 120> drp_{};
  int16_t lastLag_ = 40;
  std::array<int16_t, kGsmLarCount + 1> previousLarpp_{};
  std::array<int16_t, kGsmLarCount + 1> v_{};
  // Output stage: de-emphasis memory.
  int32_t deemphasis_ = 0;
};

}  // namespace aurivo
