/*
 * Implements the connection's life cycle and its bounded waits for both loop kinds. Connect builds
 * the loop, creates the context, registers the state callback and then waits under the lock for
 * the ready state; every failure on the way goes through Disconnect, which releases whatever was
 * made. WaitFor picks a timer-driven wait on the threaded loop or a deadline loop that runs the
 * plain loop through Iterate. The state callback sets lost_ and the lost event and then signals,
 * so every wait ends once the context fails. On a caller-thread loop, a custom poll function adds
 * the watched handle to each sleep.
 */
#include "platform/PulseConnection.h"

#include <algorithm>
#include <chrono>

namespace aurivo {

LPulseConnection::LPulseConnection(const char* name, LPulseLoopKind kind) : kind_(kind), name_(name) {}

LPulseConnection::~LPulseConnection() { Disconnect(); }

pa_mainloop_api* LPulseConnection::Api() const {
  if (threaded_) return pa_threaded_mainloop_get_api(threaded_);
  if (plain_) return pa_mainloop_get_api(plain_);
  return nullptr;
}

bool LPulseConnection::Connect(int32_t timeoutMs) {
  // A ready context is kept as it is; a stale one, for example after the server went away, is torn
  // down so that Connect can be called again.
  if (context_) {
    if (Ready()) return true;
    Disconnect();
  }
  if (kind_ == LPulseLoopKind::kOwnThread) {
    threaded_ = pa_threaded_mainloop_new();
  } else {
    plain_ = pa_mainloop_new();
    // The poll function is installed before the first sleep, so the watched handle is seen from
    // the first iteration on.
    if (plain_) pa_mainloop_set_poll_func(plain_, &PollWithWatched, this);
  }
  if (!LoopExists()) return false;
  context_ = pa_context_new(Api(), name_);
  if (!context_) {
    Disconnect();
    return false;
  }
  // Cleared before the state callback is registered, so afterwards only this context's own failure
  // can set them again.
  lost_ = false;
  lostEvent_.Reset();
  pa_context_set_state_callback(context_, &ContextStateThunk, this);
  // A loop thread that cannot start leaves nothing half made behind.
  if (threaded_ && pa_threaded_mainloop_start(threaded_) < 0) {
    Disconnect();
    return false;
  }
  bool ready = false;
  {
    // For a caller-thread connection threaded_ is null and the lock does nothing.
    LPulseLock lock(threaded_);
    // A desktop program uses the session's server; it never starts one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
      ready = WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, timeoutMs);
  }
  // A timed-out or refused connect still leaves a context and loop, so they are dropped here.
  if (!ready) Disconnect();
  return ready;
}

void LPulseConnection::Disconnect() {
  // The loop thread is stopped before the context is released, and the callback is cleared so that
  // the TERMINATED state caused by disconnecting neither sets lost_ nor calls onStateChange.
  if (threaded_) pa_threaded_mainloop_stop(threaded_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (threaded_) {
    pa_threaded_mainloop_free(threaded_);
    threaded_ = nullptr;
  }
  if (plain_) {
    pa_mainloop_free(plain_);
    plain_ = nullptr;
  }
}

bool LPulseConnection::Ready() const {
  return context_ && !lost_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void LPulseConnection::ContextStateThunk(pa_context* context, void* self) {
  auto* connection = static_cast<LPulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  // FAILED and TERMINATED are final states; onStateChange runs after lost_ is set, so it already
  // sees Lost() true.
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    connection->lost_ = true;
    connection->lostEvent_.Set();
  }
  if (connection->onStateChange) connection->onStateChange();
  connection->Signal();
}

namespace {

// Shared by the waiter's stack frame and the timer callback; both touch it only under the loop
// lock.
struct TimerFlag {
  pa_threaded_mainloop* loop;
  bool expired = false;
};

void TimerExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* flag = static_cast<TimerFlag*>(userdata);
  flag->expired = true;
  pa_threaded_mainloop_signal(flag->loop, 0);
}

}  // namespace

bool LPulseConnection::WaitFor(const std::function<bool()>& done, int32_t timeoutMs) {
  if (!context_) return false;
  return threaded_ ? WaitOnOwnThread(done, timeoutMs) : WaitOnCallerThread(done, timeoutMs);
}

bool LPulseConnection::WaitOnOwnThread(const std::function<bool()>& done, int32_t timeoutMs) {
  TimerFlag timer{threaded_};
  pa_time_event* event =
      pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000, &TimerExpired, &timer);
  bool result = false;
  for (;;) {
    if (done()) {
      result = true;
      break;
    }
    if (lost_ || timer.expired || !event) break;
    // Releases the lock while sleeping and takes it again; Signal or the timer wakes it to check
    // again.
    pa_threaded_mainloop_wait(threaded_);
  }
  // Freed while still under the lock, so the callback can never fire on the TimerFlag after this
  // frame is gone.
  if (event) Api()->time_free(event);
  return result;
}

bool LPulseConnection::WaitOnCallerThread(const std::function<bool()>& done, int32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (lost_) return false;
    // Rounded up, so 0.4 ms left becomes 1 ms instead of 0, which would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A last check, since the final dispatch may have made done() true just at the deadline.
    if (left <= 0 || !Iterate(static_cast<int32_t>(left))) return done();
  }
}

bool LPulseConnection::Iterate(int32_t timeoutMs) {
  if (!plain_) return false;
  constexpr int32_t kLongestSleepMs = 1000000;  // keeps the microseconds within an int
  // Negative means no limit (-1). 1500 ms becomes 1,500,000 µs; the cap of 1,000,000 ms gives 10^9
  // µs, which fits an int.
  const int timeoutUs = timeoutMs < 0 ? -1 : static_cast<int>(std::min(timeoutMs, kLongestSleepMs) * int64_t{1000});
  if (pa_mainloop_prepare(plain_, timeoutUs) < 0) return false;
  if (pa_mainloop_poll(plain_) < 0) return false;
  return pa_mainloop_dispatch(plain_) >= 0;
}

bool LPulseConnection::DispatchPending(int32_t rounds) {
  if (!plain_) return false;
  for (int32_t i = 0; i < rounds; ++i) {
    if (pa_mainloop_prepare(plain_, 0) < 0 || pa_mainloop_poll(plain_) < 0) return false;
    const int dispatched = pa_mainloop_dispatch(plain_);
    if (dispatched < 0) return false;
    // Nothing dispatched means nothing more is pending, so `rounds` is only an upper bound.
    if (dispatched == 0) break;
  }
  return true;
}

void LPulseConnection::WatchHandle(int handle) {
  watched_ = handle;
  // Reset so that WatchedReady() reports only signals that came after this call.
  watchedReady_ = false;
}

int LPulseConnection::PollWithWatched(struct pollfd* fds, unsigned long count, int timeoutMs, void* self) {
  auto* connection = static_cast<LPulseConnection*>(self);
  if (connection->watched_ < 0) return poll(fds, count, timeoutMs);
  // pollDescriptors_ has room for kMaxPollDescriptors of the loop's own plus the watched handle.
  if (count > kMaxPollDescriptors) {
    // More descriptors than foreseen (never seen): look at the handle in
    // short sleeps rather than not at all.
    constexpr int kLookMs = 50;
    pollfd watched{connection->watched_, POLLIN, 0};
    if (poll(&watched, 1, 0) > 0) {
      connection->watchedReady_ = true;
      // Reporting 0 makes the loop see a timeout with no events, so it dispatches nothing.
      return 0;
    }
    return poll(fds, count, timeoutMs < 0 || timeoutMs > kLookMs ? kLookMs : timeoutMs);
  }
  pollfd* all = connection->pollDescriptors_;
  std::copy(fds, fds + count, all);
  all[count] = pollfd{connection->watched_, POLLIN, 0};
  int ready = poll(all, count + 1, timeoutMs);
  if (ready <= 0) return ready;
  // The results are copied back so the loop sees its own descriptors as if it had polled them
  // itself.
  for (unsigned long i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  if (all[count].revents != 0) {
    connection->watchedReady_ = true;
    --ready;  // the loop counts only its own
  }
  return ready;
}

bool LPulseConnection::WaitOperation(pa_operation* op, int32_t timeoutMs) {
  if (!op) return false;
  // Keeps the reference until return; the lambda's copy of `op` relies on that.
  LPulseOperation held(op);
  const bool finished = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
  // A cancelled operation does not call its completion callback once the wait has given up.
  if (!finished) pa_operation_cancel(op);
  return finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
}

}  // namespace aurivo
