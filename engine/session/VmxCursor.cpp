// Cursor base: handles, columns, positions, conditions and the table layer's notifications.
#include "engine/session/VmxCursor.h"

#include <array>
#include <cmath>
#include <cstring>

#include <algorithm>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxEng.h"
#include "engine/session/VmxEngInternal.h"
#include "engine/session/VmxSessionLanguage.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/SysUtils.h"

namespace {

TVmxConditionLanguage* gConditionLanguage = nullptr;

// Every registered cursor, in handle order (the flat interface keeps the handle table).
template <class F>
void ForEachCursor(F Fn) {
  // The bound is read at every step, so a cursor that Fn opens above it is still visited.
  for (SmallInt h = 1; h <= ::HighestCursorHandle(); ++h)
    if (TVmxCursor* c = ::CursorOfHandle(h)) Fn(c);
}

}  // namespace

void SetConditionLanguage(TVmxConditionLanguage* Language) { gConditionLanguage = Language; }
TVmxConditionLanguage* ConditionLanguage() {
  return gConditionLanguage != nullptr ? gConditionLanguage : &NativeConditions();
}

TVmxCursor::TVmxCursor(TVmxSession* ASession, Byte ASlot)
    : Session(ASession), Slot(ASlot), Handle(ASession->HandleOfSlot(ASlot)) {
  InstallCursorHooks();
}

TVmxCursor::~TVmxCursor() {
  UnregisterHandle();
  MarkListClear(FilterList);
  MarkListClear(MarkList);
  MarkListClear(SavedList);
}

void TVmxCursor::Open() {}

SmallInt TVmxCursor::Close() {
  Row.clear();
  SavedRow.clear();
  return 0;
}

// ---- Handles -------------------------------------------------------------------------------------

Word TVmxCursor::RegisterHandle() {
  CursorHandle = Word(RegisterCursorHandle(this));
  return CursorHandle;
}

void TVmxCursor::UnregisterHandle() {
  if (CursorHandle >= 1 && CursorHandle <= MaxHandles && ::CursorOfHandle(SmallInt(CursorHandle)) == this)
    UnregisterCursorHandle(SmallInt(CursorHandle));
  CursorHandle = 0;
}

TVmxCursor* TVmxCursor::CursorOfHandle(Integer H) {
  return H >= 1 && H <= MaxHandles ? ::CursorOfHandle(SmallInt(H)) : nullptr;
}

bool TVmxCursor::IsValidRelationHandle(TRelationHandle H) { return RelationList->IsValid(H); }

// ---- Columns -------------------------------------------------------------------------------------

SmallInt TVmxCursor::DefineColumnsEx(const std::string& ColumnTexts, const std::string& Names,
                                     const std::vector<Byte>& Slots) {
  Columns.clear();
  ++ColumnsGeneration;
  std::vector<std::string> names;
  {
    std::string list = Names;
    for (char& c : list)
      if (c == '\n') c = ',';
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = list.find(',', start);
      std::string n = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!n.empty()) names.push_back(n);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (!Trim(ColumnTexts).empty()) {
    const SmallInt e = DefineColumnTexts(ColumnTexts, Slots);
    if (e != 0) {
      Columns.clear();
      return e;
    }
  } else {
    Integer offset = 0;
    for (Byte s : Slots) {
      TVmxRelation* r = Session->RelationOfSlot(s);
      if (s == 0 || r == nullptr) continue;
      // Room for every field at once: a column moved at each growth copies its whole description.
      Columns.reserve(Columns.size() + std::size_t(std::max<int>(r->DataFile->FieldCount, 0)));
      for (int f = 1; f <= r->DataFile->FieldCount; ++f) {
        const TVmxFieldDesc& d = r->DataFile->Desc(f);
        if (!IsVisibleField(d)) continue;
        Columns.push_back(TableColumn(*r, s, f, offset));
        if (d.FieldType != vftRelation) offset += Integer(d.Size) + 1;
      }
    }
  }
  for (std::size_t i = 0; i < Columns.size() && i < names.size(); ++i) Columns[i].Desc.Name = names[i];
  NumberEqualColumnNames(Columns);
  return 0;
}

// Later columns of an equal name (identifier part, case ignored) get "_" and a running count: a
// second Name becomes Name_1, a third Name_2. The count is taken over the names as they were given,
// before any was numbered, or the third would be counted against "Name_1" and be Name_1 again.
void NumberEqualColumnNames(std::vector<TVmxColumn>& Columns) {
  const std::size_t n = Columns.size();
  std::vector<std::string> given(n);
  bool star = false;
  for (std::size_t i = 0; i < n; ++i) {
    given[i] = ExtractIdentifier(Columns[i].Desc.Name);
    star = star || (!given[i].empty() && given[i].back() == '*');
  }
  if (star || n <= 16) {
    // A trailing "*" makes a name equal to every name it begins: equal names need not be equal to
    // each other, so each is counted against every earlier one. A few columns (every table's
    // cursor, opened at each status change) are counted the same way: without a star the count of
    // earlier equal names is the place among them the sort below gives, found without the sort's
    // buffers.
    for (std::size_t i = 1; i < n; ++i) {
      int count = 0;
      for (std::size_t k = 0; k < i; ++k)
        if (CollateText(given[k], given[i]) == 0) ++count;
      if (count > 0) Columns[i].Desc.Name = given[i] + "_" + std::to_string(count);
    }
    return;
  }
  // Otherwise the collation orders the names: sorted (stably, so equal names keep the order they
  // were given), equal names lie side by side, and each one's place among them is its count. A
  // select of thousands of columns is numbered in n log n comparisons instead of n squared.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return CollateText(given[a], given[b]) < 0; });
  for (std::size_t first = 0; first < n;) {
    std::size_t next = first + 1;
    while (next < n && CollateText(given[order[first]], given[order[next]]) == 0) ++next;
    for (std::size_t k = first + 1; k < next; ++k)
      Columns[order[k]].Desc.Name = given[order[k]] + "_" + std::to_string(k - first);
    first = next;
  }
}

TVmxColumn TVmxCursor::TableColumn(TVmxRelation& R, Byte ASlot, int FieldNo, Integer Offset) {
  TVmxColumn c;
  c.Offset = Offset;
  c.Desc = R.DataFile->Desc(FieldNo);
  c.Kind = 0;
  c.ColumnSlot = ASlot;
  c.Source = SmallInt(R.DataFile->ColumnOfField(FieldNo));
  if (c.Desc.FieldType == vftEnum) R.DataFile->GetEnumValues(FieldNo, c.EnumValues);
  return c;
}

namespace {

// Field types whose values are texts, memos or binary: never the value of a numeric aggregate.
bool IsTextualType(int Type) {
  switch (Type) {
    case vftChar:
    case vftString:
    case vftMemo:
    case vftBlob:
    case vftRelation:
    case vftWideString:
    case vftWideMemo:
    case vftGUID:
      return true;
    default:
      return false;
  }
}

// Field types holding whole numbers.
bool IsWholeNumberType(int Type) {
  return Type == vftSmallInt || Type == vftByte || Type == vftInteger || Type == vftLargeInt;
}

// Whether X, rounded, is a value of the whole-number field type Type.
bool FitsWholeNumberType(int Type, Double X) {
  const Double r = std::nearbyint(X);
  switch (Type) {
    case vftSmallInt: return r >= -32768.0 && r <= 32767.0;
    case vftByte: return r >= 0.0 && r <= 255.0;
    case vftInteger: return r >= -2147483648.0 && r <= 2147483647.0;
    case vftLargeInt: return r >= -9223372036854775808.0 && r < 9223372036854775808.0;
    default: return false;
  }
}

}  // namespace

SmallInt TVmxCursor::DefineColumnTexts(const std::string& ColumnTexts, const std::vector<Byte>& Slots) {
  TVmxServices* sv = Session->Services.get();
  TVmxCoreCoder* coder = sv != nullptr ? sv->Coder : nullptr;
  TVmxCoreSolver* solver = sv != nullptr ? sv->Solver : nullptr;
  auto* vars = sv != nullptr ? dynamic_cast<TVmxVariables*>(sv->Variables) : nullptr;
  if (coder == nullptr || solver == nullptr) {
    Session->Fail(98, "");
    return -46;
  }
  // The texts see the tables of the cursor as linked ones while they are compiled.
  const TVmxTableSet keepLinked = Session->LinkedTables;
  Session->LinkedTables = 0;
  for (Byte s : Slots)
    if (s != 0) IncludeTable(Session->LinkedTables, s);
  SmallInt result = 0;
  Integer offset = 0;
  std::size_t start = 0;
  while (result == 0 && start < ColumnTexts.size()) {
    std::size_t end = ColumnTexts.find('\n', start);
    if (end == std::string::npos) end = ColumnTexts.size();
    std::string text = Trim(ColumnTexts.substr(start, end - start));
    start = end + 1;
    if (text.empty()) continue;
    if (text.size() > 255) text.resize(255);
    TVmxTableSet used = 0;
    std::string code;
    const SmallInt compiled = coder->Compile(0, Handle, Cp1252ToUtf16(text), used, code);
    if (compiled != 0 || code.empty()) {
      Session->Fail(compiled != 0 ? -compiled : 25, text);  // the column that does not compile
      result = -46;
      break;
    }
    TVmxVariant value;
    const SmallInt evaluated = solver->EvaluateTo(code, value);
    if (evaluated > 0) {
      Session->Fail(evaluated, "");
      result = -46;
      break;
    }
    const Byte op = Byte(code[0]);
    TVmxRelation* fieldTable = nullptr;
    int fieldNo = 0;
    if (op == opField && code.size() == 4) {
      fieldTable = Session->RelationOfSlot(Byte(code[1]));
      fieldNo = LeGetSmallInt(reinterpret_cast<const Byte*>(code.data()) + 2);
      if (fieldTable != nullptr && (fieldNo < 1 || fieldNo > fieldTable->DataFile->FieldCount)) fieldTable = nullptr;
    }
    // An aggregate is a hidden variable: its reference alone, or (as SQL passes its computed
    // columns) in brackets. Anything more around it makes an expression column.
    Word varNo = 0;
    if (op == opVar && code.size() == 3)
      varNo = LeGetWord(reinterpret_cast<const Byte*>(code.data()) + 1);
    else if (op == opOpen && code.size() == 5 && Byte(code[1]) == opVar && Byte(code[4]) == opClose)
      varNo = LeGetWord(reinterpret_cast<const Byte*>(code.data()) + 2);
    auto* aggregate = varNo != 0 && vars != nullptr && vars->IsAggregateVar(varNo)
                          ? dynamic_cast<TVmxDefVariable*>(vars->EntryObject(varNo))
                          : nullptr;
    TVmxColumn c;
    if (fieldTable != nullptr) {
      c = TableColumn(*fieldTable, Byte(code[1]), fieldNo, offset);
    } else if (aggregate != nullptr && aggregate->Name.size() >= 3) {
      result = DefineAggregate(*aggregate, text, c);
      if (result != 0) break;
    } else {
      // A value of no type (null) gets the layout that holds any value as text.
      const SmallInt type = value.VType == vtVmxNull || value.VType == vtVmxEmpty ? vtVmxWideString : value.VType;
      c.Kind = 1;
      c.Desc.FieldType = Byte(type);
      c.Desc.Flags = vffFormula;
      c.Desc.Size = type == vtVmxReal ? 7 : 255;
    }
    if (c.Kind != 0) {
      c.Offset = offset;
      c.Code = code;
      c.Desc.Marker = 1;
      c.Desc.Width = 12;
      c.Desc.Name = "Column" + std::to_string(Columns.size() + 1);
    }
    if (c.Desc.FieldType != vftRelation) offset += Integer(c.Desc.Size) + 1;
    Columns.push_back(std::move(c));
  }
  Session->LinkedTables = keepLinked;
  return result;
}

SmallInt TVmxCursor::DefineAggregate(const TVmxDefVariable& Aggregate, const std::string& Text, TVmxColumn& C) {
  TVmxCoreSolver& solver = *Session->Services->Solver;
  // The variable's name is its code: the aggregate's kind, its group and the argument's code.
  const std::string& own = Aggregate.Name;
  const Byte kind = Byte(own[0]);
  const std::string argument = own.substr(2);
  TVmxRelation* fieldTable = nullptr;
  int fieldNo = 0;
  if (argument.size() == 4 && Byte(argument[0]) == opField) {
    fieldTable = Session->RelationOfSlot(Byte(argument[1]));
    fieldNo = LeGetSmallInt(reinterpret_cast<const Byte*>(argument.data()) + 2);
    if (fieldTable != nullptr && (fieldNo < 1 || fieldNo > fieldTable->DataFile->FieldCount)) fieldTable = nullptr;
  }
  TVmxVariant value;
  Word level = 0;
  Integer pos = 3;
  const SmallInt e = solver.Evaluate(0, own, level, value, -1, nullptr, ModeFull, pos);
  if (e > 0) {
    Session->Fail(e, "");
    return -46;
  }
  if (kind != opCount) {
    // A null value tells nothing of the argument's type; the field it reads does.
    const bool numeric = value.VType == vtVmxReal || value.VType == vtVmxInteger || value.VType == vtVmxLargeInt ||
                         (value.VType == vtVmxNull &&
                          (fieldTable == nullptr || !IsTextualType(fieldTable->DataFile->Desc(fieldNo).FieldType)));
    if (!numeric) {
      Session->Fail(139, Text);
      return -46;
    }
  }
  Byte type = vftFloat;
  if (kind != opSum && kind != opCount && kind != opAvg && fieldTable != nullptr) {
    type = fieldTable->DataFile->Desc(fieldNo).FieldType;
    if (type == vftAutoInc || type == vftLink) type = vftInteger;
    if (type == vftEnum) fieldTable->DataFile->GetEnumValues(fieldNo, C.EnumValues);
  }
  C.Kind = 2;
  C.Desc.FieldType = type;
  C.Desc.Flags = vffFormula | (type != vftDate ? vffNullMarker : 0);
  C.Desc.Size = Word(FieldTypeSize(type, 3) - (type == vftDate ? 1 : 0));
  return 0;
}

SmallInt TVmxCursor::ColumnByName(const std::string& AName) const {
  std::string name = AName;
  if (!name.empty() && name[0] == '$') name.erase(0, 1);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const long n = std::stol(name);
    return n >= 1 && n <= long(Columns.size()) ? SmallInt(n) : SmallInt(-10);
  }
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) {
    const std::string table = name.substr(0, dot) + ".dat", col = name.substr(dot + 1);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      const TVmxColumn& c = Columns[i];
      if (CollateText(ExtractIdentifier(c.Desc.Name), col) != 0) continue;
      if (c.Kind != 0) return SmallInt(i + 1);
      TVmxRelation* r = Session->RelationOfSlot(Byte(c.ColumnSlot));
      if (r != nullptr && CollateText(r->DataFile->FileName, table) == 0) return SmallInt(i + 1);
    }
    return -10;
  }
  for (std::size_t i = 0; i < Columns.size(); ++i)
    if (CollateText(ExtractIdentifier(Columns[i].Desc.Name), name) == 0) return SmallInt(i + 1);
  return -10;
}

void TVmxCursor::GetColumnName(int Column, std::string& Name) const {
  Name = Column >= 1 && Column <= ColumnCount() ? ExtractIdentifier(Columns[std::size_t(Column - 1)].Desc.Name)
                                                : std::string();
}

const TVmxColumn* TVmxCursor::ColumnAt(int Column) const {
  return Column >= 1 && Column <= ColumnCount() ? &Columns[std::size_t(Column - 1)] : nullptr;
}

TVmxRelation* TVmxCursor::TableOf(const TVmxColumn& C) const {
  return C.Kind == 0 ? Session->RelationOfSlot(Byte(C.ColumnSlot)) : nullptr;
}

TVmxFieldDesc TVmxCursor::ColumnDesc(int Column) const {
  const TVmxColumn* c = ColumnAt(Column);
  return c != nullptr ? c->Desc : TVmxFieldDesc();
}

Integer TVmxCursor::ColumnOffset(int Column) const {
  const TVmxColumn* c = ColumnAt(Column);
  return c != nullptr ? c->Offset : -10;
}

Integer TVmxCursor::ColumnSize(int Column) const {
  const TVmxColumn* c = ColumnAt(Column);
  if (c == nullptr) return -10;
  return c->Desc.FieldType == vftRelation ? 0 : Integer(c->Desc.Size) + 1;
}

Integer TVmxCursor::RowSizeOfColumns() const {
  return Columns.empty() ? 0 : Columns.back().Offset + ColumnSize(ColumnCount());
}

void TVmxCursor::GetColumnOrigin(int Column, std::string& TableName, std::string& FieldName) const {
  TableName.clear();
  FieldName.clear();
  const TVmxColumn* c = ColumnAt(Column);
  TVmxRelation* r = c != nullptr ? TableOf(*c) : nullptr;
  if (r == nullptr) return;
  GetTableFileName(*r, TableName);
  r->GetColumnName(c->Source, FieldName);
}

void TVmxCursor::GetQualifiedColumnName(int Column, std::string& Name) const {
  Name.clear();
  const TVmxColumn* c = ColumnAt(Column);
  TVmxRelation* r = c != nullptr ? TableOf(*c) : nullptr;
  if (r == nullptr) return;
  std::string column;
  r->GetTableName(Name);
  GetColumnName(Column, column);
  Name += "." + column;
}

SmallInt TVmxCursor::GetColumnSpec(int Column, TFieldSpec& Spec) const {
  Spec = TFieldSpec();
  const TVmxColumn* c = ColumnAt(Column);
  if (c == nullptr) return -10;
  if (TVmxRelation* r = TableOf(*c)) {
    r->GetFieldSpec(c->Source, Spec);
    std::string name;
    GetColumnName(Column, name);
    SetSpecText(Spec.Name, sizeof Spec.Name, name.substr(0, 40));
  } else {
    FieldDescToFieldSpec(c->Desc, Spec);
    SetSpecText(Spec.Spec, sizeof Spec.Spec, c->EnumValues);
  }
  Spec.Number = SmallInt(Column);
  return 0;
}

SmallInt TVmxCursor::FindEnumValue(int Column, const std::string& Text) const {
  const TVmxColumn* c = ColumnAt(Column);
  TVmxRelation* r = c != nullptr ? TableOf(*c) : nullptr;
  return r != nullptr ? SmallInt(r->FindEnumValue(c->Source, Text)) : SmallInt(-10);
}

SmallInt TVmxCursor::GetLinkText(const Byte* Buffer, int Column, int MaxLen, std::string& Dest) {
  Dest.clear();
  const TVmxColumn* c = ColumnAt(Column);
  if (c == nullptr) return -10;
  TVmxRelation* r = TableOf(*c);
  if (r == nullptr || c->Desc.FieldType != vftLink) return -7;
  // The link target as the table knows it now: the network may have changed since the columns
  // were defined.
  TVmxFieldDesc d;
  r->GetFieldDesc(c->Source, d);
  if (!RelationList->IsValid(d.LinkHandle)) return 0;
  std::vector<Byte> current;
  if (Buffer == nullptr) {
    current.assign(std::size_t(std::max<Integer>(RowSizeOfColumns(), 1)), 0);
    GetRow(current.data());
    Buffer = current.data();
  }
  bool notNull = false;
  Integer id = 0;
  if (GetColumnValue(Buffer, Column, notNull, 0, &id, 1) != 0 || !notNull || id == 0) return 0;
  RelationList->GetRelation(d.LinkHandle)->GetLinkText(id, Dest);
  if (MaxLen >= 0 && Dest.size() > std::size_t(MaxLen)) Dest.resize(std::size_t(MaxLen));
  return 0;
}

bool TVmxCursor::SameRow(const Byte* Row1, const Byte* Row2) {
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    const TVmxColumn& c = Columns[i];
    TVmxRelation* r = c.Kind == 0 ? TableOf(c) : Session->RelationOfSlot(Slot);
    const Integer size = ColumnSize(int(i + 1));
    if (size == 0) continue;
    if (r == nullptr) {
      if (std::memcmp(Row1 + c.Offset, Row2 + c.Offset, std::size_t(size)) != 0) return false;
      continue;
    }
    if (r->CompareKeyPart(Row1 + c.Offset, Row2 + c.Offset, c.Desc.FieldType, Word(size)) != 0) return false;
  }
  return true;
}

// ---- Positions -----------------------------------------------------------------------------------

Integer TVmxCursor::VisibleRecordCount() { return OrderKind == 1 ? FilterList.Count : RecordCount(); }

Integer TVmxCursor::Position() {
  if (OrderKind == 0) return RecNo();
  if (OrderKind == 1) {
    const Integer i = MarkListIndexOf(FilterList, RecNo());
    return i < 0 ? -1 : i + 1;
  }
  return -1;
}

Integer TVmxCursor::RecNoAtPosition(Integer APosition) {
  Integer recNo = 0;
  if (OrderKind == 0) recNo = APosition;
  else if (OrderKind == 1 && APosition >= 1 && APosition <= FilterList.Count)
    recNo = MarkListGet(FilterList, APosition - 1);
  if (recNo <= 0) return -1;
  // A browser's GoToRecNo stops at the last record: a place past the end is no place.
  return GoToRecNo(recNo) == recNo ? APosition : -1;
}

bool TVmxCursor::IsEditingRecord(TRelationHandle AHandle, Integer ARecNo) {
  return EditCount > 0 && AHandle == Handle && ARecNo == RecNo();
}

Byte TVmxCursor::CompareFlags(Word Mode) {
  return Byte(((Mode & 0x10) == 0 ? 1 : 0) | ((Mode & 0x20) != 0 ? 2 : 0));
}

void TVmxCursor::CheckTablesForChanges() {
  const TVmxTableSet all = ReadTables | WatchTables;
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (!TableInSet(s, all) || !Session->IsOpenSlot(s)) continue;
    Session->RelationOfSlot(s)->CheckForChanges();
  }
}

void TVmxCursor::DefineColumnAliases() {
  auto* vars = Session->Services ? dynamic_cast<TVmxVariables*>(Session->Services->Variables) : nullptr;
  if (vars == nullptr) return;
  for (int i = 1; i <= ColumnCount(); ++i) {
    const TVmxColumn& c = Columns[std::size_t(i - 1)];
    std::string name, code;
    GetColumnName(i, name);
    if (TVmxRelation* r = TableOf(c)) {
      TVmxCoder::FieldRefCode(Byte(c.ColumnSlot), SmallInt(r->FieldNoOfColumn(c.Source)), code);
    } else if (c.Kind == 1) {
      code = c.Code;
    } else {
      continue;
    }
    vars->AddColumnAlias(name, code);
  }
}

void TVmxCursor::ClearColumnAliases() {
  if (auto* vars = Session->Services ? dynamic_cast<TVmxVariables*>(Session->Services->Variables) : nullptr)
    vars->ClearColumnAliases();
}

SmallInt TVmxCursor::CompileCondition(std::string& Code, const std::u16string& Text) {
  TVmxConditionLanguage* lang = ConditionLanguage();
  if (lang == nullptr) {
    Session->Fail(98, "");
    return -44;
  }
  const TRelationHandle previous = Session->CurrentHandle();
  ActivateRelation(Handle);
  Session->Services->ErrorCode = 0;
  DefineColumnAliases();
  const SmallInt compiled = lang->CompileCondition(*Session, Slot, Text, Code);
  ClearColumnAliases();
  // A text that compiles may still compare values of different types or miss an operand: such a
  // condition would fail on every record, so it is refused now rather than match nothing.
  const SmallInt checked = compiled == 0 ? lang->CheckCondition(*Session, Slot, Code) : 0;
  Session->SetCurrentRelation(previous);
  if (compiled != 0 || checked != 0) {
    Code.clear();
    Session->Fail(compiled != 0 ? compiled : checked, "");
    // A compile error answers its own number, a condition that cannot be evaluated -44.
    return compiled != 0 ? compiled : SmallInt(-44);
  }
  return 0;
}

Integer TVmxCursor::MarkWhere(const std::u16string& Condition, SmallInt Mode, const TVmxProgress& Progress) {
  TVmxRelation* r = Session->RelationOfSlot(Slot);
  if (r == nullptr) return -17;
  r->SaveState();
  const TRelationHandle previous = Session->CurrentHandle();
  ActivateRelation(Handle);
  std::string code;
  const Integer result = CompileCondition(code, Condition) != 0 ? -44 : MarkByCode(code, Mode, Progress);
  r->RestoreState();
  Session->SetCurrentRelation(previous);
  return result;
}

void TVmxCursor::StoreComputedValue(const TVmxColumn& C, const TVmxVariant& Value, Byte* Buffer) const {
  Byte* dest = Buffer + C.Offset;
  std::memset(dest, 0, std::size_t(C.Desc.Size) + 1);
  const bool textColumn = C.Desc.FieldType == vftString || C.Desc.FieldType == vftWideString;
  const bool isNumber = Value.VType == vtVmxReal || Value.VType == vtVmxInteger || Value.VType == vtVmxLargeInt;
  if (textColumn && isNumber) {
    // A number in a text column (the column's type came from another record) keeps its text.
    const Double x = Value.VType == vtVmxInteger    ? Double(Value.DataLo)
                     : Value.VType == vtVmxLargeInt ? Double(Value.AsInt64())
                                                    : Value.AsReal();
    TVmxVariant text;
    VmxVarSetWideStr(text, Cp1252ToUtf16(FloatToPlainStr(x)));
    StoreValueBytes(C.Desc, 3, text, false, dest);
    return;
  }
  StoreValueBytes(C.Desc, 3, Value, VmxVarIsNull(Value), dest);
}

SmallInt TVmxCursor::EvaluateColumnInto(int Column, Byte* Buffer) {
  const TVmxColumn* c = ColumnAt(Column);
  if (c == nullptr || c->Kind == 0) return -10;
  TVmxCoreSolver* solver = Session->Services ? Session->Services->Solver : nullptr;
  TVmxVariant v;
  VmxVarSetNull(v);
  const SmallInt e = solver == nullptr ? SmallInt(98) : solver->EvaluateTo(c->Code, v);
  if (e > 0) VmxVarSetNull(v);
  StoreComputedValue(*c, v, Buffer);
  return e > 0 ? e : SmallInt(0);
}

SmallInt TVmxCursor::ComputedColumnValue(const Byte* Buffer, int Column, bool& NotNull, int MaxLen, void* Dest,
                                         int Kind) const {
  NotNull = false;
  const TVmxColumn* c = ColumnAt(Column);
  if (c == nullptr || c->Kind == 0) return -10;
  bool isNull = false;
  if (c->Desc.FieldType == vftEnum && (Kind == 3 || Kind == 4)) {
    // An aggregate over an Enum field: the name of its value in the field's value list.
    Byte v[VmxValueBufferSize];
    FieldBytesToValueData(c->Desc, 3, Buffer + c->Offset, v, isNull);
    std::string name;
    std::size_t from = 0;
    for (int n = 1; !isNull && v[0] != 0 && from <= c->EnumValues.size(); ++n) {
      const std::size_t comma = std::min(c->EnumValues.find(',', from), c->EnumValues.size());
      if (n == v[0]) {
        name = EnumValueName(std::string_view(c->EnumValues).substr(from, comma - from));
        break;
      }
      from = comma + 1;
    }
    PutValueText(name, Kind, MaxLen, Dest);
    NotNull = !name.empty();
    return 0;
  }
  // The value is kept in the engine's own form (a double, not the oldest format's real).
  if (!FieldDataToValue(Buffer + c->Offset, c->Desc, 3, Kind, isNull, MaxLen, Dest)) return -203;
  NotNull = !isNull;
  return 0;
}

// ---- Transfers ----------------------------------------------------------------------------------

Integer TVmxCursor::BeginRead(const std::string& Name, bool Memo) {
  if (TransferColumn != 0) return -55;
  const SmallInt c = ColumnByName(Name);
  if (c < 0) return -10;
  std::string data;
  const SmallInt e = Memo ? ReadMemo(Columns[std::size_t(c - 1)].Source, data) : ReadBlob(Columns[std::size_t(c - 1)].Source, data);
  if (e != 0) return e;
  TransferColumn = c;
  TransferWriting = false;
  TransferData = std::move(data);
  TransferPos = 0;
  return Integer(TransferData.size());
}

Integer TVmxCursor::BeginBlobRead(const std::string& Name) { return BeginRead(Name, false); }
Integer TVmxCursor::BeginMemoRead(const std::string& Name) { return BeginRead(Name, true); }

Integer TVmxCursor::ReadTransferChunk(void* Buffer, Integer Count) {
  if (TransferColumn == 0) return -56;
  if (TransferWriting) return -55;
  const Integer n = std::max<Integer>(0, std::min<Integer>(Count, Integer(TransferData.size()) - TransferPos));
  if (n > 0) std::memcpy(Buffer, TransferData.data() + TransferPos, std::size_t(n));
  TransferPos += n;
  return n;
}

SmallInt TVmxCursor::EndTransferRead() {
  TransferColumn = 0;
  TransferWriting = false;
  TransferData.clear();
  TransferPos = 0;
  return 0;
}

// ---- Batch append -------------------------------------------------------------------------------

Integer TVmxCursor::AppendFrom(const std::vector<SmallInt>& Map, const TVmxProgress& Progress, bool InTransaction,
                               Word Mode) {
  TVmxRelation* t = Session->CurrentRelation();
  if (t == nullptr) return -17;
  t->SaveState();
  Session->Cancelled = false;
  if (Progress) Progress(0, VisibleRecordCount());
  Integer status = 0, count = 0;
  // Taking the write lock follows what other connections changed (their records, keys and counts
  // must be known before this connection writes). Under the lock nobody else writes, so the lock
  // calls nested in the appends need not test for changes: following stops until the batch ends.
  const bool locked = t->LockWrite() == 0;
  const bool tracked = t->TracksChanges;
  t->TracksChanges = false;
  if (!locked) status = -47;
  if (locked && InTransaction) t->StartTransaction();
  if (locked) t->DataFile->ReadRecordCount();
  std::vector<Byte> row(RowSize);
  for (SmallInt r = locked ? First() : SmallInt(-11); r == 1 || r == 0; r = MoveBy(1)) {
    if (Mode != 1) break;
    GetRow(row.data());
    t->DataFile->ClearRecord();
    for (std::size_t tc = 0; tc < Map.size() && status == 0; ++tc) {
      const SmallInt sc = Map[tc];
      const int col = int(tc + 1);
      if (sc < 1 || sc > ColumnCount() || col > t->ColumnCount()) continue;
      const int tf = t->DataFile->FieldNoOfColumn(col);
      const int tt = t->DataFile->Desc(tf).FieldType;
      const TVmxColumn& src = Columns[std::size_t(sc - 1)];
      if (tt == vftAutoInc || tt == vftLink || tt == vftRelation) continue;
      std::string text;
      if (tt == vftMemo || tt == vftWideMemo) {
        if (src.Desc.FieldType == vftMemo) ReadMemo(src.Source, text);
        else if (src.Desc.FieldType == vftWideMemo || src.Desc.FieldType == vftBlob) ReadBlob(src.Source, text);
        else GetFieldText(src.Desc.Name, 255, text);
        if (!text.empty()) {
          const Integer e = tt == vftMemo ? t->WriteMemo(t->RecordBuffer(), col, text) : t->WriteBlob(t->RecordBuffer(), col, text);
          if (e != 0) status = -25;
        }
      } else if (tt == vftBlob) {
        if (src.Desc.FieldType == vftBlob && ReadBlob(src.Source, text) == 0 && !text.empty() &&
            t->WriteBlob(t->RecordBuffer(), col, text) != 0)
          status = -25;
      } else if (src.Desc.FieldType == vftFloat && IsWholeNumberType(tt)) {
        // A number reaches a number field as a number: its text ("11.000000000000") is no
        // integer. It is rounded; one the field cannot hold leaves the field empty.
        bool notNull = false;
        Double x = 0;
        GetColumnValue(row.data(), sc, notNull, int(sizeof x), &x, VmxValue::Float);
        if (notNull && FitsWholeNumberType(tt, x)) {
          TVmxVariant v;
          VmxVarSetReal(v, x);
          StoreValueBytes(t->DataFile->Desc(tf), t->DataFile->Level, v, false,
                          t->RecordBuffer() + t->DataFile->FieldOffset(tf));
        }
      } else {
        bool notNull = false;
        char buf[256] = {};
        GetColumnValue(row.data(), sc, notNull, 255, buf, 4);
        const std::string value(buf + 1, std::size_t(Byte(buf[0])));
        if (notNull) t->DataFile->SetFieldText(t->RecordBuffer(), tf, value);
      }
    }
    if (status != 0) break;
    t->DrawAutoIncValue();
    if (!t->DataFile->Formulas.empty()) t->CalcFormulaFields(nullptr, false);
    if (t->AppendRecord(false, CursorHandle) != 0) {
      status = -25;
      break;
    }
    ++count;
    if (Progress && count % ProgressStep(VisibleRecordCount()) == 0 &&
        Progress(count, VisibleRecordCount()) != 0)
      Session->Cancelled = true;
    if (Session->Cancelled) break;
  }
  if (locked) {
    t->FlushChanges(true);
    if (count > 0) NotifyTableChanged(Word(Session->Number()), t->Slot, 0);
    if (status != 0 || Session->Cancelled) {
      if (InTransaction) t->RollbackTransaction();
      if (Session->Cancelled && status == 0) {
        Session->Fail(114, "");
        status = -114;
      }
    } else if (Progress) {
      Progress(100, 100);
    }
    if (InTransaction && t->CommitTransaction() != 0 && status == 0) status = -25;
    t->UnlockWrite();
    // Records whose files could not be synced to the file server were taken back.
    if (t->TakeWriteLost() && status == 0) status = -25;
  }
  t->TracksChanges = tracked;
  t->RestoreState();
  Session->Cancelled = false;
  return status != 0 ? status : count;
}

// ---- Notifications -------------------------------------------------------------------------------

void NotifyTableChanged(Word SessionNo, Word ASlot, Word ExceptCursor) {
  ForEachCursor([&](TVmxCursor* c) {
    if (c->CursorHandle == ExceptCursor || c->Session->Number() != SmallInt(SessionNo)) return;
    if (!TableInSet(ASlot, c->ReadTables) && !TableInSet(ASlot, c->WatchTables)) return;
    // A detail follows its master: while the master over the same table edits or has no record,
    // the detail's records are the master's business.
    if (c->IsDetail) {
      TVmxCursor* master = TVmxCursor::CursorOfHandle(c->MasterCursor);
      if (master != nullptr && master->Slot == ASlot && (master->RecNo() <= 0 || master->EditCount > 0)) return;
    }
    c->Changed = true;
  });
}

void BroadcastRecordMoved(TRelationHandle Handle, Integer NewRecNo, Integer OldRecNo, Word ExceptCursor) {
  ForEachCursor([&](TVmxCursor* c) {
    if (ExceptCursor != 0 && c->CursorHandle == ExceptCursor) return;
    c->RecordMoved(Handle, NewRecNo, OldRecNo);
    // The flat interface's callback tells the data set over the cursor.
    if (c->Handle != Handle) return;
    if (TVmxRecordMovedCallback cb = FlatRecordMovedCallback(SmallInt(c->CursorHandle)))
      cb(c->Session->Number(), SmallInt(c->CursorHandle), NewRecNo, OldRecNo);
  });
}

void BroadcastTableCleared(TRelationHandle Handle) {
  ForEachCursor([&](TVmxCursor* c) { c->TableCleared(Handle); });
}

void CheckIndexInUse(Word SessionNo, Word ASlot, Integer Index, bool& Allowed) {
  ForEachCursor([&](TVmxCursor* c) {
    if (!Allowed || c->Session->Number() != SmallInt(SessionNo) || c->Slot != ASlot) return;
    if (c->OrderKind != 2 || c->OrderIndex != Index) return;
    TVmxRelation* r = c->Session->RelationOfSlot(c->Slot);
    const TIndexFile* idx = r != nullptr && Index >= 0 && Index < MaxRelationIndexes ? r->Indexes[std::size_t(Index)]
                                                                                     : nullptr;
    c->Session->Fail(116, idx != nullptr ? idx->FileName : std::string());
    Allowed = false;
  });
}

void IndexDeleted(Word SessionNo, Word ASlot, Integer Index) {
  ForEachCursor([&](TVmxCursor* c) {
    if (c->Session->Number() != SmallInt(SessionNo) || c->Slot != ASlot) return;
    if (c->OrderKind == 2 && c->OrderIndex > Index) --c->OrderIndex;
  });
}

void RefreshAllCursors() {
  ForEachCursor([&](TVmxCursor* c) { c->Resync(); });
}

void InstallCursorHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  TableChangedHook = [](Word S, Word Sl, Word Except) { NotifyTableChanged(S, Sl, Except); };
  RecordMovedHook = [](TRelationHandle H, Integer Gap, Integer Old) { BroadcastRecordMoved(H, Gap, Old); };
  TableEmptiedHook = [](TRelationHandle H) { BroadcastTableCleared(H); };
}
