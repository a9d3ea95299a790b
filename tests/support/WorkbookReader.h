// Reads a spreadsheet workbook back through an independent reader (Debian's python3-openpyxl, run
// by the system's python by xlsx_dump.py beside this file): "sheets:<names joined by |>", "dims:<range of the first sheet>", "nontext:<cells that
// hold something other than text>", then one line per row of the first sheet with its cells
// separated by tabs. Anything the reader complains about comes back as lines too.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> ReadWorkbookLines(const std::string& File) {
  const std::string Cmd = "/usr/bin/python3 '" TEST_SOURCE_DIR "/support/xlsx_dump.py' '" + File + "' 2>&1";
  std::string Out;
  if (FILE* P = popen(Cmd.c_str(), "r")) {
    char Buf[512];
    while (fgets(Buf, sizeof Buf, P)) Out += Buf;
    pclose(P);
  }
  std::vector<std::string> Lines;
  size_t At = 0;
  while (At < Out.size()) {
    const size_t End = Out.find('\n', At);
    Lines.push_back(Out.substr(At, End == std::string::npos ? std::string::npos : End - At));
    if (End == std::string::npos) break;
    At = End + 1;
  }
  return Lines;
}

}  // namespace testsupport
