// OlmCtrl: the playback devices of page files. TOlmPrinter prints a range of pages with copies,
// collation and each page's printer setup; TOlmDeviceContext draws one page on a device context (the
// preview's); TOlmFiler holds the page file the preview shows. The page playback itself
// (TOlmOlmFile::DrawPage) is here too: records are scaled from the recorded resolution to the
// device's (times the zoom) and played with the device-context functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "reports/output/OlmFile.h"

class TOlmOutput;

class TOlmPrinter : public TOlmFile {
  FW_CLASS(TOlmPrinter, TOlmFile)
 public:
  TOlmPrinter();
  void OutputFile(TOlmFile*) override {}
  void OutputPage(TOlmFile* File, Integer Page) override;
  void OutputPages(TOlmFile* File, Integer First, Integer Last) override;
  void LoadFromFile(const std::string& Name) override;
  void LoadFromStream(TStream*) override {}
  void SendTo(TOlmFile*) override {}
  void SendPageTo(TOlmFile*, Integer) override {}
  void SendPagesTo(TOlmFile*, Integer, Integer) override {}
  void SaveToFile(const std::string&) override {}
  void SaveToStream(TStream*) override {}
  void DrawPage(HDC, Integer) override {}

  bool OneSetup = false;
  bool Abort = false;
  bool Stop = false;
  std::function<void(TOlmPrinter*)> OnPage;
  Integer CurrentPage = 0;
  // Tests replace the output the job prints through (a double that records pages and document
  // boundaries); by default a TOlmOutput on the printer.
  std::function<std::unique_ptr<TOlmOutput>()> MakeOutput;
  // Reads the printer's settings back into the job's setup during the job (by default its
  // ReadFromPrinter); tests stand in a printer with abilities the PDF printer lacks, such as duplex.
  std::function<void(TOlmPrinterSetup&)> ReadBack;
};

class TOlmDeviceContext : public TOlmFile {
  FW_CLASS(TOlmDeviceContext, TOlmFile)
 public:
  void SetHandle(HDC DC) { Handle = DC; }
  void OutputFile(TOlmFile*) override {}
  void OutputPage(TOlmFile* File, Integer Page) override;
  void OutputPages(TOlmFile*, Integer, Integer) override {}
  void LoadFromFile(const std::string& Name) override;
  void LoadFromStream(TStream*) override {}
  void SendTo(TOlmFile*) override {}
  void SendPageTo(TOlmFile*, Integer) override {}
  void SendPagesTo(TOlmFile*, Integer, Integer) override {}
  void SaveToFile(const std::string&) override {}
  void SaveToStream(TStream*) override {}
  void DrawPage(HDC, Integer) override {}
  HDC Handle = nullptr;
};

class TOlmFiler {
 public:
  virtual ~TOlmFiler();
  // A held file is freed when a new one comes; nullptr forgets the held file without freeing it.
  virtual void SetPageFile(TOlmFile* File);
  // A wrong format mark keeps the held file; any error while loading leaves no file held.
  virtual void LoadFromStream(TStream* Stream);
  virtual void LoadFromFile(const std::string& Name);
  virtual void SaveToFile(const std::string& Name);
  virtual void SaveToStream(TStream* Stream);
  virtual void SendTo(TOlmFile* Device);
  virtual void SendPageTo(TOlmFile* Device, Integer Page);
  virtual void SendPagesTo(TOlmFile* Device, Integer First, Integer Last);
  TOlmFile* PageFile = nullptr;  // owned
};

// The page a device plays for a requested one: at least 1, at most the page count (less the open
// page while recording).
Integer ClampPage(TOlmFile* File, Integer Page);
