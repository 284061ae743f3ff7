/*
 * Chooses the recording output for a session. When the file outputs' kind is Logvault, Open builds
 * a streaming sink to the stored servers; otherwise Open, like Prepare and Diagnose, passes
 * straight through to the file outputs.
 */
#include "net/LogvaultOutputs.h"

#include "app/core/SettingsKeys.h"
#include "engine/WaveFormat.h"
#include "net/LogvaultSink.h"

namespace aurivo {

LLogvaultOutputs::LLogvaultOutputs(const LSettingsStore& store, std::string wavFormatPath, LOutputLogFunction log)
    : store_(store), log_(log), files_(store, std::move(wavFormatPath), std::move(log)) {}

LOutputFormat LLogvaultOutputs::Prepare() { return files_.Prepare(); }

LSoundSinkRef LLogvaultOutputs::Open(const std::tm& start, std::string& text) {
  if (files_.Kind() != LOutputKind::kLogvault) return files_.Open(start, text);
  const std::string servers = Get(store_, settings::kLogvaultServer);
  text = std::string(logvault_text::kOutputText) + servers;
  // The fallback file is made only when the stream cannot go to a server.
  LLogvaultFallbackOpener fallback = [this, start](std::string& path) {
    // The lambda captures this, so this object must still be alive whenever the sink calls it. The
    // file's format matches the sink's sample rate, in mono and 16 bits.
    return files_.OpenWav(start, LWaveFormat::Pcm(LLogvaultSink::kSampleRate, 1, 16), path);
  };
  return MakeSink<LLogvaultSink>(servers, Get(store_, settings::kLogvaultCode), OutputBaseName(start), log_,
                                 std::move(fallback));
}

LOutputFailure LLogvaultOutputs::Diagnose() { return files_.Diagnose(); }

}  // namespace aurivo
