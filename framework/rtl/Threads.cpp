#include "framework/rtl/Threads.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <random>

#include "framework/rtl/Exceptions.h"

// ---- TCriticalSection ----

void TCriticalSection::Acquire() { FMutex.lock(); }
void TCriticalSection::Release() { FMutex.unlock(); }
bool TCriticalSection::TryEnter() { return FMutex.try_lock(); }

// ---- TEvent ----

namespace {

// Sleeps while Word holds Expected, until woken or (with a Deadline, on CLOCK_MONOTONIC) until the
// deadline passed. False only when it passed; a wake, a changed word or a signal answer true.
bool FutexWait(uint32_t& Word, uint32_t Expected, const timespec* Deadline) {
  const long r = syscall(SYS_futex, &Word, FUTEX_WAIT_BITSET_PRIVATE, Expected, Deadline, nullptr,
                         FUTEX_BITSET_MATCH_ANY);
  return !(r == -1 && errno == ETIMEDOUT);
}

void FutexWake(uint32_t& Word, int Count) {
  syscall(SYS_futex, &Word, FUTEX_WAKE_PRIVATE, Count, nullptr, nullptr, 0);
}

}  // namespace

TEvent::TEvent(bool ManualReset, bool InitialState) : FState(InitialState ? 1 : 0), FManualReset(ManualReset) {}

bool TEvent::TryTake() {
  std::atomic_ref<uint32_t> state(FState);
  if (FManualReset) return state.load() != 0;
  uint32_t signalled = 1;
  return state.compare_exchange_strong(signalled, 0);
}

void TEvent::SetEvent() {
  // The waiter counts itself before it looks at the state, this sets the state before it looks at
  // the count: either the waiter sees the signal or this sees the waiter.
  if (std::atomic_ref<uint32_t>(FState).exchange(1) == 0 && FWaiters.load() > 0)
    FutexWake(FState, FManualReset ? std::numeric_limits<int>::max() : 1);
}

void TEvent::ResetEvent() { std::atomic_ref<uint32_t>(FState).store(0); }

TWaitResult TEvent::WaitFor(Cardinal Timeout) {
  if (TryTake()) return wrSignaled;
  if (Timeout == 0) return wrTimeout;
  timespec deadline{};
  if (Timeout != INFINITE) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(Timeout / 1000);
    deadline.tv_nsec += long(Timeout % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      ++deadline.tv_sec;
    }
  }
  FWaiters.fetch_add(1);
  TWaitResult result = wrTimeout;
  for (;;) {
    if (TryTake()) {
      result = wrSignaled;
      break;
    }
    // An auto-reset signal another thread took first sends this one back to sleep.
    if (!FutexWait(FState, 0, Timeout == INFINITE ? nullptr : &deadline)) {
      if (TryTake()) result = wrSignaled;
      break;
    }
  }
  FWaiters.fetch_sub(1);
  return result;
}

// ---- TThread ----

namespace {
std::atomic<Cardinal> gNextThreadID{1};
thread_local Cardinal tThreadID = 0;
}  // namespace

Cardinal TThread::CurrentThreadID() {
  if (tThreadID == 0) tThreadID = gNextThreadID.fetch_add(1);
  return tThreadID;
}

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
  // A thread freeing itself (FreeOnTerminate) runs this on its own thread: detach instead of join.
  if (FThread.joinable() && FThread.get_id() == std::this_thread::get_id())
    FThread.detach();
  else
    TerminateAndWait();
}

void TThread::TerminateAndWait() {
  Terminate();
  { std::lock_guard<std::mutex> lock(FStartMutex); }  // FThread is stored
  if (FThread.get_id() == std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> lock(FJoinMutex);
  if (FThread.joinable()) FThread.join();
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended) StartThread();
}

void TThread::Resume() { StartThread(); }
void TThread::Start() { StartThread(); }

void TThread::StartThread() {
  std::lock_guard<std::mutex> lock(FStartMutex);
  if (FStarted) return;
  FStarted = true;
  FSuspended = false;
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  // Wait until StartThread has stored FThread: a thread freeing itself must find it complete.
  { std::lock_guard<std::mutex> lock(FStartMutex); }
  FThreadID = CurrentThreadID();
  try {
    Execute();
  } catch (...) {
    // The framework keeps the exception as FatalException rather than letting it end the process.
    FFatalException = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
  bool freeSelf = FreeOnTerminate;
  FFinished = true;
  if (freeSelf) delete this;
}

void TThread::Terminate() { FTerminated = true; }

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

Integer TThread::WaitFor() {
  if (!FStarted) throw EThread("Cannot wait for a thread that was not started");
  if (FThread.get_id() == std::this_thread::get_id()) throw EThread("Thread cannot wait for itself");
  { std::lock_guard<std::mutex> lock(FStartMutex); }  // FThread is stored
  std::lock_guard<std::mutex> lock(FJoinMutex);
  if (FThread.joinable()) FThread.join();
  return ReturnValue.load();
}

// ---- thread-local slots ----

namespace threads_detail {
uint64_t NextSlotId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

std::unordered_map<uint64_t, std::shared_ptr<void>>& SlotTable() {
  thread_local std::unordered_map<uint64_t, std::shared_ptr<void>> table;
  return table;
}
}  // namespace threads_detail

// ---- interlocked operations ----

Integer InterlockedIncrement(Integer& Addend) { return std::atomic_ref<Integer>(Addend).fetch_add(1) + 1; }
Integer InterlockedDecrement(Integer& Addend) { return std::atomic_ref<Integer>(Addend).fetch_sub(1) - 1; }
Integer InterlockedExchange(Integer& Target, Integer Value) {
  return std::atomic_ref<Integer>(Target).exchange(Value);
}

// ---- random numbers ----

namespace {
std::mutex gRandomMutex;
uint32_t gRandSeed = 0;

// One step of the generator; the caller holds gRandomMutex.
uint32_t NextRandom() {
  gRandSeed = gRandSeed * 134775813u + 1u;
  return gRandSeed;
}
}  // namespace

TRandSeedVar RandSeed;

TRandSeedVar::operator Integer() const {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  return static_cast<Integer>(gRandSeed);
}

TRandSeedVar& TRandSeedVar::operator=(Integer Seed) {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  gRandSeed = static_cast<uint32_t>(Seed);
  return *this;
}

Integer Random(Integer Range) {
  if (Range <= 0) return 0;
  std::lock_guard<std::mutex> lock(gRandomMutex);
  uint64_t r = NextRandom();
  return static_cast<Integer>((r * static_cast<uint64_t>(Range)) >> 32);
}

double Random() {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  return static_cast<double>(NextRandom()) / 4294967296.0;
}

void Randomize() {
  uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  uint32_t seed = static_cast<uint32_t>(t ^ (t >> 32)) ^ std::random_device{}();
  std::lock_guard<std::mutex> lock(gRandomMutex);
  gRandSeed = seed;
}
