// Placeholder until the dialog lands: reports "cancelled".
#include "app/window/OptionsDialog.h"

namespace aurivo {

bool RunOptions(QWidget*, LSettingsStore&, LCaptureDevice&) { return false; }

}  // namespace aurivo
