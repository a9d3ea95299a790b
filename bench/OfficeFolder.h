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
// one a stopped run left half made). Exits the benchmark program when the tool fails.
inline std::string OfficeFolder(const std::string& Name, long long People, long long HistoryRows) {
  namespace fs = std::filesystem;
  const std::string Dir = GetTempPath() + Name;
  if (fs::exists(Dir + "/made")) return Dir;
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  const std::string Tool = (fs::path(ProgramFileName()).parent_path().parent_path() / "inout_make_tables").string();
  const std::string Command = "'" + Tool + "' --people " + std::to_string(People) + " --history " +
                              std::to_string(HistoryRows) + " '" + Dir + "' > /dev/null";
  std::fprintf(stderr, "making %s ...\n", Dir.c_str());
  if (std::system(Command.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", Command.c_str());
    std::exit(1);
  }
  std::FILE* Made = std::fopen((Dir + "/made").c_str(), "w");
  if (Made) std::fclose(Made);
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
