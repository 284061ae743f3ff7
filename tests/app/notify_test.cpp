// Notification targets: posts from any thread are delivered in order on the
// pumping thread, payloads are copies owned by the receiver, and a destroyed
// target receives nothing and leaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/Notifiers.h"
#include "app/core/NotifyCodes.h"
#include "app/core/WorkerThread.h"
#include "support/AllocationCounter.h"

namespace aurivo {
namespace {

// One delivery as recorded, including the thread it arrived on, so tests can check which thread
// ran the callback.
struct Delivery {
  char source;  // 'n' for an LTQN notify, 'd' for data
  uint64_t code = 0;
  bool hasData = false;
  int64_t length = 0;
  std::vector<uint8_t> bytes;
  std::thread::id thread;
};

// Records everything delivered to the owners it serves.
class Recorder : public LTQNOwner, public LQueuedNotifyDataOwner {
public:
  // A notify carries no code or data; the thread id is what the worker test checks.
  void Notify() override { log.push_back(Delivery{'n', 0, false, 0, {}, std::this_thread::get_id()}); }
  void OnData(uint64_t code, const uint8_t* data, int64_t length) override {
    Delivery d{'d', code, data != nullptr, length, {}, std::this_thread::get_id()};
    // The bytes are copied into the log so they can be compared after the call returns.
    if (data) d.bytes.assign(data, data + length);
    log.push_back(std::move(d));
  }
  std::vector<Delivery> log;
};

// Produces bytes that change from position to position: seed 3 gives 3, 10, 17 and so on, wrapping
// past 255.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST(QueuedNotifyDataHandler, DataIsCopiedAndOversizeOrNullPostsAreDropped) {
  struct Case {
    const char* what;
    uint32_t length;
    bool nullData;
    bool delivered;
  };
  // The limit is 50000 bytes. A block of exactly that size is delivered, while one byte more, any
  // larger length, or null data are refused at Post. A zero-length block with real data is
  // delivered.
  const Case cases[] = {
      {"largest block", 50000, false, true},
      {"one byte over", 50001, false, false},
      {"far over", 0xFFFFFFFFu, false, false},
      {"null data", 16, true, false},
      {"empty block", 0, false, true},
  };
  for (const Case& c : cases) {
    LNotifyQueue queue;
    Recorder owner;
    LQueuedNotifyDataHandler handler(queue, owner);
    // Only as many bytes as are ever read (an oversize post must not touch
    // them), and never empty, so that even the empty post has real data.
    std::vector<uint8_t> source = Pattern(std::clamp<uint32_t>(c.length, 1, 50001), 3);
    const void* data = c.nullData ? nullptr : source.data();
    EXPECT_EQ(handler.Post(c.length, 77, data), c.delivered) << c.what;
    // The sender may reuse its buffer at once: the receiver has a copy.
    const std::vector<uint8_t> sent = source;
    std::fill(source.begin(), source.end(), 0xEE);
    EXPECT_EQ(queue.Pump(), c.delivered ? 1u : 0u) << c.what;
    ASSERT_EQ(owner.log.size(), c.delivered ? 1u : 0u) << c.what;
    if (!c.delivered) continue;
    const Delivery& d = owner.log[0];
    EXPECT_EQ(d.code, 77u);
    // Even the zero-length post arrives with a non-null pointer.
    EXPECT_TRUE(d.hasData);
    EXPECT_EQ(d.length, c.length);
    EXPECT_TRUE(d.bytes == std::vector<uint8_t>(sent.begin(), sent.begin() + c.length)) << c.what;
  }
}

TEST(QueuedNotifyDataHandler, ValuePostsDeliverNoDataAndTheValue) {
  LNotifyQueue queue;
  Recorder owner;
  LQueuedNotifyDataHandler handler(queue, owner);
  // A value post puts the number in the length slot with no data pointer, and 1234567890123 checks
  // that the full 64-bit value arrives.
  ASSERT_TRUE(handler.PostValue(5, 1234567890123LL));
  ASSERT_TRUE(handler.PostMessage(kWmUser - 1, 9, 9));  // below the handler's numbers: ignored
  ASSERT_TRUE(handler.PostMessage(kNotifyMessage, 9, 9));  // no block: nothing to deliver
  // Only the value post reaches the owner; the two raw messages are accepted by the queue but
  // deliver nothing.
  queue.Pump();
  ASSERT_EQ(owner.log.size(), 1u);
  EXPECT_EQ(owner.log[0].code, 5u);
  EXPECT_FALSE(owner.log[0].hasData);
  EXPECT_EQ(owner.log[0].length, 1234567890123LL);
}

TEST(NotifyQueue, OrderIsKeptAcrossTargetsAndWithinEachPostingThread) {
  LNotifyQueue queue;
  Recorder owner;
  LTQN notifier(queue, owner);
  LQueuedNotifyDataHandler handler(queue, owner);
  // Four threads each post 1000 data blocks that carry (thread, index), plus a notify at every
  // hundredth index: 0, 100, ... 900.
  constexpr int kThreads = 4;
  constexpr uint32_t kPerThread = 1000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        const uint32_t sequence[2] = {static_cast<uint32_t>(t), i};
        while (!handler.Post(sizeof sequence, 1, sequence)) std::this_thread::yield();
        if (i % 100 == 0) {
          while (!notifier.Post()) std::this_thread::yield();
        }
      }
    });
  }
  // Pump while they post, as a main loop would.
  const size_t expected = kThreads * (kPerThread + kPerThread / 100);
  ASSERT_TRUE(queue.PumpUntil([&] { return owner.log.size() == expected; }, 30000));
  for (auto& poster : posters) poster.join();

  // Holds, per thread, the index expected next; each data delivery must carry exactly that, which
  // proves a thread's posts keep their order even when threads interleave.
  std::vector<int64_t> next(kThreads, 0);
  std::vector<int> notifiesSinceLast(kThreads, 0);
  for (const Delivery& d : owner.log) {
    if (d.source == 'n') continue;
    ASSERT_EQ(d.length, 8);
    uint32_t sequence[2];
    std::memcpy(sequence, d.bytes.data(), sizeof sequence);
    ASSERT_LT(sequence[0], static_cast<uint32_t>(kThreads));
    EXPECT_EQ(sequence[1], next[sequence[0]]) << "thread " << sequence[0];
    next[sequence[0]] = sequence[1] + 1;
  }
  // Every thread's 1000 blocks arrived, none lost and none repeated.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);

  // Posts of one thread to two targets interleave exactly as posted.
  owner.log.clear();
  const uint8_t a = 'a', b = 'b';
  ASSERT_TRUE(handler.Post(1, 1, &a));
  ASSERT_TRUE(notifier.Post());
  ASSERT_TRUE(handler.Post(1, 2, &b));
  EXPECT_EQ(queue.Pump(), 3u);
  ASSERT_EQ(owner.log.size(), 3u);
  EXPECT_EQ(owner.log[0].bytes, std::vector<uint8_t>{'a'});
  EXPECT_EQ(owner.log[1].source, 'n');
  EXPECT_EQ(owner.log[2].bytes, std::vector<uint8_t>{'b'});
}

// A worker posts the way the recorder and the session do; delivery happens on
// the thread that pumps.
class PostingWorker : public LWorkerThread {
public:
  // Posts from Run on its own thread, ten rounds of one notify and one 7-byte block ("stream" and
  // its terminator).
  PostingWorker(LTQN& notifier, LQueuedNotifyDataHandler& handler)
      : LWorkerThread("poster"), notifier_(notifier), handler_(handler) {}
  ~PostingWorker() override { Stop(); }

private:
  void Run() override {
    const char text[] = "stream";
    // Stops early when asked; otherwise the 10 rounds give the 20 deliveries the test waits for.
    for (int i = 0; i < 10 && !IsStopRequested(); ++i) {
      (void)notifier_.Post();
      (void)handler_.Post(sizeof text, 4, text);
    }
  }
  LTQN& notifier_;
  LQueuedNotifyDataHandler& handler_;
};

TEST(NotifyQueue, PostsFromAWorkerAreDeliveredOnThePumpingThread) {
  LNotifyQueue queue;
  Recorder owner;
  LTQN notifier(queue, owner);
  LQueuedNotifyDataHandler handler(queue, owner);
  PostingWorker worker(notifier, handler);
  ASSERT_TRUE(worker.Start(ThreadPriority::Highest));
  ASSERT_TRUE(queue.PumpUntil([&] { return owner.log.size() == 20; }, 30000));
  worker.Stop();
  // Although the worker posted them, every callback ran on this thread, the one calling PumpUntil.
  for (const Delivery& d : owner.log) EXPECT_EQ(d.thread, std::this_thread::get_id());
  EXPECT_EQ(owner.log.back().bytes.size(), sizeof "stream");
}

// Counts its own destruction, so tests can see exactly when the queue or a receiver frees a
// payload.
class CountedPayload : public LNotifyPayload {
public:
  explicit CountedPayload(std::atomic<int>& freed) : freed_(freed) {}
  ~CountedPayload() override { freed_.fetch_add(1); }

private:
  std::atomic<int>& freed_;
};

// A target that delivers into a log, optionally keeping payloads.
class LogTarget : public LNotifyTarget {
public:
  LogTarget(LNotifyLoop& loop, bool keepPayloads) : LNotifyTarget(loop), keep_(keepPayloads) {}
  std::vector<uint64_t> words;
  std::vector<std::unique_ptr<LNotifyPayload>> kept;

private:
  // Records the word, and when keeping, moves the payload out of the message so the target owns
  // it.
  void OnMessage(LNotifyMessage& message) override {
    words.push_back(message.word);
    if (keep_ && message.payload) kept.push_back(std::move(message.payload));
  }
  bool keep_;
};

TEST(NotifyQueue, DestroyingATargetFreesItsPendingPayloadsAndKeepsOthersAndTheQuit) {
  LNotifyQueue queue;
  std::atomic<int> freed{0};
  LogTarget survivor(queue, false);
  {
    Recorder owner;
    auto handler = std::make_unique<LQueuedNotifyDataHandler>(queue, owner);
    auto doomed = std::make_unique<LogTarget>(queue, false);
    const std::vector<uint8_t> block = Pattern(50000, 1);
    // Each round posts three messages: a 50000-byte block to the handler, a payload message to the
    // doomed target and a plain one to the survivor. The quit goes in after round 50, so 300 posts
    // plus the quit give 301 pending.
    for (uint64_t i = 0; i < 100; ++i) {
      ASSERT_TRUE(handler->Post(static_cast<uint32_t>(block.size()), i, block.data()));
      ASSERT_TRUE(doomed->PostMessage(kWmUser, i, 0, std::make_unique<CountedPayload>(freed)));
      ASSERT_TRUE(survivor.PostMessage(kWmUser, i));
      if (i == 50) queue.PostQuit(3);
    }
    EXPECT_EQ(queue.Pending(), 301u);
    handler.reset();  // LeakSanitizer reports any block left behind
    doomed.reset();
    // Destroying the doomed target freed all 100 of its payloads. With the handler's 100 blocks
    // gone too, 101 remain: the survivor's 100 and the quit.
    EXPECT_EQ(freed.load(), 100);
    EXPECT_EQ(queue.Pending(), 101u);
    // Nothing was pumped, so the recorder received nothing before it went away.
    EXPECT_TRUE(owner.log.empty());
  }
  // The survivor's messages up to the quit, then the quit itself.
  EXPECT_EQ(queue.Run(), 3);
  ASSERT_EQ(survivor.words.size(), 51u);
  for (uint64_t i = 0; i < survivor.words.size(); ++i) EXPECT_EQ(survivor.words[i], i);
  EXPECT_EQ(queue.Pump(), 0u) << "nothing is delivered after the quit";
}

TEST(NotifyQueue, ReceiverOwnsPayloadsAndTheQueueFreesWhatItNeverDelivered) {
  std::atomic<int> freed{0};
  {
    LNotifyQueue queue;
    LogTarget keeper(queue, true);
    ASSERT_TRUE(keeper.PostMessage(kWmUser, 1, 0, std::make_unique<CountedPayload>(freed)));
    ASSERT_TRUE(keeper.PostMessage(kWmUser, 2, 0, std::make_unique<CountedPayload>(freed)));
    EXPECT_EQ(queue.Pump(), 2u);
    // Both payloads were moved into keeper.kept, so nothing is freed until that vector is cleared.
    EXPECT_EQ(freed.load(), 0) << "the receiver took both";
    keeper.kept.clear();
    EXPECT_EQ(freed.load(), 2);

    LogTarget dropper(queue, false);
    ASSERT_TRUE(dropper.PostMessage(kWmUser, 3, 0, std::make_unique<CountedPayload>(freed)));
    EXPECT_EQ(queue.Pump(), 1u);
    EXPECT_EQ(freed.load(), 3) << "a payload the receiver did not take dies after delivery";
    queue.PostQuit(0);
    // Posted after the quit, this message is never delivered by Run.
    ASSERT_TRUE(dropper.PostMessage(kWmUser, 4, 0, std::make_unique<CountedPayload>(freed)));
    EXPECT_EQ(queue.Run(), 0);
    EXPECT_EQ(freed.load(), 3);
    EXPECT_EQ(queue.Pending(), 1u) << "the post after the quit stays queued";
  }
  // Destroying the queue frees the payload still waiting in it.
  EXPECT_EQ(freed.load(), 4);
}

TEST(NotifyQueue, AFullQueueRefusesPostsAndFreesTheirPayloadsButTakesTheQuit) {
  // This queue holds at most 4 messages.
  LNotifyQueue queue(4);
  std::atomic<int> freed{0};
  LogTarget target(queue, false);
  for (uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(target.PostMessage(kWmUser, i));
  // The fifth post is refused, and its payload is freed at once rather than kept anywhere.
  EXPECT_FALSE(target.PostMessage(kWmUser, 4, 0, std::make_unique<CountedPayload>(freed)));
  EXPECT_EQ(freed.load(), 1);
  queue.PostQuit(1);
  queue.PostQuit(9);  // a later quit only replaces the code
  // The quit is taken beyond the limit, giving 4 messages plus one quit; the second quit took no
  // new slot.
  EXPECT_EQ(queue.Pending(), 5u);
  // Run delivers the four messages and then returns the latest code, 9.
  EXPECT_EQ(queue.Run(), 9);
  EXPECT_EQ(target.words, (std::vector<uint64_t>{0, 1, 2, 3}));
}

TEST(NotifyQueue, HandleIsReadableExactlyWhileMessagesWait) {
  LNotifyQueue queue;
  LogTarget target(queue, false);
  // WaitAnyHandle returns the index of a ready handle, or -1 when none becomes ready within the
  // time-out, here 0, so the call only polls.
  const int handle[] = {queue.Handle()};
  EXPECT_EQ(WaitAnyHandle(handle, 0), -1);
  ASSERT_TRUE(target.PostMessage(kWmUser, 1));
  ASSERT_TRUE(target.PostMessage(kWmUser, 2));
  // Waiting messages make the handle ready, and pumping them all makes it not ready again.
  EXPECT_EQ(WaitAnyHandle(handle, 0), 0);
  EXPECT_EQ(queue.Pump(), 2u);
  EXPECT_EQ(WaitAnyHandle(handle, 0), -1);
  // PumpUntil gives up after its time-out and returns false when the condition never holds.
  EXPECT_FALSE(queue.PumpUntil([] { return false; }, 20)) << "time-out";
}

// A target that posts to itself on every delivery cannot keep one Pump()
// from returning.
class EchoTarget : public LNotifyTarget {
public:
  using LNotifyTarget::LNotifyTarget;
  int delivered = 0;

private:
  void OnMessage(LNotifyMessage&) override {
    ++delivered;
    // Every delivery posts one more message to the same target.
    EXPECT_TRUE(PostMessage(kWmUser));
  }
};

TEST(NotifyQueue, PumpDeliversOnlyWhatWasQueuedWhenItStarted) {
  LNotifyQueue queue;
  EchoTarget echo(queue);
  ASSERT_TRUE(echo.PostMessage(kWmUser));
  // Each Pump delivers only the one message queued when it began; the message posted during that
  // delivery waits for the next call, so one is always left pending.
  EXPECT_EQ(queue.Pump(), 1u);
  EXPECT_EQ(queue.Pump(), 1u);
  EXPECT_EQ(echo.delivered, 2);
  EXPECT_EQ(queue.Pending(), 1u);
}

// The recorder posts from its capture loop, which must not allocate.
TEST(LTQN, PostAllocatesNothing) {
  LNotifyQueue queue;
  Recorder owner;
  LTQN notifier(queue, owner);
  {
    test::ScopedAllocationCounter counter;
    // 1000 posts are queued with no heap allocation, and the pump then delivers each one
    // separately, none merged.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(notifier.Post());
    EXPECT_EQ(counter.Count(), 0u);
  }
  EXPECT_EQ(queue.Pump(), 1000u);
  EXPECT_EQ(owner.log.size(), 1000u);
}

}  // namespace
}  // namespace aurivo
