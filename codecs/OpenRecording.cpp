/*
 * Picks a reader for a recording file and describes the result. OpenRecording goes by the exact
 * lower-cased extension, and OpenBackupSource by substrings of the lower-cased path with MP3 as
 * the fallback. Both hand an opened byte source to a format's opener through OpenWith. ReaderName
 * names a source by testing its concrete type, and SourceFlagText turns a flag code into a short
 * phrase.
 */
#include "codecs/OpenRecording.h"

#include <algorithm>
#include <cctype>

#include "codecs/AcmStreams.h"
#include "codecs/AiffReader.h"
#include "codecs/FileByteSource.h"
#include "codecs/FlacSource.h"
#include "codecs/GsmRawSource.h"
#include "codecs/GsmWav.h"
#include "codecs/Mp3Source.h"
#include "codecs/WavReader.h"

namespace aurivo {

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
  // which it does not accept.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // Only '/' counts as a separator, so in "take.1/clip" the dot sits in a folder name and the
  // result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

using ByteOpener = LSoundSourceRef (*)(std::unique_ptr<LByteSource>);

LSoundSourceRef OpenWith(const std::string& path, ByteOpener open) {
  std::unique_ptr<LByteSource> bytes;
  // A file that cannot be opened becomes an error source, so the format's opener is never called
  // with a null byte source.
  if (!OpenFileByteSource(path, &bytes)) return MakeErrorSource(kSourceCannotOpen);
  return open(std::move(bytes));
}

}  // namespace

LSoundSourceRef OpenRecording(const std::string& path) {
  const std::string extension = Extension(path);
  if (extension == ".wav") return OpenWavSource(path);
  if (extension == ".mp3") return OpenWith(path, &OpenMp3Source);
  if (extension == ".gsm") return OpenWith(path, &OpenGsmRawSource);
  return LSoundSourceRef();
}

LSoundSourceRef OpenBackupSource(const std::string& path) {
  const std::string lower = Lower(path);
  // Order matters because any substring matches: "a.gsm.wav" opens as WAV, and "a.wav.bak" also
  // opens as WAV.
  if (lower.find(".wav") != std::string::npos) return OpenWavSource(path);
  if (lower.find(".gsm") != std::string::npos) return OpenWith(path, &OpenGsmRawSource);
  if (lower.find(".aif") != std::string::npos) return OpenWith(path, &OpenAiffSource);
  if (lower.find(".flac") != std::string::npos) return OpenWith(path, &OpenFlacSource);
  return OpenWith(path, &OpenMp3Source);
}

std::string ReaderName(const LSoundSource& source) {
  // The shared silent source is recognised by identity before any type test; the first match below
  // wins.
  if (&source == LSilentSource::Shared()) return "none";
  const std::string_view wav = WavReaderName(source);
  if (!wav.empty()) return std::string(wav);
  if (dynamic_cast<const LGsmWavSource*>(&source)) return "wav-gsm";
  if (const auto* codec = dynamic_cast<const LAcmDecodeSource*>(&source)) {
    switch (codec->FormatTag()) {
      case kWaveFormatImaAdpcm: return "wav-ima-adpcm";
      case kWaveFormatAdpcm: return "wav-ms-adpcm";
      case kWaveFormatAlaw: return "wav-codec-alaw";
      case kWaveFormatMulaw: return "wav-codec-mulaw";
      default: return "wav-codec";
    }
  }
  if (dynamic_cast<const LMp3Source*>(&source)) return "mp3";
  if (dynamic_cast<const LGsmRawSource*>(&source)) return "gsm";
  if (dynamic_cast<const LFlacSource*>(&source)) return "flac";
  if (dynamic_cast<const LAiffSource*>(&source)) return "aiff";
  // A source of any other type is named by whether it is usable.
  return source.Usable() ? "other" : "error";
}

std::string_view SourceFlagText(uint8_t flags) {
  switch (flags) {
    case kSourceOk: return "usable";
    case kSourceInvalid: return "not a recognised audio file";
    case kSourceCannotOpen: return "cannot open the file";
    case kSourceUnsupported: return "unsupported format parameters";
    case kSourceRejectedCodec: return "unsupported codec";
    default: return "unusable";
  }
}

}  // namespace aurivo
