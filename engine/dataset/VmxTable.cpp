// The table component: one table file opened through its database, ordered by a named index, with
// its index definitions, new and rebuilt indexes, master/detail links and keyword filtering.
#include <cstring>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/TypInfo.h"
#include "engine/dataset/VmxDataSetText.h"

using VmxDataSetText::ToWide;

// Cuts at each Separator and keeps empty items, unlike SplitList below. "a,,b" gives "a", "" and
// "b"; an empty text gives one empty item, not an empty list. UpdateIndexDefs therefore skips
// empty names itself.
std::vector<std::string> SplitString(const std::string& Text, char Separator) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(Separator, Start);
    Out.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) return Out;
    Start = End + 1;
  }
}

namespace {


// The file part of a path (the folder cut off).
std::string FilePart(const std::string& Path) {
  std::string Dir, Base, Ext;
  SplitFileName(Path, Dir, Base, Ext);
  return Base + Ext;
}

// Accepts both ';' and ',' as separators, trims each item and drops the empty ones, so " A ; ,B"
// gives "A" and "B". AddIndex relies on this for its field lists: an empty DescFields gives an
// empty list.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> Out;
  std::string Item;
  for (char C : Text) {
    if (C == ';' || C == ',') {
      Item = Trim(Item);
      if (!Item.empty()) Out.push_back(Item);
      Item.clear();
    } else {
      Item += C;
    }
  }
  // The last item has no separator after it, so it is taken here after the loop.
  Item = Trim(Item);
  if (!Item.empty()) Out.push_back(Item);
  return Out;
}

}  // namespace

// The master link reports to the table through these two callbacks. Both handlers return at once
// while the table is closed, so a change of the master matters to an open detail only.
TVmxTable::TVmxTable(TComponent* AOwner)
    : TVmxDataSet(AOwner), FIndexDefs(new TIndexDefs(this)), FMasterLink(new TVmxMasterDataLink(this)) {
  FMasterLink->OnMasterChange = [this](TObject*) { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TVmxTable::~TVmxTable() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
      // Closing only releases engine handles; the component goes either way.
    }
  }
  // Detached after closing, while the table's members still exist, so that the source no longer
  // holds a link of this table.
  FMasterLink->SetDataSource(nullptr);
}

// The name is used when the relation is opened, so it can change only on a closed table. While the
// component is being read from a stream the check is left out.
void TVmxTable::SetTableName(const std::string& Value) {
  if (Value == FTableName) return;
  if (!(ComponentState().Contains(csLoading) || ComponentState().Contains(csReading))) CheckInactive();
  FTableName = Value;
  DataEvent(dePropertyChange, 0);
}

// Exclusive goes into the rights that OpenTableRelation asks for, so a change would have no effect
// on a table already open.
void TVmxTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TVmxTable::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = Value;
}

// Accepts 1 to 3. The value holds until the next opening, where InternalOpen replaces it with the
// level of the table found there.
void TVmxTable::SetTableLevel(Integer Value) {
  if (Value < 1 || Value > 3) throw EDatabaseError("Valid table levels are 1 to 3.");
  FTableLevel = Value;
}

// FreeNotification makes the other table announce its destruction, and Notification then clears
// the pointer, which ApplyFilter would otherwise follow.
void TVmxTable::SetFullTextTable(TVmxTable* Value) {
  FFullTextTable = Value;
  if (Value) Value->FreeNotification(this);
}

// Drops the references to components that are going away. The master source goes through
// SetMasterSource, so an open table also sets up its link again, now without a source.
void TVmxTable::Notification(TComponent* AComponent, TOperation Operation) {
  TVmxDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FFullTextTable) FFullTextTable = nullptr;
  if (FMasterLink && AComponent == FMasterLink->DataSource()) SetMasterSource(nullptr);
}

void TVmxTable::DefChanged(TObject*) { StoreDefs = true; }

// Copies the database, table name, exclusive and read-only settings of another table; index name,
// master link and filter stay as they are. SetExclusive and SetReadOnly need this table to be
// closed. Other kinds of source go to the base class.
void TVmxTable::Assign(TPersistent* Source) {
  if (auto* T = dynamic_cast<TVmxTable*>(Source)) {
    SetDatabaseName(T->DatabaseName());
    SetTableName(T->TableName());
    SetExclusive(T->Exclusive());
    SetReadOnly(T->ReadOnly());
    return;
  }
  TVmxDataSet::Assign(Source);
}

std::string TVmxTable::FileName() { return TableFileName(Directory(), FTableName); }

// Separates two reasons for refusing a change. If neither the table nor the database was set to
// read-only, yet the open cursor cannot be modified, the error names the file and the missing
// write rights. Otherwise the base class makes its usual check.
void TVmxTable::CheckCanModify() const {
  auto* Self = const_cast<TVmxTable*>(this);
  TVmxDatabase* D = Active() ? Self->GetDatabase() : nullptr;
  if (!CanModify() && D != nullptr && !FReadOnly && !D->ReadOnly()) {
    EVexmarDBError E(VmxCode::EngineError, -errNoWriteRights, "%s", {NoWriteRightsMessage(Self->FileName())});
    E.FolderCondition = errNoWriteRights;
    throw E;
  }
  TVmxDataSet::CheckCanModify();
}

// A named index decides the order; without one the base class supplies the name.
void TVmxTable::GetAccessOrderName(std::string& Name) {
  if (!FIndexName.empty())
    Name = FIndexName;
  else
    TVmxDataSet::GetAccessOrderName(Name);
}

// ---- Opening -----------------------------------------------------------------------------------------------

void TVmxTable::OpenTableRelation() {
  // Gets the relation handle that the cursor, index and link calls work on. Results from 1 up are
  // handles, and anything lower is raised as an error. The second attempt, with the read-only
  // argument true, is made only for CannotOpenTable and only if the user had not asked for
  // read-only anyway.
  TVmxDatabase* D = GetDatabase();
  if (FTableName.empty()) DatabaseErrorFmt("No table name defined for %s.", {Name()});
  const std::string File = FileName();
  Integer R = D->OpenTable(File, FPassword, D->TableRights(FExclusive, false, FlushMode), FKey);
  if (R == VmxCode::CannotOpenTable && !FReadOnly && !D->ReadOnly()) {
    // Files the user may only read: open without write rights; the table shows its records.
    R = D->OpenTable(File, FPassword, D->TableRights(FExclusive, true, FlushMode), FKey);
  }
  if (R < 1) RaiseDatabaseErrorFmt(D->Session(), "Opening table \"%s\"", {File}, static_cast<SmallInt>(R));
  FRelation = static_cast<TRelationHandle>(R);
}

// Opens the cursor in one of three ways: a plain one when no active master exists, a linked one
// when the master is another TVmxTable, and a searched one for other data sets. In the last case
// the master's current values become a condition, so the cursor must be made again whenever the
// master moves; MasterChanged does that.
void TVmxTable::OpenEngineCursor() {
  TDataSource* Source = MasterSource();
  TDataSet* Master = Source ? Source->DataSet() : nullptr;
  OpenTableRelation();
  const std::string File = FileName();
  if (!Master || !Master->Active()) {
    const SmallInt C = VmxOpenTableCursor(FRelation);
    if (C <= 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Opening VexmarDB table %s", {File}, C < 0 ? C : VmxCode::UnknownError);
    FCursor = C;
    // A source whose data set is still closed is linked already, so that the table hears when its
    // master opens.
    if (Source) SetUpMasterLink();
    return;
  }
  // Brings the master's engine cursor to the record the data set shows, before the detail is tied
  // to that cursor.
  Master->UpdateCursorPos();
  SmallInt C = 0;
  if (auto* MasterTable = dynamic_cast<TVmxTable*>(Master)) {
    // The buffer is zeroed and one byte longer than the length passed, so Spec remains a
    // terminated text, and an empty one when no index is named.
    char Spec[256] = {};
    if (!FIndexName.empty()) VmxGetIndexSpecification(FRelation, FIndexName.c_str(), Spec, 255, false, true);
    std::string Link;
    if (!FMasterFields.empty()) {
      // Without DetailFields the same names are used on both sides. With detail "a.dat",
      // DetailFields "CustNo;Year", master "b.dat" and MasterFields "No;Year" the link reads
      // "_a.dat[CustNo,Year]=_b.dat[No,Year]". Without MasterFields it stays empty, and
      // SetUpMasterLink asks the engine for the link's fields.
      const std::string Detail = FDetailFields.empty() ? FMasterFields : FDetailFields;
      Link = Format("_%s[%s]=_%s[%s]", {FilePart(File), StringReplace(Detail, ";", ",", rfReplaceAll),
                                         FilePart(MasterTable->TableName()),
                                         StringReplace(FMasterFields, ";", ",", rfReplaceAll)});
    }
    C = VmxOpenLinkedCursor(MasterTable->Cursor(), FRelation, Link.c_str(), Spec);
  } else {
    // A master of another kind has no engine link to ask, so the fields must be named.
    if (FMasterFields.empty()) throw EDatabaseError("You need to define a value for MasterFields.");
    const std::vector<std::string> MasterNames = SplitFieldNames(FMasterFields);
    const std::vector<std::string> DetailNames =
        SplitFieldNames(FDetailFields.empty() ? FMasterFields : FDetailFields);
    std::u16string Condition;
    // Pairs the names by position and ends with the shorter list. MasterFields "No;Year" with
    // DetailFields "CustNo;Year" and a master record of 7 and 1999 gives "CustNo = 7 and Year =
    // 1999".
    for (size_t I = 0; I < MasterNames.size() && I < DetailNames.size(); ++I) {
      TField* F = Master->FieldByName(MasterNames[I]);
      std::u16string Value;
      switch (F->DataType()) {
        case ftString: case ftWideString:
          // A literal of the engine's language: quotes in the master's value stay data.
          Value = QuoteLiteralW(ToWide(F->AsString()));
          break;
        case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency:
        case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftAutoInc:
          Value = ToWide(F->AsString());
          break;
        default:
          // Field types without a case above, such as blobs, cannot be written as a value in the
          // condition.
          throw EDatabaseError("Cannot use this field type for master-detail relationship.");
      }
      if (!Condition.empty()) Condition += u" and ";
      Condition += ToWide(Format("%s = ", {DetailNames[I]})) + Value;
    }
    C = VmxOpenTableCursor(FRelation);
    if (C <= 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Opening VexmarDB table %s", {File}, C < 0 ? C : VmxCode::UnknownError);
    // Stored before the search, so that the component still holds the open cursor's handle if the
    // search raises an error.
    FCursor = C;
    const Integer Found = VmxSearch(C, Condition.c_str(), 1, VmxProgressCallback);
    if (Found < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Opening VexmarDB detail table %s", {File}, static_cast<SmallInt>(Found));
    VmxSetOrderByName(C, "Markierung", 1);
  }
  if (C <= 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Opening VexmarDB detail table %s", {File}, C < 0 ? C : VmxCode::UnknownError);
  FCursor = C;
  SetUpMasterLink();
}

// Tells the master link which master fields to watch. Fields named by the user come first, and a
// master of another kind has no other way. Between two tables without MasterFields the names are
// taken from the engine's description of the link.
void TVmxTable::SetUpMasterLink() {
  TDataSource* Source = MasterSource();
  if (!Source) {
    FMasterLink->SetDataSource(nullptr);
    return;
  }
  TDataSet* Master = Source->DataSet();
  if (!Master) return;
  auto* MasterTable = dynamic_cast<TVmxTable*>(Master);
  if (!MasterTable || !FMasterFields.empty()) {
    FMasterLink->SetFieldNames(FMasterFields);
    // Marks the names as the user's own, so that MasterFields shows them while the table is open.
    FFieldsFromEngine = false;
    return;
  }
  // The link description needs the relation handles of both tables, so the master's relation is
  // opened here.
  MasterTable->OpenTableRelation();
  char Description[256] = {};
  if (VmxGetLinkDescription(FRelation, MasterTable->Relation(), Description, 255) == 0) {
    // "detail[key]=master[key]": the master's key field, cut before a length.
    std::string D = Description;
    // The search for brackets starts at '=', which passes over the detail's own pair. From
    // "a[CustNo:8]=b[No:8]" the key is "No:8", and the cut at the colon leaves "No".
    const size_t Eq = D.find('=');
    const size_t Open = D.find('[', Eq == std::string::npos ? 0 : Eq);
    const size_t Close = D.find(']', Open == std::string::npos ? 0 : Open);
    if (Open != std::string::npos && Close != std::string::npos) {
      std::string Key = D.substr(Open + 1, Close - Open - 1);
      const size_t Colon = Key.find(':');
      if (Colon != std::string::npos) Key.resize(Colon);
      FMasterLink->SetFieldNames(Key);
    }
  }
  // The names came from the engine and not from the property, so MasterFields returns an empty
  // text while the table is open.
  FFieldsFromEngine = true;
}

// Refuses a source that would make the table its own master, directly or through a master that
// already takes its records from this table. The check comes first, so a refused source leaves the
// old link in place.
void TVmxTable::SetMasterSource(TDataSource* Value) {
  if (Value && (IsLinkedTo(Value) || (Value->DataSet() && Value->DataSet()->GetDataSource() &&
                                      Value->DataSet()->GetDataSource()->DataSet() == this)))
    throw EDatabaseError(DBConsts::SCircularDataLink);
  FMasterLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
  if (FCursor > 0) SetUpMasterLink();
}

// While closed, this is the value that was set. While open it is what the link watches, except for
// names found by the engine, which would otherwise be taken for a user's setting.
std::string TVmxTable::MasterFields() const {
  if (!Active()) return FMasterFields;
  return FFieldsFromEngine ? std::string() : FMasterLink->FieldNames();
}

// Keeps the value twice: FMasterFields is read at the next opening of the cursor, and the link
// takes the names at once.
void TVmxTable::SetMasterFields(const std::string& Value) {
  FMasterFields = Value;
  FMasterLink->SetFieldNames(Value);
}

void TVmxTable::SetDetailFields(const std::string& Value) {
  FDetailFields = Value;
  if (FCursor > 0) SetUpMasterLink();
}

// Replaces the engine cursor without closing the data set. The moved callback, field layout,
// filter and index belonged to the old cursor, so each is set again on the new one. The new cursor
// has no defined place for the data set yet: the callers move to a record afterwards.
void TVmxTable::ReopenCursor() {
  if (FCursor > 0) VmxCloseCursor(FCursor);
  FCursor = 0;
  OpenEngineCursor();
  VmxSetRecordMovedCallback(FCursor, VmxRecordMovedCallback);
  TakeFieldLayout();
  // Cleared because the new cursor carries no filter yet; otherwise the next call could take the
  // filter as already applied.
  FFilterApplied = false;
  ApplyFilterIfNeeded();
  if (!FIndexName.empty()) ApplyIndex();
}

// Shows the detail records of the master's new record. The current record number is kept across
// the reopening: if the new cursor still reaches that record the table stays on it, otherwise it
// goes to the first one.
void TVmxTable::MasterChanged() {
  if (!Active()) return;
  TDataSet* Master = MasterSource() ? MasterSource()->DataSet() : nullptr;
  // While the master is being edited or inserted its link values are not final, so the detail
  // waits.
  if (Master && (Master->State() == dsEdit || Master->State() == dsInsert)) return;
  // A pending edit of the detail has to be settled while its cursor still exists.
  CheckBrowseMode();
  const Integer RecNo = FCursor > 0 ? VmxGetRecNo(FCursor) : 0;
  ReopenCursor();
  if (RecNo <= 0 || VmxGoToRecord(FCursor, RecNo) <= 0) {
    First();
  } else {
    FCrack = 0;
    Resync(TResyncMode{});
  }
}

// With the master gone the cursor is made again from the current settings, and the old position is
// given up.
void TVmxTable::MasterDisabled() {
  if (!Active()) return;
  ReopenCursor();
  First();
}

// The base class opens the cursor first; the level, language driver and indexes are then read from
// the open table.
void TVmxTable::InternalOpen() {
  TVmxDataSet::InternalOpen();
  // Read-only can only take the right to modify away; if it is off, the flag found by the base
  // class stands.
  if (FReadOnly) FCanModifyFlag = false;
  FTableLevel = VmxGetTableLevel(FCursor);
  char Driver[8] = {};
  VmxGetLanguageDriver(FRelation, Driver);
  FLangDriver = Driver;
  // Update reads again only what is marked as out of date, so the mark is cleared before it.
  FIndexDefs->SetUpdated(false);
  FIndexDefs->Update();
  // The index comes before the move to the first record, so that "first" means first in the index
  // order.
  if (!FIndexName.empty()) ApplyIndex();
  if (!FOpenUnread) InternalFirst();
}

// Opens the table without moving to the first record, by way of a flag that InternalOpen reads.
// The flag is reset on success and on failure alike, or a later ordinary Open would also leave out
// the move.
void TVmxTable::OpenUnpositioned() {
  if (Active()) return;
  FOpenUnread = true;
  try {
    Open();
  } catch (...) {
    FOpenUnread = false;
    throw;
  }
  FOpenUnread = false;
}

void TVmxTable::InternalClose() {
  TVmxDataSet::InternalClose();
  // Cleared after the base class has closed the cursor, which was opened on this relation.
  FRelation = 0;
}

void TVmxTable::InternalInsert() {
  TDataSource* Source = MasterSource();
  auto* Master = Source ? dynamic_cast<TVmxDataSet*>(Source->DataSet()) : nullptr;
  if (Master && Master->Active() && !Master->IsEmpty()) {
    // A linked detail cursor takes its link values from the master cursor's current record.
    const TBookmark B = Master->Bookmark();
    // The first four bytes of a bookmark hold the record number. A shorter bookmark names no
    // record, and the master cursor is then left where it is.
    if (B.size() >= 4) {
      Integer RecNo;
      std::memcpy(&RecNo, B.data(), 4);
      VmxGoToRecord(Master->Cursor(), RecNo);
    }
  }
  TVmxDataSet::InternalInsert();
}

// ---- Indexes -----------------------------------------------------------------------------------------------

void TVmxTable::ApplyIndex() {
  // Only 0 means success. Error codes are negative, so an unexpected positive result is reported
  // as UnknownError.
  const Integer R = VmxSetIndex(FCursor, FIndexName.c_str());
  if (R == VmxCode::IndexNotFound) DatabaseErrorFmt("The index %s does not exist.", {FIndexName});
  if (R != 0)
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Applying index %s", {FIndexName},
                          static_cast<SmallInt>(R < 0 ? R : VmxCode::UnknownError));
}

// On a closed table the name is only stored, and InternalOpen applies it. On an open one the order
// changes at once and the current record is kept: the cursor is placed on it before the change,
// and the buffers are filled again around it afterwards.
void TVmxTable::SetIndexName(const std::string& Value) {
  if (Value == FIndexName) return;
  const std::string Old = FIndexName;
  FIndexName = AddIndexExtension(Value);
  if (FCursor > 0 && Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
    try {
      ApplyIndex();
    } catch (...) {
      // The cursor keeps its old order; so does the component.
      FIndexName = Old;
      // The failed call may have left the cursor without its former order, so the old index is set
      // again before the error goes on to the caller.
      if (!Old.empty()) ApplyIndex();
      throw;
    }
    CursorPosChanged();
    UpdateCursorPos();
    Resync(TResyncMode{});
  }
}

// Tells whether the definitions are still exactly those UpdateIndexDefs made. One changed
// property, a different count or a different ID is enough for false; so is an empty record, which
// means a table without indexes is always read again.
bool TVmxTable::IndexDefsAsMade() const {
  if (FIndexDefsAsMade.empty() || FIndexDefs->Count() != Integer(FIndexDefsAsMade.size())) return false;
  for (std::size_t I = 0; I < FIndexDefsAsMade.size(); ++I) {
    const TIndexDefAsMade& M = FIndexDefsAsMade[I];
    const TIndexDef* D = FIndexDefs->Items(Integer(I));
    if (D->ID() != M.ID || D->Name != M.Name || D->Fields != M.Fields || D->Expression != M.Expression ||
        D->DescFields != M.DescFields || D->CaseInsFields != M.CaseInsFields || D->Source != M.Source ||
        !(D->Options == M.Options) || D->GroupingLevel != M.GroupingLevel)
      return false;
  }
  return true;
}

// Fills IndexDefs from the table's indexes. A closed table gets a cursor for the duration of the
// call only, and each way out closes it again. Reading each specification is avoided when the
// engine's key and the definitions both match the last run.
void TVmxTable::UpdateIndexDefs() {
  const bool Opened = FCursor <= 0;
  if (Opened) OpenEngineCursor();
  // The engine's indexes are as when the definitions were made from them, and the definitions are
  // as made: they stand. Their collection hears of it as of definitions made again.
  std::string Key;
  const bool Keyed = VmxIndexSpecsKey(FRelation, Key);
  if (Keyed && Key == FIndexesDescribed && IndexDefsAsMade()) {
    if (Opened) {
      VmxCloseCursor(FCursor);
      FCursor = 0;
    }
    // While the component is loading or being destroyed the event is left out, because DefChanged
    // would turn on StoreDefs.
    if (!ComponentState().Contains(csLoading) && !ComponentState().Contains(csDestroying)) DefChanged(FIndexDefs.get());
    FIndexDefs->SetUpdated(true);
    return;
  }
  // Forgotten before the rebuilding starts, so a failure halfway cannot make the next call accept
  // incomplete definitions.
  FIndexesDescribed.clear();
  FIndexDefsAsMade.clear();
  try {
    FIndexDefs->Clear();
    char Names[1024] = {};
    VmxGetIndexNames(FRelation, Names, 1023);
    for (const std::string& Name : SplitString(Names, ',')) {
      if (Name.empty()) continue;
      char Spec[256] = {};
      const Integer R = VmxGetIndexSpecification(FRelation, Name.c_str(), Spec, 255, true, false);
      // An index whose specification cannot be read is left out of the list, and the others are
      // still described.
      if (R < 0) continue;
      TIndexDef* Def = FIndexDefs->AddIndexDef();
      Def->Name = Name;
      const std::string S = Spec;
      if (S.empty()) continue;
      // Parentheses around the whole text mark an expression: "(A+B)" is stored as the expression
      // "A+B".
      if (S[0] == '(') {
        Def->Expression = S.substr(1, S.size() >= 2 ? S.size() - 2 : 0);
        Def->Options = TIndexOptions{ixExpression};
        continue;
      }
      std::string Fields, Desc;
      // A leading '-' marks a descending field. "Name,-Date" gives Fields "Name;Date" and
      // DescFields "Date": a descending field is listed in both.
      for (std::string F : SplitString(S, ',')) {
        F = Trim(F);
        if (!F.empty() && F[0] == '-') {
          F.erase(0, 1);
          Desc += (Desc.empty() ? "" : ";") + F;
        }
        Fields += (Fields.empty() ? "" : ";") + F;
      }
      Def->Fields = Fields;
      Def->DescFields = Desc;
      if (R == 1) Def->Options.Include(ixUnique);
    }
  } catch (...) {
    if (Opened) {
      VmxCloseCursor(FCursor);
      FCursor = 0;
    }
    throw;
  }
  if (Opened) {
    VmxCloseCursor(FCursor);
    FCursor = 0;
  }
  FIndexDefs->SetUpdated(true);
  // Without a key there is nothing to compare next time, so no copy is kept and the next call
  // reads the indexes again.
  if (!Keyed) return;
  FIndexesDescribed = std::move(Key);
  for (Integer I = 0; I < FIndexDefs->Count(); ++I) {
    const TIndexDef* D = FIndexDefs->Items(I);
    FIndexDefsAsMade.push_back(TIndexDefAsMade{D->ID(), D->Name, D->Fields, D->Expression, D->DescFields,
                                               D->CaseInsFields, D->Source, D->Options, D->GroupingLevel});
  }
}

// Builds the engine's specification from the field lists and creates the index. The table is
// opened if it was closed, and Restore closes it again on success and on failure.
void TVmxTable::AddIndex(const std::string& Name, const std::string& Fields, const std::string& DescFields,
                         TIndexOptions Options) {
  FieldDefs()->Update();
  const bool WasActive = Active();
  if (!WasActive) Open();
  auto Restore = [&] {
    if (!WasActive && Active()) Close();
  };
  try {
    std::string Spec;
    if (Options.Contains(ixExpression)) {
      Spec = Format("(%s)", {Fields});
    } else {
      const std::vector<std::string> F = SplitList(Fields);
      const std::vector<std::string> D = SplitList(DescFields);
      // Each descending field must also be in Fields, compared without regard to case; otherwise
      // the loop below would silently ignore it.
      for (const std::string& Desc : D) {
        bool Known = false;
        for (const std::string& Name2 : F) Known = Known || AnsiSameText(Name2, Desc);
        if (!Known) DatabaseErrorFmt("Descending fields list contains invalid field for index \"%s\".", {Name});
      }
      // The order of Fields decides the key order, whatever the order in DescFields. Fields
      // "Name;Date" with DescFields "Date" gives "$Name,-$Date".
      for (const std::string& Name2 : F) {
        bool Descending = false;
        for (const std::string& Desc : D) Descending = Descending || AnsiSameText(Name2, Desc);
        Spec += (Spec.empty() ? "" : ",") + std::string(Descending ? "-" : "") + "$" + Name2;
      }
    }
    const std::string File = AddIndexExtension(Name);
    Integer R;
    {
      TProgressTableScope Progress(this);
      R = VmxAddIndex(FRelation, File.c_str(), Spec.c_str(), Options.Contains(ixUnique), VmxProgressCallback);
    }
    if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Creating index \"%s\"", {File}, static_cast<SmallInt>(R));
    // The list no longer matches the table, so the next Update has to read the indexes again.
    FIndexDefs->SetUpdated(false);
  } catch (...) {
    Restore();
    throw;
  }
  Restore();
}

// Rebuilds one existing index. It works on the relation handle, so the table must be open.
void TVmxTable::UpdateIndex(const std::string& IndexName) {
  CheckActive();
  Integer R;
  {
    TProgressTableScope Progress(this);
    R = VmxRebuildIndex(FRelation, IndexName.c_str(), VmxProgressCallback);
  }
  if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Updating index %s", {IndexName}, static_cast<SmallInt>(R));
}

// ---- Keyword filter ----------------------------------------------------------------------------------------

void TVmxTable::ApplyFilter(const std::u16string& Condition, const std::u16string& Keywords, TFilterOptions Options) {
  // The ordinary condition is set first by the base class; the keyword search then runs on the
  // same cursor and is told by a flag whether there was a condition.
  TVmxDataSet::ApplyFilter(Condition, Keywords, Options);
  if (Keywords.empty()) return;
  if (!FFullTextTable || !FFullTextTable->Active())
    throw EDatabaseError("Keyword table must be defined and active for keyword filtering.");
  char Fields[256] = {};
  // No Relation field leading to the keyword table is the same fault as a refused lookup: the search
  // would go through no link table and find nothing.
  const SmallInt Found = VmxGetRelationFields(FRelation, FFullTextTable->Relation(), Fields, 255);
  std::string Field = Fields;
  // Several relation fields may come back as "A,B"; only the first is used to find the link table.
  if (const size_t Comma = Field.find(','); Comma != std::string::npos) Field.resize(Comma);
  if (Found < 0 || Field.empty())
    throw EDatabaseError(
        "The full text table is not linked via a relation field or its first column is not alphanumeric.");
  char RelTable[45] = {};
  VmxGetRelationTableName(FRelation, Field.c_str(), RelTable, 44);
  // The request, packed in order: the keyword table's file name, the relation tables (each ending
  // in a zero, the list ended by an empty name), the keywords, the word characters besides letters
  // and a further text (wide, zero-terminated), and a 16-bit count.
  std::string Request;
  // Appends the zero explicitly, because append of a std::string copies the characters without
  // their terminator.
  auto AddText = [&](const std::string& T) { Request.append(T).push_back('\0'); };
  auto AddWide = [&](const std::u16string& T) {
    // Lengths are in bytes: two for each 16-bit unit, then a two-byte zero. The keyword "ab" takes
    // six bytes.
    Request.append(reinterpret_cast<const char*>(T.data()), T.size() * 2);
    Request.append(2, '\0');
  };
  AddText(FFullTextTable->TableName());
  AddText(RelTable);
  // Adds a single zero byte, the empty name that ends the list of relation tables.
  AddText("");
  AddWide(Keywords);
  AddWide(u"_0123456789");
  AddWide(u"");
  Request.append(2, '\0');
  Integer R;
  {
    TProgressTableScope Progress(this);
    // The request contains zero bytes, so it is passed as a packed buffer, whose parts are found
    // by their order and terminators.
    R = VmxSearchFullText(FCursor, Request.data(), !Condition.empty(), VmxProgressCallback);
  }
  RaiseIfError(R, "Setting filter");
  FFilterApplied = true;
}

// ---- Published properties ---------------------------------------------------------------------------
namespace {
// The initializer runs once at program start and registers the properties by name; the constant
// exists only to trigger it. The writers go through the ordinary setters, so their checks apply
// here too, and an object that is not a TDataSource clears MasterSource.
const bool kVmxTablePublished = [] {
  TPublisher<TVmxTable>()
      .Prop("TableName", tkLString, [](TVmxTable& t) { return Variant(t.TableName()); },
            [](TVmxTable& t, const Variant& v) { t.SetTableName(v.AsString()); })
      .Prop("IndexName", tkLString, [](TVmxTable& t) { return Variant(t.IndexName()); },
            [](TVmxTable& t, const Variant& v) { t.SetIndexName(v.AsString()); })
      .Object("IndexDefs", [](TVmxTable& t) -> TObject* { return t.IndexDefs(); })
      .Object("MasterSource", [](TVmxTable& t) -> TObject* { return t.MasterSource(); },
              [](TVmxTable& t, TObject* o) { t.SetMasterSource(dynamic_cast<TDataSource*>(o)); })
      .Prop("MasterFields", tkLString, [](TVmxTable& t) { return Variant(t.MasterFields()); },
            [](TVmxTable& t, const Variant& v) { t.SetMasterFields(v.AsString()); })
      .Prop("ReadOnly", tkEnumeration, [](TVmxTable& t) { return Variant(t.ReadOnly()); },
            [](TVmxTable& t, const Variant& v) { t.SetReadOnly(v.AsBoolean()); });
  return true;
}();
}  // namespace
