/*
 * Checks the replaceable clock behind Now, GetTickCount and GetTickCount64, mostly with a virtual
 * clock that moves only when a test advances it. Some tests install that clock globally and read
 * it through the free functions; others call the clock object directly, which leaves the global
 * one alone. Advancing moves wall time and ticks together and notifies subscribers, and a
 * subscriber that also reports a due tick makes the advance stop there. The remaining tests cover
 * the system clock's time zone, the return to it, and reads from a second thread.
 */
#include "framework/rtl/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "framework/rtl/DateUtils.h"

namespace {

// Installs a clock for one test and restores the system clock afterwards, even on failure.
struct TClockInstall {
  // Declare it after the clock it installs: locals are destroyed in reverse order, so the system
  // clock is back before the virtual one dies.
  explicit TClockInstall(TClock* c) { SetClock(c); }
  ~TClockInstall() { SetClock(nullptr); }
};

// Milliseconds let two times be compared exactly where the day fractions of a TDateTime could
// differ by rounding.
double MS(TDateTime v) {
  return TimeStampToMSecs(DateTimeToTimeStamp(v));
}

TEST(Clock, VirtualClockAdvancesWallTimeAndTicksTogether) {
  TVirtualClock clock(EncodeDateTime(2003, 2, 5, 23, 59, 0, 0), 1000);
  TClockInstall install(&clock);
  EXPECT_EQ(&Clock(), &clock);
  EXPECT_EQ(GetTickCount64(), 1000u);
  clock.Advance(90 * 1000);
  EXPECT_EQ(GetTickCount64(), 91000u);
  EXPECT_EQ(MS(Now()), MS(EncodeDateTime(2003, 2, 6, 0, 0, 30, 0)));
  clock.Advance(0);
  clock.Advance(-5000);
  EXPECT_EQ(GetTickCount64(), 91000u) << "zero and negative advances do nothing";
  // Six hours in one step, as a test of a long timeout does.
  clock.Advance(6LL * 3600 * 1000);
  EXPECT_EQ(MS(Now()), MS(EncodeDateTime(2003, 2, 6, 6, 0, 30, 0)));
}

TEST(Clock, SetNowMovesTheWallClockOnly) {
  TVirtualClock clock(EncodeDate(2003, 2, 5), 500);
  clock.Advance(100);
  clock.SetNow(EncodeDateTime(1999, 12, 31, 23, 59, 59, 0));
  EXPECT_EQ(clock.TickCount(), 600u);
  clock.Advance(1000);
  EXPECT_EQ(MS(clock.Now()), MS(EncodeDate(2000, 1, 1)));
  EXPECT_EQ(clock.TickCount(), 1600u);
}

TEST(Clock, VirtualClockBeforeTheEpochDayMovesForward) {
  // Day -1 at 06:00 plus twelve hours is day -1 at 18:00 (-1.75), not 00:00 (-1.25 + 0.5).
  TVirtualClock clock(-1.25);
  // In a negative TDateTime the whole part is the day and the fraction's size is the time of day,
  // so plain addition would go wrong. From -1.75, twelve more hours reach day 0 at 06:00, which is
  // 0.25.
  clock.Advance(12 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(clock.Now(), -1.75);
  clock.Advance(12 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(clock.Now(), 0.25);
}

TEST(Clock, TickCountWrapsAt32BitsLikeWindows) {
  TVirtualClock clock(0, 0xFFFFFFF0ull);
  TClockInstall install(&clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 = 0x100000010, whose low 32 bits are 0x10.
  clock.Advance(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  EXPECT_EQ(GetTickCount64(), 0x100000010ull);
  // Interval arithmetic in 32 bits still gives the elapsed time across the wrap.
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - 0xFFFFFFF0u), 0x20u);
}

TEST(Clock, SubscribersAreNotifiedAndCanLeave) {
  TVirtualClock clock(0);
  std::vector<UInt64> seenA, seenB;
  const int a = clock.Subscribe([&] { seenA.push_back(clock.TickCount()); });
  const int b = clock.Subscribe([&] { seenB.push_back(clock.TickCount()); });
  EXPECT_NE(a, b);
  clock.Advance(100);
  clock.Unsubscribe(a);
  clock.Advance(50);
  EXPECT_EQ(seenA, (std::vector<UInt64>{100}));
  EXPECT_EQ(seenB, (std::vector<UInt64>{100, 150}));
  clock.Unsubscribe(b);
  clock.Unsubscribe(b);  // twice is harmless
  clock.Advance(10);
  EXPECT_EQ(seenB.size(), 2u);
}

TEST(Clock, SubscribersMayUnsubscribeDuringTheNotification) {
  TVirtualClock clock(0);
  int calls1 = 0, calls2 = 0;
  int id2 = 0;
  int id1 = 0;
  // The ids are captured by reference because both get their values only after this lambda is
  // made; they are set by the time Advance first calls it.
  id1 = clock.Subscribe([&] {
    ++calls1;
    clock.Unsubscribe(id1);  // itself
    clock.Unsubscribe(id2);  // a later one: must not be called any more
  });
  id2 = clock.Subscribe([&] { ++calls2; });
  clock.Advance(10);
  clock.Advance(10);
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 0);
}

// A periodic timer on the virtual clock, as the window layer builds one: it fires whenever its due
// tick has come and tells the clock its next due tick.
struct TTestTimer {
  TVirtualClock& Clock;
  UInt64 Interval;
  // The next tick to fire at. It has to lie beyond the current tick once the callback returns,
  // since the clock asks for it to choose its next stop.
  UInt64 Due;
  std::vector<UInt64> Fired;
  int Id;
  TTestTimer(TVirtualClock& clock, UInt64 interval)
      : Clock(clock), Interval(interval), Due(clock.TickCount() + interval) {
    Id = Clock.Subscribe(
        [this] {
          // The loop catches up if several intervals have passed, recording the current tick once
          // for each.
          while (Clock.TickCount() >= Due) {
            Fired.push_back(Clock.TickCount());
            Due += Interval;
          }
        },
        [this] { return Due; });
  }
  // Both callbacks hold this, so they must leave the clock before the timer goes; the clock has to
  // outlive the timer.
  ~TTestTimer() { Clock.Unsubscribe(Id); }
};

TEST(Clock, AdvanceStopsAtEveryDueTimeInOrder) {
  TVirtualClock clock(EncodeDate(2003, 2, 5));
  TTestTimer second(clock, 1000);
  TTestTimer fifteen(clock, 15000);
  std::vector<std::string> order;
  // Subscribed without a due tick, so it adds no stops of its own.
  const int log = clock.Subscribe([&] { order.push_back(std::to_string(clock.TickCount())); });
  clock.Advance(45500);
  clock.Unsubscribe(log);
  // 45500 / 1000 gives 45 whole seconds; the remaining 500 ms fire nothing.
  ASSERT_EQ(second.Fired.size(), 45u);
  for (size_t i = 0; i < second.Fired.size(); ++i)
    EXPECT_EQ(second.Fired[i], (i + 1) * 1000) << "each second fires at its own tick";
  EXPECT_EQ(fifteen.Fired, (std::vector<UInt64>{15000, 30000, 45000}));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "45500") << "a last notification at the target";
  EXPECT_EQ(clock.TickCount(), 45500u);
}

TEST(Clock, SystemClockFollowsTheLocalTimeZone) {
  // TZ strings in POSIX form need no time-zone database.
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards the pointer is
  // only tested for null.
  const std::string saved = old ? old : "";
  TSystemClock clock;
  auto unixDays = [] { return UnixDateDelta + static_cast<double>(std::time(nullptr)) / SecsPerDay; };
  setenv("TZ", "UTC0", 1);
  tzset();
  const double utcDiff = clock.Now() - unixDays();
  // POSIX counts offsets west of Greenwich as positive, so XST5 is five hours behind UTC, hence
  // -5/24 of a day.
  setenv("TZ", "XST5", 1);
  tzset();
  const double westDiff = clock.Now() - unixDays();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // Allows for time() dropping the fraction of a second and for the two clocks being read one
  // after the other.
  const double twoSeconds = 2.0 / SecsPerDay;
  EXPECT_NEAR(utcDiff, 0, twoSeconds);
  EXPECT_NEAR(westDiff, -5.0 / 24, twoSeconds);
}

TEST(Clock, NullRestoresTheSystemClock) {
  TVirtualClock v(EncodeDate(1990, 1, 1));
  SetClock(&v);
  EXPECT_EQ(CurrentYear(), 1990);
  SetClock(nullptr);
  EXPECT_NE(&Clock(), static_cast<TClock*>(&v));
  EXPECT_GT(CurrentYear(), 2020);
  const UInt64 t1 = GetTickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const UInt64 t2 = GetTickCount64();
  EXPECT_GE(t2 - t1, 15u);
  EXPECT_LT(t2 - t1, 5000u);
}

TEST(Clock, ReadersOnOtherThreadsSeeTicksNeverGoBack) {
  TVirtualClock clock(EncodeDate(2003, 2, 5));
  std::atomic<bool> stop{false};
  std::atomic<bool> backwards{false};
  std::thread reader([&] {
    UInt64 last = 0;
    TDateTime lastNow = 0;
    while (!stop.load()) {
      const UInt64 t = clock.TickCount();
      const TDateTime n = clock.Now();
      // Each value is compared only with its own predecessor, as an advance may fall between the
      // two reads.
      if (t < last || n < lastNow) backwards = true;
      last = t;
      lastNow = n;
    }
  });
  for (int i = 0; i < 2000; ++i) clock.Advance(7);
  stop = true;
  reader.join();
  EXPECT_FALSE(backwards.load());
  EXPECT_EQ(clock.TickCount(), 14000u);
}

}  // namespace
