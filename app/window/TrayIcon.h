// The notification-area icon: its picture and tip follow the recording
// state, its menu opens the window, toggles recording and exits.
//
// Desktops without a notification area (and the offscreen platform) get
// none; the icon's state is still kept, so the window reads the same either
// way.
#pragma once

#include <QMenu>
#include <QObject>
#include <QString>

#include "app/window/Icons.h"

class QSystemTrayIcon;

namespace aurivo {

inline constexpr const char* kTipNormal = "Aurivo  오디오 스트림 녹화기";
inline constexpr const char* kTipRecording = "Aurivo - 레코딩";
inline constexpr const char* kTipPaused = "Aurivo - 일시정지 됨";

class LTrayIcon final : public QObject {
  Q_OBJECT

public:
  // Longest tip a notification area is given, in UTF-16 units.
  static constexpr int kMaxTipUnits = 127;
  // The menu's commands.
  static constexpr int kCommandOpen = 3003;
  static constexpr int kCommandToggle = 301;
  static constexpr int kCommandExit = 306;

  explicit LTrayIcon(QObject* parent = nullptr);
  ~LTrayIcon() override;

  // Puts the icon in the notification area, when there is one.
  void Add();
  void Remove();
  [[nodiscard]] bool Shown() const { return tray_ != nullptr; }

  void SetState(LIconKind kind);
  [[nodiscard]] LIconKind Kind() const { return kind_; }
  [[nodiscard]] const QString& Tip() const { return tip_; }
  [[nodiscard]] static QString TipFor(LIconKind kind);
  // The picture of a state (drawn once; the window shows the same).
  [[nodiscard]] const QIcon& Icon(LIconKind kind) const { return icons_[static_cast<int>(kind)]; }

  // A balloon whose click asks for `command`.
  void ShowBalloon(const QString& text, int command);

  [[nodiscard]] QMenu& Menu() { return menu_; }

signals:
  void commandRequested(int id);

private:
  void OnActivated(int reason);

  QIcon icons_[3];
  QMenu menu_;
  QSystemTrayIcon* tray_ = nullptr;
  LIconKind kind_ = LIconKind::kNormal;
  QString tip_;
  int balloonCommand_ = 0;
};

}  // namespace aurivo
