// Channel-count conversion of interleaved float frames.
//
// Layouts follow the WAVE channel order:
//   1  M
//   2  L R
//   4  L R Ls Rs                    (quad)
//   6  L R C LFE Ls Rs              (5.1)
//   8  L R C LFE Ls Rs Lss Rss      (7.1: back pair, then side pair)
//   other counts take the first channels of the 7.1 order; channels past the
//   eighth only ever map onto the same index.
//
// Each input channel goes to the output channel of the same speaker. A
// speaker the output lacks is folded in as ITU-R BS.775 downmixes do:
//   C        → L and R × 0.7071 (−3 dB)
//   LFE      → dropped
//   Ls, Rs   → L, R × 0.7071
//   Lss, Rss → Ls, Rs × 0.7071 (to L, R × 0.7071 when Ls/Rs are missing too)
//   M        → L and R × 1 (a mono signal plays on the front pair; upmixes
//              leave every other speaker silent)
// Then every output row whose gains add up (in magnitude) to more than 1 is
// divided by that sum, so a downmix cannot clip. To mono: the stereo downmix,
// then (L + R) × 0.5. Examples:
//   2 → 1  M = 0.5 L + 0.5 R
//   1 → 2  L = R = M
//   4 → 2  L = 0.5858 L + 0.4142 Ls                 (1 / 1.7071 normalisation)
//   6 → 2  L = 0.4142 L + 0.2929 C + 0.2929 Ls      (1 / 2.4142), LFE dropped
//   8 → 2  L = 0.3204 L + 0.2265 (C + Ls + Lss)     (1 / 3.1213)
//   6 → 4  L = 0.5858 L + 0.4142 C, Ls = Ls
//   8 → 6  Ls = 0.5858 Ls + 0.4142 Lss
//   1 or 2 → 4/6/8: front pair only.
//
// Process() is real-time safe: no allocation, no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace aurivo {

class LChannelMixer {
public:
  static constexpr int kMaxChannels = 255;

  // Counts out of 1..kMaxChannels make a Failed() mixer that writes silence.
  LChannelMixer(int inChannels, int outChannels);

  [[nodiscard]] bool Failed() const { return failed_; }
  [[nodiscard]] int InChannels() const { return inChannels_; }
  [[nodiscard]] int OutChannels() const { return outChannels_; }
  // Gain from input channel `in` to output channel `out` (0 when unconnected).
  [[nodiscard]] float Gain(int out, int in) const;

  // Converts `frames` frames from `in` (InChannels() floats each) to `out`
  // (OutChannels() floats each). The buffers must not overlap.
  void Process(const float* in, float* out, int32_t frames) const;

private:
  struct Route {
    uint8_t out;
    uint8_t in;
    float gain;
  };
  void Build();

  int inChannels_;
  int outChannels_;
  bool failed_ = false;
  std::vector<Route> routes_;  // non-zero gains, in input order
};

}  // namespace aurivo
