// Cross-thread notification: any thread posts, the user-interface thread
// receives, in order.
//
// An LNotifyTarget is where messages are delivered (a window in the GUI, a
// plain object when headless). It belongs to one LNotifyLoop, the loop of the
// user-interface thread, and is created, used and destroyed on that thread;
// only PostMessage() may be called from others. Destroying a target discards
// its undelivered messages and frees their payloads; nothing reaches it
// afterwards, and messages for other targets (and a pending quit) stay queued.
//
// LNotifyQueue is the loop for headless runs and tests: a bounded FIFO that
// the main loop pumps, with a handle to sleep on. A GUI loop can drive the
// same queue by watching Handle() (a socket notifier) and calling Pump().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Event.h"

namespace aurivo {

// Data that travels with a message: a copy the receiver owns.
class LNotifyPayload {
public:
  virtual ~LNotifyPayload() = default;
};

struct LNotifyMessage {
  uint32_t message = 0;
  uint64_t word = 0;
  int64_t value = 0;
  std::unique_ptr<LNotifyPayload> payload;  // the receiver may take it
};

class LNotifyTarget;

class LNotifyLoop {
public:
  virtual ~LNotifyLoop() = default;

  // Any thread. Queues `message` for `target`. False when refused (the queue
  // is full or the target is being destroyed); the payload is then freed.
  [[nodiscard]] virtual bool Post(LNotifyTarget& target, LNotifyMessage&& message) = 0;
  // Loop thread: a target starts or stops receiving. Detach() discards every
  // message still queued for the target.
  virtual void Attach(LNotifyTarget& target) = 0;
  virtual void Detach(LNotifyTarget& target) = 0;

protected:
  // For implementations: the acceptance mark lives in the target and is
  // read and written only under the loop's own lock.
  static bool& AttachedMark(LNotifyTarget& target);
  static void Deliver(LNotifyTarget& target, LNotifyMessage& message);
};

class LNotifyTarget {
public:
  explicit LNotifyTarget(LNotifyLoop& loop);
  virtual ~LNotifyTarget();
  LNotifyTarget(const LNotifyTarget&) = delete;
  LNotifyTarget& operator=(const LNotifyTarget&) = delete;

  // Any thread. Allocates nothing when there is no payload.
  [[nodiscard]] bool PostMessage(uint32_t message, uint64_t word = 0, int64_t value = 0,
                                 std::unique_ptr<LNotifyPayload> payload = nullptr);
  [[nodiscard]] LNotifyLoop& Loop() const { return loop_; }

protected:
  // Loop thread, one message at a time in the order posted.
  virtual void OnMessage(LNotifyMessage& message) = 0;

private:
  friend class LNotifyLoop;
  LNotifyLoop& loop_;
  bool attached_ = false;
};

class LNotifyQueue final : public LNotifyLoop {
public:
  // The limit a desktop message queue traditionally has; posts beyond it fail.
  static constexpr size_t kDefaultCapacity = 10000;

  explicit LNotifyQueue(size_t capacity = kDefaultCapacity);
  ~LNotifyQueue() override;  // frees the payloads of undelivered messages
  LNotifyQueue(const LNotifyQueue&) = delete;
  LNotifyQueue& operator=(const LNotifyQueue&) = delete;

  [[nodiscard]] bool Post(LNotifyTarget& target, LNotifyMessage&& message) override;
  void Attach(LNotifyTarget& target) override;
  void Detach(LNotifyTarget& target) override;

  // Any thread. Ends Run() once the messages posted before it are delivered;
  // a later quit only replaces the exit code.
  void PostQuit(int exitCode);

  // Pumping thread. Delivers the messages queued when called (not those
  // posted meanwhile, so a target that re-posts cannot starve the caller).
  // Returns how many were delivered. Stops at a quit; nothing is delivered
  // once a quit has been taken.
  size_t Pump();
  // Pumping thread. Pumps and sleeps until done() is true (then true), or a
  // quit is taken or `ms` pass (negative: no limit) (then done()).
  bool PumpUntil(const std::function<bool()>& done, int32_t ms);
  // Pumping thread. Pumps until a quit; returns its exit code.
  int Run();

  [[nodiscard]] bool QuitTaken() const { return quitTaken_; }
  [[nodiscard]] int ExitCode() const { return exitCode_; }
  [[nodiscard]] size_t Pending() const;
  // Readable while messages are waiting.
  [[nodiscard]] int Handle() const { return ready_.Handle(); }

private:
  struct Record {
    LNotifyTarget* target;  // null for the quit record
    uint32_t message;
    uint64_t word;
    int64_t value;
    LNotifyPayload* payload;  // owned while queued
  };
  void PushLocked(const Record& record);

  mutable std::mutex lock_;
  // Sized once, so posting never allocates; left uninitialised, so that only
  // the slots used ever cost memory (a queue has room for 10,000 messages).
  std::unique_ptr<Record[]> ring_;
  size_t ringSize_;
  size_t capacity_;           // for ordinary messages; one more slot is kept for the quit
  size_t head_ = 0;
  size_t count_ = 0;
  bool quitQueued_ = false;
  LEvent ready_;  // set exactly while count_ > 0

  // Pumping thread only.
  bool quitTaken_ = false;
  int exitCode_ = 0;
};

}  // namespace aurivo
