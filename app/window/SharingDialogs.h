// Sending and uploading recordings from the Find & Play window: the send-to
// dialog "이메일 주소로 보내기", the settings dialog "이메일 설정", the
// "이메일 전송" progress window, and the cloud upload run with its dialog
// "%s: 다른 이름으로 파일 저장" and progress window.
//
// The network work runs on a worker thread while the user-interface thread
// keeps its loop turning (progress, Cancel, redraws); the worker's calls
// that need an answer from the user are brought to the user-interface thread
// and waited for. Controls carry their identifiers as objectName.
#pragma once

#include <string>
#include <vector>

#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "net/CloudProvider.h"

class QWidget;

namespace aurivo {

// Object names of the upload dialog's controls (it has no numbered ones).
namespace upload_control {
inline constexpr char kFolder[] = "folder";    // the folder shown
inline constexpr char kEntries[] = "entries";  // its folders and files
inline constexpr char kName[] = "name";        // "파일 이름:"
inline constexpr char kType[] = "type";        // "저장 형식:"
}  // namespace upload_control

// "이메일 설정", modal over `parent`; true when confirmed with OK and stored.
// `mailProgramAvailable` null: the desktop's own check.
bool RunEmailSettingsDialog(QWidget* parent, const LSettingsStore& store, bool (*mailProgramAvailable)() = nullptr);

// "이메일 주소로 보내기" for one recording, modal over `parent`; it sends
// the message itself and closes when it was sent or cancelled.
void RunSendToDialog(QWidget* parent, const LSettingsStore& store, const std::string& recordingPath);

// Signs in to `kind` and uploads `recordings` one by one, each through the
// upload dialog; `findPlay` is raised after the sign-in; `parent` receives
// the completion notification. Returns the run's result (kCloudDone, ...).
int RunCloudUpload(QWidget* findPlay, LCloudKind kind, const LSettingsStore& store,
                   const std::vector<std::string>& recordings, LNotifyTarget* parent);

}  // namespace aurivo
