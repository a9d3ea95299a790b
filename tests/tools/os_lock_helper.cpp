// A second process for the file-layer tests. It reads one command per line on standard input and
// answers each with one line on standard output: "<result> <last error>".
//
//   open NAME MODE        -> handle (or -1)        create NAME        -> handle (or -1)
//   lock H OFFSET LENGTH  -> 1 or 0                unlock H OFFSET LENGTH -> 1 or 0
//   probe H OFFSET LENGTH -> 1 when another handle holds a lock on the range
//   close H               -> 1                     delete NAME        -> 1 or 0
//   rename OLD NEW        -> 1 or 0                exit               (no answer)
// MODE is a decimal or 0x-prefixed number; names contain no blanks.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "framework/os/Files.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, a, b;
    in >> cmd;
    long long result = 0;
    if (cmd == "exit") {
      break;
    } else if (cmd == "open") {
      in >> a >> b;
      result = FileOpen(a, static_cast<Cardinal>(std::strtoul(b.c_str(), nullptr, 0)));
    } else if (cmd == "create") {
      in >> a;
      result = FileCreate(a);
    } else if (cmd == "lock" || cmd == "unlock" || cmd == "probe") {
      long long h = 0, off = 0, len = 0;
      in >> h >> off >> len;
      if (cmd == "lock") result = LockFile(static_cast<THandle>(h), off, len);
      if (cmd == "unlock") result = UnlockFile(static_cast<THandle>(h), off, len);
      if (cmd == "probe") result = IsRangeLockedByOther(static_cast<THandle>(h), off, len);
    } else if (cmd == "close") {
      long long h = 0;
      in >> h;
      FileClose(static_cast<THandle>(h));
      result = 1;
    } else if (cmd == "delete") {
      in >> a;
      result = DeleteFile(a);
    } else if (cmd == "rename") {
      in >> a >> b;
      result = RenameFile(a, b);
    } else {
      SetLastError(ERROR_INVALID_FUNCTION);
      result = -2;
    }
    std::printf("%lld %u\n", result, static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
  }
  return 0;
}
