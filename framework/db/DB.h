// The data-set layer's common vocabulary: field types, data-set states and events, option sets,
// bookmarks, EDatabaseError with DatabaseError(), the framework's message texts, and the field and
// index definition collections a data set describes its columns and indexes with.
//
// A data set's classes live in Fields.h (TField and its kinds, TFields), DataSet.h (TDataSet,
// TDataSource, TDataLink and its master/detail kinds), Params.h and Connection.h.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/rtl/Components.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Types.h"

class TDataSet;
class TField;

// A small set of enumeration values, as the framework's Pascal sets: [loCaseInsensitive].
template <class E>
struct TEnumSet {
  unsigned Bits = 0;
  TEnumSet() = default;
  TEnumSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  bool Contains(E e) const { return (Bits >> static_cast<unsigned>(e)) & 1u; }
  void Include(E e) { Bits |= 1u << static_cast<unsigned>(e); }
  void Exclude(E e) { Bits &= ~(1u << static_cast<unsigned>(e)); }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TEnumSet&) const = default;
};

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
// "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD" ...
const char* FieldTypeName(TFieldType t);

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
inline bool IsEditMode(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange, deReconcileError, deDisabledStateChange
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem>;
enum TDataAction { daFail, daAbort, daRetry };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;
enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TEnumSet<TFieldAttribute>;
enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TEnumSet<TIndexOption>;
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A bookmark is the data set's bookmark bytes (BookmarkSize of them); an empty string is "no
// bookmark" (the framework's nil). Values, so a list of bookmarks owns them; FreeBookmark exists
// for the callers' sake and does nothing.
using TBookmark = std::string;
using TBookmarkStr = std::string;
// A record buffer as a descendant allocates it (AllocRecordBuffer).
using TRecordBuffer = char*;

// The native form of date and time values passed through GetFieldData/SetFieldData:
// ftDate: Date (days since 1 January 0001, plus one, as the framework's time stamp counts);
// ftTime: Time (milliseconds since midnight); ftDateTime: DateTime (the time stamp in milliseconds).
union TDateTimeRec {
  Integer Date;
  Integer Time;
  double DateTime;
};

class EDatabaseError : public Exception {
  FW_CLASS(EDatabaseError, Exception)
 public:
  using Exception::Exception;
};

// Raises EDatabaseError; with a named component the message is "<Name>: <Message>".
[[noreturn]] void DatabaseError(const std::string& Message, TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args,
                                   TComponent* Component = nullptr);

// The framework's message texts.
namespace DBConsts {
constexpr const char* SFieldNotFound = "Field '%s' not found";
constexpr const char* SFieldNameMissing = "Field name missing";
constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
constexpr const char* SFieldIndexError = "Field index out of range";
constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
constexpr const char* SFieldRequired = "Field '%s' must have a value";
constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
constexpr const char* SFieldRangeError = "%g is not a valid value for field '%s'. The allowed range is %g to %g";
constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
constexpr const char* SInvalidCalcType = "Field '%s' cannot be a calculated or lookup field";
constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
constexpr const char* SNotBrowsing = "Cannot perform this operation on a dataset in edit or insert mode";
constexpr const char* SRecordNotFound = "Record not found";
constexpr const char* SBookmarkNotFound = "Bookmark not found";
constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
constexpr const char* SDataSourceChange = "DataSource cannot be changed";
constexpr const char* SIndexNotFound = "Index '%s' not found";
constexpr const char* SParameterNotFound = "Parameter '%s' not found";
constexpr const char* SInvalidFieldSize = "Invalid field size";
constexpr const char* SFieldValueError = "Invalid value for field '%s'";
constexpr const char* SNotConnected = "Not connected to a database";
constexpr const char* STextTrue = "True";
constexpr const char* STextFalse = "False";
}  // namespace DBConsts

// ---- field definitions ----------------------------------------------------------------------

class TFieldDefs;

class TFieldDef : public TCollectionItem {
  FW_CLASS(TFieldDef, TCollectionItem)
 public:
  explicit TFieldDef(TCollection* Owner);
  // Adds itself to Owner and fills the description (FieldNo as given; 0 means "its position + 1").
  TFieldDef(TFieldDefs* Owner, const std::string& Name, TFieldType DataType, Integer Size,
            bool Required, Integer FieldNo);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  TFieldType DataType() const { return FDataType; }
  virtual void SetDataType(TFieldType Value);
  Integer Size() const { return FSize; }
  void SetSize(Integer Value);
  Integer Precision() const { return FPrecision; }
  void SetPrecision(Integer Value) { FPrecision = Value; Changed(false); }
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value) { FAttributes = Value; Changed(false); }
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value) { FInternalCalcField = Value; Changed(false); }
  // The column number the data set reads the field by (1-based); defaults to Index + 1.
  Integer FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }
  void SetFieldNo(Integer Value) { FFieldNo = Value; }
  TFieldDefs* Collection() const;
  TDataSet* DataSet() const;

  // Makes the field for this definition through the data set's GetFieldClass, owned by Owner and
  // attached to the data set.
  TField* CreateField(TComponent* Owner);
  void Assign(TPersistent* Source) override;
  void SetIndex(Integer Value) override;

 protected:
  std::string GetDisplayName() const override { return FName; }

 private:
  // Every change of FName goes through here: the collection's name index follows it.
  void StoreName(const std::string& Value);
  std::string FName;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
  Integer FFieldNo = 0;
};

class TFieldDefs : public TOwnedCollection {
  FW_CLASS(TFieldDefs, TOwnedCollection)
 public:
  explicit TFieldDefs(TDataSet* Owner);

  TFieldDef* AddFieldDef();
  TFieldDef* Add(const std::string& Name, TFieldType DataType, Integer Size = 0, bool Required = false);
  TFieldDef* Items(Integer Index) const { return static_cast<TFieldDef*>(TCollection::Items(Index)); }
  TFieldDef* operator[](Integer Index) const { return Items(Index); }
  // Index by name (case-insensitive), -1 when none.
  Integer IndexOf(const std::string& Name) const;
  // The definition of that name; raises EDatabaseError "Field '%s' not found" (named by the data set).
  TFieldDef* Find(const std::string& Name) const;
  // Asks the data set to describe its columns again when they are not up to date.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  TDataSet* DataSet() const { return FDataSet; }

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  friend class TFieldDef;
  // Def is renamed (called before the change).
  void Renaming(TFieldDef* Def, const std::string& NewName);
  void DropNameIndex();

  TDataSet* FDataSet;
  bool FUpdated = false;

  // IndexOf's index: the names of the first FIndexedNames.size() definitions, each with its first
  // position and how many of those definitions have it (ignoring case the AnsiSameText way). It
  // grows to the end of the list at each IndexOf (a data set adding thousands of columns checks
  // each name against the others in one look), follows renames and the removal of the last
  // definition, and starts again after a move or the removal of another.
  struct TNameEntry {
    Integer First;
    Integer Count;
  };
  mutable std::unordered_map<std::string, TNameEntry, TAnsiTextHash, TAnsiTextEqual> FNameIndex;
  mutable std::vector<std::string> FIndexedNames;
  void IndexName(const std::string& Name, Integer Position) const;
  void UnindexName(const std::string& Name, Integer Position);
};

// ---- index definitions ----------------------------------------------------------------------

class TIndexDef : public TCollectionItem {
  FW_CLASS(TIndexDef, TCollectionItem)
 public:
  explicit TIndexDef(TCollection* Owner);
  std::string Name;
  // Field names separated by ";".
  std::string Fields;
  std::string Expression;
  std::string DescFields;
  std::string CaseInsFields;
  std::string Source;
  TIndexOptions Options;
  Integer GroupingLevel = 0;

  // Expression for an expression index, else Fields.
  std::string FieldExpression() const { return Options.Contains(ixExpression) ? Expression : Fields; }
  void Assign(TPersistent* Source) override;

 protected:
  std::string GetDisplayName() const override { return Name; }
};

class TIndexDefs : public TOwnedCollection {
  FW_CLASS(TIndexDefs, TOwnedCollection)
 public:
  explicit TIndexDefs(TDataSet* Owner);

  TIndexDef* AddIndexDef();
  void Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  TIndexDef* Items(Integer Index) const { return static_cast<TIndexDef*>(TCollection::Items(Index)); }
  TIndexDef* operator[](Integer Index) const { return Items(Index); }
  Integer IndexOf(const std::string& Name) const;
  // Raises EDatabaseError "Index '%s' not found".
  TIndexDef* Find(const std::string& Name) const;
  // The first index whose leading fields are Fields (with CaseInsensitive: only case-insensitive
  // indexes, else only case-sensitive ones); nullptr when none.
  TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
  // As GetIndexForFields, but raises "Index '%s' not found" with the field names.
  TIndexDef* FindIndexForFields(const std::string& Fields) const;
  // Asks the data set to read its index definitions again when they are stale.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  TDataSet* DataSet() const { return FDataSet; }

 protected:
  void Update(TCollectionItem* Item) override;

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};

// ---- check constraints ----------------------------------------------------------------------

class TCheckConstraint : public TCollectionItem {
  FW_CLASS(TCheckConstraint, TCollectionItem)
 public:
  explicit TCheckConstraint(TCollection* Owner) : TCollectionItem(Owner) {}
  std::string CustomConstraint;
  std::string ErrorMessage;
  bool FromDictionary = true;
  std::string ImportedConstraint;
  void Assign(TPersistent* Source) override;

 protected:
  std::string GetDisplayName() const override;
};

class TCheckConstraints : public TOwnedCollection {
  FW_CLASS(TCheckConstraints, TOwnedCollection)
 public:
  explicit TCheckConstraints(TPersistent* Owner);
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
  TCheckConstraint* Items(Integer Index) const {
    return static_cast<TCheckConstraint*>(TCollection::Items(Index));
  }
};

// Splits "A;B; C" into trimmed names; empty parts are dropped.
std::vector<std::string> SplitFieldNames(const std::string& Names);
