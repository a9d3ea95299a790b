// Office folders of the programs' tables as the tables tool (inout_make_tables, built beside the
// benchmark programs) makes them, for the benchmarks that run the programs on a big office. A
// folder takes minutes to make at a million history rows, so it is made once and kept in the
// temporary folder; the benchmarks that change the tables work on a copy of it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/os/System.h"

namespace benchsupport {

// The folder Name in the temporary folder holding People people and HistoryRows history rows, made
// by the tables tool the first time it is asked for (a "made" marker tells a finished folder from
// one a stopped run left half made). The tool fills a folder of this process's own, which is then
// renamed into place: two benchmark programs started at once (by two people on one machine) never
// fill one folder together, which left a table whose indexes did not match its rows. Exits the
// benchmark program when the tool fails.
inline std::string OfficeFolder(const std::string& Name, long long People, long long HistoryRows) {
  namespace fs = std::filesystem;
  const std::string Dir = GetTempPath() + Name;
  if (fs::exists(Dir + "/made")) return Dir;
  const std::string Making = Dir + ".making-" + std::to_string(GetCurrentProcessId());
  fs::remove_all(Making);
  fs::create_directories(Making);
  const std::string Tool = (fs::path(ProgramFileName()).parent_path().parent_path() / "inout_make_tables").string();
  const std::string Command = "'" + Tool + "' --people " + std::to_string(People) + " --history " +
                              std::to_string(HistoryRows) + " '" + Making + "' > /dev/null";
  std::fprintf(stderr, "making %s ...\n", Dir.c_str());
  if (std::system(Command.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", Command.c_str());
    fs::remove_all(Making);
    std::exit(1);
  }
  std::FILE* Made = std::fopen((Making + "/made").c_str(), "w");
  if (Made) std::fclose(Made);
  // Another program may have finished first: its folder is kept. A half-made one a stopped run
  // left is replaced.
  std::error_code Ec;
  if (!fs::exists(Dir + "/made")) {
    fs::remove_all(Dir, Ec);
    fs::rename(Making, Dir, Ec);
  }
  fs::remove_all(Making, Ec);
  if (!fs::exists(Dir + "/made")) {
    std::fprintf(stderr, "cannot put %s in place\n", Dir.c_str());
    std::exit(1);
  }
  return Dir;
}

// A fresh copy of the files of folder From in folder To (emptied first).
inline void CopyOfficeFolder(const std::string& From, const std::string& To) {
  namespace fs = std::filesystem;
  fs::remove_all(To);
  fs::create_directories(To);
  for (const auto& Entry : fs::directory_iterator(From))
    if (Entry.is_regular_file()) fs::copy_file(Entry.path(), fs::path(To) / Entry.path().filename());
}

}  // namespace benchsupport
