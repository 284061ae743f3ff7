/*
 * Answers modal dialogs in tests from inside their own nested event loops. A 10 ms timer polls the
 * active modal widget, and when a new visible one appears while actions are queued, it records the
 * title and any message-box text and runs the oldest queued action. Answer and Handle only append
 * to that queue, so they come before the code that opens the dialog. The free helpers press
 * buttons by caption or objectName, spin the event loop until a condition holds or a deadline
 * passes, and save widget screenshots.
 */
#include "window/support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPixmap>
#include <QWidget>

namespace aurivo::test {

LModalDriver::LModalDriver() {
  timer_.setInterval(10);
  // The timer also fires inside nested loops such as a dialog's exec, which is how a blocking
  // modal gets answered.
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

LModalDriver::~LModalDriver() = default;

void LModalDriver::Answer(const QString& button) {
  actions_.push_back([button](QWidget& modal) { PressButton(modal, button); });
}

void LModalDriver::Handle(std::function<void(QWidget& modal)> action) { actions_.push_back(std::move(action)); }

void LModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) {
    lastHandled_ = nullptr;  // the handled window has gone; the next one is new
    return;
  }
  // With nothing queued, a new modal is neither recorded nor marked, so an action queued later can
  // still take it.
  if (modal == lastHandled_.data() || actions_.empty()) return;
  lastHandled_ = modal;
  LSeenModal seen{modal->windowTitle(), {}};
  if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
  seen_.push_back(seen);
  auto action = std::move(actions_.front());
  actions_.erase(actions_.begin());
  // After the poll returns, so the modal's own loop runs the action.
  QTimer::singleShot(0, modal, [modal, action = std::move(action)] { action(*modal); });
}

bool PressButton(QWidget& root, const QString& button) {
  for (QAbstractButton* candidate : root.findChildren<QAbstractButton*>()) {
    // The first child in findChildren order whose objectName or caption matches is clicked.
    if (candidate->objectName() == button || candidate->text() == button) {
      candidate->click();
      return true;
    }
  }
  return false;
}

bool RunLoopUntil(const std::function<bool()>& done, int ms) {
  // done is checked before any wait, so a condition that is already true returns true at once even
  // when ms is 0.
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    // Each nested loop quits after 10 ms so that done and the deadline are checked again.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void SaveScreenshot(QWidget& widget, const QString& name) {
  const QString folder = QStringLiteral(AURIVO_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace aurivo::test
