// The caller's side of a long network or parsing operation: the stop check
// every wait asks, and the optional progress display it drives.
//
// Every operation runs on the calling worker thread; the progress object is
// called on that thread only.
#pragma once

#include <string>

namespace aurivo {

class LWorkerThread;

class LHttpProgress {
public:
  virtual ~LHttpProgress() = default;
  // Asked between waits (at least every 200 ms) and once per parsed token.
  [[nodiscard]] virtual bool IsCancelled() = 0;
  // The status text; `flag` is passed through to the display unchanged.
  virtual void SetText(const std::string& text, bool flag) {
    (void)text;
    (void)flag;
  }
  // A fraction from 0.0 to 1.0.
  virtual void SetProgress(double fraction) { (void)fraction; }
  // Called when an upload starts.
  virtual void Reset() {}
};

// No display, no stop: for callers that have neither.
class LNoProgress final : public LHttpProgress {
public:
  [[nodiscard]] bool IsCancelled() override { return false; }
};

// A worker thread's stop request as the stop check.
class LWorkerStopProgress final : public LHttpProgress {
public:
  explicit LWorkerStopProgress(const LWorkerThread& thread) : thread_(thread) {}
  [[nodiscard]] bool IsCancelled() override;

private:
  const LWorkerThread& thread_;
};

}  // namespace aurivo
