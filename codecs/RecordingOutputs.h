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
// MP3 outputs take frames at the rate and channel count the encoder settings
// lead the encoder sink to choose (a low bit rate encodes at 22050 Hz or
// less, and mono below 24 kbit/s); Prepare() announces exactly that format,
// so the session converts once, from the capture format to the file's.
// The Logvault kind streams to a server, which this layer cannot reach:
// Open() gives a failed sink for it, and the network layer's factory
// (net/LogvaultOutputs.h) opens those outputs instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/core/SettingsStore.h"
#include "codecs/Mp3EncoderSettings.h"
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

// Free bytes below this where the files go read as a full disk.
inline constexpr int64_t kLowSpaceBytes = 1 << 20;

// Receives the outputs' own activity-log lines (the encoder's command line;
// its messages, marked `error`, when it fails), on the session's thread.
using LOutputLogFunction = std::function<void(std::string_view line, bool error)>;

class LFileOutputs final : public LRecordingOutputs {
public:
  // `wavFormatPath` empty: the per-user WavCodec.wff.
  explicit LFileOutputs(const LSettingsStore& store, std::string wavFormatPath = {}, LOutputLogFunction log = {});

  [[nodiscard]] LOutputFormat Prepare() override;
  [[nodiscard]] LSoundSinkRef Open(const std::tm& start, std::string& text) override;
  [[nodiscard]] LOutputFailure Diagnose() override;
  // A WAV file in `format` in the recordings folder, named as Open() names
  // files; `path` receives its path. A failed sink when the folder or the
  // file cannot be made.
  [[nodiscard]] LSoundSinkRef OpenWav(const std::tm& start, const LWaveFormat& format, std::string& path);

  [[nodiscard]] LOutputKind Kind() const { return kind_; }
  [[nodiscard]] const LWaveFormat& WavFormat() const { return wavFormat_; }

private:
  [[nodiscard]] bool PrepareFolder(const std::string& folder) const;

  const LSettingsStore& store_;
  std::string wavFormatPath_;
  LOutputLogFunction log_;
  LOutputKind kind_ = LOutputKind::kWav;
  LWaveFormat wavFormat_;
  // MP3: the settings read at Prepare() and the format they lead to.
  LMp3EncoderSettings mp3Settings_;
  LOutputFormat mp3Format_;
};

}  // namespace aurivo
