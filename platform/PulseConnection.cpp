#include "platform/PulseConnection.h"

namespace aurivo {

LPulseConnection::LPulseConnection(const char* name) : name_(name) {}

LPulseConnection::~LPulseConnection() { Disconnect(); }

bool LPulseConnection::Connect(int32_t timeoutMs) {
  if (context_) {
    if (Ready()) return true;
    Disconnect();
  }
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name_);
  if (!context_) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return false;
  }
  lost_ = false;
  lostEvent_.Reset();
  pa_context_set_state_callback(context_, &ContextStateThunk, this);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    Disconnect();
    return false;
  }
  bool ready = false;
  {
    LPulseLock lock(loop_);
    // A desktop program uses the session's server; it never starts one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
      ready = WaitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, timeoutMs);
  }
  if (!ready) Disconnect();
  return ready;
}

void LPulseConnection::Disconnect() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

bool LPulseConnection::Ready() const {
  return context_ && !lost_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void LPulseConnection::ContextStateThunk(pa_context* context, void* self) {
  auto* connection = static_cast<LPulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    connection->lost_ = true;
    connection->lostEvent_.Set();
  }
  if (connection->onStateChange) connection->onStateChange();
  connection->Signal();
}

namespace {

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
  TimerFlag timer{loop_};
  pa_time_event* event =
      pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000, &TimerExpired, &timer);
  bool result = false;
  for (;;) {
    if (done()) {
      result = true;
      break;
    }
    if (lost_ || timer.expired || !event) break;
    pa_threaded_mainloop_wait(loop_);
  }
  if (event) pa_threaded_mainloop_get_api(loop_)->time_free(event);
  return result;
}

bool LPulseConnection::WaitOperation(pa_operation* op, int32_t timeoutMs) {
  if (!op) return false;
  LPulseOperation held(op);
  const bool finished = WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
  if (!finished) pa_operation_cancel(op);
  return finished && pa_operation_get_state(op) == PA_OPERATION_DONE;
}

}  // namespace aurivo
