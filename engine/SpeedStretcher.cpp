#include "engine/SpeedStretcher.h"

#include "engine/PhaseMath.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace aurivo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Peaks more than this far below the frame's largest bin are ignored (dB).
constexpr long kPeakFloorDb = -40;
// Share of a region's energy-weighted time position beyond which an onset
// is taken to be coming (0 = frame start, about 1 = frame end).
constexpr double kTransientMeasure = 0.7;

using phase::Principal;

// True when round(20·log10(ratio)) > kPeakFloorDb. The bound compares
// directly; only a ratio within rounding of it takes the logarithm.
bool AboveFloor(double ratio) {
  static const double bound = std::pow(10.0, (kPeakFloorDb - 0.5) / 20.0);
  if (ratio > bound * (1 + 1e-9)) return true;
  if (ratio < bound * (1 - 1e-9)) return false;
  return std::lround(20.0 * std::log10(ratio)) > kPeakFloorDb;
}

// --- array kernels, compiled for wider vectors where the CPU has them ------

// The frame under both windows, halves swapped (the centre becomes time 0):
// the analysis window's product as real part, the time-weighted one's as
// imaginary part.
AURIVO_VECTOR_CLONES
void WindowFrame(const float* frame, const double* analysis, const double* timed, int n, double* re, double* im) {
  const int half = n / 2;
  for (int i = 0; i < half; ++i) {
    re[i + half] = frame[i] * analysis[i];
    im[i + half] = frame[i] * timed[i];
  }
  for (int i = half; i < n; ++i) {
    re[i - half] = frame[i] * analysis[i];
    im[i - half] = frame[i] * timed[i];
  }
}

// Two real signals went in as one complex transform Z = X + iT; they come
// apart by symmetry: X_k = (Z_k + conj Z_{N−k})/2, T_k = (Z_k − conj Z_{N−k})/2i.
AURIVO_VECTOR_CLONES
void SeparateSpectra(const double* __restrict zr, const double* __restrict zi, int n, double* __restrict xr,
                     double* __restrict xi, double* __restrict tr, double* __restrict ti,
                     double* __restrict magnitude) {
  xr[0] = zr[0];
  xi[0] = 0;
  tr[0] = zi[0];
  ti[0] = 0;
  magnitude[0] = std::fabs(zr[0]);
  for (int k = 1; k < n / 2; ++k) {
    const double re = 0.5 * (zr[k] + zr[n - k]);
    const double im = 0.5 * (zi[k] - zi[n - k]);
    xr[k] = re;
    xi[k] = im;
    tr[k] = 0.5 * (zi[k] + zi[n - k]);
    ti[k] = 0.5 * (zr[n - k] - zr[k]);
    magnitude[k] = std::sqrt(re * re + im * im);
  }
}

// Phase of every bin and its instantaneous frequency against the previous
// frame's phase: ω_k = 2πk/N + princ(φ_k − φ'_k − Ha·2πk/N)/Ha.
AURIVO_VECTOR_CLONES
void PhasesAndFrequencies(const double* re, const double* im, const double* previousPhase, int bins, int n,
                          double hop, double* phaseOut, double* frequency) {
  const double binStep = kTwoPi / n;
  for (int k = 0; k < bins; ++k) {
    const double phase = phase::Atan2(im[k], re[k]);
    phaseOut[k] = phase;
    const double expected = binStep * k;
    frequency[k] = expected + Principal(phase - previousPhase[k] - hop * expected) / hop;
  }
}

// Magnitude (in re) and phase (in im) to cartesian, in place.
AURIVO_VECTOR_CLONES
void PolarToCartesian(double* re, double* im, int bins) {
  for (int k = 0; k < bins; ++k) {
    double sine, cosine;
    phase::SinCos(im[k], &sine, &cosine);
    const double magnitude = re[k];
    re[k] = magnitude * cosine;
    im[k] = magnitude * sine;
  }
}

// Output hop frames [from, from + frames) of one channel:
// (1 − j/Hs)·previous[j] + (j/Hs)·latest[j], interleaved into `out`.
AURIVO_VECTOR_CLONES
void Crossfade(const double* previous, const double* latest, int32_t from, int32_t frames, double hop, float* out,
               int stride) {
  const double step = 1.0 / hop;
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t j = from + i;
    const double t = j * step;
    out[static_cast<size_t>(i) * stride] = static_cast<float>((1.0 - t) * previous[j] + t * latest[j]);
  }
}

}  // namespace

int StretchFrameSize(int32_t rate) {
  const int64_t wanted = static_cast<int64_t>(rate) / 32 - static_cast<int64_t>(rate) / 128;
  int bits = 3;
  while ((int64_t{1} << bits) < wanted && bits < 26) ++bits;
  return 1 << bits;
}

int StretchAnalysisHop(double factor, int frameSize) {
  const double hop = std::round(factor * frameSize / 8.0);  // std::round: half away from zero
  return std::max(1, static_cast<int>(hop));
}

struct LSpeedStretcher::Channel {
  float* ring = nullptr;
  double* frame[2] = {};  // synthesis frames; newest_ picks the newest
  // What the previous frame left per bin, double-buffered so that a frame
  // reads only its predecessor's values while it writes its own.
  double* analysisPhase[2] = {};
  double* synthesisPhase[2] = {};
  double* frequency[2] = {};
  double* magnitude[2] = {};
  int stored = 0;  // index of the predecessor's arrays
  double* outRe = nullptr;  // synthesised bins 0..N/2−1
  double* outIm = nullptr;
  int32_t* previousPeaks = nullptr;
  int32_t previousPeakCount = 0;
  int32_t* previousRegionOf = nullptr;
  uint8_t* transient = nullptr;  // per-bin mark: this peak met an onset
  bool firstFrame = true;
};

LSpeedStretcher::LSpeedStretcher(LSoundSourceRef input, bool positionScaling, double factor)
    : LSoundSource(input->SampleRate(), input->Channels(),
                   input->Resolution() >= 8.0f ? 16.0f : 2.0f * input->Resolution()),
      input_(std::move(input)),
      positionScaling_(positionScaling),
      factor_(factor),
      fft_(0) {
  if (flags_ == kSourceOk) flags_ = input_->Flags();
  if (flags_ != kSourceOk) return;
  if (!(factor > 0.0 && factor <= kMaxFactor)) {
    flags_ = kSourceInvalid;
    return;
  }
  frameSize_ = StretchFrameSize(sampleRate_);
  bins_ = frameSize_ / 2;
  synthesisHop_ = frameSize_ / 8;
  analysisHop_ = StretchAnalysisHop(factor, frameSize_);
  if (!Allocate()) {
    flags_ = kSourceOutOfMemory;
    return;
  }
  BuildWindows();
  Restart(std::max<int64_t>(0, input_->Position()));
}

LSpeedStretcher::~LSpeedStretcher() = default;

bool LSpeedStretcher::Allocate() {
  const size_t n = static_cast<size_t>(frameSize_);
  const size_t k = static_cast<size_t>(bins_);
  const size_t channels = channels_;
  // The ring holds 5 s, and always at least two frames.
  ringFrames_ = std::max<int64_t>(int64_t{5} * sampleRate_, int64_t{2} * frameSize_);
  if (ringFrames_ * static_cast<int64_t>(channels) * static_cast<int64_t>(sizeof(float)) > kMaxRingBytes) return false;
  ring_.reset(new (std::nothrow) float[static_cast<size_t>(ringFrames_) * channels]);
  if (!ring_) return false;

  fft_ = LFft(frameSize_);
  if (fft_.Failed()) return false;
  const size_t perChannelDoubles = 2 * n + 8 * k + 2 * k;
  const size_t sharedDoubles = 3 * n + 2 * n + 2 * k + 2 * k + 4 * k;
  doubles_.reset(new (std::nothrow) double[perChannelDoubles * channels + sharedDoubles]);
  const size_t perChannelInts = 2 * k;
  const size_t sharedInts = 4 * k + 1;
  ints_.reset(new (std::nothrow) int32_t[perChannelInts * channels + sharedInts]);
  bytes_.reset(new (std::nothrow) uint8_t[k * channels]);
  interleaved_.reset(new (std::nothrow) float[n * channels]);
  channels_data_.reset(new (std::nothrow) Channel[channels]);
  if (!doubles_ || !ints_ || !bytes_ || !interleaved_ || !channels_data_) return false;

  std::fill_n(doubles_.get(), perChannelDoubles * channels + sharedDoubles, 0.0);
  std::fill_n(ints_.get(), perChannelInts * channels + sharedInts, 0);
  std::fill_n(bytes_.get(), k * channels, uint8_t{0});
  double* d = doubles_.get();
  int32_t* i = ints_.get();
  auto take = [](auto*& cursor, size_t count) {
    auto* start = cursor;
    cursor += count;
    return start;
  };
  for (size_t c = 0; c < channels; ++c) {
    Channel& ch = channels_data_[c];
    ch.ring = ring_.get() + c * static_cast<size_t>(ringFrames_);
    for (int b = 0; b < 2; ++b) {
      ch.frame[b] = take(d, n);
      ch.analysisPhase[b] = take(d, k);
      ch.synthesisPhase[b] = take(d, k);
      ch.frequency[b] = take(d, k);
      ch.magnitude[b] = take(d, k);
    }
    ch.outRe = take(d, k);
    ch.outIm = take(d, k);
    ch.previousPeaks = take(i, k);
    ch.previousRegionOf = take(i, k);
    ch.transient = bytes_.get() + c * k;
  }
  analysisWindow_ = take(d, n);
  transientWindow_ = take(d, n);
  synthesisWindow_ = take(d, n);
  workRe_ = take(d, n);
  workIm_ = take(d, n);
  spectrumRe_ = take(d, k);
  spectrumIm_ = take(d, k);
  timedRe_ = take(d, k);
  timedIm_ = take(d, k);
  magnitude_ = take(d, k);
  phase_ = take(d, k);
  unwrapped_ = take(d, k);
  frequency_ = take(d, k);
  peaks_ = take(i, k);
  regionStart_ = take(i, k + 1);
  regionOf_ = take(i, k);
  marks_ = take(i, k);
  return true;
}

void LSpeedStretcher::BuildWindows() {
  const int n = frameSize_;
  const double scale = 1.0 / std::sqrt(std::max(factor_, 0.2));
  // Output gain of the crossfaded frames for this analysis hop.
  const double gain = 1.0 / std::sqrt(2.0 * n / analysisHop_) + 1.2;
  for (int i = 0; i < n; ++i) {
    const double hann = (1.0 - fft_.Cos(i)) / 2.0;
    analysisWindow_[i] = std::sin(i * kPi / (n - 1)) * scale;
    transientWindow_[i] = i * hann;
    // The inverse transform is unscaled: ÷ N here.
    synthesisWindow_[i] = gain * hann / n;
  }
}

void LSpeedStretcher::ReadInput(int32_t frames) {
  const int channels = channels_;
  const int32_t silent = static_cast<int32_t>(std::clamp<int64_t>(-inputCursor_, 0, frames));
  std::memset(interleaved_.get(), 0, static_cast<size_t>(silent) * channels * sizeof(float));
  if (silent < frames) input_->Read(interleaved_.get() + static_cast<size_t>(silent) * channels, frames - silent);
  for (int c = 0; c < channels; ++c) {
    float* to = channels_data_[c].ring + filled_;
    const float* from = interleaved_.get() + c;
    for (int32_t f = 0; f < frames; ++f) to[f] = from[static_cast<size_t>(f) * channels];
  }
  filled_ += frames;
  inputCursor_ += frames;
}

void LSpeedStretcher::Restart(int64_t inputFrame) {
  // The frame before the first one: [p − Ha − N/2, p − Ha + N/2).
  const int64_t start = inputFrame - analysisHop_ - bins_;
  input_->Seek(std::max<int64_t>(0, start));
  inputCursor_ = start;
  readPosition_ = 0;
  filled_ = 0;
  ReadInput(frameSize_);
  centre_ = inputFrame - analysisHop_;
  ProduceFrame();
  hopOffset_ = 0;
}

void LSpeedStretcher::ProduceFrame() {
  const int n = frameSize_;
  const int hop = analysisHop_;
  readPosition_ += hop;
  if (readPosition_ + n > ringFrames_) {
    const int64_t keep = filled_ - readPosition_;
    for (int c = 0; c < channels_; ++c) {
      float* ring = channels_data_[c].ring;
      std::memmove(ring, ring + readPosition_, static_cast<size_t>(keep) * sizeof(float));
    }
    filled_ = keep;
    readPosition_ = 0;
  }
  ReadInput(hop);
  centre_ += hop;

  for (int c = 0; c < channels_; ++c) {
    Channel& channel = channels_data_[c];
    Analyse(channel);
    FindPeaksAndRegions();
    if (peakCount_ == 0)
      SynthesisePlain(channel);
    else
      SynthesiseLocked(channel);
    // The synthesis left magnitude and phase in the output bins.
    PolarToCartesian(channel.outRe, channel.outIm, bins_);
    channel.stored ^= 1;
  }
  newest_ ^= 1;
  for (int c = 0; c + 1 < channels_; c += 2) InverseTransform(&channels_data_[c], &channels_data_[c + 1]);
  if (channels_ % 2) InverseTransform(&channels_data_[channels_ - 1], nullptr);
}

void LSpeedStretcher::Analyse(Channel& channel) {
  const int n = frameSize_;
  WindowFrame(channel.ring + readPosition_, analysisWindow_, transientWindow_, n, workRe_, workIm_);
  fft_.Forward(workRe_, workIm_);
  SeparateSpectra(workRe_, workIm_, n, spectrumRe_, spectrumIm_, timedRe_, timedIm_, magnitude_);
  PhasesAndFrequencies(spectrumRe_, spectrumIm_, channel.analysisPhase[channel.stored], bins_, n, analysisHop_,
                       phase_, frequency_);
}

AURIVO_VECTOR_CLONES
void LSpeedStretcher::FindPeaksAndRegions() {
  const int half = bins_;
  double largest = 0;
  for (int k = 0; k < half; ++k) largest = std::max(largest, magnitude_[k]);
  peakCount_ = 0;
  if (largest > 0) {
    // Local maxima: a rise (or a flat stretch after one) into a fall.
    bool rising = false;
    for (int k = 1; k < half; ++k) {
      if (magnitude_[k] > magnitude_[k - 1]) {
        rising = true;
      } else if (magnitude_[k] < magnitude_[k - 1]) {
        if (rising && AboveFloor(magnitude_[k - 1] / largest))
          peaks_[peakCount_++] = k - 1;
        rising = false;
      }
    }
  }
  if (peakCount_ == 0) return;
  // Region boundaries: between two peaks, the first bin whose frequency is
  // at least as close to the right peak's as to the left peak's.
  regionStart_[0] = 1;
  for (int32_t p = 0; p + 1 < peakCount_; ++p) {
    const int32_t left = peaks_[p], right = peaks_[p + 1];
    int32_t boundary = right;
    for (int32_t b = left + 1; b < right; ++b) {
      if (std::fabs(frequency_[b] - frequency_[right]) <= std::fabs(frequency_[b] - frequency_[left])) {
        boundary = b;
        break;
      }
    }
    regionStart_[p + 1] = boundary;
  }
  regionStart_[peakCount_] = half;
  regionOf_[0] = 0;
  for (int32_t r = 0; r < peakCount_; ++r)
    for (int32_t k = regionStart_[r]; k < regionStart_[r + 1]; ++k) regionOf_[k] = r;
}

AURIVO_VECTOR_CLONES
void LSpeedStretcher::SynthesisePlain(Channel& channel) {
  const int half = bins_;
  const int before = channel.stored, now = before ^ 1;
  const double* previousSynthesis = channel.synthesisPhase[before];
  double* synthesis = channel.synthesisPhase[now];
  const double hop = synthesisHop_;
  channel.outRe[0] = channel.outIm[0] = 0;
  synthesis[0] = previousSynthesis[0];
  for (int k = 1; k < half; ++k) {
    const double psi = Principal(previousSynthesis[k] + hop * frequency_[k]);
    channel.outRe[k] = magnitude_[k];
    channel.outIm[k] = psi;
    synthesis[k] = psi;
  }
  std::memcpy(channel.analysisPhase[now], phase_, sizeof(double) * half);
  // Frequencies and magnitudes too, so that a transient region in the next
  // frame repeats this frame and not an older one.
  std::memcpy(channel.frequency[now], frequency_, sizeof(double) * half);
  std::memcpy(channel.magnitude[now], magnitude_, sizeof(double) * half);
  channel.firstFrame = true;
}

AURIVO_VECTOR_CLONES
void LSpeedStretcher::SynthesiseLocked(Channel& channel) {
  const int n = frameSize_;
  const int half = bins_;
  const int before = channel.stored, now = before ^ 1;
  const double* previousPhase = channel.analysisPhase[before];
  const double* previousSynthesis = channel.synthesisPhase[before];
  const double* previousFrequency = channel.frequency[before];
  const double* previousMagnitude = channel.magnitude[before];
  double* analysisPhase = channel.analysisPhase[now];
  double* synthesis = channel.synthesisPhase[now];
  double* frequency = channel.frequency[now];
  double* magnitude = channel.magnitude[now];
  const double analysisHop = analysisHop_;
  const double synthesisHop = synthesisHop_;

  if (channel.firstFrame) {
    std::memcpy(channel.previousPeaks, peaks_, sizeof(int32_t) * peakCount_);
    channel.previousPeakCount = peakCount_;
    std::memcpy(channel.previousRegionOf, regionOf_, sizeof(int32_t) * half);
    channel.firstFrame = false;
  }
  // Phases unwrapped across the bins.
  double offset = 0;
  unwrapped_[0] = phase_[0];
  for (int k = 1; k < half; ++k) {
    const double step = phase_[k] - phase_[k - 1];
    if (step > kPi)
      offset -= kTwoPi;
    else if (step < -kPi)
      offset += kTwoPi;
    unwrapped_[k] = phase_[k] + offset;
  }
  // Bin 0 belongs to no region: it carries over and stays silent.
  channel.outRe[0] = channel.outIm[0] = 0;
  analysisPhase[0] = phase_[0];
  synthesis[0] = previousSynthesis[0];
  frequency[0] = frequency_[0];
  magnitude[0] = magnitude_[0];

  const double spread = synthesisHop / (3.0 * analysisHop) + 2.0 / 3.0;
  // Onset marks are set after all regions have looked at the previous ones.
  int32_t markCount = 0;
  for (int32_t r = 0; r < peakCount_; ++r) {
    const int32_t begin = regionStart_[r], end = regionStart_[r + 1];
    const int32_t peak = peaks_[r];
    const int32_t previousPeak = channel.previousPeaks[channel.previousRegionOf[peak]];
    // Where the energy of the region sits in time.
    double cross = 0, energy = 0;
    for (int32_t j = begin; j < end; ++j) {
      cross += spectrumRe_[j] * timedRe_[j] + spectrumIm_[j] * timedIm_[j];
      energy += spectrumRe_[j] * spectrumRe_[j] + spectrumIm_[j] * spectrumIm_[j];
    }
    const double measure = energy > 0 ? cross / (n * energy) : 0.0;
    const double expected = kTwoPi * peak / n;
    const double peakFrequency =
        expected + Principal(phase_[peak] - previousPhase[previousPeak] - analysisHop * expected) / analysisHop;
    const double peakSynthesis = previousSynthesis[previousPeak] + synthesisHop * peakFrequency;
    if (measure > kTransientMeasure) {
      // An onset is coming: repeat the previous frame here so that it is not
      // smeared ahead of its time.
      marks_[markCount++] = peak;
      for (int32_t j = begin; j < end; ++j) {
        const double psi = Principal(previousSynthesis[j] + synthesisHop * previousFrequency[j]);
        channel.outRe[j] = previousMagnitude[j];
        channel.outIm[j] = psi;
        synthesis[j] = psi;
      }
    } else {
      for (int32_t j = begin; j < end; ++j) {
        const double psi = Principal(peakSynthesis + spread * (unwrapped_[j] - unwrapped_[peak]));
        channel.outRe[j] = magnitude_[j];
        channel.outIm[j] = psi;
        synthesis[j] = psi;
      }
    }
    for (int32_t j = begin; j < end; ++j) {
      analysisPhase[j] = phase_[j];
      frequency[j] = peakFrequency;
      magnitude[j] = magnitude_[j];
    }
    if (measure <= kTransientMeasure && channel.transient[previousPeak]) {
      // The onset has passed: its region starts afresh.
      for (int32_t j = begin; j < end; ++j) synthesis[j] = analysisPhase[j] = 0;
      channel.transient[previousPeak] = 0;
    }
  }
  std::memcpy(channel.previousRegionOf, regionOf_, sizeof(int32_t) * half);
  std::memcpy(channel.previousPeaks, peaks_, sizeof(int32_t) * peakCount_);
  channel.previousPeakCount = peakCount_;
  for (int32_t m = 0; m < markCount; ++m) channel.transient[marks_[m]] = 1;
}

void LSpeedStretcher::InverseTransform(Channel* first, Channel* second) {
  const int n = frameSize_;
  const int half = bins_;
  // Conjugate-symmetric spectra of two channels go in as one complex
  // spectrum (first + i·second); the real and imaginary parts come out as
  // the two frames.
  for (int k = 0; k < half; ++k) {
    const double ar = first->outRe[k], ai = first->outIm[k];
    const double br = second ? second->outRe[k] : 0.0, bi = second ? second->outIm[k] : 0.0;
    workRe_[k] = ar - bi;
    workIm_[k] = ai + br;
    if (k > 0) {
      workRe_[n - k] = ar + bi;   // conj(a) + i·conj(b)
      workIm_[n - k] = -ai + br;
    }
  }
  workRe_[half] = workIm_[half] = 0;
  fft_.Inverse(workRe_, workIm_);
  double* a = first->frame[newest_];
  double* b = second ? second->frame[newest_] : nullptr;
  for (int i = 0; i < n; ++i) {
    const int from = (i + half) & (n - 1);
    a[i] = workRe_[from] * synthesisWindow_[i];
    if (b) b[i] = workIm_[from] * synthesisWindow_[i];
  }
}

void LSpeedStretcher::Emit(float* out, int32_t from, int32_t frames) {
  const int n = frameSize_;
  const int older = newest_ ^ 1;
  for (int c = 0; c < channels_; ++c)
    Crossfade(channels_data_[c].frame[older] + 5 * n / 8, channels_data_[c].frame[newest_] + n / 2, from, frames,
              synthesisHop_, out + c, channels_);
}

void LSpeedStretcher::Read(float* out, int32_t frameCount) {
  if (!out || frameCount <= 0) return;
  if (flags_ != kSourceOk) {
    std::memset(out, 0, static_cast<size_t>(frameCount) * channels_ * sizeof(float));
    return;
  }
  int32_t done = 0;
  while (done < frameCount) {
    if (hopOffset_ >= synthesisHop_) {
      ProduceFrame();
      hopOffset_ = 0;
    }
    const int32_t frames = std::min(frameCount - done, synthesisHop_ - hopOffset_);
    Emit(out + static_cast<size_t>(done) * channels_, hopOffset_, frames);
    hopOffset_ += frames;
    done += frames;
  }
}

int64_t LSpeedStretcher::Position() {
  if (flags_ != kSourceOk) return input_->Position();
  const int64_t reached = std::max<int64_t>(0, centre_ + int64_t{hopOffset_} * analysisHop_ / synthesisHop_);
  return positionScaling_ ? static_cast<int64_t>(std::llround(reached / factor_)) : reached;
}

int64_t LSpeedStretcher::End() {
  const int64_t end = input_->End();
  if (flags_ != kSourceOk || !positionScaling_) return end;
  return static_cast<int64_t>(std::llround(end / factor_));
}

void LSpeedStretcher::Seek(int64_t frame) {
  const int64_t target = std::max<int64_t>(0, frame);
  if (flags_ != kSourceOk) {
    input_->Seek(target);
    return;
  }
  Restart(positionScaling_ ? target * analysisHop_ / synthesisHop_ : target);
}

}  // namespace aurivo
