// Tone generation and measurement for converter tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace aurivo::test {

// Interleaved frames of a sine of `amplitude` at `frequency` on every channel
// (channel c is phase-shifted by c radians so channels stay distinguishable).
inline std::vector<float> MakeSine(double frequency, double rate, size_t frames, int channels,
                                   double amplitude = 0.5) {
  std::vector<float> out(frames * static_cast<size_t>(channels));
  const double omega = 2.0 * std::numbers::pi * frequency / rate;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      out[i * channels + c] = static_cast<float>(amplitude * std::sin(omega * static_cast<double>(i) + c));
    }
  }
  return out;
}

struct ToneFit {
  double amplitude = 0;    // of the best-fitting sine at the given frequency
  double residualRms = 0;  // of what the sine does not explain
  double Db() const { return 20.0 * std::log10(amplitude); }
};

// Least-squares fit of a·sin + b·cos at `frequency` over frames [begin, end)
// of channel `channel`. Over a window of T seconds a frequency error of Δf
// lowers the fitted amplitude by sinc(Δf·T), so the fit checks the frequency
// as well as the level.
inline ToneFit FitTone(const std::vector<float>& x, int channels, int channel, double frequency, double rate,
                       size_t begin, size_t end) {
  const double omega = 2.0 * std::numbers::pi * frequency / rate;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s = std::sin(omega * static_cast<double>(i));
    const double c = std::cos(omega * static_cast<double>(i));
    const double y = x[i * channels + channel];
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += y * s;
    yc += y * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  double residual = 0;
  for (size_t i = begin; i < end; ++i) {
    const double fit = a * std::sin(omega * static_cast<double>(i)) + b * std::cos(omega * static_cast<double>(i));
    const double e = x[i * channels + channel] - fit;
    residual += e * e;
  }
  ToneFit result;
  result.amplitude = std::hypot(a, b);
  result.residualRms = std::sqrt(residual / static_cast<double>(end - begin));
  return result;
}

inline double RmsOf(const std::vector<float>& x, int channels, int channel, size_t begin, size_t end) {
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i * channels + channel]) * x[i * channels + channel];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

}  // namespace aurivo::test
