// Printing support of the report tests: page files of numbered text pages and the text of each page
// of a PDF read back with the poppler tools.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reports/OlmFile.h"

namespace olmtest {

inline std::string RunCommand(const std::string& Cmd) {
  std::string Out;
  FILE* P = popen(Cmd.c_str(), "r");
  if (!P) return Out;
  char Buf[512];
  while (fgets(Buf, sizeof Buf, P)) Out += Buf;
  pclose(P);
  return Out;
}

// The text of each page of a PDF.
inline std::vector<std::string> PdfPages(const std::string& Pdf) {
  std::vector<std::string> Pages;
  const std::string Info = RunCommand("pdfinfo '" + Pdf + "' 2>/dev/null");
  const size_t At = Info.find("Pages:");
  if (At == std::string::npos) return Pages;
  const Integer N = std::stoi(Info.substr(At + 6));
  for (Integer I = 1; I <= N; ++I) {
    std::string T = RunCommand("pdftotext -f " + std::to_string(I) + " -l " + std::to_string(I) + " '" + Pdf +
                               "' - 2>/dev/null");
    T.erase(std::remove_if(T.begin(), T.end(), [](char C) { return C == '\n' || C == '\f' || C == ' '; }),
            T.end());
    Pages.push_back(T);
  }
  return Pages;
}

// Pages "Page1" ... "PageN" (five unless told) in Arial 24.
inline std::unique_ptr<TOlmOlmFile> TextPages(Integer Copies, bool Collate, const std::string& Title,
                                              Integer N = 5) {
  auto F = std::make_unique<TOlmOlmFile>();
  F->Description = Title;
  F->PrinterSetup.SetCopies(Copies);
  F->PrinterSetup.SetCollate(Collate);
  F->BeginDoc();
  TFont Font;
  Font.SetName("Arial");
  Font.SetSize(24);
  for (Integer P = 1; P <= N; ++P) {
    if (P > 1) F->NewPage();
    F->SetFont(&Font, Font.LogFont());
    F->TextOut(96, 96, "Page" + std::to_string(P));
  }
  F->EndDoc();
  return F;
}

}  // namespace olmtest
