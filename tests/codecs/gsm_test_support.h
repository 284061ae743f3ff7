// Helpers for the GSM 06.10 tests: test signals, the standard's own 13-bit
// pre- and post-processing (ETSI EN 300 961 clauses 4.2.1-4.2.3 and
// 4.3.5-4.3.7, which the oracle tools apply), an in-memory tag-49 WAV output,
// and signal comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/Gsm610.h"
#include "codecs/Gsm610Internal.h"
#include "codecs/GsmWav.h"
#include "codecs/WavHeader.h"

namespace aurivo::test {

// A speech-like test signal: a few harmonics with a moving pitch and a
// syllable envelope, plus seeded noise. Full scale 1.0.
inline std::vector<float> SpeechLike(size_t samples, uint32_t seed, float level = 0.5f) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(samples);
  double phase = 0.0;
  for (size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 1.3 * t);
    phase += 2.0 * M_PI * pitch / 8000.0;
    double value = 0.0;
    for (int h = 1; h <= 8; ++h) value += std::sin(h * phase) / h;
    const double envelope = 0.55 + 0.45 * std::sin(2.0 * M_PI * 3.0 * t);
    out[n] = static_cast<float>(level * 0.55 * envelope * value) + noise(random) * level;
  }
  return out;
}

inline std::vector<float> Tone(size_t samples, double frequency, float amplitude, double rate = 8000.0) {
  std::vector<float> out(samples);
  for (size_t n = 0; n < samples; ++n)
    out[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate));
  return out;
}

// 16-bit linear samples with 13 significant bits, as the standard's input.
inline std::vector<int16_t> ToLinear13(const std::vector<float>& in) {
  std::vector<int16_t> out(in.size());
  for (size_t n = 0; n < in.size(); ++n) {
    const long value = std::lround(std::fmax(-1.0f, std::fmin(1.0f, in[n])) * 32767.0f);
    out[n] = static_cast<int16_t>(value & ~7L);
  }
  return out;
}

// The standard's down-scaling, offset compensation and pre-emphasis.
class StandardPreprocessor {
public:
  void Run(const int16_t* in, int16_t* out, size_t count) {
    using namespace gsm;
    for (size_t k = 0; k < count; ++k) {
      const int16_t so = static_cast<int16_t>((in[k] >> 3) << 2);
      const int16_t s1 = static_cast<int16_t>(so - z1_);
      z1_ = so;
      int32_t ls2 = int32_t{s1} << 15;
      const int16_t msp = static_cast<int16_t>(lz2_ >> 15);
      const int16_t lsp = static_cast<int16_t>(lz2_ - (int32_t{msp} << 15));
      ls2 += MultR(lsp, 32735);
      const int32_t ltemp = LMult(msp, 32735) >> 1;
      lz2_ = LAdd(ltemp, ls2);
      const int16_t sof = static_cast<int16_t>(LAdd(lz2_, 16384) >> 15);
      out[k] = Add(sof, MultR(mp_, -28180));
      mp_ = sof;
    }
  }

private:
  int16_t z1_ = 0;
  int32_t lz2_ = 0;
  int16_t mp_ = 0;
};

// The standard's de-emphasis, up-scaling and truncation to 13 bits.
class StandardPostprocessor {
public:
  void Run(const int16_t* sr, int16_t* out, size_t count) {
    using namespace gsm;
    for (size_t k = 0; k < count; ++k) {
      msr_ = Add(sr[k], MultR(msr_, 28180));
      out[k] = static_cast<int16_t>(Add(msr_, msr_) & ~7);
    }
  }

private:
  int16_t msr_ = 0;
};

inline constexpr size_t kGsmWavHeaderBytes = 48;

// The 48-byte header of a tag-49 WAV file.
inline std::vector<uint8_t> GsmWavHeader(uint32_t rate, uint32_t dataBytes) {
  std::vector<uint8_t> header(kGsmWavHeaderBytes);
  const size_t bytes = BuildWavHeader(GsmWavFormat(rate), dataBytes, header.data());
  header.resize(bytes);
  return header;
}

// A WAV file in memory: a provisional header, appended data, then the final
// header and the pad byte.
class MemoryWavOutput final : public LGsmWavOutput {
public:
  explicit MemoryWavOutput(std::vector<uint8_t>& file, uint32_t rate, size_t failAfterBytes = SIZE_MAX)
      : file_(file), rate_(rate), failAfter_(failAfterBytes) {
    file_ = GsmWavHeader(rate_, 0xFFFFFFFFu - 40);
    file_.reserve(1 << 20);  // keep test-side growth out of allocation counts
  }
  bool Append(const uint8_t* bytes, size_t count) override {
    if (file_.size() - kGsmWavHeaderBytes + count > failAfter_) return false;
    file_.insert(file_.end(), bytes, bytes + count);
    return true;
  }
  bool Finish(uint32_t dataBytes) override {
    const std::vector<uint8_t> header = GsmWavHeader(rate_, dataBytes);
    std::copy(header.begin(), header.end(), file_.begin());
    if (dataBytes & 1u) file_.push_back(0);
    ++finishCalls;
    return true;
  }
  int finishCalls = 0;

private:
  std::vector<uint8_t>& file_;
  uint32_t rate_;
  size_t failAfter_;
};

// Signal-to-noise ratio in dB of `test` against `reference`, over the
// common length after skipping `skip` samples.
inline double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, size_t skip = 0) {
  double signal = 0.0;
  double noise = 0.0;
  const size_t n = std::min(reference.size(), test.size());
  for (size_t i = skip; i < n; ++i) {
    signal += double{reference[i]} * reference[i];
    const double d = double{reference[i]} - test[i];
    noise += d * d;
  }
  if (noise == 0.0) return 200.0;
  return 10.0 * std::log10(signal / noise);
}

inline std::vector<float> FromPcm16(const std::vector<uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out[i] = static_cast<float>(v) / 32768.0f;
  }
  return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

}  // namespace aurivo::test
