// Korean for the toolkit's own texts in our windows: the folder chooser of
// the options dialog (labels, buttons, tool tips, the view's columns and
// context menu) and the edit fields' context menu. Qt ships them in English
// and the machine may have no Qt translations installed; a Korean dialog
// should not turn English when a stock part of it opens.
#pragma once

namespace aurivo {

// Installs the texts on the running QCoreApplication. Idempotent; call once
// the application object exists.
void InstallToolkitTexts();

}  // namespace aurivo
