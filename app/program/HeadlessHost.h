// The start-up host of headless runs: the recording session under the
// headless recorder, the activity log on standard output and in the day's
// file, and a main loop that also watches the termination signals.
#pragma once

#include <memory>

#include "HeadlessRecorder.h"
#include "app/core/ActivityLog.h"
#include "app/core/SettingsStore.h"
#include "app/Startup.h"
#include "net/LogvaultOutputs.h"
#include "engine/RecordingSession.h"
#include "engine/SoundDevice.h"
#include "platform/Signals.h"

namespace aurivo {

class LHeadlessHost final : public LQueueStartupHost {
public:
  // `signals` is blocked already and outlives the host.
  explicit LHeadlessHost(LTerminationSignals& signals);
  ~LHeadlessHost();

  LCommandTarget* CreateMainWindow() override;
  // Until a quit (exit code) or SIGINT/SIGTERM (0).
  int RunMessageLoop() override;
  // Stops the session, which finishes the current file.
  void DestroyMainWindow() override;

private:
  LTerminationSignals& signals_;
  LActivityLog log_;
  LSettingsStore store_;
  std::unique_ptr<LSoundDevices> devices_;
  std::unique_ptr<LLogvaultOutputs> outputs_;
  std::unique_ptr<LRecordingSession> session_;
  std::unique_ptr<LHeadlessRecorder> recorder_;
};

}  // namespace aurivo
