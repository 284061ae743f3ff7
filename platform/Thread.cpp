#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

namespace aurivo {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long) && std::is_integral_v<pthread_t>,
              "pthread_t is kept in an unsigned long");

struct LNativeThread::Shared {
  ThreadEntry entry = nullptr;
  void* context = nullptr;
  std::mutex lock;       // orders priority changes against the thread's start and end
  pid_t tid = 0;         // kernel thread id while the thread runs, else 0
  ThreadPriority priority = ThreadPriority::Normal;
  bool ended = false;    // the entry has returned; only the thread's exit is left
  std::condition_variable endedChanged;
};

namespace {

// Real-time levels stay below the sound server's own real-time thread
// (PulseAudio asks for 5, PipeWire's module-rt for more), so capture and
// playback never starve the server that feeds them.
constexpr int kFifoHighest = 3;
constexpr int kFifoTimeCritical = 4;
// Nice values tried when no real-time policy is granted.
constexpr int kNiceAboveNormal = -5;
constexpr int kNiceHighest = -10;
constexpr int kNiceTimeCritical = -15;
constexpr size_t kMaxThreadName = 15;  // TASK_COMM_LEN minus the terminator

thread_local ThreadPriority tlPriority = ThreadPriority::Normal;
thread_local LNativeThread::Shared* tlShared = nullptr;

bool TryFifo(pid_t tid, int level) {
  sched_param param{};
  param.sched_priority = level;
  // Children spawned from this thread (the encoder) must not inherit it.
  return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

void SetTimeSharing(pid_t tid, int nice) {
  sched_param param{};
  if (sched_getscheduler(tid) != SCHED_OTHER) sched_setscheduler(tid, SCHED_OTHER, &param);
  // On Linux the nice value belongs to the thread named by its tid.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

void Apply(pid_t tid, ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Normal: SetTimeSharing(tid, 0); break;
    case ThreadPriority::AboveNormal: SetTimeSharing(tid, kNiceAboveNormal); break;
    case ThreadPriority::Highest:
      if (!TryFifo(tid, kFifoHighest)) SetTimeSharing(tid, kNiceHighest);
      break;
    case ThreadPriority::TimeCritical:
      if (!TryFifo(tid, kFifoTimeCritical)) SetTimeSharing(tid, kNiceTimeCritical);
      break;
  }
}

void* Trampoline(void* argument) {
  // The start block's last reference may be this one (a detached worker that
  // destroys itself drops the handle's reference while still running).
  std::shared_ptr<LNativeThread::Shared> shared = std::move(*static_cast<std::shared_ptr<LNativeThread::Shared>*>(argument));
  delete static_cast<std::shared_ptr<LNativeThread::Shared>*>(argument);
  {
    std::lock_guard lock(shared->lock);
    shared->tid = gettid();
    Apply(shared->tid, shared->priority);
  }
  tlShared = shared.get();
  shared->entry(shared->context);
  tlShared = nullptr;
  std::lock_guard lock(shared->lock);
  shared->tid = 0;  // the tid may be reused once the thread is gone
  shared->ended = true;
  shared->endedChanged.notify_all();
  return nullptr;
}

}  // namespace

LNativeThread::LNativeThread() = default;

LNativeThread::~LNativeThread() {
  if (held_) Detach();
}

bool LNativeThread::Start(ThreadEntry entry, void* context, ThreadPriority priority) {
  if (held_ || !entry) return false;
  auto shared = std::make_shared<Shared>();
  shared->entry = entry;
  shared->context = context;
  shared->priority = priority;
  auto* argument = new std::shared_ptr<Shared>(shared);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &Trampoline, argument) != 0) {
    delete argument;
    return false;
  }
  thread_ = static_cast<unsigned long>(thread);
  held_ = true;
  shared_ = std::move(shared);
  return true;
}

bool LNativeThread::Join(int32_t ms) {
  if (!held_) return true;
  if (IsCurrent()) return false;  // a thread cannot wait for its own end
  if (ms >= 0) {
    // A bounded wait watches the end of the entry (steady clock); the join
    // after it only waits for the thread's last few instructions.
    std::unique_lock lock(shared_->lock);
    if (!shared_->endedChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return shared_->ended; }))
      return false;
  }
  if (pthread_join(static_cast<pthread_t>(thread_), nullptr) != 0) return false;
  held_ = false;
  shared_.reset();
  return true;
}

void LNativeThread::Detach() {
  if (!held_) return;
  pthread_detach(static_cast<pthread_t>(thread_));
  held_ = false;
  shared_.reset();
}

void LNativeThread::SetPriority(ThreadPriority priority) {
  if (!held_) return;
  std::lock_guard lock(shared_->lock);
  shared_->priority = priority;
  // Before the thread has started it applies the stored value itself.
  if (shared_->tid != 0) Apply(shared_->tid, priority);
}

bool LNativeThread::IsCurrent() const {
  return held_ && pthread_equal(static_cast<pthread_t>(thread_), pthread_self());
}

void SetCurrentThreadPriority(ThreadPriority priority) {
  if (tlShared) {
    std::lock_guard lock(tlShared->lock);
    tlShared->priority = priority;
    Apply(tlShared->tid, priority);
    return;
  }
  tlPriority = priority;
  Apply(gettid(), priority);
}

ThreadPriority CurrentThreadPriority() {
  if (tlShared) {
    std::lock_guard lock(tlShared->lock);
    return tlShared->priority;
  }
  return tlPriority;
}

void SetCurrentThreadName(std::string_view name) {
  size_t length = name.size();
  if (length > kMaxThreadName) {
    length = kMaxThreadName;
    // Do not split a UTF-8 sequence: back off over continuation bytes.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  char buffer[kMaxThreadName + 1];
  name.copy(buffer, length);
  buffer[length] = '\0';
  pthread_setname_np(pthread_self(), buffer);
}

std::string CurrentThreadName() {
  char buffer[kMaxThreadName + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace aurivo
