// The one clock of the process. Everything that reads the time of day (Now, Date, Time) or measures
// intervals (GetTickCount, timers, idle timeouts) goes through Clock(), so a test can install a
// TVirtualClock and move time forward by hours without waiting.
//
// Two readings, as on Windows: the wall clock (local time as a TDateTime, may jump when the user or
// the network changes the time) and the tick count (milliseconds since an arbitrary start, never goes
// back). Intervals must be measured with ticks, never with the wall clock.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "framework/rtl/Types.h"

class TClock {
 public:
  virtual ~TClock() = default;
  // Local wall-clock time.
  virtual TDateTime Now() = 0;
  // Milliseconds since an arbitrary start; monotonic.
  virtual UInt64 TickCount() = 0;
};

// The real clock: local time from the system clock, ticks from the OS monotonic clock at the grain of
// the system's timer tick (OSCoarseTickCount64), as Windows' tick count has the grain of its timer
// interrupt. The engine reads the ticks at every step of a walk, where a reading of the fine clock
// would cost a hardware counter access (dear in a virtual machine) for nothing.
class TSystemClock : public TClock {
 public:
  TDateTime Now() override;
  UInt64 TickCount() override;
};

// A clock that moves only when a test says so. Advance moves the wall time and the ticks together and
// tells the subscribers, so timers built on the clock fire on a virtual advance.
//
// A subscriber may also say when it next wants to run (NextDue, in ticks). Advance then stops at each
// such moment on the way, in order, and notifies there, so a 1-second timer sees 45 distinct seconds
// during Advance(45000) and events due at different times happen in the order of their due times.
// All members are safe to call from several threads; subscribers are called without the internal lock
// held, so they may read the clock, subscribe or unsubscribe from inside the callback.
class TVirtualClock : public TClock {
 public:
  using TNotify = std::function<void()>;
  using TNextDue = std::function<UInt64()>;  // tick of the next wanted run; UINT64_MAX for none

  // Starts at the given local time with the given tick count.
  explicit TVirtualClock(TDateTime start = 0, UInt64 ticks = 0);

  TDateTime Now() override;
  UInt64 TickCount() override;

  // Sets the wall time only (as when the user changes the system time); ticks stay. No notification.
  void SetNow(TDateTime value);
  // Moves wall time and ticks forward by ms milliseconds (negative values are ignored), notifying the
  // subscribers at every due time on the way and once at the end.
  void Advance(Int64 ms);

  // Returns an id for Unsubscribe. nextDue may be empty.
  int Subscribe(TNotify onAdvance, TNextDue nextDue = nullptr);
  void Unsubscribe(int id);

 private:
  struct TSubscriber {
    TNotify OnAdvance;
    TNextDue NextDue;
  };
  void NotifyAll();

  std::mutex FLock;
  TDateTime FStartNow;
  UInt64 FStartTicks;
  UInt64 FTicks;
  int FNextId = 1;
  std::map<int, TSubscriber> FSubscribers;
};

// The current clock. SetClock(nullptr) restores the system clock. The caller keeps ownership of the
// clock it installs and must restore another before destroying it.
void SetClock(TClock* clock);
TClock& Clock();

// Tick count of the current clock: 32 bits wrapping after 49.7 days as on Windows, and the full 64 bits.
DWORD GetTickCount();
UInt64 GetTickCount64();
