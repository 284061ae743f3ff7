#include "codecs/OpenRecording.h"

#include <algorithm>
#include <cctype>

#include "codecs/WavReader.h"

namespace aurivo {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

}  // namespace

LSoundSourceRef OpenRecording(const std::string& path) {
  const std::string extension = Extension(path);
  if (extension == ".wav") return OpenWavSource(path);
  return LSoundSourceRef();
}

LSoundSourceRef OpenBackupSource(const std::string& path) {
  const std::string lower = Lower(path);
  if (lower.find(".wav") != std::string::npos) return OpenWavSource(path);
  return LSoundSourceRef();
}

std::string ReaderName(const LSoundSource& source) {
  if (&source == LSilentSource::Shared()) return "none";
  const std::string_view wav = WavReaderName(source);
  if (!wav.empty()) return std::string(wav);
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
