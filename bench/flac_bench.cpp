// FLAC decoding speed against the reference decoder, in one run: a
// 10-minute 16-bit stereo file (tones and noise, `flac -5`) is decoded to
// float frames by our reader, and to WAV on /dev/null by `flac -d`. The
// counter "vs_flac" is the reference time divided by ours (≥ 1: faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/FlacSource.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;

struct Corpus {
  std::string dir;
  std::string flacPath;
  std::vector<uint8_t> flacBytes;
  double referenceSeconds = 0;
};

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    char pattern[] = "/tmp/aurivo-flac-bench-XXXXXX";
    c.dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string wavPath = c.dir + "/ten-minutes.wav";
    c.flacPath = c.dir + "/ten-minutes.flac";
    const uint32_t frames = kRate * kSeconds;
    std::string wav = "RIFF";
    Put(wav, 36 + frames * 4, 4);
    wav += "WAVEfmt ";
    Put(wav, 16, 4), Put(wav, 1, 2), Put(wav, 2, 2), Put(wav, kRate, 4), Put(wav, kRate * 4, 4), Put(wav, 4, 2),
        Put(wav, 16, 2);
    wav += "data";
    Put(wav, frames * 4, 4);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 600.0);
    for (uint32_t i = 0; i < frames; ++i) {
      const double t = double(i) / kRate;
      const double music = 9000 * std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 0.25 * t) +
                           5000 * std::sin(2 * M_PI * (440 + 40 * std::sin(t)) * t) + noise(rng);
      Put(wav, static_cast<uint16_t>(static_cast<int16_t>(music)), 2);
      Put(wav, static_cast<uint16_t>(static_cast<int16_t>(0.7 * music + noise(rng))), 2);
    }
    FILE* f = std::fopen(wavPath.c_str(), "wb");
    if (f) {
      std::fwrite(wav.data(), 1, wav.size(), f);
      std::fclose(f);
    }
    if (std::system(("flac -s -f -5 '" + wavPath + "' -o '" + c.flacPath + "'").c_str()) == 0) {
      f = std::fopen(c.flacPath.c_str(), "rb");
      if (f) {
        std::fseek(f, 0, SEEK_END);
        c.flacBytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(c.flacBytes.data(), 1, c.flacBytes.size(), f) != c.flacBytes.size()) c.flacBytes.clear();
        std::fclose(f);
      }
      // Best of three runs of the reference decoder.
      for (int i = 0; i < 3; ++i) {
        const double s = TimeCommand("flac -s -d -f -c '" + c.flacPath + "' > /dev/null");
        if (s > 0 && (c.referenceSeconds == 0 || s < c.referenceSeconds)) c.referenceSeconds = s;
      }
    }
    std::remove(wavPath.c_str());
    return c;
  }();
  return corpus;
}

void BM_FlacReferenceDecoder(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (c.flacBytes.empty()) return state.SkipWithError("flac tool not available");
  for (auto _ : state) {
    const double s = TimeCommand("flac -s -d -f -c '" + c.flacPath + "' > /dev/null");
    state.SetIterationTime(s);
  }
  state.counters["audio_x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlacReferenceDecoder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlacSourceDecode(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (c.flacBytes.empty()) return state.SkipWithError("flac tool not available");
  std::vector<float> block(8192 * 2);
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    aurivo::LFlacSource source(std::make_unique<aurivo::LMemoryByteSource>(std::span<const uint8_t>(c.flacBytes)));
    const int64_t end = source.End();
    while (source.Position() < end) source.Read(block.data(), 8192);
    benchmark::DoNotOptimize(block.data());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (best == 0 || s < best) best = s;
  }
  state.counters["audio_x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  if (c.referenceSeconds > 0) state.counters["vs_flac"] = c.referenceSeconds / best;
}
BENCHMARK(BM_FlacSourceDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
