/*
 * Builds the file outputs of a recording session from the settings store. Prepare() must run
 * first: it fixes the kind and the format that Open() and Diagnose() rely on. Open() then creates
 * an MP3 or WAV sink in the recordings folder under a time-based name that no existing file uses.
 * Diagnose() explains a failed output by checking, in order, the encoder component, the folder and
 * the free space.
 */
#include "codecs/RecordingOutputs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/SettingsKeys.h"
#include "codecs/Mp3EncoderSettingsStore.h"
#include "codecs/Mp3EncodeSink.h"
#include "codecs/WavCodecCatalog.h"
#include "codecs/WavWriter.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace aurivo {
namespace {

using namespace settings;

constexpr int32_t kMp3Rate = 44100;
constexpr int32_t kLogvaultRate = 8000;
// The encoder needs this much input to make a playable file.
constexpr int32_t kMp3MinimumFrames = 8192;
// More same-second outputs than this means something is badly wrong.
constexpr int kMaxNameSuffix = 9999;

bool Exists(const std::string& path) {
  std::error_code error;
  // exists() follows links, so a link to nothing reports false; is_symlink() keeps such a name
  // from being reused. The error_code overloads return false instead of throwing.
  return std::filesystem::exists(path, error) || std::filesystem::is_symlink(path, error);
}

}  // namespace

std::string OutputBaseName(const std::tm& local) {
  char name[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(name, sizeof name, "%.4d-%.2d-%.2d %.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

std::string UniqueOutputPath(const std::string& folder, const std::string& base, const std::string& extension) {
  std::string path = folder + "/" + base + extension;
  // Suffixes start at " (2)". After " (9999)" the loop stops and returns the last name it built.
  for (int n = 2; Exists(path) && n <= kMaxNameSuffix; ++n) {
    path = folder + "/" + base + " (" + std::to_string(n) + ")" + extension;
  }
  return path;
}

LFileOutputs::LFileOutputs(const LSettingsStore& store, std::string wavFormatPath, LOutputLogFunction log)
    : store_(store),
      wavFormatPath_(wavFormatPath.empty() ? LWavCodecCatalog::WavFormatPath() : std::move(wavFormatPath)),
      log_(std::move(log)),
      wavFormat_(LWaveFormat::Pcm(44100, 2, 16)) {}

LOutputFormat LFileOutputs::Prepare() {
  // Streaming to Logvault takes precedence over the recording-format setting.
  if (Get(store_, kRecordToLogvault)) {
    kind_ = LOutputKind::kLogvault;
    return {kLogvaultRate, 1, 0};
  }
  if (Get(store_, kRecordingFormat) == kRecordingFormatMp3) {
    kind_ = LOutputKind::kMp3;
    mp3Settings_ = LoadMp3EncoderSettings(store_);
    // Mono is only a request; ChooseMp3Channels, like ChooseMp3SampleRate, may change what the
    // encoder settings lead to.
    const int channels = Get(store_, kMp3ChannelMode) == kMp3ModeMono ? 1 : 2;
    mp3Format_ = {ChooseMp3SampleRate(mp3Settings_, kMp3Rate), ChooseMp3Channels(mp3Settings_, channels),
                  kMp3MinimumFrames};
    return mp3Format_;
  }
  kind_ = LOutputKind::kWav;
  // The stored choice with the "auto" rate and channels applied, saved back.
  wavFormat_ = LWavCodecCatalog::RecordingFormat(store_, wavFormatPath_);
  const LWaveFormat& format = wavFormat_;
  return {static_cast<int32_t>(format.sampleRate), format.channels, 0};
}

bool LFileOutputs::PrepareFolder(const std::string& folder) const {
  // The default folder is made with every level above it; a folder the user
  // chose is made only one level deep, so a mistyped path stays visible.
  if (folder == RecordingsFolder()) return CreateFolderPath(folder);
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  return std::filesystem::create_directory(folder, error);
}

LSoundSinkRef LFileOutputs::Open(const std::tm& start, std::string& text) {
  // Cleared first so that every failed return leaves the text empty.
  text.clear();
  if (kind_ == LOutputKind::kLogvault) return LSoundSinkRef();  // made by the network layer
  const std::string folder = Get(store_, kRecordingsFolder);
  // No folder setting, or a folder that cannot be made, yields a failed sink.
  if (folder.empty() || !PrepareFolder(folder)) return LSoundSinkRef();
  if (kind_ == LOutputKind::kMp3) {
    text = UniqueOutputPath(folder, OutputBaseName(start), ".mp3");
    // The prepared format makes the sink choose that same format again.
    return CreateMp3EncodeSink(text, mp3Format_.sampleRate, mp3Format_.channels, mp3Settings_, log_);
  }
  return OpenWav(start, wavFormat_, text);
}

LSoundSinkRef LFileOutputs::OpenWav(const std::tm& start, const LWaveFormat& format, std::string& path) {
  path.clear();
  const std::string folder = Get(store_, kRecordingsFolder);
  if (folder.empty() || !PrepareFolder(folder)) return LSoundSinkRef();
  path = UniqueOutputPath(folder, OutputBaseName(start), ".wav");
  return CreateWavWriter(path, format);
}

LOutputFailure LFileOutputs::Diagnose() {
  if (kind_ == LOutputKind::kMp3 && !EnsureComponent(kMp3ComponentName)) return LOutputFailure::kEncoderMissing;
  const std::string folder = Get(store_, kRecordingsFolder);
  if (!IsWritableFolder(folder)) return LOutputFailure::kFolder;
  const int64_t free = FreeBytes(folder);
  // A negative count means the space is unknown and skips this check; 512 KiB free, below the 1
  // MiB limit, reads as a full disk.
  if (free >= 0 && free < kLowSpaceBytes) return LOutputFailure::kDiskFull;
  // With no cause found, the failure is blamed on the encoder for MP3 and on writing for WAV.
  return kind_ == LOutputKind::kMp3 ? LOutputFailure::kEncoderFailed : LOutputFailure::kWriteFailed;
}

}  // namespace aurivo
