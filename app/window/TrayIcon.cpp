/*
 * Keeps a notification-area icon whose picture and tool tip follow the recording state, and turns
 * menu picks, clicks and balloon clicks into commandRequested signals carrying a command number.
 * The constructor draws the three state icons and builds the menu once. Add creates the
 * QSystemTrayIcon only when a notification area exists, and Remove destroys it. kind_, tip_ and
 * the menu outlive it, so SetState can be called whether or not an icon is shown.
 */
#include "app/window/TrayIcon.h"

#include <QAction>
#include <QSystemTrayIcon>

namespace aurivo {

LTrayIcon::LTrayIcon(QObject* parent) : QObject(parent), tip_(TipFor(LIconKind::kNormal)) {
  // icons_ is indexed by the enum's value, one slot for each of the three kinds listed here.
  for (LIconKind kind : {LIconKind::kNormal, LIconKind::kRecording, LIconKind::kPaused})
    icons_[static_cast<int>(kind)] = ProgramIcon(kind);
  const struct {
    const char* text;
    int command;
  } items[] = {{"열기", kCommandOpen}, {"레코딩 시작/정지", kCommandToggle}, {"종료(끄기)", kCommandExit}};
  for (const auto& item : items) {
    QAction* action = menu_.addAction(QString::fromUtf8(item.text));
    action->setObjectName(QString::number(item.command));
    // The command is captured by value, so each action emits its own number.
    connect(action, &QAction::triggered, this, [this, command = item.command] { emit commandRequested(command); });
  }
  // The first action, "열기", becomes the menu's default entry.
  menu_.setDefaultAction(menu_.actions().front());
}

LTrayIcon::~LTrayIcon() { Remove(); }

QString LTrayIcon::TipFor(LIconKind kind) {
  const char* tip = kind == LIconKind::kRecording ? kTipRecording : kind == LIconKind::kPaused ? kTipPaused : kTipNormal;
  return QString::fromUtf8(tip).left(kMaxTipUnits);
}

void LTrayIcon::Add() {
  if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(Icon(kind_), this);
  tray_->setToolTip(tip_);
  tray_->setContextMenu(&menu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    OnActivated(static_cast<int>(reason));
  });
  connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
    if (balloonCommand_ != 0) emit commandRequested(balloonCommand_);
  });
  tray_->show();
}

void LTrayIcon::Remove() {
  if (!tray_) return;
  tray_->hide();
  // The menu is a member of this object, so it is detached before the tray icon is deleted and
  // stays ready for a later Add.
  tray_->setContextMenu(nullptr);
  delete tray_;
  tray_ = nullptr;
}

void LTrayIcon::SetState(LIconKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  tip_ = TipFor(kind);
  if (tray_) {
    tray_->setIcon(Icon(kind));
    tray_->setToolTip(tip_);
  }
}

void LTrayIcon::ShowBalloon(const QString& text, int command) {
  balloonCommand_ = command;
  // The command is stored even with no icon shown; a command of 0 makes a balloon click emit
  // nothing.
  if (tray_) tray_->showMessage(TipFor(LIconKind::kNormal), text, QSystemTrayIcon::Warning);
}

void LTrayIcon::OnActivated(int reason) {
  // The context menu comes up by itself; a left click restores the window.
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit commandRequested(kCommandOpen);
}

}  // namespace aurivo
