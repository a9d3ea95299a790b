/*
 * Opens a table by name or from SQL text and adds a text filter, index choice by field names and
 * key searches. TableName and Query exclude each other: giving one of them text clears the other.
 * OpenEngineCursor leaves named tables to TTable and has RunQuery supply the cursor for SQL text;
 * CloseQueryCursor releases that cursor and its statement. Filter lines are compiled when the
 * table opens, or at once if it is already open. Searches raise FFindCounter while they run.
 * Start-up code at the end registers the class and offers an engine service object.
 */
#include "controls/tables/Xqtable.h"

#include "controls/common/Xqintl.h"
#include "engine/session/VmxEng.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Variants.h"

namespace {

// The ";"-separated names of a field list, trimmed.
std::vector<std::string> SplitNames(const std::string& Text) {
  std::vector<std::string> Out = SplitString(Text, ';');
  for (std::string& Name : Out) Name = Trim(Name);
  return Out;
}

std::string JoinedLines(TStrings* Lines, const char* Separator) {
  std::string S;
  for (Integer I = 0; I < Lines->Count(); ++I) S += (I ? Separator : "") + Lines->Get(I);
  return S;
}

}  // namespace

TxqTable::TxqTable(TComponent* AOwner)
    : TxqDataSetAdditions<TTable>(AOwner),
      FxqFilter(std::make_unique<TStringList>()),
      FQuery(std::make_unique<TStringList>()) {}

TxqTable::~TxqTable() {
  // Closing needs the table's own parts: the data set closes while they are all there.
  Destroying();
  Close();
}

// ---- Text filter --------------------------------------------------------------------------------------

std::string TxqTable::FilterCondition() const {
  // Lines "A = 1", "" and "C = 3 " give "A = 1 AND (C = 3)". The first needs no parentheses even
  // if it holds an OR, because the filter parser groups AND and OR from the left.
  std::string Condition;
  for (Integer I = 0; I < FxqFilter->Count(); ++I) {
    std::string Line = FxqFilter->Get(I);
    while (!Line.empty() && (Line.back() == ' ' || Line.back() == '\t')) Line.pop_back();
    if (Line.empty()) continue;
    Condition += Condition.empty() ? Line : " AND (" + Line + ")";
  }
  return Condition;
}

void TxqTable::SetxqFilter(TStrings* Value) {
  // The lines are stored before the test, so they keep the new text even when it is refused; on a
  // closed table they wait for InstallOpeningFilters.
  FxqFilter->Assign(Value);
  if (!Active()) return;
  if (!ApplyTableFilter(FilterCondition(), this, FExpressionHandle, false))
    MessageDlg("Fail to set filter", mtWarning, mbOK, 0);
}

void TxqTable::InstallOpeningFilters() {
  const std::string Condition = FilterCondition();
  if (Condition.empty() && !OnFilter()) return;
  // Passing true matters: for a table that is not yet active, ApplyTableFilter would otherwise
  // return without installing anything.
  ApplyTableFilter(Condition, this, FExpressionHandle, true);
  if (OnFilter()) InstallFilterCallback(CallbackFilter(), this, FCallbackHandle);
}

bool TxqTable::IsSequenced() {
  return FilterCondition().empty() && TxqDataSetAdditions<TTable>::IsSequenced();
}

// ---- Table name and query ------------------------------------------------------------------------------

void TxqTable::SetTableName(const std::string& Value) {
  if (!Value.empty()) FQuery->Clear();
  TTable::SetTableName(Value);
}

void TxqTable::SetQuery(TStrings* Value) {
  if (Active()) Close();
  // Name, index and master link belong to a table opened by name, so a query with some text clears
  // them.
  if (Value && Value->Count() > 0 && !JoinedLines(Value, "").empty()) {
    TTable::SetTableName("");
    SetIndexFieldNames("");
    TTable::SetIndexName("");
    SetMasterSource(nullptr);
    SetMasterFields("");
  }
  FQuery->Assign(Value);
}

void TxqTable::OpenEngineCursor() {
  if (FQuery->Count() == 0) {
    TTable::OpenEngineCursor();
    return;
  }
  // The first blank-separated word of the first line decides the language.
  const std::string First = Trim(LowerCase(FQuery->Get(0)));
  // A first line "Query" gives QBE and "select * from t" gives SQL; without a blank, find returns
  // npos and substr takes the whole line.
  FQueryLanguage = First.substr(0, First.find(' ')) == "query" ? "QBE" : "SQL";
  RunQuery();
}

void TxqTable::RunQuery() {
  if (FQueryLanguage == "QBE") DatabaseError(ResultText(DBIERR::QBENOTSUPPORTED));
  TVmxDatabase* D = GetDatabase();
  const SmallInt S = VmxNewStatement(D->Session());
  if (S < 0) RaiseDatabaseError(D->Session(), "Opening query", S);
  // The blank between lines keeps the last word of one from running into the first word of the
  // next.
  const std::u16string Text = Variant(JoinedLines(FQuery.get(), " ")).AsWideString();
  // R carries the outcome from step to step: a negative value is an error and skips the remaining
  // steps. After the last step 0 means no result set and a positive value is the cursor.
  Integer R = VmxParseStatement(S, Text.c_str());
  if (R >= 0) R = VmxPrepare(S, Directory().c_str());
  if (R >= 0) {
    if (Screen) Screen->SetCursor(crHourGlass);
    R = VmxExecute(S, false);
    if (Screen) Screen->SetCursor(crDefault);
  }
  if (R >= 0) R = VmxGetResultCursor(S);
  if (R <= 0) {
    // FStatement is not set yet, so CloseQueryCursor could not free this statement; it must go
    // before either error is raised.
    VmxFreeStatement(S);
    if (R == 0) DatabaseError("The query returned no result set");
    RaiseDatabaseError(D->Session(), "Opening query", static_cast<SmallInt>(R));
  }
  // The result cursor is the table's cursor; its statement is kept until the cursor closes.
  FStatement = S;
  FCursor = static_cast<SmallInt>(R);
}

void TxqTable::CloseQueryCursor() {
  // The cursor goes before the statement it came from. Zeroing both makes a repeated call do
  // nothing.
  if (FCursor > 0) VmxCloseCursor(FCursor);
  FCursor = 0;
  if (FStatement > 0) VmxFreeStatement(FStatement);
  FStatement = 0;
}

void TxqTable::InitFieldDefs() {
  // With a cursor already open, the closing at the end would take it from the open table, so that
  // case is left to TTable just like a table opened by name.
  if (FQuery->Count() == 0 || IsCursorOpen()) {
    TTable::InitFieldDefs();
    return;
  }
  // The query runs for its field information only and closes again, also after an error.
  try {
    TTable::InitFieldDefs();
  } catch (...) {
    CloseQueryCursor();
    throw;
  }
  CloseQueryCursor();
}

void TxqTable::InternalClose() {
  // The handle is forgotten rather than dropped: it belongs to the cursor being closed, and
  // DropFilter skips a handle of 0 when the next condition is applied.
  FExpressionHandle = 0;
  TxqDataSetAdditions<TTable>::InternalClose();
  CloseQueryCursor();
}

void TxqTable::UpdateIndexDefs() {
  if (FQuery->Count() > 0) {
    TTable::IndexDefs()->Clear();
    TTable::IndexDefs()->SetUpdated(true);
    return;
  }
  TTable::UpdateIndexDefs();
}

// ---- Table kinds and indexes ----------------------------------------------------------------------------

bool TxqTable::IsDBaseTable() {
  const std::string Name = TableName();
  return TableType == ttDBase || (Name.size() >= 4 && SameText(Name.substr(Name.size() - 4), ".DBF"));
}

bool TxqTable::IsParadoxTable() {
  if (TableType == ttParadox) return true;
  if (TableType != ttDefault) return false;
  const std::string Name = LowerCase(TableName());
  // "orders.db" passes; "orders.dbf" contains ".db" as well but ends in f, so the last letter
  // rules it out.
  return Name.find(".db") != std::string::npos && !Name.empty() && Name.back() == 'b';
}

bool TxqTable::CurrentIndexCaseInsensitive() {
  TIndexDef* D = CurrentIndexDef();
  return D && D->Options.Contains(ixCaseInsensitive);
}

bool TxqTable::CurrentIndexDescending() {
  TIndexDef* D = CurrentIndexDef();
  return D && (D->Options.Contains(ixDescending) || !D->DescFields.empty());
}

std::string TxqTable::FindIndexForFields(const std::string& FieldNames) {
  const std::string Wanted = UpperCase(FieldNames);
  TIndexDefs* Defs = TTable::IndexDefs();
  // Passes 0 and 1 want the exact fields, 2 and 3 a longer index; even passes take
  // case-insensitive indexes, odd ones the others. For "City", a case-sensitive index on City
  // (pass 1) therefore wins over a case-insensitive one on City;Name (pass 2).
  for (int Pass = 0; Pass < 4; ++Pass) {
    const bool CaseInsensitive = Pass % 2 == 0;
    const bool Longer = Pass >= 2;
    for (Integer I = 0; I < Defs->Count(); ++I) {
      TIndexDef* D = Defs->Items(I);
      if (D->Options.Contains(ixCaseInsensitive) != CaseInsensitive) continue;
      const std::string Fields = UpperCase(D->Fields);
      // The added ";" makes the match end at a whole field name, so City does not match an index
      // on CityCode;Name.
      if (Longer ? Fields.rfind(Wanted + ";", 0) == 0 : Fields == Wanted) return D->Name;
    }
  }
  return "?";
}

bool TxqTable::ChooseIndexForFields(const std::string& FieldNames) {
  if (FieldNames.empty() || HasQueryText()) return false;
  TIndexDefs* Defs = TTable::IndexDefs();
  if (Defs->Count() == 0 || SameText(Defs->Items(0)->Name, TableName() + "Index0")) UpdateIndexDefs();
  TDataSource* Master = MasterSource();
  if (!Master) {
    // Without a master, an index that already starts with the wanted field is kept, even if
    // FindIndexForFields would choose another.
    TField* First = IndexFields(0);
    if (First && SameText(First->FieldName(), FieldNames)) return true;
  }
  // The counter is up during the search and comes down on both ways out, so an exception leaves it
  // balanced.
  ++FFindCounter;
  std::string Found;
  try {
    if (!Master || FIgnoreMasterLink) {
      Found = FindIndexForFields(FieldNames);
    } else {
      // The master link keeps the current index's leading fields; the name follows them.
      const std::string Name = SplitNames(FieldNames)[0];
      // With MasterFields "CustNo", a current index on CustNo;Date and the wanted field Total, the
      // search is for "CustNo;Total".
      const size_t LinkCount = SplitNames(MasterFields()).size();
      std::string Leading;
      for (size_t I = 0; I < LinkCount; ++I)
        if (TField* F = IndexFields(static_cast<Integer>(I))) Leading += F->FieldName() + ";";
      Found = FindIndexForFields(Leading + Name);
    }
  } catch (...) {
    --FFindCounter;
    throw;
  }
  --FFindCounter;
  if (Found == "?") return false;
  const std::string Current = !IndexFieldNames().empty() && CurrentIndexDef() ? CurrentIndexDef()->Name : IndexName();
  if (!SameText(Found, Current) && !SameText(AddIndexExtension(Found), Current)) {
    if (Master) {
      // The key buffers were filled for the old index's fields and would not fit the new one's.
      KeyBuffer(kiRangeStart).clear();
      KeyBuffer(kiRangeEnd).clear();
    }
    for (Integer I = 0; I < Defs->Count(); ++I)
      if (SameText(Defs->Items(I)->Name, Found)) {
        TTable::SetIndexName(Defs->Items(I)->Name);
        break;
      }
  }
  return true;
}

bool TxqTable::ChooseIndexForColumnList(TStrings* Lines) {
  if (!Lines || Lines->Count() == 0) return false;
  const std::string Line = Lines->Get(0);
  // A line of "City", a tab and "20" gives "City"; a line without a tab is taken whole.
  return ChooseIndexForFields(Line.substr(0, Line.find('\t')));
}

std::string TxqTable::GetIndexFieldsOfIndex(TTable* Table, const std::string& IndexName) {
  const std::string Name = IndexName.empty() ? "PrimaryKey" : IndexName;
  TIndexDefs* Defs = Table->IndexDefs();
  Defs->Update();
  for (Integer I = 0; I < Defs->Count(); ++I)
    if (SameText(Defs->Items(I)->Name, Name) || SameText(AddIndexExtension(Defs->Items(I)->Name), Name))
      return Defs->Items(I)->Fields;
  return "";
}

// ---- Key searches -------------------------------------------------------------------------------------------

bool TxqTable::CurrentRecordHasKey(const std::vector<std::string>& Texts) {
  if (IsEmpty()) return false;
  for (size_t I = 0; I < Texts.size(); ++I) {
    TField* F = IndexFields(static_cast<Integer>(I));
    if (!F || !SameText(F->AsString(), Texts[I])) return false;
  }
  return true;
}

bool TxqTable::FindKeyValues(const std::vector<Variant>& Values, Integer LastIndex) {
  const Integer Count = IndexFieldCount();
  if (Count == 0) return false;
  // LastIndex counts from 0: on an index of two fields, 1 is the highest allowed and 2 means three
  // values.
  if (LastIndex >= Count) {
    MessageDlg("Table " + TableName() + ": FindKey has too many lookup values for index " + IndexName(), mtWarning,
               mbOK, 0);
    return false;
  }
  std::vector<std::string> Texts;
  for (Integer I = 0; I <= LastIndex && I < static_cast<Integer>(Values.size()); ++I) {
    const Variant& V = Values[static_cast<size_t>(I)];
    Texts.push_back(V.VType() == varBoolean ? (V.AsBoolean() ? "True" : "False") : V.AsString());
  }
  ++FFindCounter;
  bool Result;
  try {
    // The engine's databases are folders of tables: the plain key search serves them.
    if (FNarrowSearch) TTable::CancelRange();
    // The current record is tested first, so among records with the same key the search does not
    // move off the one in view.
    Result = CurrentRecordHasKey(Texts) || TTable::FindKey(Texts);
  } catch (...) {
    --FFindCounter;
    throw;
  }
  --FFindCounter;
  return Result;
}

bool TxqTable::LocateValueCounted(const std::string& FieldName, const std::string& Value, bool Partial,
                                  bool CaseSensitive) {
  TLocateOptions Options;
  if (Partial) Options.Include(loPartialKey);
  if (!CaseSensitive) Options.Include(loCaseInsensitive);
  ++FFindCounter;
  bool Result;
  try {
    Result = Locate(FieldName, Variant(Value), Options);
  } catch (...) {
    --FFindCounter;
    throw;
  }
  --FFindCounter;
  return Result;
}

void TxqTable::SetRangeStartKey(const std::vector<std::string>& Values, Integer LastIndex) {
  CheckBrowseMode();
  // Takes the first LastIndex + 1 values, or fewer if Values is shorter; a LastIndex of -1 gives
  // an empty start key.
  std::vector<std::string> Start(Values.begin(), Values.begin() + std::min<size_t>(Values.size(), LastIndex + 1));
  SetRangeStart(Start);
  ApplyRange();
}

void TxqTable::ResetRange() {
  // The SQL-database path (reopening with the field layout) never applies: the engine's databases
  // are folders of tables.
  TTable::CancelRange();
}

// ---- Registration --------------------------------------------------------------------------------------------

namespace {

// The alias and answer-table services of the library's engine functions, over the layer.
class TxqLayerEngine : public IxqDatabaseEngine {
 public:
  bool ReadConfigEntry(const std::string& Path, const std::string& Entry, std::string& Value) override {
    // "\Databases\<alias>\db info", entry "path": the folder of the database component of that name.
    const std::string Prefix = "\\Databases\\", Suffix = "\\db info";
    if (!SameText(Entry, "path") || Path.size() <= Prefix.size() + Suffix.size() ||
        !SameText(Path.substr(0, Prefix.size()), Prefix) || !SameText(Path.substr(Path.size() - Suffix.size()), Suffix))
      return false;
    // "\Databases\Orders\db info" has 25 characters; less 11 for the prefix and 8 for the suffix
    // leaves the 6 of "Orders". The length test above rules out an empty alias.
    Value = Session().AliasPath(Path.substr(Prefix.size(), Path.size() - Prefix.size() - Suffix.size()));
    return !Value.empty();
  }
  std::string PrivateDirectory() override { return Session().PrivateDir(); }
  // Answer tables belong to query by example, which the layer refuses before any answer exists.
  void PrepareAnswer(TxqStatementHandle) override { DatabaseError(ResultText(DBIERR::QBENOTSUPPORTED)); }
  Integer DeleteTable(TDataSet* DataSet, const std::string& Name) override {
    TTable Table(nullptr);
    Table.SetDatabaseName(GetDatabaseNameProp(DataSet));
    Table.SetTableName(Name);
    return Table.DeleteTableFiles();
  }
  void CreateAnswer(TxqStatementHandle, TDataSet*, const std::string&) override {
    DatabaseError(ResultText(DBIERR::QBENOTSUPPORTED));
  }
  Integer SetAnswerName(TxqStatementHandle, const std::string&) override { return DBIERR::QBENOTSUPPORTED; }
  bool AnswerReady(TxqStatementHandle) override { return false; }
  std::string ResultText(Integer Code) override { return ::ResultText(Code); }
};

// The lambda runs once while static objects are initialised; the constant exists just to run it.
const bool TablePublished = [] {
  PublishDataSetAdditions<TxqTable>(true);
  auto Lines = [](TStrings* (TxqTable::*Get)() const) {
    return [Get](TxqTable& O) -> TObject* { return (O.*Get)(); };
  };
  TPublisher<TxqTable>()
      .Object("xqFilter", Lines(&TxqTable::xqFilter),
              [](TxqTable& O, TObject* V) {
                // An object that is null or not a TStrings is ignored, which leaves the lines as
                // they are.
                if (auto* S = dynamic_cast<TStrings*>(V)) O.SetxqFilter(S);
              })
      .Object("Query", Lines(&TxqTable::Query),
              [](TxqTable& O, TObject* V) {
                if (auto* S = dynamic_cast<TStrings*>(V)) O.SetQuery(S);
              })
      .Prop(
          "TableName", tkLString, [](TxqTable& O) { return Variant(O.TableName()); },
          [](TxqTable& O, const Variant& V) { O.SetTableName(V.AsString()); })
      .Prop(
          "NarrowSearch", tkEnumeration, [](TxqTable& O) { return Variant(O.NarrowSearch()); },
          [](TxqTable& O, const Variant& V) { O.SetNarrowSearch(V.AsBoolean()); })
      .Prop(
          "SyncSQLByRange", tkEnumeration, [](TxqTable& O) { return Variant(O.SyncSQLByRange()); },
          [](TxqTable& O, const Variant& V) { O.SetSyncSQLByRange(V.AsBoolean()); });
  RegisterClass<TxqTable>();
  FrameworkTableFactory() = [](TComponent* Owner) -> TDataSet* { return new TxqTable(Owner); };
  // Static, so the pointer stored in DatabaseEngine stays valid after the lambda returns; an
  // engine set earlier is kept.
  static TxqLayerEngine Engine;
  if (!DatabaseEngine()) DatabaseEngine() = &Engine;
  return true;
}();

}  // namespace
