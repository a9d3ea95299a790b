// TVmxResultSet: the cursor over the result of a SELECT on one or more tables.
//
// It owns the query's execution plan and walks it once when opened. For every combination the plan
// yields it keeps the record numbers of the combination's records (one per table of the scan
// order), sorted by the ORDER BY list; a row's values are read again from those records whenever
// the row becomes current, so a record changed by another connection shows its new values.
//
// Rows are numbered from 1 in sorted order; rows with equal sort keys keep the order in which the
// plan produced them. Sort keys hold each ORDER BY column at its full stored size.
#pragma once

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/VmxCursor.h"
#include "engine/session/VmxQueryPlan.h"
#include "engine/storage/VmxVariant.h"

// One part of a result set's sort description.
struct TVmxSortPart {
  SmallInt Column = 0;  // 1-based
  bool Descending = false;
  Word Length = 0;      // bytes in the sort key
  Byte FieldType = 0;
};

// Orders Rows as std::stable_sort by Less would, where KeyOf(Row) gives the bytes of row Row's
// sort key and Less compares two rows by their keys. Rows whose key bytes are equal are
// equivalent for Less, so when few keys are distinct only those are sorted and the rows are then
// placed by their key's rank, keeping their order among equivalent keys; rows in order stay.
// Keys are told apart by a hash of their first HashBytes bytes (those that mostly differ).
// KeyIds, when given, receives per row in the new order a number that two rows share exactly when
// their key bytes are equal; it is left empty when the rows were sorted another way (they were in
// order already, or most keys were distinct).
template <class K, class L>
void SortRowsByKey(std::vector<Integer>& Rows, K KeyOf, L Less, std::size_t HashBytes = std::string_view::npos,
                   std::vector<Integer>* KeyIds = nullptr) {
  const std::size_t n = Rows.size();
  if (KeyIds != nullptr) KeyIds->clear();
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = !Less(Rows[i], Rows[i - 1]);
  if (sorted) return;
  // The distinct keys, found through a table open-addressed by their hash (a power of two in size,
  // at least twice their number): each place holds a key's number, -1 when empty.
  auto hash = [HashBytes](std::string_view Key) { return std::hash<std::string_view>()(Key.substr(0, HashBytes)); };
  std::vector<Integer> places(64, -1);
  std::vector<std::size_t> hashes;
  std::vector<Integer> idOfRow(n), firstRow;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key(KeyOf(Rows[i]));
    const std::size_t h = hash(key);
    std::size_t mask = places.size() - 1, at = h & mask;
    Integer id = -1;
    for (; places[at] >= 0; at = (at + 1) & mask) {
      const Integer k = places[at];
      if (hashes[std::size_t(k)] == h && std::string_view(KeyOf(firstRow[std::size_t(k)])) == key) {
        id = k;
        break;
      }
    }
    if (id < 0) {
      id = Integer(firstRow.size());
      firstRow.push_back(Rows[i]);
      hashes.push_back(h);
      places[at] = id;
      // Mostly distinct keys: sorting the rows themselves costs less than ranking them.
      if (firstRow.size() > n / 4 + 16) {
        std::stable_sort(Rows.begin(), Rows.end(), Less);
        return;
      }
      if (2 * firstRow.size() > places.size()) {
        places.assign(2 * places.size(), -1);
        mask = places.size() - 1;
        for (std::size_t k = 0; k < hashes.size(); ++k) {
          std::size_t p = hashes[k] & mask;
          while (places[p] >= 0) p = (p + 1) & mask;
          places[p] = Integer(k);
        }
      }
    }
    idOfRow[i] = id;
  }
  std::vector<Integer> order(firstRow.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](Integer A, Integer B) { return Less(firstRow[std::size_t(A)], firstRow[std::size_t(B)]); });
  // Equivalent distinct keys (equal for Less though their bytes differ) share a rank.
  std::vector<Integer> rank(order.size());
  Integer r = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && Less(firstRow[std::size_t(order[k - 1])], firstRow[std::size_t(order[k])])) ++r;
    rank[std::size_t(order[k])] = r;
  }
  std::vector<Integer> start(std::size_t(r) + 2, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[std::size_t(rank[std::size_t(idOfRow[i])]) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<Integer> out(n);
  if (KeyIds != nullptr) KeyIds->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = std::size_t(start[std::size_t(rank[std::size_t(idOfRow[i])])]++);
    out[at] = Rows[i];
    if (KeyIds != nullptr) (*KeyIds)[at] = idOfRow[i];
  }
  Rows.swap(out);
}

// Gives the columns the names of a line list (one line per column, an empty line keeps the
// column's own name; double quotes around a name are dropped); equal names get "_1", "_2", ...
void ApplyColumnNames(TVmxCursor& Cursor, const std::string& Names);

// Memory a result set's Open fills and its reader goes through (the held records, the sort keys,
// the rows' record numbers and order), kept between runs by an owner that runs the same query
// again: each run reuses it instead of taking fresh memory from the system, whose first touch of
// every page costs more than the work done on it.
struct TVmxResultSetScratch {
  std::vector<Byte> Held, Keys;
  std::vector<Integer> Entries, Rows, HeldAt;
  std::size_t Bytes() const {
    return Held.capacity() + Keys.capacity() +
           (Entries.capacity() + Rows.capacity() + HeldAt.capacity()) * sizeof(Integer);
  }
};

class TVmxResultSet : public TVmxCursor {
  FW_CLASS(TVmxResultSet, TVmxCursor)
 public:
  static constexpr Integer MaxSortKeyBytes = 32771;

  TVmxResultSet(SmallInt ACursorHandle, TVmxSession* ASession);
  ~TVmxResultSet() override;

  void SetPlan(std::unique_ptr<TVmxQueryExecutionPlan> APlan);
  // Columns over the plan's tables and the ORDER BY list ("-" in front: descending). 0; -46 for an
  // unknown column or a sort key that is too long (engine error 98 or 11 recorded); or the column
  // definition's error.
  SmallInt Define(const std::string& OrderBy, const std::string& Names, const std::string& ColumnTexts);
  // The columns whose values make a row's group (set before Open, for a grouped query's source).
  // They take no part in the order: rows whose sort keys are equivalent stay in the order they were
  // read, and a group is a run of rows whose group columns are equal (GroupStarts). Unequal texts
  // the order holds equal ("Ann", "ann") are groups of their own wherever they alternate.
  // A column that shows the same table field as an earlier one adds nothing and is left out.
  void SetGroupColumns(const std::vector<SmallInt>& AColumns);
  const std::vector<SmallInt>& GroupColumns() const { return FGroupColumns; }
  // Appends the bytes of the current row's group columns to Out: two rows are in one group when
  // these are equal.
  void AppendGroupBytes(std::vector<Byte>& Out) const;
  // After Open with group columns and a sort: per row in order, whether its group bytes differ
  // from the previous row's (the first row's is set). Empty otherwise.
  const std::vector<bool>& GroupStarts() const { return FGroupStarts; }
  // Set before Open, for a reader that goes through the sorted rows of a single table's walk once
  // (a grouped query's fold): Open keeps a copy of each row's record as the walk reads it, and a
  // row made current is read from that copy, not from the table again. Beyond a bound on the
  // memory they take, the records are read from the table as usual. Without it, a result of a
  // single table keeps the copies too (up to a smaller bound), and a row made current is read
  // from its copy while the table is unchanged since the walk (looked at under a read lock, which
  // follows other connections' changes), from the table otherwise.
  // RowsOnly: the reader needs nothing of a row but its columns' values (no expression, memo or
  // blob column, and its aggregates count rows): the rows are held as made instead of their
  // records, and a row made current leaves the table's record as it is.
  void SetHoldRecords(bool Hold, bool RowsOnly = false) {
    FHoldRecords = Hold;
    FHoldRowsOnly = RowsOnly;
  }
  // Whether the last Open kept the records.
  bool HoldsRecords() const { return FHeldSize > 0; }
  // Set before Open, with SetHoldRecords(true, true): where every column shows one text field of
  // the single table (or is an aggregate that counts rows), the rows are sorted by that field and
  // an index of that field alone holds every record, the rows are made from the index's keys in
  // its order (which is the sort's: equal texts by record number) and no record is read. Open
  // walks the table as usual whenever the keys cannot stand for the records (a text with a caret,
  // keys out of the order the sort would give, fewer or more keys than records).
  void SetRowsFromIndex(bool Allowed) { FRowsFromIndexAllowed = Allowed; }
  // Whether the last Open made its rows from an index.
  bool RowsFromIndex() const { return FRowsFromIndex; }
  // Lends the result set memory for its next Open (call before Open).
  void LendScratch(TVmxResultSetScratch&& Scratch);
  // Closes the result set and gives back the memory it was lent or took, emptied, for another run.
  TVmxResultSetScratch ReturnScratch();

  // ---- Cursor operations ----
  Integer RecordCount() override { return Integer(FRows.size()); }
  Integer RecNo() override { return FPos >= 0 ? FPos + 1 : 0; }
  Integer MarkByCode(const std::string& Code, SmallInt Mode, const TVmxProgress& Progress) override;
  SmallInt GoToEnd(bool AFirst) override;
  SmallInt Step(bool Forward) override;
  void SetRecNo(Integer ARecNo) override;
  void Open() override;
  // 95 when Open stopped at a damaged index (the rows so far are kept, the session holds the
  // error naming the index); 0 after a complete walk.
  SmallInt OpenFailure() const { return FOpenFailure; }
  SmallInt Close() override;
  Integer Refresh() override { return 0; }
  bool CanModify() override { return false; }
  int ColumnType(int Column) override;
  Integer PhysicalRecNo() override;
  SmallInt First() override;
  SmallInt Last() override;
  SmallInt MoveBy(Integer Count) override;
  Integer GoToRecNo(Integer ARecNo) override;
  Integer FindMarked(SmallInt Direction, bool FromEnd) override;
  void GetRow(Byte* Buffer) override;
  SmallInt GetColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest, int Kind) override;
  SmallInt GetFieldText(const std::string& Name, int MaxLen, std::string& Dest) override;
  SmallInt ReadCurrent() override;
  // Column is the result column (a table column; any other gives -1).
  SmallInt ReadMemo(int Column, std::string& Text, Integer MaxLen = 0x7FFFFFFF) override;
  SmallInt ReadWideMemo(int Column, std::u16string& Text) override;
  SmallInt ReadBlob(int Column, std::string& Data) override;
  SmallInt SetAccessOrder(const std::string& Name, bool UseMarks) override;
  void SyncToRelation(bool WithValues) override;
  void SyncFromRelation() override { ComputeRow(); }
  void RecordMoved(TRelationHandle AHandle, Integer NewRecNo, Integer OldRecNo) override;
  void Resync() override {}
  void TableCleared(TRelationHandle) override {}

  // ---- For the SQL executor ----
  // Copies the row into Buffer (a record of a table whose fields are the result's columns in the
  // same layout), with every aggregate evaluated and every memo, blob and wide-memo column 0.
  // Target describes that table's fields (field n = column n).
  void BuildRow(const TVmxDataFile& Target, Byte* Buffer);
  // Writes the current row's memo, blob and wide-memo values into field n of the target's record.
  SmallInt WriteBlobColumns(TVmxRelation& Target, Byte* Record);
  // The value of an expression or aggregate column of the current row.
  const TVmxVariant& ExpressionValue(int Column) const;

  TVmxQueryExecutionPlan* Plan() const { return FPlan.get(); }
  const std::vector<TVmxSortPart>& SortDesc() const { return FSortDesc; }

 private:
  SmallInt FOpenFailure = 0;
  void ComputeRow();
  SmallInt ReadRow(Integer Pos);
  bool RowInList(Integer Pos) const;
  const Integer* Entry(Integer Pos) const {
    return FEntries.data() + std::size_t(FRows[std::size_t(Pos)]) * std::size_t(FStride);
  }
  SmallInt EvaluateColumn(const TVmxColumn& C, TVmxVariant& Value);
  // The rows from an index's keys (see SetRowsFromIndex), R the single table, read-locked: true
  // with the rows, their held copies and group starts made; false with nothing made.
  bool MakeRowsFromIndex(TVmxRelation& R, Integer& Produced);
  // A table column: its relation, nil for expression and aggregate columns.
  TVmxRelation* ColumnTable(const TVmxColumn& C) const;
  // Reads a memo or blob column of the current row through its table.
  SmallInt ReadBlockColumn(int Column, int What, std::string& Data, std::u16string& Wide);

  std::unique_ptr<TVmxQueryExecutionPlan> FPlan;
  std::vector<TVmxSortPart> FSortDesc;
  std::vector<SmallInt> FGroupColumns;
  std::vector<bool> FGroupStarts;
  std::vector<Integer> FRows;     // sorted: positions into the entries
  std::vector<Integer> FEntries;  // FStride record numbers per produced row
  bool FHoldRecords = false;
  bool FHoldRowsOnly = false;
  bool FRowsFromIndexAllowed = false;
  bool FRowsFromIndex = false;
  bool FHeldRows = false;     // the held bytes are rows, not records
  std::size_t FHeldSize = 0;  // bytes of a held record, 0 none held
  std::vector<Byte> FHeld;    // per produced row, its record as the walk read it
  // Rows made from an index's keys: per produced row, the number of its held row (one per group);
  // empty when each row has its own.
  std::vector<Integer> FHeldAt;
  // Held records other than a grouped query's stand for the records only while the table's data
  // file shows the content and count it showed to the walk.
  bool FHeldChecked = false;
  Int64 FHeldGeneration = 0;
  Integer FHeldRecordCount = 0;
  bool FScratchLent = false;
  std::vector<Byte> FKeysSpare;  // lent memory for the sort keys of the next Open
  Integer FStride = 0;
  Integer FPos = -1;              // current row, -1 none
  std::vector<TVmxVariant> FValues;  // expression and aggregate column values of the current row
  std::vector<Byte> FFieldRecord;    // GetColumnValue's record of a column's table
};
