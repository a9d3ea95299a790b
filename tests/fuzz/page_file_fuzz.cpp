// Feeds arbitrary bytes to the page-file reader: a load either succeeds or raises EOlmFileError (a
// wrong format mark loads an empty file), and a loaded file plays every page onto a recording device
// context and an image device context without crashing or reading outside its records; saving it
// again and loading the result gives the same dump (the header's setup record aside, which is saved
// from the setup as read), and saving that once more changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "reports/output/OlmFile.h"

namespace {

// A dump without its header's setup line ("setup L=...", the line after the first).
std::string WithoutHeaderSetup(const std::string& Dump) {
  const size_t Line = Dump.find('\n');
  if (Line == std::string::npos || Dump.compare(Line + 1, 6, "setup ") != 0) return Dump;
  const size_t End = Dump.find('\n', Line + 1);
  return Dump.substr(0, Line + 1) + (End == std::string::npos ? std::string() : Dump.substr(End + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool Started = [] {
    // Text drawing needs the window layer; no display is needed for it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitApplication();
    return true;
  }();
  (void)Started;
  if (size > (1u << 20)) return 0;
  TMemoryStream In;
  if (size) In.WriteBuffer(data, static_cast<Integer>(size));
  In.SetPosition(0);
  TOlmOlmFile F;
  try {
    F.LoadFromStream(&In);
  } catch (const EOlmFileError&) {
    if (F.PageCount() != 0) std::abort();
    return 0;
  }
  TDcRecorder Rec;
  HDC Recording = CreateRecordingDc(&Rec, 800, 1000);
  HDC Image = CreateCompatibleDC(nullptr);
  HBITMAP Bitmap = CreateCompatibleBitmap(Image, 200, 250);
  HGDIOBJ Old = SelectObject(Image, Bitmap);
  for (Integer Page = 1; Page <= F.PageCount(); ++Page) {
    F.DrawPage(Recording, Page);
    F.ZoomX = F.ZoomY = 50;
    F.DrawPage(Image, Page);
    F.ZoomX = F.ZoomY = 100;
  }
  SelectObject(Image, Old);
  DeleteObject(Bitmap);
  DeleteDC(Image);
  DeleteDC(Recording);
  const std::string Dump = F.Dump();
  TMemoryStream Out;
  F.SaveToStream(&Out);
  Out.SetPosition(0);
  TOlmOlmFile Again;
  Again.LoadFromStream(&Out);
  // The header's printer setup is saved from the setup as read, which takes a value only where it
  // differs from the one held (a copies of 1 is not carried again): the record saved may be shorter
  // than the one read. Everything else is the same, and a second save changes nothing.
  const std::string Once = Again.Dump();
  if (F.PageCount() > 0 && WithoutHeaderSetup(Once) != WithoutHeaderSetup(Dump)) std::abort();
  TMemoryStream Out2;
  Again.SaveToStream(&Out2);
  Out2.SetPosition(0);
  TOlmOlmFile Twice;
  Twice.LoadFromStream(&Out2);
  if (F.PageCount() > 0 && Twice.Dump() != Once) std::abort();
  return 0;
}
