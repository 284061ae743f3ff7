// The recording session's output factory over the settings store.
//
// The kind comes from the settings: `RecordToLogvault` → a Logvault server
// stream (8000 Hz mono), `RecordingFormat` 1 → an MP3 file (44100 Hz, mono
// when the MP3 channel mode is 3), otherwise a WAV file in the format of
// WavCodec.wff. Files go to `RecordingsFolder` and are named after the local
// time at which they open, "%.4d-%.2d-%.2d %.2d%.2d%.2d" plus the extension.
// Two outputs opened within the same second get " (2)", " (3)", ... before
// the extension, so no recording is ever overwritten.
//
// The MP3 and Logvault kinds are not built yet: for them Open() returns a
// failed sink (the session reports that no output could be made).
#pragma once

#include <string>

#include "app/SettingsStore.h"
#include "engine/WaveFormat.h"
#include "engine/RecordingOutput.h"

namespace aurivo {

enum class LOutputKind : uint8_t { kWav, kMp3, kLogvault };

// "2024-03-05 142233".
[[nodiscard]] std::string OutputBaseName(const std::tm& local);
// folder/base + extension, or folder/base + " (n)" + extension with the
// smallest n ≥ 2 that names no existing file.
[[nodiscard]] std::string UniqueOutputPath(const std::string& folder, const std::string& base,
                                           const std::string& extension);

class LFileOutputs final : public LRecordingOutputs {
public:
  // `wavFormatPath` empty: the per-user WavCodec.wff.
  explicit LFileOutputs(const LSettingsStore& store, std::string wavFormatPath = {});

  [[nodiscard]] LOutputFormat Prepare() override;
  [[nodiscard]] LSoundSinkRef Open(const std::tm& start, std::string& text) override;

  [[nodiscard]] LOutputKind Kind() const { return kind_; }
  [[nodiscard]] const LWaveFormat& WavFormat() const { return wavFormat_; }

private:
  [[nodiscard]] bool PrepareFolder(const std::string& folder) const;

  const LSettingsStore& store_;
  std::string wavFormatPath_;
  LOutputKind kind_ = LOutputKind::kWav;
  LWaveFormat wavFormat_;
};

}  // namespace aurivo
