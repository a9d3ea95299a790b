#include "framework/rtl/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"

// --- TSystemClock ---------------------------------------------------------------------------------

TDateTime TSystemClock::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // Floor division, so an instant before 1970 still splits into a whole second and 0..999 ms.
  Int64 secs = ms / 1000;
  Int64 msec = ms % 1000;
  if (msec < 0) {
    msec += 1000;
    secs -= 1;
  }
  TLocalTime local{};
  if (!OSLocalTime(secs, local)) {
    // Out of the C library's range: fall back to UTC arithmetic rather than fail.
    return static_cast<double>(UnixDateDelta) + static_cast<double>(ms) / MSecsPerDay;
  }
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(static_cast<Word>(local.Year), static_cast<Word>(local.Month),
                     static_cast<Word>(local.Day), date))
    return static_cast<double>(UnixDateDelta) + static_cast<double>(ms) / MSecsPerDay;
  // A leap second (second 60) is held at 59.999.
  Word sec = static_cast<Word>(local.Second);
  Word msw = static_cast<Word>(msec);
  if (sec > 59) {
    sec = 59;
    msw = 999;
  }
  TryEncodeTime(static_cast<Word>(local.Hour), static_cast<Word>(local.Minute), sec, msw, time);
  return ComposeDateTime(date, time);
}

// The operating system's monotonic milliseconds at the timer tick's grain: they may lag the raw
// ticks of the OS layer by one tick, so the two are never subtracted from each other.
UInt64 TSystemClock::TickCount() {
  return OSCoarseTickCount64();
}

// --- TVirtualClock --------------------------------------------------------------------------------

TVirtualClock::TVirtualClock(TDateTime start, UInt64 ticks)
    : FStartNow(start), FStartTicks(ticks), FTicks(ticks) {}

TDateTime TVirtualClock::Now() {
  std::lock_guard<std::mutex> guard(FLock);
  const double elapsed = static_cast<double>(FTicks - FStartTicks) / MSecsPerDay;
  // Add the elapsed time through the time-stamp form, so a start before 1899-12-30 (negative) moves
  // forward in real time rather than backward in its time-of-day fraction.
  if (FStartNow >= 0) return FStartNow + elapsed;
  TTimeStamp ts = DateTimeToTimeStamp(FStartNow);
  const double ms = TimeStampToMSecs(ts) + static_cast<double>(FTicks - FStartTicks);
  return TimeStampToDateTime(MSecsToTimeStamp(ms));
}

UInt64 TVirtualClock::TickCount() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTicks;
}

void TVirtualClock::SetNow(TDateTime value) {
  std::lock_guard<std::mutex> guard(FLock);
  FStartNow = value;
  FStartTicks = FTicks;
}

void TVirtualClock::Advance(Int64 ms) {
  if (ms <= 0) return;
  UInt64 target;
  {
    std::lock_guard<std::mutex> guard(FLock);
    target = FTicks + static_cast<UInt64>(ms);
  }
  for (;;) {
    // The earliest due time after now among the subscribers, read without the lock held because the
    // callbacks may read the clock.
    std::vector<TNextDue> dues;
    UInt64 current;
    {
      std::lock_guard<std::mutex> guard(FLock);
      current = FTicks;
      for (auto& [id, sub] : FSubscribers)
        if (sub.NextDue) dues.push_back(sub.NextDue);
    }
    UInt64 step = target;
    for (auto& due : dues) {
      const UInt64 d = due();
      // A due time at or before now has been notified already (or is late); only later ones stop the
      // clock, which also guarantees progress.
      if (d > current && d < step) step = d;
    }
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FTicks < step) FTicks = step;
    }
    NotifyAll();
    if (step >= target) break;
  }
}

int TVirtualClock::Subscribe(TNotify onAdvance, TNextDue nextDue) {
  std::lock_guard<std::mutex> guard(FLock);
  const int id = FNextId++;
  FSubscribers[id] = TSubscriber{std::move(onAdvance), std::move(nextDue)};
  return id;
}

void TVirtualClock::Unsubscribe(int id) {
  std::lock_guard<std::mutex> guard(FLock);
  FSubscribers.erase(id);
}

void TVirtualClock::NotifyAll() {
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& [id, sub] : FSubscribers) ids.push_back(id);
  }
  for (int id : ids) {
    // Looked up again for each call: an earlier callback may have unsubscribed this one.
    TNotify notify;
    {
      std::lock_guard<std::mutex> guard(FLock);
      auto it = FSubscribers.find(id);
      if (it == FSubscribers.end()) continue;
      notify = it->second.OnAdvance;
    }
    if (notify) notify();
  }
}

// --- The current clock ----------------------------------------------------------------------------

namespace {
// Never destroyed: objects with static storage (a program's open tables) still read the clock while
// they are destroyed at exit, in an order no translation unit controls.
TSystemClock& SystemClock() {
  static TSystemClock& clock = *new TSystemClock;
  return clock;
}
std::atomic<TClock*> CurrentClock{nullptr};
}  // namespace

void SetClock(TClock* clock) {
  CurrentClock.store(clock, std::memory_order_release);
}

TClock& Clock() {
  TClock* c = CurrentClock.load(std::memory_order_acquire);
  return c != nullptr ? *c : SystemClock();
}

DWORD GetTickCount() {
  return static_cast<DWORD>(Clock().TickCount() & 0xFFFFFFFFu);
}

UInt64 GetTickCount64() {
  return Clock().TickCount();
}
