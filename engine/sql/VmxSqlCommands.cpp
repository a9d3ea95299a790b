/*
 * Carries parsed SQL commands from syntax tree to execution. Type resolution walks a command's
 * expressions, whose factors ask the command for column types through the callbacks set by
 * BindFactor; the command answers from its own aliases or from ColumnSource. Constants in INSERT
 * and UPDATE are then converted to the type of the column they go to. Data-definition commands
 * translate column definitions into engine field descriptions and run against an open table's
 * slot, returning 0 or a negative code. Parallel vectors of names and expressions or definitions
 * are matched by position throughout, so both must grow together.
 */
#include "engine/sql/VmxSqlCommands.h"

#include <algorithm>
#include <cstring>

#include "engine/language/VmxParse.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/SysUtils.h"

// The mapping cannot be reversed, as CHAR and VARCHAR both give vftString. Type 0, which marks a
// RENAME, ends in the default.
Word SqlTypeToFieldType(Byte TypeId) {
  switch (TypeId) {
    case sqlctInteger: return vftInteger;
    case sqlctSmallInt: return vftSmallInt;
    case sqlctByte: return vftByte;
    case sqlctDecimal: return vftFloat;
    case sqlctChar: case sqlctVarChar: return vftString;
    case sqlctTime: return vftTime;
    case sqlctDate: return vftDate;
    case sqlctTimestamp: return vftDateTime;
    case sqlctBoolean: return vftBoolean;
    case sqlctAutoInc: return vftAutoInc;
    case sqlctLongVarChar: return vftMemo;
    case sqlctLongVarBinary: return vftBlob;
    case sqlctWChar: case sqlctVarWChar: return vftWideString;
    case sqlctLongVarWChar: return vftWideMemo;
    case sqlctBigInt: return vftLargeInt;
    case sqlctLink: return vftLink;
    case sqlctRelation: return vftRelation;
    case sqlctEnum: return vftEnum;
    case sqlctGuid: return vftGUID;
    default: return 0xFFFF;
  }
}

namespace {
std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// A table name as the session knows an open table: the file name without directory.
std::string BareFileName(const std::string& Name) {
  std::string dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return base + ext;
}
}  // namespace

// Quotes protect commas inside a name: the list "a,b.dat",c gives a,b.dat and c. An empty entry
// between commas is kept as an empty name, so positions still match in lists that run in parallel,
// while a trailing comma adds nothing.
std::vector<std::string> SplitTableList(std::string_view List) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < List.size()) {
    std::string name;
    if (List[i] == '"') {
      const std::size_t close = List.find('"', i + 1);
      // Without a closing quote the rest of the text is the name.
      const std::size_t end = close == std::string_view::npos ? List.size() : close;
      name = std::string(List.substr(i + 1, end - i - 1));
      i = end == List.size() ? end : end + 1;
    } else {
      const std::size_t comma = List.find(',', i);
      const std::size_t end = comma == std::string_view::npos ? List.size() : comma;
      name = std::string(List.substr(i, end - i));
      i = end;
    }
    names.push_back(std::move(name));
    if (i < List.size() && List[i] == ',') ++i;
  }
  return names;
}

// ---- Base ----------------------------------------------------------------------------------------
std::string TVmxSqlCommand::GetTableList() const { return Quoted(TableName); }

// Overrides call this last, so Resolved is set after their own parts have been resolved.
void TVmxSqlCommand::ResolveTypes() { Resolved = true; }

// DataType is left untouched when nothing is found, so a caller presets it, usually to 0, to
// recognise an unknown column.
void TVmxSqlCommand::GetColumnType(const std::string& Name, Byte& DataType) {
  if (!ColumnSource) return;
  // A qualified name is split at its first dot: Orders.Id asks for column Id of table Orders and
  // does not go on to other tables.
  const std::size_t dot = Name.find('.');
  if (dot != std::string::npos) {
    ColumnSource->FindColumnType(Name.substr(0, dot), Name.substr(dot + 1), DataType);
    return;
  }
  // An unqualified name belongs to the first table in list order that has such a column.
  for (const std::string& table : SplitTableList(GetTableList()))
    if (ColumnSource->FindColumnType(BareFileName(table), Name, DataType)) return;
}

void TVmxSqlCommand::CopyText(const std::string& Name, std::string& Text) { Text = Name; }

// The callbacks capture this command by pointer, so it must stay alive as long as the factor can
// ask. GetColumnType is virtual, which gives a SELECT's factors the alias look-up too, and
// LocalFormats is read at each call, so a later change still takes effect.
void TVmxSqlCommand::BindFactor(TSqlFactor& F) {
  F.OnGetColumnType = [this](const std::string& Name, Byte& DataType) {
    GetColumnType(Name, DataType);
  };
  F.OnGetColumnRef = [this](const std::string& Name, std::string& Text) { CopyText(Name, Text); };
  F.OnUseLocalFormats = [this]() { return LocalFormats; };
}

// ---- SELECT --------------------------------------------------------------------------------------
std::string TVmxSqlSelectCommand::GetTableList() const {
  std::string list;
  for (const auto& ref : Tables) {
    const std::string names = ref->GetTableNames();
    // A reference without names is skipped before the comma is added, so it leaves no empty entry.
    if (names.empty()) continue;
    if (!list.empty()) list += ',';
    list += names;
  }
  return list;
}

void TVmxSqlSelectCommand::ResolveTypes() {
  // Columns come first because WHERE and HAVING may name a column's alias, and GetColumnType
  // accepts an alias only once its column has a type other than 0.
  for (auto& c : Columns) c->ResolveType();
  if (Where) Where->ResolveTypes();
  if (Having) Having->ResolveTypes();
  TVmxSqlCommand::ResolveTypes();
}

void TVmxSqlSelectCommand::Normalize() {
  if (Where) Where->Simplify();
  if (Having) Having->Simplify();
}

void TVmxSqlSelectCommand::ClearParams() {
  if (Where) Where->ClearParams();
  if (Having) Having->ClearParams();
}

void TVmxSqlSelectCommand::SetParam(const std::string& Name, std::u16string_view Value,
                                    Byte DataType, Integer Size) {
  // The same parameter may occur in both conditions, so both are given the value.
  if (Where) Where->SetParam(Name, Value, DataType, Size);
  if (Having) Having->SetParam(Name, Value, DataType, Size);
}

// Aliases are tried before table columns, but only for unqualified names. In SELECT Price AS Price
// the alias is passed over while its own column still has type 0, and the table look-up below
// answers instead.
void TVmxSqlSelectCommand::GetColumnType(const std::string& Name, Byte& DataType) {
  if (Name.find('.') == std::string::npos) {
    // The first column of that alias whose type is known.
    if (FAliasIndexStale || FAliasIndexSize != ColumnNames.size()) {
      // Names Total, an empty one and total give the single entry TOTAL with positions 0 and 2.
      FAliasIndex.clear();
      for (std::size_t i = 0; i < ColumnNames.size(); ++i)
        if (!ColumnNames[i].empty()) FAliasIndex[UpperCase(ColumnNames[i])].push_back(i);
      FAliasIndexStale = false;
      // ColumnNames is public; the remembered size reveals names appended without going through
      // AddColumn.
      FAliasIndexSize = ColumnNames.size();
    }
    auto it = FAliasIndex.find(UpperCase(Name));
    // Each position is checked again against the current vectors, since an index entry may be
    // older than a direct change to them.
    if (it != FAliasIndex.end())
      for (std::size_t i : it->second)
        if (i < ColumnNames.size() && i < Columns.size() && SameText(ColumnNames[i], Name) &&
            Columns[i]->DataType != 0) {
          DataType = Columns[i]->DataType;
          return;
        }
  }
  TVmxSqlCommand::GetColumnType(Name, DataType);
}

void TVmxSqlSelectCommand::AddColumn(std::unique_ptr<TVmxSqlExpression> Expression) {
  Columns.push_back(std::move(Expression));
  // An empty alias keeps ColumnNames parallel to Columns until SetColumnName fills it in.
  ColumnNames.emplace_back();
  FAliasIndexStale = true;
}

// The expression is recognised by its address, not its content. One that is not among the columns
// changes no name.
void TVmxSqlSelectCommand::SetColumnName(const std::string& Name,
                                         const TVmxSqlExpression* Expression) {
  // The column named is usually the one just added: the search starts at the end.
  for (std::size_t i = Columns.size(); i-- > 0;)
    if (Columns[i].get() == Expression) {
      ColumnNames[i] = Name;
      break;
    }
  FAliasIndexStale = true;
}

void TVmxSqlSelectCommand::AddTableRef(std::unique_ptr<TVmxSqlTableReference> Ref) {
  // TableName follows the first reference and is empty when that is a join; later references leave
  // it alone. Ref has to be read here, before the move below empties it.
  if (Tables.empty()) TableName = Ref->IsJoin ? "" : Ref->TableName;
  Tables.push_back(std::move(Ref));
}

TVmxSqlTableReference* TVmxSqlSelectCommand::GetLeaf(Integer N) const {
  // One counter runs through all references: when the first is a join of two tables, leaf 2 is the
  // first leaf of the second reference.
  Integer counter = 0;
  for (const auto& ref : Tables)
    if (TVmxSqlTableReference* leaf = ref->FindLeaf(N, counter)) return leaf;
  return nullptr;
}

void TVmxSqlSelectCommand::RemoveWhereFactor(TSqlBooleanFactor* Factor) {
  if (Where && Where->RemoveFactor(Factor)) Where.reset();
}

// With data/orders.dat opened under the alias o, the reference o.Id becomes orders.Id. Names and
// aliases are paired by position, and the shorter list ends the pairing.
void TVmxSqlSelectCommand::ReplaceAliases() {
  for (const auto& ref : Tables) {
    const std::vector<std::string> names = SplitTableList(ref->GetOpenNames());
    const std::vector<std::string> aliases = SplitTableList(ref->GetAliases());
    for (std::size_t i = 0; i < names.size() && i < aliases.size(); ++i) {
      if (aliases[i].empty() || names[i] == aliases[i]) continue;
      // Native column references name the table without directory and extension.
      std::string dir, base, ext;
      SplitFileName(names[i], dir, base, ext);
      const std::string& alias = aliases[i];
      // An alias is replaced in all table references, not just in the one that declares it.
      for (const auto& r : Tables) r->ReplaceQualifier(alias, base);
      for (auto& c : Columns) c->ReplaceQualifier(alias, base);
      if (Where) Where->ReplaceQualifier(alias, base);
      if (Having) Having->ReplaceQualifier(alias, base);
      // Sort and group items hold their column as plain text, so here the qualifier is replaced as
      // text, together with its dot.
      for (auto* list : {&OrderBy, &GroupBy})
        for (auto& item : *list)
          item->ColumnName = ReplaceTextAll(item->ColumnName, alias + ".", base + ".");
    }
  }
}

// ---- INSERT, UPDATE, DELETE ----------------------------------------------------------------------
std::string TVmxSqlInsertCommand::GetTableList() const {
  // The target table comes first, so an unqualified column name is looked up there before the
  // tables of the nested SELECT.
  std::string list = Quoted(TableName);
  if (Select) list += "," + Select->GetTableList();
  return list;
}

namespace {
// Coerces the constant values to the types of the columns they are assigned to.
void CoerceValues(const std::vector<std::string>& Names,
                  std::vector<std::unique_ptr<TVmxSqlExpression>>& Values, bool UnknownIsError) {
  // Values and names pair by position up to the shorter list; an INSERT without column names
  // therefore converts nothing here.
  for (std::size_t i = 0; i < Values.size() && i < Names.size(); ++i) {
    TSqlFactor* f = Values[i]->ConstantFactor();
    // Anything but a plain constant keeps the type it has.
    if (!f) continue;
    // Stays 0 when the factor is not bound or the column is not found.
    Byte type = 0;
    if (f->OnGetColumnType) f->OnGetColumnType(Names[i], type);
    if (type == 0 && UnknownIsError) RaiseSqlCommandError(50, Names[i]);
    f->ConvertLiteral(type);
    // The literal may have changed type, so the expression around it has to work out its own type
    // again.
    Values[i]->ResolveType();
  }
}
}  // namespace

// The nested SELECT resolves itself as a command of its own. An unknown target column is an error
// here, raised before Resolved is set.
void TVmxSqlInsertCommand::ResolveTypes() {
  if (Select) Select->ResolveTypes();
  CoerceValues(ColumnNames, Values, true);
  TVmxSqlCommand::ResolveTypes();
}

void TVmxSqlInsertCommand::ClearParams() {
  for (auto& v : Values) v->ClearParams();
  // The nested SELECT takes parameters too; left alone it would keep the previous run's values.
  if (Select) Select->ClearParams();
}

void TVmxSqlInsertCommand::SetParam(const std::string& Name, std::u16string_view Value,
                                    Byte DataType, Integer Size) {
  for (auto& v : Values) v->SetParam(Name, Value, DataType, Size);
  if (Select) Select->SetParam(Name, Value, DataType, Size);
}

void TVmxSqlUpdateCommand::ResolveTypes() {
  if (Where) Where->ResolveTypes();
  // Unlike in INSERT, an unknown column raises no error at this point; its constant is converted
  // with type 0.
  CoerceValues(ColumnNames, Values, false);
  TVmxSqlCommand::ResolveTypes();
}

void TVmxSqlUpdateCommand::ClearParams() {
  if (Where) Where->ClearParams();
  for (auto& v : Values) v->ClearParams();
}

void TVmxSqlUpdateCommand::SetParam(const std::string& Name, std::u16string_view Value,
                                    Byte DataType, Integer Size) {
  // A parameter may appear in the condition as well as in the assigned values, so both are served.
  if (Where) Where->SetParam(Name, Value, DataType, Size);
  for (auto& v : Values) v->SetParam(Name, Value, DataType, Size);
}

void TVmxSqlDeleteCommand::ResolveTypes() {
  if (Where) Where->ResolveTypes();
  TVmxSqlCommand::ResolveTypes();
}

void TVmxSqlDeleteCommand::ClearParams() {
  if (Where) Where->ClearParams();
}

void TVmxSqlDeleteCommand::SetParam(const std::string& Name, std::u16string_view Value,
                                    Byte DataType, Integer Size) {
  if (Where) Where->SetParam(Name, Value, DataType, Size);
}

// ---- Column definitions --------------------------------------------------------------------------
void TVmxSqlColumnDefinition::GetFieldSpec(TFieldSpec& Spec) const {
  // Starting from a fresh description keeps whatever Spec held before from showing through in
  // members that this type does not set.
  Spec = TFieldSpec{};
  SetSpecText(Spec.Name, sizeof(Spec.Name), Name);
  Spec.FieldType = SqlTypeToFieldType(TypeId);
  switch (TypeId) {
    case sqlctDecimal:
      // The DECIMAL family takes its size from Extra; the character types below take theirs from
      // Size.
      Spec.Size = SmallInt(Extra);
      break;
    case sqlctChar: case sqlctVarChar: case sqlctWChar: case sqlctVarWChar:
      Spec.Size = SmallInt(Size);
      break;
    case sqlctAutoInc:
      SetSpecText(Spec.Spec, sizeof(Spec.Spec), Specification.empty() ? "$1" : Specification);
      // The 32-bit starting value occupies the size and the two bytes after it.
      Spec.Size = SmallInt(Word(Cardinal(Extra)));
      // A start of 100000 (0x186A0) puts 0x86A0 into Size, which reads as -31072, and 1 into
      // Reserved. Both halves must be joined as unsigned words to get the value back.
      Spec.Reserved = SmallInt(Word(Cardinal(Extra) >> 16));
      break;
    case sqlctLink: case sqlctRelation: case sqlctEnum:
      SetSpecText(Spec.Spec, sizeof(Spec.Spec), Specification);
      break;
    default:
      break;
  }
  // Both meanings of Flag end in the same bit: UNIQUE for an auto-increment column, and for other
  // types that NOT NULL was not given.
  Spec.Flags = Flag ? vffNullMarker : 0;
}

bool TVmxSqlCreateTableCommand::GetFieldSpec(Integer I, TFieldSpec& Spec) const {
  if (I < 1 || I > ColumnCount()) return false;
  ColumnDefs[std::size_t(I - 1)]->GetFieldSpec(Spec);
  return true;
}

std::string TVmxSqlCreateTableCommand::GetFileName(const std::string& Directory) const {
  // Directory is put in front as it stands, so it must end with a separator: data/ and orders give
  // data/orders.dat, while orders.tbl keeps its extension.
  std::string name = IsQualifiedPath(TableName) ? TableName : Directory + TableName;
  std::string dir, base, ext;
  SplitFileName(name, dir, base, ext);
  if (ext.empty()) name += ".dat";
  return name;
}

// The two arguments encode the action: an empty ColumnName is ADD, a null definition is DROP, a
// definition of type 0 is RENAME, and any other is MODIFY.
void TVmxSqlAlterTableCommand::AddAction(const std::string& ColumnName,
                                         std::unique_ptr<TVmxSqlColumnDefinition> D) {
  ColumnNames.push_back(ColumnName);
  ColumnDefs.push_back(std::move(D));
}

// Actions count from 0, unlike the columns of CREATE TABLE, which count from 1.
std::string TVmxSqlAlterTableCommand::GetColumnName(Integer I) const {
  return I >= 0 && I < ActionCount() ? ColumnNames[std::size_t(I)] : "";
}

std::string TVmxSqlAlterTableCommand::GetDefinitionName(Integer I) const {
  if (I < 0 || I >= ActionCount() || !ColumnDefs[std::size_t(I)]) return "";
  return ColumnDefs[std::size_t(I)]->Name;
}

Byte TVmxSqlAlterTableCommand::GetDefinitionType(Integer I) const {
  // The result 0 is shared by a bad index, a DROP and a RENAME.
  if (I < 0 || I >= ActionCount() || !ColumnDefs[std::size_t(I)]) return 0;
  return ColumnDefs[std::size_t(I)]->TypeId;
}

bool TVmxSqlAlterTableCommand::GetFieldSpec(Integer I, TFieldSpec& Spec) const {
  // A DROP has no description to give, so it returns false and leaves Spec alone.
  if (I < 0 || I >= ActionCount() || !ColumnDefs[std::size_t(I)]) return false;
  ColumnDefs[std::size_t(I)]->GetFieldSpec(Spec);
  return true;
}

SmallInt TVmxSqlAlterTableCommand::ApplyActions(TFieldSpecList& Fields,
                                                std::string& UnknownColumn) const {
  // Working on a copy leaves Fields whole when a later action fails. Each action sees the results
  // of those before it: after renaming A to B, a following MODIFY must name B.
  TFieldSpecList work = Fields;
  // The comparison is exact, so a name that differs only in case counts as unknown.
  auto find = [&work](const std::string& Name) {
    return std::find_if(work.begin(), work.end(),
                        [&Name](const TFieldSpec& s) { return Name == s.Name; });
  };
  for (std::size_t i = 0; i < ColumnNames.size(); ++i) {
    const std::string& column = ColumnNames[i];
    const TVmxSqlColumnDefinition* def = i < ColumnDefs.size() ? ColumnDefs[i].get() : nullptr;
    if (column.empty()) {  // ADD
      if (!def) continue;
      TFieldSpec s;
      def->GetFieldSpec(s);
      work.push_back(s);
      continue;
    }
    auto it = find(column);
    if (it == work.end()) {
      UnknownColumn = column;
      return -60;
    }
    if (!def) {  // DROP
      work.erase(it);
    } else if (def->TypeId != 0) {  // MODIFY: new description, same name and number
      // The definition replaces everything except the name and number, which are taken from the
      // old entry before it is overwritten.
      TFieldSpec s;
      def->GetFieldSpec(s);
      std::memcpy(s.Name, it->Name, sizeof(s.Name));
      s.Number = it->Number;
      *it = s;
    } else {  // RENAME, also inside the auto-increment indications that name the column
      // Renaming Code to Id also changes Code to Id in the Spec of each auto-increment column, the
      // renamed column included. Other field types use Spec for different content and are skipped.
      const std::string oldName = it->Name;
      for (TFieldSpec& s : work) {
        if (s.FieldType != vftAutoInc) continue;
        std::string renamed;
        RenameIdentifier(s.Spec, oldName, def->Name, renamed);
        SetSpecText(s.Spec, sizeof(s.Spec), renamed);
      }
      SetSpecText(it->Name, sizeof(it->Name), def->Name);
    }
  }
  // Reached only when all actions succeeded.
  Fields = std::move(work);
  return 0;
}

// Name ascending followed by City descending gives $Name,-$City; the order of the columns is the
// order of the key.
std::string TVmxSqlCreateIndexCommand::GetKeyExpression() const {
  std::string key;
  for (std::size_t i = 0; i < KeyColumns.size(); ++i) {
    if (i) key += ',';
    key += SqlNarrow(KeyColumns[i]->GetKeyText());
  }
  return key;
}

// The name is split just to see whether it has an extension; a directory in it is kept.
std::string TVmxSqlDropCommand::GetIndexFileName() const {
  std::string dir, base, ext;
  SplitFileName(IndexName, dir, base, ext);
  return ext.empty() ? IndexName + ".ind" : IndexName;
}

// ---- Running the data-definition commands --------------------------------------------------------
namespace {
// The slot of the command's table; 0 after recording "Cannot open table" when it is not open.
Byte OpenSlot(TVmxSqlSessionCalls& Calls, const std::string& TableName) {
  const Byte slot = Calls.FindRelation(TableName);
  if (slot == 0) Calls.SetError(1, TableName);
  return slot;
}
}  // namespace

SmallInt TVmxSqlCreateTableCommand::ExecuteCreateTable(TVmxSqlSessionCalls& Calls,
                                                       const std::string& Directory) const {
  TFieldSpecList specs(ColumnDefs.size());
  for (std::size_t i = 0; i < ColumnDefs.size(); ++i) ColumnDefs[i]->GetFieldSpec(specs[i]);
  // The password is upper-cased here as in ALTER TABLE, so its letter case does not matter between
  // the two.
  const SmallInt r = Calls.CreateTable(GetFileName(Directory), specs, Level, 1, Key,
                                       AnsiUpperCase(Password), LanguageDriver);
  // Any failure becomes -14; the session has already recorded the actual error.
  return r == 0 ? 0 : -14;
}

SmallInt TVmxSqlAlterTableCommand::ExecuteAlterTable(TVmxSqlSessionCalls& Calls) const {
  const Byte slot = OpenSlot(Calls, TableName);
  if (slot == 0) return -1;
  // A negative count is raised to 0, as converting it to an unsigned size would ask for an
  // enormous list.
  TFieldSpecList fields(std::size_t(std::max<Integer>(Calls.ColumnCount(slot), 0)));
  for (std::size_t i = 0; i < fields.size(); ++i)
    Calls.GetFieldSpec(slot, Integer(i + 1), fields[i]);
  std::string unknown;
  // The actions are tried on the descriptions in memory first, so an unknown column ends the
  // command before the table is touched.
  if (ApplyActions(fields, unknown) != 0) {
    Calls.SetError(14, unknown);
    return -60;
  }
  // Without a security clause the table's present key and password are passed on, so that the
  // restructure does not drop them.
  const Integer key = SecurityGiven ? Key : Calls.GetKey(slot);
  const std::string password = AnsiUpperCase(SecurityGiven ? Password : Calls.GetPassword(slot));
  return Calls.RestructureTable(slot, LanguageDriver, fields, Level, key, password);
}

SmallInt TVmxSqlCreateIndexCommand::ExecuteCreateIndex(TVmxSqlSessionCalls& Calls) const {
  const Byte slot = OpenSlot(Calls, TableName);
  if (slot == 0) return -1;
  return Calls.AddIndex(slot, IndexName, GetKeyExpression(), Unique);
}

SmallInt TVmxSqlDropCommand::ExecuteDrop(TVmxSqlSessionCalls& Calls) const {
  const Byte slot = OpenSlot(Calls, TableName);
  if (slot == 0) return -1;
  if (IsDropIndex()) {
    const std::string name = GetIndexFileName();
    const Integer index = Calls.FindIndexByName(slot, name);
    // The error names the file looked for, including an added .ind, rather than the name as
    // written.
    if (index < 0) {
      Calls.SetError(6, name);
      return -16;
    }
    return Calls.DeleteIndex(slot, index) == 0 ? 0 : -60;
  }
  // What reopening needs is taken before the close frees the relation.
  const std::string password = Calls.GetPassword(slot);
  const Integer key = Calls.GetKey(slot);
  const Word rights = Calls.GetRights(slot);
  // The full name serves both outcomes: deleting the files after a successful close, or reopening
  // the table after a failed one.
  const std::string fullName = Calls.GetFullName(slot);
  const SmallInt closed = Calls.CloseRelation(slot, true);
  if (closed == 0) return SmallInt(Calls.DeleteTable(fullName, password, -1, fullName, 1, key));
  // The result of reopening is not examined; the caller receives the code of the failed close.
  Calls.OpenRelation(fullName, password, false, true, true, rights, key);
  return closed;
}
