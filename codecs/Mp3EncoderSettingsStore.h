// Reading and writing the MP3 encoder settings (section "MP3Encoder").
#pragma once

#include "app/core/SettingsStore.h"
#include "codecs/Mp3EncoderSettings.h"

namespace aurivo {

// Every key with its default; the load rules applied (a wide VBR span gets
// a minimum of 32). Values are narrowed to the record's field widths.
[[nodiscard]] LMp3EncoderSettings LoadMp3EncoderSettings(const LSettingsStore& store);
// Writes all twelve keys. True when every write took effect.
bool SaveMp3EncoderSettings(const LSettingsStore& store, const LMp3EncoderSettings& settings);

}  // namespace aurivo
