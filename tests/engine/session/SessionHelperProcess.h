// The session tests' second program: the session helper (tests/tools/session_helper.cpp) with its
// own engine session, talked to one command line at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/ChildProcess.h"

namespace sesstest {

class THelper {
 public:
  THelper() : child_("session_helper", {}) {}
  ~THelper() {
    Send("exit");
    child_.Wait();
  }

  void Send(const std::string& Command) {
    if (!child_.Send(Command)) ADD_FAILURE() << "cannot talk to helper";
  }
  long long Ask(const std::string& Command, long long* Extra = nullptr) {
    Send(Command);
    return Answer(Command, Extra);
  }
  // The answer to a command sent before.
  long long Answer(const std::string& Command, long long* Extra = nullptr) {
    const auto line = child_.ReadLine(60000);
    if (!line) {
      ADD_FAILURE() << "helper did not answer " << Command;
      return -9999;
    }
    long long r = 0, e = 0;
    if (std::sscanf(line->c_str(), "%lld %lld", &r, &e) != 2) ADD_FAILURE() << "bad answer " << *line;
    if (Extra) *Extra = e;
    return r;
  }

 private:
  testsupport::TChildProcess child_;
};

}  // namespace sesstest
