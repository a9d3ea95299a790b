/*
 * Raises database errors and maintains the collections that describe a data set's columns, indexes
 * and constraints. Field definitions are looked up through a name index that IndexOf extends
 * lazily, while StoreName, SetIndex and Notify keep it in step with renames, moves and removals or
 * drop it to be built again. The definition collections pass their changes on to the data set
 * through DefChanged, and their parameterless Update asks it to describe itself again. CreateField
 * goes the other way and turns a definition into a field attached to the data set.
 */
#include "framework/db/DB.h"

#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"

using namespace DBConsts;

const char* FieldTypeName(TFieldType t) {
  // The order must follow TFieldType, since the enumeration value is the position in this table.
  static const char* const names[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
  // A negative value becomes a huge size_t, so the one upper bound check below covers both ends.
  auto i = static_cast<size_t>(t);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

void DatabaseError(const std::string& Message, TComponent* Component) {
  if (Component && !Component->Name().empty())
    throw EDatabaseError(Component->Name() + ": " + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args, TComponent* Component) {
  DatabaseError(Format(Fmt, Args), Component);
}

std::vector<std::string> SplitFieldNames(const std::string& Names) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= allows a last pass at the very end of the text. For "A;B; C" the parts start at 0, 2
  // and 4; the last one sets start to 7, past the size of 6, and the loop ends.
  while (start <= Names.size()) {
    size_t p = Names.find(';', start);
    if (p == std::string::npos) p = Names.size();
    std::string part = Trim(std::string_view(Names).substr(start, p - start));
    if (!part.empty()) out.push_back(part);
    start = p + 1;
  }
  return out;
}

// ---- TFieldDef --------------------------------------------------------------------------------

TFieldDef::TFieldDef(TCollection* Owner) : TCollectionItem(Owner) {}

TFieldDef::TFieldDef(TFieldDefs* Owner, const std::string& Name, TFieldType DataType, Integer Size,
                     bool Required, Integer FieldNo)
    : TCollectionItem(Owner) {
  // The base constructor has already put this item into the collection, so the name is stored the
  // way a rename is. The members below are written directly and not through the setters, which
  // would call Changed for each one.
  StoreName(Name);
  FDataType = DataType;
  FSize = Size;
  if (Required) FAttributes.Include(faRequired);
  FFieldNo = FieldNo;
}

TFieldDefs* TFieldDef::Collection() const { return static_cast<TFieldDefs*>(TCollectionItem::Collection()); }

TDataSet* TFieldDef::DataSet() const {
  // The checked cast gives nullptr for a definition that has no collection or sits in one of
  // another kind, where Collection() casts unchecked.
  auto* c = dynamic_cast<TFieldDefs*>(TCollectionItem::Collection());
  return c ? c->DataSet() : nullptr;
}

void TFieldDef::StoreName(const std::string& Value) {
  // The index is told before FName changes; Renaming finds the old name in FIndexedNames, not in
  // the definition.
  if (auto* defs = dynamic_cast<TFieldDefs*>(TCollectionItem::Collection())) defs->Renaming(this, Value);
  FName = Value;
}

void TFieldDef::SetName(const std::string& Value) {
  StoreName(Value);
  Changed(false);
}

void TFieldDef::SetIndex(Integer Value) {
  // Positions change: the collection indexes its names again at the next look-up.
  if (auto* defs = dynamic_cast<TFieldDefs*>(TCollectionItem::Collection())) defs->DropNameIndex();
  TCollectionItem::SetIndex(Value);
}

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  Changed(false);
}

void TFieldDef::SetSize(Integer Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  if (Value) FAttributes.Include(faRequired); else FAttributes.Exclude(faRequired);
  Changed(false);
}

TField* TFieldDef::CreateField(TComponent* Owner) {
  TDataSet* ds = DataSet();
  // Without a data set there is no class to ask for, so such a definition ends in the same error
  // as an unknown type.
  TFieldClass cls = ds ? ds->GetFieldClass(FDataType) : TFieldClass{};
  if (!cls) DatabaseErrorFmt("Field '%s' is of an unknown type", {FName}, ds);
  TField* f = cls.Create(Owner);
  // Until the field is attached, a failure in any step here must delete it, or a half-described
  // field would stay with Owner.
  try {
    // The size is checked first because the next line writes FSize directly.
    f->CheckTypeSize(FSize);
    f->FSize = FSize;
    f->SetFieldName(FName);
    f->FDataType = FDataType;
    f->FRequired = FAttributes.Contains(faRequired);
    f->FReadOnly = FAttributes.Contains(faReadonly);
    f->FVisible = !FAttributes.Contains(faHiddenCol);
    if (FInternalCalcField) f->FFieldKind = fkInternalCalc;
    // A float field keeps its own default precision when the definition has none (0); a BCD field
    // takes the definition's value as it is, 0 included.
    if (auto* ff = dynamic_cast<TFloatField*>(f); ff && FPrecision > 0) ff->Precision = FPrecision;
    if (auto* bf = dynamic_cast<TBCDField*>(f)) bf->Precision = FPrecision;
    // Attached last, so the data set receives a field whose name, type and flags are already set.
    f->SetDataSet(ds);
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

void TFieldDef::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TFieldDef*>(Source)) {
    // The name goes through StoreName to keep the name index right; the rest is copied directly
    // and reported by a single Changed. FFieldNo is copied raw, so a 0 still means "by position"
    // in the new collection.
    StoreName(s->FName);
    FDataType = s->FDataType;
    FSize = s->FSize;
    FPrecision = s->FPrecision;
    FAttributes = s->FAttributes;
    FInternalCalcField = s->FInternalCalcField;
    FFieldNo = s->FFieldNo;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

// ---- TFieldDefs -------------------------------------------------------------------------------

TFieldDefs::TFieldDefs(TDataSet* Owner)
    : TOwnedCollection(Owner, CollectionItemClass<TFieldDef>()), FDataSet(Owner) {
  PropName = "FieldDefs";
}

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, Integer Size, bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  // The look-up ignores case, so "id" is refused when "ID" exists. AddFieldDef and SetName make no
  // such check, which is why the index has to cope with several definitions of one name.
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name}, FDataSet);
  return new TFieldDef(this, Name, DataType, Size, Required, 0);
}

// Catches up before it searches: with 5 definitions and 3 names indexed, just positions 3 and 4
// are read. Of several definitions with the same name, the one at the lowest position is returned.
Integer TFieldDefs::IndexOf(const std::string& Name) const {
  // Definitions added since the last look-up join the index first (with the names they have now).
  for (auto i = static_cast<Integer>(FIndexedNames.size()); i < Count(); ++i) {
    const std::string& name = Items(i)->Name();
    IndexName(name, i);
    FIndexedNames.push_back(name);
  }
  auto it = FNameIndex.find(Name);
  return it == FNameIndex.end() ? -1 : it->second.First;
}

void TFieldDefs::IndexName(const std::string& Name, Integer Position) const {
  // A new entry starts with a count of 0 so that the increment below serves new and known names
  // alike. If a name is held at position 4 and the definition at 1 takes it too, Count becomes 2
  // and First moves to 1.
  auto [it, added] = FNameIndex.try_emplace(Name, TNameEntry{Position, 0});
  ++it->second.Count;
  if (Position < it->second.First) it->second.First = Position;
}

void TFieldDefs::DropNameIndex() {
  // Both are cleared together: the size of FIndexedNames tells IndexOf where to resume, so names
  // left in it would never be entered in the map again.
  FNameIndex.clear();
  FIndexedNames.clear();
}

void TFieldDefs::Renaming(TFieldDef* Def, const std::string& NewName) {
  if (FIndexedNames.empty()) return;
  const Integer pos = Def->Index();
  // A definition not indexed yet joins with its new name at the next look-up.
  if (pos < 0 || pos >= static_cast<Integer>(FIndexedNames.size())) return;
  auto it = FNameIndex.find(FIndexedNames[static_cast<size_t>(pos)]);
  // The first of several of its old name: which comes next is not known here.
  if (it == FNameIndex.end() || (it->second.Count > 1 && it->second.First == pos)) {
    DropNameIndex();
    return;
  }
  // Reached when another definition can still answer for the old name or none has it. With names
  // A, B, A, renaming position 2 lowers A's count to 1 and First stays 0; renaming position 0
  // would have dropped the index above.
  if (--it->second.Count == 0) FNameIndex.erase(it);
  IndexName(NewName, pos);
  FIndexedNames[static_cast<size_t>(pos)] = NewName;
}

void TFieldDefs::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  TOwnedCollection::Notify(Item, Action);
  // A definition leaving (its own part may be gone already: its name is taken from the index).
  if (Action != cnExtracting || FIndexedNames.empty()) return;
  // At cnExtracting the item is still in the list, so its Index is valid and Count() includes it.
  const Integer pos = Item->Index();
  const auto indexed = static_cast<Integer>(FIndexedNames.size());
  if (pos < 0 || pos >= indexed) return;  // the indexed ones keep their positions
  if (pos != Count() - 1) {
    // The ones after it move up.
    DropNameIndex();
    return;
  }
  // The leaving definition is last in the list and indexed, so its name is the last of
  // FIndexedNames. If others share the name, First already points to an earlier one and stays
  // right.
  auto it = FNameIndex.find(FIndexedNames.back());
  if (it != FNameIndex.end() && --it->second.Count == 0) FNameIndex.erase(it);
  FIndexedNames.pop_back();
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  Integer i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, {Name}, FDataSet);
  return Items(i);
}

void TFieldDefs::Update() {
  if (!FUpdated && FDataSet) {
    FDataSet->InitFieldDefs();
    // Set after InitFieldDefs returns, so if that raises, the next Update asks again.
    FUpdated = true;
  }
}

// A change of a definition collection tells its data set (a table then stores its definitions
// with the form). Definitions made by hand stand as the description until the data set
// describes itself again after they were marked stale.
static bool HearsDefChanges(TDataSet* DataSet) {
  // A data set that is loading or being destroyed is not told, nor is a missing one.
  return DataSet && !DataSet->ComponentState().Contains(csLoading) &&
         !DataSet->ComponentState().Contains(csDestroying);
}

// The overload with an item is the collection's change hook; the one without parameters refreshes
// the definitions.
void TFieldDefs::Update(TCollectionItem* Item) {
  TCollection::Update(Item);
  if (HearsDefChanges(FDataSet)) FDataSet->DefChanged(this);
}

// ---- TIndexDef(s) -----------------------------------------------------------------------------

TIndexDef::TIndexDef(TCollection* Owner) : TCollectionItem(Owner) {}

void TIndexDef::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TIndexDef*>(Source)) {
    Name = s->Name;
    Fields = s->Fields;
    Expression = s->Expression;
    DescFields = s->DescFields;
    CaseInsFields = s->CaseInsFields;
    // The parameter hides the member of the same name, hence this->.
    this->Source = s->Source;
    Options = s->Options;
    GroupingLevel = s->GroupingLevel;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

TIndexDefs::TIndexDefs(TDataSet* Owner)
    : TOwnedCollection(Owner, CollectionItemClass<TIndexDef>()), FDataSet(Owner) {
  PropName = "IndexDefs";
}

void TIndexDefs::Update() {
  // FUpdated is not set here: until SetUpdated(true) is called, each Update asks the data set
  // again.
  if (!FUpdated && FDataSet) FDataSet->UpdateIndexDefs();
}

void TIndexDefs::Update(TCollectionItem* Item) {
  TCollection::Update(Item);
  if (HearsDefChanges(FDataSet)) FDataSet->DefChanged(this);
}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

void TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  TIndexDef* d = AddIndexDef();
  d->Name = Name;
  d->Options = Options;
  // For an expression index the Fields argument holds the expression text, which FieldExpression
  // later returns. Duplicate names are not checked here; IndexOf finds the first.
  if (Options.Contains(ixExpression)) d->Expression = Fields; else d->Fields = Fields;
}

Integer TIndexDefs::IndexOf(const std::string& Name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name, Name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
  Integer i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, {Name}, FDataSet);
  return Items(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
  const size_t len = Fields.size();
  // An index whose field list is exactly Fields wins over one that only starts with them.
  TIndexDef* partial = nullptr;
  for (Integer i = 0; i < Count(); ++i) {
    TIndexDef* d = Items(i);
    // An expression index has no field list to compare.
    if (d->Options.Contains(ixExpression)) continue;
    if (d->Options.Contains(ixCaseInsensitive) != CaseInsensitive) continue;
    if (AnsiSameText(d->Fields, Fields)) return d;
    // The ';' right after the prefix makes the match end at a whole field name: "ID" matches
    // "ID;Name" but not "IDX;Name". The size test comes first to keep d->Fields[len] in range. The
    // first partial match is kept while the loop goes on looking for an exact one.
    if (!partial && d->Fields.size() > len && d->Fields[len] == ';' &&
        AnsiSameText(d->Fields.substr(0, len), Fields))
      partial = d;
  }
  return partial;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
  TIndexDef* d = GetIndexForFields(Fields, false);
  // Case-sensitive indexes go first, so even a partial match among them wins over an exact
  // case-insensitive one.
  if (!d) d = GetIndexForFields(Fields, true);
  if (!d) DatabaseErrorFmt(SIndexNotFound, {Fields}, FDataSet);
  return d;
}

// ---- constraints ------------------------------------------------------------------------------

void TCheckConstraint::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TCheckConstraint*>(Source)) {
    CustomConstraint = s->CustomConstraint;
    ErrorMessage = s->ErrorMessage;
    FromDictionary = s->FromDictionary;
    ImportedConstraint = s->ImportedConstraint;
    return;
  }
  TCollectionItem::Assign(Source);
}

std::string TCheckConstraint::GetDisplayName() const {
  // The custom text comes before the imported one; with both empty the inherited name is shown.
  if (!CustomConstraint.empty()) return CustomConstraint;
  if (!ImportedConstraint.empty()) return ImportedConstraint;
  return TCollectionItem::GetDisplayName();
}

TCheckConstraints::TCheckConstraints(TPersistent* Owner)
    : TOwnedCollection(Owner, CollectionItemClass<TCheckConstraint>()) {
  PropName = "Constraints";
}
