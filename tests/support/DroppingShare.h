// A folder reached as over a network share that drops: the test's folder Backing mirrored at Mount
// by the FUSE passthrough tests/tools/fuse/share_fuse.cpp, which while Down fails every call on the
// mount with one errno (EIO, ESTALE, ETIMEDOUT, ENOTCONN, EHOSTDOWN ...), as an SMB or NFS mount
// does whose server or link is gone, and passes every call through again once Up.
//
// Mounting needs the superuser, /dev/fuse and the tool (built where libfuse3 is installed):
// WhyNot() says which is missing, for the test's skip message. The mount goes with the object.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace testsupport {

class TChildProcess;

class TDroppingShare {
 public:
  // Mounts Backing (a folder) at Mount (made when missing); the share starts up.
  TDroppingShare(const std::string& Backing, const std::string& Mount);
  ~TDroppingShare();
  TDroppingShare(const TDroppingShare&) = delete;
  TDroppingShare& operator=(const TDroppingShare&) = delete;

  // "" when mounted; otherwise why it could not be.
  const std::string& WhyNot() const { return FWhyNot; }
  const std::string& Mount() const { return FMount; }
  // From now on every call on the mount fails with Errno.
  void Down(int Errno);
  // Every call passes through again.
  void Up() { Down(0); }

 private:
  std::string FMount, FControl, FWhyNot;
  std::unique_ptr<TChildProcess> FDaemon;
};

// The errnos a lost share fails calls with, each with its name: the cases of a test that drops the
// share once for each.
struct TShareErrno {
  int Errno;
  const char* Name;
};
extern const TShareErrno ShareLostErrnos[5];
// A case is named by its errno's name.
inline void PrintTo(const TShareErrno& E, std::ostream* Os) { *Os << E.Name; }

}  // namespace testsupport
