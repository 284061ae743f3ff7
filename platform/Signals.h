// The termination signals (SIGINT, SIGTERM) as a handle a wait can watch.
//
// Block() must run on the main thread before any other thread starts, so
// every thread inherits the blocked mask and the signals stay pending until
// the main loop reads them from Handle() (a signalfd).
#pragma once

namespace aurivo {

class LTerminationSignals {
public:
  LTerminationSignals() = default;
  ~LTerminationSignals();
  LTerminationSignals(const LTerminationSignals&) = delete;
  LTerminationSignals& operator=(const LTerminationSignals&) = delete;

  // True when the signals are blocked and the handle is ready.
  [[nodiscard]] bool Block();
  // Readable while a termination signal is pending; -1 before Block().
  [[nodiscard]] int Handle() const { return fd_; }
  // Takes one pending signal; its number, or 0 when none was pending.
  int Take();

private:
  int fd_ = -1;
};

}  // namespace aurivo
