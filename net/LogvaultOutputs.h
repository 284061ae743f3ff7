// The recording session's output factory with every kind of output: the
// file outputs, and the Logvault server stream when "RecordToLogvault" is on.
//
// A Logvault output is an LLogvaultSink for the stored server list and
// access code, named after the stream's start time; its fallback file is an
// 8000 Hz mono 16-bit WAV file in the recordings folder, named as the file
// outputs name theirs. What the session reports as the output is
// "Logvault 서버: " with the server list.
#pragma once

#include <string>

#include "app/core/SettingsStore.h"
#include "codecs/RecordingOutputs.h"
#include "engine/RecordingOutput.h"

namespace aurivo {

class LLogvaultOutputs final : public LRecordingOutputs {
public:
  // As LFileOutputs; `log` also receives the Logvault connection's lines,
  // from the sink's own thread as well.
  explicit LLogvaultOutputs(const LSettingsStore& store, std::string wavFormatPath = {}, LOutputLogFunction log = {});

  [[nodiscard]] LOutputFormat Prepare() override;
  [[nodiscard]] LSoundSinkRef Open(const std::tm& start, std::string& text) override;
  [[nodiscard]] LOutputFailure Diagnose() override;

  [[nodiscard]] LOutputKind Kind() const { return files_.Kind(); }

private:
  const LSettingsStore& store_;
  LOutputLogFunction log_;
  LFileOutputs files_;
};

}  // namespace aurivo
