// Threads and synchronisation in the framework's shape over the C++ standard library: a re-entrant
// critical section, events, a thread class with an overridable Execute, per-thread slots (the
// framework's threadvar), interlocked counters and the process-wide random generator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// Timeout value meaning "wait for ever".
constexpr Cardinal INFINITE = 0xFFFFFFFFu;

class TSynchroObject : public TObject {
  FW_CLASS(TSynchroObject, TObject)
 public:
  virtual void Acquire() {}
  virtual void Release() {}
};

// A re-entrant lock: the thread that holds it may enter again and must leave as often as it entered.
class TCriticalSection : public TSynchroObject {
  FW_CLASS(TCriticalSection, TSynchroObject)
 public:
  void Acquire() override;
  void Release() override;
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Enters when the lock is free or already held by this thread; never blocks.
  bool TryEnter();

 private:
  std::recursive_mutex FMutex;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event object. A manual-reset event stays signalled until ResetEvent; an auto-reset event lets
// one waiter through and resets itself.
// Waiters sleep in the kernel on the state word itself: a wait that times out or is woken costs one
// system call, and SetEvent, ResetEvent and a wait that finds the event signalled cost none unless a
// thread is asleep on it.
class TEvent : public TSynchroObject {
  FW_CLASS(TEvent, TSynchroObject)
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false);
  void SetEvent();
  void ResetEvent();
  // Waits up to Timeout milliseconds (INFINITE: no limit; 0: just test).
  TWaitResult WaitFor(Cardinal Timeout = INFINITE);
  void Acquire() override { WaitFor(INFINITE); }
  void Release() override { SetEvent(); }

 private:
  // Takes the signal (an auto-reset event resets); false when not signalled.
  bool TryTake();

  // 1 while signalled, 0 otherwise; the word the waiters sleep on.
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t FState;
  // Threads inside WaitFor past the first look, which SetEvent must wake.
  std::atomic<uint32_t> FWaiters{0};
  bool FManualReset;
};

// A manual-reset event that starts not signalled.
class TSimpleEvent : public TEvent {
  FW_CLASS(TSimpleEvent, TEvent)
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// A thread of its own running Execute. Created suspended, it starts at Resume/Start.
//
// C++ cannot run code after the most-derived constructor the way the framework's AfterConstruction
// does, and starting the thread inside TThread's constructor would call Execute on a half-built
// object. So a thread created with CreateSuspended = false starts at AfterConstruction(), which
// NewThread<T>(...) calls for you; a class constructed directly calls it (or Start) itself.
//
// Destroying a thread that still runs sets Terminated and waits for Execute to return. TThread's
// destructor runs after the derived class's members are gone, so a class whose Execute uses its own
// members calls TerminateAndWait() at the top of its destructor. With
// FreeOnTerminate the thread object deletes itself when Execute returns (never delete it yourself
// then, and do not WaitFor it).
class TThread : public TObject {
  FW_CLASS(TThread, TObject)
 public:
  explicit TThread(bool CreateSuspended);
  ~TThread() override;

  // Starts the thread when it was created not suspended; no effect otherwise.
  void AfterConstruction();
  // Starts a suspended thread. A thread that already runs cannot be suspended again here, so
  // Resume on a running or finished thread does nothing.
  void Resume();
  void Start();
  // Asks Execute to stop: sets Terminated, which Execute polls.
  void Terminate();
  // Waits until Execute has returned and gives ReturnValue. Raises EThread when called from the
  // thread itself or on a thread that was never started.
  Integer WaitFor();
  // Terminate, then wait for Execute to return if the thread was started (no effect on the thread
  // itself or on a thread that never started).
  void TerminateAndWait();

  bool Terminated() const { return FTerminated.load(); }
  bool Suspended() const { return FSuspended.load(); }
  bool Finished() const { return FFinished.load(); }
  // Identifier of the running thread (0 before it starts).
  Cardinal ThreadID() const { return FThreadID.load(); }
  Integer GetReturnValue() const { return ReturnValue.load(); }
  // The exception that escaped Execute, or null.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Set before the thread starts.
  bool FreeOnTerminate = false;
  // Called on the thread itself after Execute returns (the framework calls it through Synchronize;
  // there is no main-thread queue here, so handlers must be thread-safe).
  TNotifyEvent OnTerminate;

  // Identifier of the calling thread, in the same numbering as ThreadID.
  static Cardinal CurrentThreadID();

 protected:
  virtual void Execute() = 0;
  // Calls OnTerminate; runs on the thread after Execute.
  virtual void DoTerminate();

  std::atomic<Integer> ReturnValue{0};

 private:
  void Run();
  void StartThread();

  std::thread FThread;
  std::mutex FStartMutex;
  std::mutex FJoinMutex;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FSuspended{true};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FStarted{false};
  std::atomic<Cardinal> FThreadID{0};
  bool FCreateSuspended;
  std::exception_ptr FFatalException;
};

// Creates a thread object and starts it unless it was created suspended (see TThread).
template <class T, class... Args>
T* NewThread(Args&&... args) {
  T* t = new T(std::forward<Args>(args)...);
  t->AfterConstruction();
  return t;
}

// Per-thread storage (the framework's threadvar). Every thread sees its own value, created from the
// initial value on its first access in that thread and freed when that thread ends.
namespace threads_detail {
uint64_t NextSlotId();
std::unordered_map<uint64_t, std::shared_ptr<void>>& SlotTable();
}  // namespace threads_detail

template <class T>
class TThreadLocal {
 public:
  explicit TThreadLocal(T Initial = T{}) : FId(threads_detail::NextSlotId()), FInitial(std::move(Initial)) {}
  TThreadLocal(const TThreadLocal&) = delete;
  TThreadLocal& operator=(const TThreadLocal&) = delete;

  // This thread's value.
  T& Value() {
    auto& table = threads_detail::SlotTable();
    auto it = table.find(FId);
    if (it == table.end()) it = table.emplace(FId, std::make_shared<T>(FInitial)).first;
    return *static_cast<T*>(it->second.get());
  }
  T Get() { return Value(); }
  void Set(T v) { Value() = std::move(v); }

 private:
  uint64_t FId;
  T FInitial;
};

Integer InterlockedIncrement(Integer& Addend);
Integer InterlockedDecrement(Integer& Addend);
Integer InterlockedExchange(Integer& Target, Integer Value);

// The process-wide pseudo-random generator, the framework's linear congruential one
// (seed := seed * 134775813 + 1), so a given seed gives the framework's sequence. Every call is
// guarded, so threads may draw at the same time.
//
// A number 0 <= r < Range (0 when Range <= 0).
Integer Random(Integer Range);
// A number 0 <= r < 1.
double Random();
// Seeds the generator from the clock.
void Randomize();

// The generator's seed, read and written under the generator's lock: `RandSeed = 42;`,
// `Integer s = RandSeed;`.
struct TRandSeedVar {
  operator Integer() const;
  TRandSeedVar& operator=(Integer Seed);
};
extern TRandSeedVar RandSeed;
