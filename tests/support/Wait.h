// Waiting for what happens in its own time: another process's answer or file, a window the X
// server maps, a thread's work. A loaded machine outruns any fixed pause, so a test waits for the
// thing itself, asked again and again, up to one limit far above what load makes it take: a wait
// that is met ends at once, and only a fault waits the limit out.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// The limit of every wait: 60 seconds, twice that where the tests are built with the sanitizers
// (the programs they start run several times slower there), times INOUT_TEST_WAIT_SCALE when that
// is set (a number above 0, for a machine slower still).
std::chrono::milliseconds WaitLimit();

// Asks Condition every Poll until it holds (true) or Limit has passed (false; the last look is taken
// after the limit, so a machine that was stopped meanwhile still gets its look).
bool PollUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = WaitLimit(),
               std::chrono::milliseconds Poll = std::chrono::milliseconds(50));

// The same as an assertion, whose failure says what was waited for and for how long:
//   ASSERT_TRUE(testsupport::WaitUntil("the box", [&] { return Program->Ask("box") != "ok"; }));
inline ::testing::AssertionResult WaitUntil(const std::string& What, const std::function<bool()>& Condition,
                                            std::chrono::milliseconds Limit = WaitLimit()) {
  if (PollUntil(Condition, Limit)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << Limit.count() / 1000.0 << " s for " << What
                                       << ", which did not come";
}

}  // namespace testsupport
