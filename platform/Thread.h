// Threads as the operating system sees them: creation, bounded joins,
// scheduling priority and names for diagnostics.
//
// Priorities are requests. An unprivileged process is usually refused a
// real-time policy or a lower nice value; a refusal leaves the thread where it
// was and is not an error, so none of these calls report failure of that kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace aurivo {

enum class ThreadPriority : uint8_t {
  Normal,
  AboveNormal,
  Highest,       // capture threads: must not miss a device period
  TimeCritical,  // playback feeding while a live source waits
};

using ThreadEntry = void (*)(void* context);

// One joinable operating-system thread. Not copyable; the owner must join or
// detach it before dropping the handle (the destructor detaches as a last
// resort so a forgotten thread never leaks its resources).
class LNativeThread {
public:
  LNativeThread();
  ~LNativeThread();
  LNativeThread(const LNativeThread&) = delete;
  LNativeThread& operator=(const LNativeThread&) = delete;

  // Starts entry(context) on a new thread that first takes `priority`.
  // False (and no handle) when the system cannot create a thread.
  [[nodiscard]] bool Start(ThreadEntry entry, void* context, ThreadPriority priority);
  // Waits up to `ms` (negative: no limit) for the thread to end. True when it
  // ended; the handle is then released. On time-out the handle stays held.
  [[nodiscard]] bool Join(int32_t ms);
  // Lets the thread end on its own; the handle is released.
  void Detach();
  // Changes the running thread's priority (ignored when no handle is held).
  void SetPriority(ThreadPriority priority);

  [[nodiscard]] bool Held() const { return held_; }
  // True when called on the thread this handle refers to.
  [[nodiscard]] bool IsCurrent() const;

  struct Shared;  // start block shared with the new thread

private:
  unsigned long thread_ = 0;  // pthread_t
  bool held_ = false;
  std::shared_ptr<Shared> shared_;
};

// The calling thread. The priority is remembered per thread so that another
// thread can be moved to the caller's level.
void SetCurrentThreadPriority(ThreadPriority priority);
[[nodiscard]] ThreadPriority CurrentThreadPriority();

// Names the calling thread for debuggers, `top -H` and crash reports. Linux
// keeps 15 bytes; longer names are cut at a character boundary. Naming the
// main thread renames the process as ps and pkill see it, so leave it alone.
void SetCurrentThreadName(std::string_view name);
[[nodiscard]] std::string CurrentThreadName();

}  // namespace aurivo
