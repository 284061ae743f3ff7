// The recorder without a window: the main window's recording control, with
// its reactions to the session's notifications written to the activity log.
//
// Runs on the main thread, which pumps the notify queue. The retry timer
// (the session cannot start, or the default output changed: every 2000 ms)
// is a deadline the main loop honours through NextDeadlineMs() and
// OnTimer(). As an LCommandTarget it obeys the command line and second
// starts as the window does.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/core/ActivityLog.h"
#include "app/CommandLine.h"
#include "app/core/Notify.h"
#include "app/core/SettingsStore.h"
#include "app/models/RecordingControl.h"
#include "engine/RecordingSession.h"

namespace aurivo {

class LHeadlessRecorder final : public LNotifyTarget, public LCommandTarget, private LRecordingControlFace {
public:
  LHeadlessRecorder(LNotifyQueue& queue, LRecordingSession& session, LActivityLog& log, const LSettingsStore& store);

  // Creation: start the session (or the retry timer).
  void Begin() { control_.Begin(); }
  // Exit: stops the session, which finishes the current file.
  void End() { control_.End(); }

  // Milliseconds until the next timer is due (-1: none).
  [[nodiscard]] int32_t NextDeadlineMs() const;
  void OnTimer();

  [[nodiscard]] const LRecordingControl& Control() const { return control_; }

  // --- LCommandTarget ---
  // A recording mode waiting for the output to come back counts as on, so
  // that -start leaves it and -stop cancels it.
  [[nodiscard]] bool IsRecordingModeOn() const override {
    return control_.RecordingModeOn() || control_.RearmPending();
  }
  void ToggleRecordingMode() override { control_.ToggleRecordingMode(); }
  void SetMicrophoneMixing(bool on) override { control_.SetMicrophoneMixing(on); }
  void OpenAddress(const std::string& address) override;
  void CloseNow() override { queue_.PostQuit(0); }
  void Raise() override;
  void DispatchFor(int32_t ms) override;
  void Log(const std::string& text) override { log_.Add(text); }

protected:
  void OnMessage(LNotifyMessage& message) override { control_.OnSessionMessage(message); }

private:
  using Clock = std::chrono::steady_clock;

  // --- LRecordingControlFace: nothing to show but the log ---
  void RefreshControls() override {}
  void ShowLevels(const LLevelSet&, const LLevelSet&) override {}
  void ShowRecordedTime(int64_t) override {}
  void StartTimer(LControlTimer timer, int32_t ms) override;
  void StopTimer(LControlTimer timer) override;
  void ShowCannotRecord(bool) override {}  // the control has logged it
  void ShowUploadDone() override;

  LNotifyQueue& queue_;
  LActivityLog& log_;
  LRecordingControl control_;
  bool retryArmed_ = false;
  int32_t retryMs_ = 0;
  Clock::time_point retryDue_{};
};

}  // namespace aurivo
