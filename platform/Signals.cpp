/*
 * Blocks SIGINT and SIGTERM for the calling thread and exposes them as a non-blocking signalfd,
 * from which Take reads one pending signal at a time.
 */
#include "platform/Signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace aurivo {

LTerminationSignals::~LTerminationSignals() {
  if (fd_ >= 0) close(fd_);
}

bool LTerminationSignals::Block() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  if (fd_ < 0) fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  return fd_ >= 0;
}

int LTerminationSignals::Take() {
  if (fd_ < 0) return 0;
  signalfd_siginfo info{};
  // A failed or short read, including EAGAIN when nothing is pending, reports 0.
  if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace aurivo
