// Answers the modal windows that a tested action opens, from inside the
// nested event loop, and records what they said.
//
//   LModalDriver driver;
//   driver.Answer("예, 레코딩 정지하기");     // press this button on the next box
//   window.Command(303);                    // opens the box; returns when answered
//   EXPECT_EQ(driver.Seen()[0].title, "레코딩을 정지할까요?");
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace aurivo::test {

struct LSeenModal {
  QString title;
  QString text;  // a message box's text, empty for other dialogs
};

class LModalDriver {
public:
  LModalDriver();
  ~LModalDriver();

  // Queues an answer: press the button whose caption (or objectName) is
  // `button` on the next modal window that opens.
  void Answer(const QString& button);
  // Queues an action run on the next modal window instead (fill a field,
  // then press a button through the widget's own API).
  void Handle(std::function<void(QWidget& modal)> action);

  [[nodiscard]] const std::vector<LSeenModal>& Seen() const { return seen_; }
  // Answers still queued (a test expecting a box that never came sees them).
  [[nodiscard]] size_t Pending() const { return actions_.size(); }

private:
  void Poll();

  QTimer timer_;
  std::vector<std::function<void(QWidget&)>> actions_;
  std::vector<LSeenModal> seen_;
  // Guarded: a dialog opened later at the same address is a new one.
  QPointer<QWidget> lastHandled_;
};

// Presses the button with this caption or objectName inside `root`; false
// when there is none.
bool PressButton(QWidget& root, const QString& button);

// Runs the Qt loop until `done()` is true (then true) or `ms` pass.
bool RunLoopUntil(const std::function<bool()>& done, int ms = 10000);

// Saves `widget` as <screenshot folder>/<name>.png for the README.
void SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace aurivo::test
