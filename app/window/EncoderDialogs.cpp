// Placeholder until the dialogs land: both report "cancelled".
#include "app/window/EncoderDialogs.h"

namespace aurivo {

bool RunWavEncoderOptions(QWidget*, LSettingsStore&, LWaveFormat*, int, uint32_t) { return false; }
bool RunMp3EncoderOptions(QWidget*, LSettingsStore&) { return false; }

}  // namespace aurivo
