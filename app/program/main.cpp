// Entry of the aurivo program. With a display the main window runs; without
// one (or with --headless) the recording session runs under the headless
// recording control, with the activity log on standard output and in the
// day's log file. Either way a second start forwards its command line to
// the running instance.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HeadlessHost.h"
#include "app/Startup.h"
#include "app/window/GuiHost.h"
#include "platform/DesktopEntry.h"
#include "platform/Folders.h"
#include "platform/Signals.h"

namespace {

bool HasOption(int argc, char** argv, const char* option) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && strcasecmp(argv[i], option) == 0) return true;
  return false;
}

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace aurivo;
  if (HasOption(argc, argv, "--version")) {
    std::printf("aurivo %s\n", AURIVO_VERSION);
    return 0;
  }
  if (HasOption(argc, argv, "--install-desktop")) {
    const std::string program = ProgramFolder() + "/aurivo";
    if (!InstallDesktopEntry(program)) {
      std::fprintf(stderr, "aurivo: cannot write the desktop entry to %s\n", DesktopPaths().entry.c_str());
      return 1;
    }
    std::printf("aurivo: desktop entry %s (runs %s, handles orvel.aurivo: addresses)\n",
                DesktopPaths().entry.c_str(), program.c_str());
    return 0;
  }
  if (HasOption(argc, argv, "--uninstall-desktop")) {
    if (!UninstallDesktopEntry()) {
      std::fprintf(stderr, "aurivo: cannot remove the desktop entry %s\n", DesktopPaths().entry.c_str());
      return 1;
    }
    std::printf("aurivo: desktop entry removed\n");
    return 0;
  }
  // Before any thread starts, so every thread inherits the blocked mask and
  // the main loop alone takes SIGINT and SIGTERM.
  LTerminationSignals termination;
  const bool watching = termination.Block();

  if (HasOption(argc, argv, "--headless") || !HaveDisplay()) {
    if (!watching) {
      std::fprintf(stderr, "aurivo: cannot watch for termination signals\n");
      return 1;
    }
    LHeadlessHost host(termination);
    return RunStartup(argc, argv, host);
  }
  LGuiHost host(argc, argv, watching ? &termination : nullptr);
  return RunStartup(argc, argv, host);
}
