/*
 * Implements posting and the bounded ring queue. A target attaches when constructed and detaches
 * when destroyed. Posting copies a record into a ring of capacity+1 slots under the lock. Pump
 * removes records one at a time and delivers each with the lock released. The quit is a record
 * with no target: it stays behind the ordinary messages already queued, and the spare slot lets it
 * in past the capacity.
 */
#include "app/core/Notify.h"

#include <chrono>

namespace aurivo {

// --- LNotifyLoop / LNotifyTarget ---

bool& LNotifyLoop::AttachedMark(LNotifyTarget& target) { return target.attached_; }

void LNotifyLoop::Deliver(LNotifyTarget& target, LNotifyMessage& message) { target.OnMessage(message); }

LNotifyTarget::LNotifyTarget(LNotifyLoop& loop) : loop_(loop) { loop_.Attach(*this); }

LNotifyTarget::~LNotifyTarget() { loop_.Detach(*this); }

bool LNotifyTarget::PostMessage(uint32_t message, uint64_t word, int64_t value,
                                std::unique_ptr<LNotifyPayload> payload) {
  return loop_.Post(*this, LNotifyMessage{message, word, value, std::move(payload)});
}

// --- LNotifyQueue ---

LNotifyQueue::LNotifyQueue(size_t capacity)
    : ring_(new Record[capacity + 1]), ringSize_(capacity + 1), capacity_(capacity) {}

LNotifyQueue::~LNotifyQueue() {
  for (size_t i = 0; i < count_; ++i) delete ring_[(head_ + i) % ringSize_].payload;
}

void LNotifyQueue::PushLocked(const Record& record) {
  // The event is set only when the queue goes from empty to non-empty; Pump and Detach reset it
  // when count_ falls back to zero.
  if (count_ == 0) ready_.Set();
  ring_[(head_ + count_) % ringSize_] = record;
  ++count_;
}

bool LNotifyQueue::Post(LNotifyTarget& target, LNotifyMessage&& message) {
  std::lock_guard lock(lock_);
  // The queued quit is not counted: with capacity 10000 and a quit waiting, 10000 ordinary records
  // still fit in the 10001 slots.
  const size_t ordinary = count_ - (quitQueued_ ? 1 : 0);
  if (!AttachedMark(target) || ordinary >= capacity_) return false;  // the payload dies with `message`
  PushLocked(Record{&target, message.message, message.word, message.value, message.payload.release()});
  return true;
}

void LNotifyQueue::Attach(LNotifyTarget& target) {
  std::lock_guard lock(lock_);
  AttachedMark(target) = true;
}

void LNotifyQueue::Detach(LNotifyTarget& target) {
  std::lock_guard lock(lock_);
  AttachedMark(target) = false;
  // Close the gaps in place; everything else keeps its order.
  const size_t size = ringSize_;
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    Record& record = ring_[(head_ + i) % size];
    if (record.target == &target) {
      delete record.payload;
      continue;
    }
    // Compaction moves each kept record down to the next free slot; with A, X, B queued and X for
    // this target, B moves into X's slot and count_ becomes 2.
    if (kept != i) ring_[(head_ + kept) % size] = record;
    ++kept;
  }
  count_ = kept;
  if (count_ == 0) ready_.Reset();
}

void LNotifyQueue::PostQuit(int exitCode) {
  std::lock_guard lock(lock_);
  if (quitQueued_) {
    for (size_t i = 0; i < count_; ++i) {
      Record& record = ring_[(head_ + i) % ringSize_];
      // A second quit rewrites the exit code of the quit already queued instead of adding another
      // record.
      if (!record.target) record.value = exitCode;
    }
    return;
  }
  quitQueued_ = true;
  PushLocked(Record{nullptr, 0, 0, exitCode, nullptr});
}

size_t LNotifyQueue::Pump() {
  if (quitTaken_) return 0;
  size_t budget;
  {
    std::lock_guard lock(lock_);
    // The budget is the count at entry, so messages posted while delivering wait for the next
    // Pump.
    budget = count_;
  }
  size_t delivered = 0;
  for (; budget > 0; --budget) {
    Record record;
    {
      std::lock_guard lock(lock_);
      if (count_ == 0) break;  // a target destroyed meanwhile took its messages
      record = ring_[head_];
      head_ = (head_ + 1) % ringSize_;
      if (--count_ == 0) ready_.Reset();
      // Taking the quit clears quitQueued_, so the capacity check counts only ordinary records
      // again.
      if (!record.target) quitQueued_ = false;
    }
    if (!record.target) {
      quitTaken_ = true;
      exitCode_ = static_cast<int>(record.value);
      break;
    }
    LNotifyMessage message{record.message, record.word, record.value,
                           std::unique_ptr<LNotifyPayload>(record.payload)};
    // Delivered with the lock released, so OnMessage may post or destroy targets; the unique_ptr
    // frees the payload afterwards unless the receiver took it.
    Deliver(*record.target, message);
    ++delivered;
  }
  return delivered;
}

bool LNotifyQueue::PumpUntil(const std::function<bool()>& done, int32_t ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    Pump();
    if (done()) return true;
    if (quitTaken_) return false;
    int32_t wait = kWaitInfinite;
    if (ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Once the deadline has passed, the result is done() as it stood after the last pump.
      if (left <= 0) return done();
      wait = static_cast<int32_t>(left);
    }
    ready_.Wait(wait);
  }
}

int LNotifyQueue::Run() {
  while (!quitTaken_) {
    Pump();
    if (!quitTaken_) ready_.Wait(kWaitInfinite);
  }
  return exitCode_;
}

size_t LNotifyQueue::Pending() const {
  std::lock_guard lock(lock_);
  return count_;
}

}  // namespace aurivo
