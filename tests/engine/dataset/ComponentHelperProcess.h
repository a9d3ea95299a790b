// The component tests' second program: the component helper (tests/tools/component_helper.cpp) with
// its own database and table component, talked to one command line at a time.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace comptest {

class THelper {
 public:
  THelper() : FChild("component_helper", {}) {}
  ~THelper() {
    FChild.Send("exit");
    FChild.Wait();
  }
  // The answer line to Command: "ok <text>" or "error <class>: <message>".
  std::string Ask(const std::string& Command) {
    if (!FChild.Send(Command)) return "cannot talk to helper";
    const auto Line = FChild.ReadLine(60000);
    return Line ? *Line : "no answer to " + Command;
  }

 private:
  testsupport::TChildProcess FChild;
};

}  // namespace comptest
