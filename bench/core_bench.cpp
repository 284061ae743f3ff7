// Frames per second of the per-block paths: levels, sample conversion and
// the ring between two threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/Levels.h"
#include "engine/SampleConvert.h"
#include "engine/SampleRing.h"

namespace aurivo {
namespace {

// Frames per block; each stereo frame is two floats, so a block holds 16384 samples.
constexpr int kFrames = 8192;

std::vector<float> StereoSine() {
  std::vector<float> block(kFrames * 2);
  // Both channels get the same 0.7-amplitude sine, with a period of about 126 frames (2π / 0.05).
  for (int i = 0; i < kFrames; ++i) block[2 * i] = block[2 * i + 1] = static_cast<float>(0.7 * std::sin(i * 0.05));
  return block;
}

void BM_PeakLevelStereo(benchmark::State& state) {
  const std::vector<float> block = StereoSine();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PeakLevel(block.data(), 0, kFrames, 2));
    benchmark::DoNotOptimize(PeakLevel(block.data(), 1, kFrames, 2));
  }
  // Items are frames, not samples, so items per second is frames per second with both channels
  // included.
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PeakLevelStereo);

void BM_RmsLevelStereo(benchmark::State& state) {
  const std::vector<float> block = StereoSine();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RmsLevel(block.data(), 0, kFrames, 2));
    benchmark::DoNotOptimize(RmsLevel(block.data(), 1, kFrames, 2));
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_RmsLevelStereo);

void BM_FloatTo16BitStereo(benchmark::State& state) {
  const std::vector<float> block = StereoSine();
  // 8192 frames × 2 channels × 2 bytes = 32768 bytes of 16-bit output.
  std::vector<uint8_t> out(kFrames * 2 * 2);
  for (auto _ : state) {
    // The count is block.size(), 16384 samples, not a frame count.
    FromFloat(LSampleFormat::kS16, block.data(), out.data(), block.size());
    // Stops the stores into out from being discarded as unused.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FloatTo16BitStereo);

void BM_16BitToFloatStereo(benchmark::State& state) {
  std::vector<uint8_t> in(kFrames * 2 * 2, 0x35);
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) {
    ToFloat(LSampleFormat::kS16, in.data(), out.data(), out.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_16BitToFloatStereo);

// A producer thread writes 8192-frame stereo blocks; this thread reads them.
void BM_RingTransferTwoThreads(benchmark::State& state) {
  auto ring = std::make_shared<LSampleRing>();
  std::atomic<bool> done{false};
  // Writes whole blocks until the timed loop is over and done is set.
  std::thread producer([&] {
    LRingSink sink(ring);
    const std::vector<float> block = StereoSine();
    while (!done.load(std::memory_order_relaxed)) sink.Write(block.data(), kFrames);
  });
  auto source = std::make_unique<LRingSource>(ring);
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) source->Read(out.data(), kFrames);
  done = true;
  source.reset();  // a detached reader makes a blocked writer drop and return
  // Joined only after the reader is gone, so the producer cannot stay blocked in Write.
  producer.join();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// Wall time, because the transfer also waits on the producer thread, which the main thread's CPU
// time would leave out.
BENCHMARK(BM_RingTransferTwoThreads)->UseRealTime();

}  // namespace
}  // namespace aurivo
