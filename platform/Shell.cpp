#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Process.h"

namespace aurivo {

namespace {

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  // Built before fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(status[0]);
    close(status[1]);
    return false;
  }
  if (child == 0) {
    // The middle process exits at once, so the program is re-parented and
    // reaped by the system; its exec failure travels back through the pipe.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      // Our threads keep SIGINT/SIGTERM blocked for their signal handle; the
      // started program must see them as any program would.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(program.c_str(), argv.data());
      const char failed = 1;
      [[maybe_unused]] const ssize_t written = write(status[1], &failed, 1);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(status[1]);
  int middle = 0;
  while (waitpid(child, &middle, 0) < 0 && errno == EINTR) {
  }
  char failed = 0;
  ssize_t got;
  while ((got = read(status[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  close(status[0]);
  // The pipe closes on a successful exec with nothing written.
  return WIFEXITED(middle) && WEXITSTATUS(middle) == 0 && got == 0;
}

}  // namespace

bool StartDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string program = FindProgramOnPath(arguments[0]);
  return !program.empty() && StartProgram(program, arguments);
}

bool StartDetachedFile(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty() || arguments[0].front() != '/') return false;
  if (!IsExistingFile(arguments[0]) || access(arguments[0].c_str(), X_OK) != 0) return false;
  return StartProgram(arguments[0], arguments);
}

bool OpenWithDesktop(const std::string& target) { return StartDetached({"xdg-open", target}); }

bool OpenSoundSettings() {
  const std::vector<std::vector<std::string>> candidates = {
      {"pavucontrol"},
      {"gnome-control-center", "sound"},
      {"systemsettings", "kcm_pulseaudio"},
  };
  for (const auto& candidate : candidates) {
    if (!FindProgramOnPath(candidate[0]).empty()) return StartDetached(candidate);
  }
  return false;
}

}  // namespace aurivo
