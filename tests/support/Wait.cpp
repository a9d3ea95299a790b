/*
 * Gives tests one time limit, scaled to the build and the machine, and a loop that asks a
 * condition on the calling thread until it holds or the limit is over.
 */
#include "tests/support/Wait.h"

#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

std::chrono::milliseconds WaitLimit() {
  double Scale = kSanitized ? 2.0 : 1.0;
  if (const char* Env = std::getenv("INOUT_TEST_WAIT_SCALE")) {
    // Text that is no number reads as 0 and is ignored like a negative one. A value of 1.5 in a
    // sanitizer build gives 60000 * 2 * 1.5 = 180000 ms.
    const double Asked = std::strtod(Env, nullptr);
    if (Asked > 0) Scale *= Asked;
  }
  return std::chrono::milliseconds(static_cast<long long>(60000 * Scale));
}

bool PollUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit, std::chrono::milliseconds Poll) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    // The time is read before the look: the look after the limit is the last.
    const bool Late = std::chrono::steady_clock::now() >= End;
    if (Condition()) return true;
    if (Late) return false;
    std::this_thread::sleep_for(Poll);
  }
}

}  // namespace testsupport
