#include "codecs/RecordingOutputs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/SettingsKeys.h"
#include "codecs/WavWriter.h"
#include "platform/Folders.h"

namespace aurivo {
namespace {

using namespace settings;

constexpr int32_t kMp3Rate = 44100;
constexpr int32_t kLogvaultRate = 8000;
constexpr int32_t kMp3MonoMode = 3;
// The encoder needs this much input to make a playable file.
constexpr int32_t kMp3MinimumFrames = 8192;
// More same-second outputs than this means something is badly wrong.
constexpr int kMaxNameSuffix = 9999;

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) || std::filesystem::is_symlink(path, error);
}

}  // namespace

std::string OutputBaseName(const std::tm& local) {
  char name[64];
  std::snprintf(name, sizeof name, "%.4d-%.2d-%.2d %.2d%.2d%.2d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

std::string UniqueOutputPath(const std::string& folder, const std::string& base, const std::string& extension) {
  std::string path = folder + "/" + base + extension;
  for (int n = 2; Exists(path) && n <= kMaxNameSuffix; ++n) {
    path = folder + "/" + base + " (" + std::to_string(n) + ")" + extension;
  }
  return path;
}

LFileOutputs::LFileOutputs(const LSettingsStore& store, std::string wavFormatPath)
    : store_(store),
      wavFormatPath_(wavFormatPath.empty() ? WavFormatFilePath() : std::move(wavFormatPath)),
      wavFormat_(DefaultWavFormatBlock()) {}

LOutputFormat LFileOutputs::Prepare() {
  wavFormat_ = DefaultWavFormatBlock();
  LoadWavFormat(wavFormatPath_, wavFormat_);
  if (Get(store_, kRecordToLogvault)) {
    kind_ = LOutputKind::kLogvault;
    return {kLogvaultRate, 1, 0};
  }
  if (Get(store_, kRecordingFormat) == 1) {
    kind_ = LOutputKind::kMp3;
    return {kMp3Rate, Get(store_, kMp3ChannelMode) == kMp3MonoMode ? 1 : 2, kMp3MinimumFrames};
  }
  kind_ = LOutputKind::kWav;
  LWaveFormat& format = wavFormat_.format;
  const bool rateAuto = Get(store_, kWavSampleRateAuto);
  const bool channelsAuto = Get(store_, kWavChansAuto);
  if (rateAuto) format.sampleRate = 44100;
  if (channelsAuto) format.channels = 2;
  if (rateAuto || channelsAuto) {
    if (format.formatTag == kWaveFormatPcm || format.formatTag == kWaveFormatFloat) {
      const uint32_t bytes = (format.bitsPerSample + 7u) / 8u;
      format.blockAlign = static_cast<uint16_t>(bytes * format.channels);
      format.avgBytesPerSec = format.blockAlign * format.sampleRate;
    }
    // The choice is kept as recorded; a write that fails changes nothing here.
    [[maybe_unused]] const bool saved = SaveWavFormat(wavFormatPath_, wavFormat_);
  }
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
  text.clear();
  if (kind_ != LOutputKind::kWav) return LSoundSinkRef();  // not built yet: a failed null sink
  const std::string folder = Get(store_, kRecordingsFolder);
  if (folder.empty() || !PrepareFolder(folder)) return LSoundSinkRef();
  text = UniqueOutputPath(folder, OutputBaseName(start), ".wav");
  return CreateWavWriter(text, wavFormat_.format);
}

}  // namespace aurivo
