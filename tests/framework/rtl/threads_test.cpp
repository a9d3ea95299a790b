/*
 * Runs the locks, events, thread class, thread-local slots, interlocked counters and random
 * generator with real threads. Worker threads leave their results in atomics, or in plain
 * variables that are read after a join. Waits of several seconds are upper limits that keep a
 * broken hand-off from hanging the run, while waits of a few milliseconds give something unwanted
 * the time to show. The small thread classes differ in how they end: stopped by their own
 * destructor, stopped by the base destructor, deleting themselves, or leaving Execute with an
 * exception.
 */
#include "framework/rtl/Threads.h"

#include <gtest/gtest.h>
#include "tests/support/Wait.h"

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

#include "framework/rtl/Exceptions.h"

namespace {

using namespace std::chrono_literals;

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // same thread again: must not deadlock
  EXPECT_TRUE(cs.TryEnter());
  // Starts as true, so the check below can pass only if the other thread ran and was refused.
  std::atomic<bool> otherGot{true};
  std::thread t([&] { otherGot = cs.TryEnter(); });
  t.join();
  EXPECT_FALSE(otherGot) << "another thread entered a held section";
  // Three calls, because the successful TryEnter counts as an entry like the two Enter calls. With
  // one fewer the section would stay held and t2 would be refused.
  cs.Leave();
  cs.Leave();
  cs.Leave();
  std::thread t2([&] {
    // The section belongs to the thread that entered it, so the same thread has to leave it before
    // it ends.
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
  });
  t2.join();
  EXPECT_TRUE(otherGot) << "section still held after as many Leave as Enter";
}

TEST(CriticalSection, SerialisesUpdates) {
  TCriticalSection cs;
  // A plain long, so the section alone protects it. Two overlapping increments could lose one, and
  // the sum would fall short of 4 * 10000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        cs.Acquire();
        ++counter;
        cs.Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(Event, ManualResetStaysSignalledAutoResetLetsOneThrough) {
  TSimpleEvent manual;
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
  EXPECT_EQ(manual.WaitFor(20), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);

  // The arguments are manual reset and initial state: this event starts signalled, and the first
  // successful wait uses the signal up.
  TEvent autoReset(false, true);
  EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);
}

TEST(Event, WakesAWaitingThread) {
  TSimpleEvent ev;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = ev.WaitFor(5000); });
  // Makes it likely that the waiter is already blocked. If it is not, the result is the same, as
  // the manual-reset event stays signalled until the waiter looks.
  std::this_thread::sleep_for(20ms);
  ev.SetEvent();
  waiter.join();
  EXPECT_EQ(result, wrSignaled);
}

// Two threads handing a signal back and forth: every SetEvent finds the other thread either asleep
// on the event or still to look at it, so no hand-off is lost (a lost one would time out).
TEST(Event, HandOffsBetweenTwoThreadsAreNeverLost) {
  // Both are auto-reset, so each successful wait consumes one signal and a round cannot pass on a
  // leftover from the round before.
  TEvent ping(false, false), pong(false, false);
  constexpr int Rounds = 10000;
  std::atomic<int> otherDone{0};
  std::thread other([&] {
    for (int i = 0; i < Rounds; ++i) {
      // Giving up here sends no pong, so the main loop times out as well and breaks. Both sides
      // then end, and the counts show how far they came.
      if (ping.WaitFor(5000) != wrSignaled) return;
      pong.SetEvent();
      // Counted after pong is set, so the main thread may be a round ahead of this number. It is
      // compared only after the join.
      ++otherDone;
    }
  });
  int done = 0;
  for (; done < Rounds; ++done) {
    ping.SetEvent();
    if (pong.WaitFor(5000) != wrSignaled) break;
  }
  other.join();
  EXPECT_EQ(done, Rounds);
  EXPECT_EQ(otherDone, Rounds);
}

// One SetEvent of a manual-reset event lets every waiting thread through; each SetEvent of an
// auto-reset event exactly one.
TEST(Event, ManualResetWakesEveryWaiterAutoResetOneAtATime) {
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual);
    TEvent ev(manual, false);
    constexpr int Waiters = 4;
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < Waiters; ++i)
      waiters.emplace_back([&] {
        if (ev.WaitFor(10000) == wrSignaled) ++through;
      });
    std::this_thread::sleep_for(30ms);
    // A manual-reset event needs one SetEvent for all four waiters. An auto-reset event is set
    // four times, and after the second, for example, exactly two threads may be through.
    for (int set = 1; set <= (manual ? 1 : Waiters); ++set) {
      ev.SetEvent();
      const int want = manual ? Waiters : set;
      testsupport::PollUntil([&] { return through >= want; }, testsupport::WaitLimit(), std::chrono::milliseconds(2));
      // PollUntil stops as soon as enough threads are through. This pause gives one too many the
      // time to appear before the exact comparison.
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(through, want);
    }
    for (auto& t : waiters) t.join();
    // The manual-reset event is still signalled; the last waiter has used up the auto-reset one.
    EXPECT_EQ(ev.WaitFor(0), manual ? wrSignaled : wrTimeout);
  }
}

// Counts until terminated; reports its state through events.
class TCountingThread : public TThread {
  FW_CLASS(TCountingThread, TThread)
 public:
  explicit TCountingThread(bool suspended) : TThread(suspended) {}
  // Execute uses our members: stop it before they go.
  ~TCountingThread() override { TerminateAndWait(); }
  TSimpleEvent Running;
  std::atomic<int> Loops{0};

 protected:
  void Execute() override {
    Running.SetEvent();
    while (!Terminated()) {
      ++Loops;
      std::this_thread::sleep_for(1ms);
    }
    // Set only once the loop has ended, so a WaitFor result of 42 shows that Execute ran to its
    // end.
    ReturnValue = 42;
  }
};

TEST(Thread, SuspendedThreadStartsOnResumeAndStopsOnTerminate) {
  TCountingThread t(true);
  EXPECT_TRUE(t.Suspended());
  // This wait is meant to run out: Execute sets Running first thing, so a signal here would mean
  // the thread did not stay suspended.
  EXPECT_EQ(t.Running.WaitFor(30), wrTimeout) << "a suspended thread ran";
  t.Resume();
  EXPECT_FALSE(t.Suspended());
  ASSERT_EQ(t.Running.WaitFor(5000), wrSignaled);
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_NE(t.ThreadID(), TThread::CurrentThreadID());
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_TRUE(t.Finished());
  EXPECT_TRUE(t.Terminated());
}

TEST(Thread, NotSuspendedStartsAfterConstructionAndDestructorStopsIt) {
  auto* t = NewThread<TCountingThread>(false);
  // Waits until Execute has begun, so that the delete meets a thread that is really running.
  ASSERT_EQ(t->Running.WaitFor(5000), wrSignaled);
  // Destroying a running thread terminates it and waits for Execute to return.
  delete t;
}

// Uses no members of its own, so TThread's destructor alone may stop it once Execute runs. (Before
// Execute is entered the object must not be destroyed: the call would reach the base class's
// pure function, so the test waits for the thread to be inside Execute.)
std::atomic<bool> SpinningThreadEntered{false};
class TSpinningThread : public TThread {
  FW_CLASS(TSpinningThread, TThread)
 public:
  TSpinningThread() : TThread(false) {}

 protected:
  void Execute() override {
    SpinningThreadEntered = true;
    while (!Terminated()) std::this_thread::sleep_for(1ms);
  }
};

TEST(Thread, DestroyingARunningThreadTerminatesAndWaits) {
  // The flag outlives each thread object, so a repeated run of this test in one process would
  // otherwise see the old true and not wait.
  SpinningThreadEntered = false;
  auto* t = NewThread<TSpinningThread>();
  testsupport::PollUntil([&] { return SpinningThreadEntered.load(); }, testsupport::WaitLimit(), std::chrono::milliseconds(1));
  // If the thread never got into Execute, this leaves the test before the delete, which is allowed
  // only after that point.
  ASSERT_TRUE(SpinningThreadEntered);
  EXPECT_FALSE(t->Finished());
  delete t;  // must return: the destructor sets Terminated and joins
}

TEST(Thread, WaitForOnUnstartedThreadRaises) {
  TCountingThread t(true);
  // Nothing has started the thread, so a real wait would have no end. Leaving the test also
  // destroys an unstarted thread, which TerminateAndWait has to cope with.
  EXPECT_THROW(t.WaitFor(), EThread);
}

// Deletes itself after running, so its results go to an event and a flag owned by the test. It is
// built suspended, which lets FreeOnTerminate and OnTerminate be set before Execute can run.
class TSelfFreeingThread : public TThread {
  FW_CLASS(TSelfFreeingThread, TThread)
 public:
  TSelfFreeingThread(TSimpleEvent* gone, std::atomic<bool>* terminated)
      : TThread(true), FGone(gone), FTerminated(terminated) {
    FreeOnTerminate = true;
    OnTerminate = [this](TObject* sender) { *FTerminated = sender == this; };
  }
  ~TSelfFreeingThread() override { FGone->SetEvent(); }

 protected:
  void Execute() override {}

 private:
  TSimpleEvent* FGone;
  std::atomic<bool>* FTerminated;
};

TEST(Thread, FreeOnTerminateDeletesItselfAfterOnTerminate) {
  TSimpleEvent gone;
  std::atomic<bool> terminated{false};
  auto* t = new TSelfFreeingThread(&gone, &terminated);
  // From here on t may be deleted at any moment and must not be touched; only gone and terminated
  // may be read.
  t->Start();
  ASSERT_EQ(gone.WaitFor(5000), wrSignaled);
  EXPECT_TRUE(terminated);
}

class TThrowingThread : public TThread {
  FW_CLASS(TThrowingThread, TThread)
 public:
  TThrowingThread() : TThread(true) {}

 protected:
  void Execute() override { throw EConvertError("bad"); }
};

TEST(Thread, ExceptionInExecuteIsKeptNotFatal) {
  TThrowingThread t;
  t.Start();
  // Returns normally although Execute threw. The exception is kept in FatalException, and
  // rethrowing it below checks that its type survived.
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), EConvertError);
}

TEST(ThreadLocal, EachThreadSeesItsOwnValue) {
  TThreadLocal<int> slot(7);
  TThreadLocal<std::string> other;
  slot.Set(1);
  other.Set("main");
  // These start values differ from the expected 7 and empty text, so the checks fail if the thread
  // did not store what it read.
  int seenInThread = 0;
  std::string otherInThread = "x";
  std::thread t([&] {
    seenInThread = slot.Get();  // the initial value, not the main thread's
    otherInThread = other.Get();
    slot.Set(99);
  });
  t.join();
  EXPECT_EQ(seenInThread, 7);
  EXPECT_EQ(otherInThread, "");
  EXPECT_EQ(slot.Get(), 1);
  EXPECT_EQ(other.Get(), "main");
}

TEST(Interlocked, CountsAcrossThreads) {
  // Each round adds two and takes one away, a net gain of one: 4 * 5000 = 20000. A lost update in
  // either direction would change the sum.
  Integer n = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5000; ++k) {
        InterlockedIncrement(n);
        InterlockedIncrement(n);
        InterlockedDecrement(n);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(n, 20000);
  // Exchange returns the value it replaced.
  EXPECT_EQ(InterlockedExchange(n, 5), 20000);
  EXPECT_EQ(n, 5);
}

TEST(Random, FollowsTheFrameworkGeneratorFromASeed) {
  // The framework's generator: seed := seed * 134775813 + 1; Random(n) = seed * n shr 32.
  RandSeed = 0;
  EXPECT_EQ(Random(100), 0);  // seed 1
  EXPECT_EQ(static_cast<Integer>(RandSeed), 1);
  EXPECT_EQ(Random(100), 3);  // seed 134775814: 134775814 * 100 >> 32 = 3
  EXPECT_EQ(static_cast<Integer>(RandSeed), 134775814);

  RandSeed = 12345;
  std::vector<Integer> first;
  for (int i = 0; i < 5; ++i) first.push_back(Random(1000));
  // Setting the same seed again must replay the same five numbers.
  RandSeed = 12345;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Random(1000), first[static_cast<size_t>(i)]);

  // A range of zero or less has no valid result to draw, and 0 comes back.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
}

TEST(Random, StaysInRangeUnderConcurrentUse) {
  // The seed is not known after this, so only ranges can be checked from here on.
  Randomize();
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        Integer r = Random(2147483647);
        double d = Random();
        // ok only ever changes from true to false, so threads writing it at the same time cannot
        // hide a failure.
        if (r < 0 || d < 0.0 || d >= 1.0) ok = false;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ok);
  std::set<Integer> seen;
  // With 200 draws the chance of missing one of ten equally likely values is below one in a
  // million, so the check for ten distinct values is stable.
  for (int i = 0; i < 200; ++i) seen.insert(Random(10));
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 9);
}

}  // namespace
