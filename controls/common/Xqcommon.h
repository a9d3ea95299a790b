// The control library's shared functions: reading and writing its configuration lists and the
// published properties it reaches by name, checking typed text against a field's type or picture
// mask, keys typed into masked edits, and the drawing, placement and window helpers its controls
// share. The library never raises for missing configuration: an absent property or entry gives a
// fixed default, nil, False or an empty text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqtypes.h"
#include "framework/db/DB.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/GuiTypes.h"
#include "framework/rtl/Types.h"

class TComponent;
class TControl;
class TWinControl;
class TCustomEdit;
class TCanvas;
class TBitmap;
class TDataSet;
class TDataSource;
class TField;
class TStrings;
class TStringList;

// The marks the lookup machinery keeps on each lookup table during one calculation pass.
struct TxqLookupTableMarks {
  // The LookupLinks line the table was opened for.
  std::string LinkText;
  bool Positioned = false;
  bool Found = false;
  // Set while the table is being positioned for a link.
  bool PositioningLink = false;
};

// The library's framework table (TxqTable, over the framework's database layer) as these helpers
// use it. Until a class implements it every data set answers as one that is no framework table.
class IxqFrameworkTable {
 public:
  virtual ~IxqFrameworkTable() = default;
  // Refreshes the table's index definitions.
  virtual void UpdateIndexDefs() = 0;
  // The fields of the current index, in order; none without an index.
  virtual Integer IndexFieldCount() = 0;
  virtual TField* IndexField(Integer Index) = 0;
  // The first field of the index named by IndexName (compared upper-cased), or nil.
  virtual TField* CurrentIndexFirstField() = 0;
  // Whether the current index ignores case.
  virtual bool CurrentIndexCaseInsensitive() = 0;
  // Whether the current index (named by IndexName, or the primary index when neither IndexName nor
  // IndexFieldNames is set) is descending.
  virtual bool CurrentIndexDescending() = 0;
  // Key search on the current index with up to six values; True when a record with exactly that
  // key is current.
  virtual bool FindKey(const std::vector<std::string>& Values) = 0;
  // Moves to the first record whose key is not less than Values.
  virtual void FindNearest(const std::vector<std::string>& Values) = 0;
  // Narrows the table to the keys from Low to High on the current index.
  virtual void SetRange(const std::vector<std::string>& Low, const std::vector<std::string>& High) = 0;
  virtual void CancelRange() = 0;
  // Whether the table holds SQL text instead of a table name.
  virtual bool HasQueryText() = 0;
  // Whether the table's database is SQL-based.
  virtual bool IsSQLBased() = 0;
  // The picture the table itself defines for the field (empty when none).
  virtual std::string FieldPicture(const std::string& FieldName) = 0;

  virtual std::string DatabaseName() = 0;
  virtual void SetDatabaseName(const std::string& Value) = 0;
  virtual std::string TableName() = 0;
  virtual void SetTableName(const std::string& Value) = 0;
  virtual std::string IndexName() = 0;
  virtual void SetIndexName(const std::string& Value) = 0;
  virtual TIndexDefs* IndexDefs() = 0;
  virtual void SetReadOnly(bool Value) = 0;
  // Chooses an index whose fields start with FieldNames (";"-separated); False when none.
  virtual bool ChooseIndexForFields(const std::string& FieldNames) = 0;

  // Searches options.
  virtual bool NarrowSearch() = 0;
  virtual bool SyncSQLByRange() = 0;
  virtual char NarrowSearchUpperChar() = 0;
  // The find counter, raised while the library searches the table (the lookup combo reads it).
  virtual void ChangeFindCounter(Integer Delta) = 0;
  // Suspends the table's master link for the library's index choice.
  virtual void SetIgnoreMasterLink(bool Value) = 0;
  // The lookup machinery's marks for this table.
  virtual TxqLookupTableMarks& LookupMarks() = 0;
};

// The lookup tables a framework data set owns (TxqTable, TxqQuery, TxqQBE, TxqStoredProc). The
// tables are framework tables owned, as components, by the data set.
using TxqLookupTableList = std::vector<TDataSet*>;
class IxqLookupTableOwner {
 public:
  virtual ~IxqLookupTableOwner() = default;
  virtual TxqLookupTableList* LookupTableList() = 0;
};

// Makes a framework table owned by Owner; the library's table unit fills it in. While it is empty
// no lookup table can be opened and lookup lines are skipped.
using TxqFrameworkTableFactory = std::function<TDataSet*(TComponent* Owner)>;
TxqFrameworkTableFactory& FrameworkTableFactory();

// The database engine behind the framework's database layer, as the alias and query-by-example
// functions use it; nil until a layer registers one (aliases then have no path).
using TxqStatementHandle = void*;
class IxqDatabaseEngine {
 public:
  virtual ~IxqDatabaseEngine() = default;
  // An entry of the engine's configuration, by folder path and entry name (ignoring case).
  virtual bool ReadConfigEntry(const std::string& Path, const std::string& Entry, std::string& Value) = 0;
  // The framework session's private directory.
  virtual std::string PrivateDirectory() = 0;
  // The answer-table calls on a statement, in the order a query-by-example answer needs them.
  // Failures raise the layer's database error, except where a result code is returned.
  virtual void PrepareAnswer(TxqStatementHandle Statement) = 0;
  virtual Integer DeleteTable(TDataSet* DataSet, const std::string& Name) = 0;
  virtual void CreateAnswer(TxqStatementHandle Statement, TDataSet* DataSet, const std::string& Name) = 0;
  virtual Integer SetAnswerName(TxqStatementHandle Statement, const std::string& Name) = 0;
  virtual bool AnswerReady(TxqStatementHandle Statement) = 0;
  virtual std::string ResultText(Integer Code) = 0;
};
IxqDatabaseEngine*& DatabaseEngine();

// The data set as a framework table, or nil.
IxqFrameworkTable* AsFrameworkTable(TDataSet* DataSet);

// The framework data sets' OnInvalidValue event.
using TxqInvalidValueEvent = std::function<void(TDataSet* DataSet, TField* Field)>;

// ---- published properties by name ----
TxqInvalidValueEvent GetOnInvalidValueEvent(TDataSet* DataSet);
TStrings* GetPictureMasksList(TComponent* Component);
TStrings* GetControlTypeList(TComponent* Component);
bool GetPictureMaskFromDataSet(TComponent* Grid);
TStrings* GetLookupFieldsList(TDataSet* DataSet);
TStrings* GetLookupLinksList(TDataSet* DataSet);
std::string GetDatabaseNameProp(TDataSet* DataSet);
TDataSource* GetDataSourceProp(TComponent* Component);
bool SetDataSourceProp(TComponent* Component, TDataSource* DataSource);
std::string GetDataFieldProp(TControl* Control);
bool SetDataFieldProp(TComponent* Component, const std::string& Name);
TDataSource* GetMasterSourceProp(TDataSet* DataSet);
bool SetBorderStyleProp(TControl* Control, bool Bordered);
bool HasBorderProp(TControl* Control);
bool GetWantReturnsProp(TControl* Control);
TxqOnFilterOptions GetFilterOptions(TDataSet* DataSet);
void SetFilterEnabled(TDataSet* DataSet, bool Enabled);

// ---- picture masks ----
// The component whose PictureMasks apply to a grid's cells.
TComponent* GetPictureMaskSource(TComponent* Grid, TDataSet* DataSet);
// Mask, AutoFill and UseMask of a field's PictureMasks line (empty mask, both flags True when none).
void GetFieldPictureMask(TDataSet* DataSet, const std::string& FieldName, bool UseTablePicture, std::string& Mask,
                         bool& AutoFill, bool& UseMask);
// Writes (or with an empty mask deletes) a field's PictureMasks line; the Set flags say which of
// the values replace the line's own.
void SetFieldPictureMask(TDataSet* DataSet, const std::string& FieldName, std::string Mask, bool AutoFill,
                         bool UseMask, bool SetMask, bool SetAutoFill, bool SetUseMask);
// Mask, AutoFill and UseMask of a field's line in a PictureMasks list (empty mask, both flags True
// when none).
void GetPictureMaskEntry(TStrings* List, const std::string& FieldName, std::string& Mask, bool& AutoFill,
                         bool& UseMask);
std::string GetParadoxPictureMask(TDataSet* Table, const std::string& FieldName);
bool IsTextValidForMask(const std::string& Mask, const std::string& Text);
// Checks every field's text against its mask; the first failing field that may be written gets
// the focus, OnInvalidValue, and a database error "Invalid characters. Field : <name>".
void ValidatePictureMasks(TDataSet* DataSet, const TxqInvalidValueEvent& OnInvalidValue);
// A key typed at the end of a masked edit: applies it through the mask (auto-filling literals).
// False when the key is left to the edit.
bool ApplyPictureKey(TCustomEdit* Edit, const std::string& Mask, bool AutoFill, char& Key);
bool IsEditingKey(Word Key);

// ---- control types and fields ----
void GetControlTypeEntry(TComponent* Component, const std::string& FieldName, std::string& TypeName,
                         std::string& Parameters);
bool IsCustomControlType(const std::string& TypeName);
bool IsRichEditField(TField* Field, bool CheckContent);
bool FieldExists(TDataSet* DataSet, const std::string& Name);
bool IsDataSetAssigned(TDataSet* DataSet);
bool IsCalculatedOrLookupField(TField* Field);
bool IsCalcLookupOrNonBDEField(TField* Field);
bool IsValidTextForType(TFieldType DataType, const std::string& Text);
bool IsValidTextForField(TField* Field, const std::string& Text);
bool IsValidNonEmptyTextForField(TField* Field, const std::string& Text);
bool IsNumericFieldType(TFieldType DataType);

// ---- Selected lists (FieldName TAB DisplayWidth TAB DisplayLabel) ----
void SaveFieldLayout(TDataSet* DataSet, TStrings* List);
void RestoreFieldLayout(TDataSet* DataSet, TStrings* List);
bool FindSelectedLine(TStrings* List, const std::string& FieldName, Integer& Index);

// ---- record searches ----
// True at once when the field already shows Value; else the record search from the first record.
bool LocateIfDifferent(TDataSet* DataSet, const std::string& Value, const std::string& FieldName, Byte MatchType,
                       bool CaseSensitive);

// ---- lookup fields and table searches ----
TxqLookupTableList* GetLookupTableList(TDataSet* DataSet);
std::string GetLookupLinkOfField(TDataSet* DataSet, const std::string& FieldName);
std::string GetLookupFieldOfField(TDataSet* DataSet, const std::string& FieldName);
void GetLookupDefinition(TField* Field, std::string& DatabaseName, std::string& TableName, std::string& LinkText,
                         std::string& LookupFieldName);
bool FindLookupRecordForField(TField* Field, std::string& LinkValue, TField*& LookupField);
bool FindLookupRecord(TDataSet* LookupTable, TDataSet* MasterDataSet, const std::vector<std::string>& LinkParts);
bool IsLookupTableFor(TDataSet* Table, const std::vector<std::string>& Parts);
// Fills the calculated lookup fields of DataSet's current record.
void CalcLookupFields(TDataSet* DataSet, TStrings* LookupFields, TStrings* LookupLinks, TxqLookupTableList* TableList);
bool PositionLookupTable(TDataSet* DataSet, TDataSet* LookupTable, const std::string& FieldName,
                         std::string& MasterFieldName);
void RemoveMissingFieldEntries(TDataSet* DataSet, TStrings* LookupFields, TStrings* PairedList, TStrings* OtherList);
// The incremental search on a framework table's current index; FieldIndex is the searched field's
// position in that index (earlier index fields keep their current values).
bool FindValueOnIndex(TDataSet* Table, const std::string& Value, Integer FieldIndex);
// A framework dBase table (its file ends in ".DBF", in any case) whose current index is an
// expression index is searched through that index's key on one field: SearchField, or else the
// first word of the upper-cased expression that names a field of the table. Empty for any other
// table or index.
std::string ExpressionIndexSearchField(TDataSet* Table, const std::string& SearchField);
// Puts Text as the key of that field and goes to the nearest record; answers whether the found
// value begins with Text, ignoring case. False without moving when Text does not suit the field.
bool FindNearestOnExpressionIndex(TDataSet* Table, const std::string& FieldName, const std::string& Text,
                                  bool& TextAccepted);
void SwitchIndexKeepingPosition(TDataSet* Table, TIndexDef* IndexDef);
void SetIndexForFields(TDataSet* Table, const std::string& Fields);
bool IsIndexedTxqTable(TDataSet* Table);
bool HasQueryText(TDataSet* Table);
std::string GetAliasPath(const std::string& Alias);
bool PrepareQBEAnswerTable(TDataSet* DataSet, TxqStatementHandle Statement, const std::string& AnswerName);
// The lines joined by a space or by CR LF, as a newly allocated zero-terminated text.
std::unique_ptr<char[]> StringsToPChar(TStrings* List, bool SpaceSeparated);

// Takes the next key-down of Escape out of the queue (leaving every other key queued) and, when
// there was one, switches the data set's record filter off.
bool CheckFilterEscape(TDataSet* DataSet);

// ---- placement by class name ----
bool InheritsFromClassName(const TClassInfo* ClassType, const std::string& Name);
bool HasGridParent(TControl* Control);
bool IsPaintCopyInGrid(TControl* Control);
bool IsPaintCopyInDBGrid(TControl* Control);
bool HasDataInspectorParent(TControl* Control);
bool IsPaintCopyInDataInspector(TControl* Control);
bool HasPaintCopyState(Word ControlState);
bool IsFormDesigning(TControl* Control);
TComponent* FindOwnerFormOrFrame(TComponent* Component);
void NotifyFormDesigner(TComponent* Component);
bool HasChildOutsideClient(TWinControl* Control);

// ---- drawing ----
enum TxqButtonState { xbsUp, xbsDisabled, xbsDown, xbsExclusive };
// The face of an ellipsis button: a raised edge (unless Flat), the face (unless Transparent), and
// three squares; a disabled button draws its dots in the grey-text colour.
void DrawEllipsisButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                        bool Transparent, bool Flat, bool Enabled = true);
void DrawComboArrowButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                          bool Enabled);
void DrawFocusFrame(TCanvas* Canvas, const TRect& Rect);
// The drop-down arrow glyph of flat and transparent combo buttons ("XQDROPDOWN"): a black downward
// triangle on white, 10 x 8, its rows 7, 5, 3 and 1 pixels wide centred on column 5, rows 2 to 5.
void LoadDropDownArrowGlyph(TBitmap* Bitmap);
// Flags: 1 prefix handling, 2 no word break with end ellipsis, 4 word break, $10 no fill, $20 one
// line centred vertically.
void DrawControlText(TCanvas* Canvas, const TRect& Rect, Integer LeftOffset, Integer TopOffset,
                     const std::string& Text, TAlignment Alignment, Integer Flags);
bool IsSingleLineRect(HDC DC, const TRect& Rect, Integer DrawFlags = 0);
inline Integer RectWidth(const TRect& R) { return R.Right - R.Left; }
inline Integer RectHeight(const TRect& R) { return R.Bottom - R.Top; }

// ---- windows, input and numbers ----
void RemoveClipChildrenStyle(TWinControl* Control);
void GetDesktopWorkArea(TRect& Rect);
Integer ScaleByPixelsPerInch(Integer Value, Integer PixelsPerInch);
// Posts a key press of Key to the window as if Modifier (VK_CONTROL ...) were held.
void PostKeyWithModifier(HWND Handle, Word Key, Word Modifier);
void ReleaseActiveMouseDown();
inline Integer IntMax(Integer A, Integer B) { return A > B ? A : B; }
inline Integer IntMin(Integer A, Integer B) { return A < B ? A : B; }
inline Integer Clamp(Integer Value, Integer Min, Integer Max) { return Value < Min ? Min : IntMin(Value, Max); }
Integer CompareBookmarks(TDataSet* DataSet, const TBookmark& B1, const TBookmark& B2);
inline bool IsMemoryLow() { return false; }
