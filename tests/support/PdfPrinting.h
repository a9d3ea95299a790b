// Printing into PDF files in a test folder of the running test: no system printers, a fresh process
// printer writing into the folder, all put back when the scope ends; and the text pdftotext reads
// from a PDF file (pages separated by form feeds).
#pragma once

#include <cstdio>
#include <string>

#include "framework/gui/Printers.h"
#include "support/TestFolder.h"

namespace testsupport {

class TPdfPrinterScope {
 public:
  explicit TPdfPrinterScope(const std::string& Prefix) : Dir(MakeTestFolder(Prefix)) {
    SetSystemPrintersEnabled(false);
    SetDefaultPdfPath(Dir);
    delete SetPrinter(new TPrinter);
  }
  ~TPdfPrinterScope() {
    delete SetPrinter(nullptr);
    SetDefaultPdfPath("");
    SetSystemPrintersEnabled(true);
    RemoveTestFolder(Dir);
  }
  TPdfPrinterScope(const TPdfPrinterScope&) = delete;
  TPdfPrinterScope& operator=(const TPdfPrinterScope&) = delete;

  const std::string Dir;
};

inline std::string PdfToText(const std::string& File) {
  std::string text;
  const std::string cmd = "pdftotext -layout \"" + File + "\" - 2>/dev/null";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
    pclose(p);
  }
  return text;
}

}  // namespace testsupport
