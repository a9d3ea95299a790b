// OlmFile: the page file. TOlmFile is the base of every page container and playback device;
// TOlmOlmFile records pages drawn through the output canvas, saves them to disk, loads them and
// plays them back onto a device context.
//
// File layout (little-endian; offsets from the start of the file):
//   0   3    magic "OLM"
//   3   i32  format mark 101071
//   7   f32  version (the writer stores 4.0)
//   11  i32  offset of the record stream
//   15  101  description: at most 100 characters, NUL-terminated, the rest zero
//   116 i32  page count; u16 object count; i16, i16 recorded pixels per inch (x, y)
//   126      printer setup: record 101 (i16 101, i32 L, L bytes) from version 4.0; the fixed 37-byte
//            form in 3.x; its first 36 bytes below 3.0
//            i32 user-data length U, U bytes
//            i32 × page count: offset of each page's first record in the record stream
//            object table: u16 kind (1 font 50 bytes, 2 pen 8 bytes, 3 brush 5 bytes) and its data
//   then     the record stream: each page is a setup record (101, or 100 in old files), a page
//            start (5), the select records of the previous page's font, pen and brush, its drawing
//            records and a page end (6).
// Every record is a u16 code and its fields as the record table (OlmRecordLayout) describes; one
// table drives the writer, the load validator, the player and the text dump.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Streams.h"
#include "reports/output/OlmPSet.h"
#include "reports/output/OlmStr.h"

// A damaged page file: "The page file is damaged (<reason> at byte <n>)."
FW_EXCEPTION(EOlmFileError, Exception)

constexpr Integer OlmFormatMark = 101071;
constexpr Integer OlmHeaderSize = 116;
constexpr Integer OlmCountsSize = 10;
constexpr Integer OlmDescriptionLength = 100;

// ---- The record table ----------------------------------------------------------------------------------
// Field kinds: coordinates and other i16 values, u16, u8, i32, a rectangle (four i16), the second
// rectangle of record 37 (only in files above version 1.0; older files repeat the first), a string
// (i32 length from version 4.0, i16 before, then the bytes), a blob (i32 count, bytes), the point list
// of record 43 (i16 count n, n pairs of i32), a tagged setup body (i32 L, L bytes) and the fixed
// 37-byte setup.
enum TOlmFieldKind { fkI16, fkU16, fkU8, fkI32, fkRect, fkRectB, fkString, fkBlob, fkPoints, fkSetup, fkFixed37 };
struct TOlmField {
  TOlmFieldKind Kind;
  const char* Name;
};
struct TOlmRecordLayout {
  Word Code;
  const char* Name;
  std::vector<TOlmField> Fields;
};
// The layout of a record code, or nullptr for a code the format does not define.
const TOlmRecordLayout* OlmRecordLayout(Integer Code);

// One record in memory: the numbers in field order (a rectangle is four), the string, the blob
// (also the body of a setup record) and the points.
struct TOlmRecord {
  Word Code = 0;
  std::vector<Integer> Ints;
  std::string Text;
  std::vector<Byte> Blob;
  std::vector<TPoint> Points;
};

// Parses one record at P (Avail bytes) as a file of Version holds it; false for an unknown code or a
// record that runs past Avail. Used tells the record's length.
bool ParseOlmRecord(const Byte* P, Int64 Avail, float Version, TOlmRecord& Record, Int64& Used);

// Writes a record in the current format (version 4.0).
void WriteOlmRecord(TStream* Stream, const TOlmRecord& Record);

// ---- Object table entries ----------------------------------------------------------------------------
class TOlmOlmFileObject {
 public:
  enum TKind { okNone = 0, okBrush = 1, okFont = 2, okPen = 3 };  // in-memory kinds
  TOlmOlmFileObject();
  ~TOlmOlmFileObject();
  TOlmOlmFileObject(const TOlmOlmFileObject&) = delete;
  TOlmOlmFileObject& operator=(const TOlmOlmFileObject&) = delete;

  Integer Kind = okNone;
  std::array<Byte, 50> FontData{};
  std::array<Byte, 8> PenData{};
  std::array<Byte, 5> BrushData{};
  // Made for playback at a device resolution, freed at the end of every page played.
  std::unique_ptr<TFont> Font;
  std::unique_ptr<TPen> Pen;
  std::unique_ptr<TBrush> Brush;
  HGDIOBJ Handle = nullptr;
  Integer RealisedPpi = 0;
  void FreePlayback();
};

// ---- TOlmFile ---------------------------------------------------------------------------------------------
class TOlmFile : public TPersistent {
  FW_CLASS(TOlmFile, TPersistent)
 public:
  TOlmFile();
  ~TOlmFile() override;

  // Device side (double dispatch): a page file hands itself to a device.
  virtual void OutputFile(TOlmFile* File) = 0;
  virtual void OutputPage(TOlmFile* File, Integer Page) = 0;
  virtual void OutputPages(TOlmFile* File, Integer First, Integer Last) = 0;
  virtual void LoadFromFile(const std::string& Name) = 0;
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SendTo(TOlmFile* Device) = 0;
  virtual void SendPageTo(TOlmFile* Device, Integer Page) = 0;
  virtual void SendPagesTo(TOlmFile* Device, Integer First, Integer Last) = 0;
  virtual void SaveToFile(const std::string& Name) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  virtual void DrawPage(HDC DC, Integer Page) = 0;
  virtual void Clear();

  void SetPrinterSetup(const TOlmPrinterSetup& Setup) { PrinterSetup.Assign(Setup); }
  Integer PageCount() const { return Pages.Count(); }
  virtual bool IsRecording() const { return false; }

  std::unique_ptr<TOlmStream> Stream;
  TOlmList Pages;
  TOlmPrinterSetup PrinterSetup;
  Integer ZoomX = 100, ZoomY = 100;

 protected:
  void AddPage(Integer Position);
};

// ---- TOlmOlmFile ------------------------------------------------------------------------------------------
class TOlmOlmFile : public TOlmFile {
  FW_CLASS(TOlmOlmFile, TOlmFile)
 public:
  TOlmOlmFile();
  ~TOlmOlmFile() override;

  // Recording.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void SetFont(TFont* Font, const TLogFont& LogFont);
  void SetPen(TPen* Pen);
  void SetBrush(TBrush* Brush);
  void SetTextAlign(Integer Align);
  void TextOut(Integer X, Integer Y, const std::string& Text);
  void MoveTo(Integer X, Integer Y);
  void LineTo(Integer X, Integer Y);
  void TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text);
  void FillRect(const TRect& R);
  void ShadeRect(const TRect& R, Integer Level);
  void TextJustify(const TRect& A, Integer X, Integer Y, const std::string& Text, bool NoJustify, const TRect& B);
  void Draw(Integer X, Integer Y, TGraphic* Picture);
  void StretchDraw(const TRect& R, TGraphic* Picture);
  void DrawBitmap(Integer X, Integer Y, TStream* Bitmap);
  void StretchDrawBitmap(const TRect& R, TStream* Bitmap);
  // Appends a record as it stands (any code of the table).
  void WriteRecord(const TOlmRecord& Record);

  // Whole files. Saving while recording does nothing. SaveToFile writes a new file next to the
  // target and renames it over the target, so a failure leaves an old file whole.
  void SaveToFile(const std::string& Name) override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromFile(const std::string& Name) override;
  // Checks the whole input before keeping anything: a damaged file raises EOlmFileError and leaves
  // the file empty; a wrong format mark leaves it empty without an error.
  void LoadFromStream(TStream* Stream) override;
  bool GetPageSetup(TOlmPrinterSetup& Setup, Integer Page);

  // Playback (the devices are in OlmCtrl).
  void OutputFile(TOlmFile*) override {}
  void OutputPage(TOlmFile*, Integer) override {}
  void OutputPages(TOlmFile*, Integer, Integer) override {}
  void SendTo(TOlmFile* Device) override { Device->OutputFile(this); }
  void SendPageTo(TOlmFile* Device, Integer Page) override { Device->OutputPage(this, Page); }
  void SendPagesTo(TOlmFile* Device, Integer First, Integer Last) override { Device->OutputPages(this, First, Last); }
  void DrawPage(HDC DC, Integer Page) override;
  void Clear() override;
  bool IsRecording() const override { return Recording; }

  // A text dump of the file: header, setup, objects, and one line per record of every page.
  std::string Dump();

  // The recorded resolution (header bytes 122 and 124).
  Integer XPixelsPerInch() const;
  Integer YPixelsPerInch() const;
  void SetResolution(Integer X, Integer Y);
  float Version() const;

  std::vector<std::unique_ptr<TOlmOlmFileObject>> Objects;
  Integer CurrentFont = -1, CurrentPen = -1, CurrentBrush = -1;
  Integer LastFont = -1, LastPen = -1, LastBrush = -1;
  float PercentDone = 0;
  bool SaveOnEndDoc = false;
  TMemoryStream UserData;
  std::unique_ptr<TOlmPrinterSetup> DocumentSetup;
  std::array<Byte, OlmHeaderSize> Header{};
  std::array<Byte, OlmCountsSize> Counts{};
  std::array<Byte, TOlmPrinterSetup::FixedRecordSize> OldSetup{};
  std::string FileName;
  std::string Description;
  bool Recording = false;

 private:
  void PrepareHeader();
  void SetDescriptionInHeader();
  void WriteFileTo(TStream* Target, const TOlmPrinterSetup& Setup);
  Integer AddObject(Integer Kind, const Byte* Data);
  void Select(Integer Index);
  void PlayRecord(HDC DC, const TOlmRecord& R);
  void RealiseObject(TOlmOlmFileObject& O, Integer Ppi);
  std::vector<Byte> FRecordBytes;  // scratch for writing one record
};

// Writes Write(stream) into a new file beside Name and renames it over Name.
void SaveFileReplacing(const std::string& Name, const std::function<void(TStream*)>& Write);
