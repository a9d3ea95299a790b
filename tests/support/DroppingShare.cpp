#include "tests/support/DroppingShare.h"

#include <sys/mount.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/Wait.h"

namespace testsupport {

namespace {

constexpr long FuseMagic = 0x65735546;

bool Mounted(const std::string& Mount) {
  struct statfs Fs = {};
  return ::statfs(Mount.c_str(), &Fs) == 0 && Fs.f_type == FuseMagic;
}

}  // namespace

const TShareErrno ShareLostErrnos[5] = {
    {EIO, "EIO"}, {ESTALE, "ESTALE"}, {ETIMEDOUT, "ETIMEDOUT"}, {ENOTCONN, "ENOTCONN"}, {EHOSTDOWN, "EHOSTDOWN"}};

TDroppingShare::TDroppingShare(const std::string& Backing, const std::string& Mount)
    : FMount(Mount), FControl(Mount + ".errno") {
  if (::geteuid() != 0) {
    FWhyNot = "mounting the dropping share (FUSE) needs the superuser";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    FWhyNot = "mounting the dropping share needs /dev/fuse, which this machine lacks";
    return;
  }
  if (!std::filesystem::exists(std::string(TEST_TOOLS_DIR) + "/share_fuse")) {
    FWhyNot = "the dropping share's tool share_fuse was not built (libfuse3-dev missing: scripts/install-deps)";
    return;
  }
  std::filesystem::create_directories(Mount);
  Up();
  TChildProcess::TOptions Options;
  Options.Input = false;
  Options.ErrorToOutput = true;
  FDaemon = std::make_unique<TChildProcess>("share_fuse", std::vector<std::string>{Backing, Mount, FControl}, Options);
  // Mounted, or the tool gave up (no right to mount here: a container without the capability).
  const bool Settled = PollUntil([&] { return Mounted(Mount) || EndsWithin(FDaemon->Pid(), 0); });
  if (!Settled || !Mounted(Mount)) {
    const std::string Said = FDaemon->ReadToEnd(1000);
    FWhyNot = "the dropping share could not be mounted at " + Mount + ": " + Said;
    FDaemon.reset();
  }
}

TDroppingShare::~TDroppingShare() {
  if (FDaemon) {
    Up();
    // Lazily: a program of the test may still hold files there.
    ::umount2(FMount.c_str(), MNT_DETACH);
    FDaemon->Kill(SIGTERM);
    FDaemon->Wait();
  }
  std::error_code Ec;
  std::filesystem::remove(FControl, Ec);
  std::filesystem::remove(FMount, Ec);
}

void TDroppingShare::Down(int Errno) {
  // Written whole and renamed over the old one: the tool never reads half a number.
  const std::string Next = FControl + ".next";
  std::ofstream(Next, std::ios::trunc) << Errno << "\n";
  std::filesystem::rename(Next, FControl);
}

}  // namespace testsupport
