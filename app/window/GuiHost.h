// The start-up host of the windowed program: the Qt application, the
// notify queue pumped inside the Qt loop, and the main window.
//
//   LTerminationSignals termination;       // blocked before any thread starts
//   termination.Block();
//   LGuiHost host(argc, argv, &termination);
//   return RunStartup(argc, argv, host);
//
// Forwarded command lines (message 1030) and the close-now message (1126)
// travel through the same queue as the session's notifications, so they
// are handled on the GUI thread in the order they came.
#pragma once

#include <QSocketNotifier>

#include <memory>

#include "app/CommandLine.h"
#include "app/core/ActivityLog.h"
#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/Startup.h"
#include "app/window/MainWindow.h"
#include "app/models/CloudUpload.h"
#include "app/window/NotifyPump.h"
#include "platform/Signals.h"

class QApplication;

namespace aurivo {

class LGuiHost final : public LStartupHost {
public:
  // `argc` and `argv` are given to the QApplication when the host makes one
  // and must outlive the host. `termination`, when given, is blocked already: a
  // termination signal then closes the window as a session end does.
  LGuiHost(int& argc, char** argv, LTerminationSignals* termination = nullptr);
  ~LGuiHost();
  LGuiHost(const LGuiHost&) = delete;
  LGuiHost& operator=(const LGuiHost&) = delete;

  // Makes the QApplication (unless one exists), then the window, which
  // starts its session and takes its stored placement. Null when the
  // maker's video capture program runs (after telling the user).
  LCommandTarget* CreateMainWindow() override;
  LNotifyLoop& Loop() override { return queue_; }
  // Browser redirects of the cloud sign-ins reach the waiting sign-in here.
  LUrlDispatcher* UrlDispatcher() override { return &urls_; }
  int RunMessageLoop() override;
  void DestroyMainWindow() override;

  [[nodiscard]] LMainWindow* Window() const { return window_.get(); }
  [[nodiscard]] LActivityLog& ActivityLog() { return log_; }

private:
  void OnSignal();

  int& argc_;
  char** argv_;
  LTerminationSignals* termination_;
  std::unique_ptr<QApplication> application_;
  LNotifyQueue queue_;
  LSettingsStore store_;
  LActivityLog log_;
  std::unique_ptr<LQtNotifyPump> pump_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
  std::unique_ptr<LMainWindow> window_;
  LCloudUrlListener cloudUrls_;
  LUrlDispatcher urls_;
};

}  // namespace aurivo
