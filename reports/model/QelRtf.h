// QelRtf: the RTF report writer. A rich-text run writes its bands as paragraphs and its labels as
// tab-separated text into a Rich Text Format file: TQelRtfFile collects the body in memory with a font
// table (TQelRtfFont entries) and writes header and body into the file when it is freed. Label text
// is escaped (\\, \{, \}, bytes above 127 as \'hh), since raw text would corrupt the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Graphics.h"
#include "framework/rtl/Streams.h"
#include "reports/output/PSetup.h"

class TQelRtfFont {
 public:
  TQelRtfFont();
  virtual ~TQelRtfFont() = default;
  virtual void SetFont(TFont* AFont);
  virtual void Assign(const TQelRtfFont& Source) { SetFont(Source.Font.get()); }
  virtual bool SameFont(TFont* AFont) const;
  virtual bool SameFace(TFont* AFont) const;
  virtual void WriteTableEntry(TStream* Stream) const;
  // "\f<index>\fs<2 × size>" with \b, \i, \ul, then a blank.
  std::string FontWords() const;

  Integer Index = 0;
  Byte PitchAndFamily = 0;
  Byte CharSet = 0;
  std::string Name;
  std::unique_ptr<TFont> Font;
};

// The RTF text of a label's text.
std::string RtfEscape(const std::string& Text);

class TQelRtfFile {
 public:
  explicit TQelRtfFile(const std::string& FileName);
  // Writes the file unless Close already has.
  virtual ~TQelRtfFile();
  // Closes the open groups and the document and writes the file; a failure to write is raised.
  void Close();
  TQelRtfFile(const TQelRtfFile&) = delete;
  TQelRtfFile& operator=(const TQelRtfFile&) = delete;

  virtual void SetCurrentFont(TQelRtfFont* Entry) { FCurrent = Entry; }
  virtual void AddFont(std::unique_ptr<TQelRtfFont> Entry);
  virtual void BeginBorder() { BorderOn = true; }
  virtual void EndBorder();
  // The label's text, escaped.
  virtual void WriteText(const std::string& Text);
  virtual void WriteStream(TStream* Stream);
  virtual void WriteDocument();
  virtual void WritePar() { Put("\\par "); }
  virtual void OpenGroup();
  virtual void CloseGroup();
  virtual void AddTab(Integer Twips, Integer Kind);
  virtual void WriteTab() { Put("\\tab "); }
  void SelectFont(TFont* AFont);
  void StartParagraph();
  void AssignPageSetup(TQelPageSetup* Setup) { PageSetup->Assign(Setup); }

  std::unique_ptr<TQelPageSetup> PageSetup;
  bool BorderOn = false;
  bool UnderlineBorder = false;
  bool PageBreakPending = false;
  const std::vector<std::unique_ptr<TQelRtfFont>>& Fonts() const { return FFonts; }
  const TQelRtfFont* CurrentFont() const { return FCurrent; }

 private:
  void Put(const std::string& S);
  std::string Twips(double Length, bool ZeroAsNumber) const;
  std::unique_ptr<TFileStream> FFile;
  TMemoryStream FBody;
  std::unique_ptr<TFont> FFont;
  TQelRtfFont* FCurrent = nullptr;
  std::vector<std::unique_ptr<TQelRtfFont>> FFonts;
  Integer FOpenGroups = 0;
  bool FClosed = false;
};

// The file a rich-text run writes: the page's RtfFile, or "OlmRtf.rtf" when that is blank.
std::string RtfFileNameFor(const std::string& RtfFile);
