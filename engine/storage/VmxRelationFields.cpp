// Field values of a relation in the uniform kinds the upper layers ask for, memo and blob values
// under the table locks, link texts and formula fields.
//
// Value kinds: 0 native (stored bytes), 1 Integer, 2 Double, 3 NUL-terminated text, 4 short string
// (length byte first), 5 NUL-terminated UTF-16 text, 6 64-bit integer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxReal48.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"

namespace {

// Days between 30 December 1899 (the framework's day 0) and a packed date.
Double PackedToDateTime(TVmxPackedDate P) {
  return Double(PackedToDayNumber(P) - PackedToDayNumber(PackDate(1899, 12, 30)));
}

TVmxPackedDate DateTimeToPacked(Double X) {
  return DayNumberToPacked(Integer(X) + PackedToDayNumber(PackDate(1899, 12, 30)));
}


std::string GetText(const void* Value, int Kind) {
  if (Kind == 4) {
    const auto* s = static_cast<const Byte*>(Value);
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
  }
  return std::string(static_cast<const char*>(Value));
}

}  // namespace

namespace {

void PutText(std::string_view S, int Kind, int MaxLen, void* Dest) {
  if (Kind == 4) {
    auto* d = static_cast<Byte*>(Dest);
    const std::size_t n = std::min<std::size_t>(S.size(), std::size_t(std::clamp(MaxLen - 1, 0, 255)));
    d[0] = Byte(n);
    std::memcpy(d + 1, S.data(), n);
  } else {
    auto* d = static_cast<char*>(Dest);
    if (MaxLen <= 0) return;
    const std::size_t n = std::min<std::size_t>(S.size(), std::size_t(MaxLen - 1));
    std::memcpy(d, S.data(), n);
    d[n] = 0;
  }
}

}  // namespace

void PutValueText(const std::string& S, int Kind, int MaxLen, void* Dest) { PutText(S, Kind, MaxLen, Dest); }

// ---- Structure -----------------------------------------------------------------------------------

void TVmxRelation::GetColumnName(int Column, std::string& Name) const {
  Name.clear();
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f >= 1 && f <= DataFile->FieldCount) DataFile->GetFieldNameOf(f, false, Name);
}

int TVmxRelation::GetColumnType(int Column) const {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return -1;
  const int t = DataFile->Desc(f).FieldType;
  return t == vftChar ? vftString : t;
}

int TVmxRelation::ColumnByName(const std::string& Name) {
  if (Services->DirectFieldLookup) {
    const int f = DataFile->FindField(Name);
    return f > 0 ? DataFile->ColumnOfField(f) : 0;
  }
  for (int c = 1; c <= DataFile->ColumnCount; ++c) {
    std::string n;
    GetColumnName(c, n);
    if (CollateText(n, Name) == 0) return c;
  }
  return 0;
}

int TVmxRelation::FieldNoByName(const std::string& Name) {
  if (Name.empty() || !IsOpen()) return 0;
  if (std::all_of(Name.begin(), Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int c = std::atoi(Name.c_str());
    return c >= 1 && c <= DataFile->ColumnCount ? DataFile->FieldNoOfColumn(c) : 0;
  }
  std::string plain = Name;
  const std::size_t paren = plain.find('(');
  if (paren != std::string::npos) plain.resize(paren);
  // The column found is turned into its field number: the two differ once a field is hidden.
  const int c = ColumnByName(plain);
  if (c > 0) return DataFile->FieldNoOfColumn(c);
  if (Services->ExtendedFieldSearch) {
    for (int f = 1; f <= DataFile->FieldCount; ++f) {
      const TVmxFieldDesc& d = DataFile->Desc(f);
      if (IsVisibleField(d) && d.Name.size() >= Name.size() && CollateText(d.Name.substr(0, Name.size()), Name) == 0)
        return f;
    }
  }
  return 0;
}

// ---- Values --------------------------------------------------------------------------------------

bool FieldDataToValue(const Byte* Field, const TVmxFieldDesc& D, int Level, int Kind, bool& IsNull, int MaxLen,
                      void* Dest) {
  const TVmxFieldDesc& d = D;
  const int level = Level;
  if (d.FieldType == vftString && level != 1 && (Kind == 3 || Kind == 4) && FieldHasStorage(d)) {
    // The commonest read, a text shown as text: straight from the record bytes, without the value
    // buffer and a copy of the text.
    const int bytes = FieldValueBytes(d);
    const std::size_t n = std::min<std::size_t>(Field[0], std::size_t(std::max(bytes - 1, 0)));
    IsNull = (FieldHasNullMarker(d) && Field[d.Size] == 0) || n == 0;
    PutText(std::string_view(reinterpret_cast<const char*>(Field + 1), n), Kind, MaxLen, Dest);
    return true;
  }
  if ((Kind == 1 || (Kind == 2 && d.FieldType == vftDate)) && FieldHasStorage(d) && FieldValueBytes(d) >= 4) {
    switch (d.FieldType) {
      case vftMemo:
      case vftWideMemo:
      case vftBlob:
      case vftDate:
      case vftInteger:
      case vftAutoInc:
      case vftLink: {
        // A 4-byte value as a number (a memo's first block, a date, an integer): read where it lies,
        // without the value buffer, as the cases below read it. A grid or a board asks this of its
        // memo and date columns in every row.
        const Integer x = LeGetInteger(Field);
        bool isNull = FieldHasNullMarker(d) && Field[d.Size] == 0;
        if (d.FieldType != vftInteger && d.FieldType != vftAutoInc && d.FieldType != vftLink) isNull = isNull || x == 0;
        if (Kind == 1) {
          std::memcpy(Dest, &x, sizeof x);
        } else {
          const Double days = x == 0 ? 0.0 : PackedToDateTime(x);
          std::memcpy(Dest, &days, sizeof days);
        }
        IsNull = isNull;
        return true;
      }
      default:
        break;
    }
  }
  Byte v[VmxValueBufferSize];
  bool isNull = false;
  FieldBytesToValueData(d, level, Field, v, isNull);
  const Integer i32 = LeGetInteger(v);
  bool ok = true;
  auto asDouble = [&](Double x) { std::memcpy(Dest, &x, sizeof x); };
  auto asInt = [&](Integer x) { std::memcpy(Dest, &x, sizeof x); };
  switch (d.FieldType) {
    case vftChar:
      isNull = isNull || v[0] == 0;
      if (Kind == 0) static_cast<Byte*>(Dest)[0] = v[0];
      else if (Kind == 1) asInt(v[0]);
      else if (Kind == 2) asDouble(v[0]);
      else if (Kind == 3 || Kind == 4) {
        std::string t = v[0] == 0 ? std::string() : std::string(1, char(v[0]));
        if (level == 1) OemToAnsiShort(t);
        PutValueText(t, Kind, MaxLen, Dest);
      } else if (Kind == 5 && MaxLen > 1) {
        char16_t w[2] = {char16_t(v[0]), 0};
        std::memcpy(Dest, w, sizeof w);
      } else ok = false;
      break;
    case vftString: {
      std::string t = ReadShortStr(v, VmxValueBufferSize);
      isNull = isNull || t.empty();
      if (Kind == 0) {
        t.resize(std::min<std::size_t>(t.size(), std::size_t(std::clamp(MaxLen - 1, 0, 255))));
        PutValueText(t, 4, MaxLen, Dest);
      } else if (Kind == 3 || Kind == 4) PutValueText(t, Kind, MaxLen, Dest);
      else ok = false;
      break;
    }
    case vftSmallInt:
    case vftByte:
    case vftBoolean: {
      const Integer x = d.FieldType == vftSmallInt ? Integer(LeGetSmallInt(v)) : Integer(v[0]);
      if (Kind == 0) std::memcpy(Dest, v, d.FieldType == vftSmallInt ? 2 : 1);
      else if (Kind == 1) asInt(x);
      else if (Kind == 2) asDouble(x);
      else if (Kind == 3 || Kind == 4)
        PutValueText(d.FieldType == vftBoolean ? (x != 0 ? "True" : "False") : std::to_string(x), Kind, MaxLen, Dest);
      else ok = false;
      break;
    }
    case vftFloat: {
      const Double x = LeGetDouble(v);
      if (Kind == 0) {
        if (level == 1) DoubleToReal48(x, static_cast<Byte*>(Dest));
        else std::memcpy(Dest, v, 8);
      } else if (Kind == 2) asDouble(x);
      else if (Kind == 3 || Kind == 4) PutValueText(FloatToFixed15(x), Kind, MaxLen, Dest);
      else ok = false;
      break;
    }
    case vftDate:
      isNull = isNull || i32 == 0;
      if (Kind == 0) std::memcpy(Dest, v, 4);
      else if (Kind == 1) asInt(i32);
      else if (Kind == 2) asDouble(i32 == 0 ? 0.0 : PackedToDateTime(i32));
      else if (Kind == 3 || Kind == 4) {
        std::string t;
        if (i32 != 0) FormatPackedDate(i32, t);
        PutValueText(t, Kind, MaxLen, Dest);
      } else ok = false;
      break;
    case vftMemo:
    case vftWideMemo:
    case vftBlob:
      isNull = isNull || i32 == 0;
      if (Kind == 0) std::memcpy(Dest, v, 4);
      else if (Kind == 1) asInt(i32);
      else if (Kind == 3 || Kind == 4) {
        const char* t = d.FieldType == vftBlob ? (i32 == 0 ? "(Blob)" : "(BLOB)") : (i32 == 0 ? "(Memo)" : "(MEMO)");
        PutValueText(t, Kind, MaxLen, Dest);
      } else ok = false;
      break;
    case vftEnum:
      if (Kind == 0) static_cast<Byte*>(Dest)[0] = v[0];
      else if (Kind == 1) asInt(v[0]);
      else ok = false;
      break;
    case vftAutoInc:
    case vftLink:
    case vftInteger:
      if (Kind == 0) std::memcpy(Dest, v, 4);
      else if (Kind == 1) asInt(i32);
      else if (Kind == 2 && d.FieldType != vftLink) asDouble(i32);
      else if ((Kind == 3 && d.FieldType == vftInteger) || Kind == 4) PutValueText(std::to_string(i32), Kind, MaxLen, Dest);
      else ok = false;
      break;
    case vftRelation:
      if (Kind == 3 || Kind == 4) PutValueText("", Kind, MaxLen, Dest);
      else ok = false;
      break;
    case vftTime: {
      const SmallInt m = LeGetSmallInt(v);
      if (Kind == 0) std::memcpy(Dest, v, 2);
      else if (Kind == 1) asInt(Word(m));
      else if (Kind == 2) asDouble(Double(m) / 1440.0);
      else if (Kind == 3 || Kind == 4) {
        std::string t;
        FormatMinutes(m, t);
        PutValueText(t, Kind, MaxLen, Dest);
      } else ok = false;
      break;
    }
    case vftDateTime: {
      const TVmxTimeStamp ts = StampFromBytes(v);
      isNull = isNull || ts.Date == 0;
      if (Kind == 0) std::memcpy(Dest, v, 8);
      else if (Kind == 2) asDouble(ts.Date == 0 ? 0.0 : StampToDateTime(ts));
      else if (Kind == 3 || Kind == 4) {
        std::string t;
        StampToStr(ts, t);
        PutValueText(t, Kind, MaxLen, Dest);
      } else ok = false;
      break;
    }
    case vftWideString: {
      const int n = LeGetWord(v);
      isNull = isNull || n == 0;
      std::u16string w;
      for (int k = 0; k < n; ++k) w += char16_t(LeGetWord(v + 2 + 2 * k));
      if (Kind == 5 || Kind == 0) {
        const int max = std::max(0, MaxLen / 2 - 1);
        if (int(w.size()) > max) w.resize(std::size_t(max));
        w.push_back(0);
        std::memcpy(Dest, w.data(), w.size() * 2);
      } else if (Kind == 3 || Kind == 4) {
        std::string t = isNull ? std::string() : Utf16ToCp1252(w);
        if (t.size() > 255) t.resize(255);
        PutValueText(t, Kind, MaxLen, Dest);
      } else ok = false;
      break;
    }
    case vftLargeInt: {
      const Int64 x = LeGetInt64(v);
      if (Kind == 0 || Kind == 6) std::memcpy(Dest, v, 8);
      else if (Kind == 1) asInt(Integer(x));
      else if (Kind == 3 || Kind == 4) PutValueText(std::to_string(x), Kind, MaxLen, Dest);
      else ok = false;
      break;
    }
    case vftGUID:
      if (Kind == 0) std::memcpy(Dest, v, 16);
      else if (Kind == 3 || Kind == 4) {
        PutValueText(isNull ? std::string() : GuidToText(v), Kind, MaxLen, Dest);
      } else ok = false;
      break;
    default:
      ok = false;
      break;
  }
  IsNull = isNull;
  return ok;
}

bool TVmxRelation::GetFieldValue(const Byte* Record, int Column, bool& HasValue, int MaxLen, void* Dest, int Kind) {
  HasValue = false;
  if (Record == nullptr) Record = RecordBuffer();
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return false;
  const TVmxFieldDesc& d = DataFile->Desc(f);
  if (d.FieldType == vftEnum && (Kind == 3 || Kind == 4)) {
    Byte v[VmxValueBufferSize];
    bool isNull = false;
    DataFile->ReadFieldData(f, Record, v, isNull);
    std::string t;
    DataFile->GetEnumText(f, v[0], t);
    PutValueText(t, Kind, MaxLen, Dest);
    HasValue = true;
    return true;
  }
  bool isNull = false;
  const bool ok = FieldDataToValue(Record + DataFile->FieldOffset(f), d, DataFile->Level, Kind, isNull, MaxLen, Dest);
  HasValue = !isNull;
  return ok;
}

bool TVmxRelation::SetColumnValue(Byte* Record, int Column, bool IsNull, const void* Value, int Kind) {
  if (Record == nullptr) Record = RecordBuffer();
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return false;
  const TVmxFieldDesc& d = DataFile->Desc(f);
  Byte v[VmxValueBufferSize] = {};
  bool ok = true;
  auto intOf = [&]() { Integer x; std::memcpy(&x, Value, sizeof x); return x; };
  auto dblOf = [&]() { Double x; std::memcpy(&x, Value, sizeof x); return x; };
  auto numberText = [&](Integer& x) {
    try {
      x = RoundToInt32(StrToFloatStrict(GetText(Value, Kind)));
      return true;
    } catch (...) {
      return false;
    }
  };
  if (d.FieldType == vftEnum && (Kind == 3 || Kind == 4)) {
    v[0] = Byte(DataFile->FindEnumValue(f, GetText(Value, Kind)));
    DataFile->WriteFieldData(f, Record, v, IsNull);
    return true;
  }
  if ((Kind == 3 || Kind == 4) && d.FieldType != vftString && d.FieldType != vftBoolean &&
      d.FieldType != vftLink && d.FieldType != vftEnum) {
    // Dates, times, numbers and the rest go through the table's own text conversion.
    if (IsNull) {
      DataFile->WriteFieldData(f, Record, v, true);
      return true;
    }
    if (d.FieldType == vftMemo || d.FieldType == vftBlob || d.FieldType == vftWideMemo ||
        d.FieldType == vftAutoInc || d.FieldType == vftRelation)
      return false;
    return DataFile->SetFieldText(Record, f, GetText(Value, Kind)) >= 0;
  }
  switch (d.FieldType) {
    case vftChar:
      if (Kind == 0) v[0] = *static_cast<const Byte*>(Value);
      else if (Kind == 3 || Kind == 4) {
        const std::string t = GetText(Value, Kind);
        v[0] = t.empty() ? 0 : Byte(t[0]);
      } else ok = false;
      break;
    case vftString:
      if (Kind == 0 || Kind == 3 || Kind == 4) {
        std::string t = GetText(Value, Kind == 0 ? 4 : Kind);
        WriteShortStr(v, std::size_t(FieldValueBytes(d)), t);
      } else ok = false;
      break;
    case vftBoolean:
      if (Kind == 0) v[0] = *static_cast<const Byte*>(Value);
      else if (Kind == 1) v[0] = intOf() != 0 ? 1 : 0;
      else if (Kind == 3 || Kind == 4) v[0] = CollateBuf(GetText(Value, Kind).c_str(), "True", Integer(GetText(Value, Kind).size()), 4, 0) == 0 &&
                                                      GetText(Value, Kind).size() == 4 ? 1 : 0;
      else ok = false;
      break;
    case vftSmallInt:
      if (Kind == 0) std::memcpy(v, Value, 2);
      else if (Kind == 1) LePutWord(v, Word(intOf()));
      else ok = false;
      break;
    case vftByte:
      if (Kind == 0) v[0] = *static_cast<const Byte*>(Value);
      else if (Kind == 1) v[0] = Byte(intOf());
      else if (Kind == 2) v[0] = Byte(RoundToInt32(dblOf()));
      else ok = false;
      break;
    case vftFloat:
      if (Kind == 0) {
        if (DataFile->Level == 1) LePutDouble(v, Real48ToDouble(static_cast<const Byte*>(Value)));
        else std::memcpy(v, Value, 8);
      } else if (Kind == 1) LePutDouble(v, intOf());
      else if (Kind == 2) LePutDouble(v, dblOf());
      else ok = false;
      break;
    case vftDate:
      if (Kind == 0) std::memcpy(v, Value, 4);
      else if (Kind == 2) LePutInteger(v, IsNull ? 0 : DateTimeToPacked(dblOf()));
      else ok = false;
      break;
    case vftMemo:
    case vftBlob:
    case vftWideMemo:
      if (Kind == 0) std::memcpy(v, Value, 4);
      else ok = false;
      break;
    case vftEnum:
      if (Kind == 0) v[0] = *static_cast<const Byte*>(Value);
      else if (Kind == 1) v[0] = Byte(intOf());
      else ok = false;
      break;
    case vftAutoInc:
    case vftLink:
    case vftInteger:
      if (Kind == 0 || Kind == 1) std::memcpy(v, Value, 4);
      else if (Kind == 2 && d.FieldType != vftLink) LePutInteger(v, RoundToInt32(dblOf()));
      else if (Kind == 4 && d.FieldType == vftLink) {
        Integer x = 0;
        if (!numberText(x)) return false;
        LePutInteger(v, x);
      } else ok = false;
      break;
    case vftTime:
      if (Kind == 0) std::memcpy(v, Value, 2);
      else if (Kind == 1) LePutWord(v, Word(intOf()));
      else if (Kind == 2) {
        const Double x = dblOf();
        LePutWord(v, Word(MsToMinutes(Integer((x - Double(Int64(x))) * 86400000.0 + 0.5))));
      } else ok = false;
      break;
    case vftDateTime:
      if (Kind == 0) std::memcpy(v, Value, 8);
      else if (Kind == 2) {
        TVmxTimeStamp ts;
        if (!IsNull) DateTimeToStamp(ts, dblOf());
        StampToBytes(ts, v);
      } else ok = false;
      break;
    case vftWideString:
      if (Kind == 0 || Kind == 5) {
        const auto* w = static_cast<const char16_t*>(Value);
        const int max = std::max(0, (FieldValueBytes(d) - 2) / 2);
        int n = 0;
        while (n < max && w[n] != 0) ++n;
        LePutWord(v, Word(n));
        for (int k = 0; k < n; ++k) LePutWord(v + 2 + 2 * k, Word(w[k]));
      } else ok = false;
      break;
    case vftLargeInt:
      if (Kind == 0 || Kind == 6) std::memcpy(v, Value, 8);
      else if (Kind == 1) LePutInt64(v, intOf());
      else if (Kind == 2) LePutInt64(v, RoundToInt32(dblOf()));
      else ok = false;
      break;
    case vftGUID:
      if (Kind == 0 && !IsNull) std::memcpy(v, Value, 16);
      else if (Kind != 0) ok = false;
      break;
    default:
      ok = false;
  }
  if (ok) DataFile->WriteFieldData(f, Record, v, IsNull);
  return ok;
}

bool TVmxRelation::SetFieldData(Byte* Field, int Column, bool IsNull, const void* Value, int Kind) {
  // Field points at the column's bytes inside a record.
  return SetColumnValue(Field - DataFile->ColumnOffset(Column), Column, IsNull, Value, Kind);
}

// ---- Memo and blob values ------------------------------------------------------------------------

namespace {
Integer BlockOf(TVmxDataFile& D, const Byte* Record, int Column) {
  Integer b = 0;
  if (D.GetColumnLongInt(Record, Column, b) < 0) return -1;
  return b;
}
}  // namespace

Integer TVmxRelation::ReadMemo(const Byte* Record, int Column, bool SoftBreaks, Integer MaxLen, std::string& Text) {
  Text.clear();
  if (Record == nullptr) Record = RecordBuffer();
  const Integer block = BlockOf(*DataFile, Record, Column);
  if (block <= 0) return 0;
  // While the lock the memo file's generation was last asked under has been held without a gap,
  // this connection wrote nothing and the file's kept blocks are of that generation, nobody can
  // have changed the file since they were read: a board's notes after the first of each run of
  // blocks come from them without a lock cycle each. A text that needs the file is read under the
  // lock, as ever.
  if (MemoFile->IsOpen() && MemoFile->Generation() == FMemoStampGeneration && StampStands(FMemoStamp)) {
    const SmallInt r = MemoFile->ReadKeptText(block, Text, SoftBreaks, MaxLen);
    if (r != TVmxMemoFile::NotKept) {
      if (r < 0) ReportMemoUnread(-r);
      return r < 0 ? Integer(r) : Integer(Text.size());
    }
  }
  if (LockRead() != 0) {
    // The table's files gone under the connection (the folder renamed away, its share lost) are
    // said to be so, naming the folder, not a bare failure to open the table.
    ReportMissingFile(DataFile->GetFullName());
    return -103;
  }
  const SmallInt r = MemoFile->ReadText(block, Text, SoftBreaks, MaxLen);
  UnlockRead();
  if (r < 0) ReportMemoUnread(-r);
  return r < 0 ? Integer(r) : Integer(Text.size());
}

void TVmxRelation::ReportMemoUnread(Integer Code) {
  // The memo file gone under the connection (the folder renamed away, its share lost) is said to
  // be so, naming the folder, not a bare failure to open the table.
  if (ReportMissingFile(MemoFile->FileName())) return;
  ReportError(Code, MemoFile->FileName());
}

Int64 TVmxRelation::MemoGeneration(const Byte* Record, int Column, Integer& Block) {
  Block = BlockOf(*DataFile, Record, Column);
  // A board asks at every note it shows: while the lock taken for the last answer has been held
  // without a gap and this connection wrote nothing, nobody can have changed the memo file, and
  // the answer stands without a lock of its own.
  if (StampStands(FMemoStamp)) return FMemoStampGeneration;
  if (LockRead() != 0) return -1;
  const Int64 generation = MemoFile->IsOpen() ? MemoFile->Generation() : -1;
  FMemoStamp = ReadStamp(-1);
  FMemoStampGeneration = generation;
  UnlockRead();
  return generation;
}

namespace {

// A text split at its line ends (CR LF, or a lone LF or CR); a text ending in a line end has no
// empty last line.
void SplitLines(const std::string& Text, std::vector<std::string>& Lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    Lines.push_back(Text.substr(start, i - start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) Lines.push_back(Text.substr(start));
}

}  // namespace

Integer TVmxRelation::ReadMemoLines(Integer Block, std::vector<std::string>& Lines) {
  Lines.clear();
  if (Block <= 0) return 0;
  if (LockRead() != 0) return -103;
  std::string text;
  const SmallInt r = MemoFile->ReadText(Block, text, false, 0x7FFFFFFF);
  UnlockRead();
  if (r < 0) {
    ReportError(-r, MemoFile->FileName());
    return r;
  }
  SplitLines(text, Lines);
  return Integer(Lines.size());
}

Integer TVmxRelation::ReadBlobLines(Integer Block, std::vector<std::string>& Lines) {
  Lines.clear();
  if (Block <= 0) return 0;
  if (LockRead() != 0) return -103;
  std::string data;
  const SmallInt r = BlobFile->ReadValue(Block, data);
  UnlockRead();
  if (r < 0) {
    ReportError(-r, BlobFile->FileName());
    return r;
  }
  SplitLines(data, Lines);
  return Integer(Lines.size());
}

Integer TVmxRelation::GetMemoLength(const Byte* Record, int Column) {
  if (Record == nullptr) Record = RecordBuffer();
  const Integer block = BlockOf(*DataFile, Record, Column);
  if (block <= 0) return 0;
  if (LockRead() != 0) return -103;
  const Integer r = MemoFile->MemoTextLength(block);
  UnlockRead();
  return r;
}

Integer TVmxRelation::ReadBlob(const Byte* Record, int Column, std::string& Data) {
  Data.clear();
  if (Record == nullptr) Record = RecordBuffer();
  const Integer block = BlockOf(*DataFile, Record, Column);
  if (block <= 0) return 0;
  if (LockRead() != 0) return -103;
  const SmallInt r = BlobFile->ReadValue(block, Data);
  UnlockRead();
  if (r < 0) ReportError(-r, BlobFile->FileName());
  return r < 0 ? Integer(r) : Integer(Data.size());
}

Integer TVmxRelation::ReadBlobWide(const Byte* Record, int Column, std::u16string& Text) {
  std::string data;
  const Integer r = ReadBlob(Record, Column, data);
  Text.clear();
  if (r < 0) return r;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    Text += char16_t(LeGetWord(reinterpret_cast<const Byte*>(data.data()) + i));
  return Integer(Text.size());
}

Integer TVmxRelation::GetBlobSize(const Byte* Record, int Column) {
  if (Record == nullptr) Record = RecordBuffer();
  const Integer block = BlockOf(*DataFile, Record, Column);
  if (block <= 0) return 0;
  if (LockRead() != 0) return -103;
  const Integer r = BlobFile->BlobLength(block);
  UnlockRead();
  return r;
}

Integer TVmxRelation::WriteBlockValue(Byte* Record, int Column, bool Memo, const std::string& Value) {
  if (Record == nullptr) Record = RecordBuffer();
  const Integer old = BlockOf(*DataFile, Record, Column);
  if (old < 0) return -1;
  if (LockWrite() != 0) {
    ReportLockRefused(TableFullName());
    return -103;
  }
  TVmxBlockedBinaryFile* file = Memo ? static_cast<TVmxBlockedBinaryFile*>(MemoFile) : BlobFile;
  // The new value gets a chain of its own; the old chain stays intact until the record that points
  // to the new one is stored (CommitBlockWrites), or the edit is cancelled (DiscardBlockWrites).
  const Integer block = file->WriteValue(0, Value);
  if (block < 0) {
    ReportError(-block, file->FileName());
    UnlockWrite();
    return block;
  }
  FDirty = true;
  DataFile->SetColumnLongInt(Record, Column, block);
  if (old > 0) {
    auto it = std::find_if(FNewChains.begin(), FNewChains.end(),
                           [&](const TPendingChain& c) { return c.Memo == Memo && c.Block == old; });
    if (it != FNewChains.end()) {
      // Written earlier in this edit and never stored: nobody else can point to it.
      FNewChains.erase(it);
      file->FreeChain(old);
    } else {
      FOldChains.push_back({Memo, old});
    }
  }
  if (block > 0) FNewChains.push_back({Memo, block});
  UnlockWrite();
  return 0;
}

Integer TVmxRelation::WriteMemo(Byte* Record, int Column, const std::string& Text) {
  return WriteBlockValue(Record, Column, true, Text);
}

Integer TVmxRelation::WriteBlob(Byte* Record, int Column, const std::string& Data) {
  return WriteBlockValue(Record, Column, false, Data);
}

Integer TVmxRelation::WriteBlobWide(Byte* Record, int Column, const std::u16string& Text) {
  std::string data(Text.size() * 2, '\0');
  for (std::size_t i = 0; i < Text.size(); ++i) LePutWord(reinterpret_cast<Byte*>(data.data()) + 2 * i, Word(Text[i]));
  return WriteBlockValue(Record, Column, false, data);
}

void TVmxRelation::FreeChainNow(bool Memo, Integer Block) {
  TVmxRelation* o = Owner();
  // Inside a transaction a chain is freed only at commit: a rollback brings its record back. A
  // clone's chains are freed at once during a journalled write, whose commit only the owner sees.
  if (o != nullptr && o->InTransaction && (o == this || !o->InWriteTransaction())) {
    FTxFreeChains.push_back({Memo, Block});
    return;
  }
  if (Memo) MemoFile->FreeChain(Block);
  else BlobFile->FreeChain(Block);
}

void TVmxRelation::CommitBlockWrites() {
  if (FOldChains.empty() && FNewChains.empty()) return;
  TVmxRelation* o = Owner();
  const bool tx = o != nullptr && o->InTransaction;
  if (LockWrite() == 0) {
    for (const auto& c : FOldChains) FreeChainNow(c.Memo, c.Block);
    if (tx) FTxNewChains.insert(FTxNewChains.end(), FNewChains.begin(), FNewChains.end());
    FDirty = true;
    UnlockWrite();
  }
  FOldChains.clear();
  FNewChains.clear();
}

void TVmxRelation::DiscardBlockWrites() {
  if (!FNewChains.empty() && LockWrite() == 0) {
    for (const auto& c : FNewChains) {
      if (c.Memo) MemoFile->FreeChain(c.Block);
      else BlobFile->FreeChain(c.Block);
    }
    FDirty = true;
    UnlockWrite();
  }
  FNewChains.clear();
  FOldChains.clear();
}

void TVmxRelation::FinishTransactionChains(bool Commit) {
  auto& toFree = Commit ? FTxFreeChains : FTxNewChains;
  for (const auto& c : toFree) {
    if (c.Memo) MemoFile->FreeChain(c.Block);
    else BlobFile->FreeChain(c.Block);
  }
  FTxFreeChains.clear();
  FTxNewChains.clear();
}

// ---- Links ---------------------------------------------------------------------------------------

void TVmxRelation::ClearLinkTextCache() {
  // Emptied at every record write and every change another connection made: most entries are
  // empty already, so only those holding something are cleared.
  for (auto& e : LinkTextCache)
    if (e.Used || e.Id != 0 || !e.Text.empty()) e = TLinkTextEntry();
}

void TVmxRelation::DisplayText(int Index, std::string& Text) {
  Text.clear();
  if (Index == 0) {
    if (IndexCount < 1) return;
    Index = 1;
  }
  if (!IndexReady(Index, false)) return;
  const TVmxKeyDesc& d = Indexes[std::size_t(Index)]->Description.KeyDesc;
  if (d.IsExpression()) {
    TVmxKeyBuffer k;
    BuildKey(SmallInt(Index), RecordBuffer(), k, FCurrentRecNo, d);
    const TVmxKeyPart p = d.Part(1);
    if (p.PartType == vftString) Text = ReadShortStr(k.Key(), std::size_t(std::max<int>(p.Length, 1)));
    else Text = FloatToFixed15(LeGetDouble(k.Key())).substr(0, FloatToFixed15(LeGetDouble(k.Key())).find('.') + 5);
    return;
  }
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = d.Part(i);
    if (p.FieldNo == 0) break;
    std::string t;
    DataFile->GetFieldText(RecordBuffer(), p.FieldNo & 0x3FFF, 255, t);
    while (!t.empty() && t[0] == ' ') t.erase(0, 1);
    if (p.PartType == vftString && int(t.size()) > p.Length - 1) t.resize(std::size_t(std::max(0, p.Length - 1)));
    if (i > 1) Text += ", ";
    Text += t;
  }
}

void TVmxRelation::GetLinkText(Integer Id, std::string& Text) {
  Text.clear();
  if (Id == 0) return;
  if (!DataFile->HasAutoInc) {
    ReportError(98, TableFullName());
    return;
  }
  for (const auto& e : LinkTextCache)
    if (e.Used && e.Id == Id) {
      Text = e.Text;
      return;
    }
  const TVmxKeyBuffer savedKey = KeyBuffer;
  if (IndexReady(0, false)) {
    TVmxKeyBuffer k;
    k.SetRecNo(0);
    LePutInteger(k.Key(), Id);
    if (Indexes[0]->FindKey(k) == 0 && LeGetInteger(k.Key()) == Id) {
      const std::vector<Byte> saved(DataFile->RecordBuffer);
      const Integer savedRecNo = FCurrentRecNo;
      TVmxKeyBuffer dummy;
      if (ReadRecordInto(k.RecNo(), RecordBuffer(), dummy, 0, aoRecordNumber) == 0) {
        FCurrentRecNo = k.RecNo();
        DisplayText(DisplayIndex, Text);
      }
      FCurrentRecNo = savedRecNo;
      DataFile->RecordBuffer = saved;
    }
  }
  KeyBuffer = savedKey;
  LinkTextCursor = Word(LinkTextCursor >= LinkTextCacheSize ? 1 : LinkTextCursor + 1);
  LinkTextCache[std::size_t(LinkTextCursor - 1)] = TLinkTextEntry{Id, Text, true};
}

// ---- Formula fields ------------------------------------------------------------------------------

Integer TVmxRelation::CalcFormulaFields(Byte* Record, bool SkipFlagged) {
  if (DataFile->Formulas.empty()) return 0;
  if (Record == nullptr) Record = RecordBuffer();
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang == nullptr) {
    ReportError(25, DataFile->Formulas.front().Text);
    return 25;
  }
  const bool own = Record == RecordBuffer();
  std::vector<Byte> saved;
  if (!own) {
    saved = DataFile->RecordBuffer;
    std::memcpy(RecordBuffer(), Record, DataFile->RecordSize);
  }
  TVmxTableSet tables = 0;
  Integer status = 0;
  lang->BeginFormulas(*this);
  for (const auto& f : DataFile->Formulas) {
    const SmallInt r = lang->CompileFormula(*this, f.FieldNo, f.Text, tables);
    if (r != 0) {
      ReportError(25, f.Text);
      status = 25;
      break;
    }
  }
  if (status == 0) {
    tables ^= TableSetOf(Slot);
    const bool locked = !FormulaLock || FormulaLock(false, tables) == 0;
    if (locked) {
      std::vector<Byte> copy(RecordBuffer(), RecordBuffer() + DataFile->RecordSize);
      for (int round = 0; round < std::max<int>(DataFile->FieldCount, 1); ++round) {
        for (const auto& f : DataFile->Formulas) {
          if (SkipFlagged && (DataFile->Desc(f.FieldNo).Flags & vffSkipFormula)) continue;
          TVmxVariant value;
          SmallInt r = lang->EvaluateFormula(*this, f.FieldNo, value);
          // An overflow stores zero; any other failure keeps the interpreter's own error number
          // (44 for a result that does not suit the field).
          if (r == 43) {
            VmxVarSetReal(value, 0.0);
            r = 0;
          }
          if (r != 0) {
            Services->SetPositionedError(r, EngineErrorArgument, true, f.Text, 255);
            status = r;
            continue;
          }
          DataFile->StoreFieldValue(f.FieldNo, RecordBuffer(), value);
        }
        if (std::memcmp(copy.data(), RecordBuffer(), copy.size()) == 0) break;
        std::memcpy(copy.data(), RecordBuffer(), copy.size());
      }
      if (FormulaUnlock) FormulaUnlock(false, tables);
    }
  }
  lang->EndFormulas(*this);
  if (!own) {
    std::memcpy(Record, RecordBuffer(), DataFile->RecordSize);
    DataFile->RecordBuffer = saved;
  }
  return status;
}

// ---- Script values -------------------------------------------------------------------------------

// The first part of the current key that holds the whole stored value of field FieldNo (value and
// null byte), or nil; Offset gets its place in the key.
const Byte* TVmxRelation::KeyPartOfField(int FieldNo) {
  if (AccessOrder != aoIndex || !IndexReady(CurrentIndex, false)) return nullptr;
  const TVmxKeyDesc& desc = Indexes[CurrentIndex]->Description.KeyDesc;
  if (desc.IsExpression()) return nullptr;
  const TVmxFieldDesc& d = DataFile->Desc(FieldNo);
  int off = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = desc.Part(i);
    if (p.FieldNo == 0 || off + p.Length > KeyDataSize) break;
    if (p.FieldNo != ExpressionKeyField && (p.FieldNo & KeyPartVariable) == 0 && p.PartType != vftLinkRecNo &&
        (p.FieldNo & 0x3FFF) == FieldNo && p.Length == int(d.Size) + 1 && FieldHasStorage(d))
      return KeyBuffer.Key() + off;
    off += p.Length;
  }
  return nullptr;
}

SmallInt TVmxRelation::GetFieldVariant(int Kind, int Column, TVmxVariant& Value) {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) {
    VmxVarSetNull(Value);
    return -1;
  }
  const TVmxFieldDesc& d = DataFile->Desc(f);
  if (Kind != 3 && d.FieldType != vftMemo && d.FieldType != vftBlob && d.FieldType != vftWideMemo) {
    // Before a record is read (a pre-test while scanning an index), the current key already holds
    // the values of its fields: the value comes from there, with carets swapped back.
    if (const Byte* part = KeyPartOfField(f)) {
      std::vector<Byte> record(DataFile->RecordSize, 0);
      Byte* dst = record.data() + DataFile->FieldOffset(f);
      std::memcpy(dst, part, std::size_t(d.Size) + 1);
      const int max = int(d.Size) - (FieldHasNullMarker(d) ? 1 : 0);
      if (d.FieldType == vftString) {
        std::string t(reinterpret_cast<const char*>(dst + 1), std::size_t(std::clamp<int>(dst[0], 0, max)));
        SwapAtCaret(t);
        std::memcpy(dst + 1, t.data(), t.size());
      } else if (d.FieldType == vftWideString) {
        const int n = std::clamp<int>(LeGetWord(dst), 0, std::max(0, (max - 2) / 2));
        std::u16string t(std::size_t(n), u'\0');
        for (int k = 0; k < n; ++k) t[std::size_t(k)] = char16_t(LeGetWord(dst + 2 + 2 * k));
        SwapAtCaretW(t);
        for (int k = 0; k < n; ++k) LePutWord(dst + 2 + 2 * k, Word(t[std::size_t(k)]));
      }
      DataFile->ReadFieldValue(f, record.data(), Value);
      return 0;
    }
  }
  DataFile->ReadFieldValue(f, RecordBuffer(), Value);
  if (d.FieldType == vftMemo || d.FieldType == vftBlob || d.FieldType == vftWideMemo) {
    // The interpreter fetches the text later through these.
    Integer block = 0;
    DataFile->GetColumnLongInt(RecordBuffer(), Column, block);
    Services->PendingMemoBlock = block;
    Services->PendingMemoTable = Handle();
    Services->PendingMemoField = SmallInt(Column);
  }
  return Kind == 3 ? 0 : -1;
}

void TVmxRelation::SetFieldVariant(int Column, const TVmxVariant& Value) {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return;
  const TVmxFieldDesc& d = DataFile->Desc(f);
  if (d.FieldType == vftMemo && (Value.VType == vtVmxString || Value.VType == vtVmxWideString)) {
    std::string s;
    for (char16_t c : Value.Text) s.push_back(c < 256 ? char(c) : '?');
    WriteMemo(nullptr, Column, s);
    return;
  }
  if (VmxVarIsNull(Value) && d.FieldType != vftRelation) {
    Byte v[VmxValueBufferSize] = {};
    DataFile->WriteFieldData(f, RecordBuffer(), v, true);
    return;
  }
  SmallInt type = 0;
  TVmxFieldBuffer buffer = {};
  VmxVarToBuffer(Value, type, buffer);
  SetFieldFromBuffer(Column, buffer, type);
}

namespace {

// The text of a String (length-prefixed 8-bit) or WideString buffer; False for other buffers.
bool BufferText(const TVmxFieldBuffer& Buffer, SmallInt BufferType, std::u16string& Text) {
  Text.clear();
  if (BufferType == vtVmxString) {
    Text = Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(Buffer + 1), Buffer[0]));
    return true;
  }
  if (BufferType == vtVmxWideString) {
    const int n = std::min<int>(LeGetWord(Buffer), (VmxFieldBufferSize - 2) / 2);
    for (int i = 0; i < n; ++i) Text += char16_t(LeGetWord(Buffer + 2 + 2 * i));
    return true;
  }
  return false;
}

std::string Narrowed(const std::u16string& Text) { return Utf16ToCp1252(Text); }

// The number a numeric buffer holds (0 for others).
Double BufferNumber(const TVmxFieldBuffer& Buffer, SmallInt BufferType) {
  switch (BufferType) {
    case vtVmxReal: return LeGetDouble(Buffer);
    case vtVmxMemo:
    case vtVmxBlob:
    case vtVmxInteger:
    case vtVmxWideMemo: return LeGetInteger(Buffer);
    case vtVmxLargeInt: return Double(LeGetInt64(Buffer));
    default: return 0;
  }
}

}  // namespace

void TVmxRelation::SetFieldFromBuffer(int Column, const TVmxFieldBuffer& Buffer, SmallInt BufferType) {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return;
  const TVmxFieldDesc& d = DataFile->Desc(f);
  std::u16string text;
  const bool isText = BufferText(Buffer, BufferType, text);
  switch (d.FieldType) {
    case vftMemo:
    case vftBlob:
    case vftWideMemo:
    case vftLink:
      if (isText) {
        if (d.FieldType == vftMemo) WriteMemo(nullptr, Column, Narrowed(text));
        else if (d.FieldType == vftLink) DataFile->SetColumnLongInt(RecordBuffer(), Column, ResolveLinkText(Column, Narrowed(text)));
        else WriteBlobWide(nullptr, Column, text);
      } else {
        // A number is the stored value itself: a block number or a linked record's id.
        DataFile->SetColumnLongInt(RecordBuffer(), Column, RoundToInt32(BufferNumber(Buffer, BufferType)));
      }
      return;
    case vftRelation:
      if (isText) SetRelationLinks(Column, Narrowed(text));
      return;
    default: {
      TVmxVariant value;
      VmxVarFromBuffer(value, BufferType, Buffer);
      DataFile->StoreFieldValue(f, RecordBuffer(), value);
    }
  }
}

Integer TVmxRelation::ResolveLinkText(int Column, const std::string& Text) {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (Text.empty() || f < 1 || f > DataFile->FieldCount) return 0;
  const TRelationHandle h = DataFile->Desc(f).LinkHandle;
  if (!RelationList->IsValid(h)) return 0;
  return RelationList->GetRelation(h)->IdOfDisplayText(Text);
}

// The id of this table's record whose display-index fields Text names; the record is appended,
// with a new id, when there is none. The position is kept.
Integer TVmxRelation::IdOfDisplayText(const std::string& Text) {
  TVmxRelation& l = *this;
  l.SaveState();
  TVmxKeyBuffer k;
  std::u16string wide(Text.begin(), Text.end());
  for (std::size_t i = 0; i < Text.size(); ++i) wide[i] = char16_t(static_cast<unsigned char>(Text[i]));
  l.ParseKeyText(l.DisplayIndex, wide, k, ',', 0);
  l.KeyToRecord(k, l.RecordBuffer());
  Integer id = 0;
  bool found = false;
  if (l.IndexReady(l.DisplayIndex, false)) {
    TIndexFile& idx = *l.Indexes[l.DisplayIndex];
    TVmxKeyBuffer at = k;
    at.SetRecNo(0);
    if (idx.FindKey(at) == 0 && l.KeysEqual(k, at, idx.Description.KeyDesc) && l.GoToRecord(at.RecNo()) == 0) {
      found = true;
      id = l.CurrentAutoIncValue();
    }
  }
  if (!found) {
    // The named record does not exist yet: it is made, with a new id.
    l.DrawAutoIncValue();
    if (l.AppendRecord(true, 0) == 0) id = l.CurrentAutoIncValue();
  }
  l.RestoreState();
  return id;
}

// The Relation field in Column links the current record (its id) to the records of the target table
// that Text names, separated by "/": each is found by its display text, or appended to the target
// table; a link record (own id, target id) is appended to the n:m link table unless the link
// table's third index, on the two ids, already holds the pair.
void TVmxRelation::SetRelationLinks(int Column, const std::string& Text) {
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount || DataFile->Desc(f).FieldType != vftRelation) return;
  const TRelationHandle lh = DataFile->Desc(f).LinkHandle, th = DataFile->Desc(f).LinkValue2;
  if (!RelationList->IsValid(lh) || !RelationList->IsValid(th)) return;
  TVmxRelation& link = *RelationList->GetRelation(lh);
  TVmxRelation& target = *RelationList->GetRelation(th);
  if (link.DataFile->FieldCount < 2) return;
  const Integer own = CurrentAutoIncValue();
  std::string rest = Text;
  rest.erase(0, rest.find_first_not_of(' '));
  link.SaveState();
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find('/', pos);
    if (end == std::string::npos) end = rest.size();
    std::string item = rest.substr(pos, std::min<std::size_t>(end - pos, 60));
    pos = end + 1;
    item.erase(0, item.find_first_not_of(' '));
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty()) break;
    const Integer t = target.IdOfDisplayText(item);
    link.DataFile->ClearRecord();
    link.DataFile->SetColumnLongInt(link.RecordBuffer(), 1, own);
    link.DataFile->SetColumnLongInt(link.RecordBuffer(), 2, t);
    if (link.IndexCount >= 3 && link.Indexes[3] != nullptr) {
      if (!link.IndexReady(3, false)) break;
      TIndexFile& idx = *link.Indexes[3];
      const TVmxKeyDesc& desc = idx.Description.KeyDesc;
      if ((desc.Part(1).FieldNo & 0x3FFF) == 1 && (desc.Part(2).FieldNo & 0x3FFF) == 2 &&
          desc.Part(1).FieldNo != ExpressionKeyField) {
        TVmxKeyBuffer k, at;
        link.BuildKey(3, link.RecordBuffer(), k, 0, desc);
        at = k;
        bool exists = false;
        if (link.LockRead() == 0) {
          exists = idx.FindKey(at) == 0 && (LeGetInteger(at.Key()) == own) &&
                   LeGetInteger(at.Key() + desc.Part(1).Length) == t;
          link.UnlockRead();
        }
        if (exists) continue;
      }
    }
    link.AppendRecord(true, 0);
  }
  link.RestoreState();
}

// ---- Record lists --------------------------------------------------------------------------------

SmallInt TVmxRecordSorter::Begin(TVmxRelation& R, const std::string& Spec) {
  FRelation = &R;
  FKeys.clear();
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang == nullptr || !lang->CompileKeySpec(R, Spec, FDesc)) {
    SetEngineErrorArgument(Spec.substr(0, 255));
    FStride = 0;
    return 98;
  }
  // Each record's key is kept only as long as its record number and parts (for a key of fields;
  // an expression key is kept whole), one after the other, rather than in a whole 516-byte key
  // buffer each: the comparison reads no byte beyond them.
  FStride = FDesc.IsExpression() ? std::size_t(KeyBufferSize)
                                 : std::size_t(std::min<Integer>(KeyLength(FDesc), KeyBufferSize));
  return 0;
}

void TVmxRecordSorter::Add(Integer RecNo, const Byte* Record) {
  if (FStride == 0) return;
  if (FDesc.IsExpression()) {
    FRelation->BuildKey(-1, Record, FBuilt, RecNo, FDesc);
  } else {
    // Only the bytes kept are made: the record number and the parts.
    FBuilt.SetRecNo(RecNo);
    FRelation->BuildKeyParts(Record, FDesc, FBuilt.Key());
  }
  FKeys.insert(FKeys.end(), FBuilt.Bytes, FBuilt.Bytes + FStride);
}

void TVmxRecordSorter::Finish(TVmxMarkList& List) {
  MarkListClear(List);
  if (FStride == 0) return;
  Byte dup = 1;
  const std::size_t count = FKeys.size() / FStride;
  if (!FDesc.IsExpression() && FStride > 4) {
    // The records mostly share few keys (a month of the history holds each person's name many
    // times): each distinct key is compared with the others once, in a sort of the distinct keys,
    // and the records are put in the order of their key's rank and then their record number. That
    // is the order the comparison of whole keys gives: keys the comparison finds equal (texts that
    // differ in case only, under an order that ignores it) share a rank.
    const Byte* keys = FKeys.data();
    const std::size_t parts = FStride - 4;
    // The distinct keys are found through a table of their hashes (open addressing, at most half
    // full): no allocation for each key.
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    const std::size_t mask = slots - 1;
    std::vector<std::uint32_t> table(slots, 0);  // a group's number + 1; 0 for a free slot
    std::vector<std::uint32_t> groupOf(count);
    std::vector<std::size_t> firstOf;
    for (std::size_t i = 0; i < count; ++i) {
      const Byte* k = keys + i * FStride + 4;
      std::uint64_t h = parts;
      std::size_t at = 0;
      for (; at + 8 <= parts; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, k + at, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
      }
      for (; at < parts; ++at) h = (h ^ k[at]) * 0x100000001B3ull;
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 32;
      for (std::size_t s = std::size_t(h) & mask;; s = (s + 1) & mask) {
        if (table[s] == 0) {
          firstOf.push_back(i);
          table[s] = std::uint32_t(firstOf.size());
          groupOf[i] = table[s] - 1;
          break;
        }
        if (std::memcmp(keys + firstOf[table[s] - 1] * FStride + 4, k, parts) == 0) {
          groupOf[i] = table[s] - 1;
          break;
        }
      }
    }
    // Each distinct key once, with one record number for all, so that only the parts decide.
    std::vector<Byte> reps(firstOf.size() * FStride);
    for (std::size_t g = 0; g < firstOf.size(); ++g) {
      Byte* r = reps.data() + g * FStride;
      std::memcpy(r, keys + firstOf[g] * FStride, FStride);
      LePutInteger(r, 0);
    }
    std::vector<std::size_t> sorted(firstOf.size());
    for (std::size_t g = 0; g < sorted.size(); ++g) sorted[g] = g;
    // Keys of texts in plain ASCII are compared by their folded bytes, folded once for each
    // distinct key rather than at every comparison.
    const bool folded = FoldAsciiTextKeys(reps);
    auto less = [&](std::size_t x, std::size_t y) {
      const Byte* a = reps.data() + x * FStride;
      const Byte* b = reps.data() + y * FStride;
      return folded ? FoldedKeyLess(a, b) : FRelation->KeyLessRaw(a, b, dup, FDesc);
    };
    std::sort(sorted.begin(), sorted.end(), less);
    std::vector<std::size_t> rank(sorted.size());
    std::size_t r = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      if (k > 0 && less(sorted[k - 1], sorted[k])) ++r;
      rank[sorted[k]] = r;
    }
    // The records dealt out by their key's rank (a counting sort), then each rank's records put in
    // record-number order: the records of a walk in an index's order mostly come in that order
    // already.
    std::vector<std::size_t> start(sorted.empty() ? 1 : r + 2, 0);
    for (std::size_t i = 0; i < count; ++i) ++start[rank[groupOf[i]] + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    std::vector<Integer> ordered(count);
    for (std::size_t i = 0; i < count; ++i) ordered[next[rank[groupOf[i]]]++] = LeGetInteger(keys + i * FStride);
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
      const auto from = ordered.begin() + std::ptrdiff_t(start[k]), to = ordered.begin() + std::ptrdiff_t(start[k + 1]);
      if (!std::is_sorted(from, to)) std::sort(from, to);
    }
    for (const Integer n : ordered) MarkListAdd(List, n);
    FKeys.clear();
    return;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal keys are ordered by record number: the key's record number decides last. The comparison
  // reads the kept bytes in place.
  const Byte* keys = FKeys.data();
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return FRelation->KeyLessRaw(keys + x * FStride, keys + y * FStride, dup, FDesc);
  });
  for (const std::size_t i : order) MarkListAdd(List, LeGetInteger(FKeys.data() + i * FStride));
  FKeys.clear();
}

// For keys whose parts are all texts: when the collation in force is the built-in one and every
// text is plain ASCII, the collation of two texts is the byte order of their folded forms ("^" read
// as a space, small letters as capitals; comparisons of keys ignore case), the shorter first when
// one begins the other. Folds the texts of Keys (FStride bytes each) in place and answers true
// then; leaves them as they are and answers false otherwise.
bool TVmxRecordSorter::FoldAsciiTextKeys(std::vector<Byte>& Keys) {
  const TVmxServices& services = *FRelation->Services;
  if (FRelation->DataFile->Level == 1 || (services.DriverLibrary && services.DriverCompareL)) return false;
  // A trailing star makes a text a prefix under this flag: left to the collation itself.
  const bool star = ((services.CompareFlags & ~1) & CollateTrailingStar) != 0;
  std::vector<TFoldedPart> texts;
  int off = 4;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = FDesc.Part(i);
    if (p.FieldNo == 0) break;
    if (off + p.Length > KeyBufferSize) break;
    if (p.PartType != vftString) return false;
    if (p.Length > 0) texts.push_back({off, p.Length, (p.FieldNo & KeyPartDescending) != 0});
    off += p.Length;
  }
  const std::size_t count = Keys.size() / FStride;
  for (std::size_t k = 0; k < count; ++k) {
    const Byte* key = Keys.data() + k * FStride;
    for (const TFoldedPart& t : texts) {
      const int n = std::min<int>(key[t.At], t.Length - 1);
      for (int c = 1; c <= n; ++c)
        if (key[t.At + c] >= 128) return false;
      if (star && n > 0 && key[t.At + n] == '*') return false;
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    Byte* key = Keys.data() + k * FStride;
    for (const TFoldedPart& t : texts) {
      const int n = std::min<int>(key[t.At], t.Length - 1);
      for (int c = 1; c <= n; ++c) {
        Byte& b = key[t.At + c];
        if (b == '^') b = ' ';
        else if (b >= 'a' && b <= 'z') b = Byte(b - 32);
      }
    }
  }
  FFoldedParts = std::move(texts);
  return true;
}

// KeyLessRaw's order for two keys folded by FoldAsciiTextKeys, record numbers aside.
bool TVmxRecordSorter::FoldedKeyLess(const Byte* A, const Byte* B) const {
  for (const auto& [at, length, descending] : FFoldedParts) {
    const int n1 = std::min<int>(A[at], length - 1), n2 = std::min<int>(B[at], length - 1);
    int c = std::memcmp(A + at + 1, B + at + 1, std::size_t(std::min(n1, n2)));
    if (c == 0) c = n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
    if (c != 0) return descending ? c > 0 : c < 0;
  }
  return false;
}

void TVmxRecordSorter::Unsorted(TVmxMarkList& List) {
  if (FStride == 0) return;
  for (std::size_t at = 0; at + FStride <= FKeys.size(); at += FStride) MarkListAdd(List, LeGetInteger(FKeys.data() + at));
  FKeys.clear();
}

SmallInt TVmxRelation::SortRecordList(const std::string& Spec, TVmxMarkList& List) {
  TVmxRecordSorter sorter;
  if (sorter.Begin(*this, Spec) != 0) return 98;
  const SmallInt l = LockRead();
  if (l != 0) return l;
  std::vector<Byte> record(DataFile->RecordSize);
  TVmxKeyBuffer unused;
  for (TVmxMarkNode* n = List.Head; n != nullptr; n = n->Next)
    if (ReadRecordInto(n->RecNo, record.data(), unused, 0, aoRecordNumber) == 0) sorter.Add(n->RecNo, record.data());
  sorter.Finish(List);
  UnlockRead();
  return 0;
}

Integer TVmxRelation::InsertIntoSortedList(Integer RecNo, TVmxMarkList& List, Byte Index) {
  const SmallInt l = LockRead();
  if (l != 0) return l;
  if (!IndexReady(Index, false)) {
    UnlockRead();
    MarkListAdd(List, RecNo);
    return 0;
  }
  const TVmxKeyDesc& desc = Indexes[Index]->Description.KeyDesc;
  std::vector<Byte> record(DataFile->RecordSize);
  TVmxKeyBuffer dummy;
  auto keyOf = [&](Integer N, TVmxKeyBuffer& K) {
    ReadRecordInto(N, record.data(), dummy, 0, aoRecordNumber);
    BuildKey(-1, record.data(), K, N, desc);
  };
  TVmxKeyBuffer k, m;
  keyOf(RecNo, k);
  Integer lo = 0, hi = List.Count;
  Byte dup = 1;
  while (lo + 1 < hi) {
    const Integer mid = (lo + hi) / 2;
    keyOf(MarkListGet(List, mid), m);
    if (KeyLessThan(k, m, dup, desc)) hi = mid;
    else lo = mid;
  }
  if (lo < List.Count) {
    keyOf(MarkListGet(List, lo), m);
    if (!KeyLessThan(k, m, dup, desc)) ++lo;
  }
  MarkListInsertAt(List, RecNo, lo);
  UnlockRead();
  return 0;
}

// ---- Field descriptions --------------------------------------------------------------------------

void FieldDescToFieldSpec(const TVmxFieldDesc& Desc, TFieldSpec& Spec) {
  Spec = TFieldSpec();
  std::string name = Desc.Name;
  const std::size_t paren = name.find('(');
  std::string linked;
  if (paren != std::string::npos) {
    const std::size_t close = name.find(')', paren);
    linked = name.substr(paren + 1, close == std::string::npos ? std::string::npos : close - paren - 1);
    name.resize(paren);
  }
  SetSpecText(Spec.Name, sizeof Spec.Name, name.substr(0, 40));
  Spec.FieldType = Desc.FieldType;
  Spec.Flags = Desc.Flags;
  const int marker = FieldHasNullMarker(Desc) ? 1 : 0;
  switch (Desc.FieldType) {
    case vftChar:
      Spec.FieldType = vftString;
      Spec.Size = 1;
      break;
    case vftString: Spec.Size = SmallInt(Desc.Size - marker); break;
    case vftFloat: Spec.Size = SmallInt(Desc.Width & 0x0F); break;
    case vftWideString: Spec.Size = SmallInt((Desc.Size - marker - 1) / 2); break;
    case vftLink: SetSpecText(Spec.Spec, sizeof Spec.Spec, linked.substr(0, 255)); break;
    default: break;
  }
}

void TVmxRelation::GetFieldDesc(int Column, TVmxFieldDesc& Desc) const {
  const int f = DataFile->FieldNoOfColumn(Column);
  Desc = f >= 1 && f <= DataFile->FieldCount ? DataFile->Desc(f) : TVmxFieldDesc();
}

void TVmxRelation::GetLinkedTableName(int Column, std::string& Name) const {
  Name.clear();
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return;
  const TVmxFieldDesc& d = DataFile->Desc(f);
  if (d.FieldType != vftLink && d.FieldType != vftRelation) return;
  const std::size_t open = d.Name.find('('), close = d.Name.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open)
    Name = d.Name.substr(open + 1, close - open - 1);
}

void TVmxRelation::GetEnumText(int Column, int Ordinal, std::string& Text) const {
  DataFile->GetEnumText(DataFile->FieldNoOfColumn(Column), Ordinal, Text);
}

int TVmxRelation::FindEnumValue(int Column, const std::string& Text) const {
  return DataFile->FindEnumValue(DataFile->FieldNoOfColumn(Column), Text);
}

void TVmxRelation::RelationTableFileName(const std::string& FieldName, std::string& FileName) const {
  std::string name = FieldName;
  const std::size_t paren = name.find('(');
  if (paren != std::string::npos) name.resize(paren);
  if (DataFile->Level == 1) name = name.substr(0, 8);
  FileName = name + ".rel";
}

bool TVmxRelation::UsesRelationTable(const std::string& FileName) const {
  for (int f = 1; f <= DataFile->FieldCount; ++f) {
    const TVmxFieldDesc& d = DataFile->Desc(f);
    if (d.FieldType != vftRelation || FieldHasStorage(d)) continue;
    std::string rel;
    RelationTableFileName(d.Name, rel);
    if (CollateBuf(rel.c_str(), FileName.c_str(), Integer(rel.size()), Integer(FileName.size()), 0) == 0 &&
        rel.size() == FileName.size())
      return true;
  }
  return false;
}

void TVmxRelation::GetFieldSpec(int Column, TFieldSpec& Spec) {
  TVmxFieldDesc d;
  GetFieldDesc(Column, d);
  FieldDescToFieldSpec(d, Spec);
  Spec.Number = SmallInt(Column);
  const int f = DataFile->FieldNoOfColumn(Column);
  if (f < 1 || f > DataFile->FieldCount) return;
  std::string text;
  switch (d.FieldType) {
    case vftEnum:
      DataFile->GetEnumValues(f, text);
      SetSpecText(Spec.Spec, sizeof Spec.Spec, text);
      break;
    case vftAutoInc:
      Spec.Size = 1;
      GetIndexSpecification(1, false, text, true, false);
      SetSpecText(Spec.Spec, sizeof Spec.Spec, text);
      if (IndexReady(1, false) && Indexes[1]->Unique) Spec.Flags |= vffNullMarker;
      break;
    case vftRelation: {
      std::string rel;
      RelationTableFileName(d.Name, rel);
      const Byte slot = Services->FindTable(rel);
      const TRelationHandle h = slot != 0 ? Services->HandleOfSlot(slot) : 0;
      if (RelationList->IsValid(h)) {
        TVmxRelation* link = RelationList->GetRelation(h);
        if (link->DataFile->FieldCount >= 2) {
          link->GetLinkedTableName(link->DataFile->ColumnOfField(2), text);
          SetSpecText(Spec.Spec, sizeof Spec.Spec, text);
        }
      }
      break;
    }
    default: break;
  }
  if (d.Flags & vffFormula) {
    DataFile->GetFormula(f, text);
    SetSpecText(Spec.FormulaOrRange, sizeof Spec.FormulaOrRange, text);
  } else if (d.Flags & vffRange) {
    Double low = 0, high = 0;
    DataFile->GetRange(f, low, high);
    SetSpecText(Spec.FormulaOrRange, sizeof Spec.FormulaOrRange,
                FloatToFixed15(low).substr(0, 15) + "\r\n" + FloatToFixed15(high).substr(0, 15));
  }
}
