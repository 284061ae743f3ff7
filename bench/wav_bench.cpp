// WAV writer and reader throughput on the recording block size (8192 frames),
// for each stored sample format. Real-time needs ~1.4 MB/s for 44.1 kHz
// stereo 16-bit; these should run hundreds of times faster.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/WavReader.h"
#include "codecs/WavWriter.h"

namespace {

// Frames per block; in stereo that is 16384 floats.
constexpr int32_t kBlock = 8192;

std::string TempPath(const char* name) {
  const char* base = std::getenv("TMPDIR");
  // The process id keeps simultaneous runs from sharing a file.
  return std::string(base && *base ? base : "/tmp") + "/aurivo-bench-" + std::to_string(getpid()) + "-" + name;
}

// Bits 0 selects 32-bit float; any other value is a PCM width.
aurivo::LWaveFormat FormatFor(int64_t bits) {
  return bits == 0 ? aurivo::LWaveFormat::Float(44100, 2)
                   : aurivo::LWaveFormat::Pcm(44100, 2, static_cast<uint16_t>(bits));
}

std::vector<float> Noise(size_t samples) {
  std::vector<float> v(samples);
  uint32_t state = 12345;
  for (float& x : v) {
    // A fixed linear congruential step, so every run writes the same noise.
    state = state * 1664525u + 1013904223u;
    // Read as signed and divided by 2^31, the values fall in [-1, 1).
    x = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
  }
  return v;
}

// Arg: bits per sample (0 = float).
void BM_WavWrite(benchmark::State& state) {
  const std::string path = TempPath("write.wav");
  const std::vector<float> block = Noise(2 * kBlock);
  {
    aurivo::LSoundSinkRef sink = aurivo::CreateWavWriter(path, FormatFor(state.range(0)));
    int blocks = 0;
    for (auto _ : state) {
      sink->Write(block.data(), kBlock);
      if (++blocks == 256) {  // keep the file (and the page cache) small
        sink->Truncate(0);
        blocks = 0;
      }
    }
    // Checked once after the loop, on the last state of the writer.
    if (sink->Failed()) state.SkipWithError("writer failed");
  }
  // Removed after the sink's scope has closed the file.
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WavWrite)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(0);

void BM_WavRead(benchmark::State& state) {
  const std::string path = TempPath("read.wav");
  const std::vector<float> input = Noise(2 * kBlock);
  {
    aurivo::LSoundSinkRef sink = aurivo::CreateWavWriter(path, FormatFor(state.range(0)));
    // 64 blocks, 524,288 frames, all written before the timed loop.
    for (int i = 0; i < 64; ++i) sink->Write(input.data(), kBlock);
  }
  aurivo::LSoundSourceRef source = aurivo::OpenWavSource(path);
  std::vector<float> out(2 * kBlock);
  for (auto _ : state) {
    // Goes back to the start at the end, so every iteration reads real data.
    if (source->Position() >= source->End()) source->Seek(0);
    source->Read(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_WavRead)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(0);

}  // namespace
