/*
 * Builds the headless object graph in dependency order, runs a loop that waits on the notify queue
 * and the termination signals, and tears the graph down in reverse. The recorder's retry deadline
 * bounds each wait, so its timer fires without a window. The destructor repeats DestroyMainWindow,
 * which returns at once when the recorder is already gone.
 */
#include "HeadlessHost.h"

#include "app/models/StartupChecks.h"
#include "platform/Event.h"

namespace aurivo {

LHeadlessHost::LHeadlessHost(LTerminationSignals& signals) : signals_(signals) {}

LHeadlessHost::~LHeadlessHost() { DestroyMainWindow(); }

LCommandTarget* LHeadlessHost::CreateMainWindow() {
  log_.SetView(&LActivityLog::PrintToStdout);
  log_.SetFileLogging(true);
  devices_ = CreateSoundDevices();
  outputs_ = std::make_unique<LLogvaultOutputs>(
      store_, std::string(), [this](std::string_view line, bool error) { log_.AddLine(line, error); });
  session_ = std::make_unique<LRecordingSession>(CreateCaptureDevice(), CreateCaptureDevice(), *devices_, *outputs_,
                                                 store_, Queue());
  recorder_ = std::make_unique<LHeadlessRecorder>(Queue(), *session_, log_, store_);
  RunStartupChecks(store_, log_);  // before the session writes anything
  recorder_->Begin();
  return recorder_.get();
}

int LHeadlessHost::RunMessageLoop() {
  for (;;) {
    const int handles[] = {Queue().Handle(), signals_.Handle()};
    // Index 1 is the signal handle; a wakeup by the deadline or by the queue still pumps the queue
    // and polls the timer.
    const int which = WaitAnyHandle(handles, recorder_->NextDeadlineMs());
    if (which == 1 && signals_.Take() != 0) return 0;
    Queue().Pump();
    if (Queue().QuitTaken()) return Queue().ExitCode();
    recorder_->OnTimer();
  }
}

void LHeadlessHost::DestroyMainWindow() {
  if (!recorder_) return;
  recorder_->End();
  Queue().Pump();  // the stopped session's last notifications (after a signal)
  recorder_.reset();
  session_.reset();
  outputs_.reset();
  devices_.reset();
  log_.SetFileLogging(false);
}

}  // namespace aurivo
