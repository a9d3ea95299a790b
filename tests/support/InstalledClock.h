// A virtual clock installed as the process's clock for one scope. The system clock is installed
// again when the scope ends, also when a failed assertion leaves the test early: a clock left
// installed after its object is gone would be read by the next test (and by any thread still
// running) as freed memory.
#pragma once

#include "framework/rtl/Clock.h"

namespace testsupport {

class TInstalledClock : public TVirtualClock {
 public:
  explicit TInstalledClock(TDateTime Start = 0, UInt64 Ticks = 0) : TVirtualClock(Start, Ticks) { SetClock(this); }
  ~TInstalledClock() override { SetClock(nullptr); }
  TInstalledClock(const TInstalledClock&) = delete;
  TInstalledClock& operator=(const TInstalledClock&) = delete;
};

}  // namespace testsupport
