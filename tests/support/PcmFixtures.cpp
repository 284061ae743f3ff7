/*
 * Builds integer test audio and turns it into files: seeded tone-plus-noise samples, a
 * WAVE_FORMAT_EXTENSIBLE file assembled byte by byte with little-endian helpers, whole-file reads
 * and writes, and FLAC files produced by running the flac command on a temporary WAV.
 */
#include "support/PcmFixtures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "support/TempDir.h"

namespace aurivo::test {

namespace {

// 12 bytes of RIFF header, 8 + 40 of fmt chunk and 8 of data chunk header.
constexpr size_t kWavHeaderBytes = 68;  // RIFF + extensible fmt (40 bytes) + data header

// Low byte first, as RIFF stores integers.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<int32_t> MakePcm(size_t frames, int channels, int bits, uint32_t seed, double noiseShare) {
  std::mt19937 rng(seed);
  // For 16 bits full is 32768, so samples are clamped to -32768..32767.
  const double full = std::ldexp(1.0, bits - 1);
  const int64_t high = static_cast<int64_t>(full) - 1, low = -static_cast<int64_t>(full);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<int32_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Channel c's sine runs at 0.011 + 0.0073·c cycles per sample, scaled so tone and noise
      // together stay below full scale while noiseShare is under 1.
      const double tone = std::sin(2.0 * M_PI * (0.011 + 0.0073 * c) * double(i)) * (1.0 - noiseShare) * 0.9;
      double v = (tone + noise(rng) * noiseShare) * full;
      // Pure noise reaches slightly past both ends so the clamp puts samples on the exact
      // extremes; it draws a second generator value per sample.
      if (noiseShare >= 1.0) v = noise(rng) * (full + 1.0);
      int64_t s = static_cast<int64_t>(std::floor(v));
      s = s > high ? high : (s < low ? low : s);
      pcm[i * channels + c] = static_cast<int32_t>(s);
    }
  return pcm;
}

std::vector<uint8_t> MakeWav(const std::vector<int32_t>& samples, int channels, uint32_t rate, int bits) {
  // Whole bytes per sample: 20 bits take 3 with a shift of 4, so sample 1 is stored as 16.
  const int container = (bits + 7) / 8;
  const uint32_t blockAlign = static_cast<uint32_t>(channels * container);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * container);
  std::vector<uint8_t> out;
  out.reserve(kWavHeaderBytes + dataBytes);
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(kWavHeaderBytes - 8 + dataBytes));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 40);
  Put16(out, 0xFFFE);
  Put16(out, static_cast<uint32_t>(channels));
  Put32(out, rate);
  Put32(out, rate * blockAlign);
  Put16(out, blockAlign);
  Put16(out, static_cast<uint32_t>(container * 8));
  Put16(out, 22);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);  // no speaker positions
  static const uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  out.insert(out.end(), kPcmGuid, kPcmGuid + 16);
  PutTag(out, "data");
  Put32(out, dataBytes);
  const int shift = container * 8 - bits;
  for (int32_t s : samples) {
    // Negative samples keep their two's-complement bits and only the low container bytes are
    // written, so -1 at 24 bits becomes FF FF FF.
    uint32_t v = static_cast<uint32_t>(s) << shift;
    // 8-bit WAV is unsigned: -128 is stored as 0.
    if (container == 1) v += 128;
    for (int b = 0; b < container; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return out;
}

size_t WavHeaderBytes() { return kWavHeaderBytes; }

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> EncodeWithFlacTool(const std::vector<int32_t>& samples, int channels, uint32_t rate, int bits,
                                        const std::string& options, std::string* log) {
  // The temporary folder and both files go away when dir leaves scope, after the FLAC bytes have
  // been read.
  TempDir dir;
  const std::string wav = dir.File("in.wav"), flac = dir.File("out.flac");
  if (!WriteFileBytes(wav, MakeWav(samples, channels, rate, bits))) return {};
  std::string output;
  // options goes in unquoted so it can carry several flags; stderr is merged so log receives the
  // tool's messages.
  const int status = RunCommand("flac -s -f --channel-map=none " + options + " '" + wav + "' -o '" + flac + "' 2>&1",
                                &output);
  if (log) *log = output;
  if (status != 0) return {};
  return ReadFileBytes(flac);
}

}  // namespace aurivo::test
