/*
 * Converts the header parts of a table file between disk bytes and in-memory values. The type and
 * size functions at the top set the layout per level, and the descriptor and directory encoders
 * take from them how many bytes to zero before filling in values. Nothing here keeps state or
 * reports bad input, so callers must pass full-size buffers and a level from 1 to 3.
 */
#include "engine/storage/VmxTableFormat.h"

#include <algorithm>

#include "engine/storage/VmxStrings.h"

// Codes 14 and 15, negative codes and codes above vftHighest fall through to 0, which lies below
// every real level.
int FieldTypeMinLevel(int Type) {
  if (Type >= 0 && Type <= 13) return 1;
  if (Type == vftInteger) return 2;
  if (Type >= 17 && Type <= vftHighest) return 3;
  return 0;
}

bool FieldTypeAllowsNull(int Type) {
  switch (Type) {
    case vftSmallInt: case vftFloat: case vftByte: case vftBoolean: case vftDate: case vftEnum:
    case vftAutoInc: case vftTime: case vftInteger: case vftDateTime: case vftLargeInt: case vftGUID:
      return true;
    default:
      return false;
  }
}

// 0 does not mean "no storage": a String's length differs per field and has to come from the
// descriptor's Size.
int FieldTypeSize(int Type, int Level) {
  switch (Type) {
    case vftChar: case vftByte: case vftBoolean: case vftEnum:
      return 1;
    case vftSmallInt: case vftTime:
      return 2;
    case vftDate: case vftMemo: case vftAutoInc: case vftLink: case vftBlob: case vftInteger:
    case vftWideMemo:
      return 4;
    case vftDateTime: case vftLargeInt:
      return 8;
    case vftFloat:
      return Level == 1 ? 6 : 8;
    case vftGUID:
      return 16;
    default:
      return 0;
  }
}

int RecordCountOffset(int Level) { return Level == 1 ? 0 : Level == 2 ? 6 : 10; }
// The record count offset, plus 8 bytes up to the index directory, plus the directory: 0 + 8 + 67
// = 75, 6 + 8 + 677 = 691, 10 + 8 + 677 = 695.
int FieldDescsOffset(int Level) { return Level == 1 ? 75 : Level == 2 ? 691 : 695; }
int FieldDescSize(int Level) { return Level == 3 ? VmxFieldDescSize3 : VmxFieldDescSize12; }
int IndexDirSize(int Level) { return Level == 1 ? VmxIndexDirSize1 : VmxIndexDirSize23; }

// The flag alone is not enough: a String with flag 8 set has no marker, and FieldValueBytes then
// counts its last byte as value.
bool FieldHasNullMarker(const TVmxFieldDesc& D) {
  return (D.Flags & vffNullMarker) != 0 && FieldTypeAllowsNull(D.FieldType);
}

// ---- Descriptors ---------------------------------------------------------------------------------

namespace {

// The 4-bit type code of a level-1/2 descriptor. Integer is kept as the reserved code 14.
constexpr Byte kIntegerNibble = 14;

bool IsLinkOrRelation(Byte Type) { return Type == vftLink || Type == vftRelation; }

}  // namespace

void EncodeFieldDesc(const TVmxFieldDesc& D, int Level, Byte* Dest) {
  const int size = FieldDescSize(Level);
  std::memset(Dest, 0, std::size_t(size));
  Dest[0] = D.Marker;
  Dest[1] = D.FieldNo;
  if (Level == 3) {
    WriteShortStr(Dest + 2, 41, D.Name);
    LePutWord(Dest + 43, D.Size);
    LePutWord(Dest + 45, D.Width);
    Dest[47] = D.FieldType;
    Dest[48] = D.Flags;
    return;
  }
  if (IsLinkOrRelation(D.FieldType)) {
    WriteShortStr(Dest + 2, 36, D.Name);
    Dest[38] = Byte(D.LinkHandle);
    Dest[39] = Byte(D.LinkValue2);
    Dest[40] = D.LinkValue3;
    LePutWord(Dest + 41, Word(D.LinkValue4));
  } else {
    WriteShortStr(Dest + 2, 41, D.Name);
  }
  // One byte each at these levels, so only values up to 255 survive the round trip.
  Dest[43] = Byte(D.Size);
  Dest[44] = Byte(D.Width);
  // Integer with flag 8 gives 14 | 0x80 = 0x8E. Masking 16 with 0x0F would give 0 and read back as
  // another type.
  const Byte nibble = D.FieldType == vftInteger ? kIntegerNibble : Byte(D.FieldType & 0x0F);
  Dest[45] = Byte(nibble | (D.Flags << 4));
}

void DecodeFieldDesc(const Byte* Src, int Level, TVmxFieldDesc& D) {
  // The reset leaves the link members at 0 where the descriptor does not hold them: at level 3 and
  // for types other than Link and Relation.
  D = TVmxFieldDesc();
  D.Marker = Src[0];
  D.FieldNo = Src[1];
  if (Level == 3) {
    D.Name = ReadShortStr(Src + 2, 41);
    D.Size = LeGetWord(Src + 43);
    D.Width = LeGetWord(Src + 45);
    D.FieldType = Src[47];
    D.Flags = Src[48];
    return;
  }
  D.Size = Src[43];
  D.Width = Src[44];
  // The type has to be known before the name is read, because it decides whether bytes 38-42 are
  // name or link data.
  const Byte nibble = Src[45] & 0x0F;
  D.FieldType = nibble == kIntegerNibble ? vftInteger : nibble;
  D.Flags = Byte(Src[45] >> 4);
  if (IsLinkOrRelation(D.FieldType)) {
    D.Name = ReadShortStr(Src + 2, 36);
    D.LinkHandle = Src[38];
    D.LinkValue2 = Src[39];
    D.LinkValue3 = Src[40];
    D.LinkValue4 = LeGetSmallInt(Src + 41);
  } else {
    D.Name = ReadShortStr(Src + 2, 41);
  }
}

// ---- Password ------------------------------------------------------------------------------------

void TransformPassword(Byte* Field) {
  const int len = std::min<int>(Field[0], 10);
  // Reverse the characters and invert each; applying it twice restores the plain text.
  for (int i = 1, j = len; i <= j; ++i, --j) {
    // Both ends are read before either is written. With an odd length the middle character meets
    // itself and is inverted once: 41 42 43 becomes BC BD BE.
    const Byte a = Byte(~Field[i]);
    const Byte b = Byte(~Field[j]);
    Field[i] = b;
    Field[j] = a;
  }
}

void EncodePassword(std::string_view Plain, Byte* Field) {
  std::memset(Field, 0, VmxPasswordFieldSize);
  WriteShortStr(Field, VmxPasswordFieldSize, Plain);
  TransformPassword(Field);
}

std::string DecodePassword(const Byte* Field) {
  Byte copy[VmxPasswordFieldSize];
  // The transform works in place, so it runs on a copy and the caller's header bytes stay as
  // stored.
  std::memcpy(copy, Field, sizeof copy);
  TransformPassword(copy);
  return ReadShortStr(copy, sizeof copy);
}

// ---- Index directory -----------------------------------------------------------------------------

bool EncodeIndexDirectory(const std::vector<std::string>& Names, int Level, Byte* Dir, Byte* Cin) {
  // Names past the fifteenth are dropped; the count must fit the four bits that
  // IndexDirectoryCount reads.
  const int count = std::min<int>(int(Names.size()), VmxMaxIndexes);
  std::memset(Dir, 0, std::size_t(IndexDirSize(Level)));
  LePutWord(Dir, Word(count));
  if (Level != 1) {
    for (int i = 0; i < count; ++i) WriteShortStr(Dir + 2 + 45 * i, 45, Names[std::size_t(i)]);
    return false;
  }
  // Cleared at level 1 even when no name goes there, so Cin must then point to a full block;
  // levels 2 and 3 never touch it.
  std::memset(Cin, 0, VmxIndexNameFileSize);
  for (int i = 0; i < count; ++i) {
    std::string oem = Names[std::size_t(i)].substr(0, 12);
    AnsiToOemShort(oem);
    // Name 6 (i = 5) starts at Cin + 0 and name 15 at Cin + 117, ending exactly at byte 130.
    Byte* entry = i < 5 ? Dir + 2 + 13 * i : Cin + 13 * (i - 5);
    WriteShortStr(entry, 13, oem);
  }
  return count > 5;
}

// The mask limits the result to 15, which keeps the decoding loops inside the directory whatever
// the word holds.
int IndexDirectoryCount(const Byte* Dir) { return LeGetWord(Dir) & 0x0F; }

void DecodeIndexDirectory(const Byte* Dir, int Level, const Byte* Cin, std::vector<std::string>& Names) {
  Names.clear();
  const int count = IndexDirectoryCount(Dir);
  if (Level != 1) {
    for (int i = 0; i < count; ++i) Names.push_back(ReadShortStr(Dir + 2 + 45 * i, 45));
    return;
  }
  for (int i = 0; i < count; ++i) {
    // The names still to come are all in the missing block, so the list may end up shorter than
    // the stored count.
    if (i >= 5 && Cin == nullptr) break;
    std::string name = ReadShortStr(i < 5 ? Dir + 2 + 13 * i : Cin + 13 * (i - 5), 13);
    OemToAnsiShort(name);
    Names.push_back(std::move(name));
  }
}

// ---- Enumeration values --------------------------------------------------------------------------

std::string EnumValueName(std::string_view Stored) {
  std::string name;
  for (char c : Stored) {
    // Dropping "^" here lets the trimming below see a blank that stood before it: "In stock ^"
    // gives "In_stock".
    if (c == '^') continue;
    name += c == ' ' ? '_' : c;
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

void SetSpecText(char* Dest, std::size_t Capacity, std::string_view S) {
  // Capacity must be at least 1, or the subtraction wraps. The zero fill below then covers at
  // least one byte, the terminator.
  const std::size_t n = std::min(S.size(), Capacity - 1);
  std::memcpy(Dest, S.data(), n);
  std::memset(Dest + n, 0, Capacity - n);
}
