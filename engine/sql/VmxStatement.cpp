// Statements: parsing, preparation (tables, clones, plans) and execution of every command kind.
#include "engine/sql/VmxStatement.h"

#include <algorithm>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEng.h"
#include "engine/session/VmxResultSet.h"
#include "engine/sql/VmxSqlParser.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/SysUtils.h"

namespace {

// A slash, backslash or colon anywhere marks a name that already says where it lies. Callers put
// Directory in front only of names without one, so "C:Orders" and "data/Orders" stay as written.
bool HasFolderPart(const std::string& Name) {
  return Name.find_first_of("/\\:") != std::string::npos;
}

// The folder is cut before the extension is looked for, so a dot in a folder name does no harm:
// "data.v1/Orders" gives "Orders", and "data/Orders.dat" gives "Orders" too. Only the last dot
// counts.
std::string BaseNameOf(const std::string& Name) {
  std::string base = Name;
  const std::size_t slash = base.find_last_of("/\\:");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

// The column part of a native column reference: "$T.C" or "$C" without the "$".
std::string ColumnRefName(const std::u16string& Native) {
  // "$Orders.Id" becomes "Orders.Id" and "$Id" becomes "Id"; text without a leading "$" passes
  // unchanged. CompileKey looks the result up with FindColumn.
  std::string s = SqlNarrow(Native);
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  return s;
}

}  // namespace

// The current table is kept in two places, the session and its table access object, and both are
// set here so that they agree. Callers save Session.CurrentSlot first and pass it back through
// this function when done.
void SetStatementCurrentTable(TVmxSession& Session, Byte Slot) {
  Session.CurrentSlot = Slot;
  if (TVmxTableAccess* a = SessionTables(Session.Number())) a->SetCurrentSlot(Session.HandleOfSlot(Slot));
}

// ---- Temporary tables ----------------------------------------------------------------------------
//
// A temporary table is known by the mark on its own relation object, set when the executor created
// it. Nothing else records it: a list of slots or cursor addresses would outlive a table or cursor
// closed by another road, and a real table opened later into the same slot (or a cursor allocated
// later at the same address) would then be taken for the temporary one and deleted with it.

bool IsTemporaryTable(TVmxSession& Session, Byte Slot) {
  const TVmxRelation* r = Session.RelationOfSlot(Slot);
  return r != nullptr && r->IsTemporaryTable;
}

// Closes and deletes the table once no other cursor of the session needs it. A return of 0 means
// deleted, not temporary, or still in use; in the last case the release of a later cursor does the
// work. Except is the cursor being given up, which may still be registered and must not keep its
// own table alive.
SmallInt ReleaseTemporaryTable(TVmxSession& Session, Byte Slot, const TVmxCursor* Except) {
  if (!IsTemporaryTable(Session, Slot)) return 0;
  for (SmallInt c = 1; c <= HighestCursorHandle(); ++c) {
    const TVmxCursor* cur = CursorOfHandle(c);
    if (cur == nullptr || cur == Except || cur->Session != &Session) continue;
    // A cursor needs the table when it stands on it or when it merely reads from it, so both are
    // tested.
    if (cur->Slot == Slot || TableInSet(Slot, cur->ReadTables)) return 0;
  }
  // The file name is taken as a copy while the relation is open; after CloseRelation the slot no
  // longer leads to it, and DeleteTable needs the name.
  const std::string file = Session.RelationOfSlot(Slot)->DataFile->GetFullName();
  const SmallInt c = Session.CloseRelation(Slot, true);
  // Callers test for negative codes, so a positive failure of the close is turned into -51. The
  // file is not deleted when the close failed.
  if (c != 0) return c < 0 ? c : SmallInt(-51);
  const Integer d = Session.DeleteTable(file, "", 0);
  return d < 0 ? SmallInt(d) : SmallInt(0);
}

// Only the table the cursor stands on is a candidate; the tables in its ReadTables are left alone.
SmallInt ReleaseTemporaryTables(TVmxSession& Session, const TVmxCursor& Owner) {
  return ReleaseTemporaryTable(Session, Owner.Slot, &Owner);
}

// ---- Life cycle ----------------------------------------------------------------------------------

TVmxStatement::TVmxStatement(TVmxSession* ASession) : Session(ASession), FCalls(*ASession) {}

TVmxStatement::~TVmxStatement() { ClearResult(); }

// The statement owns Cursor from here on. The cursor held before is closed and deleted first, so
// Cursor must not be that same object.
void TVmxStatement::SetResult(TVmxCursor* Cursor) {
  ClearResult();
  Result = Cursor;
}

// Result is emptied before the cursor is closed, so nothing called on the way finds a half-closed
// cursor there. The temporary table is released after Close but before delete, because its slot is
// read from the cursor.
void TVmxStatement::ClearResult() {
  if (Result == nullptr) return;
  TVmxCursor* c = Result;
  Result = nullptr;
  c->Close();
  ReleaseTemporaryTables(*Session, *c);
  delete c;
}

// Called before a table is altered or dropped: an open result that stands on the table or reads
// from it would otherwise keep using the old relation. Slot 0, a table that was not found, drops
// nothing.
void TVmxStatement::DropResultOver(Byte Slot) {
  if (Result != nullptr && Slot != 0 && (Result->Slot == Slot || TableInSet(Slot, Result->ReadTables))) ClearResult();
}

// Hands ownership to the caller, who must then do what ClearResult would have done: close the
// cursor, release its temporary table and delete it. ExecuteInsert does so in its cleanup.
TVmxCursor* TVmxStatement::TakeResult() {
  TVmxCursor* c = Result;
  Result = nullptr;
  return c;
}

// The SELECT inside an INSERT is a command object of its own and needs the column source as well,
// or its column types could not be resolved through FCalls.
void TVmxStatement::BindCommand(TVmxSqlCommand& Command) {
  Command.ColumnSource = &FCalls;
  if (auto* i = dynamic_cast<TVmxSqlInsertCommand*>(&Command); i != nullptr && i->Select)
    i->Select->ColumnSource = &FCalls;
}

// Row and column are kept on the statement even when the session has no services to take the full
// message. The code -59 tells callers that a position is available.
SmallInt TVmxStatement::PositionedError(const ESqlParser& E) {
  ErrorRow = E.Row;
  ErrorColumn = E.Column;
  if (Session->Services)
    Session->Services->SetPositionedError(E.ErrorNumber, E.Detail, true, E.NearText, SmallInt(E.Position));
  return -59;
}

// Replaces the whole statement. Commands, Plans and WhereJoins run in parallel, one entry per
// command under the same index, so they are filled and emptied together. A failure empties all
// three, so the commands read before the error cannot be run. Prepare must follow before Execute
// accepts the statement.
SmallInt TVmxStatement::Parse(const std::u16string& SQL) {
  Commands.clear();
  Plans.clear();
  WhereJoins.clear();
  Prepared = false;
  ErrorRow = ErrorColumn = 0;
  try {
    TSqlParser parser;
    parser.Text = SQL;
    for (auto c = parser.ParseFirst(Session); c; c = parser.ParseNext(Session)) {
      c->Normalize();
      BindCommand(*c);
      Commands.push_back(std::move(c));
      // The plan stays null until BuildPlan fills it, and for good in commands that read through
      // no plan, such as UPDATE or DROP.
      Plans.push_back(nullptr);
      WhereJoins.emplace_back();
    }
  } catch (const ESqlParser& e) {
    // This handler stands first so that a syntax error keeps its row and column instead of ending
    // as the general -203.
    Commands.clear();
    Plans.clear();
    WhereJoins.clear();
    return PositionedError(e);
  } catch (const std::exception&) {
    Commands.clear();
    Plans.clear();
    WhereJoins.clear();
    return -203;
  } catch (const EVmxEngine&) {
    Commands.clear();
    Plans.clear();
    WhereJoins.clear();
    return -203;
  }
  return 0;
}

// ---- Preparation ---------------------------------------------------------------------------------

Byte TVmxStatement::SlotOfTable(const std::string& Name) const {
  // The name is tried in Directory first, then as written. The second search matters for clones,
  // which OpenCommandTables opens under bare names such as "Orders1" with no folder. 0 means that
  // no open table matches.
  if (Name.empty()) return 0;
  const std::string full = Directory.empty() || HasFolderPart(Name) ? Name : Directory + Name;
  const Byte s = Session->FindRelation(full);
  return s != 0 ? s : Session->FindRelation(Name);
}

// The keyword table of each full-text condition: the table that column 2 of the condition's link
// table (found as the table named by its target) links to is opened as well.
SmallInt TVmxStatement::OpenKeywordTables(TVmxSqlSelectCommand& Select, SmallInt Rights) {
  for (const auto& ft : Select.FullText) {
    TVmxRelation* links = Session->RelationOfSlot(Session->FindRelation(ft->Target));
    // A condition whose link table is not open, or whose column 2 links to nothing, is passed over
    // without an error.
    if (links == nullptr) continue;
    std::string name;
    links->GetLinkedTableName(2, name);
    if (name.empty()) continue;
    const std::string full = Directory.empty() || HasFolderPart(name) ? name : Directory + name;
    const TRelationHandle h = Session->OpenTable(full, "", true, Rights, 0);
    if (h < 0) return SmallInt(h);
    if (h > 0) UsedTables |= TableSetOf(TVmxSession::SlotOfHandle(h));
  }
  return 0;
}

// Opens the tables Cmd names (a table named n times in a SELECT's FROM list n times, through
// clones) and the keyword tables of its full-text conditions. 0 or the first open error.
SmallInt TVmxStatement::OpenCommandTables(TVmxSqlCommand& Cmd, SmallInt Rights) {
  // The table of a CREATE TABLE does not exist yet, so there is nothing to open.
  if (dynamic_cast<TVmxSqlCreateTableCommand*>(&Cmd) != nullptr) return 0;
  SmallInt result = 0;
  const std::vector<std::string> names = SplitTableList(Cmd.GetTableList());
  for (const std::string& n : names) {
    const std::string full = Directory.empty() || HasFolderPart(n) ? n : Directory + n;
    const TRelationHandle h = Session->OpenTable(full, "", true, Rights, 0);
    if (h < 0) {
      result = SmallInt(h);
      break;
    }
    if (h > 0) UsedTables |= TableSetOf(TVmxSession::SlotOfHandle(h));
  }
  auto* sel = dynamic_cast<TVmxSqlSelectCommand*>(&Cmd);
  if (result == 0 && sel != nullptr) {
    // A table named n times in FROM is read n times: every later occurrence through a clone.
    std::vector<std::string> seen;
    for (Integer i = 0; result == 0; ++i) {
      TVmxSqlTableReference* leaf = sel->GetLeaf(i);
      if (leaf == nullptr) break;
      // Counts the leaves of the same name further left, ignoring the differences CollateText
      // ignores. In "FROM A, B, A" the third leaf gets 1; a leaf with 0 uses the table itself and
      // needs no clone.
      Integer earlier = 0;
      for (const std::string& s : seen)
        if (CollateText(s, leaf->TableName) == 0) ++earlier;
      seen.push_back(leaf->TableName);
      if (earlier == 0) continue;
      const Byte base = SlotOfTable(leaf->TableName);
      TVmxRelation* r = Session->RelationOfSlot(base);
      if (r == nullptr) {
        result = -1;
        break;
      }
      std::string name;
      // The leaf with n earlier namesakes uses clone n, and a clone is opened only when fewer than
      // n exist. With "Orders" three times and no clones yet, the second leaf opens "Orders1" and
      // the third "Orders2". A later run over the same tables finds both and opens nothing.
      if (Session->CountClones(base) < earlier) {
        const std::string stem = BaseNameOf(leaf->TableName);
        for (int k = 1; k < 1000; ++k) {
          name = stem + std::to_string(k);
          if (Session->FindRelation(name) == 0) break;
        }
        const TRelationHandle h = Session->OpenClone(name, *r);
        if (h < 1) {
          result = h < 0 ? SmallInt(h) : SmallInt(-1);
          break;
        }
        UsedTables |= TableSetOf(TVmxSession::SlotOfHandle(h));
      } else {
        Integer k = 0;
        const TRelationHandle bh = Session->HandleOfSlot(base);
        for (Byte s = 1; s <= MaxSessionSlot; ++s) {
          TVmxRelation* c = Session->RelationOfSlot(s);
          // The order of the tests matters: k goes up only for relations that are clones of this
          // base table, so the loop stops at clone number "earlier" in slot order.
          if (c == nullptr || c->BaseHandle != bh || ++k != earlier) continue;
          name = BaseNameOf(c->DataFile->FileName);
          UsedTables |= TableSetOf(s);
          break;
        }
      }
      leaf->OpenName = name;
    }
  }
  if (result == 0 && sel != nullptr) result = OpenKeywordTables(*sel, Rights);
  return result;
}

// Opens the tables of all commands first, then resolves types and builds plans, since both need
// the open tables. On failure the tables opened here are closed again and Prepared stays false. In
// a single-file session ADirectory is ignored.
SmallInt TVmxStatement::Prepare(const std::string& ADirectory) {
  Prepared = false;
  // Remembered so that a failure closes only what this call opened: with slots 1 and 2 open before
  // and 1, 2 and 5 now, only 5 is closed. Tables the session already had open stay untouched.
  const TVmxTableSet before = Session->OpenTables();
  Directory.clear();
  if (!ADirectory.empty() && !Session->IsSingleFile()) {
    // A relative folder is made absolute here, once: the session resolves a relative table name
    // against its own location, which would put that folder in front of the names twice.
    Directory = ADirectory;
    if (!IsAbsolutePath(Directory)) ExpandShortFileName(ADirectory, Directory);
    // SlotOfTable and OpenCommandTables join Directory and table name without adding a separator,
    // so Directory must end with one.
    if (Directory.back() != '/' && Directory.back() != '\\') Directory += '/';
  }
  const SmallInt rights = SmallInt(Session->FlushEveryWrite ? 0xFEFF : 0xFCFF);
  SmallInt result = 0;
  auto openedByUs = [&] { return Session->OpenTables() & ~before; };
  UsedTables = 0;
  for (auto& cmd : Commands) {
    if (result != 0) break;
    result = OpenCommandTables(*cmd, rights);
    auto* sel = dynamic_cast<TVmxSqlSelectCommand*>(cmd.get());
    // Aliases are replaced after the tables are opened, because only then does each repeated leaf
    // carry the name of its clone.
    if (result == 0 && sel != nullptr) sel->ReplaceAliases();
    if (auto* ins = dynamic_cast<TVmxSqlInsertCommand*>(cmd.get()); result == 0 && ins != nullptr && ins->Select)
      ins->Select->ReplaceAliases();
  }
  if (result == 0) {
    try {
      for (std::size_t i = 0; i < Commands.size(); ++i) {
        Commands[i]->ResolveTypes();
        BuildPlan(i);
      }
    } catch (const ESqlCommand& e) {
      FCalls.SetError(e.ErrorNumber, e.Detail);
      result = -46;
    } catch (const ESqlParser& e) {
      result = PositionedError(e);
    } catch (const EVmxEngine& e) {
      FCalls.SetError(98, e.Message);
      result = -46;
    } catch (const std::exception&) {
      result = -203;
    }
  }
  if (result != 0) {
    Session->CloseTables(openedByUs());
    // UsedTables may name slots that have just been closed; only those still open are kept.
    UsedTables &= Session->OpenTables();
    return result;
  }
  Prepared = true;
  return 0;
}

// Turns a column reference into the slot of its table and a key description. Only Tables are
// searched, so a join can refer to nothing that is not yet in the plan. The key is compiled from
// the table's own column name without a qualifier, as the slot already fixes the table. On false,
// Slot may have been changed and must not be used.
bool TVmxStatement::CompileKey(const std::u16string& Native, TVmxTableSet Tables, Byte& Slot, TVmxKeyDesc& Key) {
  SmallInt column = 0;
  if (!Session->FindColumn(ColumnRefName(Native), Slot, column, Tables)) return false;
  TVmxCoreCoder* coder = Session->Services ? Session->Services->Coder : nullptr;
  if (coder == nullptr) return false;
  TVmxRelation* r = Session->RelationOfSlot(Slot);
  std::string name;
  r->GetColumnName(column, name);
  return coder->KeyParts("$" + name, Slot, Key) == 0;
}

// Walks a FROM item depth-first and adds its leaves to the plan. Both sides of a join go in before
// its ON condition is compiled, because CompileKey finds columns only in the tables collected in
// Added. Raises error 1 for a table that is not open and 151 for a condition that does not give a
// column key on both sides.
void TVmxStatement::AddReference(TVmxQueryExecutionPlan& Plan, TVmxSqlTableReference& Ref, TVmxTableSet& Added) {
  if (!Ref.IsJoin) {
    const Byte slot = SlotOfTable(Ref.GetOpenName());
    if (slot == 0) RaiseSqlCommandError(1, Ref.GetOpenName());
    Plan.AddTable(slot);
    Added |= TableSetOf(slot);
    return;
  }
  AddReference(Plan, *Ref.LeftRef, Added);
  AddReference(Plan, *Ref.RightRef, Added);
  Byte left = 0, right = 0;
  TVmxKeyDesc keyLeft, keyRight;
  const TSqlBooleanFactor* on = Ref.OnCondition.get();
  if (on == nullptr || !on->Left || !on->Right || !CompileKey(on->Left->GetNativeText(), Added, left, keyLeft) ||
      !CompileKey(on->Right->GetNativeText(), Added, right, keyRight))
    RaiseSqlCommandError(151, on != nullptr ? SqlNarrow(on->GetSqlText()) : std::string());
  // The keys are passed with the right one first, between the two slots; AddJoinCondition takes
  // its arguments in the same order.
  Plan.Join(Ref.JoinKind, left, keyRight, keyLeft, right);
}

// Builds the plan in three steps: the FROM items, the joins kept from an earlier build, then new
// joins drawn from the WHERE. It changes Command, since an equality that becomes a join leaves the
// condition; Joins keeps its text so that a later build can restore it.
std::unique_ptr<TVmxQueryExecutionPlan> TVmxStatement::BuildSelectPlan(TVmxSqlSelectCommand& Command,
                                                                       std::vector<TWhereJoin>& Joins) {
  auto plan = std::make_unique<TVmxQueryExecutionPlan>(Session);
  plan->ClearRoot();
  TVmxTableSet added = 0;
  for (Integer i = 0; i < Command.TableRefCount(); ++i) {
    AddReference(*plan, *Command.GetTableRef(i), added);
    // Each item after the first is tied to those before it by a join without condition, once both
    // are in the plan: "FROM A, B, C" runs as A, B, join, C, join.
    if (i > 0) plan->Join(0, 0, TVmxKeyDesc(), TVmxKeyDesc(), 0);
  }
  plan->Complete();
  // A plan built again (its tables were restructured) joins on the WHERE equalities an earlier
  // build took out of the condition.
  for (const TWhereJoin& j : Joins) {
    Byte a = 0, b = 0;
    TVmxKeyDesc ka, kb;
    // The equality is no longer in the WHERE, so leaving it out here would quietly return too many
    // rows. When it cannot be compiled or joined any more, the build fails with 151 instead.
    if (!CompileKey(j.Left, added, a, ka) || !CompileKey(j.Right, added, b, kb) || a == b ||
        (!plan->HasJoin(a, b) && !plan->AddJoinCondition(1, a, kb, ka, b)))
      RaiseSqlCommandError(151, SqlNarrow(j.Left) + " = " + SqlNarrow(j.Right));
  }
  // Equalities between columns of two tables in a WHERE without OR become joins of the plan.
  bool again = true;
  // One equality is moved per pass. RemoveWhereFactor changes the chain being walked and may empty
  // the condition, so the walk starts again from the top until a pass moves nothing. "A.Id = B.Id
  // AND A.Price > B.Cost" gives one join and leaves the second comparison as the WHERE.
  while (again && Command.Where && !Command.Where->Next) {
    again = false;
    for (TSqlBooleanTerm* t = Command.Where->Term.get(); t != nullptr; t = t->Next.get()) {
      TSqlBooleanFactor* f = t->Factor.get();
      // Only a plain "column = column" qualifies. Negated predicates, other operators and
      // comparisons with a value or a computed expression stay in the condition and filter the
      // joined rows.
      if (f == nullptr || f->IsNegated || f->Operator != "=" || !f->Left || !f->Right || f->Low || f->ValueSet ||
          !f->Left->IsColumn() || !f->Right->IsColumn())
        continue;
      Byte a = 0, b = 0;
      TVmxKeyDesc ka, kb;
      if (!CompileKey(f->Left->GetNativeText(), added, a, ka) || !CompileKey(f->Right->GetNativeText(), added, b, kb))
        continue;
      // An equality inside one table is a filter, not a join. A second equality between two tables
      // that are already joined also stays in the WHERE.
      if (a == b || plan->HasJoin(a, b)) continue;
      if (!plan->AddJoinCondition(1, a, kb, ka, b)) continue;
      // The texts are saved before the removal, which does away with the factor they are rendered
      // from.
      Joins.push_back({f->Left->GetNativeText(), f->Right->GetNativeText()});
      Command.RemoveWhereFactor(f);
      again = true;
      break;
    }
  }
  // PlanTables describes the plan built last, while UsedTables gathers the tables of all commands.
  PlanTables = 0;
  for (Integer i = 0; i < plan->ScanCount; ++i) PlanTables |= TableSetOf(plan->SlotAt(i));
  UsedTables |= PlanTables;
  return plan;
}

void TVmxStatement::BuildPlan(std::size_t Index) {
  if (auto* sel = dynamic_cast<TVmxSqlSelectCommand*>(Commands[Index].get())) {
    Plans[Index] = BuildSelectPlan(*sel, WhereJoins[Index]);
  } else if (auto* ins = dynamic_cast<TVmxSqlInsertCommand*>(Commands[Index].get()); ins && ins->Select) {
    Plans[Index] = BuildSelectPlan(*ins->Select, WhereJoins[Index]);
  }
}

// A plan holds the relations and indexes of its tables. A restructure, a dropped table or index or
// a new index (by this statement or another one since the plan was built) may have replaced them:
// the tables of the commands from From on are opened again and their plans rebuilt on what is
// there now; with OnlyStale, only the plans whose tables changed slot. 0, or an open error.
SmallInt TVmxStatement::RebuildPlans(std::size_t From, bool OnlyStale) {
  const SmallInt rights = SmallInt(Session->FlushEveryWrite ? 0xFEFF : 0xFCFF);
  for (std::size_t i = From; i < Commands.size(); ++i) {
    // Commands without a plan are skipped; UPDATE, DELETE and the like look their tables up by
    // name when they run.
    if (!Plans[i] || (OnlyStale && Plans[i]->IsCurrent())) continue;
    // The old plan goes first, so that nothing keeps pointing at relations that may have been
    // replaced while the tables are opened again.
    Plans[i].reset();
    const SmallInt e = OpenCommandTables(*Commands[i], rights);
    if (e != 0) return e;
    Commands[i]->ResolveTypes();
    BuildPlan(i);
  }
  return 0;
}

// ---- Parameters ----------------------------------------------------------------------------------

void TVmxStatement::ClearParams() {
  for (auto& c : Commands) c->ClearParams();
}

void TVmxStatement::SetParam(const std::string& Name, const std::u16string& Value, Byte DataType, Integer Size) {
  for (auto& c : Commands) c->SetParam(Name, Value, DataType, Size);
}

// ---- Execution -----------------------------------------------------------------------------------

Integer TVmxStatement::Execute(bool Reserved, bool Live) {
  RowsWritten = 0;
  if (!Prepared) return -46;
  try {
    // Types are resolved on every run, not just in Prepare, because SetParam may have changed
    // values since then and they must be coerced to the column types again.
    for (auto& c : Commands) c->ResolveTypes();
    if (const SmallInt e = RebuildPlans(0, true); e != 0) return e;
  } catch (const ESqlParser& e) {
    return PositionedError(e);
  } catch (const ESqlCommand& e) {
    FCalls.SetError(e.ErrorNumber, e.Detail);
    return -46;
  } catch (...) {
    return -46;
  }
  TVmxTableSet locks = 0;
  bool allSelect = true;
  for (auto& c : Commands) {
    if (auto* sel = dynamic_cast<TVmxSqlSelectCommand*>(c.get())) {
      for (Integer i = 0; i < sel->TableRefCount(); ++i) {
        TVmxSqlTableReference* ref = sel->GetTableRef(i);
        if (!ref->IsJoin) locks |= TableSetOf(SlotOfTable(ref->GetOpenName()));
      }
      continue;
    }
    allSelect = false;
    if (dynamic_cast<TVmxSqlCreateTableCommand*>(c.get()) == nullptr) locks |= TableSetOf(SlotOfTable(c->TableName));
  }
  locks &= ~TVmxTableSet(1);  // slot 0 is no table
  // One mode serves the whole set: a single command other than SELECT makes every lock a write
  // lock, even on tables that are only read.
  const bool forWrite = !allSelect;
  if (Session->LockTables(forWrite, locks) != 0) return -47;
  Integer sum = 0;
  Integer result = 0;
  try {
    for (std::size_t i = 0; i < Commands.size() && result >= 0; ++i) {
      TVmxSqlCommand* c = Commands[i].get();
      Integer r = 0;
      if (auto* sel = dynamic_cast<TVmxSqlSelectCommand*>(c)) {
        r = Plans[i] ? ExecuteSelect(*sel, *Plans[i], Live, Reserved) : -46;
        // A positive result of a SELECT is no count of rows written, so it is reduced to plain
        // success.
        if (r > 0) r = 0;
      } else if (auto* ins = dynamic_cast<TVmxSqlInsertCommand*>(c)) {
        r = ExecuteInsert(*ins, Plans[i].get());
      } else if (auto* up = dynamic_cast<TVmxSqlUpdateCommand*>(c)) {
        r = ExecuteUpdate(*up);
      } else if (auto* del = dynamic_cast<TVmxSqlDeleteCommand*>(c)) {
        r = ExecuteDelete(*del);
      } else if (auto* ct = dynamic_cast<TVmxSqlCreateTableCommand*>(c)) {
        r = ct->ExecuteCreateTable(FCalls, Directory);
      } else if (auto* ci = dynamic_cast<TVmxSqlCreateIndexCommand*>(c)) {
        r = ci->ExecuteCreateIndex(FCalls);
        // The new index may have replaced what later plans hold, so the plans after this command
        // are all rebuilt, current or not. RebuildPlans returns 0 on success, so the command adds
        // nothing to the sum.
        if (r >= 0) r = RebuildPlans(i + 1, false);
      } else if (auto* at = dynamic_cast<TVmxSqlAlterTableCommand*>(c)) {
        const Byte slot = SlotOfTable(at->TableName);
        // The slot is looked up once, before the restructure, and used afterwards to take the lock
        // again. The open result has to go first, as it may read the table in its old form.
        DropResultOver(slot);
        r = at->ExecuteAlterTable(FCalls);
        // The restructure gave up the table's lock; this statement holds it until the end.
        if (r >= 0 && Session->RelationOfSlot(slot) != nullptr && TableInSet(slot, locks))
          Session->RelationOfSlot(slot)->LockWrite();
        if (r >= 0) r = RebuildPlans(i + 1, false);
      } else if (auto* dr = dynamic_cast<TVmxSqlDropCommand*>(c)) {
        DropResultOver(SlotOfTable(dr->TableName));
        r = dr->ExecuteDrop(FCalls);
        // Slots closed by the drop leave the lock set, so that a table opened later into the same
        // slot is not unlocked without ever having been locked.
        for (Byte s = 1; s <= MaxSessionSlot; ++s)
          if (TableInSet(s, locks) && !Session->IsOpenSlot(s)) locks &= ~TableSetOf(s);
        if (r >= 0) r = RebuildPlans(i + 1, false);
      } else {
        r = -100;
      }
      if (r < 0) {
        result = r;
        break;
      }
      if (dynamic_cast<TVmxSqlSelectCommand*>(c) == nullptr) sum += r;
    }
  } catch (const ESqlParser& e) {
    result = PositionedError(e);
  } catch (const ESqlCommand& e) {
    FCalls.SetError(e.ErrorNumber, e.Detail);
    result = -46;
  } catch (const EVmxEngine& e) {
    FCalls.SetError(98, e.Message);
    result = -46;
  } catch (const std::exception&) {
    result = -203;
  }
  // The handlers above set result instead of returning, so the locks are given back after a
  // failure too. Tables closed on the way are left out, as they have no lock to return.
  Session->UnlockTables(forWrite, locks & Session->OpenTables());
  return result < 0 ? result : sum;
}

// ---- Assignments ---------------------------------------------------------------------------------

SmallInt TVmxStatement::CompileText(Byte Slot, const std::u16string& Text, std::string& Code) {
  // Compiles Text with Slot as the current table, so that unqualified columns are looked up there,
  // and restores the former current table whether or not the compiler succeeds.
  TVmxCoreCoder* coder = Session->Services ? Session->Services->Coder : nullptr;
  if (coder == nullptr) return Session->Fail(98, SqlNarrow(Text));
  TVmxTableSet used = 0;
  const Byte keep = Session->CurrentSlot;
  SetStatementCurrentTable(*Session, Slot);
  const SmallInt e = coder->Compile(0, Session->HandleOfSlot(Slot), Text, used, Code);
  SetStatementCurrentTable(*Session, keep);
  return e;
}

// Writes the values into the table's record buffer; the record itself is saved later by the
// caller's AppendRecord or PostRecord. On a negative result some columns may already be changed,
// so the caller must drop the record and any pending memo and blob writes.
SmallInt TVmxStatement::AssignValues(Byte Slot, const std::vector<std::string>& Names,
                                     const std::vector<std::unique_ptr<TVmxSqlExpression>>& Values) {
  TVmxRelation* r = Session->RelationOfSlot(Slot);
  if (r == nullptr) return -1;
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  int next = 1;  // without names: the table's columns in order, AutoInc skipped with its value
  for (std::size_t i = 0; i < Values.size(); ++i) {
    int column;
    if (!Names.empty()) {
      // Surplus values are ignored here, as they are below when the table runs out of columns.
      if (i >= Names.size()) break;
      column = r->ColumnByName(Names[i]);
      if (column <= 0) {
        Session->Fail(50, Names[i]);
        return -10;
      }
    } else {
      // The column number moves on before the AutoInc test, so the value list still needs an entry
      // for that column. With columns Id (AutoInc), Name and City, VALUES (0, 'A', 'B') drops the
      // 0 and sets Name and City.
      column = next++;
      if (column > r->ColumnCount()) break;
      if (r->GetColumnType(column) == vftAutoInc) continue;
    }
    const TVmxSqlExpression& v = *Values[i];
    const int type = r->DataFile->Desc(r->DataFile->FieldNoOfColumn(column)).FieldType;
    TSqlFactor* constant = v.ConstantFactor();
    switch (type) {
      case vftMemo:
        if (constant != nullptr && r->WriteMemo(r->RecordBuffer(), column, v.GetValueBytes()) < 0) return -46;
        continue;
      case vftBlob:
        if (constant != nullptr && r->WriteBlob(r->RecordBuffer(), column, std::string(2, '\0') + v.GetValueBytes()) < 0)
          return -46;
        continue;
      case vftWideMemo:
        if (constant != nullptr && r->WriteBlobWide(r->RecordBuffer(), column, v.GetValueText()) < 0) return -46;
        continue;
      // Reached by an AutoInc column named in the column list, which is refused; without names
      // such a column was skipped above.
      case vftAutoInc:
        Session->Fail(157, Names.empty() ? std::string() : Names[i]);
        return -25;
      case vftChar:
      case 15:
        continue;
      default:
        break;
    }
    std::string code;
    // The assignment runs as native code that addresses the column by number, so its name needs no
    // quoting. "Total = a - b" with Total as column 3 becomes "$3:= $a - $b".
    const std::u16string text = u"$" + SqlWide(std::to_string(column)) + u":= " + v.GetNativeText();
    if (CompileText(Slot, text, code) != 0 || solver == nullptr) return -46;
    // The solver is shared by the session, so its ExecEnabled setting is put back after the
    // evaluation, as is the current table.
    const bool keepExec = solver->ExecEnabled;
    solver->ExecEnabled = true;
    TVmxVariant value;
    Word level = 0;
    Integer pos = 1;
    const Byte keepCurrent = Session->CurrentSlot;
    SetStatementCurrentTable(*Session, Slot);
    const SmallInt e = solver->Evaluate(0, code, level, value, -1, nullptr, ModeFull, pos);
    SetStatementCurrentTable(*Session, keepCurrent);
    solver->ExecEnabled = keepExec;
    if (e > 0) {
      Session->Fail(e, SqlNarrow(v.GetSqlText()));
      return -46;
    }
  }
  return 0;
}

// ---- INSERT ---------------------------------------------------------------------------------------

Integer TVmxStatement::ExecuteInsert(TVmxSqlInsertCommand& Command, TVmxQueryExecutionPlan* Plan) {
  const Byte slot = SlotOfTable(Command.TableName);
  TVmxRelation* r = Session->RelationOfSlot(slot);
  if (r == nullptr) {
    Session->Fail(1, Command.TableName);
    return -1;
  }
  if (!Command.Select) {
    const Byte keep = Session->CurrentSlot;
    SetStatementCurrentTable(*Session, slot);
    r->DataFile->ClearRecord();
    r->SetCurrentRecNo(0);
    r->DrawAutoIncValue();
    if (!r->DataFile->Formulas.empty()) r->CalcFormulaFields(nullptr, false);
    SmallInt e = AssignValues(slot, Command.ColumnNames, Command.Values);
    Integer result = 1;
    if (e != 0) {
      // The number drawn for the AutoInc column is given back, and memo or blob data already
      // written for the record is dropped, as no record will refer to them.
      r->ReleaseAutoIncValue();
      r->DiscardBlockWrites();
      result = e;
    } else if (r->AppendRecord(true, 0) != 0) {
      result = -46;
    } else {
      ++RowsWritten;
    }
    SetStatementCurrentTable(*Session, keep);
    return result;
  }
  // INSERT ... SELECT: every source row is copied into a temporary table first, then appended.
  if (Plan == nullptr) return -46;
  // Working from a finished copy keeps "INSERT INTO A SELECT ... FROM A" from reading the rows it
  // is appending.
  const SmallInt s = ExecuteSelect(*Command.Select, *Plan, false, true);
  if (s < 0) return s;
  std::unique_ptr<TVmxCursor> source(TakeResult());
  if (!source) return -46;
  // Must run on every way out from here on. The temporary table is released while the cursor
  // object still exists, since its slot is read from there.
  auto cleanup = [&] {
    source->UnregisterHandle();
    source->Close();
    ReleaseTemporaryTables(*Session, *source);
    source.reset();
  };
  if (source->RegisterHandle() <= 0) {
    cleanup();
    return -2;
  }
  // One entry per column of the target table, holding the number of the source column that fills
  // it, or 0 for none. With columns Id, Name, City and "INSERT INTO T (City, Name) SELECT ...",
  // the map is 0, 2, 1.
  std::vector<SmallInt> map(std::size_t(r->ColumnCount()), 0);
  if (!Command.ColumnNames.empty()) {
    for (std::size_t i = 0; i < Command.ColumnNames.size(); ++i) {
      const int c = r->ColumnByName(Command.ColumnNames[i]);
      if (c <= 0) {
        Session->Fail(50, Command.ColumnNames[i]);
        cleanup();
        return -10;
      }
      map[std::size_t(c - 1)] = SmallInt(i + 1);
    }
  } else {
    for (int k = 1; k <= std::min(r->ColumnCount(), Integer(source->ColumnCount())); ++k)
      map[std::size_t(k - 1)] = SmallInt(k);
  }
  const Byte keep = Session->CurrentSlot;
  SetStatementCurrentTable(*Session, slot);
  const Integer n = source->AppendFrom(map, nullptr, false, 1);
  SetStatementCurrentTable(*Session, keep);
  if (n > 0) RowsWritten += n;
  cleanup();
  return n;
}

// ---- UPDATE ---------------------------------------------------------------------------------------

Integer TVmxStatement::ExecuteUpdate(TVmxSqlUpdateCommand& Command) {
  const Byte slot = SlotOfTable(Command.TableName);
  TVmxRelation* r = Session->RelationOfSlot(slot);
  if (r == nullptr) return -1;
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  std::string code;
  if (Command.Where) {
    if (CompileText(slot, Command.Where->GetNativeText(), code) != 0 || solver == nullptr) return -7;
    const Byte keep = Session->CurrentSlot;
    SetStatementCurrentTable(*Session, slot);
    // A trial run in analysis mode finds errors in the condition before the table is locked or any
    // record is read.
    const SmallInt e = solver->RunCondition(code, ModeAnalysis);
    SetStatementCurrentTable(*Session, keep);
    if (e > 0) return -7;
  }
  if (r->LockWrite() != 0) return -31;
  const Byte keepCurrent = Session->CurrentSlot;
  SetStatementCurrentTable(*Session, slot);
  r->SaveState();
  // A range or order left by earlier use of the table must not hide rows from the walk;
  // RestoreState brings it back at the end.
  r->ClearRange();
  r->SetAccessOrder(-1, 0);
  // The rows are chosen before any is changed: a change never moves a row into or out of the walk.
  // The condition's key range on an index, when it has one, limits the records read.
  std::vector<Integer> rows;
  Byte oldIndex = 0;
  TVmxAccessOrder oldOrder = aoRecordNumber;
  const bool ranged = !code.empty() && r->ChooseIndexForCondition(code, oldIndex, oldOrder);
  SmallInt st = 0;
  for (Integer n = r->FirstLastRecNo(true, st); st == 0 && n > 0; n = r->NextPriorRecNo(true, st)) {
    if (const SmallInt e = r->GoToRecord(n); e != 0) {
      st = SmallInt(-e);
      break;
    }
    Word level = 0;
    SmallInt error = 0;
    // Without a WHERE, code is empty and every record is chosen.
    if (code.empty() || solver->SolveCondition(code, ModeFull, level, error, -1, nullptr)) rows.push_back(n);
  }
  if (ranged) r->RestoreAccessOrder(oldIndex, oldOrder);
  r->SetAccessOrder(-1, 0);
  Integer done = 0;
  Integer result = 0;
  // The walk stopped at a damaged index (reported): the rows it chose may not be all; none changes.
  if (TVmxRelation::WalkDamaged(st)) {
    rows.clear();
    result = -201;
  }
  std::vector<Byte> old(r->DataFile->RecordSize);
  // Several rows change in one transaction: a statement refused part-way (a full disk, a row
  // another connection holds) is taken back whole, the rows changed before the failure going back
  // to what they were. A transaction that cannot begin (no room for its journal) changes nothing.
  const std::size_t chosen = rows.size();
  TVmxRelation* owner = r->Owner();
  bool transaction = false;
  // When the table is already in a transaction, none is started and a failure rolls nothing back
  // here; that is left to whoever began it.
  if (rows.size() > 1 && result == 0 && owner != nullptr && !owner->InTransaction) {
    if (r->StartTransaction() != 0) {
      r->ReportWriteNotBegun();
      result = -25;
      rows.clear();
    } else {
      transaction = true;
    }
  }
  for (Integer n : rows) {
    if (HeldByOtherCursor(0, r->Handle(), n)) {
      result = -31;
      break;
    }
    if (r->GoToRecord(n) != 0) {
      result = -31;
      break;
    }
    if (r->LockRecord() != 0) {
      result = -31;
      break;
    }
    // The copy must be made before AssignValues changes the buffer, because PostRecord is given
    // the record's former content along with the new one.
    std::memcpy(old.data(), r->RecordBuffer(), old.size());
    SmallInt e = AssignValues(slot, Command.ColumnNames, Command.Values);
    if (e == 0) {
      bool keyChanged = false;
      // Formula fields are calculated after the assignments, so that they follow the new values.
      if (!r->DataFile->Formulas.empty()) r->CalcFormulaFields(nullptr, false);
      if (r->PostRecord(old.data(), keyChanged, 0, false, true, false) == 0) {
        ++done;
        ++RowsWritten;
      } else {
        e = -31;
      }
    } else {
      r->DiscardBlockWrites();
    }
    // The record lock is released before the error is looked at, so a failed row does not stay
    // locked when the loop ends.
    r->UnlockRecord();
    if (e != 0) {
      result = e;
      break;
    }
  }
  if (transaction) {
    if (result < 0) {
      // The error of the failure stays the one reported.
      const SmallInt keepError = Session->Services ? Session->Services->LastError : 0;
      const std::string keepText = Session->Services ? Session->Services->LastErrorText : std::string();
      r->RollbackTransaction();
      r->CommitTransaction();
      if (Session->Services) {
        Session->Services->LastError = keepError;
        Session->Services->LastErrorText = keepText;
      }
      // RowsWritten runs over all commands, so only this command's share is taken off. After an
      // INSERT of 1 row and an UPDATE that fails on its fourth row, it goes from 4 back to 1.
      RowsWritten -= done;
      done = 0;
    } else if (r->CommitTransaction() != 0) {
      result = -25;
      RowsWritten -= done;
      done = 0;
    }
  }
  r->RestoreState();
  r->UnlockWrite();
  // Rows whose files could not be synced to the file server were taken back.
  if (r->TakeWriteLost() && result == 0) {
    result = -25;
    RowsWritten -= done;
    done = 0;
  }
  SetStatementCurrentTable(*Session, keepCurrent);
  if (result < 0) {
    if (Session->Services)
      Session->Services->LastErrorText +=
          " (" + std::to_string(done) + " of " + std::to_string(chosen) + " rows updated)";
    return result;
  }
  return done;
}

// ---- DELETE ---------------------------------------------------------------------------------------

Integer TVmxStatement::ExecuteDelete(TVmxSqlDeleteCommand& Command) {
  const Byte slot = SlotOfTable(Command.TableName);
  TVmxRelation* r = Session->RelationOfSlot(slot);
  if (r == nullptr) return -1;
  if (!Command.Where) {
    // The count is read before the table is emptied, when it can still be known.
    const Integer count = r->GetRecordCount();
    if (r->EmptyTable() != 0) {
      if (Session->Services) Session->Fail(-Session->Services->LastError, "");
      return -60;
    }
    RowsWritten += count;
    return count;
  }
  TVmxBrowser b(Session, slot);
  b.Open();
  b.DefineColumns("", "");
  std::string code;
  if (b.CompileCondition(code, Command.Where->GetNativeText()) != 0) return -7;
  Integer marked = b.MarkByCode(code, 1, nullptr);
  if (marked > 0) {
    if (b.RegisterHandle() == 0) {
      b.Close();
      return -2;
    }
    // On success the number of marked rows is reported; a negative result replaces it, so the
    // caller sees the error and RowsWritten stays as it was.
    const Integer d = b.DeleteMarked(nullptr);
    if (d < 0) marked = d;
    else RowsWritten += marked;
    b.UnregisterHandle();
  }
  b.Close();
  return marked;
}
