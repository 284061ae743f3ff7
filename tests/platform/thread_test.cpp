// Operating-system threads: bounded joins, names and priorities.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/Event.h"
#include "platform/Thread.h"

namespace aurivo {
namespace {

// Runs the body on a fresh native thread started at the given priority and waits for it without
// limit. The lambda captures nothing, so it converts to a plain function pointer. The body is
// passed through the void* context and cast back to its un-referenced type. It lives on the
// caller's stack, which holds because the join does not return before the thread ends.
template <typename F>
void RunOnThread(ThreadPriority priority, F&& body) {
  LNativeThread thread;
  ASSERT_TRUE(thread.Start([](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); }, &body, priority));
  ASSERT_TRUE(thread.Join(kWaitInfinite));
}

// The thread sits on an event that is set only later, so a 30 ms join must time out. Held still
// being true afterwards is what lets the later join reap the thread.
TEST(NativeThread, JoinWaitsOnlyAsLongAsAskedAndKeepsTheHandleOnTimeOut) {
  LEvent release;
  LNativeThread thread;
  ASSERT_TRUE(thread.Start([](void* context) { static_cast<LEvent*>(context)->Wait(kWaitInfinite); }, &release,
                           ThreadPriority::Normal));
  EXPECT_FALSE(thread.Join(30));
  EXPECT_TRUE(thread.Held());
  release.Set();
  EXPECT_TRUE(thread.Join(kWaitInfinite));
  EXPECT_FALSE(thread.Held());
  EXPECT_TRUE(thread.Join(0)) << "nothing held: nothing to wait for";
}

TEST(NativeThread, KnowsItsOwnThreadAndCannotJoinItself) {
  struct Context {
    LNativeThread thread;
    std::atomic<bool> started{false};  // an atomic, so race detectors see the hand-over
    bool current = false;
    bool joinedSelf = true;
  } context;
  ASSERT_TRUE(context.thread.Start(
      [](void* raw) {
        auto* c = static_cast<Context*>(raw);
        while (!c->started.load()) std::this_thread::yield();  // the handle is stored by now
        c->current = c->thread.IsCurrent();
        c->joinedSelf = c->thread.Join(0);
      },
      &context, ThreadPriority::Normal));
  EXPECT_FALSE(context.thread.IsCurrent());
  context.started = true;
  ASSERT_TRUE(context.thread.Join(kWaitInfinite));
  EXPECT_TRUE(context.current);
  EXPECT_FALSE(context.joinedSelf);
}

TEST(ThreadName, LongNamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Names keep at most 15 bytes. In the third case, 14 ASCII bytes are followed by a three-byte
  // character that would end at byte 17, so the whole character is dropped and 14 bytes remain.
  const Case cases[] = {
      {"capture", "capture"},
      {"main recorder thread", "main recorder t"},
      {"abcdefghijklmn\xED\x95\x9C", "abcdefghijklmn"},  // a 3-byte character would straddle byte 15
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string seen;
    RunOnThread(ThreadPriority::Normal, [&] {
      SetCurrentThreadName(c.name);
      seen = CurrentThreadName();
    });
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

TEST(ThreadPriority, StartPriorityIsRememberedAndNormalRestoresTimeSharing) {
  for (ThreadPriority priority : {ThreadPriority::Normal, ThreadPriority::AboveNormal, ThreadPriority::Highest,
                                  ThreadPriority::TimeCritical}) {
    ThreadPriority seen = ThreadPriority::Normal;
    int policyAfterNormal = -1;
    int niceAfterNormal = -100;
    // Each priority is asked for at Start and read back inside the thread. Dropping to Normal must
    // then leave the time-sharing policy and a nice value of 0.
    RunOnThread(priority, [&] {
      seen = CurrentThreadPriority();
      // Going back down is always allowed, whatever the raise achieved.
      SetCurrentThreadPriority(ThreadPriority::Normal);
      policyAfterNormal = sched_getscheduler(0);
      // With PRIO_PROCESS and a thread id, Linux reports that one thread's nice value.
      niceAfterNormal = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    EXPECT_EQ(seen, priority);
    EXPECT_EQ(policyAfterNormal, SCHED_OTHER);
    EXPECT_EQ(niceAfterNormal, 0);
  }
}

TEST(ThreadPriority, AnotherThreadCanBeMovedToTheCallersLevel) {
  struct Context {
    LEvent moved;
    ThreadPriority seen = ThreadPriority::Highest;
    int policy = -1;
  } context;
  LNativeThread thread;
  ASSERT_TRUE(thread.Start(
      [](void* raw) {
        auto* c = static_cast<Context*>(raw);
        c->moved.Wait(kWaitInfinite);
        c->seen = CurrentThreadPriority();
        c->policy = sched_getscheduler(0);
      },
      &context, ThreadPriority::TimeCritical));
  // The priority is changed from outside before the event is set, so the thread reads its level
  // only after the move.
  thread.SetPriority(ThreadPriority::Normal);
  context.moved.Set();
  ASSERT_TRUE(thread.Join(kWaitInfinite));
  EXPECT_EQ(context.seen, ThreadPriority::Normal);
  EXPECT_EQ(context.policy, SCHED_OTHER);
}

TEST(WaitAnyHandle, AClosedDescriptorFailsInsteadOfSpinning) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Both ends are closed, so the descriptor handed to the wait is no longer valid. The infinite
  // wait has to return -1 instead of looping.
  close(fds[0]);
  close(fds[1]);
  const int handles[] = {fds[0]};
  EXPECT_EQ(WaitAnyHandle(handles, kWaitInfinite), -1);
}

}  // namespace
}  // namespace aurivo
