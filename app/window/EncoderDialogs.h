// The encoder settings dialogs that the recording options open.
#pragma once

#include <cstdint>

#include "app/core/SettingsStore.h"
#include "engine/WaveFormat.h"

class QWidget;

namespace aurivo {

// "Wave 인코더 옵션" (LWavEncoderOptionsDlg), modal over `owner`, starting
// from *record; `fixedChannels` (0: any) and `maxRate` (0: no limit) restrict
// the lists. On "확인" saves the WAV settings and, when the record changed,
// writes it to *record and to WavCodec.wff. True when confirmed.
[[nodiscard]] bool RunWavEncoderOptions(QWidget* owner, LSettingsStore& store, LWaveFormat* record,
                                        int fixedChannels = 0, uint32_t maxRate = 0);

// "MP3 인코더 옵션" (LMp3EncoderOptionsDlg), modal over `owner`. On "확인"
// (when the model accepts the values) saves the MP3 encoder settings. True
// when confirmed.
[[nodiscard]] bool RunMp3EncoderOptions(QWidget* owner, LSettingsStore& store);

}  // namespace aurivo
