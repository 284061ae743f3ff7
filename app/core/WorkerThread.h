// The one kind of background thread the program uses, and the set that owns
// detached workers.
//
// A worker derives from LWorkerThread and supplies Run(). Every wait inside
// Run() also watches the stop event, so Stop() ends any worker promptly:
//
//   void Run() override {
//     while (WaitStopOr(socket, 1000) != kWaitStopped) { ... }
//   }
//
// Lifecycle: Idle (no thread) -> Running (thread, IsRunning()) -> Finished
// (thread, body returned) -> Idle again when Stop() or the next Start()
// releases the thread. A worker is stopped before it is destroyed; a class
// deriving from LWorkerThread calls Stop() in its own destructor, because
// Run() may still use the derived part until then. Stop() holds the worker's
// lock while it waits, so Run() must not call Start() on its own worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {

// Anything poll() can wait on: an LEvent's Handle(), a socket, a pipe end.
using WaitHandle = int;

// Results of WaitStopOr and WaitStopOrAny.
inline constexpr int kWaitHandle = 0;   // one of the caller's handles is signalled
inline constexpr int kWaitStopped = 1;  // the stop event is signalled
inline constexpr int kWaitTimeout = 2;  // time-out or failure

// At most this many handles are waited on at once, the stop event included.
inline constexpr size_t kMaxWaitHandles = 64;

class LWorkerThreadSet;

class LWorkerThread {
public:
  // `name` is kept by pointer (a literal, or a string the caller keeps alive)
  // and names the thread for diagnostics while it runs.
  explicit LWorkerThread(const char* name = "worker");
  virtual ~LWorkerThread();
  LWorkerThread(const LWorkerThread&) = delete;
  LWorkerThread& operator=(const LWorkerThread&) = delete;

  // Starts Run() on a new thread unless the previous one is still running.
  // True when a thread runs the body after the call (started now or before);
  // false when no thread could be created.
  [[nodiscard]] bool Start(ThreadPriority priority = ThreadPriority::Normal);
  // Asks the thread to end and waits for it without a time limit. Called on
  // the worker's own thread it only asks; the next Start() or Stop() reaps it.
  void Stop();

  [[nodiscard]] bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  [[nodiscard]] const char* Name() const { return name_; }

  // Waits, for use inside Run(); `ms` negative or omitted waits without limit.
  [[nodiscard]] bool IsStopRequested() const;
  bool WaitStop(int32_t ms = kWaitInfinite) const;
  // kWaitStopped when the stop event is set (even if `handle` is set too),
  // kWaitHandle when `handle` is, kWaitTimeout otherwise.
  [[nodiscard]] int WaitStopOr(WaitHandle handle, int32_t ms = kWaitInfinite) const;
  // The same over several handles; the stop event is watched with at most the
  // first kMaxWaitHandles - 1 of them. `which`, when given, receives the index
  // of the signalled handle on kWaitHandle.
  [[nodiscard]] int WaitStopOrAny(std::span<const WaitHandle> handles, int32_t ms = kWaitInfinite,
                                  size_t* which = nullptr) const;

protected:
  // The thread body.
  virtual void Run() = 0;
  // The stop event, for workers that hand it to waits of their own.
  [[nodiscard]] WaitHandle StopHandle() const { return stop_.Handle(); }

private:
  friend class LWorkerThreadSet;
  static void Entry(void* self);
  static void DetachedEntry(void* self);

  LEvent stop_;
  LNativeThread thread_;
  std::atomic<bool> running_{false};
  const char* name_;
  std::mutex lock_;  // serialises Start() and Stop()

  // Membership of a LWorkerThreadSet. set_ is fixed before the thread starts;
  // linked_ and next_ are guarded by that set's lock.
  LWorkerThreadSet* set_ = nullptr;
  bool linked_ = false;
  LWorkerThread* next_ = nullptr;
};

// Owns detached workers: each runs once and destroys itself when its body
// returns, unless StopAll() has taken it first.
//
// Ownership rule: whoever unlinks a worker from the list (under the lock)
// destroys it. A worker that finishes unlinks itself and releases its own
// thread; StopAll() unlinks the head, joins it outside the lock and destroys
// it, and the worker, finding itself no longer linked, touches nothing more.
class LWorkerThreadSet {
public:
  LWorkerThreadSet() = default;
  ~LWorkerThreadSet();  // StopAll()
  LWorkerThreadSet(const LWorkerThreadSet&) = delete;
  LWorkerThreadSet& operator=(const LWorkerThreadSet&) = delete;

  // Takes the worker and runs it at normal priority. When no thread can be
  // created the worker is destroyed at once and the result is false.
  [[nodiscard]] bool StartDetached(std::unique_ptr<LWorkerThread> worker);
  // Sets every linked worker's stop event.
  void SignalAll();
  // Stops and destroys every linked worker; returns when the list is empty.
  // Not for the set's own workers: a worker cannot wait for itself.
  void StopAll();
  [[nodiscard]] size_t Count() const;

private:
  friend class LWorkerThread;
  void UnlinkLocked(LWorkerThread* worker);

  mutable std::mutex lock_;
  LWorkerThread* head_ = nullptr;
};

}  // namespace aurivo
