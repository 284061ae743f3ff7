// "Aurivo 옵션": where and in which format recordings are written, the
// Logvault recorder instead of files, and the microphone device.
#pragma once

#include "app/core/SettingsStore.h"
#include "engine/SoundDevice.h"

class QWidget;

namespace aurivo {

// Shows the dialog modally over `owner`; true when it was closed with OK and
// everything was saved. `capture` supplies the capture list and the names
// the selection is saved under.
[[nodiscard]] bool RunOptions(QWidget* owner, LSettingsStore& store, LCaptureDevice& capture);

}  // namespace aurivo
