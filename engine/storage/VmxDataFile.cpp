#include "engine/storage/VmxDataFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/language/VmxParse.h"
#include "engine/storage/VmxCrypt.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxReal48.h"
#include "engine/storage/VmxServices.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "framework/rtl/FloatConv.h"

thread_local bool FieldNullable = false;
thread_local bool FieldIsNull = false;

namespace {

// Layout generations are drawn from one counter of the process, so a data file made where another
// was freed never shows a value the other had. A new layout changes what field names mean.
Cardinal NextLayoutGeneration() {
  static std::atomic<Cardinal> Counter{0};
  NameStateChanged();
  return ++Counter;
}

// Content generations likewise.
Int64 NextContentGeneration() {
  static std::atomic<Int64> Counter{0};
  return ++Counter;
}

// Engine error numbers of this unit (returned negated).
constexpr SmallInt errIndexDirectory = 1;
constexpr SmallInt errHeader = 2;
constexpr SmallInt errHeaderDamaged = 21;
constexpr SmallInt errCannotOpen = 37;
constexpr SmallInt errKey = 38;
constexpr SmallInt errNotConvertible = 44;
constexpr SmallInt errTooManyFields = 59;
constexpr SmallInt errRange = 70;
constexpr SmallInt errExists = 72;
constexpr SmallInt errLinks = 73;
constexpr SmallInt errStructure = 117;
constexpr SmallInt errLevel = 134;
constexpr SmallInt errZeroSize = 143;
constexpr SmallInt errFieldType = 144;
constexpr SmallInt errCapacity = 161;

// The record cache of one open table grows with the records stored in it. Up to kCacheBytesFree it
// grows to hold whatever record it is given; beyond that only while more than half of its places
// are taken (a walk over the table, not lookups scattered over a large one), up to kCacheBytes (its
// record numbers included). A table that fits is held whole, so a walk that finds the table
// unchanged reads no record again, however many rows it has.
constexpr Int64 kCacheBytesFree = Int64(1) << 20;
constexpr Int64 kCacheBytes = Int64(4) << 20;
// Bytes of one read-ahead transfer of a scan.
constexpr int kReadAheadBytes = 32768;
constexpr int kMaxLinkFields = 9;

// The largest prime not above N (N itself below 2).
int PrimeAtMost(int N) {
  for (int n = N; n > 2; --n) {
    bool prime = n % 2 != 0;
    for (int d = 3; prime && d * d <= n; d += 2) prime = n % d != 0;
    if (prime) return n;
  }
  return N;
}

// The key of a field name in the name hash: blanks become "_", then the plain column name.
std::string PlainName(std::string_view Stored) {
  std::string s(Stored.substr(0, 40));
  std::replace(s.begin(), s.end(), ' ', '_');
  return ExtractIdentifier(s);
}

int HashBucket(std::string_view Key) {
  Word sum = 0;
  for (char c : Key) sum = Word(sum + Byte(c));
  return sum & 127;
}

// A number in the run-time library's text form ("." decimal point, optional exponent); leading and
// trailing blanks allowed.
bool ParseRangeNumber(std::string_view S, Double& V) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty()) return false;
  const auto r = std::from_chars(S.data(), S.data() + S.size(), V, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && std::isfinite(V);
}

// Reads a decimal integer the way the run-time library's Val does: optional blanks, sign, digits.
// Returns 0 when the whole text is a number, else the 1-based position of the first bad character
// (the text's length + 1 when it ends too early). Overflow of 64 bits is reported at the digit.
Integer ValInt64(std::string_view S, Int64& V) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool neg = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  if (i >= S.size()) return Integer(i + 1);
  UInt64 acc = 0;
  const UInt64 limit = neg ? UInt64(1) << 63 : (UInt64(1) << 63) - 1;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    if (c < '0' || c > '9') return Integer(i + 1);
    const UInt64 d = UInt64(c - '0');
    if (acc > (limit - d) / 10) return Integer(i + 1);
    acc = acc * 10 + d;
  }
  V = neg ? Int64(0 - acc) : Int64(acc);
  return 0;
}

// The same for a floating value: digits, an optional "." with digits, an optional exponent.
Integer ValFloat(std::string_view S, Double& V) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  const std::size_t start = i;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i, ++digits;
  if (i < S.size() && S[i] == '.') {
    ++i;
    while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return Integer(i + 1);
  if (i < S.size() && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i, ++ed;
    if (ed == 0) return Integer(i + 1);
  }
  if (i < S.size()) return Integer(i + 1);
  std::string_view num = S.substr(start);
  if (!num.empty() && num.front() == '+') num.remove_prefix(1);
  Double d = 0;
  const auto r = std::from_chars(num.data(), num.data() + num.size(), d, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(d)) return Integer(S.size());
  V = d;
  return 0;
}

}  // namespace

std::string GuidToText(const Byte* G) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(LeGetCardinal(G)), unsigned(LeGetWord(G + 4)), unsigned(LeGetWord(G + 6)), G[8],
                G[9], G[10], G[11], G[12], G[13], G[14], G[15]);
  return buf;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses the registry form; False leaves G untouched.
bool TextToGuid(std::string_view S, Byte* G) {
  if (S.size() != 38 || S[0] != '{' || S[37] != '}' || S[9] != '-' || S[14] != '-' || S[19] != '-' ||
      S[24] != '-')
    return false;
  std::string hex;
  for (std::size_t i = 1; i < 37; ++i)
    if (S[i] != '-') hex += S[i];
  if (hex.size() != 32) return false;
  Byte raw[16];
  for (int i = 0; i < 16; ++i) {
    const int hi = HexValue(hex[std::size_t(2 * i)]);
    const int lo = HexValue(hex[std::size_t(2 * i + 1)]);
    if (hi < 0 || lo < 0) return false;
    raw[i] = Byte(hi * 16 + lo);
  }
  // The text shows the first three fields as numbers; they are stored little-endian.
  const Byte order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) G[i] = raw[order[i]];
  return true;
}

std::string Narrow(std::u16string_view S) { return Utf16ToCp1252(S); }
std::u16string Widen(std::string_view S) { return Cp1252ToUtf16(S); }

// The double a script value stands for (texts are read as numbers, 0 when they are none).
Double VariantNumber(const TVmxVariant& V) {
  switch (V.VType) {
    case vtVmxReal: return V.AsReal();
    case vtVmxLargeInt: return Double(V.AsInt64());
    case vtVmxString:
    case vtVmxWideString: {
      Double d = 0;
      return ValFloat(Narrow(V.Text), d) == 0 ? d : 0;
    }
    case vtVmxNull:
    case vtVmxEmpty: return 0;
    default: return V.DataLo;
  }
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---- Free helpers --------------------------------------------------------------------------------

bool IsVisibleField(const TVmxFieldDesc& D) {
  return !D.Name.empty() && (FieldHasStorage(D) || D.FieldType == vftRelation);
}

bool SameBytes(const void* A, const void* B, int Len) {
  return Len <= 0 || std::memcmp(A, B, std::size_t(Len)) == 0;
}

bool FormulaResultFits(int FieldType, int ResultType) {
  if (FieldType == vftAutoInc || (ResultType != 3 && ResultType != 18)) return false;
  auto classOf = [](int T) -> int {
    switch (T) {
      case vftChar: case vftString: case vftWideString: case vftGUID: return 18;
      case vftSmallInt: case vftFloat: case vftByte: case vftBoolean: case vftDate: case vftEnum:
      case vftAutoInc: case vftLink: case vftTime: case vftInteger: case vftDateTime: case vftLargeInt:
        return 3;
      default: return 100 + T;  // Memo, Blob, Relation, WideMemo: each its own class
    }
  };
  if (classOf(FieldType) == ResultType) return true;
  return ResultType == 18 && (FieldType == vftLink || FieldType == vftRelation);
}

bool RecordContainsText(const TVmxDataFile& DataFile, const std::string& Mask) {
  if (DataFile.RecordBuffer.empty()) return false;
  for (int f = 1; f <= DataFile.FieldCount; ++f) {
    if (DataFile.Desc(f).FieldType != vftString || !FieldHasStorage(DataFile.Desc(f))) continue;
    Byte value[VmxValueBufferSize];
    bool isNull = false;
    DataFile.ReadFieldData(f, DataFile.RecordBuffer.data(), value, isNull);
    if (MatchWildcards(ReadShortStr(value, VmxValueBufferSize), Mask, false)) return true;
  }
  return false;
}

// ---- Lifecycle -----------------------------------------------------------------------------------

TVmxDataFile::TVmxDataFile() : FContentGeneration(NextContentGeneration()) {}

void TVmxDataFile::ContentChanged() { FContentGeneration = NextContentGeneration(); }

TVmxDataFile::~TVmxDataFile() {
  if (FStream != nullptr) Close();
}

void TVmxDataFile::SetFileName(const std::string& Path) {
  const std::size_t slash = Path.find_last_of("/\\");
  if (slash == std::string::npos) {
    Directory.clear();
    FileName = Path;
  } else {
    Directory = Path.substr(0, slash + 1);
    FileName = Path.substr(slash + 1);
  }
  Directory = Directory.substr(0, 255);
  FileName = FileName.substr(0, 255);
}

void TVmxDataFile::FreeStructure() {
  FieldDescs.clear();
  EnumLists.clear();
  Formulas.clear();
  Ranges.clear();
  RecordBuffer.clear();
  FColumnMap.clear();
  FFieldOffsets.clear();
  FLayoutGeneration = NextLayoutGeneration();
  for (auto& b : FNameHash) b.clear();
  FCacheRecNo.clear();
  FCacheData.reset();
  FCacheCapacity = 0;
  FCacheLimit = 0;
  FCacheFree = 0;
  FCacheHeld = 0;
  ForgetFilled();
  FieldCount = 0;
  ColumnCount = 0;
  RecordSize = 0;
  AutoIncField = 0;
  HasAutoInc = HasMemo = HasBlob = false;
  FPrepared = false;
}

void TVmxDataFile::Close() {
  if (FStream != nullptr && !FShared) {
    FStream->CloseFile();
    delete FStream;
  }
  FStream = nullptr;
  FShared = false;
  FShareSource = nullptr;
  FreeStructure();
}

void TVmxDataFile::ReleaseStructure() {
  FStream = nullptr;
  FPrepared = false;
  FColumnMap.clear();
  FLayoutGeneration = NextLayoutGeneration();
  for (auto& b : FNameHash) b.clear();
}

SmallInt TVmxDataFile::CloseStream() { return FStream != nullptr ? FStream->CloseFile() : SmallInt(0); }

void TVmxDataFile::PrepareStructure() {
  BuildAccess();
  FPrepared = true;
}

void TVmxDataFile::ShareFrom(TVmxDataFile& Other) {
  if (FStream != nullptr) Close();
  FileSystem = Other.FileSystem;
  FStream = Other.FStream;
  FShareSource = &Other;
  Level = Other.Level;
  DriverId = Other.DriverId;
  RecordCount = Other.RecordCount;
  RecordSize = Other.RecordSize;
  FieldCount = Other.FieldCount;
  FieldDescs = Other.FieldDescs;
  EnumLists = Other.EnumLists;
  Formulas = Other.Formulas;
  Ranges = Other.Ranges;
  HeaderSize = Other.HeaderSize;
  HasAutoInc = Other.HasAutoInc;
  HasMemo = Other.HasMemo;
  HasBlob = Other.HasBlob;
  AutoIncField = Other.AutoIncField;
  IndicationKey = Other.IndicationKey;
  NextAutoInc = Other.NextAutoInc;
  FNextAutoIncStale = Other.FNextAutoIncStale;
  TableKey = Other.TableKey;
  Password = Other.Password;
  Directory = Other.Directory;
  FileName = Other.FileName;
  OpenMode = Other.OpenMode;
  IndexNames = Other.IndexNames;
  BuildAccess();
  KeyVerified = false;
  FShared = true;
  FPrepared = Other.FPrepared;
}

std::unique_ptr<TVmxDataFile> TVmxDataFile::CreateLike(const TVmxDataFile& Source, int Level) {
  auto d = std::make_unique<TVmxDataFile>();
  d->FieldCount = Source.FieldCount;
  d->RecordSize = Source.RecordSize;
  d->FieldDescs = Source.FieldDescs;
  d->Level = SmallInt(Level);
  const bool resize = (Level == 1) != (Source.Level == 1);
  for (int f = 1; f <= d->FieldCount; ++f) {
    TVmxFieldDesc& fd = d->FieldDescs[std::size_t(f - 1)];
    if (fd.FieldType == vftEnum) {
      std::string text;
      Source.GetEnumValues(f, text);
      // Rebuilt from the value names: they come back as the stored values of the new table.
      TEnumList list;
      list.FieldNo = Word(f);
      Integer pos = 1;
      while (pos <= Integer(text.size()) && list.Values.size() < 15) {
        std::string name;
        ReadNameShort(text, '^', pos, name);
        if (name.empty()) break;
        list.Values.push_back(name.substr(0, 20));
        while (pos <= Integer(text.size()) && IsBlankChar(text[std::size_t(pos - 1)])) ++pos;
        if (pos <= Integer(text.size()) && text[std::size_t(pos - 1)] == ',') ++pos;
      }
      if (!list.Values.empty()) d->EnumLists.push_back(std::move(list));
    }
    if (resize && fd.FieldType == vftFloat && FieldHasStorage(fd)) {
      if (Level == 1) {
        fd.Size = Word(fd.Size - 2);
        d->RecordSize = Word(d->RecordSize - 2);
      } else {
        fd.Size = Word(fd.Size + 2);
        d->RecordSize = Word(d->RecordSize + 2);
      }
    }
  }
  d->AutoIncField = Source.AutoIncField;
  d->ColumnCount = Source.ColumnCount;
  d->HeaderSize = Source.HeaderSize;
  d->IndicationKey = Source.IndicationKey;
  d->Directory = Source.Directory;
  d->FileName = Source.FileName;
  d->FileSystem = Source.FileSystem;
  d->Password = Source.Password;
  d->TableKey = Source.TableKey;
  d->KeyVerified = Source.KeyVerified;
  d->OpenMode = Source.OpenMode;
  d->HasAutoInc = Source.HasAutoInc;
  d->HasMemo = Source.HasMemo;
  d->HasBlob = Source.HasBlob;
  d->NextAutoInc = 1;
  return d;
}

// ---- Structure -----------------------------------------------------------------------------------

int TVmxDataFile::LinkFieldCount() const {
  int n = 0;
  for (const auto& d : FieldDescs) n += d.FieldType == vftLink ? 1 : 0;
  return n;
}

bool TVmxDataFile::HasBlockMemos() const {
  for (const auto& d : FieldDescs)
    if (d.FieldType == vftMemo) return FieldValueBytes(d) == 4;
  return true;
}

SmallInt TVmxDataFile::AddField(const std::string& Name, int FieldType, int Size, Byte Flags,
                                const std::string& Spec, const std::string& FormulaOrRange) {
  // 1. Checks. The reserved codes 14 and 15 are refused like codes outside the range: they have
  // no stored form, and taking one would give a field of size -1.
  if (FieldCount >= VmxMaxFields) return -errTooManyFields;
  if (FieldType < 0 || FieldType > vftHighest || FieldTypeMinLevel(FieldType) == 0) return -errFieldType;
  if (FieldType == vftString || FieldType == vftWideString) {
    if (Size > 255) return -errStructure;
    if (Size <= 0) return -errZeroSize;
  }
  if (FieldTypeMinLevel(FieldType) > Level) return -errStructure;
  if (FieldType == vftLink && LinkFieldCount() >= kMaxLinkFields) return -errLinks;
  if (FieldType == vftAutoInc && Spec.empty()) return -errStructure;
  for (int f = 1; f <= FieldCount; ++f) {
    std::string plain;
    GetFieldNameOf(f, false, plain);
    if (plain == Name) return -errStructure;
  }

  // 2. The descriptor.
  TVmxFieldDesc d;
  d.Marker = 1;
  d.FieldNo = Byte(FieldCount + 1);
  if (FieldType == vftRelation) {
    d.Name = (Name + "(" + Spec + ")").substr(0, 40);
  } else if (FieldType == vftLink) {
    std::string base = Spec;
    const std::size_t slash = base.find_last_of("/\\:");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    d.Name = (Name + "(" + base + ")").substr(0, 40);
  } else {
    d.Name = Name.substr(0, 40);
  }
  // 3. Type and flags.
  d.FieldType = Byte(FieldType);
  d.Flags = FieldTypeAllowsNull(FieldType) ? Flags : Byte(Flags & ~vffNullMarker);
  // 4. Size and width.
  int size = 0;
  int width = 2;
  TEnumList enumList;
  switch (FieldType) {
    case vftString:
      size = Size + 1;
      width = std::min(Size, 40);
      break;
    case vftWideString:
      size = (Size + 1) * 2;
      width = std::min(Size, 40);
      break;
    case vftFloat:
      size = Level == 1 ? 6 : 8;
      width = 0xF0 | (Size > 0 ? (Size & 15) : 0);
      break;
    case vftEnum: {
      size = 1;
      enumList.FieldNo = Word(FieldCount + 1);
      const Integer len = Integer(Spec.size());
      Integer pos = 1;
      while (pos <= len && IsBlankChar(Spec[std::size_t(pos - 1)])) ++pos;
      while (pos <= len && enumList.Values.size() < 15) {
        const bool quoted = Spec[std::size_t(pos - 1)] == '\'' || Spec[std::size_t(pos - 1)] == '"';
        const Integer before = pos;
        std::string value;
        ReadNameShort(Spec, '^', pos, value);
        if (quoted && pos <= len) ++pos;  // past the closing quote
        if (value.empty()) value = " ";
        enumList.Values.push_back(value.substr(0, 20));
        while (pos <= len && IsBlankChar(Spec[std::size_t(pos - 1)])) ++pos;
        if (pos <= len && Spec[std::size_t(pos - 1)] == ',') ++pos;
        else if (pos == before) ++pos;  // a character no name can hold: step over it
        while (pos <= len && IsBlankChar(Spec[std::size_t(pos - 1)])) ++pos;
      }
      width = enumList.Values.empty() ? 0 : 0xF0 + int(enumList.Values.size());
      break;
    }
    case vftLink:
      size = 4;
      width = 1;
      break;
    case vftAutoInc:
      if (Size >= 0) {
        NextAutoInc = Size;
        size = 4;
        width = 10;
        AutoIncField = SmallInt(FieldCount + 1);
      } else {
        NextAutoInc = 1;
        width = 0;
        AutoIncField = 0;
      }
      break;
    case vftRelation:
      size = 1;
      width = 0;
      break;
    default:
      size = FieldTypeSize(FieldType, Level);
      break;
  }
  // 5. Without a null marker the marker byte is not there.
  if (!FieldHasNullMarker(d)) size -= 1;
  if (width == 0 && FieldType != vftRelation) return -errZeroSize;
  if (size < 0) return -errZeroSize;
  d.Size = Word(size);
  d.Width = Word(width);
  // 7. Record size (checked before anything is appended, so a refused field leaves no trace).
  if (int(RecordSize) + size + 1 > VmxMaxRecordSize) return -errTooManyFields;
  Double low = 0, high = 0;
  if (d.Flags & vffRange) {
    const std::size_t semi = FormulaOrRange.find(';');
    if (semi == std::string::npos || !ParseRangeNumber(std::string_view(FormulaOrRange).substr(0, semi), low) ||
        !ParseRangeNumber(std::string_view(FormulaOrRange).substr(semi + 1), high))
      return -errRange;
  }
  // 6. The Has flags.
  if (FieldType == vftMemo) HasMemo = true;
  if (FieldType == vftBlob || FieldType == vftWideMemo) HasBlob = true;
  if (FieldType == vftAutoInc) HasAutoInc = true;
  RecordSize = Word(RecordSize + size + 1);
  if (IsVisibleField(d)) ++ColumnCount;
  FieldDescs.push_back(d);
  ++FieldCount;
  if (!enumList.Values.empty()) EnumLists.push_back(std::move(enumList));
  // 8. Formula and range.
  if (d.Flags & vffFormula) Formulas.push_back({Word(FieldCount), FormulaOrRange.substr(0, 255)});
  if (d.Flags & vffRange) Ranges.push_back({Word(FieldCount), low, high});
  return 0;
}

// Record buffer, name hash, column map, field offsets and the record cache. The offsets were
// checked against RecordSize by whoever built the descriptors (ReadHeader checks a file's).
void TVmxDataFile::BuildAccess() {
  RecordBuffer.assign(std::max<std::size_t>(RecordSize, 1), 0);
  FColumnMap.clear();
  FFieldOffsets.assign(std::size_t(FieldCount) + 1, 0);
  FLayoutGeneration = NextLayoutGeneration();
  Integer offset = 0;
  for (int f = 1; f <= FieldCount; ++f) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    FFieldOffsets[std::size_t(f)] = offset;
    if (FieldHasStorage(d)) offset += Integer(d.Size) + 1;
    if (IsVisibleField(d)) FColumnMap.push_back(SmallInt(f));
  }
  ColumnCount = SmallInt(FColumnMap.size());
  BuildNameHash();
  const Int64 place = Int64(RecordSize) + Int64(sizeof(Integer));
  FCacheLimit = Integer(kCacheBytes / place);
  FCacheFree = std::min(FCacheLimit, Integer(kCacheBytesFree / place));
  // The cache's memory comes with the records stored (CacheStore) and grows with the highest
  // record number stored: a structure that never reads a record from a file (a query's result held
  // in memory, made at every run) takes none, and a table of a hundred records takes room for
  // about a hundred.
  FCacheCapacity = 0;
  FCacheHeld = 0;
  FCacheRecNo.clear();
  FCacheData.reset();
  ForgetFilled();
}

void TVmxDataFile::BuildNameHash() {
  for (auto& b : FNameHash) b.clear();
  for (int f = 1; f <= FieldCount; ++f) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    if (!IsVisibleField(d)) continue;
    FNameHash[std::size_t(HashBucket(PlainName(d.Name)))].push_back(SmallInt(f));
  }
}

int TVmxDataFile::FindField(const std::string& Name, bool Remove) {
  const std::string key = Name.substr(0, 40);
  auto& chain = FNameHash[std::size_t(HashBucket(key))];
  for (auto& f : chain) {
    if (f <= 0 || f > FieldCount) continue;
    if (PlainName(FieldDescs[std::size_t(f - 1)].Name) == key) {
      const int found = f;
      if (Remove) f = 0;
      return found;
    }
  }
  return 0;
}

void TVmxDataFile::GetFieldNameOf(int FieldNo, bool KeepLinkSpec, std::string& Name) const {
  Name.clear();
  if (FieldNo < 1 || FieldNo > FieldCount) return;
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  if (KeepLinkSpec && d.FieldType == vftLink) Name = d.Name;
  else Name = PlainName(d.Name);
}

int TVmxDataFile::FieldNoOfColumn(int Column) const {
  return Column >= 1 && Column <= int(FColumnMap.size()) ? FColumnMap[std::size_t(Column - 1)] : 0;
}

int TVmxDataFile::FieldOffset(int FieldNo) const {
  return FieldNo >= 1 && FieldNo < int(FFieldOffsets.size()) ? FFieldOffsets[std::size_t(FieldNo)] : 0;
}

int TVmxDataFile::ColumnOffset(int Column) const { return FieldOffset(FieldNoOfColumn(Column)); }

int TVmxDataFile::ColumnOfField(int FieldNo) const {
  int n = 0;
  for (int f = 1; f <= std::min<int>(FieldNo, FieldCount); ++f) n += IsVisibleField(FieldDescs[std::size_t(f - 1)]);
  return n;
}

int TVmxDataFile::CheckedColumnField(int Column) const {
  const int f = FieldNoOfColumn(Column);
  return f > 0 && FieldHasStorage(FieldDescs[std::size_t(f - 1)]) ? f : 0;
}

const TVmxDataFile::TEnumList* TVmxDataFile::EnumListOf(int FieldNo) const {
  for (const auto& l : EnumLists)
    if (l.FieldNo == FieldNo) return &l;
  return nullptr;
}

void TVmxDataFile::GetEnumValues(int FieldNo, std::string& Text) const {
  Text.clear();
  const TEnumList* l = EnumListOf(FieldNo);
  if (l == nullptr) return;
  for (std::size_t i = 0; i < l->Values.size(); ++i) {
    if (i > 0) Text += ',';
    std::string v = l->Values[i];
    std::replace(v.begin(), v.end(), ' ', '_');
    Text += v;
  }
}

void TVmxDataFile::GetEnumText(int FieldNo, int Ordinal, std::string& Text) const {
  Text.clear();
  const TEnumList* l = EnumListOf(FieldNo);
  if (l != nullptr && Ordinal >= 1 && Ordinal <= int(l->Values.size()))
    Text = EnumValueName(l->Values[std::size_t(Ordinal - 1)]);
}

int TVmxDataFile::FindEnumValue(int FieldNo, const std::string& Text) const {
  const TEnumList* l = EnumListOf(FieldNo);
  if (l == nullptr || Text.empty()) return 0;
  for (std::size_t i = 0; i < l->Values.size(); ++i)
    if (EnumValueName(l->Values[i]) == Text) return int(i + 1);
  return 0;
}

void TVmxDataFile::GetFormula(int FieldNo, std::string& Text) const {
  Text.clear();
  for (const auto& f : Formulas)
    if (f.FieldNo == FieldNo) Text = f.Text.substr(0, 255);
}

void TVmxDataFile::GetRange(int FieldNo, Double& Low, Double& High) const {
  Low = High = 0;
  for (const auto& r : Ranges)
    if (r.FieldNo == FieldNo) Low = r.Low, High = r.High;
}

void TVmxDataFile::SetIndicationKey(const Byte* Key) { std::memcpy(IndicationKey.data(), Key, VmxKeyDescSize); }
void TVmxDataFile::GetIndicationKey(Byte* Key) const { std::memcpy(Key, IndicationKey.data(), VmxKeyDescSize); }

void TVmxDataFile::DeleteIndexName(int Index) {
  if (Index >= 0 && Index < int(IndexNames.size())) IndexNames.erase(IndexNames.begin() + Index);
}

// Level 1 keeps names, enumeration values and formulas in code page 850.
void TVmxDataFile::ConvertTexts(bool ToOem) {
  auto conv = [ToOem](std::string& s) { ToOem ? AnsiToOemShort(s) : OemToAnsiShort(s); };
  for (auto& d : FieldDescs) conv(d.Name);
  for (auto& l : EnumLists)
    for (auto& v : l.Values) conv(v);
  for (auto& f : Formulas) conv(f.Text);
}

// ---- Reading a header ----------------------------------------------------------------------------

namespace {
// The first transfer of a header read: more than the header of a table of a hundred fields.
constexpr std::size_t HeaderReadAhead = 8192;
}  // namespace

SmallInt TVmxDataFile::ReadHeader() {
  if (FStream != nullptr) Close();
  FreeStructure();
  if (FileSystem == nullptr) return -errCannotOpen;
  FStream = new TVmxLowFile(FileSystem);
  FStream->SetNeverRangeLocked(true);
  if (FStream->OpenFile(GetFullName(), OpenMode) != 0) {
    delete FStream;
    FStream = nullptr;
    SetEngineErrorArgument(GetFullName());
    return -errCannotOpen;
  }
  try {
    ReadHeaderParts();
  } catch (const EVmxEngine& e) {
    // Every failure frees the structure and the stream, whatever step it came from.
    FreeStructure();
    FStream->CloseFile();
    delete FStream;
    FStream = nullptr;
    return e.Code;
  }
  return 0;
}

void TVmxDataFile::ReadHeaderParts() {
  const std::string fullName = GetFullName();
  Int64 pos = 0;
  auto fail = [&](SmallInt code) {
    SetEngineErrorArgument(fullName);
    RaiseEngineError(code, fullName);
  };
  // The header's parts follow each other from the start of the file, and their sizes depend on
  // what came before: one transfer of the first bytes of the file brings a whole header of the
  // usual size at once (a part it does not hold is read on its own), and when it stops short it
  // tells the file's size too.
  std::vector<Byte> ahead(HeaderReadAhead);
  const Integer aheadBytes =
      FStream->IsOpen() ? std::max<Integer>(0, FileSystem->FileReadToEnd(FStream->Handle(), ahead.data(),
                                                                         Integer(ahead.size()), 0))
                        : 0;
  auto read = [&](void* buf, std::size_t n, SmallInt code) {
    if (pos + Int64(n) <= Int64(aheadBytes)) {
      std::memcpy(buf, ahead.data() + pos, n);
      pos += Int64(n);
      return;
    }
    // Transfers are at most 65535 bytes; larger parts are read in pieces.
    Byte* p = static_cast<Byte*>(buf);
    while (n > 0) {
      const Word chunk = Word(std::min<std::size_t>(n, 32768));
      if (FStream->ReadAt(pos, chunk, 0, p) != 0) fail(code);
      pos += chunk;
      p += chunk;
      n -= chunk;
    }
  };
  Byte b[8];
  // 2. Magic, level, driver id, record count.
  Level = 1;
  DriverId.clear();
  read(b, 4, -errHeader);
  if (LeGetCardinal(b) == VmxTableMagic) {
    read(b, 2, -errHeader);
    const Word level = LeGetWord(b);
    if (level > 3) fail(-errLevel);
    if (level < 2) fail(-errHeader);  // a magic is never followed by level 0 or 1
    Level = SmallInt(level);
    if (Level == 3) {
      read(b, 4, -errHeader);
      DriverId = ReadShortStr(b, 4);
    }
    read(b, 4, -errHeader);
  }
  RecordCount = LeGetInteger(b);
  // 3. Record size and field count.
  read(b, 4, -errHeader);
  RecordSize = LeGetWord(b);
  FieldCount = SmallInt(LeGetWord(b + 2) & 0x7FFF);
  if (FieldCount == 0 || FieldCount > VmxMaxFields || RecordSize == 0 || RecordSize > VmxMaxRecordSize)
    fail(-errHeader);
  // 4. Index directory (and the ".cin" file of a level-1 table with more than five indexes).
  std::vector<Byte> dir(std::size_t(IndexDirSize(Level)));
  read(dir.data(), dir.size(), -errIndexDirectory);
  Byte cin[VmxIndexNameFileSize];
  const bool haveCin = Level == 1 && IndexDirectoryCount(dir.data()) > 5 && ReadIndexNameFile(cin) == 0;
  DecodeIndexDirectory(dir.data(), Level, haveCin ? cin : nullptr, IndexNames);
  // 5. Field descriptors.
  const std::size_t descSize = std::size_t(FieldDescSize(Level));
  std::vector<Byte> descs(descSize * std::size_t(FieldCount));
  read(descs.data(), descs.size(), -errHeader);
  FieldDescs.resize(std::size_t(FieldCount));
  for (int f = 0; f < FieldCount; ++f) DecodeFieldDesc(descs.data() + descSize * std::size_t(f), Level, FieldDescs[std::size_t(f)]);
  // 6. Password field, then the per-field rules. Every field must fit into the record: the
  // accessors rely on it.
  Byte pwd[VmxPasswordFieldSize];
  read(pwd, sizeof pwd, -errHeader);
  AutoIncField = 0;
  ColumnCount = 0;
  HasAutoInc = HasMemo = HasBlob = false;
  Integer offset = 0;
  for (int f = 1; f <= FieldCount; ++f) {
    TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    if (FieldTypeMinLevel(d.FieldType) == 0) fail(-errHeader);
    if (IsVisibleField(d)) ++ColumnCount;
    if (d.FieldType == vftString && d.Width == d.Size) {
      const int w = 77 - int(d.Marker) - int(d.Name.size());
      if (w < int(d.Width)) d.Width = Word(std::max(w, 1));
    }
    if (d.FieldType == vftBlob && d.Size > 10) d.FieldType = vftString;
    if (d.FieldType == vftMemo && !d.Name.empty()) HasMemo = true;
    if (d.FieldType == vftAutoInc) {
      HasAutoInc = true;
      AutoIncField = SmallInt(f);
    }
    if (d.FieldType == vftWideMemo || d.FieldType == vftBlob) HasBlob = true;
    if (FieldHasStorage(d)) {
      offset += Integer(d.Size) + 1;
      if (offset > RecordSize) fail(-errHeader);
    }
  }
  // 7. Enumeration lists, formulas, ranges, indication key and counter.
  for (int f = 1; f <= FieldCount; ++f) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    if (d.FieldType != vftEnum) continue;
    const int count = d.Width & 0x0F;
    if (count == 0) continue;
    std::vector<Byte> raw(std::size_t(count) * VmxEnumValueSize);
    read(raw.data(), raw.size(), -errHeader);
    TEnumList list;
    list.FieldNo = Word(f);
    for (int i = 0; i < count; ++i)
      list.Values.push_back(ReadShortStr(raw.data() + VmxEnumValueSize * i, VmxEnumValueSize));
    EnumLists.push_back(std::move(list));
  }
  for (int f = 1; f <= FieldCount; ++f) {
    if (!(FieldDescs[std::size_t(f - 1)].Flags & vffFormula)) continue;
    Byte raw[VmxFormulaSize];
    read(raw, sizeof raw, -errHeader);
    Formulas.push_back({Word(f), ReadShortStr(raw, sizeof raw)});
  }
  for (int f = 1; f <= FieldCount; ++f) {
    if (!(FieldDescs[std::size_t(f - 1)].Flags & vffRange)) continue;
    Byte raw[16];
    if (Level == 1) {
      read(raw, 12, -errHeader);
      Ranges.push_back({Word(f), Real48ToDouble(raw), Real48ToDouble(raw + 6)});
    } else {
      read(raw, 16, -errHeader);
      Ranges.push_back({Word(f), LeGetDouble(raw), LeGetDouble(raw + 8)});
    }
  }
  if (HasAutoInc) {
    read(IndicationKey.data(), VmxKeyDescSize, -errHeader);
    read(b, 4, -errHeader);
    NextAutoInc = LeGetInteger(b);
  } else {
    NextAutoInc = 0;
  }
  FNextAutoIncStale = false;
  HeaderSize = Integer(pos);
  // 8. Texts of level 1 to Windows-1252.
  if (Level == 1) ConvertTexts(false);
  // 9. A record count beyond the records present. Only a caller holding the write lock may write
  // the corrected count back; under a read lock another connection may be appending right now.
  const bool aheadToEnd = aheadBytes < Integer(ahead.size()) && Int64(aheadBytes) >= pos;
  const Int64 fileSize = aheadToEnd ? Int64(aheadBytes) : FStream->SizeAfterOpen();
  if (fileSize < 0) fail(-errHeader);
  const Int64 present = (fileSize - HeaderSize) / RecordSize;
  // A negative count marks a table that keeps its records in an index, whose file holds no record
  // (-1); any other negative count, or -1 over records in the file, is a damaged header. Taken as
  // it stands, it would show the table empty and number the next append over its records; it
  // cannot be put right from the file's size alone, so the table is refused as damaged and left
  // as it is for the repair.
  if (RecordCount < -1 || (RecordCount == -1 && present > 0)) fail(-errHeaderDamaged);
  if (present < RecordCount) {
    if (!RepairAllowed) fail(-errHeaderDamaged);
    RecordCount = Integer(present);
    Byte cnt[4];
    LePutInteger(cnt, RecordCount);
    const SmallInt r = FStream->WriteAt(RecordCountOffset(Level), 4, 0, cnt);
    if (r != 0) fail(r);
  }
  // 10. Access structures.
  BuildAccess();
  // 11. Password and key. The whole records the header's transfer brought with it are kept as if
  // read one by one (the first of them is the one the key's check reads), so that neither the check
  // nor the first rows a program shows cost a transfer of their own.
  Password = DecodePassword(pwd);
  if (RecordCount > 0 && Int64(aheadBytes) > HeaderSize) {
    const Int64 whole = std::min<Int64>(RecordCount, (Int64(aheadBytes) - HeaderSize) / RecordSize);
    std::vector<Byte> rec(RecordSize);
    for (Integer n = 1; n <= Integer(whole); ++n) {
      std::memcpy(rec.data(), ahead.data() + HeaderSize + Int64(n - 1) * RecordSize, RecordSize);
      if (TableKey != 0) DecryptBuffer(rec.data(), Word(RecordSize), TableKey);
      CacheStore(n, rec.data());
    }
  }
  if (!VerifyKey()) fail(-errKey);
}

// Reads record 1 with the table key and checks that it decodes to a plausible record. A wrong key
// breaks one of these rules with high probability.
bool TVmxDataFile::VerifyKey() {
  if (RecordCount <= 0) return true;
  if (ReadRecord(RecordBuffer.data(), 1) != 0) return false;
  KeyVerified = true;
  bool ok = true;
  for (int f = 1; f <= FieldCount && ok; ++f) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    if (!FieldHasStorage(d)) continue;
    const Byte* p = RecordBuffer.data() + FFieldOffsets[std::size_t(f)];
    const int bytes = FieldValueBytes(d);
    switch (d.FieldType) {
      case vftString: ok = p[0] <= d.Size; break;
      case vftEnum: ok = p[0] <= 15; break;
      case vftLink: ok = bytes < 4 || LeGetInteger(p) >= 0; break;
      default: break;
    }
  }
  if (!ok) ClearCache();
  return ok;
}

int TVmxDataFile::ReadIndexNameFile(Byte* Cin) {
  std::string name = GetFullName();
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += ".cin";
  const Integer h = FileSystem->FileOpen(name, Integer(fmOpenRead | fmShareDenyNone));
  if (h < 0) return -1;
  const Integer n = FileSystem->FileRead(h, Cin, VmxIndexNameFileSize, 0);
  FileSystem->FileClose(h);
  return n == VmxIndexNameFileSize ? 0 : -1;
}

int TVmxDataFile::WriteIndexNameFile(const Byte* Cin) {
  std::string name = GetFullName();
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  name += ".cin";
  const Integer h = FileSystem->FileCreate(name);
  if (h < 0) return -errIndexDirectory;
  const Integer n = FileSystem->FileWrite(h, Cin, VmxIndexNameFileSize, 0);
  FileSystem->FileClose(h);
  return n == VmxIndexNameFileSize ? 0 : -errIndexDirectory;
}

SmallInt TVmxDataFile::WriteIndexDirectory() {
  if (FStream == nullptr) return -seOpen;
  std::vector<Byte> dir(std::size_t(IndexDirSize(Level)));
  Byte cin[VmxIndexNameFileSize];
  const bool needCin = EncodeIndexDirectory(IndexNames, Level, dir.data(), cin);
  const SmallInt r = FStream->WriteChanged(RecordCountOffset(Level) + 8, Word(dir.size()), dir.data());
  if (r != 0) return r;
  if (needCin) return SmallInt(WriteIndexNameFile(cin));
  return 0;
}

// ---- Creating a file -----------------------------------------------------------------------------

SmallInt TVmxDataFile::CreateFile() {
  if (FStream != nullptr && !FPrepared) return -errExists;
  FStream = nullptr;
  FPrepared = false;
  if (FileSystem == nullptr) return -errCannotOpen;
  if (Level < 1 || Level > 3 || FieldCount == 0) return -errStructure;
  const std::string fullName = GetFullName();
  if (FileSystem->FileExists(fullName)) {
    SetEngineErrorArgument(fullName);
    return -errExists;
  }
  FStream = new TVmxLowFile(FileSystem);
  FStream->SetNeverRangeLocked(true);
  const SmallInt r = FStream->CreateNew(fullName, OpenMode, 15);
  if (r < 0) {
    delete FStream;
    FStream = nullptr;
    return r;
  }
  try {
    WriteHeaderParts();
  } catch (const EVmxEngine& e) {
    FStream->CloseFile();
    delete FStream;
    FStream = nullptr;
    return e.Code;
  }
  BuildAccess();
  return 0;
}

void TVmxDataFile::WriteHeaderParts() {
  std::vector<Byte> h;
  auto put = [&h](const Byte* p, std::size_t n) { h.insert(h.end(), p, p + n); };
  Byte b[16];
  // Level-1 texts go to the file in code page 850; the structure in memory stays Windows-1252.
  auto oem = [this](std::string s) {
    if (Level == 1) AnsiToOemShort(s);
    return s;
  };
  if (Level >= 2) {
    LePutCardinal(b, VmxTableMagic);
    LePutWord(b + 4, Word(Level));
    put(b, 6);
    if (Level == 3) {
      std::memset(b, 0, 4);
      WriteShortStr(b, 4, DriverId);
      put(b, 4);
    }
  }
  LePutInteger(b, RecordCount);
  LePutWord(b + 4, RecordSize);
  LePutWord(b + 6, Word(FieldCount));
  put(b, 8);
  std::vector<Byte> dir(std::size_t(IndexDirSize(Level)));
  Byte cin[VmxIndexNameFileSize];
  const bool needCin = EncodeIndexDirectory(IndexNames, Level, dir.data(), cin);
  put(dir.data(), dir.size());
  std::vector<Byte> desc(std::size_t(FieldDescSize(Level)));
  for (const auto& fd : FieldDescs) {
    TVmxFieldDesc d = fd;
    d.Name = oem(d.Name);
    EncodeFieldDesc(d, Level, desc.data());
    put(desc.data(), desc.size());
  }
  Byte pwd[VmxPasswordFieldSize];
  EncodePassword(Password.substr(0, 10), pwd);
  put(pwd, sizeof pwd);
  for (int f = 1; f <= FieldCount; ++f) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(f - 1)];
    if (d.FieldType != vftEnum) continue;
    const int count = d.Width & 0x0F;
    const TEnumList* l = EnumListOf(f);
    for (int i = 0; i < count; ++i) {
      Byte v[VmxEnumValueSize] = {};
      if (l != nullptr && i < int(l->Values.size())) WriteShortStr(v, sizeof v, oem(l->Values[std::size_t(i)]));
      put(v, sizeof v);
    }
  }
  for (int f = 1; f <= FieldCount; ++f) {
    if (!(FieldDescs[std::size_t(f - 1)].Flags & vffFormula)) continue;
    std::string text;
    GetFormula(f, text);
    Byte v[VmxFormulaSize] = {};
    WriteShortStr(v, sizeof v, oem(text));
    put(v, sizeof v);
  }
  for (int f = 1; f <= FieldCount; ++f) {
    if (!(FieldDescs[std::size_t(f - 1)].Flags & vffRange)) continue;
    Double low, high;
    GetRange(f, low, high);
    if (Level == 1) {
      DoubleToReal48(low, b);
      DoubleToReal48(high, b + 6);
      put(b, 12);
    } else {
      LePutDouble(b, low);
      LePutDouble(b + 8, high);
      put(b, 16);
    }
  }
  if (HasAutoInc) {
    put(IndicationKey.data(), VmxKeyDescSize);
    LePutInteger(b, NextAutoInc);
    put(b, 4);
  }
  HeaderSize = Integer(h.size());
  for (std::size_t pos = 0; pos < h.size();) {
    const Word chunk = Word(std::min<std::size_t>(h.size() - pos, 32768));
    const SmallInt r = FStream->WriteAt(Int64(pos), chunk, 0, h.data() + pos);
    if (r != 0) RaiseEngineError(r, GetFullName());
    pos += chunk;
  }
  if (needCin) {
    const int r = WriteIndexNameFile(cin);
    if (r != 0) RaiseEngineError(SmallInt(r), GetFullName());
  }
}

// ---- Records -------------------------------------------------------------------------------------

namespace {

// Each record number has one place in the cache, so that a lookup costs one comparison however
// large the cache is (a scan reads every record once and would otherwise search it all each time).
// The capacity is a prime (PrimeAtMost): the rows of one key in an index are often evenly spaced
// in the file (a history log appended to by everybody in turn), and with a round capacity such a
// run of records would share a handful of places and push each other out.
// While the table fits, the capacity is above its highest record number and each record has a
// place of its own.
std::size_t CacheSlot(Integer RecNo, Integer Capacity) { return std::size_t(RecNo - 1) % std::size_t(Capacity); }

// The most places the list of places filled since the cache was emptied names: beyond it, clearing
// every place costs less than clearing the listed ones one by one.
std::size_t FilledListMost(Integer Capacity) { return std::max<std::size_t>(16, std::size_t(Capacity) / 8); }

}  // namespace

bool TVmxDataFile::CachedRecord(Integer RecNo, Byte* Buffer) const {
  if (RecNo < 1 || FCacheRecNo.empty()) return false;
  const std::size_t slot = CacheSlot(RecNo, FCacheCapacity);
  if (FCacheRecNo[slot] != RecNo) return false;
  std::memcpy(Buffer, FCacheData.get() + slot * RecordSize, RecordSize);
  return true;
}

SmallInt TVmxDataFile::ReadRecord(Byte* Buffer, Integer RecNo) {
  if (RecNo < 1) return -seRead;
  if (CachedRecord(RecNo, Buffer)) return 0;
  if (FStream == nullptr) return -seOpen;
  // No connection locks byte ranges of a data file (the table's lock file carries every lock), so
  // a record read does not ask the system whether its bytes are locked.
  const SmallInt r = FStream->ReadUnchecked(HeaderSize + Int64(RecNo - 1) * RecordSize, RecordSize, Buffer);
  if (r != 0) return r;
  if (TableKey != 0) DecryptBuffer(Buffer, Word(RecordSize), TableKey);
  CacheStore(RecNo, Buffer);
  return 0;
}

SmallInt TVmxDataFile::ReadRecordAhead(Byte* Buffer, Integer RecNo, Integer Last) {
  if (RecNo < 1) return -seRead;
  if (CachedRecord(RecNo, Buffer)) return 0;
  if (FStream == nullptr) return -seOpen;
  // Half the largest cache at most, so that a batch never pushes out the records of the one before.
  const Integer fit = RecordSize == 0 ? 0 : std::min<Integer>(kReadAheadBytes / Integer(RecordSize), FCacheLimit / 2);
  Integer n = std::min<Integer>(fit, Last - RecNo + 1);
  const bool afterPredecessor =
      RecNo > 1 && !FCacheRecNo.empty() && FCacheRecNo[CacheSlot(RecNo - 1, FCacheCapacity)] == RecNo - 1;
  // A batch pays only when the walk takes many of its records (filling the cache costs a copy of
  // each record the batch brings): a gap of a sixteenth of a batch at most.
  const bool forwardWalk = FLastMiss > 0 && RecNo > FLastMiss && RecNo - FLastMiss <= fit / 16;
  FLastMiss = RecNo;
  // A table the cache has room for whole (an earlier walk made it) is read in batches of fixed
  // places, whatever order the walk takes: once another program's change emptied the cache, a walk
  // in an index's order, where record numbers come in no order, costs a transfer a batch instead of
  // one a record. The first miss after the cache was emptied reads its record alone: a lookup (a
  // status change finds one person) wants that record only, and a walk pays one transfer more.
  const bool heldWhole = fit > 1 && Last <= FCacheCapacity && FMissedSinceClear;
  FMissedSinceClear = true;
  Integer first = RecNo;
  if (heldWhole) {
    first = RecNo - (RecNo - 1) % fit;
    n = std::min<Integer>(fit, Last - first + 1);
  }
  if (n > 1 && heldWhole && RangeUncached(first, n)) {
    // The records' places in the cache follow each other (every record has a place of its own) and
    // none holds a record: the batch goes straight into them. After another program's change
    // emptied the cache, a re-read of the table copies each record once less.
    const Int64 at = HeaderSize + Int64(first - 1) * RecordSize;
    Byte* places = FCacheData.get() + CacheSlot(first, FCacheCapacity) * RecordSize;
    const Integer got = FStream->ReadUpTo(at, Word(std::size_t(n) * RecordSize), places);
    n = got > 0 ? got / Integer(RecordSize) : 0;
    if (n > RecNo - first) {
      for (Integer i = 0; i < n; ++i) {
        if (TableKey != 0) DecryptBuffer(places + std::size_t(i) * RecordSize, Word(RecordSize), TableKey);
        const std::size_t slot = CacheSlot(first + i, FCacheCapacity);
        FCacheRecNo[slot] = first + i;
        NoteFilled(slot);
      }
      FCacheHeld += n;
      std::memcpy(Buffer, places + std::size_t(RecNo - first) * RecordSize, RecordSize);
      return 0;
    }
    // A file shorter than its count: the records it gave stay unentered, the record is read alone.
    return ReadRecord(Buffer, RecNo);
  }
  if (n > 1 && (heldWhole || afterPredecessor || forwardWalk)) {
    // The batch takes the whole records the file holds of the range: the transfer itself tells
    // where the file ends, so no size query (a round trip to the server on a network folder) goes
    // before every batch of a walk.
    const Int64 at = HeaderSize + Int64(first - 1) * RecordSize;
    FReadAhead.resize(std::size_t(n) * RecordSize);
    const Integer got = FStream->ReadUpTo(at, Word(FReadAhead.size()), FReadAhead.data());
    n = got > 0 ? got / Integer(RecordSize) : 0;
    if (n > RecNo - first) {
      // Enciphered records are deciphered one by one: the cipher runs from each record's start.
      // Records the cache holds already stay as they are: the batch only fills the places missing.
      for (Integer i = 0; i < n; ++i) {
        if (heldWhole && first + i != RecNo && FCacheRecNo[CacheSlot(first + i, FCacheCapacity)] == first + i) continue;
        Byte* rec = FReadAhead.data() + std::size_t(i) * RecordSize;
        if (TableKey != 0) DecryptBuffer(rec, Word(RecordSize), TableKey);
        CacheStore(first + i, rec);
      }
      std::memcpy(Buffer, FReadAhead.data() + std::size_t(RecNo - first) * RecordSize, RecordSize);
      return 0;
    }
  }
  return ReadRecord(Buffer, RecNo);
}

SmallInt TVmxDataFile::ReadRecords(const std::vector<Integer>& RecNos,
                                   const std::function<void(std::size_t, const Byte*)>& Visit) {
  if (RecordSize == 0) return -seRead;
  // Records at most this far apart share a transfer: beyond it, reading the records between costs
  // more than a transfer of their own.
  constexpr Integer kNearby = 16;
  const Integer span = std::max<Integer>(1, kReadAheadBytes / Integer(RecordSize));
  std::vector<Byte> cached(RecordSize);
  std::vector<Byte> batch;
  const std::size_t n = RecNos.size();
  for (std::size_t i = 0; i < n;) {
    const Integer first = RecNos[i];
    if (first < 1) return -seRead;
    if (CachedRecord(first, cached.data())) {
      Visit(i++, cached.data());
      continue;
    }
    if (FStream == nullptr) return -seOpen;
    std::size_t j = i + 1;
    while (j < n && RecNos[j] > RecNos[j - 1] && RecNos[j] - RecNos[j - 1] <= kNearby && RecNos[j] - first < span) ++j;
    const Integer count = RecNos[j - 1] - first + 1;
    batch.resize(std::size_t(count) * RecordSize);
    const SmallInt r =
        FStream->ReadUnchecked(HeaderSize + Int64(first - 1) * RecordSize, Word(batch.size()), batch.data());
    if (r != 0) return r;
    for (; i < j; ++i) {
      Byte* rec = batch.data() + std::size_t(RecNos[i] - first) * RecordSize;
      if (TableKey != 0) DecryptBuffer(rec, Word(RecordSize), TableKey);
      CacheStore(RecNos[i], rec);
      Visit(i, rec);
    }
  }
  return 0;
}

Integer TVmxDataFile::ReadScattered(const Integer* RecNos, Integer Count, Integer Last, Byte* Rows) {
  if (RecordSize == 0 || FStream == nullptr || Count <= 0) return 0;
  const std::size_t size = RecordSize;
  // Only the places before the first number that names no record are read.
  Integer end = 0;
  while (end < Count && RecNos[end] >= 1 && RecNos[end] <= Last) ++end;
  // The caller holds the table's read lock (a walk's step; or its write lock), taken after the
  // relation layer followed every other connection's change: a record the cache holds is then the
  // file's (the cache was emptied, or had the records another connection of this process wrote
  // dropped, or was kept because the folder's watch saw no write of the table file), and comes from
  // it. A walk that finds the table unchanged reads none of its records again (on a network folder
  // each transfer is a round trip to the file server). Number and place of the others in one word: sorted, they
  // come in file order, each with its place.
  std::vector<std::uint64_t>& order = FScatterOrder;
  order.clear();
  for (Integer i = 0; i < end; ++i)
    if (!CachedRecord(RecNos[i], Rows + std::size_t(i) * size))
      order.push_back(std::uint64_t(Cardinal(RecNos[i])) << 32 | Cardinal(i));
  std::sort(order.begin(), order.end());
  const auto recNo = [&](std::size_t K) { return Integer(order[K] >> 32); };
  const auto place = [&](std::size_t K) { return Integer(order[K] & 0xFFFFFFFFu); };
  // A transfer holds up to what a stream read takes.
  const Integer span = Integer(std::max<std::size_t>(1, 0xFFFF / size));
  const std::size_t n = order.size();
  if (FCacheLimit > 0 && Last <= FCacheLimit) {
    // The table fits in the cache whole (a board of thousands of people), as a walk's records read
    // one by one enter it: the file is read in blocks of fixed places, a stream read's worth of
    // records each (the last one up to the table's end), a block that holds a record missing whole,
    // and all its records enter the cache, those between the ones asked for too. After another
    // program's change emptied the cache, a walk in an index's order then reads each block of the
    // table once, as a walk in file order does, and the next walk that finds the table unchanged
    // reads nothing. A larger table's records (a history's export of a million rows) would only
    // push out the ones the cache holds: they never enter it.
    for (std::size_t k = 0; k < n;) {
      const Integer first = recNo(k) - (recNo(k) - 1) % span;
      const Integer count = std::min<Integer>(span, Last - first + 1);
      FScatterSpan.resize(std::size_t(count) * size);
      const Integer got =
          FStream->ReadUpTo(HeaderSize + Int64(first - 1) * Int64(size), Word(FScatterSpan.size()), FScatterSpan.data());
      const Integer whole = got > 0 ? got / Integer(size) : 0;
      for (Integer i = 0; i < whole; ++i) {
        Byte* const rec = FScatterSpan.data() + std::size_t(i) * size;
        if (TableKey != 0) DecryptBuffer(rec, RecordSize, TableKey);
        CacheStore(first + i, rec);
      }
      for (; k < n && recNo(k) - first < count; ++k) {
        Byte* const into = Rows + std::size_t(place(k)) * size;
        if (recNo(k) - first < whole) {
          std::memcpy(into, FScatterSpan.data() + std::size_t(recNo(k) - first) * size, size);
          continue;
        }
        // Past what the file gave (it ends inside the transfer): the record alone, so that only
        // the records the file does not hold end the places filled.
        if (FStream->ReadUnchecked(HeaderSize + Int64(recNo(k) - 1) * Int64(size), Word(size), into) != 0) {
          end = std::min(end, place(k));
          continue;
        }
        if (TableKey != 0) DecryptBuffer(into, RecordSize, TableKey);
        CacheStore(recNo(k), into);
      }
    }
    return end;
  }
  // Records at most this many bytes apart share a transfer: reading the bytes between costs less
  // than a system call of their own (the kernel copies a few kilobytes from the page cache in less
  // time than a call takes on a virtual machine).
  constexpr std::size_t kNearbyBytes = 4096;
  const Integer nearby = Integer(std::max<std::size_t>(1, kNearbyBytes / size));
  for (std::size_t k = 0; k < n;) {
    const Integer first = recNo(k);
    std::size_t j = k + 1;
    while (j < n && recNo(j) - recNo(j - 1) <= nearby && recNo(j) - first < span) ++j;
    const Integer count = recNo(j - 1) - first + 1;
    const Int64 at = HeaderSize + Int64(first - 1) * Int64(size);
    SmallInt r = 0;
    if (j == k + 1) {
      // A record alone goes straight to its place.
      r = FStream->ReadUnchecked(at, Word(size), Rows + std::size_t(place(k)) * size);
    } else {
      FScatterSpan.resize(std::size_t(count) * size);
      r = FStream->ReadUnchecked(at, Word(FScatterSpan.size()), FScatterSpan.data());
      if (r == 0)
        for (std::size_t i = k; i < j; ++i)
          std::memcpy(Rows + std::size_t(place(i)) * size, FScatterSpan.data() + std::size_t(recNo(i) - first) * size,
                      size);
    }
    for (std::size_t i = k; i < j; ++i) {
      Byte* const into = Rows + std::size_t(place(i)) * size;
      // A transfer the file could not give whole (it ends inside it): each of its records alone,
      // so that only those the file does not hold end the places filled.
      if (r != 0 && (j == k + 1 || FStream->ReadUnchecked(HeaderSize + Int64(recNo(i) - 1) * Int64(size), Word(size),
                                                           into) != 0)) {
        end = std::min(end, place(i));
        continue;
      }
      if (TableKey != 0) DecryptBuffer(into, RecordSize, TableKey);
    }
    k = j;
  }
  return end;
}

SmallInt TVmxDataFile::WriteRecord(const Byte* Buffer, Integer RecNo) {
  if (RecNo < 1) return -seWrite;
  if (FStream == nullptr) return -seOpen;
  ContentChanged();
  const SmallInt r = FStream->WriteAt(HeaderSize + Int64(RecNo - 1) * RecordSize, RecordSize, TableKey, Buffer);
  if (r == 0) CacheStore(RecNo, Buffer);
  return r;
}

void TVmxDataFile::GrowCache(Integer RecNo) {
  // Up to the free size whatever the cache holds, beyond it only while it is more than half full.
  Integer& most = FCacheHeld > FCacheCapacity / 2 ? FCacheLimit : FCacheFree;
  if (FCacheCapacity >= most) return;
  // Room for the table's records as last counted (or the record stored, when it is past them) and
  // an eighth more for the records added next: a table is mostly taken in one step, and one
  // growing by appends a step every eighth of its size. At a bound the capacity is the largest
  // prime within it (CacheSlot), which becomes the bound.
  const Int64 want = std::max<Int64>(RecNo, RecordCount);
  const Int64 target = std::min<Int64>(most, want + want / 8 + 64);
  const Integer capacity = PrimeAtMost(int(target));
  if (target == most) most = capacity;
  if (capacity <= FCacheCapacity) return;
  std::vector<Integer> recNos(std::size_t(capacity), 0);
  // Left unset: a slot's bytes are read only once its record number is entered.
  std::unique_ptr<Byte[]> data(new Byte[std::size_t(capacity) * RecordSize]);
  // The records move to their places at the new capacity; those are the places filled now.
  std::vector<Integer> filled;
  std::swap(filled, FCacheFilled);
  const bool all = FCacheFilledAll;
  ForgetFilled();
  Integer held = 0;
  auto move = [&](std::size_t Old) {
    const Integer r = FCacheRecNo[Old];
    if (r < 1) return;
    const std::size_t slot = CacheSlot(r, capacity);
    if (recNos[slot] == 0) {
      ++held;
      FCacheFilled.push_back(Integer(slot));
    }
    recNos[slot] = r;
    std::memcpy(data.get() + slot * RecordSize, FCacheData.get() + Old * RecordSize, RecordSize);
  };
  if (all) {
    for (std::size_t old = 0; old < FCacheRecNo.size(); ++old) move(old);
  } else {
    // A place listed twice (emptied and filled again) moves its record once: the second time it
    // finds the record at its new place already.
    for (const Integer old : filled) move(std::size_t(old));
  }
  FCacheRecNo = std::move(recNos);
  FCacheData = std::move(data);
  FCacheCapacity = capacity;
  FCacheHeld = held;
  if (FCacheFilled.size() > FilledListMost(capacity)) {
    ForgetFilled();
    FCacheFilledAll = true;
  }
}

bool TVmxDataFile::RangeUncached(Integer First, Integer Count) const {
  if (FCacheData == nullptr || Int64(First) + Count - 1 > FCacheCapacity) return false;
  const auto from = FCacheRecNo.begin() + std::ptrdiff_t(CacheSlot(First, FCacheCapacity));
  return std::all_of(from, from + Count, [](Integer R) { return R == 0; });
}

void TVmxDataFile::CacheStore(Integer RecNo, const Byte* Buffer) {
  if (FCacheLimit <= 0 || RecNo < 1) return;
  if (RecNo > FCacheCapacity && FCacheCapacity < FCacheLimit) GrowCache(RecNo);
  const std::size_t slot = CacheSlot(RecNo, FCacheCapacity);
  if (FCacheRecNo[slot] == 0) {
    ++FCacheHeld;
    NoteFilled(slot);
  }
  FCacheRecNo[slot] = RecNo;
  std::memcpy(FCacheData.get() + slot * RecordSize, Buffer, RecordSize);
}

void TVmxDataFile::NoteFilled(std::size_t Slot) {
  if (FCacheFilledAll) return;
  if (FCacheFilled.size() >= FilledListMost(FCacheCapacity)) {
    ForgetFilled();
    FCacheFilledAll = true;
    return;
  }
  FCacheFilled.push_back(Integer(Slot));
}

void TVmxDataFile::ForgetFilled() {
  FCacheFilled.clear();
  FCacheFilledAll = false;
}

void TVmxDataFile::ClearCache() {
  ContentChanged();
  if (FCacheFilledAll)
    std::fill(FCacheRecNo.begin(), FCacheRecNo.end(), 0);
  else
    for (const Integer slot : FCacheFilled) FCacheRecNo[std::size_t(slot)] = 0;
  ForgetFilled();
  FCacheHeld = 0;
  // What the reads before showed of a walk says nothing of the reads after (see ReadRecordAhead).
  FLastMiss = 0;
  FMissedSinceClear = false;
}

bool TVmxDataFile::DropCachedRecords(const std::vector<std::pair<Int64, Int64>>& Ranges) {
  if (!Ranges.empty()) ContentChanged();
  bool header = false;
  for (const auto& [at, count] : Ranges) {
    if (count <= 0) continue;
    if (at < HeaderSize) header = true;
    if (at + count <= HeaderSize || FCacheRecNo.empty()) continue;
    if (RecordSize == 0) {
      ClearCache();
      continue;
    }
    const Int64 first = (std::max<Int64>(at, HeaderSize) - HeaderSize) / RecordSize + 1;
    const Int64 last = (at + count - 1 - HeaderSize) / RecordSize + 1;
    if (last - first + 1 >= FCacheCapacity) {
      ClearCache();
      continue;
    }
    for (Int64 r = first; r <= last; ++r) {
      const std::size_t slot = CacheSlot(Integer(r), FCacheCapacity);
      if (FCacheRecNo[slot] != Integer(r)) continue;
      FCacheRecNo[slot] = 0;
      --FCacheHeld;
    }
  }
  return header;
}

bool TVmxDataFile::FollowWrites(const TVmxFileWrites& W) {
  ContentChanged();
  const bool header = DropCachedRecords(W.Ranges);
  if (W.Whole || !W.LogComplete) return header;
  if (RecordSize > 0 && FCacheLimit > 0) {
    std::vector<Byte> image(RecordSize);
    for (const TVmxWrite& w : W.Log) {
      if (Int64(w.Bytes.size()) != w.Count || w.At + w.Count <= HeaderSize) continue;
      const Int64 first = (std::max<Int64>(w.At, HeaderSize) - HeaderSize + RecordSize - 1) / RecordSize + 1;
      const Int64 last = (w.At + w.Count - HeaderSize) / RecordSize;
      for (Int64 r = first; r <= last && r <= 0x7FFFFFFF; ++r) {
        if (!ReplayWrites(W.Log, HeaderSize + (r - 1) * RecordSize, image.data(), RecordSize, false)) continue;
        if (TableKey != 0) DecryptBuffer(image.data(), Word(RecordSize), TableKey);
        CacheStore(Integer(r), image.data());
      }
    }
  }
  // The next auto-increment value is read again after any write of the header, even when the
  // writes carry it: another connection may have taken a number since without stepping the change
  // counter, which a read sees and the writes do not.
  return header;
}

void TVmxDataFile::ClearRecord() {
  if (RecordBuffer.size() < std::max<std::size_t>(RecordSize, 1)) RecordBuffer.resize(std::max<std::size_t>(RecordSize, 1));
  std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
}

SmallInt TVmxDataFile::ReadRecordCount() {
  if (FStream == nullptr) return -seOpen;
  Byte b[4];
  const SmallInt r = FStream->ReadAt(RecordCountOffset(Level), 4, 0, b);
  if (r != 0) return r;
  // As at the open: a table keeps its records in its file (a count of none or more) or in an index
  // (-1), and that does not change while it is open. Any other count is a damaged header; taken as
  // it stands, it would show the table empty, or as one kept in an index, to every write that
  // follows. It is not taken.
  const Integer count = LeGetInteger(b);
  if (count < -1 || (count < 0) != (RecordCount < 0)) return -errHeaderDamaged;
  RecordCount = count;
  return 0;
}

SmallInt TVmxDataFile::WriteRecordCount() {
  ContentChanged();
  if (FStream == nullptr) return -seOpen;
  Byte b[4];
  LePutInteger(b, RecordCount);
  return FStream->WriteAt(RecordCountOffset(Level), 4, 0, b);
}

SmallInt TVmxDataFile::WriteRecordCountChanged() {
  ContentChanged();
  if (FStream == nullptr) return -seOpen;
  Byte b[4];
  LePutInteger(b, RecordCount);
  return FStream->WriteChanged(RecordCountOffset(Level), 4, b);
}

SmallInt TVmxDataFile::Truncate() {
  ContentChanged();
  if (FStream == nullptr) return -seOpen;
  const Int64 size = RecordCount < 0 ? HeaderSize : HeaderSize + Int64(RecordCount) * RecordSize;
  return FStream->Truncate(size);
}

// ---- Auto-increment ------------------------------------------------------------------------------

SmallInt TVmxDataFile::GetAutoIncValue(const Byte* Record, Integer& Value) const {
  if (AutoIncField <= 0 || AutoIncField > FieldCount) {
    Value = Integer(0x80000000u);
    return -1;
  }
  Byte v[VmxValueBufferSize];
  bool isNull = false;
  ReadFieldData(AutoIncField, Record, v, isNull);
  Value = LeGetInteger(v);
  return 4;
}

SmallInt TVmxDataFile::SetAutoIncValue(Byte* Record, Integer Value) const {
  if (AutoIncField <= 0 || AutoIncField > FieldCount) return -1;
  Byte v[VmxValueBufferSize] = {};
  LePutInteger(v, Value);
  WriteFieldData(AutoIncField, Record, v, false);
  return 0;
}

SmallInt TVmxDataFile::ReadNextAutoInc() {
  if (FStream == nullptr) return -seOpen;
  if (!HasAutoInc) return 0;
  Byte b[4];
  const SmallInt r = FStream->ReadAt(HeaderSize - 4, 4, 0, b);
  if (r == 0) {
    NextAutoInc = LeGetInteger(b);
    FNextAutoIncStale = false;
  }
  return r;
}

Integer TVmxDataFile::CurrentNextAutoInc() {
  if (FNextAutoIncStale) ReadNextAutoInc();
  return NextAutoInc;
}

SmallInt TVmxDataFile::WriteNextAutoInc() {
  if (FStream == nullptr) return -seOpen;
  if (!HasAutoInc) return 0;
  // A value forgotten since (another connection may have drawn numbers) is not written back over
  // theirs: it is read instead.
  if (FNextAutoIncStale) return ReadNextAutoInc();
  Byte b[4];
  LePutInteger(b, NextAutoInc);
  return FStream->WriteAt(HeaderSize - 4, 4, 0, b);
}

SmallInt TVmxDataFile::AssignNextAutoInc(Byte* Record) {
  SmallInt r = ReadNextAutoInc();
  if (r != 0) return r;
  Integer value = 0;
  if (GetAutoIncValue(Record, value) < 0) return -1;
  if (value >= NextAutoInc) NextAutoInc = value;
  if (NextAutoInc == 0x7FFFFFFF) {
    SetEngineErrorArgument(GetFullName());
    return -errCapacity;
  }
  SetAutoIncValue(Record, NextAutoInc);
  ++NextAutoInc;
  return WriteNextAutoInc();
}

SmallInt TVmxDataFile::RaiseNextAutoInc(const Byte* Record) {
  Integer value = 0;
  if (GetAutoIncValue(Record, value) < 0) return -1;
  if (FNextAutoIncStale) {
    if (const SmallInt r = ReadNextAutoInc(); r != 0) return r;
  }
  if (NextAutoInc < value) {
    NextAutoInc = value < 0x7FFFFFFF ? value + 1 : value;
    return WriteNextAutoInc();
  }
  return 0;
}

SmallInt TVmxDataFile::ReturnLastAutoInc() {
  if (FStream == nullptr) return -seOpen;
  if (!HasAutoInc) return 0;
  const Integer mine = NextAutoInc;
  Byte b[4];
  SmallInt r = FStream->ReadAt(HeaderSize - 4, 4, 0, b);
  if (r != 0) return r;
  if (LeGetInteger(b) != mine) return 0;  // somebody took a number meanwhile
  NextAutoInc = mine - 1;
  FNextAutoIncStale = false;
  LePutInteger(b, NextAutoInc);
  return FStream->WriteChanged(HeaderSize - 4, 4, b);
}

// ---- Field data ----------------------------------------------------------------------------------

void FieldBytesToValueData(const TVmxFieldDesc& D, int Level, const Byte* Field, Byte* Value, bool& IsNull) {
  std::memset(Value, 0, VmxValueBufferSize);
  IsNull = false;
  if (!FieldHasStorage(D)) return;
  const int bytes = FieldValueBytes(D);
  std::memcpy(Value, Field, std::size_t(std::min(bytes, VmxValueBufferSize)));
  if (FieldHasNullMarker(D)) IsNull = Field[D.Size] == 0;
  if (Level == 1 && D.FieldType == vftFloat) {
    Byte real[6] = {};
    std::memcpy(real, Value, 6);
    LePutDouble(Value, Real48ToDouble(real));
  } else if (D.FieldType == vftString) {
    if (Value[0] > bytes - 1) Value[0] = Byte(std::max(bytes - 1, 0));
    if (Level == 1) {
      std::string s = ReadShortStr(Value, std::size_t(bytes));
      OemToAnsiShort(s);
      WriteShortStr(Value, std::size_t(bytes), s);
    }
  } else if (D.FieldType == vftWideString) {
    const int maxChars = std::max((bytes - 2) / 2, 0);
    if (LeGetWord(Value) > maxChars) LePutWord(Value, Word(maxChars));
  }
}

void TVmxDataFile::ReadFieldData(int FieldNo, const Byte* Record, Byte* Value, bool& IsNull) const {
  if (FieldNo < 1 || FieldNo > FieldCount) {
    std::memset(Value, 0, VmxValueBufferSize);
    IsNull = false;
    return;
  }
  FieldBytesToValueData(FieldDescs[std::size_t(FieldNo - 1)], Level, Record + FieldOffset(FieldNo), Value, IsNull);
}

void ValueDataToFieldBytes(const TVmxFieldDesc& D, int Level, const Byte* Value, bool IsNull, Byte* Field) {
  if (!FieldHasStorage(D)) return;
  const int bytes = std::min(FieldValueBytes(D), VmxValueBufferSize);
  Byte tmp[VmxValueBufferSize];
  std::memcpy(tmp, Value, VmxValueBufferSize);
  if (Level == 1 && D.FieldType == vftFloat) {
    DoubleToReal48(LeGetDouble(Value), tmp);
  } else if (D.FieldType == vftString) {
    std::string s = ReadShortStr(Value, std::size_t(bytes));
    if (Level == 1) AnsiToOemShort(s);
    std::memset(tmp, 0, std::size_t(bytes));
    WriteShortStr(tmp, std::size_t(bytes), s);
  }
  std::memcpy(Field, tmp, std::size_t(bytes));
  if (FieldHasNullMarker(D)) Field[D.Size] = IsNull ? 0 : 1;
}

void TVmxDataFile::WriteFieldData(int FieldNo, Byte* Record, const Byte* Value, bool IsNull) const {
  if (FieldNo < 1 || FieldNo > FieldCount) return;
  ValueDataToFieldBytes(FieldDescs[std::size_t(FieldNo - 1)], Level, Value, IsNull, Record + FieldOffset(FieldNo));
}

// ---- Typed column access -------------------------------------------------------------------------

SmallInt TVmxDataFile::GetColumnLongInt(const Byte* Record, int Column, Integer& Value) const {
  Value = 0;
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize];
  bool isNull;
  ReadFieldData(f, Record, v, isNull);
  Value = LeGetInteger(v);
  return 4;
}

SmallInt TVmxDataFile::SetColumnLongInt(Byte* Record, int Column, Integer Value) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize] = {};
  LePutInteger(v, Value);
  WriteFieldData(f, Record, v, false);
  return 0;
}

SmallInt TVmxDataFile::GetColumnFloat(const Byte* Record, int Column, Double& Value) const {
  Value = 0;
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize];
  bool isNull;
  ReadFieldData(f, Record, v, isNull);
  if (isNull) return 0;
  Value = LeGetDouble(v);
  return 8;
}

SmallInt TVmxDataFile::SetColumnFloat(Byte* Record, int Column, Double Value, bool IsNull) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize] = {};
  LePutDouble(v, IsNull ? 0.0 : Value);
  WriteFieldData(f, Record, v, IsNull);
  return 0;
}

SmallInt TVmxDataFile::GetColumnSmallInt(const Byte* Record, int Column, SmallInt& Value) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize];
  bool isNull;
  ReadFieldData(f, Record, v, isNull);
  if (isNull) return 0;
  Value = LeGetSmallInt(v);
  return 2;
}

SmallInt TVmxDataFile::SetColumnSmallInt(Byte* Record, int Column, SmallInt Value, bool IsNull) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize] = {};
  LePutWord(v, Word(IsNull ? 0 : Value));
  WriteFieldData(f, Record, v, IsNull);
  return 0;
}

SmallInt TVmxDataFile::GetColumnString(const Byte* Record, int Column, std::string& Value) const {
  Value.clear();
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize];
  bool isNull;
  ReadFieldData(f, Record, v, isNull);
  Value = ReadShortStr(v, VmxValueBufferSize);
  return SmallInt(Value.size());
}

SmallInt TVmxDataFile::SetColumnString(Byte* Record, int Column, const std::string& Value) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize] = {};
  WriteShortStr(v, 256, Value);
  WriteFieldData(f, Record, v, false);
  return 0;
}

SmallInt TVmxDataFile::GetColumnWideString(const Byte* Record, int Column, std::u16string& Value) const {
  Value.clear();
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  Byte v[VmxValueBufferSize];
  bool isNull;
  ReadFieldData(f, Record, v, isNull);
  const int n = LeGetWord(v);
  for (int i = 0; i < n && 2 + 2 * i + 1 < VmxValueBufferSize; ++i) Value += char16_t(LeGetWord(v + 2 + 2 * i));
  return SmallInt(Value.size());
}

SmallInt TVmxDataFile::SetColumnWideString(Byte* Record, int Column, const std::u16string& Value) const {
  const int f = CheckedColumnField(Column);
  if (f == 0) return -1;
  const int maxChars = std::min((int(FieldDescs[std::size_t(f - 1)].Size) - 1) / 2, 255);
  const int n = std::min(int(Value.size()), std::max(maxChars, 0));
  Byte v[VmxValueBufferSize] = {};
  LePutWord(v, Word(n));
  for (int i = 0; i < n; ++i) LePutWord(v + 2 + 2 * i, Value[std::size_t(i)]);
  WriteFieldData(f, Record, v, false);
  return 0;
}

// ---- Script values -------------------------------------------------------------------------------

namespace {

// The number a numeric field's value bytes V stand for (0 for the other types).
Double NumberOfValue(const TVmxFieldDesc& D, const Byte* V) {
  switch (D.FieldType) {
    case vftSmallInt: return LeGetSmallInt(V);
    case vftByte: case vftEnum: case vftBoolean: return V[0];
    case vftAutoInc: case vftLink: case vftInteger: return LeGetInteger(V);
    case vftLargeInt: return Double(LeGetInt64(V));
    case vftFloat: return LeGetDouble(V);
    case vftDate: return PackedToDayNumber(LeGetInteger(V));
    case vftTime: return MinutesToFloat(LeGetSmallInt(V));
    case vftDateTime: {
      const TVmxTimeStamp ts = StampFromBytes(V);
      return ts.Date == 0 && ts.Time == 0 ? 0 : StampToFloat(ts);
    }
    default: return 0;
  }
}

}  // namespace

SmallInt TVmxDataFile::ReadFieldValue(int FieldNo, const Byte* Record, TVmxVariant& Value) const {
  FieldNullable = false;
  FieldIsNull = false;
  VmxVarClear(Value);
  if (FieldNo < 1 || FieldNo > FieldCount) {
    VmxVarSetReal(Value, 0);
    return vtVmxReal;
  }
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  Byte v[VmxValueBufferSize];
  bool isNull = false;
  ReadFieldData(FieldNo, Record, v, isNull);
  switch (d.FieldType) {
    case vftChar:
      VmxVarSetWideStr(Value, v[0] == 0 ? std::u16string() : Widen(std::string(1, char(v[0]))));
      return vtVmxWideString;
    case vftString:
      Value.VType = vtVmxString;
      Value.Text = Widen(ReadShortStr(v, VmxValueBufferSize));
      return vtVmxString;
    case vftMemo: VmxVarSetMemo(Value, LeGetInteger(v)); return vtVmxMemo;
    case vftBlob: VmxVarSetBlob(Value, LeGetInteger(v)); return vtVmxBlob;
    case vftWideMemo: VmxVarSetWideMemo(Value, LeGetInteger(v)); return vtVmxWideMemo;
    case vftWideString: {
      std::u16string s;
      const int n = LeGetWord(v);
      for (int i = 0; i < n; ++i) s += char16_t(LeGetWord(v + 2 + 2 * i));
      VmxVarSetWideStr(Value, s);
      return vtVmxWideString;
    }
    case vftGUID:
      VmxVarSetWideStr(Value, isNull ? std::u16string() : Widen(GuidToText(v)));
      return vtVmxWideString;
    default: break;
  }
  FieldNullable = FieldHasNullMarker(d);
  FieldIsNull = isNull;
  VmxVarSetReal(Value, isNull ? 0 : NumberOfValue(d, v));
  return vtVmxReal;
}

bool TVmxDataFile::ReadFieldNumber(int FieldNo, const Byte* Record, Double& Value) const {
  Value = 0;
  if (FieldNo < 1 || FieldNo > FieldCount) return true;
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  if (!FieldHasStorage(d)) return true;
  const Byte* field = Record + FieldOffset(FieldNo);
  if (FieldHasNullMarker(d) && field[d.Size] == 0) return false;
  if (Level == 1 && d.FieldType == vftFloat) {
    Byte real[6] = {};
    std::memcpy(real, field, 6);
    Value = Real48ToDouble(real);
  } else {
    Value = NumberOfValue(d, field);
  }
  return true;
}

void TVmxDataFile::StoreFieldValue(int FieldNo, Byte* Record, const TVmxVariant& Value) const {
  if (FieldNo < 1 || FieldNo > FieldCount) return;
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  if (d.FieldType == vftAutoInc || FieldTypeMinLevel(d.FieldType) == 0) return;
  StoreValueBytes(d, Level, Value, FieldHasNullMarker(d) && FieldIsNull, Record + FieldOffset(FieldNo));
}

void StoreValueBytes(const TVmxFieldDesc& d, int Level, const TVmxVariant& Value, bool AsNull, Byte* Field) {
  const bool asNull = AsNull;
  Byte v[VmxValueBufferSize] = {};
  const int bytes = FieldValueBytes(d);
  switch (d.FieldType) {
    case vftChar: {
      const std::string s = Narrow(Value.Text);
      v[0] = s.empty() ? 0 : Byte(s[0]);
      break;
    }
    case vftString: WriteShortStr(v, std::size_t(bytes), Narrow(Value.Text)); break;
    case vftWideString: {
      const int n = std::min<int>(int(Value.Text.size()), std::max((int(d.Size) - 1) / 2, 0));
      LePutWord(v, Word(n));
      for (int i = 0; i < n; ++i) LePutWord(v + 2 + 2 * i, Value.Text[std::size_t(i)]);
      break;
    }
    case vftFloat: if (!asNull) LePutDouble(v, VariantNumber(Value)); break;
    case vftDate: if (!asNull) LePutInteger(v, DayNumberToPacked(RoundToInt32(VariantNumber(Value)))); break;
    case vftTime:
      if (!asNull) {
        const Double x = VariantNumber(Value);
        LePutWord(v, Word(SmallInt(RoundToInt32((x - std::floor(x)) * 1440.0) % 1440)));
      }
      break;
    case vftDateTime:
      if (!asNull) {
        TVmxTimeStamp ts;
        FloatToStamp(ts, VariantNumber(Value));
        StampToBytes(ts, v);
      }
      break;
    case vftLargeInt:
      if (!asNull) LePutInt64(v, Value.VType == vtVmxLargeInt ? Value.AsInt64() : RoundToInt64(VariantNumber(Value)));
      break;
    case vftGUID:
      if (!asNull && !TextToGuid(Narrow(Value.Text), v)) std::memset(v, 0, 16);
      break;
    default:
      if (!asNull) LePutInteger(v, RoundToInt32(VariantNumber(Value)));
      break;
  }
  ValueDataToFieldBytes(d, Level, v, asNull, Field);
}

// ---- Texts ---------------------------------------------------------------------------------------

SmallInt TVmxDataFile::GetFieldText(const Byte* Record, int FieldNo, int MaxLen, std::string& Text) const {
  Text.clear();
  if (FieldNo < 1 || FieldNo > FieldCount) return -1;
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  Byte v[VmxValueBufferSize];
  bool isNull = false;
  ReadFieldData(FieldNo, Record, v, isNull);
  if (!isNull) {
    switch (d.FieldType) {
      case vftChar: Text = v[0] == 0 ? std::string() : std::string(1, char(v[0])); break;
      case vftString: Text = ReadShortStr(v, VmxValueBufferSize); break;
      case vftSmallInt: Text = std::to_string(LeGetSmallInt(v)); break;
      case vftByte: Text = std::to_string(v[0]); break;
      case vftAutoInc: case vftLink: case vftInteger: Text = std::to_string(LeGetInteger(v)); break;
      case vftLargeInt: Text = std::to_string(LeGetInt64(v)); break;
      case vftFloat: {
        const int decimals = d.Width & 0x0F;
        const Double x = LeGetDouble(v);
        if (decimals == 1) {
          Text = FloatToStrF(x, ffFixed, 15, 9, InvariantFormatSettings());
          if (Text.find('.') != std::string::npos) {
            while (!Text.empty() && Text.back() == '0') Text.pop_back();
            if (!Text.empty() && Text.back() == '.') Text += '0';
          }
        } else {
          Text = FloatToStrF(x, ffFixed, 15, decimals, InvariantFormatSettings());
        }
        break;
      }
      case vftBoolean: Text = v[0] == 0 ? "Nein" : "Ja"; break;
      case vftDate: FormatPackedDate(LeGetInteger(v), Text); break;
      case vftTime: FormatMinutes(LeGetSmallInt(v), Text); break;
      case vftDateTime: StampToStr(StampFromBytes(v), Text); break;
      case vftMemo: case vftWideMemo: Text = LeGetInteger(v) != 0 ? "Memo" : ""; break;
      case vftBlob: Text = LeGetInteger(v) != 0 ? "Image" : ""; break;
      case vftEnum: GetEnumText(FieldNo, v[0], Text); break;
      case vftWideString: {
        std::u16string s;
        const int n = LeGetWord(v);
        for (int i = 0; i < n; ++i) s += char16_t(LeGetWord(v + 2 + 2 * i));
        Text = Narrow(s);
        break;
      }
      case vftGUID: Text = GuidToText(v); break;
      default: break;
    }
  }
  if (MaxLen >= 0 && int(Text.size()) > MaxLen) Text.resize(std::size_t(MaxLen));
  return SmallInt(Text.size());
}

SmallInt TVmxDataFile::GetFieldWideText(const Byte* Record, int FieldNo, int MaxLen, std::u16string& Text) const {
  Text.clear();
  if (FieldNo >= 1 && FieldNo <= FieldCount && FieldDescs[std::size_t(FieldNo - 1)].FieldType == vftWideString) {
    Byte v[VmxValueBufferSize];
    bool isNull;
    ReadFieldData(FieldNo, Record, v, isNull);
    const int n = LeGetWord(v);
    for (int i = 0; i < n; ++i) Text += char16_t(LeGetWord(v + 2 + 2 * i));
    if (MaxLen >= 0 && int(Text.size()) > MaxLen) Text.resize(std::size_t(MaxLen));
    return SmallInt(Text.size());
  }
  std::string s;
  const SmallInt r = GetFieldText(Record, FieldNo, MaxLen, s);
  Text = Widen(s);
  return r;
}

SmallInt TVmxDataFile::SetFieldText(Byte* Record, int FieldNo, const std::string& Text) const {
  if (FieldNo < 1 || FieldNo > FieldCount) return -1;
  const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
  std::size_t first = 0;
  while (first < Text.size() && Text[first] == ' ') ++first;
  const std::string s = Text.substr(first);
  Byte v[VmxValueBufferSize] = {};
  const int bytes = FieldValueBytes(d);
  switch (d.FieldType) {
    case vftChar:
      v[0] = s.empty() ? 0 : Byte(s[0]);
      WriteFieldData(FieldNo, Record, v, false);
      return 0;
    case vftString:
      WriteShortStr(v, std::size_t(bytes), s);
      WriteFieldData(FieldNo, Record, v, false);
      return 0;
    case vftWideString: {
      const std::u16string w = Widen(s);
      const int n = std::min<int>(int(w.size()), std::max((int(d.Size) - 1) / 2, 0));
      LePutWord(v, Word(n));
      for (int i = 0; i < n; ++i) LePutWord(v + 2 + 2 * i, w[std::size_t(i)]);
      WriteFieldData(FieldNo, Record, v, false);
      return 0;
    }
    case vftRelation: case vftWideMemo: return 0;
    default: break;
  }
  if (FieldTypeMinLevel(d.FieldType) == 0) return 0;
  // A field with a null marker becomes null for an empty text.
  if (FieldHasNullMarker(d) && s.empty()) {
    WriteFieldData(FieldNo, Record, v, true);
    return 0;
  }
  switch (d.FieldType) {
    case vftBoolean: {
      if (s.empty()) return -1;
      const char c = s[0];
      v[0] = (c == 'N' || c == 'n' || c == 'F' || c == 'f') ? 0 : 1;
      break;
    }
    case vftDate: {
      TVmxPackedDate p = 0;
      if (ParseDate(s.substr(0, 10), p) != 0) return -errNotConvertible;
      LePutInteger(v, p);
      break;
    }
    case vftTime: {
      SmallInt m = 0;
      const Integer e = ParseMinutes(s.substr(0, 5), m);
      if (e != 0) return SmallInt(-e);
      LePutWord(v, Word(m));
      break;
    }
    case vftDateTime: {
      TVmxTimeStamp ts;
      if (ParseTimeStamp(s.substr(0, 23), ts) != 0) return -errNotConvertible;
      StampToBytes(ts, v);
      break;
    }
    case vftEnum:
      if (s.size() == 1 && (Byte(s[0]) <= 15 || Byte(s[0]) == 255)) v[0] = Byte(s[0]);
      else v[0] = Byte(FindEnumValue(FieldNo, s));
      break;
    case vftGUID:
      if (!s.empty() && !TextToGuid(s, v)) return -errNotConvertible;
      break;
    default: {
      // Numbers (and the block numbers of Memo and Blob): a decimal comma is taken as a point and
      // trailing letters are dropped.
      std::string n = s;
      std::replace(n.begin(), n.end(), ',', '.');
      while (!n.empty() && Byte(n.back()) > Byte('9')) n.pop_back();
      n = n.substr(0, 30);
      if (d.FieldType == vftFloat) {
        Double x = 0;
        const Integer e = ValFloat(n, x);
        if (e != 0) return SmallInt(-e);
        LePutDouble(v, x);
      } else {
        Int64 x = 0;
        const Integer e = ValInt64(n, x);
        if (e != 0) return SmallInt(-e);
        if (d.FieldType != vftLargeInt && (x < INT32_MIN || x > INT32_MAX)) return SmallInt(-std::min<int>(int(n.size()), 30));
        LePutInt64(v, x);
      }
      break;
    }
  }
  WriteFieldData(FieldNo, Record, v, false);
  return 0;
}

SmallInt TVmxDataFile::SetFieldWideText(Byte* Record, int FieldNo, const std::u16string& Text) const {
  if (FieldNo >= 1 && FieldNo <= FieldCount && FieldDescs[std::size_t(FieldNo - 1)].FieldType == vftWideString) {
    const TVmxFieldDesc& d = FieldDescs[std::size_t(FieldNo - 1)];
    Byte v[VmxValueBufferSize] = {};
    const int n = std::min<int>(int(Text.size()), std::max((int(d.Size) - 1) / 2, 0));
    LePutWord(v, Word(n));
    for (int i = 0; i < n; ++i) LePutWord(v + 2 + 2 * i, Text[std::size_t(i)]);
    WriteFieldData(FieldNo, Record, v, false);
    return 0;
  }
  return SetFieldText(Record, FieldNo, Narrow(Text));
}
