// The engine's field type codes (TVmxFieldType), as stored in field descriptors and in the key
// parts of index descriptions. The level noted is the lowest table level that accepts the type.
// Codes 14 and 15 are reserved and never present in a table. Key parts also use
// vftLinkRecNo: the record number of a linked record (4 bytes), which is not a field type.
#pragma once

#include "framework/rtl/Types.h"

using TVmxFieldType = Byte;
constexpr TVmxFieldType vftChar = 0;        // 1 character
constexpr TVmxFieldType vftString = 1;      // string[n], n = 1..255
constexpr TVmxFieldType vftSmallInt = 2;    // i16
constexpr TVmxFieldType vftFloat = 3;       // 6-byte real at level 1, IEEE double otherwise
constexpr TVmxFieldType vftByte = 4;        // u8
constexpr TVmxFieldType vftBoolean = 5;     // 0 false, 1 true
constexpr TVmxFieldType vftDate = 6;        // packed date, 0 = no date
constexpr TVmxFieldType vftMemo = 7;        // i32 first block in the memo file, 0 = empty
constexpr TVmxFieldType vftEnum = 8;        // u8 ordinal, 1-based, 0 = none
constexpr TVmxFieldType vftAutoInc = 9;     // i32 assigned on insertion
constexpr TVmxFieldType vftLink = 10;       // i32 auto-increment number of the linked record
constexpr TVmxFieldType vftBlob = 11;       // i32 first block in the blob file, 0 = empty
constexpr TVmxFieldType vftRelation = 12;   // no storage: a named relation to another table
constexpr TVmxFieldType vftTime = 13;       // i16 minutes since midnight
constexpr TVmxFieldType vftInteger = 16;    // i32, level 2
constexpr TVmxFieldType vftDateTime = 17;   // time stamp (packed date, ms), level 3
constexpr TVmxFieldType vftWideString = 18; // u16 count, then n UTF-16 characters, level 3
constexpr TVmxFieldType vftWideMemo = 19;   // i32 first block in the blob file, level 3
constexpr TVmxFieldType vftLargeInt = 20;   // i64, level 3
constexpr TVmxFieldType vftGUID = 21;       // 16 bytes of the GUID structure, level 3
constexpr TVmxFieldType vftHighest = 21;

// Part type of a key part holding a linked record's record number (n:m link tables).
constexpr Byte vftLinkRecNo = 25;
