// Message numbers that travel through notification targets (app/Notify.h).
//
// The numbers keep the classic desktop message layout the program's windows
// share: numbers from kWmUser belong to one target's own protocol, numbers
// from kWmApp are application-wide. A message carries a word, a value and an
// optional payload that the receiver owns.
#pragma once

#include <cstdint>

namespace aurivo {

inline constexpr uint32_t kWmUser = 1024;
inline constexpr uint32_t kWmApp = 0x8000;

// Notifier protocol: kWmUser wakes the owner (LTQN) or carries a copied data
// block (LQueuedNotifyDataHandler); kNotifyValueMessage carries a value instead.
inline constexpr uint32_t kNotifyMessage = kWmUser;           // 1024
inline constexpr uint32_t kNotifyValueMessage = kWmUser + 1;  // 1025

// Main window: a forwarded command line (word: count of strings; payload:
// the strings) and "close now without asking" (value 1 from the command line
// and exit paths, 0 for a session-end close).
inline constexpr uint32_t kCommandLineMessage = kWmUser + 6;  // 1030
inline constexpr uint32_t kCloseNowMessage = kWmUser + 102;   // 1126

// Main window: notification-area icon callback and client-area re-layout.
inline constexpr uint32_t kTrayIconMessage = kWmApp + 0x67;  // 32871
inline constexpr uint32_t kRelayoutMessage = kWmApp + 110;   // 32878

// Recording session and Find & Play completions reach the main window as
// kSessionMessageBase + code.
inline constexpr uint32_t kSessionMessageBase = kWmApp + 200;  // 32968

enum class SessionCode : uint32_t {
  StreamStarted = 1,         // audio after a pause
  StreamEnded = 2,           // the stream's output has been finished
  OutputFailed = 3,          // an output could not be opened
  OutputOpened = 4,          // payload: the output's path or server text
  Levels = 5,                // payload: main and microphone level sets
  RecordedTime = 6,          // word: ms recorded into the current output
  DeviceChanged = 7,         // default playback device changed; the session stopped
  BackupDone = 7890,         // Find & Play: a backup finished
  UploadDone = 7891,         // a cloud upload finished
};

[[nodiscard]] constexpr uint32_t SessionMessage(SessionCode code) {
  return kSessionMessageBase + static_cast<uint32_t>(code);
}

static_assert(SessionMessage(SessionCode::BackupDone) == 40858);
static_assert(SessionMessage(SessionCode::UploadDone) == 40859);

}  // namespace aurivo
