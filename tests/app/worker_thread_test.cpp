// Worker threads: start and restart, the stop-aware waits, and the set of
// detached workers that destroy themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "app/core/WorkerThread.h"

namespace aurivo {
namespace {

using namespace std::chrono_literals;

// A worker whose body is a function of the worker, so tests can use the waits
// from inside Run() the way real workers do.
class FunctionWorker : public LWorkerThread {
public:
  using Body = std::function<void(FunctionWorker&)>;
  // The body is moved in once and called on every Run(), so the same FunctionWorker can be started
  // again and runs the same body each time.
  explicit FunctionWorker(Body body, const char* name = "test worker") : LWorkerThread(name), body_(std::move(body)) {}
  // Members are destroyed before the base destructor runs, so the thread must be stopped here,
  // while body_ still exists for a Run() that is in progress.
  ~FunctionWorker() override { Stop(); }

  // Counts entries into Run(). It is atomic because the worker thread increments it while the test
  // thread reads it.
  std::atomic<int> runs{0};

private:
  void Run() override {
    // The count goes up before the body runs, so a test can see that a run started even when the
    // body then blocks in a wait.
    runs.fetch_add(1);
    body_(*this);
  }
  Body body_;
};

// Polls a condition that another thread makes true.
bool Eventually(const std::function<bool()>& condition) {
  // 5000 polls with a sleep of at least 1 ms each give the other thread about five seconds or more
  // before the condition counts as failed.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last check, so a condition that became true during the final sleep still passes.
  return condition();
}

// A pipe whose read end serves as a wait handle. Fill() makes it ready, and because nothing reads
// the byte back, it stays ready for every later wait.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  // Writes one byte to the write end, which pipe() puts in fds[1].
  void Fill() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  // The read end, fds[0], is what the tests pass to WaitStopOr and WaitStopOrAny.
  WaitHandle Read() const { return fds[0]; }
  int fds[2];
};

TEST(WorkerThread, StartWhileRunningStartsNoSecondThread) {
  FunctionWorker worker([](FunctionWorker& self) { self.WaitStop(); });
  ASSERT_TRUE(worker.Start());
  // The body is blocked in WaitStop, so this Start finds the worker running and still reports
  // success.
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return worker.runs.load() == 1; }));
  // Concurrent starts from several threads serialise on the worker's lock.
  std::vector<std::thread> starters;
  // Four threads call Start at the same time while the first run is still active. Each call must
  // succeed without starting a second run.
  for (int i = 0; i < 4; ++i) starters.emplace_back([&] { EXPECT_TRUE(worker.Start()); });
  for (auto& starter : starters) starter.join();
  // The pause gives any wrongly started second thread time to enter Run() and raise runs before
  // the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker.runs.load(), 1);
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop();
  // IsRunning is checked right after Stop() with no polling, so Stop() must return only after the
  // body has left WaitStop and the thread has ended.
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.runs.load(), 1);
}

TEST(WorkerThread, StartAfterTheBodyReturnedRunsItAgainOnTheSameObject) {
  FunctionWorker worker([](FunctionWorker&) {});
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(worker.Start());
    // The body returns at once, so IsRunning turns false on its own. The next round's Start must
    // then begin a fresh run on the same object: runs goes 1, 2, 3.
    ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(worker.runs.load(), round);
  }
  worker.Stop();  // reaps the finished thread
  EXPECT_EQ(worker.runs.load(), 3);
}

TEST(WorkerThread, StartClearsAStopLeftFromTheLastRun) {
  std::atomic<int> checks{0};
  std::atomic<int> stopSeenAtStart{0};
  // Each run records whether a stop was already requested on entry, then blocks until it is
  // stopped.
  FunctionWorker worker([&](FunctionWorker& self) {
    if (self.IsStopRequested()) stopSeenAtStart.fetch_add(1);
    checks.fetch_add(1);
    self.WaitStop();
  });
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(worker.Start());
    // Waiting for checks to equal round makes sure the body has read the stop flag before Stop()
    // sets it again.
    ASSERT_TRUE(Eventually([&] { return checks.load() == round; }));
    worker.Stop();  // leaves the stop event set
  }
  // Round 2 starts after round 1's Stop() left the event set. A zero count shows that Start()
  // reset the event before Run() began.
  EXPECT_EQ(stopSeenAtStart.load(), 0);
}

TEST(WorkerThread, StopWakesBlockedWaitsAndWaitsForTheBody) {
  Pipe quiet;  // never written
  struct Case {
    const char* what;
    std::function<bool(FunctionWorker&)> wait;  // true when the wait saw the stop
  };
  // Each row's wait returns true only when it ended because of the stop, not because of the
  // never-ready pipe.
  const Case cases[] = {
      {"WaitStop", [](FunctionWorker& w) { return w.WaitStop(); }},
      {"WaitStopOr", [&](FunctionWorker& w) { return w.WaitStopOr(quiet.Read()) == kWaitStopped; }},
      {"WaitStopOrAny",
       [&](FunctionWorker& w) {
         // The same never-ready handle appears twice, so WaitStopOrAny watches more than one entry
         // and none of them fires.
         const WaitHandle handles[] = {quiet.Read(), quiet.Read()};
         return w.WaitStopOrAny(handles) == kWaitStopped;
       }},
  };
  // Each row gets a fresh worker and fresh flags, because the body captures this iteration's
  // variables.
  for (const Case& c : cases) {
    std::atomic<bool> sawStop{false};
    std::atomic<bool> finished{false};
    FunctionWorker worker([&](FunctionWorker& self) {
      sawStop = c.wait(self);
      std::this_thread::sleep_for(10ms);  // Stop() must wait for this too
      finished = true;
    });
    ASSERT_TRUE(worker.Start());
    // runs == 1 only shows that Run() began. Stop() may arrive before or during the wait, and the
    // wait must report the stop either way.
    ASSERT_TRUE(Eventually([&] { return worker.runs.load() == 1; }));
    worker.Stop();
    // Both flags are read right after Stop() without polling, so Stop() must have waited out the
    // body's 10 ms sleep.
    EXPECT_TRUE(sawStop.load()) << c.what;
    EXPECT_TRUE(finished.load()) << c.what;
    EXPECT_FALSE(worker.IsRunning()) << c.what;
  }
}

// Each row runs its wait inside Run(); rows with `stop` run after Stop() has
// signalled the worker.
TEST(WorkerThread, WaitResultsAndStopPrecedence) {
  struct Case {
    const char* what;
    bool stop;
    bool handleSet;
    int32_t ms;
    int expectedOr;
  };
  const Case cases[] = {
      {"stop and handle set: stop wins", true, true, 0, kWaitStopped},
      {"stop only", true, false, 0, kWaitStopped},
      {"handle only", false, true, 0, kWaitHandle},
      {"handle only, unlimited", false, true, kWaitInfinite, kWaitHandle},
      {"nothing: time-out", false, false, 20, kWaitTimeout},
  };
  for (const Case& c : cases) {
    LEvent event;
    Pipe pipeHandle;
    std::atomic<int> resultOr{-1}, resultAny{-1}, resultPipe{-1}, resultStop{-1};
    FunctionWorker worker([&](FunctionWorker& self) {
      // In stop rows the body first blocks here until the test's Stop() signals, so every wait
      // below starts with the stop already set.
      if (c.stop) self.WaitStop();
      if (c.handleSet) {
        // Both handles are set before any wait begins. The pipe stays readable afterwards, so each
        // handle row finds a ready handle at once.
        event.Set();
        pipeHandle.Fill();
      }
      resultOr = self.WaitStopOr(event.Handle(), c.ms);
      resultPipe = self.WaitStopOr(pipeHandle.Read(), c.ms);
      const WaitHandle handles[] = {pipeHandle.Read(), event.Handle()};
      resultAny = self.WaitStopOrAny(handles, c.ms);
      // The unlimited row maps to 0 ms here. That row has no stop, so an infinite WaitStop would
      // never return; with 0 it reports kWaitTimeout at once.
      resultStop = self.WaitStop(c.ms == kWaitInfinite ? 0 : c.ms) ? kWaitStopped : kWaitTimeout;
    });
    ASSERT_TRUE(worker.Start());
    // In stop rows this call signals the body blocked in WaitStop. It returns after the body has
    // run all its waits and ended.
    if (c.stop) worker.Stop();
    ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
    // For rows without a stop, the body ends on its own, and this call only reaps the ended
    // thread.
    worker.Stop();
    EXPECT_EQ(resultOr.load(), c.expectedOr) << c.what;
    EXPECT_EQ(resultPipe.load(), c.expectedOr) << c.what;
    EXPECT_EQ(resultAny.load(), c.expectedOr) << c.what;
    EXPECT_EQ(resultStop.load(), c.stop ? kWaitStopped : kWaitTimeout) << c.what;
  }
}

TEST(WorkerThread, WaitStopOrAnyReportsWhichHandleAndWatchesAtMostSixtyFour) {
  // With 70 pipes, some handles lie past the number of entries WaitStopOrAny watches.
  std::vector<Pipe> pipes(70);
  std::vector<WaitHandle> handles;
  for (const Pipe& p : pipes) handles.push_back(p.Read());
  std::atomic<int> beyondLimit{-1}, withinLimit{-1}, afterStop{-1};
  // Starts at a value that no handle index has, so an unreported index stays visible.
  size_t which = 999;
  FunctionWorker worker([&](FunctionWorker& self) {
    // Handle 63 and later are past the 63 the stop event leaves room for.
    pipes[65].Fill();
    // Only pipe 65 is ready, and it lies beyond the watched entries, so this 20 ms wait times out.
    beyondLimit = self.WaitStopOrAny(handles, 20);
    pipes[62].Fill();
    // Pipe 62 is the last of the 63 watched handles. The limit is unlimited, so the wait returns
    // only on a found handle and reports index 62 through which.
    withinLimit = self.WaitStopOrAny(handles, kWaitInfinite, &which);
    self.WaitStop();
    // Pipe 62 is still readable, but the stop is now set as well. With a 0 ms limit the stop wins.
    afterStop = self.WaitStopOrAny(handles, 0);
  });
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return withinLimit != -1; }));
  worker.Stop();
  EXPECT_EQ(beyondLimit.load(), kWaitTimeout);
  EXPECT_EQ(withinLimit.load(), kWaitHandle);
  EXPECT_EQ(which, 62u);
  EXPECT_EQ(afterStop.load(), kWaitStopped);
}

TEST(WorkerThread, ClosedHandleIsAFailureNotAHang) {
  // The lambda captures fds by reference, so it reads the descriptor that pipe() stores below, not
  // the initial -1.
  int fds[2] = {-1, -1};
  std::atomic<int> result{-1};
  // Made first, so its stop event does not take the closed pipe's number.
  FunctionWorker worker([&](FunctionWorker& self) { result = self.WaitStopOr(fds[0]); });
  ASSERT_EQ(pipe(fds), 0);
  // Both ends are closed before the worker starts, so the body waits on a descriptor that is no
  // longer open.
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(worker.Start());
  // Stop() is called only after this poll. A wait that hung on the closed handle would therefore
  // make this poll fail.
  ASSERT_TRUE(Eventually([&] { return result.load() != -1; }));
  worker.Stop();
  // The closed handle ends the wait with kWaitTimeout, the same code that an elapsed time-out
  // gives.
  EXPECT_EQ(result.load(), kWaitTimeout);
}

TEST(WorkerThread, RunsNamedAtItsPriorityAndStopMovesItToTheCallersLevel) {
  std::string name;
  std::atomic<bool> started{false};
  // The starting values differ from the expected ones, so each check passes only if the body
  // overwrote it.
  ThreadPriority atStart = ThreadPriority::Normal, afterStop = ThreadPriority::Highest;
  FunctionWorker worker(
      [&](FunctionWorker& self) {
        name = CurrentThreadName();
        atStart = CurrentThreadPriority();
        started = true;
        self.WaitStop();
        afterStop = CurrentThreadPriority();
      },
      "main recorder thread");
  ASSERT_TRUE(worker.Start(ThreadPriority::Highest));
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  worker.Stop();  // this test's thread runs at normal priority
  // The expected name is the given name cut to its first 15 characters.
  EXPECT_EQ(name, "main recorder t");
  EXPECT_EQ(atStart, ThreadPriority::Highest);
  // After the stop, the thread reports Normal, the level of the thread that called Stop(), not the
  // Highest it was started at.
  EXPECT_EQ(afterStop, ThreadPriority::Normal);
}

TEST(WorkerThread, StopFromInsideTheBodyOnlyAsks) {
  FunctionWorker worker([](FunctionWorker& self) {
    // Called on the worker's own thread, Stop() returns to the body with the request set, as the
    // next line checks.
    self.Stop();
    EXPECT_TRUE(self.IsStopRequested());
  });
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
  // This call from the test thread reaps the thread that the body's own Stop() left running to its
  // end.
  worker.Stop();
  EXPECT_EQ(worker.runs.load(), 1);
}

TEST(WorkerThread, StoppingAnIdleWorkerDoesNothing) {
  FunctionWorker worker([](FunctionWorker&) {});
  // Stop on a worker that was never started has no effect, even when called twice, and the body
  // never runs.
  worker.Stop();
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.runs.load(), 0);
}

// --- detached workers ---

class CountedWorker : public LWorkerThread {
public:
  // Holds a reference to a counter owned by the test, which must outlive every worker because a
  // detached worker destroys itself on its own thread.
  CountedWorker(std::atomic<int>& destroyed, std::function<void(CountedWorker&)> body)
      : LWorkerThread("detached"), destroyed_(destroyed), body_(std::move(body)) {}
  ~CountedWorker() override {
    // Stop() comes before the count is raised, so a count of n means n destructors have passed
    // their Stop(). The derived destructor also stops the thread while body_ still exists.
    Stop();
    destroyed_.fetch_add(1);
  }

private:
  void Run() override { body_(*this); }
  std::atomic<int>& destroyed_;
  std::function<void(CountedWorker&)> body_;
};

TEST(WorkerThreadSet, FinishedWorkersUnlinkAndDestroyThemselves) {
  LWorkerThreadSet set;
  std::atomic<int> destroyed{0};
  constexpr int kWorkers = 50;
  for (int i = 0; i < kWorkers; ++i)
    ASSERT_TRUE(set.StartDetached(std::make_unique<CountedWorker>(destroyed, [](CountedWorker&) {})));
  // Each body returns at once. Every worker then unlinks itself from the set and is destroyed
  // without any StopAll.
  ASSERT_TRUE(Eventually([&] { return destroyed.load() == kWorkers; }));
  EXPECT_EQ(set.Count(), 0u);
}

TEST(WorkerThreadSet, SignalAllEndsWaitingWorkersWhichThenDestroyThemselves) {
  LWorkerThreadSet set;
  std::atomic<int> destroyed{0};
  std::atomic<int> waiting{0};
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(set.StartDetached(std::make_unique<CountedWorker>(destroyed, [&](CountedWorker& self) {
      waiting.fetch_add(1);
      self.WaitStop();
    })));
  // Waiting until all 10 bodies are inside their wait makes sure none has ended before Count() is
  // read.
  ASSERT_TRUE(Eventually([&] { return waiting.load() == 10; }));
  EXPECT_EQ(set.Count(), 10u);
  // SignalAll asks every worker to stop without waiting for it. The workers then end and destroy
  // themselves, which the polling below waits for.
  set.SignalAll();
  ASSERT_TRUE(Eventually([&] { return destroyed.load() == 10; }));
  EXPECT_EQ(set.Count(), 0u);
}

TEST(WorkerThreadSet, StartDetachedRefusesNothing) {
  LWorkerThreadSet set;
  // A null worker is refused with false.
  EXPECT_FALSE(set.StartDetached(nullptr));
}

// Workers that end by themselves race StopAll() for their own destruction;
// every worker must be destroyed exactly once (ASan reports a double free or
// a use after free, LeakSanitizer a worker destroyed by nobody).
TEST(WorkerThreadSet, StopAllWithManyWorkersInFlight) {
  // The fixed seed makes every round's mix of kinds and pauses repeatable.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> destroyed{0};
    int started = 0;
    {
      LWorkerThreadSet set;
      for (int i = 0; i < 40; ++i) {
        // Picks one of the three body kinds. The pause below is under 2 ms.
        const int kind = static_cast<int>(random() % 3);
        const auto pause = std::chrono::microseconds(random() % 2000);
        auto body = [kind, pause](CountedWorker& self) {
          if (kind == 0) return;                    // ends at once
          if (kind == 1) std::this_thread::sleep_for(pause);  // ends about when StopAll comes
          else self.WaitStop();                     // ends only when stopped
        };
        // Only accepted workers count, because only they must be destroyed.
        if (set.StartDetached(std::make_unique<CountedWorker>(destroyed, body))) ++started;
      }
      // Odd rounds let some workers end before StopAll, and even rounds call it at once, which
      // moves where the race falls.
      if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
      set.StopAll();
      EXPECT_EQ(set.Count(), 0u);
      // A worker that unlinked itself may still be between its unlink and its
      // destruction when StopAll returns.
      ASSERT_TRUE(Eventually([&] { return destroyed.load() == started; })) << "round " << round;
    }
    // After the set's destruction the count has not gone past started.
    EXPECT_EQ(destroyed.load(), started);
  }
}

TEST(WorkerThreadSet, StartsAfterStopAllAreStoppedByTheSetsDestruction) {
  std::atomic<int> destroyed{0};
  {
    LWorkerThreadSet set;
    ASSERT_TRUE(set.StartDetached(std::make_unique<CountedWorker>(destroyed, [](CountedWorker& s) { s.WaitStop(); })));
    set.StopAll();
    // StopAll destroys the waiting worker before it returns, so the count is already 1 here
    // without polling.
    EXPECT_EQ(destroyed.load(), 1);
    // The set still accepts workers after StopAll.
    ASSERT_TRUE(set.StartDetached(std::make_unique<CountedWorker>(destroyed, [](CountedWorker& s) { s.WaitStop(); })));
  }
  // Leaving the scope destroys the set, which must stop and destroy the second waiting worker.
  EXPECT_EQ(destroyed.load(), 2);
}

}  // namespace
}  // namespace aurivo
