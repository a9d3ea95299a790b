// SELECT execution: live browsers and materialised result sets, and the grouping stage that folds
// a sorted result (GROUP BY, aggregates, DISTINCT, INSERT ... SELECT) into rows kept in memory or,
// past a bound and whenever a caller needs a table browser over them, into a temporary table.
#include <algorithm>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxResultSet.h"
#include "engine/session/VmxRowCursor.h"
#include "engine/sql/VmxStatement.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/SysUtils.h"

namespace {

bool IsBlockType(Byte T) { return T == vftMemo || T == vftBlob || T == vftWideMemo; }

template <class T, class F>
std::string JoinTexts(const std::vector<T>& Items, const char* Separator, F Text) {
  std::string out;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) out += Separator;
    out += Text(Items[i]);
  }
  return out;
}

// Whether the aggregates in E need the values of the rows they fold: every aggregate does but a
// count of a column or of every row, which adds one for each row whatever the row holds.
bool AggregatesReadRows(const TVmxSqlExpression* E) {
  for (; E != nullptr; E = E->Next.get())
    for (const TSqlTerm* t = E->Term.get(); t != nullptr; t = t->Next.get()) {
      const TSqlFactor* f = t->Factor.get();
      if (f == nullptr) continue;
      if (f->SubExpression && AggregatesReadRows(f->SubExpression.get())) return true;
      if (!f->Func) continue;
      if (f->IsAggregate()) {
        const auto* fn = static_cast<const TSqlStdFunction*>(f->Func.get());
        if (fn->FunctionId != sqlfCount || fn->Args.size() != 1 || !fn->Args[0]->IsColumn()) return true;
        continue;
      }
      for (const auto& a : f->Func->Args)
        if (AggregatesReadRows(a.get())) return true;
    }
  return false;
}

// The most memory a statement keeps from a grouped query's run for its next run.
constexpr std::size_t KeptScratchBytes = 64u << 20;

// The most memory a grouped query's rows take in memory (with their keys while they are ordered);
// more go into a temporary table.
constexpr std::size_t KeptGroupBytes = 16u << 20;

// The name of the hidden source column that carries the i-th group key item.
std::string GroupColumnName(std::size_t I) { return "_Group" + std::to_string(I + 1); }

// The structure a temporary table of these field descriptions would have, in memory only: nil when
// a field needs the table itself (memo and blob values live in its block files, Enum, Link and
// Relation fields in its header and links, formula texts and ranges act on its appends). Computed
// columns come marked as formula fields without a text: nothing is computed for them.
std::unique_ptr<TVmxDataFile> MemoryStructure(const TFieldSpecList& Specs, const std::string& LanguageDriver) {
  auto d = std::make_unique<TVmxDataFile>();
  d->Level = 3;
  d->DriverId = LanguageDriver.substr(0, 3);
  for (const TFieldSpec& s : Specs) {
    if (s.FormulaOrRange[0] != 0 || (s.Flags & vffRange) != 0) return nullptr;
    int type = s.FieldType;
    int size = s.Size;
    std::string spec;
    switch (type) {
      case vftString:
        if (size == 1) type = vftChar;
        break;
      case vftChar:
      case vftSmallInt:
      case vftFloat:
      case vftByte:
      case vftBoolean:
      case vftDate:
      case vftTime:
      case vftInteger:
      case vftDateTime:
      case vftWideString:
      case vftLargeInt:
      case vftGUID:
        break;
      case vftAutoInc:
        // The size and the two bytes after it hold the first number.
        size = Integer(Cardinal(Word(s.Size)) | (Cardinal(Word(s.Reserved)) << 16));
        spec = s.Spec;
        break;
      default:
        return nullptr;
    }
    if (d->AddField(s.Name, type, size, Byte(type == vftAutoInc ? s.Flags & ~8 : s.Flags), spec, "") < 0)
      return nullptr;
  }
  d->PrepareStructure();
  return d;
}

// The key text a table reports for the auto-increment field whose key is the single field Field:
// "$", the field's name, ":" and the width of the key part (a string's without its length byte).
std::string SingleFieldKeyText(const TVmxDataFile& D, int Field) {
  std::string name;
  D.GetFieldNameOf(Field, false, name);
  const TVmxFieldDesc& d = D.Desc(Field);
  const int length = int(d.Size) + 1;
  return "$" + name + ":" + std::to_string(d.FieldType == vftString ? length - 1 : length).substr(0, 3);
}

// Makes a temporary table of Specs in the session's private folder and opens it exclusively as the
// session's current table: 0 and its slot, or -60.
SmallInt OpenTemporaryTable(TVmxSession& Session, const TFieldSpecList& Specs, const std::string& Driver,
                            Byte& Slot) {
  const std::string folder = Session.Services ? Session.Services->PrivateDir : std::string();
  std::string file;
  SmallInt created = -60;
  for (int attempt = 0; attempt < 100 && created != 0; ++attempt) {
    // A private folder is a folder of the file system, a relative one taken from the current
    // folder (as the session's connection takes it). The name is made whole here, once: each call
    // given a relative name would put the session's location in front of it.
    file = folder + RandomLetters(8) + ".dat";
    if (!folder.empty() && !IsAbsolutePath(file)) ExpandShortFileName(std::string(file), file);
    created = Session.CreateTable(file, Specs, nullptr, 3, 0, 0, "", Driver);
  }
  if (created != 0) return -60;
  const TRelationHandle th = Session.OpenRelation(file, "", true, true, true, 257, 0);
  if (th <= 0) {
    Session.DeleteTable(file, "", 0);
    return -60;
  }
  Slot = TVmxSession::SlotOfHandle(th);
  Session.RelationOfSlot(Slot)->IsTemporaryTable = true;
  SetStatementCurrentTable(Session, Slot);
  return 0;
}

// The browser that shows a grouped result's temporary table: in the order of its "_RecordId"
// index, with the result's first Shown columns only ("_RecordId" orders the rows; its values are
// no record numbers). Nil, with Error, when its columns could not be defined.
std::unique_ptr<TVmxBrowser> TemporaryTableBrowser(TVmxSession& Session, Byte Slot, Integer Shown, SmallInt& Error) {
  TVmxRelation* table = Session.RelationOfSlot(Slot);
  std::string columnsText;
  const std::string stem = table->DataFile->FileName.substr(0, table->DataFile->FileName.rfind('.'));
  for (Integer i = 1; i <= Shown; ++i) {
    std::string n;
    table->GetColumnName(i, n);
    columnsText += (i > 1 ? "\n" : "") + stem + "." + n;
  }
  auto browser = std::make_unique<TVmxBrowser>(&Session, Slot);
  browser->Open();
  Error = browser->DefineColumns(columnsText, "");
  if (Error != 0) return nullptr;
  browser->SetIndexOrder(stem + ".id");
  browser->Open();
  return browser;
}

// Writes Rows (records of the table's structure, in record order) into the temporary table in
// Slot, whose "_RecordId" counter then stands at NextId: 0, or -46 with the error recorded.
SmallInt FillTemporaryTable(TVmxSession& Session, Byte Slot, const std::vector<std::vector<Byte>>& Rows,
                            Integer NextId) {
  TVmxRelation* table = Session.RelationOfSlot(Slot);
  if (table->LockWrite() != 0) return -47;
  TVmxDataFile& out = *table->DataFile;
  SmallInt status = 0;
  for (const std::vector<Byte>& row : Rows) {
    std::memcpy(out.RecordBuffer.data(), row.data(), std::min(row.size(), out.RecordBuffer.size()));
    table->SetCurrentRecNo(0);
    if (table->AppendRecord(false, 0) != 0) {
      if (Session.Services) Session.Fail(-Session.Services->LastError > 0 ? -Session.Services->LastError : 103, "");
      status = -46;
      break;
    }
  }
  out.NextAutoInc = NextId;
  if (status == 0 && out.WriteNextAutoInc() != 0) {
    Session.Fail(103, "");
    status = -46;
  }
  table->FlushChanges(true);
  table->UnlockWrite();
  return status;
}

}  // namespace

SmallInt TVmxStatement::ExecuteSelect(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, bool Live,
                                      bool InsertMode) {
  // Checks every ON condition (raises ESqlCommand 56 or 151); the joins are in the plan already.
  for (Integer i = 0; i < Command.TableRefCount(); ++i) Command.GetTableRef(i)->GetJoinText();
  const std::string columns = JoinTexts(Command.Columns, "\n", [](const auto& e) {
    const std::string t = SqlNarrow(e->GetNativeText());
    return e->IsColumn() ? t : "(" + t + ")";
  });
  std::string names;
  for (std::size_t i = 0; i < Command.Columns.size(); ++i) {
    if (i > 0) names += "\n";
    const std::string alias = i < Command.ColumnNames.size() ? Command.ColumnNames[i] : std::string();
    if (!alias.empty()) names += "\"" + alias + "\"";
  }
  const std::u16string where = Command.Where ? Command.Where->GetNativeText() : std::u16string();
  std::u16string fullText;
  for (std::size_t i = 0; i < Command.FullText.size(); ++i) {
    if (i > 0) fullText += u"\n";
    fullText += Command.FullText[i]->GetNativeText();
  }
  const std::string orderBy =
      JoinTexts(Command.OrderBy, ",", [](const auto& s) { return SqlNarrow(s->GetKeyText()); });
  bool grouping = !Command.GroupBy.empty();
  for (const auto& c : Command.Columns) grouping = grouping || c->IsAggregate();
  if (!fullText.empty() && (grouping || Command.Distinct || InsertMode)) {
    // The grouped result is read from a copy, which cannot carry the keyword matches: refused
    // rather than counting every row as if the condition were not there.
    Session->Fail(34, "CONTAINING");
    return -46;
  }
  if (grouping) {
    const std::string key = JoinTexts(Command.GroupBy, ",", [](const auto& s) { return SqlNarrow(s->GetKeyText()); });
    const std::u16string having = Command.Having ? Command.Having->GetNativeText() : std::u16string();
    return ExecuteGrouped(Command, Plan, having, key, orderBy, where, names, columns);
  }
  if (Command.Distinct) {
    std::string key;
    Integer count = Integer(Command.Columns.size());
    if (count == 0)
      for (Integer i = 0; i < Plan.ScanCount; ++i)
        if (TVmxRelation* r = Session->RelationOfSlot(Plan.SlotAt(i))) count += r->ColumnCount();
    for (Integer i = 1; i <= count; ++i) key += (i > 1 ? ",$" : "$") + std::to_string(i);
    return ExecuteGrouped(Command, Plan, u"", key, orderBy, where, names, columns);
  }
  if (InsertMode) return ExecuteGrouped(Command, Plan, u"", "*", orderBy, where, names, columns);
  return BuildResultCursor(Command, Plan, Live, orderBy, fullText, where, names, columns);
}

// The full-text conditions of a live SELECT ("Field=words" per line): the Relation field's link
// table and the keyword table its column 2 links to must be open; the matches become the browser's
// rows (narrowed to the WHERE's rows when there is one).
SmallInt TVmxStatement::ApplyFullText(TVmxBrowser& Browser, TVmxRelation& Table, const std::u16string& FullText,
                                      bool Narrow) {
  std::size_t start = 0;
  while (start <= FullText.size()) {
    std::size_t end = FullText.find(u'\n', start);
    if (end == std::u16string::npos) end = FullText.size();
    const std::u16string line = FullText.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    std::string relName, keywordName;
    Table.RelationTableFileName(SqlNarrow(line.substr(0, eq)), relName);
    const Byte relSlot = Session->FindRelation(relName);
    if (relSlot == 0) {
      Session->Fail(154, relName);
      return -1;
    }
    Session->RelationOfSlot(relSlot)->GetLinkedTableName(2, keywordName);
    const Byte keywordSlot = keywordName.empty() ? Byte(0) : Session->FindRelation(keywordName);
    if (keywordSlot == 0) {
      Session->Fail(1, keywordName);
      return -1;
    }
    if (Browser.FilterByFullText(keywordSlot, line.substr(eq + 1), Narrow, 0, 1, {relSlot}, u"_0123456789") < 0)
      return -46;
    Narrow = true;  // a further condition narrows what the first one found
  }
  return 0;
}

SmallInt TVmxStatement::BuildResultCursor(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan, bool Live,
                                          const std::string& OrderBy, const std::u16string& FullText,
                                          const std::u16string& Where, const std::string& Names,
                                          const std::string& Columns,
                                          const std::function<std::vector<SmallInt>(TVmxResultSet&)>& GroupColumns,
                                          const std::string* WhereCode) {
  const bool single = Command.TableRefCount() == 1 && !Command.GetTableRef(0)->IsJoin;
  const Byte first = Plan.SlotAt(0);
  TVmxRelation* table = Session->RelationOfSlot(first);
  if (Live && single && table == nullptr) return -1;
  Integer orderIndex = 0;
  if (Live && single && !OrderBy.empty()) orderIndex = table->FindIndexBySpecification(OrderBy);
  const bool live = Live && single && (OrderBy.empty() || orderIndex > 0);
  std::string code;
  if (!Where.empty()) {
    TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
    // A caller that compiled the condition for the same table already hands its code over.
    SmallInt e = 0;
    if (WhereCode != nullptr)
      code = *WhereCode;
    else
      e = CompileText(first, Where, code);
    SmallInt run = 0;
    if (e == 0 && solver != nullptr) {
      const Byte keep = Session->CurrentSlot;
      SetStatementCurrentTable(*Session, first);
      run = solver->RunCondition(code, ModePreTest);
      SetStatementCurrentTable(*Session, keep);
    }
    if (e != 0 || solver == nullptr || run > 0) {
      const Integer number = e != 0 ? -e : run > 0 ? run : 98;
      const std::string detail = Session->Services ? Session->Services->ErrorArgument : std::string();
      Session->Fail(number, detail.empty() ? SqlNarrow(Where) : detail);
      return -46;
    }
  }
  if (!code.empty()) {
    // Each table reads only the key range the condition allows on one of its indexes.
    const Byte keep = Session->CurrentSlot;
    for (Integer i = 0; i < Plan.ScanCount; ++i) {
      const Byte slot = Plan.SlotAt(i);
      TVmxRelation* r = Session->RelationOfSlot(slot);
      if (r == nullptr) continue;
      // The plan takes a range only for a table it reads in no index's order yet: one it was
      // given (the one row of a MAX or MIN an index answered) is not looked for again.
      const TVmxQueryRelationNode* leaf = Plan.Root ? Plan.Root->FindTable(slot) : nullptr;
      if (leaf == nullptr || leaf->Index != -1) continue;
      const TVmxAccessOrder order = r->AccessOrder;
      const Byte index = r->CurrentIndex;
      std::unique_ptr<TVmxKeyBuffer> low(r->RangeLow.release()), high(r->RangeHigh.release());
      SetStatementCurrentTable(*Session, slot);
      r->SetAccessOrder(-1, 0);
      Byte oldIndex = 0;
      TVmxAccessOrder oldOrder = aoRecordNumber;
      if (r->ChooseIndexForCondition(code, oldIndex, oldOrder)) {
        if (r->AccessOrder == aoIndex && (r->RangeLow || r->RangeHigh))
          Plan.SetRange(slot, r->CurrentIndex, r->RangeHigh.get(), r->RangeLow.get());
        r->RestoreAccessOrder(oldIndex, oldOrder);
      }
      r->AccessOrder = order;
      r->CurrentIndex = index;
      r->RangeLow = std::move(low);
      r->RangeHigh = std::move(high);
    }
    SetStatementCurrentTable(*Session, keep);
  }
  Plan.Prepare();
  ClearResult();
  if (live) {
    auto browser = std::make_unique<TVmxBrowser>(Session, first);
    browser->Open();
    SmallInt e = browser->DefineColumns(Columns, "");
    if (e != 0) return e;
    ApplyColumnNames(*browser, Names);
    if (!Where.empty() && browser->SetFilter(Where, 17) != 0) return -46;
    if (orderIndex > 0) browser->SetIndexOrder(table->Indexes[std::size_t(orderIndex)]->FileName);
    browser->Open();
    if (!FullText.empty()) {
      const SmallInt e = ApplyFullText(*browser, *table, FullText, !Where.empty());
      if (e != 0) return e;
    }
    SetResult(browser.release());
    return 0;
  }
  if (!FullText.empty()) {
    // Only a browser over the single table can hold the matches of a keyword search; a result set
    // would answer every row as if the search were not there.
    Session->Fail(34, "CONTAINING");
    return -46;
  }
  auto copy = TVmxQueryExecutionPlan::CreateCopy(Plan);
  copy->Condition = code;
  auto rs = std::make_unique<TVmxResultSet>(0, Session);
  rs->SetPlan(std::move(copy));
  const SmallInt e = rs->Define(OrderBy, Names, Columns);
  if (e < 0) return e;
  if (GroupColumns) rs->SetGroupColumns(GroupColumns(*rs));
  rs->Open();
  // A walk that stopped at a damaged index has not seen every row: no result, the error instead.
  if (rs->OpenFailure() != 0) return -201;
  SetResult(rs.release());
  return 0;
}

// The answer of MAX(F) or MIN(F) is the value of one row: the first row met, walking an index in
// F's order from the right end of the range the condition allows, that meets the whole condition
// and holds a value. The index must order the range by F: F is its first part, or the parts before
// F are fixed to one value each by the condition (the range's two ends agree on them). With a
// condition the range must come from it, so that the walk never reads more rows than the walk
// over the range would; the condition is tested on every row met, so a part of it the index cannot
// answer only makes the walk longer.
bool TVmxStatement::FindExtremeRow(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan,
                                   const std::u16string& Where, const std::string& WhereCode, SmallInt& Index,
                                   TVmxKeyBuffer& Row) {
  if (Command.TableRefCount() != 1 || Command.GetTableRef(0)->IsJoin || Plan.ScanCount != 1 ||
      !Command.GroupBy.empty() || Command.Having || Command.Distinct || !Command.OrderBy.empty() ||
      !Command.FullText.empty() || Command.Columns.size() != 1)
    return false;
  const TVmxSqlExpression* column = Command.Columns[0].get();
  if (column->Next || !column->Term || column->Term->Next || !column->Term->Factor) return false;
  const TSqlFactor& factor = *column->Term->Factor;
  const auto* fn = dynamic_cast<const TSqlStdFunction*>(factor.Func.get());
  if (factor.Sign != 0 || fn == nullptr || (fn->FunctionId != sqlfMax && fn->FunctionId != sqlfMin) ||
      fn->Args.size() != 1 || !fn->Args[0]->IsColumn())
    return false;
  const bool wantMax = fn->FunctionId == sqlfMax;
  const Byte slot = Plan.SlotAt(0);
  TVmxRelation* r = Session->RelationOfSlot(slot);
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  if (r == nullptr || solver == nullptr || r->DataFile->RecordCount < 0) return false;
  std::string name = SqlNarrow(fn->Args[0]->Term->Factor->Text);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  const int field = r->FieldNoByName(name);
  if (field <= 0 || !OrdersByValue(*r, field)) return false;
  if (!Where.empty() && WhereCode.empty()) return false;
  const std::string& code = WhereCode;

  const Byte keepCurrent = Session->CurrentSlot;
  SetStatementCurrentTable(*Session, slot);
  const bool answered = ExtremeRowFromIndex(*r, field, wantMax, code, *solver, &Plan.ScanSlots[0], Index, Row);
  SetStatementCurrentTable(*Session, keepCurrent);
  return answered;
}

bool OrdersByValue(TVmxRelation& R, int Field) {
  // Types whose key order is the order of their values.
  switch (R.DataFile->Desc(Field).FieldType) {
    case vftSmallInt:
    case vftInteger:
    case vftAutoInc:
    case vftDate:
    case vftDateTime:
      return true;
    default:
      return false;
  }
}

bool ExtremeRowFromIndex(TVmxRelation& R, int Field, bool WantMax, const std::string& Code, TVmxCoreSolver& Solver,
                         TVmxScanSlots ScanSlots, SmallInt& Index, TVmxKeyBuffer& Row, bool* Damaged) {
  if (Damaged) *Damaged = false;
  if (R.DataFile->RecordCount < 0 || !OrdersByValue(R, Field)) return false;
  TVmxRelation* r = &R;
  const int field = Field;
  const bool wantMax = WantMax;
  const std::string& code = Code;
  TVmxCoreSolver* solver = &Solver;
  const TVmxAccessOrder order = r->AccessOrder;
  const Byte currentIndex = r->CurrentIndex;
  std::unique_ptr<TVmxKeyBuffer> low(r->RangeLow.release()), high(r->RangeHigh.release());
  bool answered = false, damaged = false;
  for (int i = r->FirstIndex(); i <= r->IndexCount && !answered && !damaged; ++i) {
    if (!r->IndexReady(i, false)) continue;
    const TVmxKeyDesc& desc = r->Indexes[std::size_t(i)]->Description.KeyDesc;
    if (desc.IsExpression()) continue;
    int part = 0, before = 0;
    bool descending = false;
    for (int j = 1; j <= 10 && part == 0; ++j) {
      const TVmxKeyPart p = desc.Part(j);
      if (p.FieldNo == 0 || (p.FieldNo & KeyPartVariable) != 0) break;
      if ((p.FieldNo & ~KeyPartDescending) == field) {
        part = j;
        descending = (p.FieldNo & KeyPartDescending) != 0;
      } else {
        before += p.Length;
      }
    }
    if (part == 0 || (part > 1 && code.empty())) continue;
    // With a condition the walk needs a range from it, which only a comparison of the index's first
    // field gives: an index whose first field the condition never compares is passed over without
    // an analysis.
    if (!code.empty() && !r->MayRangeOnIndex(code, i)) continue;
    Byte oldIndex = 0;
    TVmxAccessOrder oldOrder = aoRecordNumber;
    if (!r->RangeOnIndex(code, i, oldIndex, oldOrder)) continue;
    const bool ranged = r->RangeLow || r->RangeHigh;
    const bool ordered = part == 1 ? (code.empty() || ranged)
                                   : r->RangeLow && r->RangeHigh &&
                                         std::memcmp(r->RangeLow->Key(), r->RangeHigh->Key(), std::size_t(before)) == 0;
    if (ordered) {
      // From the low end for MIN over an ascending part and MAX over a descending one.
      const bool forward = wantMax == descending;
      SmallInt status = 0;
      Integer recNo = r->FirstLastRecNo(forward, status);
      Row = TVmxKeyBuffer();
      answered = true;
      while (status == 0 && recNo > 0) {
        const TVmxKeyBuffer key = r->KeyBuffer;
        if (r->GoToRecord(recNo) != 0) {
          answered = false;
          break;
        }
        bool holds = true;
        if (!code.empty()) {
          Word level = 0;
          SmallInt error = 0;
          holds = solver->SolveCondition(code, ModeFull, level, error, 1, ScanSlots);
          if (error != 0) {
            answered = false;
            break;
          }
        }
        if (holds) {
          Byte value[VmxValueBufferSize];
          bool isNull = false;
          r->DataFile->ReadFieldData(field, r->DataFile->RecordBuffer.data(), value, isNull);
          if (!isNull) {
            Row = key;
            Index = SmallInt(i);
            break;
          }
        }
        r->KeyBuffer = key;
        recNo = r->NextPriorRecNo(forward, status);
      }
      // The row found, or the end of the range when none was, is checked where it lies in the
      // index: a damaged entry next to it, or an entry count that hides the rows after it, would
      // make an older row (or none) look like the answer.
      const TVmxKeyBuffer* bound = forward ? r->RangeLow.get() : r->RangeHigh.get();
      if (answered && (status == 0 || status == 1) && (Row.RecNo() != 0 || bound)) {
        const SmallInt checked = r->CheckAnswerNeighbours(i, Row.RecNo() != 0 ? Row : *bound, !forward);
        if (checked != 0) status = checked;
      }
      damaged = status == TIndexFile::DamagedError;
      // A walk that stopped on a damaged index, or any read failure, is left to the full walk,
      // which reports it.
      if (status != 0 && status != 1) answered = false;
      if (answered && Row.RecNo() == 0) Index = SmallInt(i);
    }
    r->RestoreAccessOrder(oldIndex, oldOrder);
  }
  // No index orders the rows by F, but one narrows them to a key range: the range is walked reading
  // only F of each row. Not after an index was found damaged: another index's answer would hide it.
  if (!answered && !damaged && !code.empty()) {
    Byte oldIndex = 0;
    TVmxAccessOrder oldOrder = aoRecordNumber;
    // From record order, so that every index is tried (the order the relation was left in is put
    // back below).
    r->AccessOrder = aoRecordNumber;
    r->CurrentIndex = 0;
    if (r->ChooseIndexForCondition(code, oldIndex, oldOrder)) {
      const SmallInt walked = ExtremeOfRange(*r, field, wantMax, code, *solver, ScanSlots, Row);
      if (walked == 0) {
        answered = true;
        Index = SmallInt(r->CurrentIndex);
      }
      r->RestoreAccessOrder(oldIndex, oldOrder);
    }
  }
  r->AccessOrder = order;
  r->CurrentIndex = currentIndex;
  r->RangeLow = std::move(low);
  r->RangeHigh = std::move(high);
  if (Damaged) *Damaged = damaged;
  return answered;
}

// Walks the key range R stands on (in the order of its current index) under one read lock: the
// range's record numbers from the index, then only Field of each record, read in record order
// (from the cache, or nearby ones in one transfer): the condition is not solved and no row is
// made current. The range holds every row that meets the condition but may
// hold more (a text's key ignores case, a part of the condition the range cannot answer), so the
// rows are then taken best value first and the first one that meets the whole condition is the
// answer; with a range that answers the condition that is the first one. 0 with Row (the row's
// key in the index, record number 0 when none qualifies), 1 when the walk could not be made (the
// full walk then runs and reports what went wrong).
SmallInt ExtremeOfRange(TVmxRelation& R, int Field, bool WantMax, const std::string& Code, TVmxCoreSolver& Solver,
                        TVmxScanSlots ScanSlots, TVmxKeyBuffer& Row) {
  struct Candidate {
    Double Value;
    Integer RecNo;
  };
  if (!R.IndexReady(R.CurrentIndex, false) || R.LockRead() != 0) return 1;
  TIndexFile& idx = *R.Indexes[R.CurrentIndex];
  const TVmxKeyDesc& desc = idx.Description.KeyDesc;
  // The range's record numbers first, then the field of each, read in record order.
  std::vector<Integer> recNos;
  TVmxKeyBuffer key;
  SmallInt status = 0;
  if (R.RangeLow) key = *R.RangeLow;
  else status = idx.FindFirst(key);
  if (status == 0) {
    status = idx.Walk(key, [&](const TVmxKeyBuffer& K) {
      Byte duplicateFree = 1;
      if (R.RangeHigh && R.KeyLessThan(*R.RangeHigh, K, duplicateFree, desc)) return false;
      recNos.push_back(K.RecNo());
      return true;
    });
  }
  bool failed = status != 0 && status != 1;
  if (!std::is_sorted(recNos.begin(), recNos.end())) std::sort(recNos.begin(), recNos.end());
  std::vector<Candidate> rows;
  rows.reserve(recNos.size());
  if (!failed && R.DataFile->ReadRecords(recNos, [&](std::size_t I, const Byte* Record) {
        Double value = 0;
        if (R.DataFile->ReadFieldNumber(Field, Record, value)) rows.push_back({value, recNos[I]});
      }) != 0)
    failed = true;
  // Best first: the largest value for MAX, the smallest for MIN.
  const auto worse = [WantMax](const Candidate& A, const Candidate& B) {
    return WantMax ? A.Value < B.Value : B.Value < A.Value;
  };
  std::make_heap(rows.begin(), rows.end(), worse);
  Row = TVmxKeyBuffer();
  while (!failed && !rows.empty()) {
    std::pop_heap(rows.begin(), rows.end(), worse);
    const Integer recNo = rows.back().RecNo;
    rows.pop_back();
    if (R.GoToRecord(recNo) != 0) {
      failed = true;
      break;
    }
    Word level = 0;
    SmallInt error = 0;
    const bool holds = Solver.SolveCondition(Code, ModeFull, level, error, 1, ScanSlots);
    if (error != 0) {
      failed = true;
    } else if (holds) {
      R.BuildKey(SmallInt(R.CurrentIndex), R.RecordBuffer(), Row, recNo, desc);
      break;
    }
  }
  R.UnlockRead();
  return failed ? 1 : 0;
}

SmallInt TVmxStatement::ExecuteGrouped(TVmxSqlSelectCommand& Command, TVmxQueryExecutionPlan& Plan,
                                       const std::u16string& Having, const std::string& GroupKey,
                                       const std::string& OrderBy, const std::u16string& Where,
                                       const std::string& Names, const std::string& Columns) {
  auto* vars = dynamic_cast<TVmxVariables*>(Session->Services ? Session->Services->Variables : nullptr);
  struct TContext {
    TVmxVariables* V;
    explicit TContext(TVmxVariables* A) : V(A) {
      if (V) V->PushContext();
    }
    ~TContext() {
      if (V) V->PopContext();
    }
  } context(vars);
  const Byte keepCurrent = Session->CurrentSlot;
  struct TRestore {
    TVmxSession* S;
    Byte Slot;
    ~TRestore() { SetStatementCurrentTable(*S, Slot); }
  } restore{Session, keepCurrent};

  // The source is sorted by the group key. Group key items ride along as hidden columns after the
  // select list (a group key may name a column the select list does not show); a key item that
  // names a select-list alias stands for that item's expression, as in an ORDER BY.
  const Integer visible = Integer(Command.Columns.size());
  std::vector<std::string> itemTexts;
  for (std::size_t start = 0; visible > 0 && start <= Columns.size();) {
    const std::size_t lf = Columns.find('\n', start);
    itemTexts.push_back(Columns.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  auto aliasedItem = [&](const std::string& Item) -> std::string {
    const std::string name = !Item.empty() && Item[0] == '$' ? Item.substr(1) : Item;
    for (std::size_t i = 0; i < Command.ColumnNames.size() && i < itemTexts.size(); ++i)
      if (!Command.ColumnNames[i].empty() && CollateText(Command.ColumnNames[i], name) == 0) return itemTexts[i];
    return Item;
  };
  std::string columns = Columns, names = Names, sortKey;
  std::vector<std::string> keyItems;
  if (GroupKey != "*" && !GroupKey.empty()) {
    std::size_t start = 0;
    while (start <= GroupKey.size()) {
      const std::size_t comma = GroupKey.find(',', start);
      keyItems.push_back(Trim(GroupKey.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  const bool byNumber = !keyItems.empty() && keyItems[0].size() > 1 && keyItems[0][0] == '$' &&
                        std::all_of(keyItems[0].begin() + 1, keyItems[0].end(), [](char c) { return c >= '0' && c <= '9'; });
  if (byNumber || visible == 0) {
    sortKey = GroupKey == "*" ? std::string() : GroupKey;
  } else {
    for (std::size_t i = 0; i < keyItems.size(); ++i) {
      std::string item = keyItems[i];
      const bool descending = !item.empty() && item[0] == '-';
      if (descending) item.erase(0, 1);
      columns += "\n" + aliasedItem(item);
      names += "\n\"" + GroupColumnName(i) + "\"";
      if (!sortKey.empty()) sortKey += ",";
      sortKey += (descending ? "-" : "") + GroupColumnName(i);
    }
  }
  // A lone MAX or MIN that an index answers folds only the one row that holds the answer.
  std::unique_ptr<TVmxQueryExecutionPlan> narrowed;
  SmallInt extremeIndex = -1;
  TVmxKeyBuffer extremeRow;
  LastExtremeIndex = -1;
  LastGroupsFromIndex = false;
  // The condition is compiled once, for the index's answer and the result's walk both (the
  // narrowed plan reads the same first table); when it does not compile, the walk compiles it
  // again and reports why.
  std::string whereCode;
  const bool whereCompiled = Where.empty() || CompileText(Plan.SlotAt(0), Where, whereCode) == 0;
  if (ExtremeFromIndex && whereCompiled && FindExtremeRow(Command, Plan, Where, whereCode, extremeIndex, extremeRow)) {
    LastExtremeIndex = extremeIndex;
    narrowed = TVmxQueryExecutionPlan::CreateCopy(Plan);
    if (TVmxQueryRelationNode* leaf = narrowed->Root ? narrowed->Root->FindTable(Plan.SlotAt(0)) : nullptr) {
      // Record number 0 is no row: the range holds nothing.
      leaf->Index = extremeIndex;
      leaf->LowKey = std::make_unique<TVmxKeyBuffer>(extremeRow);
      leaf->HighKey = std::make_unique<TVmxKeyBuffer>(extremeRow);
    } else {
      narrowed.reset();
    }
  }
  // A group is a run of rows equal in every shown column but the aggregates (whose values exist only
  // once the group row is written) and in the group key: a shown column the key does not name
  // still splits a group where its value changes. Each row of an INSERT's source is its own group.
  auto groupColumns = [&](TVmxResultSet& Source) {
    // The fold reads the sorted rows once: from the records the walk read, not from the table again;
    // where it needs only the rows' values (its aggregates count rows), from the rows as made.
    const bool rowsOnly =
        !Command.Having &&
        std::none_of(Command.Columns.begin(), Command.Columns.end(),
                     [](const auto& C) { return AggregatesReadRows(C.get()); }) &&
        std::none_of(Source.Columns.begin(), Source.Columns.end(),
                     [](const TVmxColumn& C) { return C.Kind == 1 || IsBlockType(Byte(C.Desc.FieldType)); });
    Source.SetHoldRecords(!sortKey.empty(), rowsOnly);
    Source.SetRowsFromIndex(GroupsFromIndex && !narrowed);
    Source.LendScratch(std::move(GroupScratch));
    std::vector<SmallInt> key;
    if (GroupKey == "*") return key;
    const Integer count = visible > 0 ? std::min<Integer>(visible, Source.ColumnCount()) : Source.ColumnCount();
    for (Integer i = 1; i <= count; ++i)
      if (i > visible || !Command.Columns[std::size_t(i - 1)]->IsAggregate()) key.push_back(SmallInt(i));
    if (!byNumber)
      for (std::size_t i = 0; i < keyItems.size(); ++i) key.push_back(Source.ColumnByName(GroupColumnName(i)));
    return key;
  };
  const SmallInt built = BuildResultCursor(Command, narrowed ? *narrowed : Plan, false, sortKey, u"", Where, names,
                                           columns, groupColumns, whereCompiled && !Where.empty() ? &whereCode : nullptr);
  if (built < 0) return built;
  std::unique_ptr<TVmxResultSet> source(dynamic_cast<TVmxResultSet*>(TakeResult()));
  if (!source) return -46;
  LastGroupsFromIndex = source->RowsFromIndex();
  const Integer shown = visible > 0 ? std::min<Integer>(visible, source->ColumnCount()) : source->ColumnCount();

  // The temporary table: the result's columns and "_RecordId", whose key text orders it.
  TFieldSpecList specs;
  Integer firstPlain = 0;
  for (Integer i = 1; i <= shown; ++i) {
    TFieldSpec spec;
    source->GetColumnSpec(int(i), spec);
    // An AutoInc value is copied as a plain number: the table's own counter is "_RecordId".
    if (spec.FieldType == vftAutoInc) {
      spec.FieldType = vftInteger;
      spec.Size = 0;
      SetSpecText(spec.Spec, sizeof spec.Spec, "");
    }
    specs.push_back(spec);
    if (firstPlain == 0 && !IsBlockType(Byte(spec.FieldType))) firstPlain = i;
  }
  std::string indication = OrderBy;
  if (indication.empty()) {
    if (firstPlain == 0) {
      Session->Fail(98, OrderBy);
      return -60;
    }
    indication = "$" + std::to_string(firstPlain);
  }
  {
    TFieldSpec id;
    SetSpecText(id.Name, sizeof id.Name, "_RecordId");
    SetSpecText(id.Spec, sizeof id.Spec, indication);
    id.FieldType = vftAutoInc;
    id.Size = 1;
    specs.push_back(id);
  }
  const std::string driver = Session->Services ? Session->Services->LanguageDriver : std::string();
  // The group rows are kept in memory in the layout the temporary table would give them, and shown
  // by a cursor of their own in the order that table's "_RecordId" index would show them: this
  // spares creating, filling, indexing and deleting a table at every run of the query. Rows that
  // need the table (memo and blob values, fields it computes), more rows than the bound allows, or
  // an order the rows' own bytes cannot give, go into the table instead.
  std::unique_ptr<TVmxDataFile> shape;
  if (GroupRowsInMemory > 0) shape = MemoryStructure(specs, driver);
  const std::size_t keptRows =
      shape ? std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(GroupRowsInMemory),
                                                             KeptGroupBytes / (shape->RecordSize + KeyBufferSize)))
            : 0;
  Byte tslot = 0;
  TVmxRelation* target = nullptr;
  // Makes and opens the temporary table, as the statement's current table: 0, or -60.
  auto openTarget = [&]() -> SmallInt {
    if (OpenTemporaryTable(*Session, specs, driver, tslot) != 0) return -60;
    target = Session->RelationOfSlot(tslot);
    return 0;
  };
  if (!shape && openTarget() != 0) return -60;
  auto dropTarget = [&] {
    source.reset();
    if (target != nullptr) ReleaseTemporaryTable(*Session, tslot, nullptr);
  };

  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  std::string havingCode;
  if (!Having.empty()) {
    // Its aggregates read the source's tables, like those of the select list.
    const SmallInt e = CompileText(Plan.SlotAt(0), Having, havingCode);
    const SmallInt run = e == 0 && solver != nullptr ? solver->RunCondition(havingCode, ModeAnalysis) : SmallInt(0);
    if (e != 0 || solver == nullptr || run > 0) {
      dropTarget();
      Session->Fail(e != 0 ? -e : run > 0 ? run : 98, SqlNarrow(Having));
      return -44;
    }
  }

  // Folding: one group row per run of equal key values.
  const TVmxTableSet tables = source->ReadTables;
  const Integer lo = Integer(Cardinal(tables & 0xFFFFFFFFu)), hi = Integer(Cardinal(tables >> 32));
  SmallInt status = 0;
  TVmxDataFile* out = target != nullptr ? target->DataFile.get() : shape.get();
  std::vector<std::vector<Byte>> rows;  // the rows kept in memory
  // The numbers of "_RecordId". The temporary table is this statement's alone (opened exclusively):
  // its counter is read once before the rows and written once after them, not at every row.
  Integer nextId = 1;
  if (target != nullptr && out->ReadNextAutoInc() == 0) nextId = out->NextAutoInc;
  auto appendFailed = [&] {
    if (Session->Services) Session->Fail(-Session->Services->LastError > 0 ? -Session->Services->LastError : 103, "");
    status = -46;
  };
  // Moves the rows kept so far into the temporary table, which takes the rows from then on (its
  // records have the layout of the rows). False when that failed.
  auto keepInTable = [&]() -> bool {
    const SmallInt e = openTarget();
    if (e != 0 || target->LockWrite() != 0) {
      status = e != 0 ? e : SmallInt(-47);
      return false;
    }
    out = target->DataFile.get();
    for (const std::vector<Byte>& row : rows) {
      std::memcpy(out->RecordBuffer.data(), row.data(), std::min(row.size(), out->RecordBuffer.size()));
      target->SetCurrentRecNo(0);
      if (target->AppendRecord(false, 0) != 0) {
        appendFailed();
        return false;
      }
    }
    rows = {};
    return true;
  };
  auto appendGroupRow = [&]() -> bool {
    if (target == nullptr && rows.size() >= keptRows && !keepInTable()) return false;
    out->ClearRecord();
    Byte* record = out->RecordBuffer.data();
    if (target != nullptr) target->SetCurrentRecNo(0);
    out->SetAutoIncValue(record, nextId++);
    source->BuildRow(*out, record);
    if (target != nullptr && !out->Formulas.empty()) target->CalcFormulaFields(nullptr, false);
    if (!havingCode.empty()) {
      Word level = 0;
      SmallInt error = 0;
      if (!solver->SolveCondition(havingCode, ModeFull, level, error, -1, nullptr)) return true;
    }
    if (target == nullptr) {
      rows.emplace_back(record, record + out->RecordSize);
      return true;
    }
    if (source->WriteBlobColumns(*target, record) != 0 || target->AppendRecord(false, 0) != 0) {
      appendFailed();
      return false;
    }
    return true;
  };
  const bool locked = Session->LockTables(false, tables) == 0;
  if (target != nullptr && target->LockWrite() != 0) status = -47;
  // The sort has told where groups start; rows read unsorted are compared here.
  const std::vector<bool>& starts = source->GroupStarts();
  // Where no aggregate needs the rows' values, only the last row of each group is read: the
  // group row is made of it, and a count takes the group's rows at once.
  const bool everyRow = starts.empty() || Command.Having ||
                        std::any_of(Command.Columns.begin(), Command.Columns.end(),
                                    [](const auto& C) { return AggregatesReadRows(C.get()); });
  if (status == 0 && !everyRow) {
    // Group by group: its last row made current, its aggregates (counts) take all its rows.
    const Integer n = source->RecordCount();
    for (Integer first = 1, next = 2; first <= n && status == 0; first = next++) {
      while (next <= n && !starts[std::size_t(next - 1)]) ++next;
      if (source->GoToRecNo(next - 1) != next - 1) break;
      if (solver) solver->ResetAggregates(0, false, lo, hi);
      if (solver) solver->AccumulateAggregatesOver(lo, hi, next - first);
      if (!appendGroupRow()) break;
    }
  } else if (status == 0 && source->First() == 1) {
    if (solver) solver->ResetAggregates(0, false, lo, hi);
    if (solver) solver->AccumulateAggregates(lo, hi);
    std::vector<Byte> last, now;
    source->AppendGroupBytes(last);
    while (status == 0) {
      const SmallInt m = source->MoveBy(1);
      if (m != 1) break;
      if (starts.empty()) {
        now.clear();
        source->AppendGroupBytes(now);
      }
      if (GroupKey == "*" || (starts.empty() ? now != last : bool(starts[std::size_t(source->RecNo() - 1)]))) {
        source->MoveBy(-1);
        if (!appendGroupRow()) break;
        source->MoveBy(1);
        if (solver) solver->ResetAggregates(0, false, lo, hi);
      }
      if (solver) solver->AccumulateAggregates(lo, hi);
      last.swap(now);
    }
    if (status == 0) {
      source->Last();
      appendGroupRow();
    }
  }
  // The rows in memory in the order of the table's index; rows whose order needs the table go there.
  std::vector<Integer> order;
  if (status == 0 && target == nullptr && rows.size() > 1 &&
      !Session->OrderByIndication(shape, indication, rows, order))
    keepInTable();
  if (target != nullptr) {
    out->NextAutoInc = nextId;
    if (status == 0 && out->WriteNextAutoInc() != 0) {
      Session->Fail(103, "");
      status = -46;
    }
    target->FlushChanges(true);
    target->UnlockWrite();
  }
  if (locked) Session->UnlockTables(false, tables);
  GroupScratch = source->ReturnScratch();
  // Kept up to a bound: the memory of a larger run goes back at once.
  if (GroupScratch.Bytes() > KeptScratchBytes) GroupScratch = TVmxResultSetScratch();
  source.reset();
  if (status != 0) {
    dropTarget();
    return status;
  }
  if (target == nullptr) {
    // Without an order the key is the first column, which is never a memo or blob here.
    const std::string key = SingleFieldKeyText(*shape, shape->FieldNoOfColumn(int(firstPlain)));
    auto cursor = std::make_unique<TVmxRowCursor>(Session, std::move(shape), std::move(rows), std::move(order), key);
    cursor->Columns.resize(std::size_t(std::min<Integer>(shown, Integer(cursor->Columns.size()))));  // no "_RecordId"
    // For the calls only a table browser answers, the rows go into the temporary table they would
    // have gone into without the memory, and the browser over it takes the cursor's place.
    cursor->MakeTableCursor = [session = Session, specs, driver, shown, nextId](const TVmxRowCursor& Kept) {
      const Byte previous = session->CurrentSlot;
      Byte slot = 0;
      std::unique_ptr<TVmxBrowser> browser;
      if (OpenTemporaryTable(*session, specs, driver, slot) == 0) {
        SmallInt e = FillTemporaryTable(*session, slot, Kept.Rows(), nextId);
        if (e == 0) browser = TemporaryTableBrowser(*session, slot, shown, e);
        if (!browser) ReleaseTemporaryTable(*session, slot, nullptr);
      }
      SetStatementCurrentTable(*session, previous);
      return static_cast<TVmxCursor*>(browser.release());
    };
    cursor->Open();
    SetResult(cursor.release());
    return 0;
  }

  // The result: a browser over the temporary table.
  SmallInt e = 0;
  auto browser = TemporaryTableBrowser(*Session, tslot, shown, e);
  if (!browser) {
    dropTarget();
    return e;
  }
  SetResult(browser.release());
  return 0;
}
