// The float edges of the GSM 06.10 codec: the encoder's input stage and the
// decoder's output stage, which take the place of the standard's 13-bit
// scaling, and the entry points that wrap the integer core with them. The
// only file of the codec that touches floating point.
#include <algorithm>

#include "codecs/Gsm610Internal.h"

namespace aurivo {

using namespace gsm;

// Float input to the 16-bit signal the core expects: offset compensation (a
// DC-blocking pole at 1023/1024, accumulator scaled by 1024) and
// pre-emphasis by 880/1024. The standard does the same on 13-bit input.
void LGsmEncoder::InputStage(const float* samples, int16_t* out) {
  constexpr float kScale = 524288.0f;  // 2^19: full scale
  for (int k = 0; k < kGsmFrameSamples; ++k) {
    float x = samples[k];
    // Clip to full scale (NaN reads as silence): keeps the accumulator,
    // which peaks at 2^30 for a full-scale input, inside 32 bits.
    if (!(x >= -1.0f)) x = x < 0.0f ? -1.0f : 0.0f;
    if (x > 1.0f) x = 1.0f;
    const int32_t c = static_cast<int32_t>(x * kScale);
    int64_t acc = int64_t{offsetAccumulator_} + (int64_t{c} - previousInput_) * 1024;
    const int64_t e = (acc + 512) >> 10;
    acc -= e;
    offsetAccumulator_ = static_cast<int32_t>(acc);
    previousInput_ = c;
    const int64_t emphasised = (e - ((int64_t{previousCompensated_} * 880 + 512) >> 10) + 16) >> 5;
    previousCompensated_ = static_cast<int32_t>(e);
    // A full-scale step exceeds 16 bits after pre-emphasis: saturate rather
    // than wrap, which would flip the sign of the peak.
    out[k] = Saturate(static_cast<int32_t>(std::clamp<int64_t>(emphasised, kMinWord, kMaxWord)));
  }
}

void LGsmEncoder::EncodeFrame(const float* samples, LGsmFrameParams& params) {
  std::array<int16_t, kGsmFrameSamples> s;
  InputStage(samples, s.data());
  EncodeCore(s.data(), params);
}

void LGsmEncoder::EncodeWavBlock(const float* samples, uint8_t* out65) {
  LGsmFrameParams first;
  LGsmFrameParams second;
  EncodeFrame(samples, first);
  EncodeFrame(samples + kGsmFrameSamples, second);
  PackGsmWavBlock(first, second, out65);
}

// De-emphasis by 880/1024 on the value scaled to 2^19 full scale; the float
// keeps the headroom (a corrupt frame may exceed full scale, unclipped).
void LGsmDecoder::OutputStage(const int16_t* sr, float* out) {
  constexpr float kScale = 1.0f / 524288.0f;  // 2^-19
  for (int k = 0; k < kGsmFrameSamples; ++k) {
    // The product is taken in 64 bits: at a sustained low-frequency peak the
    // memory reaches about 7.5e6, and × 880 exceeds 32 bits.
    const int32_t a = sr[k] * 32 + static_cast<int32_t>((int64_t{deemphasis_} * 880 + 512) >> 10);
    deemphasis_ = a;
    out[k] = static_cast<float>(a) * kScale;
  }
}

void LGsmDecoder::DecodeFrame(const LGsmFrameParams& params, float* out) {
  std::array<int16_t, kGsmFrameSamples> sr;
  DecodeCore(params, sr.data());
  OutputStage(sr.data(), out);
}

void LGsmDecoder::DecodeStandardFrame(const uint8_t* in33, float* out) {
  LGsmFrameParams params;
  (void)UnpackGsmFrame(in33, params);  // a bad signature decodes anyway
  DecodeFrame(params, out);
}

void LGsmDecoder::DecodeWavBlock(const uint8_t* in65, float* out) {
  LGsmFrameParams first;
  LGsmFrameParams second;
  UnpackGsmWavBlock(in65, first, second);
  DecodeFrame(first, out);
  DecodeFrame(second, out + kGsmFrameSamples);
}

}  // namespace aurivo
