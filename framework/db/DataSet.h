// TDataSet, the framework's record-set base; TDataSource, which joins a data set to its links;
// TDataLink, the controls' view of a data source, with TMasterDataLink and TDetailDataLink.
//
// The buffer window. A data set keeps BufferCount record buffers (the largest BufferCount of its
// links, at least one) plus one spare. Buffers 0 .. RecordCount-1 hold consecutive records; the
// active record is ActiveRecord among them. CurrentRecord names the buffer the descendant's cursor
// stands on (-1: unknown); before every positioned operation the base puts the cursor back on the
// active record (UpdateCursorPos -> InternalSetToRecord, or InternalFirst/InternalLast for a BOF/EOF
// buffer). Fetching: after InternalFirst the base fetches with gmNext, after InternalLast with
// gmPrior; GetNextRecord fills the spare buffer with gmNext after positioning on the last buffer,
// GetPriorRecord with gmPrior after positioning on the first, and rotates the window.
//
// A descendant overrides the record hooks (AllocRecordBuffer ... IsCursorOpen) and keeps in each
// buffer its bookmark data and bookmark flag; calculated fields live in the area it reserves
// after its own data (CalcFieldsSize bytes; each calculated or lookup field at its Offset: a
// has-value byte, then CalcFieldDataSize bytes) and it calls GetCalcFields(Buffer) after filling
// a buffer. The area is plain bytes, cleared and copied as such, so a wide string keeps its
// characters there (Size + 1 UTF-16 units, ending in a zero), not the string object that is its
// native form; GetCalcFieldValue and SetCalcFieldValue convert.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/db/DB.h"
#include "framework/db/Fields.h"
#include "framework/rtl/Variants.h"

class TDataSource;
class TDataLink;
class TStream;
class TStrings;
class TList;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError* E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

class TDataSet : public TComponent {
  FW_CLASS(TDataSet, TComponent)
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // ---- opening and state ----
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  bool CanModify() const { return GetCanModify(); }
  bool DefaultFields() const { return FDefaultFields; }
  // EDatabaseError "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // EDatabaseError "Cannot perform this operation on an open dataset".
  void CheckInactive() const;
  // Posts or cancels a pending edit (after asking the links to write their data).
  void CheckBrowseMode();

  // ---- navigation ----
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records (fewer at either end); answers how many it moved (signed).
  Integer MoveBy(Integer Distance);
  // Counting may move the descendant's cursor (a filtered count walks the records).
  Integer RecordCount() { CheckActive(); return GetRecordCount(); }
  Integer RecNo() const { return GetRecNo(); }
  void SetRecNo(Integer Value) { SetRecNoImpl(Value); }
  virtual bool IsSequenced() { return true; }
  void Refresh();
  void Resync(TResyncMode Mode);
  // FindFirst ... FindLast: through FindRecord; Found tells the last result.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }

  // ---- bookmarks ----
  Integer BookmarkSize() const { return FBookmarkSize; }
  TBookmarkStr Bookmark() const;
  void SetBookmark(const TBookmarkStr& Value);
  TBookmark GetBookmark() const { return Bookmark(); }
  void GotoBookmark(const TBookmark& Value);
  void FreeBookmark(TBookmark& Value) { Value.clear(); }
  virtual bool BookmarkValid(const TBookmark& Value);
  // < 0, 0, > 0; an empty bookmark sorts after a real one.
  virtual Integer CompareBookmarks(const TBookmark& B1, const TBookmark& B2);

  // ---- editing ----
  void Edit();
  void Insert();
  void Append();
  // Descendants extend Post and Cancel (a table leaves its key-editing state after them).
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Asks the links to write their pending changes into the record (EDatabaseError "Dataset not in
  // edit or insert mode" outside edit modes).
  void UpdateRecord();
  void ClearFields();
  void InsertRecord(const std::vector<Variant>& Values);
  void AppendRecord(const std::vector<Variant>& Values);
  void SetFields(const std::vector<Variant>& Values);

  // ---- fields ----
  TFields* Fields() const { return FFields; }
  Integer FieldCount() const { return FFields->Count(); }
  TFieldDefs* FieldDefs() const { return FFieldDefs; }
  TField* FindField(const std::string& FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByName(const std::string& FieldName) const { return FFields->FieldByName(FieldName); }
  TField* FieldByNumber(Integer FieldNo) const { return FFields->FieldByNumber(FieldNo); }
  // Fields named in "A;B;C" (each must exist).
  void GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const;
  void GetFieldNames(TStrings* List);
  // One value, or a variant array of the values for several names.
  Variant FieldValues(const std::string& FieldNames) const;
  void SetFieldValues(const std::string& FieldNames, const Variant& Value);
  TCheckConstraints* Constraints() const { return FConstraints; }
  Integer CalcFieldsSize() const { return FCalcFieldsSize; }
  Integer BlobFieldCount() const { return FBlobFieldCount; }
  bool AutoCalcFields = true;

  // ---- searching and filtering ----
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(const std::string& KeyFields, const Variant& KeyValues,
                         const std::string& ResultFields);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool Value) { SetFilteredImpl(Value); }
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(const std::string& Value) { SetFilterText(Value); }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions Value) { SetFilterOptionsImpl(Value); }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecord(TFilterRecordEvent Value) { SetOnFilterRecordImpl(std::move(Value)); }

  // ---- blobs ----
  virtual TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The whole value of a blob field in the record its fields read now, handed over without a
  // stream: true with Value set when the data set keeps the value at hand (a grid, a report or a
  // board reads every memo of every row, and a stream object per read costs more than the value);
  // false when it must be read through CreateBlobStream. The base answers false.
  virtual bool GetBlobFieldValue(TField* Field, std::string& Value);

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // Tells the data sources (and so the links) of an event; Info is a TField* for field events,
  // a scroll distance for deDataSetScroll, a TField** for deFocusControl.
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  // True when the data set sits behind DataSource (directly or through master links).
  bool IsLinkedTo(TDataSource* DataSource);
  // The master data source of a detail data set (none here).
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether the active record is on a record, and its data into Buffer.
  virtual bool GetCurrentRecord(char* Buffer);

  // ---- native field access (overridden by descendants) ----
  // A string field's text as its buffer read through GetFieldData gives it (at most Size characters,
  // up to a zero byte), for a data set that holds it at hand: true, with HasValue telling whether
  // the field has a value and Text the characters where the data set keeps them (valid until the
  // data set moves or its record changes: the caller copies them at once; Text is left alone when
  // there is no value); false sends the field to GetFieldData. The base answers false.
  virtual bool GetStringFieldText(TField* Field, std::string_view& Text, bool& HasValue);
  virtual bool GetFieldData(TField* Field, void* Buffer);
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  virtual void SetFieldData(TField* Field, const void* Buffer);
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  // Converts a date/time value between the native TDateTimeRec and TDateTime.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  virtual TFieldClass GetFieldClass(TFieldType FieldType);

  // The buffer window, as the links see it.
  Integer ActiveRecord() const { return FActiveRecord; }
  Integer BufferCount() const { return FBufferCount; }
  Integer BufferRecordCount() const { return FRecordCount; }
  Integer CurrentRecord() const { return FCurrentRecord; }
  char* Buffers(Integer Index) const { return FBuffers[static_cast<size_t>(Index)]; }
  // The window's buffers (0 .. BufferCount) and then those a resync reads into before they take
  // the window's place (HeldBufferCount in all): a note about a record (its number changed) that
  // comes while a resync reads reaches both, whichever set the resync leaves in the window.
  Integer HeldBufferCount() const { return static_cast<Integer>(FBuffers.size() + FSetAsideBuffers.size()); }
  char* HeldBuffer(Integer Index) const {
    const auto i = static_cast<size_t>(Index);
    return i < FBuffers.size() ? FBuffers[i] : FSetAsideBuffers[i - FBuffers.size()];
  }
  char* ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FActiveRecord)]; }
  // The buffer calculated fields are being computed into (in dsCalcFields).
  char* CalcBuffer() const { return FCalcBuffer; }
  // The spare buffer behind the window.
  char* TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[static_cast<size_t>(FBufferCount)]; }
  Integer BlockReadSize() const { return FBlockReadSize; }
  void SetBlockReadSize(Integer Value);

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFields;
  friend class TFieldDefs;
  friend class TIndexDefs;

  // ---- the hooks a descendant overrides ----
  virtual char* AllocRecordBuffer() { return nullptr; }
  virtual void FreeRecordBuffer(char*& Buffer) { Buffer = nullptr; }
  virtual TGetResult GetRecord(char* Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual Integer GetRecordSize() { return 0; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* Bookmark) = 0;
  virtual void InternalSetToRecord(char* Buffer) = 0;
  virtual void InternalInitRecord(char* Buffer) = 0;
  virtual void InternalAddRecord(char* Buffer, bool Append) = 0;
  // The base checks the required fields.
  virtual void InternalPost();
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual void GetBookmarkData(char* Buffer, void* Data) = 0;
  virtual void SetBookmarkData(char* Buffer, const void* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(char* Buffer) = 0;
  virtual void SetBookmarkFlag(char* Buffer, TBookmarkFlag Value) = 0;
  virtual Integer GetRecordCount() { return -1; }
  virtual Integer GetRecNo() const { return -1; }
  virtual void SetRecNoImpl(Integer Value) { (void)Value; }
  virtual bool GetCanModify() const { return true; }
  virtual bool FindRecord(bool Restart, bool GoForward);
  virtual void SetFilteredImpl(bool Value);
  virtual void SetFilterText(const std::string& Value);
  virtual void SetFilterOptionsImpl(TFilterOptions Value);
  virtual void SetOnFilterRecordImpl(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }
  virtual void InitRecord(char* Buffer);
  virtual void ClearCalcFields(char* Buffer) { (void)Buffer; }
  virtual void CalculateFields(char* Buffer);
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InitFieldDefs();
  // Reads the index definitions again (IndexDefs.Update calls it while they are stale).
  virtual void UpdateIndexDefs() {}
  // A field or index definition collection of this data set changed (Sender is it).
  virtual void DefChanged(TObject* Sender) { (void)Sender; }
  virtual void CreateFields();
  virtual void DestroyFields();
  virtual void BindFields(bool Binding);
  virtual void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef);
  virtual bool IsUniDirectional() const { return false; }

  virtual void DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
  virtual void DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
  virtual void DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
  virtual void DoAfterClose() { if (AfterClose) AfterClose(this); }
  virtual void DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
  virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
  virtual void DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
  virtual void DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
  virtual void DoBeforePost() { if (BeforePost) BeforePost(this); }
  virtual void DoAfterPost() { if (AfterPost) AfterPost(this); }
  virtual void DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
  virtual void DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
  virtual void DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
  virtual void DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
  virtual void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  virtual void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
  virtual void DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
  virtual void DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
  virtual void DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }
  virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }

  // ---- helpers for descendants ----
  void SetState(TDataSetState Value);
  // Enters a state for a moment (dsCalcFields, dsFilter ...) without telling anyone; answers the
  // state to give back to RestoreState.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void SetBookmarkSize(Integer Value) { FBookmarkSize = Value; }
  void SetFound(bool Value) { FFound = Value; }
  void SetBOF(bool Value) { FBOF = Value; }
  void SetEOF(bool Value) { FEOF = Value; }
  // Computes the calculated and lookup fields of Buffer in dsCalcFields.
  void GetCalcFields(char* Buffer);
  // A calculated or lookup field's value in the calculated area that starts at CalcArea: whether
  // it has one, and the value in its native form (Buffer may be nil); nil Buffer to Set: null.
  bool GetCalcFieldValue(const char* CalcArea, TField* Field, void* Buffer) const;
  void SetCalcFieldValue(char* CalcArea, TField* Field, const void* Buffer);
  // Bytes a field's value takes in the calculated area after its has-value byte.
  static Integer CalcFieldDataSize(const TField* Field);
  void CheckRequiredFields();
  // Raises "Cannot modify a read-only dataset" when the data set cannot be modified; a data set
  // that knows why raises that instead.
  virtual void CheckCanModify() const;
  // Runs Operation, offering EDatabaseError to the error event (fail, abort or retry).
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  bool GetNextRecord();
  bool GetPriorRecord();
  Integer GetNextRecords();
  Integer GetPriorRecords();
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(Integer Index);
  void MoveBuffer(Integer CurIndex, Integer NewIndex);
  void UpdateBufferCount();
  void SetBufferCount(Integer Value);
  void FreeFieldBuffers();
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TFieldDefs* FFieldDefs;
  TFields* FFields;
  TCheckConstraints* FConstraints;
  TDataSetState FState = dsInactive;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  Integer FBookmarkSize = 0;
  Integer FCalcFieldsSize = 0;
  Integer FBlobFieldCount = 0;
  bool FInternalCalcFields = false;

 private:
  // First (ToLast false) or Last: the record at that end is read before the window is given up.
  void MoveToEnd(bool ToLast);
  void SetBufListSize(Integer Value);
  void FreeSetAsideBuffers();
  void DropActiveRecord();
  void DoInternalOpen();
  void OpenCursorComplete();
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);

  std::vector<char*> FBuffers;
  // As many buffers as FBuffers, which Resync reads the window into before they take its place.
  std::vector<char*> FSetAsideBuffers;
  Integer FBufferCount = 0;
  Integer FRecordCount = 0;
  Integer FActiveRecord = 0;
  Integer FCurrentRecord = -1;
  char* FCalcBuffer = nullptr;
  Integer FDisableCount = 0;
  TDataEvent FEnableEvent = deDataSetChange;
  TDataSetState FDisableState = dsInactive;
  Integer FBlockReadSize = 0;
  bool FDefaultFields = false;
  bool FInternalOpenComplete = false;
  bool FStreamedActive = false;
  std::vector<TDataSource*> FDataSources;
  TDataLink* FFirstDataLink = nullptr;
};

// ---- data source --------------------------------------------------------------------------

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
  FW_CLASS(TDataSource, TComponent)
 public:
  explicit TDataSource(TComponent* AOwner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // EDatabaseError "Circular datalinks are not allowed" when DataSet depends on this source.
  void SetDataSet(TDataSet* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit = true;
  TDataSetState State() const { return FState; }
  // Puts the data set into edit mode when AutoEdit and browsing.
  void Edit();
  bool IsLinkedTo(TDataSet* DataSet) const;
  Integer DataLinkCount() const { return static_cast<Integer>(FDataLinks.size()); }

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 protected:
  friend class TDataSet;
  friend class TDataLink;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DataEvent(TDataEvent Event, intptr_t Info);

 private:
  void SetState(TDataSetState Value);
  void UpdateState();
  void NotifyDataLinks(TDataEvent Event, intptr_t Info);
  void AddDataLink(TDataLink* DataLink);
  void RemoveDataLink(TDataLink* DataLink);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
};

// ---- data links ---------------------------------------------------------------------------

class TDataLink : public TPersistent {
  FW_CLASS(TDataLink, TPersistent)
 public:
  TDataLink();
  ~TDataLink() override;

  TDataSource* DataSource() const { return FDataSource; }
  // EDatabaseError "DataSource cannot be changed" when DataSourceFixed.
  void SetDataSource(TDataSource* Value);
  bool DataSourceFixed = false;
  // Set by controls that show data; a source tells the other links (master/detail links) of
  // each event before the visual ones, so a detail has followed its master when a grid paints.
  bool VisualControl = false;
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The link's record window: ActiveRecord is relative to its first record.
  Integer ActiveRecord() const;
  void SetActiveRecord(Integer Value);
  Integer BufferCount() const { return FBufferCount; }
  void SetBufferCount(Integer Value);
  Integer RecordCount() const;
  // Puts the data set into edit mode through the source (unless read-only); answers Editing.
  bool Edit();
  // Calls UpdateData; record-change events meanwhile do not reach RecordChanged.
  void UpdateRecord();

 protected:
  friend class TDataSource;
  friend class TDataSet;
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(Integer Distance) { (void)Distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** Field) { (void)Field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) { (void)Field; }
  virtual void UpdateData() {}
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  TDataLink* FNext = nullptr;
  Integer FFirstRecord = 0;
  Integer FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link a detail data set keeps to its master's data source; tells which data set it serves.
class TDetailDataLink : public TDataLink {
  FW_CLASS(TDetailDataLink, TDataLink)
 public:
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

// The master side of a master/detail pair: watches the master fields named in FieldNames and
// calls OnMasterChange when their record changes (OnMasterDisable when the master closes).
class TMasterDataLink : public TDetailDataLink {
  FW_CLASS(TMasterDataLink, TDetailDataLink)
 public:
  explicit TMasterDataLink(TDataSet* DataSet) : FDataSet(DataSet) {}
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  const std::vector<TField*>& Fields() const { return FFields; }
  TDataSet* GetDetailDataSet() override { return FDataSet; }
  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};
