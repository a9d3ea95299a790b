// dBase import and export.
//
// ExportToDBase writes a table of the session to a dBase III file (".DBF") with, when the table has
// memo columns, a ".dbt" memo file. ImportFromDBase creates a new level-2 table from a dBase III or
// IV file (versions 0x03, 0x83, 0x8B, 0xF5) with its DBT or FoxPro FPT memo file.
//
// DBF layout (all integers little-endian):
//   0  version              0x03, or 0x83 when a memo file belongs to it
//   1  last update          year - 1900, month, day (the export writes 90, 6, 26)
//   4  record count         u32
//   8  header size          u16: 32 + 32 x columns + 1 (the 0x0D that ends the descriptors)
//  10  record size          u16: 1 (the deletion mark) + the column lengths
//  32  column descriptors   32 bytes each: name (11 bytes, zero-padded), type at 11, the column's
//                           offset in the record at 12 (u32), length at 16, decimals at 17
//  then the records from the header size on, the first byte of each " " (kept) or "*" (deleted),
//  and one 0x1A after the last record.
//
// DBT memo file: 512-byte blocks; block 0 holds the next free block (u32) and zeros; each memo
// starts on a block of its own and ends with 0x1A bytes up to the end of its last block. dBase IV
// (DBF 0x8B) memos start with an 8-byte header whose u32 at 4 is the length; FoxPro FPT memos use
// 64-byte blocks and an 8-byte header with the length big-endian at 4.
//
// Texts in dBase files are in code page 850; the engine converts them with its own tables.
//
// Everything read from a dBase file is checked against the file before it is used: header size,
// record size, column lengths and offsets, record count against the file's size, memo block
// numbers and lengths against the memo file. A damaged file gives an engine error and leaves no
// new table behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/VmxStream.h"
#include "framework/rtl/Types.h"

// Progress (position, total): an answer of 1 cancels.
using TDBaseProgress = std::function<Integer(Integer Position, Integer Total)>;

// Writes the table TableName (".dat" added) of the session to DbfName (".DBF" unless it already has
// that extension in some case), the first FieldCount columns (0: all). 0 or a positive engine error
// number, recorded in the session's services: 152 a column no dBase III file can hold, 3 a dBase
// file that cannot be created or written, 2 a record that cannot be read, 114 cancelled (both dBase
// files erased), 1 the table cannot be opened.
Integer ExportToDBase(SmallInt Session, const std::string& TableName, const std::string& DbfName,
                      Integer FieldCount, const TDBaseProgress& Progress);

// Creates the table TableName (".dat" added) from the dBase file DbfName (".DBF" unless it already
// has that extension in some case); ConvertOem converts texts from code page 850. 0; -1 when the
// table exists already (error 72 recorded); else a positive engine error number recorded in the
// session's services: 129 an unknown version, 1 a header that cannot be read or does not fit the
// file, 2 a record or memo that cannot be read, 3 the table cannot be created or written, 114
// cancelled. After any failure once the table was made, the table is deleted again. A column type
// the engine cannot hold raises Exception "Unknown field type in table: %s" before anything is
// created.
Integer ImportFromDBase(SmallInt Session, const std::string& DbfName, const std::string& TableName, bool ConvertOem,
                        const TDBaseProgress& Progress);

// ---- The reading side, on its own for the tests ------------------------------------------------

struct TDbfColumn {
  std::string Name;  // the name bytes up to the first zero (at most 11)
  char Type = 0;
  Byte Length = 0;
  Byte Decimals = 0;
  Integer Offset = 0;  // in the record, from 1 (byte 0 is the deletion mark)
};

// A DBF file and its memo file, read through streams (not owned). Results are 0 or a positive engine
// error number: 129 unknown version, 1 header damaged or short, 2 record or memo unreadable or
// damaged.
class TDbfReader {
 public:
  static constexpr Integer DbtBlockSize = 512;
  static constexpr Integer FptBlockSize = 64;
  enum TMemoKind { mkDBase3, mkDBase4, mkFoxPro };

  // Reads and checks the header and the column descriptors.
  SmallInt Open(TVmxStream& Dbf);
  // Record RecNo (1-based) into Record (RecordSize bytes).
  SmallInt ReadRecord(Integer RecNo, std::string& Record);
  // The record's deletion mark is set (bit 1 or bit 3 of its first byte, as "*" has).
  static bool IsDeleted(const std::string& Record) { return !Record.empty() && (Byte(Record[0]) & 0x0A) != 0; }
  // The raw bytes of a column of a record.
  std::string ColumnBytes(const std::string& Record, std::size_t Column) const;

  // The memo file for the Memo columns: FoxPro when IsFpt, else dBase IV for a version whose low 7
  // bits are 0x0B, else dBase III.
  void SetMemoFile(TVmxStream* Memo, bool IsFpt);
  // The memo whose block number the column text BlockText holds: CR ends a line (kept as CR LF),
  // LF is dropped, 0 and 0x1A end it, and so does the stated length. Blank or 0 gives "". 2 when
  // the number is not a number, the block lies outside the memo file, there is no memo file, or a
  // stated length runs past the file's end.
  SmallInt ReadMemo(const std::string& BlockText, std::string& Text);

  Byte Version = 0;
  Integer RecordCount = 0;
  Word HeaderSize = 0;
  Word RecordSize = 0;
  std::vector<TDbfColumn> Columns;
  bool HasMemoColumn() const;

 private:
  TVmxStream* FDbf = nullptr;
  TVmxStream* FMemo = nullptr;
  Int64 FMemoSize = 0;
  Integer FBlockSize = DbtBlockSize;
  TMemoKind FMemoKind = mkDBase3;
};

// The number a dBase numeric field holds: blanks removed, empty = 0. False when the text is not a
// decimal number (Value then 0).
bool DbfNumber(const std::string& Field, double& Value);
