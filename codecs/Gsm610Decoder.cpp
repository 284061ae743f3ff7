// GSM 06.10 decoder core: the full-rate decoder of ETSI EN 300 961 clause 4.3
// (RPE decoding, long-term and short-term synthesis) in the standard's
// arithmetic.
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

}  // namespace aurivo
