// The engine's value cell: the interpreter's accumulator and operand, and the value that record field
// access reads and writes. A type tag, a shared wide string for text cells, and 8 bytes of scalar data
// (DataLo, DataHi; a Double or a 64-bit integer overlays both words, low word first).
//
// Type tags are the engine's field type codes where a field type exists:
//   -1 null, 0 empty, 1 String (Text), 3 Real (Double), 7 Memo, 11 Blob, 16 Integer, 18 WideString
//   (Text), 19 WideMemo, 20 LargeInt (DataLo low, DataHi high), 32 Object (DataLo handle), 1000 and up
//   an object of a registered script class (DataLo handle); any other code an ordinal in DataLo.
//
// The field-buffer form is what the table layer and the script variables exchange: a signed 16-bit
// type code plus 512 bytes (TVmxFieldBuffer). Content by code: 0 zeros; 1 a length-prefixed 8-bit
// string; 3 a Double; 7, 11, 16, 19 one 32-bit integer; 18 a TVmxWideShortString (16-bit length, up
// to 255 wide characters); 20 two 32-bit words, low first; 32 and 1000 up a Double. All little-endian.
#pragma once

#include "framework/rtl/Types.h"
#include "engine/storage/VmxStrings.h"

constexpr SmallInt vtVmxNull = -1;
constexpr SmallInt vtVmxEmpty = 0;
constexpr SmallInt vtVmxString = 1;
constexpr SmallInt vtVmxReal = 3;
constexpr SmallInt vtVmxMemo = 7;
constexpr SmallInt vtVmxBlob = 11;
constexpr SmallInt vtVmxInteger = 16;
constexpr SmallInt vtVmxWideString = 18;
constexpr SmallInt vtVmxWideMemo = 19;
constexpr SmallInt vtVmxLargeInt = 20;
constexpr SmallInt vtVmxObject = 32;
constexpr SmallInt vtVmxFirstScriptClass = 1000;

constexpr int VmxFieldBufferSize = 512;
using TVmxFieldBuffer = Byte[VmxFieldBufferSize];

struct TVmxVariant {
  SmallInt VType = 0;
  WideString Text;     // text cells (tags 1 and 18); empty otherwise
  Integer DataLo = 0;  // scalar payload, low word
  Integer DataHi = 0;  // scalar payload, high word

  // The 8 data bytes read as a Double / a 64-bit integer (low word = DataLo), and written so.
  Double AsReal() const;
  void SetRealBits(Double X);
  Int64 AsInt64() const;
  void SetInt64Bits(Int64 X);
};

// VType := 0; Text not touched (for a cell whose storage was just zero-initialised).
void VmxVarInit(TVmxVariant& V);
// VType := 0, Text released; Data not touched.
void VmxVarClear(TVmxVariant& V);
// No effect; the interpreter calls it on cells it has finished with.
void VmxVarDone(TVmxVariant& V);
// Clears Dest, then copies tag, text (shared) and both data words.
void VmxVarAssign(TVmxVariant& Dest, const TVmxVariant& Source);
bool VmxVarIsNull(const TVmxVariant& V);
void VmxVarSetNull(TVmxVariant& V);
void VmxVarSetReal(TVmxVariant& V, Double X);
// VType := T, DataLo := I; DataHi keeps what it held.
void VmxVarSetOrdinal(TVmxVariant& V, SmallInt T, Integer I);
void VmxVarSetMemo(TVmxVariant& V, Integer I);
void VmxVarSetBlob(TVmxVariant& V, Integer I);
void VmxVarSetInteger(TVmxVariant& V, Integer I);
void VmxVarSetWideMemo(TVmxVariant& V, Integer I);
void VmxVarSetLargeInt(TVmxVariant& V, Integer Lo, Integer Hi);
void VmxVarSetWideStr(TVmxVariant& V, const WideString& S);
void VmxVarSetWideShort(TVmxVariant& V, const TVmxWideShortString& S);

// Cell to field-buffer form; the cell is not changed. The whole buffer is written (unused bytes 0).
// A tag with no form of its own (an ordinal such as 2, 4 or 5) gives T = VType and DataLo.
void VmxVarToBuffer(const TVmxVariant& V, SmallInt& T, TVmxFieldBuffer& Buffer);
// Field-buffer form to cell. A String buffer (1) always becomes a WideString cell (18).
void VmxVarFromBuffer(TVmxVariant& V, SmallInt T, const TVmxFieldBuffer& Buffer);
