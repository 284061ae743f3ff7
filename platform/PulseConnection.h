// RAII ownership of libpulse objects, for the sound-server code in platform/.
//
// LPulseConnection owns a main loop and one pa_context on it, in one of two
// arrangements:
//   own thread     a pa_threaded_mainloop: callbacks run on the loop's thread
//                  with its lock held; every other thread takes LPulseLock
//                  before touching the context or its streams (libpulse
//                  threaded main loop model:
//                  https://freedesktop.org/software/pulseaudio/doxygen/threaded_mainloop.html).
//   caller thread  a plain pa_mainloop that the one thread using the
//                  connection runs itself (WaitFor, Iterate); callbacks run
//                  inside those calls and no lock is needed (LPulseLock on a
//                  null Loop() does nothing). A capture stream read this way
//                  costs one thread wake-up per fragment instead of three
//                  (loop thread, reader, and the loop again for the release
//                  of each shared-memory block).
//
// Waits are bounded: a server that stops answering ends the wait instead of
// blocking the caller for ever, and the context's failure ends every wait.
#pragma once

#include <poll.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Event.h"

namespace aurivo {

class LPulseConnection;

// Holds the main loop's lock for a scope. Not to be taken inside callbacks
// (they already run under it).
class LPulseLock {
public:
  explicit LPulseLock(pa_threaded_mainloop* loop) : loop_(loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LPulseLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LPulseLock(const LPulseLock&) = delete;
  LPulseLock& operator=(const LPulseLock&) = delete;

private:
  pa_threaded_mainloop* loop_;
};

// A pa_operation reference, cancelled-if-running and unreferenced on scope exit.
class LPulseOperation {
public:
  explicit LPulseOperation(pa_operation* op) : op_(op) {}
  ~LPulseOperation() {
    if (op_) pa_operation_unref(op_);
  }
  LPulseOperation(const LPulseOperation&) = delete;
  LPulseOperation& operator=(const LPulseOperation&) = delete;
  [[nodiscard]] pa_operation* Get() const { return op_; }
  [[nodiscard]] bool Running() const { return op_ && pa_operation_get_state(op_) == PA_OPERATION_RUNNING; }

private:
  pa_operation* op_;
};

enum class LPulseLoopKind : uint8_t {
  kOwnThread,
  kCallerThread,
};

class LPulseConnection {
public:
  // `name` is the client name the server shows.
  explicit LPulseConnection(const char* name, LPulseLoopKind kind = LPulseLoopKind::kOwnThread);
  ~LPulseConnection();
  LPulseConnection(const LPulseConnection&) = delete;
  LPulseConnection& operator=(const LPulseConnection&) = delete;

  // Starts the loop and connects (never autospawning a daemon), waiting up
  // to `timeoutMs`. False when the server cannot be reached.
  [[nodiscard]] bool Connect(int32_t timeoutMs);
  // Stops the loop and drops the context. Must not be called under the lock.
  void Disconnect();

  // The threaded loop to lock; null for a caller-thread connection.
  [[nodiscard]] pa_threaded_mainloop* Loop() const { return threaded_; }
  [[nodiscard]] pa_mainloop_api* Api() const;
  [[nodiscard]] pa_context* Context() const { return context_; }
  // Ready now (lock held or not: the state is read atomically by libpulse).
  [[nodiscard]] bool Ready() const;
  // The context failed or was terminated; stays true until Disconnect().
  [[nodiscard]] bool Lost() const { return lost_; }
  // Set (and left set) when the context fails; poll()-able.
  [[nodiscard]] const LEvent& LostEvent() const { return lostEvent_; }

  // Lock held (own thread) or on the using thread (caller thread): waits
  // until `done()` is true, the context fails, or `timeoutMs` passes. True
  // when done() became true.
  [[nodiscard]] bool WaitFor(const std::function<bool()>& done, int32_t timeoutMs);
  // As WaitFor: waits for an operation to finish. True when it completed.
  [[nodiscard]] bool WaitOperation(pa_operation* op, int32_t timeoutMs);
  // Caller thread only: runs the loop once, sleeping up to `timeoutMs` (0:
  // not at all) for something to happen, and dispatches what did. False
  // when the loop cannot run (no connection, or the loop failed).
  bool Iterate(int32_t timeoutMs);
  // Caller thread only: without sleeping, sends what waits to be sent and
  // dispatches what has arrived, looking again while anything happened, at
  // most `rounds` times. False when the loop cannot run.
  bool DispatchPending(int32_t rounds);
  // Caller thread only: a poll()-able handle (-1: none) that the loop's
  // sleep watches besides the server's, so that a signal on it ends the
  // sleep; WatchedReady() tells whether it did since WatchHandle. Costs
  // nothing per sleep beyond the one more descriptor.
  void WatchHandle(int handle);
  [[nodiscard]] bool WatchedReady() const { return watchedReady_; }

  // Called on the loop thread (lock held) whenever the context changes state,
  // after the connection's own handling. Set before Connect().
  std::function<void()> onStateChange;

  // The loop's signal: wakes WaitFor() callers. Callbacks use it freely
  // (a caller-thread wait looks again after every dispatch anyway).
  void Signal() {
    if (threaded_) pa_threaded_mainloop_signal(threaded_, 0);
  }

  // Completion callbacks that wake WaitOperation(); pass `this` as userdata.
  static void StreamDone(pa_stream*, int, void* self) { static_cast<LPulseConnection*>(self)->Signal(); }
  static void ContextDone(pa_context*, int, void* self) { static_cast<LPulseConnection*>(self)->Signal(); }

private:
  static void ContextStateThunk(pa_context* context, void* self);

  static int PollWithWatched(struct pollfd* fds, unsigned long count, int timeoutMs, void* self);
  [[nodiscard]] bool WaitOnOwnThread(const std::function<bool()>& done, int32_t timeoutMs);
  [[nodiscard]] bool WaitOnCallerThread(const std::function<bool()>& done, int32_t timeoutMs);
  [[nodiscard]] bool LoopExists() const { return threaded_ || plain_; }

  const LPulseLoopKind kind_;
  pa_threaded_mainloop* threaded_ = nullptr;
  pa_mainloop* plain_ = nullptr;
  pa_context* context_ = nullptr;
  const char* name_;
  std::atomic<bool> lost_{false};  // set on the loop thread, read from any
  LEvent lostEvent_;
  // The watched handle and the descriptors of one sleep with it: the loop's
  // own (a handful: the server's socket, its shared-memory signals, the
  // loop's wake-up pipe) and the handle at the end.
  static constexpr unsigned long kMaxPollDescriptors = 32;
  int watched_ = -1;
  bool watchedReady_ = false;
  struct pollfd pollDescriptors_[kMaxPollDescriptors + 1] = {};
};

}  // namespace aurivo
