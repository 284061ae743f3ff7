// The recorder without a window: the main window's recording control, with
// its reactions to the session's notifications written to the activity log.
//
// Runs on the main thread, which pumps the notify queue. The retry timer
// (the session cannot start: every 2000 ms) and the restart after a change
// of the default output (2000 ms later) are deadlines the main loop honours
// through NextDeadlineMs() and OnTimer().
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ActivityLog.h"
#include "app/Notify.h"
#include "engine/RecordingSession.h"

namespace aurivo {

// What the command line asks of the recording control.
struct LCommandLineOptions {
  bool headless = false;
  bool start = false;
  bool stop = false;
  bool shutdown = false;
  bool version = false;
  std::vector<std::string> ignored;  // arguments this build does not know
};

// Options compare without regard to case; each may appear anywhere.
[[nodiscard]] LCommandLineOptions ParseCommandLine(int argc, const char* const* argv);

class LHeadlessRecorder final : public LNotifyTarget {
public:
  static constexpr int32_t kRetryMs = 2000;

  LHeadlessRecorder(LNotifyLoop& loop, LRecordingSession& session, LActivityLog& log);

  // Creation: start the session (or the retry timer).
  void Begin();
  // Carries out -start, -stop; true when -shutdown asks to end.
  bool ProcessCommandLine(const LCommandLineOptions& options);
  // Exit: stops the session, which finishes the current file.
  void End();

  void ToggleRecording();
  [[nodiscard]] bool RecordingModeOn() const { return session_.IsRecording(); }

  // Milliseconds until the next timer is due (-1: none).
  [[nodiscard]] int32_t NextDeadlineMs() const;
  void OnTimer();

protected:
  void OnMessage(LNotifyMessage& message) override;

private:
  using Clock = std::chrono::steady_clock;
  void TryStartSession(bool firstTry);
  void OnStreamEnded();
  void OnDeviceChanged();

  LRecordingSession& session_;
  LActivityLog& log_;
  bool connected_ = false;
  bool receiving_ = false;
  bool reportedNoServer_ = false;
  bool timerArmed_ = false;
  Clock::time_point timerDue_{};
};

}  // namespace aurivo
