// Entry of the aurivo program. Without a window (--headless, or no display)
// the recording session runs under the headless recording control, with the
// activity log on standard output and in the day's log file.
#include <cstdio>
#include <cstdlib>

#include "HeadlessRecorder.h"
#include "app/ActivityLog.h"
#include "app/Notify.h"
#include "app/SettingsStore.h"
#include "codecs/RecordingOutputs.h"
#include "engine/RecordingSession.h"
#include "engine/SoundDevice.h"
#include "platform/Event.h"
#include "platform/Signals.h"

namespace {

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int RunHeadless(const aurivo::LCommandLineOptions& options) {
  using namespace aurivo;
  // Before any thread starts, so every thread inherits the blocked mask.
  LTerminationSignals signals;
  if (!signals.Block()) {
    std::fprintf(stderr, "aurivo: cannot watch for termination signals\n");
    return 1;
  }

  LActivityLog log;
  log.SetView(&LActivityLog::PrintToStdout);
  log.SetFileLogging(true);

  LSettingsStore store;
  LNotifyQueue queue;
  auto devices = CreateSoundDevices();
  LFileOutputs outputs(store);
  LRecordingSession session(CreateCaptureDevice(), CreateCaptureDevice(), *devices, outputs, store, queue);
  LHeadlessRecorder recorder(queue, session, log);

  recorder.Begin();
  bool quit = recorder.ProcessCommandLine(options);
  while (!quit) {
    const int handles[] = {queue.Handle(), signals.Handle()};
    const int which = WaitAnyHandle(handles, recorder.NextDeadlineMs());
    if (which == 1 && signals.Take() != 0) break;
    queue.Pump();
    recorder.OnTimer();
    quit = queue.QuitTaken();
  }
  recorder.End();
  queue.Pump();  // the last notifications of the stopped session
  log.SetFileLogging(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const aurivo::LCommandLineOptions options = aurivo::ParseCommandLine(argc, argv);
  if (options.version) {
    std::printf("aurivo %s\n", AURIVO_VERSION);
    return 0;
  }
  if (options.headless || !HaveDisplay()) return RunHeadless(options);
  // The window arrives with its own subsystem; until then a display changes nothing.
  std::printf("aurivo %s: the recording window is not part of this build yet; running headless.\n",
              AURIVO_VERSION);
  return RunHeadless(options);
}
