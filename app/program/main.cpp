// Entry of the aurivo program. With a display the main window runs; without
// one (or with --headless) the recording session runs under the headless
// recording control, with the activity log on standard output and in the
// day's log file. Either way a second start forwards its command line to
// the running instance.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessHost.h"
#include "app/Startup.h"
#include "app/SuiteIntegration.h"
#include "app/window/GuiHost.h"
#include "platform/DesktopEntry.h"
#include "platform/Folders.h"
#include "platform/Signals.h"

namespace {

constexpr const char kUsage[] =
    "usage: aurivo [--headless] [-start | -stop | -shutdown | -launch URL [-m]]\n"
    "       aurivo orvel.aurivo:...\n"
    "       aurivo --install-desktop | --uninstall-desktop | --version | --help\n"
    "       aurivo -installer | -uninstall | -extfind PROGRAM [FILE]\n"
    "\n"
    "Records the audio streams this computer plays, each stream to its own file.\n"
    "One instance runs at a time: a second start hands its options to it and ends.\n"
    "\n"
    "  --headless           record without a window; the activity log goes to standard output\n"
    "                       (also the choice when there is no display)\n"
    "  -start               switch recording mode on\n"
    "  -stop                switch recording mode off\n"
    "  -shutdown            close the running instance\n"
    "  -launch URL [-m]     toggle recording mode and open URL; -m also records the microphone\n"
    "  orvel.aurivo:...     hand a browser's redirect to the running instance\n"
    "  --install-desktop    install the desktop entry (with the orvel.aurivo URL scheme) for this user\n"
    "  --uninstall-desktop  remove it again\n"
    "  -installer           register in the Orvel Software suite and install its file-manager commands\n"
    "  -uninstall           leave the suite (its file-manager commands go with the last suite program)\n"
    "  -extfind PROGRAM     log that a suite program is missing and open its download page\n"
    "  --version            print the version\n"
    "  --help               print this help\n";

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
  const std::vector<std::string> strings = CommandLineStrings(argc, argv);
  // The suite's options stand first and end the process.
  if (const std::optional<int> suiteExit = RunSuiteOption(strings, ProgramFolder())) return *suiteExit;
  const LProgramOptions options = ReadProgramOptions(strings);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options.unknown.empty()) {
    std::fprintf(stderr, "aurivo: unknown option '%s' (aurivo --help lists the options)\n", options.unknown.c_str());
    return 2;
  }
  if (options.version) {
    std::printf("aurivo %s\n", AURIVO_VERSION);
    return 0;
  }
  if (options.installDesktop) {
    const std::string program = ProgramFolder() + "/aurivo";
    if (!InstallDesktopEntry(program)) {
      std::fprintf(stderr, "aurivo: cannot write the desktop entry to %s\n", DesktopPaths().entry.c_str());
      return 1;
    }
    std::printf("aurivo: desktop entry %s (runs %s, handles orvel.aurivo: addresses)\n",
                DesktopPaths().entry.c_str(), program.c_str());
    return 0;
  }
  if (options.uninstallDesktop) {
    if (!UninstallDesktopEntry()) {
      std::fprintf(stderr, "aurivo: cannot remove the desktop entry %s\n", DesktopPaths().entry.c_str());
      return 1;
    }
    std::printf("aurivo: desktop entry removed\n");
    return 0;
  }
  RegisterAtStartup(ProgramFolder());

  // Before any thread starts, so every thread inherits the blocked mask and
  // the main loop alone takes SIGINT and SIGTERM.
  LTerminationSignals termination;
  const bool watching = termination.Block();

  if (options.headless || !HaveDisplay()) {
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
