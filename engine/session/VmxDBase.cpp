#include "engine/session/VmxDBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/session/VmxSession.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/Exceptions.h"

namespace {

constexpr Byte DbfEndOfDescriptors = 0x0D;
constexpr Byte DbfEndOfFile = 0x1A;
constexpr Integer DbfDescriptorSize = 32;
// The open mode of the dBase files: read-write for the export's new files, read for the import.
constexpr Byte DbfWriteMode = 2;
constexpr Byte DbfReadMode = 0;

// Name with extension Ext, unless its extension is Ext already in another case (a file "x.dbf" on
// a file system that tells cases apart stays "x.dbf").
std::string WithExtension(const std::string& Name, const std::string& Ext) {
  if (HasFileExt(Name, Ext)) return Name;
  const std::size_t slash = Name.find_last_of("/\\");
  const std::size_t dot = Name.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? Name.substr(0, dot) : Name) + Ext;
}

// Calls Progress every Total div 20 positions (at least every one); True when it asks to cancel.
bool ProgressCancels(const TDBaseProgress& Progress, Integer Position, Integer Total) {
  if (!Progress) return false;
  const Integer step = std::max<Integer>(1, Total / 20);
  return Position % step == 0 && Progress(Position, Total) == 1;
}

SmallInt RecordError(TVmxSession& S, Integer Code, const std::string& Arg) {
  S.Services->SetError(Code, Arg);
  return SmallInt(Code);
}

// ---- Export --------------------------------------------------------------------------------------

struct TExportColumn {
  int Column = 0;
  Byte EngineType = 0;
  char Type = 'C';
  Byte Length = 0;
  Byte Decimals = 0;
  std::string Name;
};

// The dBase name of a column: identifier characters only, umlauts expanded, at most 10, upper case.
std::string DbfColumnName(const std::string& Name) {
  std::string n = ExtractIdentifier(Name).substr(0, 11);
  ExpandUmlauts(n);
  if (n.size() > 10) n.resize(10);
  UpperCaseShort(n);
  return n;
}

// The dBase column for an engine column; False for a type no dBase III file can hold.
bool MapToDbf(const TVmxFieldDesc& D, TExportColumn& C) {
  C.EngineType = D.FieldType;
  C.Decimals = 0;
  switch (D.FieldType) {
    case vftChar: C.Type = 'C'; C.Length = 1; return true;
    case vftString: C.Type = 'C'; C.Length = Byte(std::clamp(FieldValueBytes(D) - 1, 1, 255)); return true;
    case vftSmallInt: C.Type = 'N'; C.Length = 6; return true;
    case vftFloat: {
      // The display width keeps the precision: high 4 bits the width, low 4 bits the decimals. A
      // dBase number needs room for a digit and the point besides its decimals.
      C.Type = 'N';
      C.Length = Byte(std::max(1, (D.Width >> 4) & 0x0F));
      C.Decimals = Byte(std::min<int>(D.Width & 0x0F, std::max(0, C.Length - 2)));
      return true;
    }
    case vftByte: C.Type = 'N'; C.Length = 3; return true;
    case vftBoolean: C.Type = 'L'; C.Length = 1; return true;
    case vftDate: C.Type = 'D'; C.Length = 8; return true;
    case vftMemo:
    case vftWideMemo: C.Type = 'M'; C.Length = 10; return true;
    case vftEnum: C.Type = 'C'; C.Length = 40; return true;
    case vftAutoInc:
    case vftLink: C.Type = 'N'; C.Length = 10; return true;
    case vftBlob: C.Type = 'C'; C.Length = 9; return true;
    case vftTime: C.Type = 'C'; C.Length = 5; return true;
    case vftInteger: C.Type = 'N'; C.Length = 11; return true;
    case vftWideString:
      C.Type = 'C';
      C.Length = Byte(std::clamp(FieldValueBytes(D) / 2 - 1, 1, 255));
      return true;
    default: return false;
  }
}

// Text cut or blank-padded on the right to Width.
void PutLeft(std::string& Out, std::string_view Text, int Width) {
  const std::size_t n = std::min<std::size_t>(Text.size(), std::size_t(Width));
  Out.append(Text.substr(0, n));
  Out.append(std::size_t(Width) - n, ' ');
}

// Text right-aligned in Width; a text too wide for the column fills it with "*", as dBase marks a
// number that does not fit.
void PutRight(std::string& Out, std::string_view Text, int Width) {
  if (int(Text.size()) > Width) {
    Out.append(std::size_t(Width), '*');
    return;
  }
  Out.append(std::size_t(Width) - Text.size(), ' ');
  Out.append(Text);
}

// X with Decimals decimals in Width characters; when it does not fit, with fewer decimals.
void PutFloat(std::string& Out, double X, int Width, int Decimals) {
  if (std::isfinite(X)) {
    for (int d = Decimals; d >= 0; --d) {
      char buf[400];
      const int n = std::snprintf(buf, sizeof buf, "%.*f", d, X);
      if (n > 0 && n <= Width) {
        PutRight(Out, std::string_view(buf, std::size_t(n)), Width);
        return;
      }
    }
  }
  Out.append(std::size_t(Width), '*');
}

std::string ToOem(std::string S) {
  for (char& c : S) c = AnsiToOemChar(c);
  return S;
}

// Appends the memo Text to Out as a new chain starting at block Next (advanced past it): the text,
// at least one 0x1A after it (a text that fills its last block exactly gets another block, so that a
// reader always finds its end), 0x1A up to the end of its last block.
void AppendDbtMemo(std::string& Out, Integer& Next, const std::string& Text) {
  const std::size_t bs = std::size_t(TDbfReader::DbtBlockSize);
  const std::size_t blocks = Text.size() / bs + 1;
  Out += Text;
  Out.append(blocks * bs - Text.size(), char(DbfEndOfFile));
  Next += Integer(blocks);
}

// Writes Data at Position in transfers the stream takes (at most 65535 bytes each); False on a
// failure.
bool WriteAll(TVmxStream& F, Int64 Position, const std::string& Data) {
  constexpr std::size_t chunk = 65024;
  for (std::size_t off = 0; off < Data.size(); off += chunk) {
    const std::size_t n = std::min(chunk, Data.size() - off);
    if (F.WriteAt(Position + Int64(off), Word(n), 0, Data.data() + off) != 0) return false;
  }
  return true;
}

class TExport {
 public:
  TExport(TVmxSession& S, TVmxRelation& R, std::string DbfName, const TDBaseProgress& P)
      : FS(S), FR(R), FDbfName(std::move(DbfName)), FProgress(P) {}

  // 0 or the recorded error number.
  SmallInt Run(Integer FieldCount);

 private:
  SmallInt BuildColumns(Integer FieldCount);
  SmallInt CreateFiles();
  SmallInt WriteRecord(Integer N);
  // Writes the records and memos gathered so far, then the record count.
  SmallInt FlushBatch();
  SmallInt Finish();
  void EraseFiles();

  TVmxSession& FS;
  TVmxRelation& FR;
  std::string FDbfName;
  std::string FDbtName;
  const TDBaseProgress& FProgress;
  std::vector<TExportColumn> FColumns;
  bool FHasMemo = false;
  Word FRecordSize = 1;
  Word FHeaderSize = 0;
  Integer FWritten = 0;
  Integer FNextBlock = 1;
  // Records and memo blocks go out in batches of about this many bytes: one transfer instead of
  // three per record. The record count is rewritten after each batch, so the file on disk never
  // counts a record it does not hold.
  static constexpr std::size_t BatchBytes = 60000;
  std::string FDbfBatch;
  Int64 FDbfBatchAt = 0;
  std::string FDbtBatch;
  Int64 FDbtBatchAt = 0;
  TVmxOldLowFile FDbf;
  TVmxOldLowFile FDbt;
};

SmallInt TExport::BuildColumns(Integer FieldCount) {
  const Integer count = FieldCount <= 0 ? FR.ColumnCount() : std::min(FieldCount, FR.ColumnCount());
  Integer recordSize = 1;
  for (int c = 1; c <= count; ++c) {
    TVmxFieldDesc d;
    FR.GetFieldDesc(c, d);
    if (!FieldHasStorage(d)) continue;
    TExportColumn col;
    col.Column = c;
    if (!MapToDbf(d, col)) return RecordError(FS, 152, "");
    std::string name;
    FR.GetColumnName(c, name);
    col.Name = DbfColumnName(name);
    if (col.Type == 'M') FHasMemo = true;
    recordSize += col.Length;
    FColumns.push_back(col);
  }
  const Integer headerSize = DbfDescriptorSize * Integer(FColumns.size()) + 33;
  if (recordSize > 0xFFFF || headerSize > 0xFFFF) return RecordError(FS, 152, "");
  FRecordSize = Word(recordSize);
  FHeaderSize = Word(headerSize);
  return 0;
}

SmallInt TExport::CreateFiles() {
  std::string h(FHeaderSize + 1u, '\0');
  Byte* p = reinterpret_cast<Byte*>(h.data());
  p[0] = FHasMemo ? 0x83 : 0x03;
  p[1] = 90;
  p[2] = 6;
  p[3] = 26;
  LePutWord(p + 8, FHeaderSize);
  LePutWord(p + 10, FRecordSize);
  Integer offset = 1;
  for (std::size_t k = 0; k < FColumns.size(); ++k) {
    Byte* d = p + DbfDescriptorSize * (k + 1);
    const TExportColumn& c = FColumns[k];
    std::memcpy(d, c.Name.data(), std::min<std::size_t>(c.Name.size(), 10));
    d[11] = Byte(c.Type);
    LePutInteger(d + 12, offset);
    d[16] = c.Length;
    d[17] = c.Decimals;
    offset += c.Length;
  }
  p[FHeaderSize - 1] = DbfEndOfDescriptors;
  p[FHeaderSize] = DbfEndOfFile;
  if (FDbf.CreateNew(FDbfName, DbfWriteMode, 15) != 0 || FDbf.WriteAt(0, Word(h.size()), 0, h.data()) != 0)
    return RecordError(FS, 3, FDbfName);
  if (FHasMemo) {
    FDbtBatchAt = TDbfReader::DbtBlockSize;
    FDbtName = FDbfName.substr(0, FDbfName.size() - 4) + ".dbt";
    const std::string block0(std::size_t(TDbfReader::DbtBlockSize), '\0');
    if (FDbt.CreateNew(FDbtName, DbfWriteMode, 15) != 0 ||
        FDbt.WriteAt(0, Word(block0.size()), 0, block0.data()) != 0)
      return RecordError(FS, 3, FDbfName);
  }
  return 0;
}

SmallInt TExport::WriteRecord(Integer N) {
  std::string rec;
  rec.reserve(std::size_t(FRecordSize) + 1);
  rec.push_back(' ');
  const Byte* buf = FR.RecordBuffer();
  for (const TExportColumn& c : FColumns) {
    bool has = false;
    switch (c.Type) {
      case 'N': {
        if (c.EngineType == vftFloat) {
          double x = 0;
          FR.GetFieldValue(buf, c.Column, has, 8, &x, 2);
          if (has) PutFloat(rec, x, c.Length, c.Decimals);
          else rec.append(c.Length, ' ');
        } else {
          Integer x = 0;
          FR.GetFieldValue(buf, c.Column, has, 4, &x, 1);
          if (has || c.EngineType == vftAutoInc || c.EngineType == vftLink) PutRight(rec, std::to_string(x), c.Length);
          else rec.append(c.Length, ' ');
        }
        break;
      }
      case 'L': {
        Integer x = 0;
        FR.GetFieldValue(buf, c.Column, has, 4, &x, 1);
        rec.push_back(x != 0 ? 'T' : 'F');
        break;
      }
      case 'D': {
        Integer x = 0;
        FR.GetFieldValue(buf, c.Column, has, 4, &x, 1);
        const int y = x >> 9, m = (x >> 5) & 15, d = x & 31;
        char t[16];
        if (x > 0 && y <= 9999) {
          std::snprintf(t, sizeof t, "%04d%02d%02d", y, m, d);
          rec.append(t, 8);
        } else {
          rec.append(8, ' ');
        }
        break;
      }
      case 'M': {
        std::string text;
        Integer r = 0;
        if (c.EngineType == vftWideMemo) {
          std::u16string w;
          r = FR.ReadBlobWide(buf, c.Column, w);
          text = Utf16ToCp1252(w);
        } else {
          r = FR.ReadMemo(buf, c.Column, false, -1, text);
        }
        if (r < 0) return RecordError(FS, 2, FR.DataFile->GetFullName());
        char t[16];
        std::snprintf(t, sizeof t, "%10d", FNextBlock);
        rec.append(t, 10);
        AppendDbtMemo(FDbtBatch, FNextBlock, ToOem(text));
        break;
      }
      default: {  // C
        char t[260] = {};
        FR.GetFieldValue(buf, c.Column, has, sizeof t, t, 3);
        PutLeft(rec, ToOem(t), c.Length);
        break;
      }
    }
  }
  if (FDbfBatch.empty()) FDbfBatchAt = Int64(FHeaderSize) + Int64(N - 1) * FRecordSize;
  FDbfBatch += rec;
  FWritten = N;
  if (FDbfBatch.size() >= BatchBytes || FDbtBatch.size() >= BatchBytes) return FlushBatch();
  return 0;
}

SmallInt TExport::FlushBatch() {
  if (!FDbtBatch.empty()) {
    if (!WriteAll(FDbt, FDbtBatchAt, FDbtBatch)) return RecordError(FS, 3, FDbfName);
    FDbtBatchAt += Int64(FDbtBatch.size());
    FDbtBatch.clear();
  }
  if (!FDbfBatch.empty()) {
    // The records, the end mark after the last of them, and the count that makes them visible.
    FDbfBatch.push_back(char(DbfEndOfFile));
    Byte count[4];
    LePutInteger(count, FWritten);
    if (!WriteAll(FDbf, FDbfBatchAt, FDbfBatch) || FDbf.WriteAt(4, 4, 0, count) != 0)
      return RecordError(FS, 3, FDbfName);
    FDbfBatch.clear();
  }
  return 0;
}

SmallInt TExport::Finish() {
  const SmallInt r = FlushBatch();
  if (r != 0) return r;
  Byte b[4];
  if (FHasMemo) {
    LePutInteger(b, FNextBlock);
    if (FDbt.WriteAt(0, 4, 0, b) != 0) return RecordError(FS, 3, FDbfName);
  }
  // An empty table: the count 0 and the end mark right after the header.
  LePutInteger(b, FWritten);
  const Byte eof = DbfEndOfFile;
  if (FDbf.WriteAt(4, 4, 0, b) != 0 ||
      FDbf.WriteAt(Int64(FHeaderSize) + Int64(FWritten) * FRecordSize, 1, 0, &eof) != 0)
    return RecordError(FS, 3, FDbfName);
  return 0;
}

void TExport::EraseFiles() {
  if (FHasMemo && FDbt.Created()) FDbt.DeleteFile();
  if (FDbf.Created()) FDbf.DeleteFile();
}

SmallInt TExport::Run(Integer FieldCount) {
  SmallInt r = BuildColumns(FieldCount);
  if (r != 0) return r;
  r = CreateFiles();
  if (r == 0) {
    if (FR.LockRead() != 0) {
      r = RecordError(FS, 2, FR.DataFile->GetFullName());
    } else {
      const Integer total = FR.GetRecordCount();
      SmallInt st = 0;
      Integer n = 0;
      for (Integer rec = FR.FirstLastRecNo(true, st); st == 0 && rec > 0; rec = FR.NextPriorRecNo(true, st)) {
        ++n;
        if (ProgressCancels(FProgress, n, total)) {
          r = RecordError(FS, 114, "");
          break;
        }
        if (FR.GoToRecord(rec) != 0) {
          r = RecordError(FS, 2, FR.DataFile->GetFullName());
          break;
        }
        r = WriteRecord(n);
        if (r != 0) break;
      }
      if (r == 0 && st != 0 && st != 1) r = RecordError(FS, 2, FR.DataFile->GetFullName());
      FR.UnlockRead();
      if (r == 0 && FProgress) FProgress(total, total);
      if (r == 0) r = Finish();
    }
  }
  FDbt.CloseFile();
  FDbf.CloseFile();
  // A cancelled or failed export leaves no half-written dBase files behind.
  if (r != 0) EraseFiles();
  return r;
}

// ---- Import --------------------------------------------------------------------------------------

// The engine type of a dBase column; raises for a type the engine cannot hold.
TFieldSpec MapFromDbf(const TDbfColumn& C) {
  TFieldSpec s;
  SetSpecText(s.Name, sizeof s.Name, C.Name);
  switch (C.Type) {
    case 'C':
      s.FieldType = C.Length == 1 ? vftChar : vftString;
      s.Size = C.Length;
      break;
    case 'D': s.FieldType = vftDate; break;
    case 'N':
    case 'F':
      if (C.Decimals > 0 || C.Length > 8) {
        // The table's Float keeps the decimals (0..15); the value itself is a double.
        s.FieldType = vftFloat;
        s.Size = SmallInt(std::min<int>(C.Decimals, 15));
      } else if (C.Length <= 4) {
        // SmallInt also for one and two digits: a Byte would lose the sign of "-5".
        s.FieldType = vftSmallInt;
      } else {
        s.FieldType = vftInteger;
      }
      break;
    case 'L': s.FieldType = vftBoolean; break;
    case 'M': s.FieldType = vftMemo; break;
    default: throw Exception("Unknown field type in table: " + std::string(1, C.Type));
  }
  return s;
}

// The packed date of a YYYYMMDD text; 0 for a blank or malformed one.
Integer DbfDate(const std::string& T) {
  if (T.size() < 8) return 0;
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  std::size_t p = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < len[k]; ++i, ++p) {
      if (T[p] < '0' || T[p] > '9') return 0;
      v[k] = v[k] * 10 + (T[p] - '0');
    }
  }
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return 0;
  return v[0] * 512 + v[1] * 32 + v[2];
}

class TImport {
 public:
  TImport(TVmxSession& S, std::string DbfName, std::string TableName, bool Convert, const TDBaseProgress& P)
      : FS(S), FDbfName(std::move(DbfName)), FTableName(std::move(TableName)), FConvert(Convert), FProgress(P) {}
  SmallInt Run();

 private:
  void OpenMemoFile();
  SmallInt CopyRecords(TVmxRelation& R);
  SmallInt ConvertRecord(TVmxRelation& R, const std::string& Rec);

  TVmxSession& FS;
  std::string FDbfName;
  std::string FTableName;
  bool FConvert;
  const TDBaseProgress& FProgress;
  TDbfReader FReader;
  TVmxOldLowFile FDbf;
  TVmxOldLowFile FMemo;
  std::vector<TFieldSpec> FSpecs;
};

void TImport::OpenMemoFile() {
  const std::string stem = FDbfName.substr(0, FDbfName.size() >= 3 ? FDbfName.size() - 3 : 0);
  for (const char* ext : {"DBT", "dbt", "FPT", "fpt"}) {
    if (FMemo.OpenFile(stem + ext, DbfReadMode) == 0) {
      FReader.SetMemoFile(&FMemo, ext[0] == 'F' || ext[0] == 'f');
      return;
    }
  }
}

SmallInt TImport::ConvertRecord(TVmxRelation& R, const std::string& Rec) {
  Byte* buf = R.RecordBuffer();
  for (std::size_t k = 0; k < FReader.Columns.size(); ++k) {
    const int col = int(k) + 1;
    std::string t = FReader.ColumnBytes(Rec, k);
    switch (FSpecs[k].FieldType) {
      case vftChar: {
        Byte b = t.empty() ? 0 : Byte(t[0]);
        if (FConvert) b = Byte(OemToAnsiChar(char(b)));
        R.SetColumnValue(buf, col, false, &b, 0);
        break;
      }
      case vftString: {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (FConvert) OemToAnsiShort(t);
        R.SetColumnValue(buf, col, false, t.c_str(), 3);
        break;
      }
      case vftBoolean: {
        const char c = t.empty() ? ' ' : t[0];
        const Integer b = (c == 'N' || c == 'F' || c == 'n' || c == 'f') ? 0 : 1;
        R.SetColumnValue(buf, col, false, &b, 1);
        break;
      }
      case vftDate: {
        Byte v[4];
        LePutInteger(v, DbfDate(t));
        R.SetColumnValue(buf, col, false, v, 0);
        break;
      }
      case vftFloat: {
        double x = 0;
        DbfNumber(t, x);
        R.SetColumnValue(buf, col, false, &x, 2);
        break;
      }
      case vftSmallInt:
      case vftInteger: {
        double x = 0;
        DbfNumber(t, x);
        Integer i = Integer(std::lround(std::clamp(x, -2147483647.0, 2147483647.0)));
        if (FSpecs[k].FieldType == vftSmallInt) i = std::clamp<Integer>(i, -32768, 32767);
        R.SetColumnValue(buf, col, false, &i, 1);
        break;
      }
      case vftMemo: {
        std::string text;
        if (FReader.ReadMemo(t, text) != 0) return RecordError(FS, 2, FDbfName);
        if (FConvert) {
          for (char& c : text) c = OemToAnsiChar(c);
        }
        if (text.empty()) {
          const Integer zero = 0;
          R.SetColumnValue(buf, col, false, &zero, 0);
        } else if (R.WriteMemo(buf, col, text) < 0) {
          return RecordError(FS, 3, R.DataFile->GetFullName());
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

SmallInt TImport::CopyRecords(TVmxRelation& R) {
  const Integer total = FReader.RecordCount;
  if (R.LockWrite() != 0) return RecordError(FS, 3, R.DataFile->GetFullName());
  SmallInt r = 0;
  std::string rec;
  for (Integer n = 1; n <= total && r == 0; ++n) {
    if (ProgressCancels(FProgress, n, total)) {
      r = RecordError(FS, 114, "");
      break;
    }
    if (FReader.ReadRecord(n, rec) != 0) {
      r = RecordError(FS, 2, FDbfName);
      break;
    }
    // A deleted record is left out.
    if (TDbfReader::IsDeleted(rec)) continue;
    R.DataFile->ClearRecord();
    r = ConvertRecord(R, rec);
    if (r != 0) {
      R.DiscardBlockWrites();
      break;
    }
    if (R.AppendRecord(false, 0) != 0) r = RecordError(FS, 3, R.DataFile->GetFullName());
  }
  R.FlushChanges(true);
  R.UnlockWrite();
  if (r == 0 && FProgress) FProgress(total, total);
  return r;
}

SmallInt TImport::Run() {
  TqzFileSystem* fs = FS.Services->FileSystem;
  const std::string tableFile = FS.TablePath(FTableName);
  if (fs != nullptr && fs->FileExists(tableFile)) {
    FS.Services->SetError(72, FTableName);
    return -1;
  }
  if (FDbf.OpenFile(FDbfName, DbfReadMode) != 0) return RecordError(FS, 1, FDbfName);
  const SmallInt h = FReader.Open(FDbf);
  if (h == 129) {
    RecordError(FS, 129, "");
    return 1;
  }
  if (h != 0) return RecordError(FS, h, FDbfName);
  for (const TDbfColumn& c : FReader.Columns) FSpecs.push_back(MapFromDbf(c));
  if (FReader.HasMemoColumn()) OpenMemoFile();
  if (FS.CreateTable(FTableName, FSpecs, nullptr, 2, 0, 0, "", "") != 0) return RecordError(FS, 3, FTableName);
  const TRelationHandle handle = FS.OpenTable(FTableName, "", false, SmallInt(0x00FF), 0);
  TVmxRelation* rel = handle > 0 ? FS.RelationOfSlot(TVmxSession::SlotOfHandle(handle)) : nullptr;
  SmallInt r = rel == nullptr ? RecordError(FS, 3, FTableName) : CopyRecords(*rel);
  if (rel != nullptr) FS.CloseRelation(TVmxSession::SlotOfHandle(handle), false);
  FMemo.CloseFile();
  FDbf.CloseFile();
  if (r != 0) {
    // The error stays the one recorded above, not the deletion's.
    const SmallInt lastError = FS.Services->LastError;
    const std::string lastText = FS.Services->LastErrorText;
    FS.DeleteTable(FTableName, "", 0);
    FS.Services->LastError = lastError;
    FS.Services->LastErrorText = lastText;
  }
  return r;
}

}  // namespace

// ---- Reader --------------------------------------------------------------------------------------

bool DbfNumber(const std::string& Field, double& Value) {
  Value = 0;
  std::string t;
  for (char c : Field)
    if (c != ' ') t.push_back(c);
  if (t.empty()) return true;
  const char* b = t.data();
  const char* e = b + t.size();
  if (*b == '+') ++b;
  double x = 0;
  const auto res = std::from_chars(b, e, x, std::chars_format::fixed);
  if (res.ec != std::errc() || res.ptr != e || !std::isfinite(x)) return false;
  Value = x;
  return true;
}

bool TDbfReader::HasMemoColumn() const {
  return std::any_of(Columns.begin(), Columns.end(), [](const TDbfColumn& C) { return C.Type == 'M'; });
}

SmallInt TDbfReader::Open(TVmxStream& Dbf) {
  FDbf = &Dbf;
  Columns.clear();
  const Int64 size = Dbf.Size();
  Byte h[32];
  if (size < 32 || Dbf.ReadAt(0, 32, 0, h) != 0) return 1;
  Version = h[0];
  if (Version != 0x03 && Version != 0x83 && Version != 0x8B && Version != 0xF5) return 129;
  const Cardinal count = LeGetCardinal(h + 4);
  HeaderSize = LeGetWord(h + 8);
  RecordSize = LeGetWord(h + 10);
  if (HeaderSize < 33 || HeaderSize > size || RecordSize < 2 || count > 0x7FFFFFFFu) return 1;
  // Every record the header counts must lie inside the file (the end mark may be missing).
  if (Int64(HeaderSize) + Int64(count) * RecordSize > size) return 1;
  RecordCount = Integer(count);
  const Integer n = (HeaderSize - 32) / DbfDescriptorSize;
  std::string area(std::size_t(n) * DbfDescriptorSize, '\0');
  if (n > 0 && Dbf.ReadAt(32, Word(area.size()), 0, area.data()) != 0) return 1;
  Integer offset = 1;
  for (Integer k = 0; k < n; ++k) {
    const Byte* d = reinterpret_cast<const Byte*>(area.data()) + k * DbfDescriptorSize;
    // The descriptors end at the 0x0D mark; a longer header may carry more after it.
    if (d[0] == DbfEndOfDescriptors) break;
    TDbfColumn c;
    const Byte* z = static_cast<const Byte*>(std::memchr(d, 0, 11));
    c.Name.assign(reinterpret_cast<const char*>(d), z == nullptr ? 11 : std::size_t(z - d));
    c.Type = char(d[11]);
    c.Length = d[16];
    c.Decimals = d[17];
    c.Offset = offset;
    if (c.Length == 0) return 1;
    offset += c.Length;
    if (offset > RecordSize) return 1;
    Columns.push_back(c);
  }
  if (Columns.empty()) return 1;
  return 0;
}

SmallInt TDbfReader::ReadRecord(Integer RecNo, std::string& Record) {
  if (FDbf == nullptr || RecNo < 1 || RecNo > RecordCount) return 2;
  Record.assign(RecordSize, '\0');
  return FDbf->ReadAt(Int64(HeaderSize) + Int64(RecNo - 1) * RecordSize, RecordSize, 0, Record.data()) == 0 ? 0 : 2;
}

std::string TDbfReader::ColumnBytes(const std::string& Record, std::size_t Column) const {
  const TDbfColumn& c = Columns[Column];
  if (std::size_t(c.Offset) >= Record.size()) return {};
  return Record.substr(std::size_t(c.Offset), c.Length);
}

void TDbfReader::SetMemoFile(TVmxStream* Memo, bool IsFpt) {
  FMemo = Memo;
  FMemoSize = Memo != nullptr ? std::max<Int64>(0, Memo->Size()) : 0;
  if (IsFpt) {
    FMemoKind = mkFoxPro;
    FBlockSize = FptBlockSize;
  } else {
    FMemoKind = (Version & 0x7F) == 0x0B ? mkDBase4 : mkDBase3;
    FBlockSize = DbtBlockSize;
  }
}

SmallInt TDbfReader::ReadMemo(const std::string& BlockText, std::string& Text) {
  Text.clear();
  double b = 0;
  if (!DbfNumber(BlockText, b) || b < 0 || b != std::floor(b)) return 2;
  if (b == 0) return 0;
  if (FMemo == nullptr) return 2;
  // The range check comes before the conversion: a block number past what an Int64 holds (a
  // damaged or hostile field of up to 20 digits) has no Int64 value.
  if (b > double(FMemoSize)) return 2;
  Int64 pos = Int64(b) * FBlockSize;
  if (pos >= FMemoSize) return 2;
  // The length the block header states (dBase IV and FoxPro), else up to the end mark.
  Int64 left = FMemoSize - pos;
  if (FMemoKind != mkDBase3) {
    Byte hd[8];
    if (left < 8 || FMemo->ReadAt(pos, 8, 0, hd) != 0) return 2;
    const Int64 stated = FMemoKind == mkFoxPro
                             ? Int64((Cardinal(hd[4]) << 24) | (Cardinal(hd[5]) << 16) | (Cardinal(hd[6]) << 8) | hd[7])
                             : Int64(LeGetCardinal(hd + 4));
    pos += 8;
    left -= 8;
    // dBase IV counts the 8 header bytes in its length, FoxPro does not: allow for both.
    if (stated > left + 8) return 2;
    left = std::min(left, stated);
  }
  // Lines longer than a memo line may be (78 characters) are broken at their last blank, which is
  // dropped; a piece without a blank becomes a line of its own. A break that falls at the end of a
  // line waits for the next character, so that neither the memo's end nor its own line end adds an
  // empty line after it.
  constexpr std::size_t LineLength = 78;
  std::size_t lineStart = 0;  // where the line being read starts in Text
  bool breakDue = false;
  Byte buf[4096];
  while (left > 0) {
    const Word n = Word(std::min<Int64>(left, sizeof buf));
    if (FMemo->ReadAt(pos, n, 0, buf) != 0) return 2;
    for (Word i = 0; i < n; ++i) {
      const Byte c = buf[i];
      if (c == 0 || c == DbfEndOfFile) return 0;
      if (c == '\n') continue;
      if (c == '\r') {
        Text += "\r\n";
        lineStart = Text.size();
        breakDue = false;
        continue;
      }
      if (breakDue) {
        Text += "\r\n";
        lineStart = Text.size();
        breakDue = false;
      }
      Text.push_back(char(c));
      if (Text.size() - lineStart <= LineLength) continue;
      const std::size_t blank = Text.rfind(' ');
      if (blank == Text.size() - 1) {
        Text.pop_back();
        breakDue = true;
      } else if (blank != std::string::npos && blank >= lineStart) {
        Text.replace(blank, 1, "\r\n");
        lineStart = blank + 2;
      } else {
        breakDue = true;
      }
    }
    pos += n;
    left -= n;
  }
  return 0;
}

// ---- Entry points ------------------------------------------------------------------------------

Integer ExportToDBase(SmallInt Session, const std::string& TableName, const std::string& DbfName, Integer FieldCount,
                      const TDBaseProgress& Progress) {
  TVmxSession* s = SessionByNumber(Session);
  if (s == nullptr || !s->Services) return 1;
  const std::string tableFile = WithExtension(TableName, ".dat");
  const std::string dbfFile = WithExtension(s->TablePath(DbfName), ".DBF");
  Byte slot = s->FindRelation(tableFile);
  bool openedHere = false;
  if (slot == 0) {
    const TRelationHandle h = s->OpenTable(tableFile, "", false, SmallInt(0x00FF), 0);
    if (h <= 0) return h < 0 ? -h : RecordError(*s, 1, tableFile);
    slot = TVmxSession::SlotOfHandle(h);
    openedHere = true;
  }
  TVmxRelation* r = s->RelationOfSlot(slot);
  SmallInt result = 1;
  if (r != nullptr) {
    // The walk moves the table: its position is given back afterwards.
    r->SaveState();
    TExport e(*s, *r, dbfFile, Progress);
    result = e.Run(FieldCount);
    r->RestoreState();
  }
  if (openedHere) s->CloseRelation(slot, false);
  return result;
}

Integer ImportFromDBase(SmallInt Session, const std::string& DbfName, const std::string& TableName, bool ConvertOem,
                        const TDBaseProgress& Progress) {
  TVmxSession* s = SessionByNumber(Session);
  if (s == nullptr || !s->Services) return 1;
  TImport i(*s, WithExtension(s->TablePath(DbfName), ".DBF"), WithExtension(TableName, ".dat"), ConvertOem, Progress);
  return i.Run();
}
