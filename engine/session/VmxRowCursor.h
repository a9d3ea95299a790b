// TVmxRowCursor: a read-only cursor over rows kept in memory.
//
// The rows are records of a table structure that exists only in memory (a data file defined by
// AddField and PrepareStructure, never created on disk). The cursor shows every visible field of
// that structure as a column and reads the values the way a table browser reads a table of that
// structure in the order of its auto-increment index: the SQL executor answers a grouped query
// this way instead of writing the rows into a temporary table and browsing it.
//
// A search runs its condition over the rows through a relation of their structure that exists
// only in memory, in a free slot of the session while the search runs (no table is made).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/session/VmxCursor.h"
#include "engine/storage/VmxDataFile.h"

class TVmxRowCursor : public TVmxCursor {
  FW_CLASS(TVmxRowCursor, TVmxCursor)
 public:
  // Structure: the prepared record structure; Rows: records of it (RecordSize bytes each), record
  // n being Rows[n - 1]; Order: the record numbers in the order the cursor shows them (empty: in
  // record order); Indication: the key text of its auto-increment field, reported as that column's
  // description.
  TVmxRowCursor(TVmxSession* ASession, std::unique_ptr<TVmxDataFile> Structure, std::vector<std::vector<Byte>> Rows,
                std::vector<Integer> Order, std::string Indication);
  ~TVmxRowCursor() override;

  const TVmxDataFile& Structure() const { return *FData; }
  // The rows, record n being Rows()[n - 1].
  const std::vector<std::vector<Byte>>& Rows() const { return FRows; }

  // Makes a cursor that shows the same rows through a table of their structure (the cursor the
  // rows would have had without memory to keep them in), positioned nowhere yet; nil with the
  // error recorded when that failed. Set by whoever made the rows; empty: no table can be made.
  // The cursor's handle takes such a cursor for the calls only a table browser answers (filters,
  // index orders, ranges, keyword searches).
  std::function<TVmxCursor*(const TVmxRowCursor&)> MakeTableCursor;

  // ---- Cursor operations ----
  Integer RecordCount() override { return Integer(FRows.size()); }
  Integer RecNo() override { return FRecNo; }
  Integer MarkWhere(const std::u16string& Condition, SmallInt Mode, const TVmxProgress& Progress) override;
  // Marks the rows (in record order) that meet Code, compiled for the relation MarkWhere places in
  // the cursor's slot; outside a search there is none and nothing is marked.
  Integer MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) override;
  SmallInt GoToEnd(bool AFirst) override;
  SmallInt Step(bool Forward) override;
  void SetRecNo(Integer ARecNo) override;
  void Open() override;
  Integer Refresh() override { return 0; }
  bool CanModify() override { return false; }
  int ColumnType(int Column) override;
  Integer PhysicalRecNo() override { return FRecNo; }
  SmallInt First() override;
  SmallInt Last() override;
  SmallInt MoveBy(Integer Count) override;
  Integer GoToRecNo(Integer ARecNo) override;
  Integer FindMarked(SmallInt Direction, bool FromEnd) override;
  void GetRow(Byte* Buffer) override;
  SmallInt GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest, int Kind) override;
  SmallInt GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) override;
  SmallInt ReadCurrent() override;
  // No column holds a memo or blob: -201.
  SmallInt ReadMemo(int Column, std::string& Text, Integer MaxLen = 0x7FFFFFFF) override;
  SmallInt ReadWideMemo(int Column, std::u16string& Text) override;
  SmallInt ReadBlob(int Column, std::string& Data) override;
  SmallInt SetAccessOrder(const std::string& Name, bool UseMarks) override;
  void SyncToRelation(bool) override {}
  void SyncFromRelation() override {}
  void RecordMoved(TRelationHandle, Integer, Integer) override {}
  void Resync() override {}
  void TableCleared(TRelationHandle) override {}
  SmallInt GetColumnSpec(int Column, TFieldSpec& Spec) const override;

 private:
  std::unique_ptr<TVmxDataFile> FData;
  std::vector<std::vector<Byte>> FRows;
  std::vector<Integer> FOrder;  // place (from 0) -> record number
  std::vector<Integer> FPlace;  // record number - 1 -> place
  std::string FIndication;
  Integer FRecNo = 0;
  Integer FPos = 0;  // the current record's place in the order, from 1; 0 before the first

  void MoveTo(Integer APos);
};
