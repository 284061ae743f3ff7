#include "app/window/GuiHost.h"

#include <QApplication>

#include "app/models/StartupChecks.h"
#include "app/window/ToolkitTexts.h"

namespace aurivo {

LGuiHost::LGuiHost(int& argc, char** argv, LTerminationSignals* termination)
    : argc_(argc), argv_(argv), termination_(termination) {
  urls_.Add(cloudUrls_);
}

LGuiHost::~LGuiHost() {
  urls_.Remove(cloudUrls_);
  DestroyMainWindow();
  application_.reset();
}

LCommandTarget* LGuiHost::CreateMainWindow() {
  if (!QApplication::instance()) application_ = std::make_unique<QApplication>(argc_, argv_);
  InstallToolkitTexts();
  // Hidden to the notification area, the program keeps running.
  QApplication::setQuitOnLastWindowClosed(false);
  if (LMainWindow::FramecatchBlocks(nullptr)) return nullptr;

  pump_ = std::make_unique<LQtNotifyPump>(queue_);
  log_.SetFileLogging(true);
  window_ = std::make_unique<LMainWindow>(queue_, store_, log_);
  QObject::connect(window_.get(), &LMainWindow::closed, window_.get(), [this] { queue_.PostQuit(0); });
  if (termination_ && termination_->Handle() >= 0) {
    signalNotifier_ = std::make_unique<QSocketNotifier>(termination_->Handle(), QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, signalNotifier_.get(), [this] { OnSignal(); });
  }
  RunStartupChecks(store_, log_);  // before the session writes anything; the log shows in the window
  window_->Begin();
  window_->RestorePlacement();
  return window_.get();
}

int LGuiHost::RunMessageLoop() { return QApplication::exec(); }

void LGuiHost::DestroyMainWindow() {
  signalNotifier_.reset();
  // A loop ended by the toolkit itself still closes the window properly.
  if (window_) window_->Shutdown();
  window_.reset();  // stops the session, which finishes the current file
  pump_.reset();
  log_.SetFileLogging(false);
}

void LGuiHost::OnSignal() {
  if (termination_->Take() != 0 && window_) window_->CloseForSessionEnd();
}

}  // namespace aurivo
