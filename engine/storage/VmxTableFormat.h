// The bytes of a table file (".dat") and the field descriptions every layer of the engine reads.
//
// A table file is a header that describes the table completely, followed by fixed-size records.
// Three format generations ("levels") exist. Header parts in file order, offsets by level:
//
//   part               level 1        level 2        level 3
//   magic              -              0, u32         0, u32         0xFF57AA64 (64 AA 57 FF)
//   level              -              4, u16         4, u16
//   driver id          -              -              6, string[3]   language driver of the table
//   record count       0, i32         6, i32         10, i32
//   record size        4, u16         10, u16        14, u16        1..32767
//   field count        6, u16         12, u16        16, u16        1..1000, bit 15 ignored
//   index directory    8, 67 bytes    14, 677        18, 677
//   field descriptors  75             691            695            46 bytes each (54 at level 3)
//   then, without gaps: the 11-byte password field, the enumeration lists (21 bytes per value of
//   each Enum field), the formulas (256 bytes per field with flag 1), the value ranges (per field
//   with flag 2: two 6-byte reals at level 1, two doubles otherwise), and for a table with an
//   AutoInc field the 50-byte key description of its indication index and the i32 next
//   auto-increment value. Record n (from 1) lies at header size + (n - 1) x record size.
//
// A file whose first four bytes are not the magic is a level-1 file; those bytes are its record
// count. A string[n] is a length byte followed by n character bytes. Level-1 files keep their texts
// in code page 850, the others in Windows-1252. All integers are little-endian.
//
// This unit holds the pure encoders and decoders of those parts; TVmxDataFile does the file work.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/VmxFieldTypes.h"
#include "framework/rtl/Types.h"

// ---- Little-endian access to file bytes ----------------------------------------------------------
inline Word LeGetWord(const Byte* P) { return Word(P[0] | (Word(P[1]) << 8)); }
inline SmallInt LeGetSmallInt(const Byte* P) { return SmallInt(LeGetWord(P)); }
inline Cardinal LeGetCardinal(const Byte* P) {
  return Cardinal(P[0]) | (Cardinal(P[1]) << 8) | (Cardinal(P[2]) << 16) | (Cardinal(P[3]) << 24);
}
inline Integer LeGetInteger(const Byte* P) { return Integer(LeGetCardinal(P)); }
inline Int64 LeGetInt64(const Byte* P) {
  return Int64(UInt64(LeGetCardinal(P)) | (UInt64(LeGetCardinal(P + 4)) << 32));
}
inline Double LeGetDouble(const Byte* P) {
  const UInt64 bits = UInt64(LeGetInt64(P));
  Double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void LePutWord(Byte* P, Word V) {
  P[0] = Byte(V);
  P[1] = Byte(V >> 8);
}
inline void LePutCardinal(Byte* P, Cardinal V) {
  for (int i = 0; i < 4; ++i) P[i] = Byte(V >> (8 * i));
}
inline void LePutInteger(Byte* P, Integer V) { LePutCardinal(P, Cardinal(V)); }
inline void LePutInt64(Byte* P, Int64 V) {
  LePutCardinal(P, Cardinal(UInt64(V)));
  LePutCardinal(P + 4, Cardinal(UInt64(V) >> 32));
}
inline void LePutDouble(Byte* P, Double V) {
  UInt64 bits;
  std::memcpy(&bits, &V, 8);
  LePutInt64(P, Int64(bits));
}

// ---- Field types ---------------------------------------------------------------------------------
// The codes themselves are in VmxFieldTypes.h (shared with the index files).

// Field flags (descriptor byte, and TFieldSpec.Flags).
constexpr Byte vffFormula = 1;     // computed field with a formula
constexpr Byte vffRange = 2;       // value range
constexpr Byte vffSkipFormula = 4; // a recalculation that asks so may skip this formula
constexpr Byte vffNullMarker = 8;  // the field has a null marker (only types that allow one)

// The lowest table level that accepts Type; 0 for the reserved codes and codes above 21.
int FieldTypeMinLevel(int Type);
// Whether a field of Type may carry a null marker.
bool FieldTypeAllowsNull(int Type);
// Stored value bytes of a type (without the null marker): 1 Char, Byte, Boolean, Enum; 2 SmallInt,
// Time; 4 Date, Memo, AutoInc, Link, Blob, Integer, WideMemo; 8 DateTime, LargeInt; Float 6 at
// level 1 and 8 above; 16 GUID; 0 for String, Relation, WideString and the reserved codes.
int FieldTypeSize(int Type, int Level);

// ---- Header constants ----------------------------------------------------------------------------
constexpr Cardinal VmxTableMagic = 0xFF57AA64;
constexpr int VmxMaxFields = 1000;
constexpr int VmxMaxRecordSize = 32767;
constexpr int VmxMaxIndexes = 15;
constexpr int VmxFieldDescSize12 = 46;   // levels 1 and 2
constexpr int VmxFieldDescSize3 = 54;    // level 3
constexpr int VmxIndexDirSize1 = 67;
constexpr int VmxIndexDirSize23 = 677;
constexpr int VmxIndexNameFileSize = 130;  // the ".cin" file of a level-1 table
constexpr int VmxPasswordFieldSize = 11;
constexpr int VmxEnumValueSize = 21;
constexpr int VmxFormulaSize = 256;
constexpr int VmxKeyDescSize = 50;

// Offset of the record count (the record size and field count follow it; the index directory lies
// 8 bytes after it).
int RecordCountOffset(int Level);
// Offset of the first field descriptor.
int FieldDescsOffset(int Level);
int FieldDescSize(int Level);
int IndexDirSize(int Level);

// ---- Field descriptor ----------------------------------------------------------------------------
// In-memory field descriptor. Size is the number of record bytes the field occupies minus one (the
// last of them is the null marker when the field has one). Width 0 means no storage (Relation).
struct TVmxFieldDesc {
  Byte Marker = 0;       // 1 for fields made by this engine
  Byte FieldNo = 0;      // low 8 bits of the field number
  std::string Name;      // stored name, at most 40 characters
  Word Size = 0;
  Word Width = 0;        // display width; Float/Enum: 0xF0 + decimals / value count
  Byte FieldType = 0;
  Byte Flags = 0;
  // Link bookkeeping of the relation layer; levels 1 and 2 keep only their low bytes.
  SmallInt LinkHandle = 0;
  SmallInt LinkValue2 = 0;
  Byte LinkValue3 = 0;
  SmallInt LinkValue4 = 0;
};

// Whether the descriptor's field has a null marker (flag 8 on a type that allows one).
bool FieldHasNullMarker(const TVmxFieldDesc& D);
// Whether the field has record bytes (display width not 0).
inline bool FieldHasStorage(const TVmxFieldDesc& D) { return D.Width != 0; }
// Value bytes in a record: size + 1, less the marker byte.
inline int FieldValueBytes(const TVmxFieldDesc& D) {
  return int(D.Size) + 1 - (FieldHasNullMarker(D) ? 1 : 0);
}

// Disk form of a descriptor, FieldDescSize(Level) bytes. Levels 1 and 2 have four bits for the
// type: Integer (16), the only type above 15 they accept, is kept as the otherwise unused code 14,
// so no type bit reaches the flags nibble. Link and Relation names are cut to 35 characters there,
// the link bookkeeping taking bytes 38-42. Names are written as they stand (the caller converts to
// code page 850 for level 1).
void EncodeFieldDesc(const TVmxFieldDesc& D, int Level, Byte* Dest);
// The inverse. No plausibility check: the reader validates the whole structure.
void DecodeFieldDesc(const Byte* Src, int Level, TVmxFieldDesc& D);

// ---- Password ------------------------------------------------------------------------------------
// The 11-byte password field holds a string[10] whose characters are stored in reverse order, each
// inverted (xor 0xFF). The transform is its own inverse; it works in place on the 11 bytes and
// never reads past them, whatever the length byte says (a length above 10 counts as 10).
void TransformPassword(Byte* Field);
// The stored field of a plain password (cut to 10 characters), and back.
void EncodePassword(std::string_view Plain, Byte* Field);
std::string DecodePassword(const Byte* Field);

// ---- Index directory -----------------------------------------------------------------------------
// Levels 2-3: u16 count (low 4 bits), then 15 entries string[44]. Level 1: u16 count, then 5 entries
// string[12]; names 6 to 15 go to the ".cin" file (10 entries string[12]). Level-1 names are in code
// page 850 on disk: the encoder and decoder convert.
// Fills Dir (IndexDirSize(Level) bytes, zeroed first) and, at level 1 with more than five names,
// Cin (VmxIndexNameFileSize bytes, zeroed first); returns whether the ".cin" block is needed.
bool EncodeIndexDirectory(const std::vector<std::string>& Names, int Level, Byte* Dir, Byte* Cin);
// The index count stored in the directory (low 4 bits of the count word).
int IndexDirectoryCount(const Byte* Dir);
// The names held in Dir (at level 1 at most five); then, when Cin is not nil, those of the ".cin"
// block up to the stored count.
void DecodeIndexDirectory(const Byte* Dir, int Level, const Byte* Cin, std::vector<std::string>& Names);

// ---- Enumeration values --------------------------------------------------------------------------
// The name of a stored value as scripts and SQL see it: blanks become "_", every "^" is dropped,
// trailing "_" are removed.
std::string EnumValueName(std::string_view Stored);

// ---- Field description record --------------------------------------------------------------------
// The 562-byte field description record through which relations, cursors, CREATE TABLE and the
// flat interface describe fields. The natural layout of these members is exactly the packed layout
// (all 16-bit members fall on even offsets), which the static_asserts below pin.
struct TFieldSpec {
  SmallInt Number = 0;             // 0: field or column number
  char Name[41] = {};              // 2: NUL-terminated plain column name, at most 40 characters
  Byte Flags = 0;                  // 43: vff* flags (AutoInc: 8 = its indication index is unique)
  char FormulaOrRange[256] = {};   // 44: formula text (flag 1) or range (flag 2)
  char Spec[256] = {};             // 300: Enum values, linked/related table, AutoInc indication
  Word FieldType = 0;              // 556: TVmxFieldType (Char reported as String of size 1)
  SmallInt Size = 0;               // 558: characters, decimals, ...
  SmallInt Reserved = 0;           // 560
};
static_assert(offsetof(TFieldSpec, Name) == 2);
static_assert(offsetof(TFieldSpec, Flags) == 43);
static_assert(offsetof(TFieldSpec, FormulaOrRange) == 44);
static_assert(offsetof(TFieldSpec, Spec) == 300);
static_assert(offsetof(TFieldSpec, FieldType) == 556);
static_assert(offsetof(TFieldSpec, Size) == 558);
static_assert(sizeof(TFieldSpec) == 562);
using TFieldSpecList = std::vector<TFieldSpec>;

// Copies S into a NUL-terminated character array of Capacity bytes (cut to Capacity - 1).
void SetSpecText(char* Dest, std::size_t Capacity, std::string_view S);
