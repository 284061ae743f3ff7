// Codec driver throughput through the stream operations the WAV codec sink
// and source use: 16-bit PCM to IMA ADPCM, Microsoft ADPCM and A-law and
// back, 44100 Hz stereo. The "x realtime" counter is seconds of audio coded
// per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/CodecDrivers.h"
#include "codecs/WavCodecCatalog.h"

namespace aurivo {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 5;

// Builds five seconds of interleaved little-endian 16-bit stereo: a 440 Hz sine of amplitude 12000
// plus Gaussian noise of deviation 600. The fixed seed makes every run code the same 44100 × 5 × 2
// × 2 = 882000 bytes.
std::vector<uint8_t> Pcm() {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 600.0);
  std::vector<uint8_t> out(size_t{kRate} * kSeconds * kChannels * 2);
  for (size_t i = 0; i < out.size() / 2; ++i) {
    // i counts samples, so i / kChannels is the frame index and both channels of a frame share one
    // time value.
    const double t = static_cast<double>(i / kChannels) / kRate;
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t) + noise(random));
    // Low byte first, then the high byte of the two's-complement value.
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return out;
}

// Finds the first catalog entry with a matching format tag and builds its format; entry n has
// codec number kWavCodecFirstAcm + n. Without a match it returns a default-constructed format.
LWaveFormat Coded(uint16_t tag) {
  const LAcmCodecList list = LWavCodecCatalog::BuildCodecList();
  for (size_t n = 0; n < list.entries.size(); ++n) {
    if (list.entries[n].formatTag != tag) continue;
    LWaveFormat f;
    // Format 7: 44100 Hz stereo.
    if (LWavCodecCatalog::MakeFormat(list, kWavCodecFirstAcm + static_cast<int>(n), 7, &f)) return f;
  }
  return {};
}

// Converts all of `in` through `stream` in calls of at most `piece` bytes.
std::vector<uint8_t> Run(LCodecStream& stream, const std::vector<uint8_t>& in, uint32_t piece) {
  uint32_t room = 0;
  (void)CodecStreamSize(stream, static_cast<uint32_t>(in.size()), &room, kCodecStreamSizeSource);
  std::vector<uint8_t> out(room);
  size_t done = 0, made = 0;
  while (done < in.size()) {
    LCodecStreamHeader h;
    h.source = const_cast<uint8_t*>(in.data()) + done;
    h.sourceLength = static_cast<uint32_t>(std::min<size_t>(piece, in.size() - done));
    h.destination = out.data() + made;
    h.destinationLength = static_cast<uint32_t>(out.size() - made);
    (void)CodecStreamPrepareHeader(stream, &h);
    // Only the final piece is converted with the end flag so the stream flushes what it holds;
    // earlier pieces are converted block-aligned.
    const bool last = done + h.sourceLength == in.size();
    (void)CodecStreamConvert(stream, &h, last ? kCodecConvertEnd : kCodecConvertBlockAlign);
    // A call that consumes no input ends the loop instead of repeating forever.
    if (h.sourceLengthUsed == 0) break;
    done += h.sourceLengthUsed;
    made += h.destinationLengthUsed;
  }
  // Trimmed to the bytes actually produced.
  out.resize(made);
  return out;
}

void Encode(benchmark::State& state, uint16_t tag) {
  const std::vector<uint8_t> pcm = Pcm();
  const LWaveFormat coded = Coded(tag);
  LCodecStreamHandle stream;
  if (CodecStreamOpen(&stream, LWaveFormat::Pcm(kRate, kChannels, 16), coded, 0) != LCodecResult::kOk) {
    state.SkipWithError("no stream");
    return;
  }
  // Pieces of 32768 bytes are 8192 stereo 16-bit frames.
  for (auto _ : state) benchmark::DoNotOptimize(Run(*stream, pcm, 8192 * 4));
  // kIsRate divides by elapsed time, so 100 iterations in one second read as 500 seconds of audio
  // per second.
  state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                    benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, uint16_t tag) {
  const std::vector<uint8_t> pcm = Pcm();
  const LWaveFormat coded = Coded(tag);
  LCodecStreamHandle encoder, decoder;
  if (CodecStreamOpen(&encoder, LWaveFormat::Pcm(kRate, kChannels, 16), coded, 0) != LCodecResult::kOk ||
      CodecStreamOpen(&decoder, coded, LWaveFormat::Pcm(kRate, kChannels, 16), 0) != LCodecResult::kOk) {
    state.SkipWithError("no stream");
    return;
  }
  // The encoding is done once, outside the timed loop, so only decoding is measured.
  const std::vector<uint8_t> data = Run(*encoder, pcm, 8192 * 4);
  // Sixteen coded blocks per call keep every piece a whole number of blocks.
  for (auto _ : state) benchmark::DoNotOptimize(Run(*decoder, data, coded.blockAlign * 16u));
  state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Encode, ima, kWaveFormatImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, ima, kWaveFormatImaAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, msadpcm, kWaveFormatAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, msadpcm, kWaveFormatAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, alaw, kWaveFormatAlaw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, alaw, kWaveFormatAlaw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace aurivo
