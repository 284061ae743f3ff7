// The program's artwork, drawn in code so it scales to any size and needs
// no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace aurivo {

// The window and notification-area icon: normal, recording, paused.
enum class LIconKind : uint8_t { kNormal, kRecording, kPaused };

[[nodiscard]] QIcon ProgramIcon(LIconKind kind);

// Button images: start recording (a red dot), stop (a square), pause (two bars).
[[nodiscard]] QIcon StartIcon();
[[nodiscard]] QIcon StopIcon();
[[nodiscard]] QIcon PauseIcon();

// The pictures beside the level displays: what is played, the microphone.
[[nodiscard]] QPixmap SpeakerPixmap(int size);
[[nodiscard]] QPixmap MicrophonePixmap(int size);

}  // namespace aurivo
