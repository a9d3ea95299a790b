// The framework's database layer as the control library's own data sets use it, built on the
// engine's data-set components: TTable on TVmxTable, TQuery and TStoredProc on TVmxQuery, the two
// intermediate levels TBDEDataSet and TDBDataSet, and TSession.
//
// Class names. The intermediate levels are named in the class information only, between a class
// and the engine component it stands on: TTable answers "TTable", "TDBDataSet", "TBDEDataSet" and
// "TVmxTable"; TVmxTable itself answers none of the layer's names, so the programs' own tables stay
// tables that are not the framework's.
//
// Filters by handle. Besides its own Filter and OnFilterRecord a layer data set keeps a list of
// filters added by handle: an expression filter (a filter-expression block, format below, decoded
// into a condition tree when added) or a callback filter. Every active one is asked about each
// candidate record in the data set's record-filter path, with the data set in filter state on the
// candidate's buffer, and all must accept it. IsSequenced is False while one is active.
//
// Results. The layer's operations answer 0 or a result code; ResultText gives the text of one of
// the layer's own codes (DBIERR below) or of an engine code (negative).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"

// ---- Result codes -------------------------------------------------------------------------------------

namespace DBIERR {
constexpr Integer NONE = 0;
// A table to delete does not exist.
constexpr Integer NOSUCHTABLE = 10024;
// The data set has no cursor.
constexpr Integer NOCURSOR = 10245;
// A filter handle that is not the data set's.
constexpr Integer NOSUCHFILTER = 10246;
// A filter-expression block that does not decode, or names a field the data set does not have.
constexpr Integer INVALIDFILTER = 10247;
// Query by example and stored procedures have no engine counterpart.
constexpr Integer QBENOTSUPPORTED = 10248;
constexpr Integer PROCNOTSUPPORTED = 10249;
}  // namespace DBIERR

// The text of a layer result code or of an engine result code (negative).
std::string ResultText(Integer Code);

// ---- Filter-expression block ----------------------------------------------------------------------

// One node of a decoded filter expression.
struct TFilterCondNode {
  enum TKind { fnOperator, fnField, fnConstant };
  TKind Kind = fnOperator;
  // Operator code (comparison 3..8, AND 10, OR 11, arithmetic 15, 16, 18, 19); 13 for a field, 14
  // for a constant.
  Integer Operator = 0;
  std::unique_ptr<TFilterCondNode> Left, Right;
  // Field: its number in the block (a running count) and its name.
  Integer FieldNumber = 0;
  std::string FieldName;
  // Constant: its data type and its literal bytes.
  Integer DataType = 0;
  std::vector<Byte> Data;
};

// Decodes a filter-expression block; raises EDatabaseError "Invalid filter expression" for a block
// that does not hold a well-formed tree.
std::unique_ptr<TFilterCondNode> DecodeFilterBlock(const std::vector<Byte>& Block);

// The size a BCD value takes: precision, sign and scale, 32 bytes of packed decimal digits.
constexpr Integer BcdSize = 34;
// Converts Value to BCD with Precision digits, Scale of them after the point (rounded half away
// from zero): False when the value does not fit (or Precision is not 1..64, Scale not 0..Precision).
bool FloatToBcd(double Value, Integer Precision, Integer Scale, Byte* Bcd);
// The value of a BCD; False for a malformed one.
bool BcdToFloat(const Byte* Bcd, double& Value);

// ---- The layer's data-set levels -----------------------------------------------------------------------

using hDBIFilter = Integer;
// A callback filter: the client data given when it was added and the candidate's record buffer;
// True accepts the record.
using pfDBIFilter = std::function<bool(intptr_t ClientData, char* RecordBuffer)>;

// The cursor-level services of a layer data set (reached from a TDataSet by a cross cast).
class TBDEDataSet {
 public:
  TBDEDataSet();
  TBDEDataSet(const TBDEDataSet&) = delete;
  TBDEDataSet& operator=(const TBDEDataSet&) = delete;
  virtual ~TBDEDataSet();
  virtual TVmxDataSet* DataSet() = 0;

  // Adds an expression filter (Expression) or a callback filter (Callback) on the open cursor: 0 and
  // the new handle in Filter, else a result code and Filter 0. The new filter is not active yet.
  Integer AddFilter(intptr_t ClientData, Word Priority, bool CanAbort, const std::vector<Byte>* Expression,
                    pfDBIFilter Callback, hDBIFilter& Filter);
  Integer ActivateFilter(hDBIFilter Filter);
  Integer DeactivateFilter(hDBIFilter Filter);
  Integer DropFilter(hDBIFilter Filter);
  bool HasActiveFilters() const;
  // Whether every active filter accepts the record in Buffer (the data set is in filter state).
  bool FiltersAccept(char* Buffer);

 protected:
  // Forgets every filter (the cursor closed).
  void ClearFilters();

 private:
  struct TFilter;
  TFilter* FindFilter(hDBIFilter Filter);
  std::vector<std::unique_ptr<TFilter>> FFilters;
  hDBIFilter FNextHandle = 0;
};

// A layer data set on a database: the engine database component named by DatabaseName.
class TDBDataSet : public TBDEDataSet {
 public:
  TVmxDatabase* Database() { return DataSet()->GetDatabase(); }
  // The engine's databases are folders of table files, not SQL servers.
  bool IsSQLBased() const { return false; }
};

// The layer's levels over an engine component Base (TVmxTable or TVmxQuery).
template <class Base>
class TDBDataSetOn : public Base, public TDBDataSet {
 public:
  static const TClassInfo* StaticClassInfo() {
    static const TClassInfo BDE{"TBDEDataSet", Base::StaticClassInfo()};
    static const TClassInfo DB{"TDBDataSet", &BDE};
    return &DB;
  }
  const TClassInfo* ClassInfo() const override { return StaticClassInfo(); }

  explicit TDBDataSetOn(TComponent* AOwner) : Base(AOwner) {}
  TVmxDataSet* DataSet() override { return this; }

 protected:
  bool HasLayerFilters() override { return HasActiveFilters(); }
  bool LayerFiltersAccept(char* Buffer) override { return FiltersAccept(Buffer); }
  void InternalClose() override {
    ClearFilters();
    Base::InternalClose();
  }
};

// ---- Table -------------------------------------------------------------------------------------------------

enum TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

class TTable : public TDBDataSetOn<TVmxTable> {
  FW_CLASS(TTable, TDBDataSetOn<TVmxTable>)
 public:
  explicit TTable(TComponent* AOwner);

  // Engine tables are neither Paradox nor dBase tables.
  TTableType TableType = ttDefault;

  // The current index's fields (";"-separated); setting a list makes current the index whose
  // fields start with it (EDatabaseError "Index '<fields>' not found" when none does).
  std::string IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::string& Value);
  // The fields of the current index.
  Integer IndexFieldCount();
  TField* IndexFields(Integer Index);
  // The current index's definition, nil without one.
  TIndexDef* CurrentIndexDef();
  // Whether Fields are the leading fields of the current index; with CaseInsensitive only a
  // case-insensitive index will do.
  bool MapsToIndex(const std::vector<TField*>& Fields, bool CaseInsensitive);

  // Key searches on the current index, values given as texts.
  bool FindKey(const std::vector<std::string>& KeyValues);
  void FindNearest(const std::vector<std::string>& KeyValues);
  // The key buffers: the search key (GotoKey, GotoNearest) and the range's two ends.
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd };
  std::vector<std::string>& KeyBuffer(TKeyIndex Index) { return FKeys[Index]; }
  bool KeyBufferModified(TKeyIndex Index) const { return FKeyModified[Index]; }
  void SetKeyBuffer(TKeyIndex Index, const std::vector<std::string>& Values);
  bool GotoKey();
  void GotoNearest();
  void SetRangeStart(const std::vector<std::string>& Values) { SetKeyBuffer(kiRangeStart, Values); }
  void SetRangeEnd(const std::vector<std::string>& Values) { SetKeyBuffer(kiRangeEnd, Values); }
  // Narrows the table to the keys from the range start to the range end; the first record shows.
  void ApplyRange();
  void SetRange(const std::vector<std::string>& StartValues, const std::vector<std::string>& EndValues);
  void CancelRange();
  bool RangeActive() const { return FRangeActive; }

  // Deletes the table's files; DBIERR::NOSUCHTABLE when there is no such table, another code for
  // any other failure, else 0.
  Integer DeleteTableFiles();

 protected:
  void InternalClose() override;

 private:
  // Puts the engine cursor on the record found for Values: its result (> 0 a record number).
  Integer SearchKey(const std::vector<std::string>& Values, bool& Exact);
  void ShowFoundRecord();

  std::string FIndexFieldNames;
  std::vector<std::string> FKeys[3];
  bool FKeyModified[3] = {false, false, false};
  bool FRangeActive = false;
};

// ---- Query and stored procedure -------------------------------------------------------------------------

class TQuery : public TDBDataSetOn<TVmxQuery> {
  FW_CLASS(TQuery, TDBDataSetOn<TVmxQuery>)
 public:
  explicit TQuery(TComponent* AOwner) : TDBDataSetOn<TVmxQuery>(AOwner) {}
};

// Stored procedures have no engine counterpart: opening or executing one raises EDatabaseError
// "Stored procedures are not supported".
class TStoredProc : public TDBDataSetOn<TVmxQuery> {
  FW_CLASS(TStoredProc, TDBDataSetOn<TVmxQuery>)
 public:
  explicit TStoredProc(TComponent* AOwner) : TDBDataSetOn<TVmxQuery>(AOwner) {}
  std::string StoredProcName;
  void ExecProc();

 protected:
  void OpenEngineCursor() override;
};

// ---- Session --------------------------------------------------------------------------------------------------

// The framework's session: passwords and the private folder come from the database components.
class TSession {
 public:
  // The private folder of the database component named DatabaseName (the default database's for
  // an empty or unknown name).
  std::string PrivateDir(const std::string& DatabaseName = "") const;
  // Asks the application for a password through the OnPassword handler of the database component
  // named DatabaseName; True when one was given (it is then in Password).
  bool GetPassword(const std::string& DatabaseName, const std::string& TableName, std::string& Password) const;
  // The folder of the database component of that name; empty when none has it.
  std::string AliasPath(const std::string& DatabaseName) const;
};
TSession& Session();
