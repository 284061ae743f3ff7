// GSM 06.10 throughput: frames (160 samples, 20 ms of 8 kHz audio) encoded
// and decoded per second, and the 65-byte block paths the WAV writer and
// reader use. Real time needs 50 frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/Gsm610.h"

namespace aurivo {
namespace {

// 250 frames × 160 samples is 40,000 samples.
constexpr int kFrames = 250;  // 5 s of audio per pass

std::vector<float> Signal() {
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> out(kFrames * kGsmFrameSamples);
  for (size_t n = 0; n < out.size(); ++n)
    out[n] = 0.4f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(n) / 8000.0)) + noise(random);
  return out;
}

void BM_EncodeFrame(benchmark::State& state) {
  const std::vector<float> signal = Signal();
  LGsmEncoder encoder;
  LGsmFrameParams params;
  for (auto _ : state) {
    // The encoder keeps state from frame to frame; params is overwritten each time, so only the
    // last frame is kept.
    for (int f = 0; f < kFrames; ++f) encoder.EncodeFrame(signal.data() + f * kGsmFrameSamples, params);
    benchmark::DoNotOptimize(params);
  }
  // kIsRate divides the count by elapsed time, giving frames per second.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State& state) {
  const std::vector<float> signal = Signal();
  LGsmEncoder encoder;
  std::vector<LGsmFrameParams> frames(kFrames);
  // Encoded once, outside the timed loop, so only decoding is measured.
  for (int f = 0; f < kFrames; ++f) encoder.EncodeFrame(signal.data() + f * kGsmFrameSamples, frames[f]);
  LGsmDecoder decoder;
  std::vector<float> out(kGsmFrameSamples);
  for (auto _ : state) {
    for (const LGsmFrameParams& frame : frames) decoder.DecodeFrame(frame, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFrame);

void BM_EncodeWavBlock(benchmark::State& state) {
  const std::vector<float> signal = Signal();
  LGsmEncoder encoder;
  uint8_t block[kGsmWavBlockBytes];
  for (auto _ : state) {
    // The counter counts kFrames for 125 blocks, two frames a block; 125 × kGsmWavBlockSamples
    // must stay within the 40,000-sample signal.
    for (int b = 0; b < kFrames / 2; ++b) encoder.EncodeWavBlock(signal.data() + b * kGsmWavBlockSamples, block);
    benchmark::DoNotOptimize(block);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeWavBlock);

void BM_DecodeWavBlock(benchmark::State& state) {
  const std::vector<float> signal = Signal();
  LGsmEncoder encoder;
  // 125 encoded blocks laid end to end.
  std::vector<uint8_t> blocks(kFrames / 2 * kGsmWavBlockBytes);
  for (int b = 0; b < kFrames / 2; ++b)
    encoder.EncodeWavBlock(signal.data() + b * kGsmWavBlockSamples, blocks.data() + b * kGsmWavBlockBytes);
  LGsmDecoder decoder;
  std::vector<float> out(kGsmWavBlockSamples);
  for (auto _ : state) {
    for (int b = 0; b < kFrames / 2; ++b) decoder.DecodeWavBlock(blocks.data() + b * kGsmWavBlockBytes, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeWavBlock);

}  // namespace
}  // namespace aurivo
