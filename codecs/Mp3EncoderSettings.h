// The MP3 encoder settings and the rules that turn them into the encoder
// component's command line: output sample rate, channel count, mode letter
// and bit-rate options.
//
// The component `mp3enc` is a command-line encoder that accepts LAME's
// options, reads raw 16-bit little-endian PCM from standard input and writes
// the MP3 file itself. Plain logic; the settings store reads and writes the
// record (app/Mp3EncoderSettingsStore.h); the record itself is header-only
// so that code outside this library can load and save it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aurivo {

// Field widths are those the settings are kept in: a stored value outside a
// field's range wraps as it is narrowed.
struct LMp3EncoderSettings {
  bool constantBitRate = true;
  uint16_t cbrBitRate = 224;     // kbit/s
  bool highQuality = true;       // stored and shown only; no command-line element
  uint16_t vbrMinBitRate = 32;   // kbit/s
  uint16_t vbrMaxBitRate = 320;  // kbit/s; steers the rate and mode choices only
  uint8_t vbrQuality = 3;        // 0 best .. 9 worst
  bool errorProtection = false;
  uint8_t channelMode = 4;       // 0 stereo, 1 joint, 2 forced, 3 mono, 4 automatic
  uint8_t quality = 3;           // algorithm quality, -q
  uint8_t bitRateControlMethod = 1;  // 2: average bit rate when not CBR; else VBR
  uint8_t lowpass = 0;           // stored only
  uint16_t abrBitRate = 224;     // kbit/s

  bool operator==(const LMp3EncoderSettings&) const = default;

  // A wide VBR span (maximum above 160, minimum below 32) upsets the
  // encoder, so loading raises such a minimum to 32.
  void ApplyLoadRules() {
    if (vbrMaxBitRate > 160 && vbrMinBitRate < 32) vbrMinBitRate = 32;
  }
  // The CBR rate when CBR, else the VBR minimum.
  [[nodiscard]] int EffectiveBitRate() const { return constantBitRate ? cbrBitRate : vbrMinBitRate; }
  // The CBR rate when CBR, else the VBR maximum.
  [[nodiscard]] int TopBitRate() const { return constantBitRate ? cbrBitRate : vbrMaxBitRate; }
};

inline constexpr int kMp3ModeStereo = 0;
inline constexpr int kMp3ModeJoint = 1;
inline constexpr int kMp3ModeForced = 2;
inline constexpr int kMp3ModeMono = 3;
inline constexpr int kMp3ModeAutomatic = 4;
// The average-bit-rate value of bitRateControlMethod.
inline constexpr int kMp3ControlAbr = 2;

// The rate the encoder runs at for a requested rate (44100 for recordings,
// the source's rate for conversions); always one MPEG audio can carry.
[[nodiscard]] int32_t ChooseMp3SampleRate(const LMp3EncoderSettings& settings, int32_t requestedRate);
// min(channels, 2), and mono for a stereo stream below 24 kbit/s.
[[nodiscard]] int ChooseMp3Channels(const LMp3EncoderSettings& settings, int inputChannels);
// The mode used: automatic counts as joint; mono for a top rate below 24
// or one channel.
[[nodiscard]] int ChooseMp3Mode(const LMp3EncoderSettings& settings, int channels);

// The component's command line:
//   "<exe>"[ -a] -m <mode>[ -p] <bit rate> -r -x -s <kHz> -S "-" "<output>"
// with the rate as kHz and three decimals (44100 → 44.100).
[[nodiscard]] std::string Mp3CommandLine(const LMp3EncoderSettings& settings, std::string_view executable,
                                         int32_t sampleRate, int channels, std::string_view outputPath);

// Splits a command line into arguments: blanks separate them outside double
// quotes; a quoted run is taken literally without its quotes (there are no
// escapes, so a quoted text must hold no quote). The text is not trusted:
// an unbalanced quote gives false.
[[nodiscard]] bool SplitCommandLine(std::string_view text, std::vector<std::string>* arguments);

// The arguments handed to the encoder for a command line. LAME reads "-x" as
// "swap the input's byte order", which would turn the little-endian stream
// into noise, so the list states the stream's order ("--little-endian") in
// its place; everything else is the split text.
[[nodiscard]] bool Mp3EncoderArguments(std::string_view commandLine, std::vector<std::string>* arguments);

// Command lines longer than this (UTF-16 units) are refused.
inline constexpr size_t kMaxCommandLineUnits = 4095;

}  // namespace aurivo
