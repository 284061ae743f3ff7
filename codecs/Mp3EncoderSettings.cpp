/*
 * Derives the encoder's sample rate, channel count and channel mode from the settings, builds the
 * encoder's command line, and turns that text back into an argument list. The rate is capped at
 * 48000, forced into the range the bit rates allow, then snapped to a standard rate. Channels and
 * mode follow the bit rates. The command line quotes the executable and output path.
 * SplitCommandLine undoes that quoting, and Mp3EncoderArguments replaces the first "-x" option.
 */
#include "codecs/Mp3EncoderSettings.h"

#include <algorithm>
#include <cstdio>

namespace aurivo {

int32_t ChooseMp3SampleRate(const LMp3EncoderSettings& settings, int32_t requestedRate) {
  // Rates above 160 kbit/s exist only in MPEG-1, which starts at 32 kHz.
  if (settings.TopBitRate() > 160 && requestedRate < 32000) return 44100;
  // Requests above 48000 are capped; for example, 96000 becomes 48000.
  int32_t x = std::min<int32_t>(requestedRate, 48000);
  // Below 32 kbit/s MPEG-1 has no rates: stay within MPEG-2.
  if (settings.EffectiveBitRate() < 32 && x > 22050) x = 22050;
  // Rates between standard ones snap to a neighbour: 37800 becomes 44100 and 12000 becomes 11025.
  // Exact rates such as 16000, 24000 and 32000 pass unchanged, and anything under 8000 becomes
  // 8000.
  if (x >= 44101 && x <= 47999) x = 44100;
  else if (x >= 32001 && x <= 44099) x = 44100;
  else if (x >= 24001 && x <= 31999) x = 32000;
  else if (x >= 22051 && x <= 23999) x = 22050;
  else if (x >= 16001 && x <= 22049) x = 22050;
  else if (x >= 11026 && x <= 15999) x = 11025;
  else if (x >= 8001 && x <= 11024) x = 11025;
  else if (x < 8000) x = 8000;
  // For example, CBR at 128 with 16000 Hz comes out as 22050.
  if (settings.constantBitRate && settings.cbrBitRate >= 128 && x < 22050) x = 22050;
  return x;
}

int ChooseMp3Channels(const LMp3EncoderSettings& settings, int inputChannels) {
  int channels = std::min(inputChannels, 2);
  // Stereo is dropped to mono when the effective bit rate is under 24 kbit/s; more than two input
  // channels become two.
  if (channels == 2 && settings.EffectiveBitRate() < 24) channels = 1;
  return channels;
}

int ChooseMp3Mode(const LMp3EncoderSettings& settings, int channels) {
  // A channelMode above kMp3ModeMono becomes kMp3ModeJoint; the result indexes kModeLetters.
  int mode = settings.channelMode > kMp3ModeMono ? kMp3ModeJoint : settings.channelMode;
  if (settings.TopBitRate() < 24 || channels == 1) mode = kMp3ModeMono;
  return mode;
}

std::string Mp3CommandLine(const LMp3EncoderSettings& settings, std::string_view executable, int32_t sampleRate,
                           int channels, std::string_view outputPath) {
  static constexpr const char* kModeLetters[] = {"s", "j", "f", "m"};
  const int mode = ChooseMp3Mode(settings, channels);
  char bitRate[96];
  if (settings.constantBitRate) {
    std::snprintf(bitRate, sizeof bitRate, "--cbr -b %d", settings.cbrBitRate);
  } else if (settings.bitRateControlMethod == kMp3ControlAbr) {
    std::snprintf(bitRate, sizeof bitRate, "--abr %d -V %d -q %d", settings.abrBitRate, settings.vbrQuality,
                  settings.quality);
  } else {
    std::snprintf(bitRate, sizeof bitRate, "-b %d -V %d -q %d", settings.vbrMinBitRate, settings.vbrQuality,
                  settings.quality);
  }
  char middle[192];
  // "-a" is added only when two channels are encoded as mono. The rate is written in kHz with
  // three decimals: 44100 gives "44.100" and 22050 gives "22.050". The text ends by opening the
  // quote that closes after the output path.
  std::snprintf(middle, sizeof middle, "%s -m %s%s %s -r -x -s %d.%.3d -S \"-\" \"",
                channels == 2 && mode == kMp3ModeMono ? " -a" : "", kModeLetters[mode],
                settings.errorProtection ? " -p" : "", bitRate, sampleRate / 1000, sampleRate % 1000);
  std::string text;
  text.reserve(executable.size() + outputPath.size() + 200);
  text += '"';
  text += executable;
  text += '"';
  text += middle;
  text += outputPath;
  text += '"';
  return text;
}

bool SplitCommandLine(std::string_view text, std::vector<std::string>* arguments) {
  arguments->clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string argument;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      if (text[i] == '"') {
        // A quoted stretch is copied without its quotes and joins the characters around it, so "a
        // b"c becomes one argument, a bc. A quote with no match fails the whole split.
        const size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        argument.append(text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        argument += text[i++];
      }
    }
    arguments->push_back(std::move(argument));
  }
  return true;
}

bool Mp3EncoderArguments(std::string_view commandLine, std::vector<std::string>* arguments) {
  if (!SplitCommandLine(commandLine, arguments)) return false;
  // Only the first: the options come before the paths, and a path may be "-x".
  for (size_t i = 1; i < arguments->size(); ++i)
    if ((*arguments)[i] == "-x") {
      (*arguments)[i] = "--little-endian";
      break;
    }
  return true;
}

}  // namespace aurivo
