// GSM 06.10 encoder core: the full-rate encoder of ETSI EN 300 961 clause 4.2
// (LPC analysis, short-term analysis filtering, long-term prediction and RPE
// encoding), in the standard's arithmetic.
#include <algorithm>

#include "codecs/Gsm610Internal.h"

namespace aurivo {

using namespace gsm;

void LGsmEncoder::Reset() {
  offsetAccumulator_ = 0;
  previousInput_ = 0;
  previousCompensated_ = 0;
  u_.fill(0);
  previousLarpp_.fill(0);
  dp_.fill(0);
}

namespace {

// Autocorrelation with dynamic scaling (clause 4.2.4); rescales s in place
// the way the standard does, which the short-term filter then sees.
void Autocorrelation(int16_t* s, std::array<int32_t, 9>& acf) {
  int16_t smax = 0;
  for (int k = 0; k < kGsmFrameSamples; ++k) smax = std::max(smax, Abs(s[k]));
  const int scalauto = smax == 0 ? 0 : 4 - Norm(int32_t{smax} << 16);
  if (scalauto > 0) {
    const int16_t factor = static_cast<int16_t>(16384 >> (scalauto - 1));
    for (int k = 0; k < kGsmFrameSamples; ++k) s[k] = MultR(s[k], factor);
  }
  // After scaling |s| ≤ 2^11, so 160 doubled products stay below 2^31 and
  // the standard's saturating L_add never saturates: a plain sum is exact.
  for (int k = 0; k <= 8; ++k) {
    int32_t sum = 0;
    for (int i = k; i < kGsmFrameSamples; ++i) sum += int32_t{s[i]} * s[i - k];
    acf[k] = sum * 2;
  }
  if (scalauto > 0) {
    // Saturating: a value rounded up to 2^15 would otherwise wrap.
    for (int k = 0; k < kGsmFrameSamples; ++k) s[k] = Saturate(int32_t{s[k]} << scalauto);
  }
}

// Reflection coefficients by the Schur recursion (clause 4.2.5), 1-based.
void SchurRecursion(const std::array<int32_t, 9>& acf, LarArray& r) {
  r.fill(0);
  if (acf[0] == 0) return;
  const int shift = Norm(acf[0]);
  std::array<int16_t, 9> p;
  std::array<int16_t, 9> k{};
  for (int i = 0; i <= 8; ++i)
    p[i] = Saturate(static_cast<int32_t>((int64_t{acf[i]} << shift) >> 16));
  for (int i = 1; i <= 7; ++i) k[9 - i] = p[i];
  for (int n = 1; n <= 8; ++n) {
    if (p[0] < Abs(p[1])) return;  // remaining coefficients stay 0
    r[n] = Div(Abs(p[1]), p[0]);
    if (p[1] > 0) r[n] = Sub(0, r[n]);
    if (n == 8) return;
    p[0] = Add(p[0], MultR(p[1], r[n]));
    for (int m = 1; m <= 8 - n; ++m) {
      p[m] = Add(p[m + 1], MultR(k[9 - m], r[n]));
      k[9 - m] = Add(k[9 - m], MultR(p[m + 1], r[n]));
    }
  }
}

// Reflection coefficients to log-area ratios (clause 4.2.6) and their
// quantisation (clause 4.2.7).
void QuantiseLars(const LarArray& r, std::array<int16_t, kGsmLarCount>& larc) {
  for (int i = 1; i <= kGsmLarCount; ++i) {
    int16_t temp = Abs(r[i]);
    if (temp < 22118) {
      temp = static_cast<int16_t>(temp >> 1);
    } else if (temp < 31130) {
      temp = Sub(temp, 11059);
    } else {
      temp = static_cast<int16_t>(Sub(temp, 26112) << 2);
    }
    const int16_t lar = r[i] < 0 ? Sub(0, temp) : temp;
    temp = Mult(kLarA[i], lar);
    temp = Add(temp, kLarB[i]);
    temp = Add(temp, 256);  // rounding
    int16_t code = static_cast<int16_t>(temp >> 9);
    code = std::clamp(code, kLarMic[i], kLarMac[i]);
    larc[i - 1] = Sub(code, kLarMic[i]);
  }
}

}  // namespace

void LGsmEncoder::EncodeCore(const int16_t* preprocessed, LGsmFrameParams& params) {
  std::array<int16_t, kGsmFrameSamples> s;
  std::copy(preprocessed, preprocessed + kGsmFrameSamples, s.begin());

  std::array<int32_t, 9> acf;
  Autocorrelation(s.data(), acf);
  LarArray r;
  SchurRecursion(acf, r);
  QuantiseLars(r, params.lar);

  // The filter uses the LARs as the decoder will see them.
  LarArray larpp;
  DecodeLars(params.lar, larpp);
  ShortTermAnalysis(larpp, s.data());
  previousLarpp_ = larpp;

  for (int j = 0; j < kGsmSubframes; ++j) EncodeSubframe(s.data() + j * kGsmSubframeSamples, params.sub[j]);
}

// Short-term analysis lattice filter (clause 4.2.10), in place: s becomes
// the short-term residual d.
void LGsmEncoder::ShortTermAnalysis(const LarArray& larpp, int16_t* s) {
  LarArray rp;
  for (int segment = 0; segment < 4; ++segment) {
    InterpolatedReflection(previousLarpp_, larpp, segment, rp);
    for (int k = kSegmentStart[segment]; k < kSegmentStart[segment + 1]; ++k) {
      int16_t di = s[k];
      int16_t sav = di;
      for (int i = 1; i <= kGsmLarCount; ++i) {
        const int16_t temp = Add(u_[i - 1], MultR(rp[i], di));
        di = Add(di, MultR(rp[i], u_[i - 1]));
        u_[i - 1] = sav;
        sav = temp;
      }
      s[k] = di;
    }
  }
}

// One 40-sample sub-frame: long-term prediction (clauses 4.2.11, 4.2.12),
// RPE encoding (4.2.13 to 4.2.15) and the local decoder that updates the
// reconstructed residual (4.2.16 to 4.2.18).
void LGsmEncoder::EncodeSubframe(const int16_t* d, LGsmSubframeParams& sub) {
  constexpr int kN = kGsmSubframeSamples;
  auto past = [this](int index) { return dp_[120 + index]; };  // dp[-120..-1]

  // Lag: the largest cross-correlation with the past residual, on a
  // scaled copy of d.
  int16_t dmax = 0;
  for (int k = 0; k < kN; ++k) dmax = std::max(dmax, Abs(d[k]));
  const int scal = dmax == 0 ? 0 : std::max(0, 6 - Norm(int32_t{dmax} << 16));
  std::array<int16_t, kN> wt;
  for (int k = 0; k < kN; ++k) wt[k] = static_cast<int16_t>(d[k] >> scal);
  int32_t lmax = 0;
  int16_t nc = 40;
  // |wt| ≤ 2^9 and |dp| ≤ 2^15: 40 doubled products stay below 2^31, so
  // a plain sum equals the standard's L_mult/L_add chain.
  for (int lambda = 40; lambda <= 120; ++lambda) {
    const int16_t* history = dp_.data() + 120 - lambda;
    int32_t sum = 0;
    for (int k = 0; k < kN; ++k) sum += int32_t{wt[k]} * history[k];
    sum *= 2;
    if (sum > lmax) {
      nc = static_cast<int16_t>(lambda);
      lmax = sum;
    }
  }
  lmax >>= 6 - scal;

  // Gain: the ratio of correlation to power, against the decision levels.
  int32_t power = 0;
  for (int k = 0; k < kN; ++k) {
    const int16_t value = static_cast<int16_t>(past(k - nc) >> 3);
    power = LAdd(power, LMult(value, value));
  }
  int16_t bc = 0;
  if (lmax <= 0) {
    bc = 0;
  } else if (lmax >= power) {
    bc = 3;
  } else {
    const int shift = Norm(power);
    const int16_t rr = static_cast<int16_t>((lmax << shift) >> 16);
    const int16_t ss = static_cast<int16_t>((power << shift) >> 16);
    for (bc = 0; bc < 3; ++bc)
      if (rr <= Mult(ss, kDlb[bc])) break;
  }

  // Long-term analysis filter: prediction dpp and residual e.
  const int16_t bp = kQlb[bc];
  std::array<int16_t, kN> dpp;
  std::array<int16_t, kN + 10> padded{};  // e with 5 zeros either side
  for (int k = 0; k < kN; ++k) {
    dpp[k] = MultR(bp, past(k - nc));
    padded[k + 5] = Sub(d[k], dpp[k]);
  }

  // Weighting filter H; the 8192 start rounds the ×4-scaled sum.
  std::array<int16_t, kN> x;
  for (int k = 0; k < kN; ++k) {
    int32_t sum = 8192;
    for (int i = 0; i < 11; ++i) sum = LAdd(sum, LMult(padded[k + i], kWeightingH[i]));
    sum = LAdd(sum, sum);
    sum = LAdd(sum, sum);
    x[k] = static_cast<int16_t>(sum >> 16);
  }

  // Grid selection: the decimated sequence of largest energy.
  int32_t em = 0;
  int16_t mc = 0;
  for (int m = 0; m < 4; ++m) {
    int32_t sum = 0;
    for (int i = 0; i < kGsmRpePulses; ++i) {
      const int16_t value = static_cast<int16_t>(x[m + 3 * i] >> 2);
      sum = LAdd(LMult(value, value), sum);
    }
    if (sum > em) {
      mc = static_cast<int16_t>(m);
      em = sum;
    }
  }
  std::array<int16_t, kGsmRpePulses> xm;
  int16_t xmax = 0;
  for (int i = 0; i < kGsmRpePulses; ++i) {
    xm[i] = x[mc + 3 * i];
    xmax = std::max(xmax, Abs(xm[i]));
  }

  // APCM: block maximum as exponent and mantissa, pulses normalised by it.
  int16_t exp = 0;
  int16_t temp = static_cast<int16_t>(xmax >> 9);
  bool itest = false;
  for (int i = 0; i <= 5; ++i) {
    if (temp <= 0) itest = true;
    temp = static_cast<int16_t>(temp >> 1);
    if (!itest) ++exp;
  }
  const int16_t xmaxc = Add(static_cast<int16_t>(xmax >> (exp + 5)), static_cast<int16_t>(exp << 3));
  int16_t mant = 0;
  BlockMaxExponent(xmaxc, exp, mant);
  const int normalise = 6 - exp;
  const int16_t inverseMantissa = kNrfac[mant];
  sub.lag = nc;
  sub.gain = bc;
  sub.grid = mc;
  sub.blockMax = xmaxc;
  for (int i = 0; i < kGsmRpePulses; ++i) {
    int16_t value = Saturate(ShiftLeft(xm[i], normalise));
    value = Mult(value, inverseMantissa);
    sub.pulses[i] = Add(static_cast<int16_t>(value >> 12), 4);
  }

  // Local decoder: reconstructed residual for the next sub-frames' search.
  std::array<int16_t, kN> ep;
  RpeReconstruct(sub, ep.data());
  std::copy(dp_.begin() + kN, dp_.end(), dp_.begin());
  for (int k = 0; k < kN; ++k) dp_[80 + k] = Add(ep[k], dpp[k]);
}

}  // namespace aurivo
