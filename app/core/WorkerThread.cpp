#include "app/core/WorkerThread.h"

#include <algorithm>

namespace aurivo {

namespace {
// A finished body leaves only the thread's own exit to wait for; this bound
// keeps a Start() from hanging on a thread the system is slow to reap.
constexpr int32_t kFinishedThreadWaitMs = 1000;
}  // namespace

LWorkerThread::LWorkerThread(const char* name) : name_(name ? name : "worker") {}

LWorkerThread::~LWorkerThread() {
  // Normally stopped already by the derived class; this keeps a forgotten
  // thread from outliving the object's base part.
  Stop();
}

bool LWorkerThread::Start(ThreadPriority priority) {
  std::lock_guard lock(lock_);
  if (thread_.Held()) {
    if (IsRunning()) return true;
    // The body has returned; only the thread's exit is left. Whether or not it
    // ends in time, the old handle is let go.
    if (!thread_.Join(kFinishedThreadWaitMs)) thread_.Detach();
  }
  stop_.Reset();
  running_.store(true, std::memory_order_release);
  if (!thread_.Start(&Entry, this, priority)) {
    running_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

void LWorkerThread::Stop() {
  std::lock_guard lock(lock_);
  if (!thread_.Held()) return;
  if (thread_.IsCurrent()) {  // joining itself would never return
    stop_.Set();
    return;
  }
  // The ending thread runs at the waiter's level (set before it is woken): a
  // real-time worker must not hold off the thread that waits for it, nor a
  // low one be starved by it.
  thread_.SetPriority(CurrentThreadPriority());
  stop_.Set();
  [[maybe_unused]] const bool ended = thread_.Join(kWaitInfinite);
}

void LWorkerThread::Entry(void* self) {
  auto* worker = static_cast<LWorkerThread*>(self);
  SetCurrentThreadName(worker->name_);
  worker->Run();
  // The last use of the object: once this is clear, Start() may reap the thread.
  worker->running_.store(false, std::memory_order_release);
}

bool LWorkerThread::IsStopRequested() const { return stop_.IsSet(); }

bool LWorkerThread::WaitStop(int32_t ms) const { return stop_.Wait(ms); }

int LWorkerThread::WaitStopOr(WaitHandle handle, int32_t ms) const {
  // The stop event comes first, so it wins when both are signalled.
  const WaitHandle handles[2] = {stop_.Handle(), handle};
  switch (WaitAnyHandle(handles, ms)) {
    case 0: return kWaitStopped;
    case 1: return kWaitHandle;
    default: return kWaitTimeout;
  }
}

int LWorkerThread::WaitStopOrAny(std::span<const WaitHandle> handles, int32_t ms, size_t* which) const {
  // The stop event comes first here too: a handle that stays readable (a
  // socket at its end, a busy pipe) must not hide a stop request for ever.
  WaitHandle all[kMaxWaitHandles];
  all[0] = stop_.Handle();
  const size_t count = std::min(handles.size(), kMaxWaitHandles - 1);
  std::copy_n(handles.begin(), count, all + 1);
  const int index = WaitAnyHandle(std::span<const WaitHandle>(all, count + 1), ms);
  if (index == 0) return kWaitStopped;
  if (index < 0) return kWaitTimeout;
  if (which) *which = static_cast<size_t>(index - 1);
  return kWaitHandle;
}

// --- detached workers ---

void LWorkerThread::DetachedEntry(void* self) {
  auto* worker = static_cast<LWorkerThread*>(self);
  SetCurrentThreadName(worker->name_);
  worker->Run();
  worker->running_.store(false, std::memory_order_release);
  LWorkerThreadSet* set = worker->set_;  // fixed before the thread started
  {
    std::lock_guard lock(set->lock_);
    // StopAll() has taken the worker: it joins this thread and destroys the
    // object, so nothing here may touch it again.
    if (!worker->linked_) return;
    set->UnlinkLocked(worker);
    worker->thread_.Detach();
  }
  delete worker;
}

LWorkerThreadSet::~LWorkerThreadSet() { StopAll(); }

bool LWorkerThreadSet::StartDetached(std::unique_ptr<LWorkerThread> owned) {
  if (!owned) return false;
  LWorkerThread* worker = owned.release();
  {
    // The thread is created under the lock, so its own unlink (which needs the
    // lock) cannot run before its handle is stored.
    std::lock_guard lock(lock_);
    worker->set_ = this;
    worker->linked_ = true;
    worker->next_ = head_;
    head_ = worker;
    worker->stop_.Reset();
    worker->running_.store(true, std::memory_order_release);
    if (worker->thread_.Start(&LWorkerThread::DetachedEntry, worker, ThreadPriority::Normal)) return true;
    worker->running_.store(false, std::memory_order_release);
    UnlinkLocked(worker);
  }
  delete worker;
  return false;
}

void LWorkerThreadSet::SignalAll() {
  std::lock_guard lock(lock_);
  for (LWorkerThread* worker = head_; worker; worker = worker->next_) worker->stop_.Set();
}

void LWorkerThreadSet::StopAll() {
  SignalAll();
  for (;;) {
    LWorkerThread* worker;
    {
      std::lock_guard lock(lock_);
      worker = head_;
      if (!worker) return;
      UnlinkLocked(worker);
    }
    worker->Stop();  // outside the lock: the worker may be waiting for it
    delete worker;
  }
}

size_t LWorkerThreadSet::Count() const {
  std::lock_guard lock(lock_);
  size_t count = 0;
  for (LWorkerThread* worker = head_; worker; worker = worker->next_) ++count;
  return count;
}

void LWorkerThreadSet::UnlinkLocked(LWorkerThread* worker) {
  for (LWorkerThread** link = &head_; *link; link = &(*link)->next_) {
    if (*link == worker) {
      *link = worker->next_;
      break;
    }
  }
  worker->next_ = nullptr;
  worker->linked_ = false;
}

}  // namespace aurivo
