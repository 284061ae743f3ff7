// Rate conversion throughput, stereo, 8192-frame blocks. Items are input frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/FormatConvert.h"
#include "engine/RateConverter.h"

namespace aurivo {
namespace {

constexpr int32_t kBlock = 8192;
constexpr int kChannels = 2;

// A fixed seed gives the same uniform noise in [-0.5, 0.5) on every run.
std::vector<float> Noise(size_t samples) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> out(samples);
  for (float& v : out) v = noise(random);
  return out;
}

// An endless source repeating one block of noise.
class LoopSource final : public LSoundSource {
public:
  explicit LoopSource(int32_t rate) : LSoundSource(rate, kChannels), block_(Noise(kBlock * kChannels)) {}
  void Read(float* out, int32_t frameCount) override {
    while (frameCount > 0) {
      // Reads wrap around the block: at position 8190, a 10-frame read copies 2 frames from the
      // end and then 8 from the start.
      const int32_t offset = static_cast<int32_t>(position_ % kBlock);
      const int32_t n = std::min(frameCount, kBlock - offset);
      std::memcpy(out, block_.data() + static_cast<size_t>(offset) * kChannels, sizeof(float) * n * kChannels);
      out += static_cast<size_t>(n) * kChannels;
      frameCount -= n;
      position_ += n;
    }
  }
  int64_t Position() override { return position_; }
  // End stays one block ahead of the position, so the source never appears exhausted.
  int64_t End() override { return position_ + kBlock; }
  void Seek(int64_t frame) override { position_ = frame; }

private:
  std::vector<float> block_;
  int64_t position_ = 0;
};

// Accepts and forgets.
class DiscardSink final : public LSoundSink {
public:
  DiscardSink(int32_t rate, int channels) : LSoundSink(rate, channels) {}
  void Write(const float* frames, int32_t frameCount) override {
    benchmark::DoNotOptimize(frames);
    framesWritten_ += frameCount;
  }
};

void BM_RateConverter(benchmark::State& state) {
  const int32_t in = static_cast<int32_t>(state.range(0));
  const int32_t out = static_cast<int32_t>(state.range(1));
  const int taps = static_cast<int>(state.range(2));
  // The third argument sets the filter taps; all cases use the exact mode.
  LRateConverter converter(in, out, kChannels, taps, LRateConverter::Mode::kExact);
  const std::vector<float> input = Noise(kBlock * kChannels);
  std::vector<float> output(kBlock * kChannels);
  for (auto _ : state) {
    int32_t done = 0;
    // done advances by what Push reports as consumed, and Pull drains the output after each push
    // until it returns 0.
    while (done < kBlock) {
      done += converter.Push(input.data() + static_cast<size_t>(done) * kChannels, kBlock - done);
      while (converter.Pull(output.data(), kBlock) > 0) benchmark::DoNotOptimize(output.data());
    }
  }
  // Items are input frames: each iteration pushes exactly one block.
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RateConverter)
    ->ArgNames({"in", "out", "taps"})
    ->Args({44100, 22050, 63})
    ->Args({48000, 44100, 63})
    ->Args({44100, 48000, 63})
    ->Args({48000, 44100, 15})
    ->Args({44100, 48000, 15});

// The source path, two stages for 44100 → 8000; reads as many output frames
// as one 8192-frame input block makes.
void BM_ConvertSource(benchmark::State& state) {
  const int32_t in = static_cast<int32_t>(state.range(0));
  const int32_t out = static_cast<int32_t>(state.range(1));
  // The raw pointer is kept so the source position can still be read after the reference takes
  // ownership.
  auto* loop = new LoopSource(in);
  LSoundSourceRef upstream(loop);
  LSoundSourceRef converted = ConvertSource(upstream, out, kChannels);
  // Output frames for one input block, truncated: 44100 → 8000 gives 8192 × 8000 / 44100 = 1486.
  const int32_t frames = static_cast<int32_t>(int64_t{kBlock} * out / in);
  std::vector<float> output(static_cast<size_t>(frames) * kChannels);
  const int64_t start = loop->Position();
  for (auto _ : state) {
    converted->Read(output.data(), frames);
    benchmark::DoNotOptimize(output.data());
  }
  // Items are the frames the converter actually drew from the source, not the frames it produced.
  state.SetItemsProcessed(loop->Position() - start);
}
BENCHMARK(BM_ConvertSource)->ArgNames({"in", "out"})->Args({44100, 8000})->Args({44100, 22050})->Args({48000, 44100});

// The sink path (15 taps) in front of a sink at 44100.
void BM_ConvertSink(benchmark::State& state) {
  const int32_t device = static_cast<int32_t>(state.range(0));
  const int32_t sinkRate = static_cast<int32_t>(state.range(1));
  // The converter takes frames at the device rate and writes them to the discard sink at its own
  // rate.
  LSoundSinkRef converted = ConvertSink(MakeSink<DiscardSink>(sinkRate, kChannels), device, kChannels);
  const std::vector<float> input = Noise(kBlock * kChannels);
  // Each iteration writes one 8192-frame block at the device rate.
  for (auto _ : state) converted->Write(input.data(), kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ConvertSink)->ArgNames({"device", "sink"})->Args({48000, 44100})->Args({44100, 48000});

}  // namespace
}  // namespace aurivo
