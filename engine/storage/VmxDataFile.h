// TVmxDataFile: one open table file. It reads and verifies the header (format in VmxTableFormat.h),
// creates new table files, keeps the field descriptors and the other header parts in memory, maps
// visible columns to fields and record offsets, reads and writes records through a record cache
// (see CacheBytes), converts field values between their stored form and numbers, texts and script
// values, and keeps the auto-increment counter. A relation owns exactly one data file.
//
// Record layout: the fields with storage (display width not 0), in field order, each taking
// Size + 1 bytes; with a null marker the last of them is the marker (1 value, 0 null). A Relation
// field takes no record bytes, though AddField counts one byte for it in RecordSize.
//
// Results are 0 or a negated engine error number (texts in VmxErrors): -1 index directory
// unreadable, -2 short or implausible header, -21 a damaged record count found while the caller
// may not repair it, -37 file cannot be opened, -38 wrong key, -44 text not convertible, -59 too many
// fields or record too large, -70 bad range text, -72 table file exists, -73 more than 9 Link
// fields, -117 invalid structure, -134 level above 3, -143 field of size zero, -144 type outside
// 0..21. Record transfers return the stream's numbers. Nothing raises to the caller.
//
// Field numbers and column numbers are 1-based. Every offset and length taken from a file is
// checked when the header is read, so field access on a record buffer stays inside RecordSize.
//
// A data file is used by one thread at a time. The record cache holds records as this object last
// read or wrote them; the relation layer keeps it true to the file at the lock it takes after
// another connection changed the table (the lock file's change counter moved): when every change
// since was made by connections of this process, which said what they wrote, only the records
// those writes touched are dropped (FollowWrites); otherwise, on a local folder, it is emptied
// when the table file was written since this connection last looked (the folder's watch counts
// the writes of every program on the machine) and kept when it was not; on a network folder, or
// when files were replaced or an index added or removed, it is always emptied. A clone empties
// its own at every lock. This connection's own work empties it where records move or vanish
// behind the cache: emptying the table, a rollback, a delete that moves the last record into the
// gap, an index built from the records, the full-text index's table rewritten.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/VmxStream.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/VmxVariant.h"
#include "engine/storage/VmxWriteLog.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// Set by ReadFieldValue for the numeric types: whether the field has a null marker and whether the
// value read is null. FieldIsNull is also the flag StoreFieldValue obeys. Shared with the
// interpreter; read them right after the call. One pair per thread (sessions may run on threads).
extern thread_local bool FieldNullable;
extern thread_local bool FieldIsNull;

// Size of the value buffers of ReadFieldData/WriteFieldData (the largest stored value: a wide
// string of 255 characters with its length word).
constexpr int VmxValueBufferSize = 512;

class TVmxDataFile : public TObject {
  FW_CLASS(TVmxDataFile, TObject)
 public:
  struct TEnumList {
    Word FieldNo = 0;
    std::vector<std::string> Values;  // stored texts, at most 20 characters each
  };
  struct TFormula {
    Word FieldNo = 0;
    std::string Text;
  };
  struct TRange {
    Word FieldNo = 0;
    Double Low = 0;
    Double High = 0;
  };

  TVmxDataFile();
  ~TVmxDataFile() override;
  TVmxDataFile(const TVmxDataFile&) = delete;
  TVmxDataFile& operator=(const TVmxDataFile&) = delete;

  // A copy of Source's structure at Level: descriptors, enumeration lists rebuilt from the value
  // names, Float fields resized between 6 (level 1) and 8 bytes. Formulas and ranges are not copied.
  static std::unique_ptr<TVmxDataFile> CreateLike(const TVmxDataFile& Source, int Level);

  // ---- Lifecycle and structure ----
  void SetFileName(const std::string& Path);
  std::string GetFullName() const { return Directory + FileName; }
  SmallInt AddField(const std::string& Name, int FieldType, int Size, Byte Flags, const std::string& Spec,
                    const std::string& FormulaOrRange);
  SmallInt CreateFile();
  SmallInt ReadHeader();
  // Closes and frees the stream unless shared, then frees the structure.
  void Close();
  // Forgets the stream without closing or freeing it (whoever shares it keeps it); frees column
  // map and name hash.
  void ReleaseStructure();
  // Builds name hash and column map of a structure defined by AddField and marks the data file as
  // open without a stream (CREATE TABLE uses the structure before the file exists).
  void PrepareStructure();
  // Shares Other's stream and structure (Other must stay open longer than this one).
  void ShareFrom(TVmxDataFile& Other);
  bool IsOpen() const { return FStream != nullptr || FPrepared; }
  TVmxLowFile* Stream() const { return FStream; }

  // ---- Records ----
  SmallInt ReadRecord(Byte* Buffer, Integer RecNo);
  // ReadRecord for a caller that holds the table's read or write lock and names the table's last
  // record (Last). A miss right after its predecessor was read, or a little after the last miss
  // (a walk forward over every few records: a filter's rows, one key's rows in a log everybody
  // appends to), takes the records that follow along in the same transfer, into the cache: a scan
  // costs one transfer per batch, not one per record.
  // They are as fresh as the record asked for: the cache is kept true to the file at every lock
  // (see the top of this file).
  SmallInt ReadRecordAhead(Byte* Buffer, Integer RecNo, Integer Last);
  // Visit(I, Record) for the record numbered RecNos[I], for every I in turn, for a caller that
  // holds the table's read or write lock and reads a little of many records: a record comes from
  // the cache or is read with the nearby ones asked for in one transfer (only those enter the
  // cache, not the records between them). Record points into a buffer that the next Visit may
  // reuse. 0, or a stream's error.
  SmallInt ReadRecords(const std::vector<Integer>& RecNos, const std::function<void(std::size_t, const Byte*)>& Visit);
  // The records numbered RecNos[I] (I < Count) into Rows + I * RecordSize, for a caller that holds
  // the table's read lock (a walk of an index reads its next steps' records under the lock of one
  // step) or its write lock, and reads many records in no order: those
  // the cache holds come from it, the others are read in file order, records near each other in
  // one transfer (with the bytes between them). When the table (Last records) fits in the cache
  // whole, each transfer takes a stream read's worth of records and all of them enter the cache;
  // otherwise none does. The number of leading places filled: the first record that is no record
  // of the table (beyond Last) or that the file does not give ends them.
  Integer ReadScattered(const Integer* RecNos, Integer Count, Integer Last, Byte* Rows);
  SmallInt ReadCurrentRecord(Integer RecNo) { return ReadRecord(RecordBuffer.data(), RecNo); }
  SmallInt WriteRecord(const Byte* Buffer, Integer RecNo);
  SmallInt WriteCurrentRecord(Integer RecNo) { return WriteRecord(RecordBuffer.data(), RecNo); }
  void ClearRecord();
  // Drops the cached records.
  void ClearCache();
  // Drops the cached records that overlap the byte ranges (offset, length) of the file given;
  // True when a range touches the header.
  bool DropCachedRecords(const std::vector<std::pair<Int64, Int64>>& Ranges);
  // Another connection of the process made the writes W: the records they touched are dropped,
  // and those whose bytes the writes carry whole are cached as written. True when a write
  // touched the header (as DropCachedRecords).
  bool FollowWrites(const TVmxFileWrites& W);
  // The record count read again from the header: 0, a stream error, or -21 for a damaged count (a
  // negative one other than the -1 of a table kept in an index, or one that turns a table kept in
  // its file into one kept in an index or back), which is not taken.
  SmallInt ReadRecordCount();
  SmallInt WriteRecordCount();
  SmallInt WriteRecordCountChanged();
  SmallInt Truncate();
  SmallInt CloseStream();
  Integer CacheCapacity() const { return FCacheCapacity; }
  // The memory the record cache takes now: its records and their numbers. It grows with the
  // records read, to the whole table while a walk reads it, up to 4 MB; lookups scattered over a
  // large table keep it at 1 MB at most.
  Int64 CacheBytes() const { return Int64(FCacheCapacity) * (Int64(RecordSize) + Int64(sizeof(Integer))); }
  // The record cache alone (index-only tables keep their records nowhere else) and the held
  // records: True and the record copied when RecNo is cached; CacheRecord stores a record.
  bool CachedRecord(Integer RecNo, Byte* Buffer) const;
  void CacheRecord(Integer RecNo, const Byte* Buffer) { CacheStore(RecNo, Buffer); }

  // ---- Fields and columns ----
  // Value holds VmxValueBufferSize bytes. At level 1 a Float is converted to/from a double and a
  // String to/from code page 850.
  void ReadFieldData(int FieldNo, const Byte* Record, Byte* Value, bool& IsNull) const;
  void WriteFieldData(int FieldNo, Byte* Record, const Byte* Value, bool IsNull) const;
  int FieldNoOfColumn(int Column) const;
  int ColumnOffset(int Column) const;
  int FieldOffset(int FieldNo) const;
  int ColumnOfField(int FieldNo) const;
  // Changes whenever the column map and field offsets are made again or dropped, to a value no data
  // file of the process had before: a reader that keeps offsets it found compares it with the value
  // it found them at.
  Cardinal LayoutGeneration() const { return FLayoutGeneration; }
  // Changes whenever the records this object shows may have changed (a record or the record count
  // written, the file cut, the cache cleared or records dropped from it after another connection's
  // change), to a value no data file of the process had before: a copy of a record made while the
  // value stood is still the record.
  Int64 ContentGeneration() const { return FContentGeneration; }
  const TVmxFieldDesc& Desc(int FieldNo) const { return FieldDescs[std::size_t(FieldNo - 1)]; }

  SmallInt GetColumnLongInt(const Byte* Record, int Column, Integer& Value) const;
  SmallInt SetColumnLongInt(Byte* Record, int Column, Integer Value) const;
  SmallInt GetColumnFloat(const Byte* Record, int Column, Double& Value) const;
  SmallInt SetColumnFloat(Byte* Record, int Column, Double Value, bool IsNull) const;
  SmallInt GetColumnSmallInt(const Byte* Record, int Column, SmallInt& Value) const;
  SmallInt SetColumnSmallInt(Byte* Record, int Column, SmallInt Value, bool IsNull) const;
  SmallInt GetColumnString(const Byte* Record, int Column, std::string& Value) const;
  SmallInt SetColumnString(Byte* Record, int Column, const std::string& Value) const;
  SmallInt GetColumnWideString(const Byte* Record, int Column, std::u16string& Value) const;
  SmallInt SetColumnWideString(Byte* Record, int Column, const std::u16string& Value) const;

  // The field as a script value; the result is the value's script type code.
  SmallInt ReadFieldValue(int FieldNo, const Byte* Record, TVmxVariant& Value) const;
  // The number a numeric field holds, as ReadFieldValue answers it, read from the record without
  // the value buffer (a walk over many rows reads one field of each): False when it is null.
  bool ReadFieldNumber(int FieldNo, const Byte* Record, Double& Value) const;
  void StoreFieldValue(int FieldNo, Byte* Record, const TVmxVariant& Value) const;
  SmallInt GetFieldText(const Byte* Record, int FieldNo, int MaxLen, std::string& Text) const;
  SmallInt GetFieldWideText(const Byte* Record, int FieldNo, int MaxLen, std::u16string& Text) const;
  SmallInt SetFieldText(Byte* Record, int FieldNo, const std::string& Text) const;
  SmallInt SetFieldWideText(Byte* Record, int FieldNo, const std::u16string& Text) const;

  // Field number by plain column name (case-sensitive), 0 when none; Remove blanks the entry.
  int FindField(const std::string& Name, bool Remove = false);
  void GetFieldNameOf(int FieldNo, bool KeepLinkSpec, std::string& Name) const;

  void GetEnumValues(int FieldNo, std::string& Text) const;
  void GetEnumText(int FieldNo, int Ordinal, std::string& Text) const;
  int FindEnumValue(int FieldNo, const std::string& Text) const;
  void GetFormula(int FieldNo, std::string& Text) const;
  void GetRange(int FieldNo, Double& Low, Double& High) const;
  void SetIndicationKey(const Byte* Key);
  void GetIndicationKey(Byte* Key) const;

  // ---- Auto-increment ----
  SmallInt GetAutoIncValue(const Byte* Record, Integer& Value) const;
  SmallInt SetAutoIncValue(Byte* Record, Integer Value) const;
  SmallInt ReadNextAutoInc();
  SmallInt WriteNextAutoInc();
  void SetNextAutoInc(Integer Value) {
    NextAutoInc = Value;
    FNextAutoIncStale = false;
  }
  // Another connection may have drawn numbers since the value was read: the next use of it asks
  // the file first. A number is drawn by AssignNextAutoInc, which reads the value anyway, so a
  // connection that follows another's change reads it only when it needs it.
  void ForgetNextAutoInc() { FNextAutoIncStale = true; }
  // NextAutoInc as the file holds it (read again when forgotten; left as it is when that fails).
  Integer CurrentNextAutoInc();
  // Gives Record the next number and advances the counter. The counter cannot pass the largest
  // 32-bit number, so that number is never handed out: once the counter reaches it, the call
  // answers -161 (the table's name in EngineErrorArgument) and leaves Record and the counter alone,
  // instead of giving two records the same number.
  SmallInt AssignNextAutoInc(Byte* Record);
  SmallInt RaiseNextAutoInc(const Byte* Record);
  SmallInt ReturnLastAutoInc();

  // ---- Index directory ----
  SmallInt WriteIndexDirectory();
  void DeleteIndexName(int Index);  // 0-based

  int LinkFieldCount() const;
  bool HasBlockMemos() const;

  // ---- State (names as the rest of the engine uses them) ----
  TqzFileSystem* FileSystem = nullptr;  // not owned
  std::string Directory;                // with trailing delimiter
  std::string FileName;                 // with extension
  Byte OpenMode = 66;                   // read-write, deny none
  SmallInt Level = 3;
  std::string DriverId;
  Integer RecordCount = 0;
  Word RecordSize = 0;
  SmallInt FieldCount = 0;
  std::vector<TVmxFieldDesc> FieldDescs;
  Integer HeaderSize = 0;
  std::vector<Byte> RecordBuffer;
  bool KeyVerified = false;
  std::string Password;  // plain
  Cardinal TableKey = 0;
  SmallInt AutoIncField = 0;
  SmallInt ColumnCount = 0;
  bool HasAutoInc = false;
  bool HasMemo = false;
  bool HasBlob = false;
  std::vector<TEnumList> EnumLists;
  std::vector<TFormula> Formulas;
  std::vector<TRange> Ranges;
  std::array<Byte, VmxKeyDescSize> IndicationKey{};
  // The value as last read or written; CurrentNextAutoInc where another connection may have
  // changed it since.
  Integer NextAutoInc = 0;
  std::vector<std::string> IndexNames;
  // Set by the caller when it holds the table's write lock (or uses the table exclusively): only
  // then may ReadHeader write back a record count that the file's size shows to be too high.
  // Otherwise such a header is answered with -21 and the file is left untouched.
  bool RepairAllowed = false;

 private:
  void FreeStructure();
  void BuildAccess();  // record buffer, name hash, column map, offsets, cache
  void BuildNameHash();
  void ReadHeaderParts();    // raises EVmxEngine
  void WriteHeaderParts();   // raises EVmxEngine
  bool VerifyKey();
  void ConvertTexts(bool ToOem);
  const TEnumList* EnumListOf(int FieldNo) const;
  void CacheStore(Integer RecNo, const Byte* Buffer);
  void GrowCache(Integer RecNo);  // a larger capacity, at most FCacheLimit, the records kept
  // Whether records First .. First + Count - 1 have places of their own that hold no record.
  bool RangeUncached(Integer First, Integer Count) const;
  int CheckedColumnField(int Column) const;  // field number or 0
  int ReadIndexNameFile(Byte* Cin);
  int WriteIndexNameFile(const Byte* Cin);

  TVmxLowFile* FStream = nullptr;
  bool FPrepared = false;
  bool FShared = false;
  TVmxDataFile* FShareSource = nullptr;
  std::vector<SmallInt> FColumnMap;    // column -> field number
  std::vector<Integer> FFieldOffsets;  // field -> record offset
  Cardinal FLayoutGeneration = 0;
  Int64 FContentGeneration = 0;
  void ContentChanged();
  std::array<std::vector<SmallInt>, 128> FNameHash;
  Integer FCacheCapacity = 0;  // places made so far (0 before the first record is stored)
  Integer FCacheLimit = 0;     // the most places the cache may have (0: no cache)
  Integer FCacheFree = 0;      // places it may have whether or not they are used
  Integer FCacheHeld = 0;      // places holding a record
  std::vector<Integer> FCacheRecNo;
  std::unique_ptr<Byte[]> FCacheData;  // FCacheCapacity records, each valid when its FCacheRecNo is set
  // The places that took a record since the cache was last emptied, so that emptying it clears
  // those alone: when another program's change empties a cache of thousands of places, it holds
  // the few records read or written since the last change. FCacheFilledAll: they became too many to
  // list (a walk filled the cache), and every place is cleared.
  std::vector<Integer> FCacheFilled;
  bool FCacheFilledAll = false;
  void NoteFilled(std::size_t Slot);
  void ForgetFilled();
  std::vector<Byte> FReadAhead;  // one batch of records as read, before they enter the cache
  std::vector<std::uint64_t> FScatterOrder;  // ReadScattered's records: number and place, by number
  std::vector<Byte> FScatterSpan;             // one transfer of ReadScattered's
  bool FNextAutoIncStale = false;  // see ForgetNextAutoInc
  Integer FLastMiss = 0;         // the record ReadRecordAhead last did not find in the cache
  bool FMissedSinceClear = false;  // ReadRecordAhead missed a record since the cache was emptied
};

// Whether a field is a column: a non-empty name and either storage or type Relation.
bool IsVisibleField(const TVmxFieldDesc& D);
// The value of a field of descriptor D from its stored bytes Field (Size + 1 bytes, the null
// marker last) into Value (VmxValueBufferSize bytes), as ReadFieldData reads it from a record.
void FieldBytesToValueData(const TVmxFieldDesc& D, int Level, const Byte* Field, Byte* Value, bool& IsNull);
// The reverse: Value (VmxValueBufferSize bytes) stored as the field's bytes at Field, as
// WriteFieldData stores it into a record; the null marker (when the field has one) from IsNull.
void ValueDataToFieldBytes(const TVmxFieldDesc& D, int Level, const Byte* Value, bool IsNull, Byte* Field);
// A script value stored at Field in the form of a field of descriptor D, as StoreFieldValue stores
// it into a record: numbers converted to the field's type, texts cut to its size; AsNull marks
// the value null (numbers then stay 0).
void StoreValueBytes(const TVmxFieldDesc& D, int Level, const TVmxVariant& Value, bool AsNull, Byte* Field);
// GUID text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from its 16 stored bytes.
std::string GuidToText(const Byte* G);
// True when some String field of the data file's RecordBuffer matches Mask (not case-sensitive).
bool RecordContainsText(const TVmxDataFile& DataFile, const std::string& Mask);
// Whether a formula of script type ResultType (3 number, 18 text) may feed a field of FieldType.
bool FormulaResultFits(int FieldType, int ResultType);
bool SameBytes(const void* A, const void* B, int Len);
