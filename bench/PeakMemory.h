// The peak resident memory of the benchmark program over a stretch of work, for a benchmark counter:
// the kernel's high-water mark is set back to the memory in use now at the start (by
// /proc/self/clear_refs), and read back with getrusage at the end.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace benchsupport {

// Gives the heap's free memory back to the system (what earlier runs freed would otherwise count
// as held), then sets the peak back to what the program holds now (Linux).
inline void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream Refs("/proc/self/clear_refs");
  Refs << "5";
}

// The peak resident memory since the last ResetPeakMemory, in megabytes (10^6 bytes).
inline double PeakMemoryMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_maxrss) * 1024.0 / 1e6;
}

// The resident memory now, in megabytes (after ResetPeakMemory: what the program holds).
inline double CurrentMemoryMB() {
  std::ifstream Status("/proc/self/statm");
  long long Pages = 0, Resident = 0;
  Status >> Pages >> Resident;
  return static_cast<double>(Resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace benchsupport
