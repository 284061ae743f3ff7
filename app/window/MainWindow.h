// LMainWindow: the program's only top-level window.
//
// It owns the recording session for the life of the process, shows whether
// the default output is connected, the level of what is received and the
// length of the current recording, switches recording mode, pause and the
// microphone, keeps the activity log's view, and carries the
// notification-area icon. The session's notifications reach it through the
// user-interface thread's notify loop; the command line reaches it as an
// LCommandTarget.
//
// Controls carry their command numbers as objectName ("201", "202", ...),
// so the commands below and the widgets share one number space.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/core/ActivityLog.h"
#include "app/CommandLine.h"
#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/window/Icons.h"
#include "app/models/RecordingControl.h"
#include "app/window/TrayIcon.h"
#include "net/LogvaultOutputs.h"
#include "engine/RecordingSession.h"
#include "engine/SoundDevice.h"

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QMenuBar;

namespace aurivo {

class LFindPlayWindow;
class LLevelMeter;

// Commands (and control identifiers) of the main window.
namespace command {
inline constexpr int kStartStop = 201;
inline constexpr int kPause = 202;
inline constexpr int kMicrophone = 205;
inline constexpr int kToggle = 301;
inline constexpr int kOpenAddress = 302;
inline constexpr int kOptions = 303;
inline constexpr int kHide = 305;
inline constexpr int kExit = 306;
inline constexpr int kFindPlay = 307;
inline constexpr int kClearLog = 308;
inline constexpr int kFindPlayMenu = 401;
inline constexpr int kOptionsMenu = 402;
inline constexpr int kSoundSettings = 405;
inline constexpr int kRestore = 3003;
}  // namespace command

// One line of the log view.
struct LLogLine {
  std::string text;
  bool error = false;
};

class LMainWindow final : public QWidget,
                          public LNotifyTarget,
                          public LCommandTarget,
                          private LRecordingControlFace {
  Q_OBJECT

public:
  // The smallest and first size, in logical pixels before display scaling.
  static constexpr int kMinimumWidth = 320;
  static constexpr int kMinimumHeight = 240;
  // Lines kept in the log view; the oldest go first (the day's file keeps all).
  static constexpr int kMaxLogLines = 10000;

  // `loop` is the user-interface thread's notify loop; `store` and `log`
  // outlive the window. The session is made here but not started: Begin().
  LMainWindow(LNotifyLoop& loop, LSettingsStore& store, LActivityLog& log, QWidget* parent = nullptr);
  ~LMainWindow() override;

  // When the maker's video capture program runs, says so in a message box
  // and returns true: the program must not start.
  [[nodiscard]] static bool FramecatchBlocks(QWidget* parent);

  // Creation: start the session (or its retry timer), count the run, apply
  // the stored microphone choice.
  void Begin();
  // "MainWindow" placement: read, fitted, shown (maximised when it was).
  void RestorePlacement();
  void SavePlacement() const;

  // Carries out a command as its button, menu item or icon would.
  void Command(int id);

  // --- LCommandTarget ---
  [[nodiscard]] bool IsRecordingModeOn() const override;
  void ToggleRecordingMode() override;
  void SetMicrophoneMixing(bool on) override;
  void OpenAddress(const std::string& address) override;
  void CloseNow() override;
  void Raise() override;
  void DispatchFor(int32_t ms) override;
  void Log(const std::string& text) override;

  // A desktop session that ends closes the window without asking.
  void CloseForSessionEnd();
  // Closes at once, without asking (message 1126 lands here): the icon is
  // removed, the placement saved, the session stopped (which finishes the
  // current file), the window hidden, closed() emitted. Only the first call acts.
  void Shutdown();

  // --- state, as the controls show it ---
  [[nodiscard]] const LRecordingControl& Control() const { return control_; }
  [[nodiscard]] LRecordingControl& Control() { return control_; }
  [[nodiscard]] bool IsClosed() const { return closed_; }
  [[nodiscard]] std::vector<LLogLine> LogLines() const;
  [[nodiscard]] QString RecordedTimeText() const;
  [[nodiscard]] LIconKind IconKind() const { return tray_.Kind(); }
  [[nodiscard]] QString TrayTip() const { return tray_.Tip(); }
  [[nodiscard]] LTrayIcon& Tray() { return tray_; }
  [[nodiscard]] bool BannerShown() const;
  [[nodiscard]] LRecordingSession& Session() { return session_; }
  // The Find & Play window while 307/401 runs it, else null.
  [[nodiscard]] class LFindPlayWindow* FindPlay() const { return findPlay_; }
  // Logical pixels per pixel of a 96-dpi display (at least 1).
  [[nodiscard]] double Scale() const;

signals:
  // The window has closed for good (message 1126): the host ends the loop.
  void closed();

protected:
  void OnMessage(LNotifyMessage& message) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // --- LRecordingControlFace ---
  void RefreshControls() override;
  void ShowLevels(const LLevelSet& main, const LLevelSet& microphone) override;
  void ShowRecordedTime(int64_t ms) override;
  void StartTimer(LControlTimer timer, int32_t ms) override;
  void StopTimer(LControlTimer timer) override;
  void ShowCannotRecord(bool shown) override;
  void ShowUploadDone() override;

  void CreateControls();
  void CreateMenus();
  void Relayout();
  void AddLogLine(const QString& time, const QString& text, bool error);
  void OnBlink();
  void SetIconKind(LIconKind kind);
  // Asks to stop recording before a dialog opens; false when the user kept it on.
  [[nodiscard]] bool StopRecordingFor(const QString& question);
  void RunOptionsDialog();
  void RunFindPlay();
  void AskExit();
  void Restore();

  LSettingsStore& store_;
  LActivityLog& log_;
  std::unique_ptr<LSoundDevices> devices_;
  LLogvaultOutputs outputs_;
  // The capture list the options dialog and the microphone choice read.
  std::unique_ptr<LCaptureDevice> inputs_;
  LRecordingSession session_;
  LRecordingControl control_;
  LTrayIcon tray_;
  QTimer blinkTimer_;
  QTimer retryTimer_;
  bool blinkPhase_ = false;
  bool closed_ = false;
  bool askingExit_ = false;
  LFindPlayWindow* findPlay_ = nullptr;

  QMenuBar* menuBar_ = nullptr;         // the commands without a button
  QLabel* time_ = nullptr;              // 210
  QPushButton* startStop_ = nullptr;    // 201
  QPushButton* pause_ = nullptr;        // 202
  QLabel* speakerIcon_ = nullptr;       // 1001
  LLevelMeter* mainMeter_ = nullptr;    // 203
  QLabel* microphoneIcon_ = nullptr;    // 1002
  LLevelMeter* microphoneMeter_ = nullptr;  // 204
  QCheckBox* microphone_ = nullptr;     // 205
  QPushButton* clearLog_ = nullptr;     // 308
  QFrame* banner_ = nullptr;
  QListWidget* logView_ = nullptr;      // 206
};

}  // namespace aurivo
