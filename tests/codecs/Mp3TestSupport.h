// Fixtures for the MP3 tests: generated PCM, WAV bytes, LAME encodes and
// mpg123 decodes (both spawned as processes, as oracles only).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/Mp3Frame.h"
#include "support/TempDir.h"

namespace aurivo::test {

struct Pcm {
  int rate = 44100;
  int channels = 2;
  std::vector<int16_t> samples;  // interleaved
  // Divides by channels, so samples.size() is expected to be a multiple of it. For example, 4410
  // samples with 2 channels give 2205 frames.
  [[nodiscard]] size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

enum class Signal { Tones, Noise, Clicks };

// Seeded test signals: a tone pair with a sweep, band-limited noise, or tones
// with noise bursts (transients push the encoder into short blocks).
inline Pcm MakePcm(Signal kind, int rate, int channels, double seconds, uint32_t seed = 7) {
  Pcm pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  // Truncates seconds times rate: 0.5 s at 44100 Hz gives 22050 frames.
  const size_t frames = static_cast<size_t>(seconds * rate);
  pcm.samples.resize(frames * static_cast<size_t>(channels));
  // The generator is seeded, so the same arguments always give the same samples.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // A single filter state shared by all channels. Within a frame, each channel gets the next
  // output in channel order.
  double low = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int ch = 0; ch < channels; ++ch) {
      double v = 0;
      switch (kind) {
        case Signal::Tones:
          // Channel ch plays 220 + 110·ch Hz plus a sweep whose phase term (500 + 400t)·t rises
          // over time.
          v = 0.35 * std::sin(2 * M_PI * (220 + 110 * ch) * t) + 0.2 * std::sin(2 * M_PI * (500 + 400 * t) * t);
          break;
        case Signal::Noise:
          // A one-pole low-pass over uniform noise, which keeps the noise band-limited.
          low = 0.7 * low + 0.3 * uniform(random);
          v = 0.5 * low + 0.1 * std::sin(2 * M_PI * 330 * t);
          break;
        case Signal::Clicks: {
          // Position within a quarter-second period. At 44100 Hz the period is 11025 frames, and
          // its first 256 frames carry a burst.
          const size_t phase = i % static_cast<size_t>(rate / 4);
          v = 0.3 * std::sin(2 * M_PI * 180 * t * (ch + 1));
          // The burst's amplitude falls linearly from 0.6 toward 0 over the 256 frames.
          if (phase < 256) v += 0.6 * uniform(random) * (1.0 - phase / 256.0);
          break;
        }
      }
      pcm.samples[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
          static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
  }
  return pcm;
}

// Little-endian: the low byte first, then the next byte; higher bits are dropped.
inline void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::vector<uint8_t> WavBytes(const Pcm& pcm) {
  std::vector<uint8_t> out;
  // Two bytes per interleaved 16-bit sample.
  const uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after itself: 4 bytes of "WAVE", a 24-byte fmt chunk and the
  // 8-byte data chunk header, which makes 36, plus the data.
  Put32(&out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(&out, 16);
  // Tag 1 is integer PCM. For stereo at 44100 Hz, the byte rate below is 176400 and the block
  // align is 4.
  Put16(&out, 1);
  Put16(&out, static_cast<uint32_t>(pcm.channels));
  Put32(&out, static_cast<uint32_t>(pcm.rate));
  Put32(&out, static_cast<uint32_t>(pcm.rate * pcm.channels * 2));
  Put16(&out, static_cast<uint32_t>(pcm.channels * 2));
  Put16(&out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(&out, data);
  // The cast to uint16_t keeps the two's-complement bits of negative samples.
  for (int16_t s : pcm.samples) Put16(&out, static_cast<uint16_t>(s));
  return out;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // False if opening or writing the file failed.
  return static_cast<bool>(file);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened yields no characters, so the result is empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Encodes `pcm` with lame and the given options; empty on failure.
inline std::vector<uint8_t> LameEncode(const TempDir& dir, const Pcm& pcm, const std::string& options,
                                       const std::string& name = "in") {
  // Both files are named from `name` inside dir, so two calls with the same name overwrite each
  // other.
  const std::string wav = dir.File(name + ".wav"), mp3 = dir.File(name + ".mp3");
  if (!WriteFile(wav, WavBytes(pcm))) return {};
  // Paths are single-quoted for the shell, while the options are passed unquoted. Any non-zero
  // exit status gives an empty result.
  if (RunCommand("lame --quiet " + options + " '" + wav + "' '" + mp3 + "' 2>&1") != 0) return {};
  return ReadFile(mp3);
}

// mpg123's 32-bit float decode (interleaved, the stream's channel count).
inline std::vector<float> Mpg123Decode(const TempDir& dir, const std::vector<uint8_t>& mp3, bool gapless,
                                       const std::string& name = "oracle") {
  const std::string path = dir.File(name + ".mp3"), raw = dir.File(name + ".raw");
  if (!WriteFile(path, mp3)) return {};
  // --no-gapless is added only when gapless is false. -e f32 asks for 32-bit float samples and -s
  // writes them to standard output, which is redirected into raw.
  const std::string command = std::string("mpg123 -q ") + (gapless ? "" : "--no-gapless ") + "-e f32 -s '" +
                              path + "' > '" + raw + "' 2>/dev/null";
  if (RunCommand(command) != 0) return {};
  const std::vector<uint8_t> bytes = ReadFile(raw);
  // Four bytes per float. A trailing partial float is dropped.
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Every frame of the stream through the frame decoder, from the first sync,
// without any trimming (the info frame decodes as silence).
inline std::vector<float> DecodeAllFrames(const std::vector<uint8_t>& mp3, int* channels) {
  std::vector<float> out;
  size_t pos = 0;
  // An ID3v2 tag has a 10-byte header and a size of four 7-bit bytes. For example, size bytes 0,
  // 0, 2, 1 give (2<<7)|1 = 257, so decoding starts at byte 267.
  if (mp3.size() > 10 && std::memcmp(mp3.data(), "ID3", 3) == 0)
    pos = 10 + ((size_t{mp3[6]} << 21) | (size_t{mp3[7]} << 14) | (size_t{mp3[8]} << 7) | mp3[9]);
  LMp3Decoder decoder;
  // Room for the largest frame: 1152 samples for each of two channels.
  std::vector<int32_t> frame(1152 * 2);
  while (pos + 4 <= mp3.size()) {
    LMp3FrameHeader h;
    if (!ParseMp3Header(&mp3[pos], &h)) {
      // Not a header here: advance one byte and look for sync again.
      ++pos;
      continue;
    }
    const int bytes = h.FrameBytes();
    // A frame that runs past the end of the data stops the loop.
    if (pos + static_cast<size_t>(bytes) > mp3.size()) break;
    (void)decoder.DecodeFrame(&mp3[pos], bytes, h, frame.data());
    *channels = h.Channels();
    // Every complete frame adds its samples whatever DecodeFrame returned, so the output length
    // follows the frame count.
    const int n = h.SamplesPerFrame() * h.Channels();
    for (int i = 0; i < n; ++i) out.push_back(static_cast<float>(frame[static_cast<size_t>(i)]) / LMp3Decoder::kScale);
    pos += static_cast<size_t>(bytes);
  }
  return out;
}

struct Difference {
  double rms = 0;
  double max = 0;
  size_t compared = 0;
};

// Compares a[offset + i] with b[i] over their overlap.
inline Difference Compare(const std::vector<float>& a, const std::vector<float>& b, size_t offset = 0) {
  Difference d;
  double sum = 0;
  // Only the overlap is compared. For example, with a of size 10, b of size 8 and offset 4,
  // indices 0 to 5 are compared, so compared is 6.
  for (size_t i = 0; i < b.size() && offset + i < a.size(); ++i) {
    const double e = static_cast<double>(a[offset + i]) - b[i];
    sum += e * e;
    d.max = std::max(d.max, std::fabs(e));
    ++d.compared;
  }
  // With no overlap, rms is 0 and nothing divides by zero.
  d.rms = d.compared ? std::sqrt(sum / static_cast<double>(d.compared)) : 0;
  return d;
}

// ISO/IEC 11172-4 full accuracy: RMS error below 2^-15/sqrt(12) of full
// scale and no sample off by more than 2^-14.
inline const double kFullAccuracyRms = std::ldexp(1.0, -15) / std::sqrt(12.0);
// In float samples where full scale is 1.0, these limits come to about 8.8e-6 RMS and 6.1e-5 per
// sample.
inline const double kFullAccuracyMax = std::ldexp(1.0, -14);

}  // namespace aurivo::test
