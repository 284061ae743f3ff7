// FLAC decoding speed against the reference decoder, in one run: a
// 10-minute 16-bit stereo file (tones and noise, `flac -5`) is decoded to
// float frames by our reader, and to WAV on /dev/null by `flac -d`. The
// counter "vs_flac" is the reference decoder's CPU time divided by ours
// (≥ 1: ours is faster); CPU time, because wall time on a shared machine
// mostly measures the neighbours. "vs_flac_wall" is the same for wall time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/FlacSource.h"

namespace {

constexpr int kRate = 44100;
// 600 s at 44100 Hz is 26,460,000 frames per channel.
constexpr int kSeconds = 600;

// Holds the temporary directory, the FLAC file and its bytes, and the best reference timings; zero
// timings mean no successful reference run.
struct Corpus {
  Corpus() = default;
  Corpus(Corpus&&) = default;
  ~Corpus() {
    // Nothing was created when no path was set.
    if (flacPath.empty()) return;
    std::remove(flacPath.c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string flacPath;
  std::vector<uint8_t> flacBytes;
  double referenceCpu = 0;
  double referenceWall = 0;
};

struct Times {
  double cpu = 0;
  double wall = 0;
};

// RUSAGE_CHILDREN adds up every child that has been waited for, so only the difference across one
// command is meaningful.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Counts only the calling thread's CPU, so decoding on this thread is measured without other
// threads.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Little-endian, lowest byte first: Put(s, 16, 4) appends 10 00 00 00 in hex.
void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

Times TimeCommand(const std::string& command) {
  const double cpu = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // A failed command returns zero times, which the callers treat as no measurement.
  if (std::system(command.c_str()) != 0) return {};
  return {ChildrenCpuSeconds() - cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

const Corpus& TheCorpus() {
  // Built once, on the first call from either benchmark.
  static const Corpus corpus = [] {
    Corpus c;
    char pattern[] = "/tmp/aurivo-flac-bench-XXXXXX";
    // mkdtemp fills in the X characters in place; if it fails, files go straight into /tmp.
    c.dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string wavPath = c.dir + "/ten-minutes.wav";
    c.flacPath = c.dir + "/ten-minutes.flac";
    // 26,460,000 frames × 4 bytes (2 channels × 16 bits) gives the data size; the RIFF size adds
    // the 36 header bytes after it.
    const uint32_t frames = kRate * kSeconds;
    std::string wav = "RIFF";
    Put(wav, 36 + frames * 4, 4);
    wav += "WAVEfmt ";
    // fmt chunk: 16 bytes, format 1 (PCM), 2 channels, the rate, 176400 bytes per second, 4-byte
    // frames, 16 bits.
    Put(wav, 16, 4), Put(wav, 1, 2), Put(wav, 2, 2), Put(wav, kRate, 4), Put(wav, kRate * 4, 4), Put(wav, 4, 2),
        Put(wav, 16, 2);
    wav += "data";
    Put(wav, frames * 4, 4);
    // A fixed seed gives the same corpus on every run.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 600.0);
    for (uint32_t i = 0; i < frames; ++i) {
      const double t = double(i) / kRate;
      // A 220 Hz tone swelling at 0.25 Hz, a tone wobbling 40 Hz around 440 Hz, and Gaussian noise
      // with a deviation of 600.
      const double music = 9000 * std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 0.25 * t) +
                           5000 * std::sin(2 * M_PI * (440 + 40 * std::sin(t)) * t) + noise(rng);
      Put(wav, static_cast<uint16_t>(static_cast<int16_t>(music)), 2);
      // The right channel is 0.7 of the left plus its own noise, so the channels are close but not
      // identical.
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
        // A short read leaves no bytes, so both benchmarks skip.
        if (std::fread(c.flacBytes.data(), 1, c.flacBytes.size(), f) != c.flacBytes.size()) c.flacBytes.clear();
        std::fclose(f);
      }
      // Best of three runs of the reference decoder.
      for (int i = 0; i < 3; ++i) {
        const Times t = TimeCommand("flac -s -d -f -c '" + c.flacPath + "' > /dev/null");
        // Keeps the smallest positive time; a failed run's zero is ignored.
        if (t.cpu > 0 && (c.referenceCpu == 0 || t.cpu < c.referenceCpu)) c.referenceCpu = t.cpu;
        if (t.wall > 0 && (c.referenceWall == 0 || t.wall < c.referenceWall)) c.referenceWall = t.wall;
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
    // The manual time is the child's CPU time, not wall time.
    state.SetIterationTime(TimeCommand("flac -s -d -f -c '" + c.flacPath + "' > /dev/null").cpu);
  }
  // kSeconds per iteration divided by the time gives seconds of audio decoded per second.
  state.counters["audio_x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
// Manual time: the CPU time of the `flac -d` process.
BENCHMARK(BM_FlacReferenceDecoder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlacSourceDecode(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  if (c.flacBytes.empty()) return state.SkipWithError("flac tool not available");
  std::vector<float> block(8192 * 2);
  Times best;
  for (auto _ : state) {
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The decoder is built inside the timed region, so opening the stream counts too.
    aurivo::LFlacSource source(std::make_unique<aurivo::LMemoryByteSource>(std::span<const uint8_t>(c.flacBytes)));
    const int64_t end = source.End();
    while (source.Position() < end) source.Read(block.data(), 8192);
    benchmark::DoNotOptimize(block.data());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = ThreadCpuSeconds() - cpu;
    // The minimum over iterations, as for the reference decoder.
    if (best.cpu == 0 || used < best.cpu) best.cpu = used;
    if (best.wall == 0 || wall < best.wall) best.wall = wall;
  }
  state.counters["audio_x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // Without a reference timing these counters are left out.
  if (c.referenceCpu > 0) state.counters["vs_flac"] = c.referenceCpu / best.cpu;
  if (c.referenceWall > 0) state.counters["vs_flac_wall"] = c.referenceWall / best.wall;
}
BENCHMARK(BM_FlacSourceDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
