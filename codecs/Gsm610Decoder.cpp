// GSM 06.10 decoder: the full-rate decoder of ETSI EN 300 961 clause 4.3
// (RPE decoding, long-term and short-term synthesis) in the standard's
// arithmetic, then the program's own de-emphasis output stage.
#include <algorithm>

#include "codecs/Gsm610Internal.h"

namespace aurivo {

using namespace gsm;

void LGsmDecoder::Reset() {
  drp_.fill(0);
  lastLag_ = 40;
  previousLarpp_.fill(0);
  v_.fill(0);
  deemphasis_ = 0;
}

void LGsmDecoder::DecodeCore(const LGsmFrameParams& params, int16_t* sr) {
  constexpr int kN = kGsmSubframeSamples;
  std::array<int16_t, kGsmFrameSamples> wt;

  for (int j = 0; j < kGsmSubframes; ++j) {
    const LGsmSubframeParams& sub = params.sub[j];
    std::array<int16_t, kN> erp;
    RpeReconstruct(sub, erp.data());

    // Long-term synthesis (clause 4.3.2); an out-of-range lag repeats the
    // last valid one.
    int16_t lag = static_cast<int16_t>(sub.lag & 127);
    if (lag < 40 || lag > 120) lag = lastLag_;
    lastLag_ = lag;
    const int16_t gain = kQlb[sub.gain & 3];
    int16_t* out = wt.data() + j * kN;
    for (int k = 0; k < kN; ++k) out[k] = Add(erp[k], MultR(gain, drp_[120 + k - lag]));
    std::copy(drp_.begin() + kN, drp_.end(), drp_.begin());
    std::copy(out, out + kN, drp_.begin() + 80);
  }

  // Short-term synthesis lattice filter (clauses 4.3.3, 4.3.4).
  LarArray larpp;
  DecodeLars(params.lar, larpp);
  LarArray rrp;
  for (int segment = 0; segment < 4; ++segment) {
    InterpolatedReflection(previousLarpp_, larpp, segment, rrp);
    for (int k = kSegmentStart[segment]; k < kSegmentStart[segment + 1]; ++k) {
      int16_t sri = wt[k];
      for (int i = 1; i <= kGsmLarCount; ++i) {
        sri = Sub(sri, MultR(rrp[9 - i], v_[8 - i]));
        v_[9 - i] = Add(v_[8 - i], MultR(rrp[9 - i], sri));
      }
      sr[k] = sri;
      v_[0] = sri;
    }
  }
  previousLarpp_ = larpp;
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
