/*
 * Records drawing calls into page files, saves and loads such files, and lists them as text.
 * Between BeginDoc and EndDoc a drawing call appends a record to Stream, while fonts, pens and
 * brushes are kept once each in Objects and selected by index. A saved file is header, counts,
 * printer setup, user data, page offsets and object table, followed by the raw bytes of Stream.
 * One table of layouts drives encoding, parsing and dumping, so the three agree on the fields. The
 * version in Header decides which form of setup and text a loaded file has.
 */
#include "reports/output/OlmFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "framework/gui/Forms.h"
#include "framework/os/Files.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmUtil.h"

// ---- The record table ----------------------------------------------------------------------------------

namespace {

// The order of the fields is the byte order in the file and also the order of the numbers in
// TOlmRecord::Ints, where a rectangle takes four places and a scalar one. A record has a single
// Text and a single Blob, so a layout can hold at most one string and one blob or setup. Codes
// must not exceed 101, because OlmRecordLayout indexes them in an array of 102 slots.
const std::vector<TOlmRecordLayout>& Layouts() {
  static const std::vector<TOlmRecordLayout> Table = {
      {4, "select", {{fkI16, "object"}}},
      {5, "pagestart", {}},
      {6, "pageend", {}},
      {20, "textalign", {{fkU16, "align"}}},
      {21, "text", {{fkI16, "x"}, {fkI16, "y"}, {fkString, "text"}}},
      {23, "move", {{fkI16, "x"}, {fkI16, "y"}}},
      {24, "line", {{fkI16, "x"}, {fkI16, "y"}}},
      {25, "textcount", {{fkI16, "x"}, {fkI16, "y"}, {fkBlob, "text"}}},
      {26, "exttext", {{fkI16, "x"}, {fkI16, "y"}, {fkU16, "options"}, {fkRect, "rect"}, {fkBlob, "text"}}},
      {27, "textrect", {{fkRect, "rect"}, {fkI16, "x"}, {fkI16, "y"}, {fkString, "text"}}},
      {28, "fill", {{fkRect, "rect"}}},
      {29, "rectangle", {{fkRect, "rect"}}},
      {30, "roundrect", {{fkRect, "rect"}, {fkI16, "cw"}, {fkI16, "ch"}}},
      {31, "ellipse", {{fkRect, "rect"}}},
      {32, "picture", {{fkI16, "x"}, {fkI16, "y"}, {fkU16, "kind"}, {fkBlob, "data"}}},
      {33, "stretchpicture", {{fkRect, "rect"}, {fkU16, "kind"}, {fkBlob, "data"}}},
      {34, "shade", {{fkRect, "rect"}, {fkI16, "level"}}},
      {35, "bkcolor", {{fkI32, "color"}}},
      {37, "textline", {{fkRect, "a"}, {fkI16, "x"}, {fkI16, "y"}, {fkString, "text"}, {fkU8, "nojustify"}, {fkRectB, "b"}}},
      {38, "bitmap", {{fkI16, "x"}, {fkI16, "y"}, {fkBlob, "data"}}},
      {39, "stretchbitmap", {{fkRect, "rect"}, {fkBlob, "data"}}},
      {40, "richtext", {{fkI32, "unused"}, {fkRect, "rect"}, {fkU8, "usefont"}, {fkI32, "first"}, {fkI32, "last"}, {fkBlob, "rtf"}}},
      {41, "tickcross", {{fkRect, "rect"}, {fkI16, "kind"}, {fkI32, "color"}, {fkI16, "penwidth"}}},
      {42, "arc", {{fkI16, "kind"}, {fkI32, "x1"}, {fkI32, "x2"}, {fkI32, "x3"}, {fkI32, "x4"}, {fkI32, "y1"}, {fkI32, "y2"}, {fkI32, "y3"}, {fkI32, "y4"}}},
      {43, "polygon", {{fkI16, "kind"}, {fkPoints, "points"}}},
      {44, "code39", {{fkI16, "x"}, {fkI16, "y"}, {fkI16, "length"}, {fkI16, "height"}, {fkI16, "narrow"}, {fkI16, "wide"}, {fkU8, "thousandths"}, {fkU8, "vertical"}, {fkString, "text"}}},
      {45, "code25", {{fkI16, "x"}, {fkI16, "y"}, {fkI16, "length"}, {fkI16, "height"}, {fkI16, "narrow"}, {fkI16, "wide"}, {fkU8, "thousandths"}, {fkU8, "vertical"}, {fkString, "text"}}},
      {100, "oldsetup", {{fkFixed37, "setup"}}},
      {101, "setup", {{fkSetup, "setup"}}},
  };
  return Table;
}

// Parses one record from P (Avail bytes). On failure Reason names the fault and FaultAt its offset
// from P. The string lengths and the second rectangle of record 37 follow the file's version.
bool ParseRecord(const Byte* P, Int64 Avail, float Version, TOlmRecord& R, Int64& Used, std::string& Reason,
                 Int64& FaultAt) {
  R.Ints.clear();
  R.Text.clear();
  R.Blob.clear();
  R.Points.clear();
  Int64 Pos = 0;
  // Tests that N more bytes are left before they are read; on failure it notes the reason and the
  // current offset. Pos moves only past bytes already tested, so the difference cannot become
  // negative.
  auto Need = [&](Int64 N, const char* What) {
    if (Avail - Pos >= N) return true;
    Reason = What;
    FaultAt = Pos;
    return false;
  };
  if (!Need(2, "record runs past the end")) return false;
  R.Code = GetLE16(P);
  Pos = 2;
  const TOlmRecordLayout* L = OlmRecordLayout(R.Code);
  if (!L) {
    Reason = "unknown record code " + std::to_string(R.Code);
    FaultAt = 0;
    return false;
  }
  // Sign-extends, so the bytes FF FF give -1, while the same bytes in an fkU16 field give 65535.
  // The reader tests no bounds itself, so Need has to come first.
  auto I16 = [&] { Integer V = static_cast<SmallInt>(GetLE16(P + Pos)); Pos += 2; return V; };
  auto I32 = [&] { Integer V = static_cast<Integer>(GetLE32(P + Pos)); Pos += 4; return V; };
  for (const TOlmField& F : L->Fields) {
    switch (F.Kind) {
      case fkI16:
        if (!Need(2, "record runs past the end")) return false;
        R.Ints.push_back(I16());
        break;
      case fkU16:
        if (!Need(2, "record runs past the end")) return false;
        R.Ints.push_back(GetLE16(P + Pos));
        Pos += 2;
        break;
      case fkU8:
        if (!Need(1, "record runs past the end")) return false;
        R.Ints.push_back(P[Pos++]);
        break;
      case fkI32:
        if (!Need(4, "record runs past the end")) return false;
        R.Ints.push_back(I32());
        break;
      case fkRect:
        if (!Need(8, "record runs past the end")) return false;
        for (int I = 0; I < 4; ++I) R.Ints.push_back(I16());
        break;
      case fkRectB:
        if (Version > 1.0f) {
          if (!Need(8, "record runs past the end")) return false;
          for (int I = 0; I < 4; ++I) R.Ints.push_back(I16());
        } else {
          // Versions up to 1.0 store no second rectangle. The first four numbers are field "a",
          // which opens layout 37; repeating them gives Ints the same 11 entries in every version.
          for (int I = 0; I < 4; ++I) R.Ints.push_back(R.Ints[I]);
        }
        break;
      case fkString: {
        // The length takes four bytes from version 4.0 on and two before, so a text of 5 bytes
        // uses 9 or 7. Written as a negated less-than, the test sends a NaN version the same way
        // as V < 4.0f does in LoadFromStream.
        const bool Wide = !(Version < 4.0f);
        if (!Need(Wide ? 4 : 2, "record runs past the end")) return false;
        const Int64 At = Pos;
        const Int64 N = Wide ? I32() : I16();
        if (N < 0 || N > Avail - Pos) {
          Reason = "text runs past the end";
          FaultAt = At;
          return false;
        }
        R.Text.assign(reinterpret_cast<const char*>(P + Pos), static_cast<size_t>(N));
        Pos += N;
        break;
      }
      case fkBlob:
      case fkSetup: {
        if (!Need(4, F.Kind == fkBlob ? "record runs past the end" : "setup record runs past the end")) return false;
        const Int64 At = Pos;
        const Int64 N = I32();
        if (N < 0 || N > Avail - Pos) {
          Reason = F.Kind == fkBlob ? "blob runs past the end" : "setup record length out of range";
          FaultAt = At;
          return false;
        }
        R.Blob.assign(P + Pos, P + Pos + N);
        Pos += N;
        break;
      }
      case fkPoints: {
        if (!Need(2, "record runs past the end")) return false;
        const Int64 At = Pos;
        const Int64 N = I16();
        if (N < 0 || N * 8 > Avail - Pos) {
          Reason = "point list runs past the end";
          FaultAt = At;
          return false;
        }
        for (Int64 I = 0; I < N; ++I) {
          Integer X = I32();
          Integer Y = I32();
          R.Points.push_back({X, Y});
        }
        break;
      }
      case fkFixed37:
        if (!Need(TOlmPrinterSetup::FixedRecordSize, "setup record runs past the end")) return false;
        R.Blob.assign(P + Pos, P + Pos + TOlmPrinterSetup::FixedRecordSize);
        Pos += TOlmPrinterSetup::FixedRecordSize;
        break;
    }
  }
  Used = Pos;
  return true;
}

// Sign-extends V and keeps its low bytes, least significant first: in two bytes, -1 becomes FF FF
// and 70000 becomes 4464.
void Put(std::vector<Byte>& B, Integer V, int Bytes) { AppendLE(B, static_cast<UInt64>(static_cast<Int64>(V)), Bytes); }

[[noreturn]] void Damaged(const std::string& Reason, Int64 At) {
  throw EOlmFileError("The page file is damaged (" + Reason + " at byte " + std::to_string(At) + ").");
}

// Keeps the dump in printable ASCII: a line feed comes out as \x0A and cannot break the line, and
// a quote inside the text gets a backslash so that it is not taken for the closing one.
std::string Quote(const std::string& S) {
  std::string Out = "\"";
  for (unsigned char C : S) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 32 || C >= 127) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

std::string Hex(const Byte* P, size_t N) {
  std::string Out;
  char Buf[4];
  for (size_t I = 0; I < N; ++I) {
    std::snprintf(Buf, sizeof Buf, "%02X", P[I]);
    Out += Buf;
  }
  return Out;
}

// Bytes of object data behind the two-byte kind: a font has 18 of attributes and 32 of face name,
// a pen 4 + 1 + 2 + 1, a brush 4 + 1. The loader steps through the object table by these sizes, so
// a change here makes saved files unreadable.
constexpr Integer FontDataSize = 50, PenDataSize = 8, BrushDataSize = 5;

// The file kinds of object entries (1 font, 2 pen, 3 brush) and their in-memory kinds.
Integer FileKindToMemory(Integer K) {
  return K == 1 ? TOlmOlmFileObject::okFont : K == 2 ? TOlmOlmFileObject::okPen : TOlmOlmFileObject::okBrush;
}
Integer MemoryKindToFile(Integer K) {
  return K == TOlmOlmFileObject::okFont ? 1 : K == TOlmOlmFileObject::okPen ? 2 : K == TOlmOlmFileObject::okBrush ? 3 : 0;
}

}  // namespace

// The index is built on first use and points into a static table, so the results stay valid for
// the rest of the program. Gaps in the table, such as 22 and 36, give nullptr just as codes out of
// range do.
const TOlmRecordLayout* OlmRecordLayout(Integer Code) {
  static const auto Index = [] {
    std::array<const TOlmRecordLayout*, 102> A{};
    for (const auto& L : Layouts()) A[L.Code] = &L;
    return A;
  }();
  return Code >= 0 && Code < static_cast<Integer>(Index.size()) ? Index[Code] : nullptr;
}

bool ParseOlmRecord(const Byte* P, Int64 Avail, float Version, TOlmRecord& Record, Int64& Used) {
  std::string Reason;
  Int64 FaultAt = 0;
  return ParseRecord(P, Avail, Version, Record, Used, Reason, FaultAt);
}

namespace {

// Writes the version 4 form whatever Header says: four-byte text lengths and both rectangles of
// record 37. This fits because BeginDoc puts 4.0 into the header before the first record. For
// example, Rec(24, {10, -1}) becomes 18 00 0A 00 FF FF. A code outside the table is written as its
// two bytes alone.
void EncodeRecord(std::vector<Byte>& B, const TOlmRecord& R) {
  const TOlmRecordLayout* L = OlmRecordLayout(R.Code);
  Put(B, R.Code, 2);
  if (!L) return;
  size_t I = 0;
  auto Next = [&] { return I < R.Ints.size() ? R.Ints[I++] : 0; };
  for (const TOlmField& F : L->Fields) {
    switch (F.Kind) {
      case fkI16:
      case fkU16: Put(B, Next(), 2); break;
      case fkU8: Put(B, Next(), 1); break;
      case fkI32: Put(B, Next(), 4); break;
      case fkRect:
      case fkRectB:
        for (int K = 0; K < 4; ++K) Put(B, Next(), 2);
        break;
      case fkString:
        Put(B, static_cast<Integer>(R.Text.size()), 4);
        B.insert(B.end(), R.Text.begin(), R.Text.end());
        break;
      case fkBlob:
      case fkSetup:
        Put(B, static_cast<Integer>(R.Blob.size()), 4);
        B.insert(B.end(), R.Blob.begin(), R.Blob.end());
        break;
      case fkPoints:
        Put(B, static_cast<Integer>(R.Points.size()), 2);
        for (const TPoint& P : R.Points) {
          Put(B, P.X, 4);
          Put(B, P.Y, 4);
        }
        break;
      case fkFixed37: {
        // Resized in a copy: a shorter blob is filled up with zeros and a longer one cut, since
        // this field stores no length of its own.
        std::vector<Byte> F37(R.Blob);
        F37.resize(TOlmPrinterSetup::FixedRecordSize);
        B.insert(B.end(), F37.begin(), F37.end());
        break;
      }
    }
  }
}

}  // namespace

void WriteOlmRecord(TStream* Stream, const TOlmRecord& Record) {
  std::vector<Byte> B;
  EncodeRecord(B, Record);
  Stream->WriteBuffer(B.data(), static_cast<Integer>(B.size()));
}

// Write gets a stream on the temporary file. If it throws, that file is closed and removed and the
// exception goes on to the caller; Name is untouched, because only the final rename replaces it.
// The handle is closed by hand on both paths, as THandleStream does not own it, and this happens
// before DeleteFile or the rename, which an open handle could block.
void SaveFileReplacing(const std::string& Name, const std::function<void(TStream*)>& Write) {
  // Written into a new file beside Name under a name nobody can foresee, made only where nothing
  // has it (so never through a link another user planted in a shared folder), then renamed over it.
  std::string Temp;
  const THandle H = FileCreateTemporaryBeside(Name, Temp);
  if (H == INVALID_HANDLE_VALUE)
    throw EFCreateError("Cannot create file \"" + Name + "\". " + SysErrorMessage(GetLastError()));
  {
    THandleStream F(H);
    try {
      Write(&F);
    } catch (...) {
      FileClose(H);
      DeleteFile(Temp);
      throw;
    }
  }
  FileClose(H);
  if (!RenameFileReplacing(Temp, Name)) {
    // Fetched before DeleteFile, which may set another error code.
    const DWORD Err = GetLastError();
    DeleteFile(Temp);
    throw EFCreateError("Cannot create file \"" + Name + "\". " + SysErrorMessage(Err));
  }
}

// ---- Object entries ---------------------------------------------------------------------------------------

TOlmOlmFileObject::TOlmOlmFileObject() = default;
TOlmOlmFileObject::~TOlmOlmFileObject() { FreePlayback(); }

// Drops the playback objects but keeps the recorded FontData, PenData and BrushData. Kind decides
// whether Handle is deleted here, so it must not change while a handle is held.
void TOlmOlmFileObject::FreePlayback() {
  // Pens and brushes own their handles; a font's handle is made here.
  if (Kind == okFont && Handle) DeleteObject(Handle);
  Handle = nullptr;
  Font.reset();
  Pen.reset();
  Brush.reset();
  RealisedPpi = 0;
}

// ---- TOlmFile ---------------------------------------------------------------------------------------------

TOlmFile::TOlmFile() = default;

TOlmFile::~TOlmFile() { TOlmFile::Clear(); }

void TOlmFile::Clear() {
  Stream.reset();
  for (Integer I = 0; I < Pages.Count(); ++I) delete Pages.Items(I);
  Pages.Clear();
}

// Position is an offset into Stream, not into the saved file; the page's setup record begins
// there. Clear deletes the entry.
void TOlmFile::AddPage(Integer Position) { Pages.Add(new TOlmPagePosition(Position)); }

// ---- TOlmOlmFile ------------------------------------------------------------------------------------------

TOlmOlmFile::TOlmOlmFile() {
  const Integer Ppi = Screen ? Screen->PixelsPerInch() : ScreenPixelsPerInch;
  SetResolution(Ppi, Ppi);
  PrepareHeader();
}

TOlmOlmFile::~TOlmOlmFile() { Clear(); }

// An index of -1 means that nothing is selected, and NewPage skips it. Description, PrinterSetup,
// Header and Counts survive, but UserData does not, so user data for a new document has to be set
// after BeginDoc.
void TOlmOlmFile::Clear() {
  TOlmFile::Clear();
  CurrentFont = CurrentPen = CurrentBrush = -1;
  LastFont = LastPen = LastBrush = -1;
  Objects.clear();
  UserData.Clear();
}

// Counts is kept in its file form: page count in bytes 0 to 3, object count in 4 and 5, the two
// resolutions at 6 and 8. Clear leaves it alone, so a resolution set before BeginDoc still holds
// for the recording.
Integer TOlmOlmFile::XPixelsPerInch() const { return static_cast<SmallInt>(GetLE16(Counts.data() + 6)); }
Integer TOlmOlmFile::YPixelsPerInch() const { return static_cast<SmallInt>(GetLE16(Counts.data() + 8)); }

void TOlmOlmFile::SetResolution(Integer X, Integer Y) {
  PutLE(Counts.data() + 6, static_cast<UInt64>(X), 2);
  PutLE(Counts.data() + 8, static_cast<UInt64>(Y), 2);
}

float TOlmOlmFile::Version() const { return FloatFromLE(Header.data() + 7); }

// Header bytes: "OLM" at 0, the format mark at 3, the version at 7, the length of everything
// before the records at 11 and the description from 15. The length stays 0 until WriteFileTo knows
// it.
void TOlmOlmFile::PrepareHeader() {
  std::memcpy(Header.data(), "OLM", 3);
  PutLE(Header.data() + 3, OlmFormatMark, 4);
  FloatToLE(4.0f, Header.data() + 7);
  PutLE(Header.data() + 11, 0, 4);
}

void TOlmOlmFile::SetDescriptionInHeader() {
  std::memset(Header.data() + 15, 0, OlmDescriptionLength + 1);
  const size_t N = std::min<size_t>(Description.size(), OlmDescriptionLength);
  // Bytes after a NUL inside the description stay zero.
  const size_t Cut = std::min(N, Description.find('\0') == std::string::npos ? N : Description.find('\0'));
  std::memcpy(Header.data() + 15, Description.data(), Cut);
}

// FRecordBytes is kept between calls so that its memory is reused. Stream must exist, which
// BeginDoc sees to, so drawing calls belong between BeginDoc and EndDoc.
void TOlmOlmFile::WriteRecord(const TOlmRecord& Record) {
  FRecordBytes.clear();
  EncodeRecord(FRecordBytes, Record);
  Stream->WriteBuffer(FRecordBytes.data(), static_cast<Integer>(FRecordBytes.size()));
}

namespace {
void PutCode(TStream* S, Integer Code) {
  Byte B[2];
  PutLE(B, static_cast<UInt64>(Code), 2);
  S->WriteBuffer(B, 2);
}
}  // namespace

void TOlmOlmFile::BeginDoc() {
  PercentDone = 0;
  PrepareHeader();
  Clear();
  Stream = std::make_unique<TOlmStream>();
  // PrinterSetup may be changed for later pages, while EndDoc still needs the setup the document
  // began with; hence the copy. Page 1 then starts at offset 0 with its setup record and page
  // start, the order LoadFromStream demands. Nothing is selected again as in NewPage, because
  // Clear has set the last objects to -1.
  DocumentSetup = std::make_unique<TOlmPrinterSetup>();
  DocumentSetup->Assign(PrinterSetup);
  AddPage(0);
  PrinterSetup.WriteToFile(Stream.get());
  PutCode(Stream.get(), 5);
  Recording = true;
}

void TOlmOlmFile::NewPage() {
  if (!Recording) return;
  PutCode(Stream.get(), 6);
  // Taken after the page end and before the setup, so the offset points at the setup record that
  // GetPageSetup reads. With 500 bytes recorded so far, the end code takes bytes 500 and 501 and
  // the new page begins at 502.
  AddPage(static_cast<Integer>(Stream->Position()));
  PrinterSetup.WriteToFile(Stream.get());
  PutCode(Stream.get(), 5);
  // Every page repeats the current selections, so that it can be played without the pages before
  // it. The objects are in the table already; font, pen and brush together cost 12 bytes.
  for (Integer Index : {LastFont, LastPen, LastBrush})
    if (Index != -1) Select(Index);
}

// Keeps the version found in Header, since the bytes of Stream are copied as they are: a file
// loaded as 3.0 has two-byte text lengths and must be saved as 3.0 again. Everything before the
// records is built in memory, because its length, stored at byte 11, is known only when it is
// complete. Setup is a parameter so that EndDoc can pass the document's setup while PrinterSetup
// holds the last page's.
void TOlmOlmFile::WriteFileTo(TStream* Target, const TOlmPrinterSetup& Setup) {
  const float V = Version();
  PutLE(Counts.data(), static_cast<UInt64>(Pages.Count()), 4);
  PutLE(Counts.data() + 4, static_cast<UInt64>(Objects.size()), 2);
  SetDescriptionInHeader();
  TMemoryStream Prefix;
  Prefix.WriteBuffer(Header.data(), OlmHeaderSize);
  Prefix.WriteBuffer(Counts.data(), OlmCountsSize);
  // The header's setup in the form the file's version reads.
  if (V < 4.0f) {
    Byte Fixed[TOlmPrinterSetup::FixedRecordSize];
    Setup.WriteFixedRecord(Fixed);
    // Files before 3.0 lack the last byte of the fixed record; LoadFromStream fills it in as 1.
    Prefix.WriteBuffer(Fixed, V < 3.0f ? TOlmPrinterSetup::FixedRecordSize - 1 : TOlmPrinterSetup::FixedRecordSize);
  } else {
    Setup.WriteRecord(&Prefix);
  }
  std::vector<Byte> B;
  Put(B, static_cast<Integer>(UserData.Size()), 4);
  const Byte* U = static_cast<const Byte*>(UserData.Memory());
  if (UserData.Size() > 0) B.insert(B.end(), U, U + UserData.Size());
  // Offsets count from the start of the records, so more user data or a longer object table
  // changes none of them.
  for (Integer I = 0; I < Pages.Count(); ++I) Put(B, Pages.Items(I)->Position, 4);
  for (const auto& O : Objects) {
    Put(B, MemoryKindToFile(O->Kind), 2);
    switch (O->Kind) {
      case TOlmOlmFileObject::okFont: B.insert(B.end(), O->FontData.begin(), O->FontData.end()); break;
      case TOlmOlmFileObject::okPen: B.insert(B.end(), O->PenData.begin(), O->PenData.end()); break;
      case TOlmOlmFileObject::okBrush: B.insert(B.end(), O->BrushData.begin(), O->BrushData.end()); break;
      default: break;
    }
  }
  Prefix.WriteBuffer(B.data(), static_cast<Integer>(B.size()));
  PutLE(static_cast<Byte*>(Prefix.Memory()) + 11, static_cast<UInt64>(Prefix.Size()), 4);
  PutLE(Header.data() + 11, static_cast<UInt64>(Prefix.Size()), 4);
  Target->WriteBuffer(Prefix.Memory(), static_cast<Integer>(Prefix.Size()));
  if (Stream && Stream->Size() > 0) {
    const Int64 Saved = Stream->Position();
    Stream->SetPosition(0);
    Target->CopyFrom(Stream.get(), Stream->Size());
    Stream->SetPosition(Saved);
  }
}

void TOlmOlmFile::EndDoc() {
  if (!Recording) return;
  PutCode(Stream.get(), 6);
  SetDescriptionInHeader();
  if (SaveOnEndDoc) {
    // The file carries the setup as it was when the document began; the object keeps the last page's.
    SaveFileReplacing(FileName, [&](TStream* S) { WriteFileTo(S, *DocumentSetup); });
  } else {
    PrinterSetup.Assign(*DocumentSetup);
  }
  // Both branches above read it, so it is released only now. An exception from saving skips these
  // lines and leaves the document recording.
  DocumentSetup.reset();
  Recording = false;
  PercentDone = 100;
}

// Returns the index of an equal entry or appends a new one, so setting the same pen twice gives
// one entry and two select records. Entries are neither moved nor removed until Clear, which keeps
// the indexes already recorded valid. Data has to hold 50, 8 or 5 bytes, according to Kind.
Integer TOlmOlmFile::AddObject(Integer Kind, const Byte* Data) {
  for (size_t I = 0; I < Objects.size(); ++I) {
    const TOlmOlmFileObject& O = *Objects[I];
    if (O.Kind != Kind) continue;
    bool Same = false;
    if (Kind == TOlmOlmFileObject::okFont)
      Same = OlmSameBytes(O.FontData.data(), Data, 18) && OlmSameBytes(O.FontData.data() + 18, Data + 18, 32);
    else if (Kind == TOlmOlmFileObject::okPen)
      Same = OlmSameBytes(O.PenData.data(), Data, PenDataSize);
    else
      Same = OlmSameBytes(O.BrushData.data(), Data, BrushDataSize);
    if (Same) return static_cast<Integer>(I);
  }
  auto O = std::make_unique<TOlmOlmFileObject>();
  O->Kind = Kind;
  if (Kind == TOlmOlmFileObject::okFont) std::memcpy(O->FontData.data(), Data, FontDataSize);
  else if (Kind == TOlmOlmFileObject::okPen) std::memcpy(O->PenData.data(), Data, PenDataSize);
  else std::memcpy(O->BrushData.data(), Data, BrushDataSize);
  Objects.push_back(std::move(O));
  return static_cast<Integer>(Objects.size()) - 1;
}

// Writes record 4 directly; index 2 gives 04 00 02 00. The index has to come from this document's
// AddObject, as LoadFromStream refuses to select an object that is not in the table.
void TOlmOlmFile::Select(Integer Index) {
  Byte B[4];
  PutLE(B, 4, 2);
  PutLE(B + 2, static_cast<UInt64>(Index), 2);
  Stream->WriteBuffer(B, 4);
}

void TOlmOlmFile::SetFont(TFont* Font, const TLogFont& Lf) {
  // Zeroed first, because AddObject compares all 32 bytes of the face name: leftover bytes behind
  // a short name would make equal fonts differ.
  Byte D[FontDataSize] = {};
  PutLE(D, static_cast<UInt64>(static_cast<Integer>(Font->Color())), 4);
  PutLE(D + 4, static_cast<UInt64>(Font->Size()), 2);
  D[6] = Lf.lfItalic;
  D[7] = Lf.lfUnderline;
  D[8] = Lf.lfStrikeOut;
  PutLE(D + 9, static_cast<UInt64>(Lf.lfEscapement), 2);
  PutLE(D + 11, static_cast<UInt64>(Lf.lfWeight), 2);
  D[13] = Lf.lfCharSet;
  D[14] = Lf.lfOutPrecision;
  D[15] = Lf.lfClipPrecision;
  D[16] = Lf.lfQuality;
  D[17] = Lf.lfPitchAndFamily;
  const std::string& Face = Font->Name();
  // At most 31 bytes, so the last of the 32 stays NUL.
  std::memcpy(D + 18, Face.data(), std::min<size_t>(Face.size(), 31));
  LastFont = AddObject(TOlmOlmFileObject::okFont, D);
  Select(LastFont);
}

void TOlmOlmFile::SetPen(TPen* Pen) {
  Byte D[PenDataSize];
  PutLE(D, static_cast<UInt64>(static_cast<Integer>(Pen->Color())), 4);
  D[4] = static_cast<Byte>(Pen->Style());
  PutLE(D + 5, static_cast<UInt64>(Pen->Width()), 2);
  D[7] = static_cast<Byte>(Pen->Mode());
  LastPen = AddObject(TOlmOlmFileObject::okPen, D);
  Select(LastPen);
}

void TOlmOlmFile::SetBrush(TBrush* Brush) {
  Byte D[BrushDataSize];
  PutLE(D, static_cast<UInt64>(static_cast<Integer>(Brush->Color())), 4);
  D[4] = static_cast<Byte>(Brush->Style());
  LastBrush = AddObject(TOlmOlmFileObject::okBrush, D);
  Select(LastBrush);
}

namespace {
// Ints has to follow the field order of the code's layout, since EncodeRecord takes the numbers
// one after another and cannot tell them apart.
TOlmRecord Rec(Word Code, std::initializer_list<Integer> Ints, std::string Text = {}) {
  TOlmRecord R;
  R.Code = Code;
  R.Ints = Ints;
  R.Text = std::move(Text);
  return R;
}
void PushRect(TOlmRecord& R, const TRect& Q) {
  R.Ints.insert(R.Ints.end(), {Q.Left, Q.Top, Q.Right, Q.Bottom});
}
// Reads from the start whatever the stream's position was, and leaves the position moved. A short
// read shrinks the result, so the blob length written matches its bytes.
std::vector<Byte> StreamBytes(TStream* S) {
  std::vector<Byte> B(static_cast<size_t>(S->Size()));
  S->SetPosition(0);
  if (!B.empty()) B.resize(static_cast<size_t>(S->Read(B.data(), static_cast<Integer>(B.size()))));
  return B;
}
// The numbers are stored in the file as the field "kind", so renumbering them would change the
// meaning of files already saved.
Integer PictureKind(TGraphic* G) {
  if (dynamic_cast<TBitmap*>(G)) return 1;
  if (dynamic_cast<TIcon*>(G)) return 0;
  if (dynamic_cast<TMetafile*>(G)) return 2;
  return 3;
}
}  // namespace

// Nothing is drawn here; the calls only add records. EncodeRecord keeps the low 16 bits of each
// coordinate, so X and Y have to lie between -32768 and 32767 to come back unchanged.
void TOlmOlmFile::SetTextAlign(Integer Align) { WriteRecord(Rec(20, {Align})); }
void TOlmOlmFile::TextOut(Integer X, Integer Y, const std::string& Text) { WriteRecord(Rec(21, {X, Y}, Text)); }
void TOlmOlmFile::MoveTo(Integer X, Integer Y) { WriteRecord(Rec(23, {X, Y})); }
void TOlmOlmFile::LineTo(Integer X, Integer Y) { WriteRecord(Rec(24, {X, Y})); }

void TOlmOlmFile::TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text) {
  TOlmRecord Q = Rec(27, {}, Text);
  PushRect(Q, R);
  Q.Ints.insert(Q.Ints.end(), {X, Y});
  WriteRecord(Q);
}

void TOlmOlmFile::FillRect(const TRect& R) {
  TOlmRecord Q = Rec(28, {});
  PushRect(Q, R);
  WriteRecord(Q);
}

void TOlmOlmFile::ShadeRect(const TRect& R, Integer Level) {
  TOlmRecord Q = Rec(34, {});
  PushRect(Q, R);
  Q.Ints.push_back(Level);
  WriteRecord(Q);
}

void TOlmOlmFile::TextJustify(const TRect& A, Integer X, Integer Y, const std::string& Text, bool NoJustify,
                              const TRect& B) {
  // Ints ends up with 11 numbers: A in 0 to 3, X and Y in 4 and 5, the flag in 6 and B in 7 to 10.
  // ParseRecord delivers them in the same order.
  TOlmRecord Q = Rec(37, {}, Text);
  PushRect(Q, A);
  Q.Ints.insert(Q.Ints.end(), {X, Y, NoJustify ? 1 : 0});
  PushRect(Q, B);
  WriteRecord(Q);
}

void TOlmOlmFile::Draw(Integer X, Integer Y, TGraphic* Picture) {
  if (!Picture) return;
  TMemoryStream M;
  Picture->SaveToStream(&M);
  // A picture that saves no bytes leaves no record, just as a null one does.
  if (M.Size() == 0) return;
  TOlmRecord Q = Rec(32, {X, Y, PictureKind(Picture)});
  Q.Blob = StreamBytes(&M);
  WriteRecord(Q);
}

void TOlmOlmFile::StretchDraw(const TRect& R, TGraphic* Picture) {
  if (!Picture) return;
  TMemoryStream M;
  Picture->SaveToStream(&M);
  if (M.Size() == 0) return;
  TOlmRecord Q = Rec(33, {});
  PushRect(Q, R);
  Q.Ints.push_back(PictureKind(Picture));
  Q.Blob = StreamBytes(&M);
  WriteRecord(Q);
}

void TOlmOlmFile::DrawBitmap(Integer X, Integer Y, TStream* Bitmap) {
  TOlmRecord Q = Rec(38, {X, Y});
  Q.Blob = StreamBytes(Bitmap);
  WriteRecord(Q);
}

void TOlmOlmFile::StretchDrawBitmap(const TRect& R, TStream* Bitmap) {
  TOlmRecord Q = Rec(39, {});
  PushRect(Q, R);
  Q.Blob = StreamBytes(Bitmap);
  WriteRecord(Q);
}

// ---- Whole files ------------------------------------------------------------------------------------------

void TOlmOlmFile::SaveToStream(TStream* Target) {
  // While recording, the last page has no page end yet, and LoadFromStream would refuse such a
  // file.
  if (Recording) return;
  WriteFileTo(Target, PrinterSetup);
}

void TOlmOlmFile::SaveToFile(const std::string& Name) {
  if (Recording) return;
  SaveFileReplacing(Name, [&](TStream* S) { SaveToStream(S); });
}

void TOlmOlmFile::LoadFromFile(const std::string& Name) {
  TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&F);
}

// The old contents go first, so after an exception the object has no pages and PercentDone is 0.
// Input with another format mark is no error: the method returns with no pages and no Stream, and
// the caller has to look at those. Input shorter than the 7 bytes needed to read the mark is
// reported as damaged.
void TOlmOlmFile::LoadFromStream(TStream* Input) {
  Clear();
  PercentDone = 0;
  // The whole input is checked before anything is kept.
  std::vector<Byte> In;
  {
    const Int64 Start = Input->Position();
    const Int64 Size = Input->Size() - Start;
    if (Size > 0x7FFFFFFF) Damaged("file too large", 0);
    In.resize(static_cast<size_t>(std::max<Int64>(Size, 0)));
    if (!In.empty()) In.resize(static_cast<size_t>(Input->Read(In.data(), static_cast<Integer>(In.size()))));
  }
  const Int64 N = static_cast<Int64>(In.size());
  const Byte* D = In.data();
  if (N >= 7 && static_cast<Integer>(GetLE32(D + 3)) != OlmFormatMark) return;  // not a page file
  if (N < OlmHeaderSize) Damaged("header runs past the end", 0);
  if (N < OlmHeaderSize + OlmCountsSize) Damaged("counts run past the end", OlmHeaderSize);
  const float V = FloatFromLE(D + 7);
  const Integer PageCount = static_cast<Integer>(GetLE32(D + 116));
  const Integer ObjectCount = GetLE16(D + 120);
  Int64 Pos = OlmHeaderSize + OlmCountsSize;
  // The header's printer setup.
  Int64 SetupAt = Pos, SetupLen = 0;
  if (V < 4.0f) {
    SetupLen = V < 3.0f ? TOlmPrinterSetup::FixedRecordSize - 1 : TOlmPrinterSetup::FixedRecordSize;
    if (N - Pos < SetupLen) Damaged("setup record runs past the end", Pos);
    Pos += SetupLen;
  } else {
    // Two bytes of code and four of length stand before the body, so a stored length of 40 gives a
    // SetupLen of 46.
    if (N - Pos < 6) Damaged("setup record runs past the end", Pos);
    const Integer L = static_cast<Integer>(GetLE32(D + Pos + 2));
    if (L < 0 || L > N - Pos - 6) Damaged("setup record length out of range", Pos + 2);
    SetupLen = 6 + L;
    Pos += SetupLen;
  }
  if (N - Pos < 4) Damaged("user data runs past the end", Pos);
  const Integer UserLen = static_cast<Integer>(GetLE32(D + Pos));
  // A negative length passes this test and counts as no user data; Pos then moves past the length
  // field alone.
  if (UserLen > N - Pos - 4) Damaged("user data runs past the end", Pos);
  const Int64 UserAt = Pos + 4;
  Pos = UserAt + std::max(UserLen, 0);
  if (PageCount < 0) Damaged("page count out of range", 116);
  // Multiplied as Int64: in 32 bits a count of 1073741824 times 4 would wrap to 0 and pass the
  // test.
  if (static_cast<Int64>(PageCount) * 4 > N - Pos) Damaged("page offsets run past the end", Pos);
  const Int64 OffsetsAt = Pos;
  Pos += static_cast<Int64>(PageCount) * 4;
  struct ObjectAt {
    Integer Kind;
    Int64 At;
  };
  std::vector<ObjectAt> ObjectPlaces;
  for (Integer I = 0; I < ObjectCount; ++I) {
    if (N - Pos < 2) Damaged("object table runs past the end", Pos);
    const Integer Kind = GetLE16(D + Pos);
    // Only the kind tells the size, so an unknown one ends the loading: the next entry could not
    // be found. Including the kind, a font takes 52 bytes, a pen 10 and a brush 7.
    const Integer Size = Kind == 1 ? FontDataSize : Kind == 2 ? PenDataSize : Kind == 3 ? BrushDataSize : -1;
    if (Size < 0) Damaged("unknown object kind " + std::to_string(Kind), Pos);
    if (N - Pos - 2 < Size) Damaged("object table runs past the end", Pos);
    ObjectPlaces.push_back({Kind, Pos + 2});
    Pos += 2 + Size;
  }
  const Int64 RecordsAt = Pos;
  const Int64 RecordsSize = N - RecordsAt;
  // Every page once: ascending offsets inside the record stream, setup, page start, records of the
  // table, page end, before the next page begins.
  std::vector<Integer> Offsets(static_cast<size_t>(PageCount));
  for (Integer I = 0; I < PageCount; ++I) {
    Offsets[I] = static_cast<Integer>(GetLE32(D + OffsetsAt + 4 * I));
    // Equal offsets are refused along with falling ones, so Limit below lies beyond the page's
    // start for every page.
    if (Offsets[I] < 0 || Offsets[I] >= RecordsSize || (I > 0 && Offsets[I] <= Offsets[I - 1]))
      Damaged("page offset out of range", OffsetsAt + 4 * I);
  }
  TOlmRecord R;
  std::string Reason;
  for (Integer I = 0; I < PageCount; ++I) {
    // Records are parsed against the next page's offset, so one that would reach across the border
    // is reported as running past the end.
    const Int64 Limit = I + 1 < PageCount ? Offsets[I + 1] : RecordsSize;
    Int64 P = Offsets[I];
    Integer Index = 0;
    bool Ended = false;
    while (P < Limit) {
      Int64 Used = 0, FaultAt = 0;
      if (!ParseRecord(D + RecordsAt + P, Limit - P, V, R, Used, Reason, FaultAt))
        Damaged(Reason, RecordsAt + P + FaultAt);
      if (Index == 0 && R.Code != 101 && R.Code != 100) Damaged("page does not begin with a setup record", RecordsAt + P);
      if (Index == 1 && R.Code != 5) Damaged("page start missing", RecordsAt + P);
      if (R.Code == 4 && (R.Ints[0] < 0 || R.Ints[0] >= ObjectCount))
        Damaged("select of a missing object " + std::to_string(R.Ints[0]), RecordsAt + P);
      P += Used;
      ++Index;
      // Index has been raised already: in the shortest page, made of setup, page start and page
      // end, it is 3 here. Bytes between the page end and the next page's offset are not looked
      // at.
      if (R.Code == 6 && Index > 2) {
        Ended = true;
        break;
      }
    }
    if (!Ended) Damaged("page end missing", RecordsAt + std::min(P, Limit));
  }

  // Everything checked: keep it.
  std::memcpy(Header.data(), D, OlmHeaderSize);
  std::memcpy(Counts.data(), D + OlmHeaderSize, OlmCountsSize);
  const char* Desc = reinterpret_cast<const char*>(Header.data() + 15);
  Description.assign(Desc, strnlen(Desc, OlmDescriptionLength + 1));
  if (V < 4.0f) {
    std::memset(OldSetup.data(), 0, OldSetup.size());
    std::memcpy(OldSetup.data(), D + SetupAt, static_cast<size_t>(SetupLen));
    if (V < 3.0f) OldSetup[36] = 1;
    PrinterSetup.AssignFixedRecord(OldSetup.data());
  } else {
    TMemoryStream S;
    // ReadRecord gets the record from its length on, without the two code bytes; GetPageSetup
    // likewise reads the code itself before it calls ReadFromFile.
    S.WriteBuffer(D + SetupAt + 2, static_cast<Integer>(SetupLen - 2));
    S.SetPosition(0);
    PrinterSetup.ReadRecord(&S);
  }
  UserData.Clear();
  if (UserLen > 0) UserData.WriteBuffer(D + UserAt, UserLen);
  for (Integer Off : Offsets) AddPage(Off);
  for (const ObjectAt& O : ObjectPlaces) {
    auto E = std::make_unique<TOlmOlmFileObject>();
    E->Kind = FileKindToMemory(O.Kind);
    if (O.Kind == 1) std::memcpy(E->FontData.data(), D + O.At, FontDataSize);
    else if (O.Kind == 2) std::memcpy(E->PenData.data(), D + O.At, PenDataSize);
    else std::memcpy(E->BrushData.data(), D + O.At, BrushDataSize);
    Objects.push_back(std::move(E));
  }
  Stream = std::make_unique<TOlmStream>();
  if (RecordsSize > 0) Stream->WriteBuffer(D + RecordsAt, static_cast<Integer>(RecordsSize));
  Stream->SetPosition(0);
  PercentDone = 100;
}

// Gives the setup a page was recorded with. While recording, the open page is not counted: with
// three entries in Pages, a request for page 5 yields page 2, and one for page 0 yields page 1.
// Without a page to read, Setup receives PrinterSetup and the result is False. A record of another
// code also gives False, but Setup is then left as it was.
bool TOlmOlmFile::GetPageSetup(TOlmPrinterSetup& Setup, Integer Page) {
  const Integer Count = Pages.Count();
  if (Count == 0 || (Recording && Count < 2) || !Stream) {
    Setup.Assign(PrinterSetup);
    return false;
  }
  Page = std::max(Page, 1);
  Page = std::min(Page, Recording ? Count - 1 : Count);
  const Int64 Saved = Stream->Position();
  Stream->SetPosition(Pages.Items(Page - 1)->Position);
  bool Result = false;
  Byte B[2];
  if (Stream->Read(B, 2) == 2) {
    const Integer Code = GetLE16(B);
    if (Code == 100) {
      Byte Fixed[TOlmPrinterSetup::FixedRecordSize];
      if (Stream->Read(Fixed, sizeof Fixed) == static_cast<Integer>(sizeof Fixed)) {
        Setup.AssignFixedRecord(Fixed);
        Result = true;
      }
    } else if (Code == 101) {
      Result = Setup.ReadFromFile(Stream.get());
    }
  }
  // Recording goes on at the old position; left elsewhere, the next record would overwrite earlier
  // ones.
  Stream->SetPosition(Saved);
  return Result;
}

// ---- The text dump -----------------------------------------------------------------------------------------

namespace {

// Body is a list of two-byte tags, each followed by a value whose size depends on the tag: four
// bytes for 2 and 3, one for 12, a length and a text for 13, two for the others from 0 to 11. The
// bytes 01 00 02 00 give "L=4 1:2". A value that is cut short ends the list behind its tag.
std::string DumpSetupBody(const std::vector<Byte>& Body) {
  std::string Out = "L=" + std::to_string(Body.size());
  size_t P = 0;
  while (P + 2 <= Body.size()) {
    const Integer Tag = static_cast<SmallInt>(GetLE16(Body.data() + P));
    P += 2;
    Out += " " + std::to_string(Tag) + ":";
    if (Tag == 2 || Tag == 3) {
      if (P + 4 > Body.size()) break;
      Out += std::to_string(static_cast<Integer>(GetLE32(Body.data() + P)));
      P += 4;
    } else if (Tag == 12) {
      if (P + 1 > Body.size()) break;
      Out += std::to_string(Body[P]);
      P += 1;
    } else if (Tag == 13) {
      if (P + 2 > Body.size()) break;
      const size_t Len = static_cast<size_t>(std::max<Integer>(0, static_cast<SmallInt>(GetLE16(Body.data() + P))));
      P += 2;
      if (P + Len > Body.size()) break;
      Out += Quote(std::string(reinterpret_cast<const char*>(Body.data() + P), Len));
      P += Len;
    } else if (Tag >= 0 && Tag <= 11) {
      if (P + 2 > Body.size()) break;
      Out += std::to_string(static_cast<SmallInt>(GetLE16(Body.data() + P)));
      P += 2;
    } else {
      // The size of an unknown tag's value cannot be told, so the remainder is shown as hex and
      // the walk ends.
      Out += Hex(Body.data() + P, Body.size() - P);
      break;
    }
  }
  return Out;
}

std::string DumpFixed(const Byte* F) {
  TOlmPrinterSetup S;
  S.AssignFixedRecord(F);
  char Buf[200];
  std::snprintf(Buf, sizeof Buf, "orientation=%d paper=%d length=%g width=%g scale=%d copies=%d bin=%d quality=%d color=%d duplex=%d yres=%d tt=%d collate=%d",
                S.Orientation(), S.PaperSize(), S.PaperLength(), S.PaperWidth(), S.Scale(), S.Copies(),
                S.DefaultSource(), S.PrintQuality(), S.Color(), S.Duplex(), S.YResolution(), S.TTOption(),
                S.Collate() ? 1 : 0);
  return Buf;
}

// R has to come from a successful ParseRecord, because L is not tested and Ints is read without a
// bounds check. A line to 10, 20 gives "24 line x=10 y=20". Of a blob the size and at most the
// first 16 bytes are shown.
std::string DumpRecord(const TOlmRecord& R) {
  const TOlmRecordLayout* L = OlmRecordLayout(R.Code);
  std::string Out = std::to_string(R.Code) + " " + L->Name;
  size_t I = 0;
  for (const TOlmField& F : L->Fields) {
    Out += " ";
    Out += F.Name;
    Out += "=";
    switch (F.Kind) {
      case fkRect:
      case fkRectB:
        Out += "(" + std::to_string(R.Ints[I]) + "," + std::to_string(R.Ints[I + 1]) + "," +
               std::to_string(R.Ints[I + 2]) + "," + std::to_string(R.Ints[I + 3]) + ")";
        I += 4;
        break;
      case fkString: Out += Quote(R.Text); break;
      case fkBlob: Out += std::to_string(R.Blob.size()) + ":" + Hex(R.Blob.data(), std::min<size_t>(R.Blob.size(), 16)); break;
      case fkPoints:
        Out += std::to_string(R.Points.size());
        for (const TPoint& P : R.Points) Out += " " + std::to_string(P.X) + "," + std::to_string(P.Y);
        break;
      case fkSetup: Out += DumpSetupBody(R.Blob); break;
      case fkFixed37: Out += DumpFixed(R.Blob.data()); break;
      default: Out += std::to_string(R.Ints[I++]); break;
    }
  }
  return Out;
}

}  // namespace

std::string TOlmOlmFile::Dump() {
  std::ostringstream O;
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.2f", static_cast<double>(Version()));
  O << "OLM version " << Buf << " description " << Quote(Description) << " pages " << Pages.Count()
    << " objects " << Objects.size() << " ppi " << XPixelsPerInch() << "x" << YPixelsPerInch() << "\n";
  {
    TMemoryStream S;
    PrinterSetup.WriteRecord(&S);
    const Byte* P = static_cast<const Byte*>(S.Memory());
    // The first 6 bytes are the record's code and length, which DumpSetupBody does not expect.
    O << "setup " << DumpSetupBody(std::vector<Byte>(P + 6, P + S.Size())) << "\n";
  }
  O << "userdata " << UserData.Size() << ":" << Hex(static_cast<const Byte*>(UserData.Memory()), static_cast<size_t>(UserData.Size())) << "\n";
  for (size_t I = 0; I < Objects.size(); ++I) {
    const TOlmOlmFileObject& E = *Objects[I];
    O << "object " << I << " ";
    if (E.Kind == TOlmOlmFileObject::okFont) {
      const Byte* F = E.FontData.data();
      const char* Face = reinterpret_cast<const char*>(F + 18);
      // The unary plus turns a Byte into an int; without it the output would show a character.
      O << "font color=" << static_cast<Integer>(GetLE32(F)) << " size=" << static_cast<SmallInt>(GetLE16(F + 4))
        << " italic=" << +F[6] << " underline=" << +F[7] << " strikeout=" << +F[8]
        << " escapement=" << static_cast<SmallInt>(GetLE16(F + 9)) << " weight=" << static_cast<SmallInt>(GetLE16(F + 11))
        << " charset=" << +F[13] << " out=" << +F[14] << " clip=" << +F[15] << " quality=" << +F[16]
        << " pitch=" << +F[17] << " face=" << Quote(std::string(Face, strnlen(Face, 32)));
    } else if (E.Kind == TOlmOlmFileObject::okPen) {
      const Byte* P = E.PenData.data();
      O << "pen color=" << static_cast<Integer>(GetLE32(P)) << " style=" << +P[4]
        << " width=" << static_cast<SmallInt>(GetLE16(P + 5)) << " mode=" << +P[7];
    } else if (E.Kind == TOlmOlmFileObject::okBrush) {
      const Byte* B = E.BrushData.data();
      O << "brush color=" << static_cast<Integer>(GetLE32(B)) << " style=" << +B[4];
    } else {
      O << "empty";
    }
    O << "\n";
  }
  if (!Stream) return O.str();
  const Int64 Saved = Stream->Position();
  std::vector<Byte> All(static_cast<size_t>(Stream->Size()));
  Stream->SetPosition(0);
  if (!All.empty()) All.resize(static_cast<size_t>(Stream->Read(All.data(), static_cast<Integer>(All.size()))));
  Stream->SetPosition(Saved);
  const float V = Version();
  for (Integer I = 0; I < Pages.Count(); ++I) {
    const Int64 Start = Pages.Items(I)->Position;
    const Int64 Limit = I + 1 < Pages.Count() ? Pages.Items(I + 1)->Position : static_cast<Int64>(All.size());
    O << "page " << (I + 1) << " @" << Start << "\n";
    Int64 P = Start;
    TOlmRecord R;
    std::string Reason;
    while (P >= 0 && P < Limit) {
      Int64 Used = 0, FaultAt = 0;
      // A record that cannot be parsed ends the lines of this page only; the next page starts from
      // its own offset and is still listed.
      if (!ParseRecord(All.data() + P, Limit - P, V, R, Used, Reason, FaultAt)) {
        O << "  ! " << Reason << "\n";
        break;
      }
      O << "  " << DumpRecord(R) << "\n";
      P += Used;
      if (R.Code == 6) break;
    }
  }
  return O.str();
}
