// Printing support of the report tests: page files of numbered text pages and the text of each page
// of a PDF read back with the poppler tools.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reports/output/OlmFile.h"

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

namespace olmtest {

// Page Page of a PDF rendered in grey at Dpi dots per inch: width, height and one byte per pixel
// (0 black, 255 white); empty when it cannot be rendered.
struct GreyPage {
  Integer Width = 0, Height = 0;
  std::vector<unsigned char> Pixels;
  unsigned char At(Integer X, Integer Y) const {
    return Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Width) + static_cast<size_t>(X)];
  }
};

inline GreyPage RenderPdfPage(const std::string& Pdf, Integer Page, Integer Dpi) {
  GreyPage Out;
  const std::string P = std::to_string(Page);
  const std::string Cmd = "pdftoppm -gray -r " + std::to_string(Dpi) + " -f " + P + " -l " + P + " -singlefile '" +
                          Pdf + "' 2>/dev/null";
  FILE* Pipe = popen(Cmd.c_str(), "r");
  if (!Pipe) return Out;
  std::string Data;
  char Buf[4096];
  size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, Pipe)) > 0) Data.append(Buf, N);
  pclose(Pipe);
  // A binary PGM: "P5", width, height, maximum, each followed by white space, then the rows.
  Integer W = 0, H = 0, Max = 0, Used = 0;
  if (std::sscanf(Data.c_str(), "P5 %d %d %d%n", &W, &H, &Max, &Used) != 3 || Max != 255) return Out;
  const size_t Start = static_cast<size_t>(Used) + 1;
  if (Data.size() < Start + static_cast<size_t>(W) * static_cast<size_t>(H)) return Out;
  Out.Width = W;
  Out.Height = H;
  Out.Pixels.assign(Data.begin() + static_cast<std::ptrdiff_t>(Start), Data.end());
  return Out;
}

}  // namespace olmtest
