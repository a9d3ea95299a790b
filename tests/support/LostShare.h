// For tests of a network share lost under the programs (framework/os/Files.h, DropShare): the
// errnos such a share fails calls with, and a guard that brings the share back.
#pragma once

#include <cerrno>
#include <iterator>

#include "framework/os/Files.h"

namespace testsupport {

// Every errno a call on a lost share fails with (an SMB or NFS mount whose server or link is gone).
inline constexpr int LostShareErrnos[] = {EIO,         ESTALE,       ETIMEDOUT,    ENOTCONN,
                                          EHOSTDOWN,   ECONNRESET,   ECONNABORTED, ENETDOWN,
                                          ENETUNREACH, EHOSTUNREACH, EREMOTEIO};

// The errno of the N-th case of a test that loses the share at each call in turn: the cases take
// the errnos in turn, so that each is met.
constexpr int LostShareErrno(UInt64 N) {
  return LostShareErrnos[N % std::size(LostShareErrnos)];
}

// Brings the share back when it goes: a case that ends early with the share down leaves it up for
// the next.
struct TShareBack {
  TShareBack() = default;
  ~TShareBack() { DropShare(0); }
  TShareBack(const TShareBack&) = delete;
  TShareBack& operator=(const TShareBack&) = delete;
};

}  // namespace testsupport
