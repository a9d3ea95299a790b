// A network share that drops now and then, for a process of a multi-process test: a thread of its
// own takes the share down (every file call of the process fails with one of the errnos of a lost
// share, see DropShare) for a while at random, brings it back, waits a while at random, and so on,
// until the object goes; the share is back then.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "framework/os/Files.h"
#include "tests/support/LostShare.h"

namespace testsupport {

class TShareDrops {
 public:
  // Up and down for UpMs and DownMs milliseconds, each drawn afresh from its range.
  TShareDrops(unsigned Seed, int MinUpMs, int MaxUpMs, int MinDownMs, int MaxDownMs)
      : FThread([=, this] { Run(Seed, MinUpMs, MaxUpMs, MinDownMs, MaxDownMs); }) {}
  ~TShareDrops() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    DropShare(0);
  }
  TShareDrops(const TShareDrops&) = delete;
  TShareDrops& operator=(const TShareDrops&) = delete;

  // How many times the share dropped so far.
  int Drops() const { return FDrops; }

 private:
  void Run(unsigned Seed, int MinUpMs, int MaxUpMs, int MinDownMs, int MaxDownMs) {
    std::mt19937 Random(Seed);
    auto Draw = [&](int Min, int Max) { return std::chrono::milliseconds(Min + int(Random() % unsigned(Max - Min + 1))); };
    std::unique_lock<std::mutex> Lock(FMutex);
    for (;;) {
      if (FWake.wait_for(Lock, Draw(MinUpMs, MaxUpMs), [this] { return FStop; })) return;
      DropShare(LostShareErrnos[Random() % std::size(LostShareErrnos)]);
      ++FDrops;
      const bool Stop = FWake.wait_for(Lock, Draw(MinDownMs, MaxDownMs), [this] { return FStop; });
      DropShare(0);
      if (Stop) return;
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  std::atomic<int> FDrops{0};
  std::thread FThread;
};

}  // namespace testsupport
