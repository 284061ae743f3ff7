// Decoding speed of the MP3 source: a 20 s CBR 128 kbit/s stereo LAME encode
// of tones and noise (made here with lame), decoded whole per iteration.
// bench/mp3_vs_mpg123.sh compares the same work against mpg123.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/ByteSource.h"
#include "codecs/Mp3Source.h"

namespace {

// Generates 20 s of stereo PCM, encodes it with lame through temporary files and returns the MP3
// bytes; empty if lame fails.
std::vector<uint8_t> MakeStream() {
  constexpr int kRate = 44100;
  constexpr int kSeconds = 20;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
  // 44100 × 20 × 2 = 1,764,000 interleaved samples.
  std::vector<int16_t> pcm(size_t{kRate} * kSeconds * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // i / 2 is the frame index and i & 1 the channel: the left channel gets 300 Hz and the right
    // 500 Hz.
    const double t = static_cast<double>(i / 2) / kRate;
    // The noise adds at most ±0.2 × 0.5 × 32767, about ±3277.
    pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (300 + 200 * (i & 1)) * t) + 32767 * noise(random) * 0.5);
  }
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string raw = dir + "/aurivo-mp3-bench.raw", mp3 = dir + "/aurivo-mp3-bench.mp3";
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  }
  const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 '" + raw + "' '" + mp3 + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(mp3, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(raw.c_str());
  std::remove(mp3.c_str());
  return bytes;
}

void BM_Mp3DecodeCbr128Stereo(benchmark::State& state) {
  // Made once and shared by every run of the benchmark.
  static const std::vector<uint8_t> stream = MakeStream();
  if (stream.empty()) {
    state.SkipWithError("lame is needed to make the stream");
    return;
  }
  std::vector<float> block(4096 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    aurivo::LMp3Source source(std::make_unique<aurivo::LMemoryByteSource>(std::span<const uint8_t>(stream)));
    // Reads the whole stream in 4096-frame pieces, the last one shorter.
    for (int64_t left = source.Length(); left > 0; left -= 4096) {
      source.Read(block.data(), static_cast<int32_t>(std::min<int64_t>(left, 4096)));
      benchmark::DoNotOptimize(block.data());
    }
    // Totals frames over all iterations for the items count.
    frames += source.Length();
  }
  // Items are sample frames: items per second ÷ 44100 is the real-time factor.
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_Mp3DecodeCbr128Stereo)->Unit(benchmark::kMillisecond);

}  // namespace
