/*
 * Builds a gain matrix from input channels to output channels once, keeps its non-zero entries as
 * a route list, and applies that list to each frame. SpeakerOf names each channel position,
 * ChannelOf finds the output channel for a speaker, and MultiChannelMatrix puts each input on its
 * matching output or folds it onto neighbouring speakers, then scales down rows whose gains sum
 * above 1. Build derives mono output from the two-channel matrix and flattens the matrix into
 * routes_. Process either takes a fixed path for 2 → 1 and 1 → 2 or walks routes_, and Gain sums
 * routes_; neither changes any state after construction.
 */
#include "engine/ChannelConvert.h"

#include <cmath>
#include <cstring>

namespace aurivo {

namespace {

// Speakers; kExtra + i stands for channel i (≥ 8) of an unnamed layout.
enum Speaker : int {
  // Values 0..7 equal the channel indices of the 8-channel layout, which lets SpeakerOf return the
  // index itself for most counts.
  kLeft, kRight, kCentre, kLfe, kSurroundLeft, kSurroundRight, kSideLeft, kSideRight, kMono, kExtra
};

constexpr float kMinus3dB = 0.70710678f;  // 1/√2, ITU-R BS.775 centre and surround gain

// Only mono and quad differ from the 7.1 index order; index must lie in [0, channels), which both
// callers keep. Index 8 or above gives kExtra + index, a value no other position shares, so such a
// channel matches only the same index of an output with at least index + 1 channels.
int SpeakerOf(int channels, int index) {
  switch (channels) {
    case 1: return kMono;
    case 4: {
      constexpr int quad[4] = {kLeft, kRight, kSurroundLeft, kSurroundRight};
      return quad[index];
    }
    default: return index < 8 ? index : kExtra + index;
  }
}

// Output channel carrying `speaker`, or −1.
int ChannelOf(int channels, int speaker) {
  // This is a linear search that returns the first match. On a 1-channel output only kMono
  // matches, and quad has no C, LFE or side speaker, so those lookups return −1.
  for (int i = 0; i < channels; ++i) {
    if (SpeakerOf(channels, i) == speaker) return i;
  }
  return -1;
}

// Gains [out][in] for an output with left and right (any count but 1).
std::vector<float> MultiChannelMatrix(int inChannels, int outChannels) {
  std::vector<float> m(static_cast<size_t>(inChannels) * outChannels, 0.0f);
  auto add = [&](int out, int in, float gain) {
    // An out of −1 is skipped, so a share aimed at a speaker the output lacks is dropped; += lets
    // several inputs land on one output.
    if (out >= 0) m[static_cast<size_t>(out) * inChannels + in] += gain;
  };
  for (int in = 0; in < inChannels; ++in) {
    const int speaker = SpeakerOf(inChannels, in);
    const int same = ChannelOf(outChannels, speaker);
    if (same >= 0) {
      add(same, in, 1.0f);
      continue;
    }
    switch (speaker) {
      case kMono:
        add(ChannelOf(outChannels, kLeft), in, 1.0f);
        add(ChannelOf(outChannels, kRight), in, 1.0f);
        break;
      case kCentre:
        add(ChannelOf(outChannels, kLeft), in, kMinus3dB);
        add(ChannelOf(outChannels, kRight), in, kMinus3dB);
        break;
      case kSurroundLeft:
      case kSurroundRight:
        add(ChannelOf(outChannels, speaker == kSurroundLeft ? kLeft : kRight), in, kMinus3dB);
        break;
      case kSideLeft:
      case kSideRight: {
        const bool left = speaker == kSideLeft;
        int target = ChannelOf(outChannels, left ? kSurroundLeft : kSurroundRight);
        if (target < 0) target = ChannelOf(outChannels, left ? kLeft : kRight);
        add(target, in, kMinus3dB);
        break;
      }
      default:  // LFE and unnamed channels: dropped
        break;
    }
  }
  // Normalise rows that could clip.
  for (int out = 0; out < outChannels; ++out) {
    float* row = m.data() + static_cast<size_t>(out) * inChannels;
    float sum = 0.0f;
    for (int in = 0; in < inChannels; ++in) sum += std::fabs(row[in]);
    // Rows at or below 1 stay as they are, so an upmix keeps unit gains. For 8 → 4, quad Ls gets
    // Ls × 1 and Lss × 0.7071, a sum of 1.7071, which gives 0.5858 and 0.4142.
    if (sum > 1.0f) {
      for (int in = 0; in < inChannels; ++in) row[in] /= sum;
    }
  }
  return m;
}

}  // namespace

LChannelMixer::LChannelMixer(int inChannels, int outChannels)
    : inChannels_(inChannels), outChannels_(outChannels) {
  if (inChannels < 1 || inChannels > kMaxChannels || outChannels < 1 || outChannels > kMaxChannels) {
    // Out-of-range counts are stored as 1 and Build is skipped, so routes_ stays empty and every
    // Gain is 0.
    failed_ = true;
    inChannels_ = inChannels < 1 || inChannels > kMaxChannels ? 1 : inChannels;
    outChannels_ = outChannels < 1 || outChannels > kMaxChannels ? 1 : outChannels;
    return;
  }
  Build();
}

void LChannelMixer::Build() {
  std::vector<float> m;
  if (outChannels_ == 1) {
    // Mono: the stereo downmix, then (L + R) × 0.5.
    if (inChannels_ == 1) {
      m = {1.0f};
    } else {
      const std::vector<float> stereo = MultiChannelMatrix(inChannels_, 2);
      m.resize(inChannels_);
      // For 6 → 1, C gets 0.5 × (0.2929 + 0.2929) = 0.2929, L gets 0.2071 and Ls 0.1464. Each
      // stereo row already sums to at most 1, so the averaged row does too.
      for (int in = 0; in < inChannels_; ++in) m[in] = 0.5f * (stereo[in] + stereo[inChannels_ + in]);
    }
  } else {
    m = MultiChannelMatrix(inChannels_, outChannels_);
  }
  // The input-major loop leaves routes_ grouped by input channel. Indices fit in uint8_t because
  // counts are at most 255.
  for (int in = 0; in < inChannels_; ++in) {
    for (int out = 0; out < outChannels_; ++out) {
      const float gain = m[static_cast<size_t>(out) * inChannels_ + in];
      if (gain != 0.0f) routes_.push_back({static_cast<uint8_t>(out), static_cast<uint8_t>(in), gain});
    }
  }
}

float LChannelMixer::Gain(int out, int in) const {
  float gain = 0.0f;
  // Every route for the pair is summed; indices outside the channel ranges match nothing and give
  // 0.
  for (const Route& route : routes_) {
    if (route.out == out && route.in == in) gain += route.gain;
  }
  return gain;
}

void LChannelMixer::Process(const float* in, float* out, int32_t frames) const {
  if (!in || !out || frames <= 0) return;
  const size_t count = static_cast<size_t>(frames);
  // These fast paths give the same result as the routes (2 → 1 routes are 0.5 and 0.5, 1 → 2
  // routes are 1 and 1) without the per-route loop.
  if (!failed_ && inChannels_ == 2 && outChannels_ == 1) {
    for (size_t i = 0; i < count; ++i) out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    return;
  }
  if (!failed_ && inChannels_ == 1 && outChannels_ == 2) {
    for (size_t i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    return;
  }
  const size_t inStride = static_cast<size_t>(inChannels_);
  const size_t outStride = static_cast<size_t>(outChannels_);
  // Zeroing comes first because the routes accumulate with +=. A failed mixer returns right after
  // it, so its output is silence.
  std::memset(out, 0, count * outStride * sizeof(float));
  if (failed_) return;
  for (size_t i = 0; i < count; ++i) {
    const float* x = in + i * inStride;
    float* y = out + i * outStride;
    for (const Route& route : routes_) y[route.out] += route.gain * x[route.in];
  }
}

}  // namespace aurivo
