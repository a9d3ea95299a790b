// Column types and their mappings, the engine field definitions that mirror the framework's, the
// three field classes the data sets create, and the blob stream over a record buffer's blob cache.
#include <algorithm>
#include <cstring>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/dataset/VmxDataSetText.h"

using VmxDataSetText::ToWide;
using VmxDataSetText::FromWide;

// ---- Column types --------------------------------------------------------------------------------------

TFieldType VmxDataTypeToFieldType(TVmxDataType Type) {
  // Several engine types share one framework type, so going there and back can lose the exact
  // type: dtByte becomes ftSmallint, which comes back as dtSmallInt, and dtWideMemo becomes
  // ftBlob, which comes back as dtBlob. TVmxFieldDef therefore stores the engine type beside the
  // framework definition.
  switch (Type) {
    case dtString: case dtEnum: case dtLink: case dtRelation: return ftString;
    case dtInteger: return ftInteger;
    case dtSmallInt: case dtByte: return ftSmallint;
    case dtFloat: return ftFloat;
    case dtBoolean: return ftBoolean;
    case dtDate: return ftDate;
    case dtMemo: return ftMemo;
    case dtAutoInc: return ftAutoInc;
    case dtBlob: case dtWideMemo: return ftBlob;
    case dtTime: return ftTime;
    case dtDateTime: return ftDateTime;
    case dtWideString: return ftWideString;
    case dtLargeInt: return ftLargeint;
    case dtGuid: return ftGuid;
    case dtUnknown: break;
  }
  return ftUnknown;
}

// Narrows the framework's types to what the engine can store. ftWord widens to dtInteger because
// values above 32767 do not fit a signed 16-bit column, and ftCurrency and ftBCD become plain
// floats. A type without a counterpart gives dtUnknown, not an error.
TVmxDataType FieldTypeToVmxDataType(TFieldType Type) {
  switch (Type) {
    case ftString: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger: case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo: case ftFmtMemo: return dtMemo;
    case ftWideString: return dtWideString;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    default: return dtUnknown;
  }
}

// Translates the engine's own column codes; TVmxQuery::SetParamsInEngine sends codes of the same
// numbering. Codes without a case, 6 among them, come out as dtDate, so a new engine type needs
// its own case here.
TVmxDataType EngineTypeToVmxDataType(Integer EngineType) {
  switch (EngineType) {
    case 1: return dtString;
    case 16: return dtInteger;
    case 2: return dtSmallInt;
    case 3: return dtFloat;
    case 4: return dtByte;
    case 5: return dtBoolean;
    case 7: return dtMemo;
    case 8: return dtEnum;
    case 9: return dtAutoInc;
    case 10: return dtLink;
    case 11: return dtBlob;
    case 12: return dtRelation;
    case 13: return dtTime;
    case 17: return dtDateTime;
    case 18: return dtWideString;
    case 19: return dtWideMemo;
    case 20: return dtLargeInt;
    case 21: return dtGuid;
    default: return dtDate;
  }
}

// ---- TVmxFieldDef ----------------------------------------------------------------------------------------

TVmxFieldDef::TVmxFieldDef(TCollection* Collection, Integer DefID) : TCollectionItem(nullptr) {
  // A negative DefID asks for a new framework definition, as Add does; otherwise the item attaches
  // to the existing definition with that ID, as Items does. Without a data set no definition can
  // be made, and the negative ID stays, for which FindDef returns nullptr.
  auto* Owner = dynamic_cast<TVmxFieldDefs*>(Collection);
  TFieldDefs* Defs = Owner && Owner->DataSet() ? Owner->DataSet()->FieldDefs() : nullptr;
  if (DefID < 0 && Defs)
    FDefID = Defs->AddFieldDef()->ID();
  else
    FDefID = DefID;
  // Joins the collection only now: the framework def exists before anyone looks at the item.
  SetCollection(Collection);
  // FindDef is tested first because DataTypeVmx throws when the definition is missing.
  if (FindDef() && DataTypeVmx() == dtAutoInc) Specification = "$1";
}

// Item and framework definition die together: deleting an item also removes its column from the
// data set's definitions.
TVmxFieldDef::~TVmxFieldDef() {
  // The def is looked up while the item still knows its collection; the item then leaves the
  // collection before its def goes, so the collection never holds an item without its def.
  TFieldDef* Def = FindDef();
  SetCollection(nullptr);
  delete Def;
}

TFieldDefs* TVmxFieldDef::FrameworkDefs() const {
  auto* Owner = dynamic_cast<TVmxFieldDefs*>(Collection());
  return Owner && Owner->DataSet() ? Owner->DataSet()->FieldDefs() : nullptr;
}

// Looks the definition up by ID on each call instead of keeping a pointer, so an item whose
// definition has been deleted elsewhere gets nullptr and not a dangling pointer. FieldDef is the
// variant for callers that cannot go on without one: it throws.
TFieldDef* TVmxFieldDef::FindDef() const {
  TFieldDefs* Defs = FrameworkDefs();
  return Defs ? static_cast<TFieldDef*>(Defs->FindItemID(FDefID)) : nullptr;
}

TFieldDef* TVmxFieldDef::FieldDef() const {
  TFieldDef* Def = FindDef();
  if (!Def) throw EDatabaseError("FieldDef does not exist.");
  return Def;
}

// The framework definition has the last word on the type, the stored engine type only refines it.
// A stored dtByte survives while the definition says ftSmallint; once someone sets the definition
// to ftInteger the two disagree and the stored type becomes dtInteger. Throws when the definition
// is gone.
TVmxDataType TVmxFieldDef::DataTypeVmx() {
  TFieldType Type = FieldDef()->DataType();
  if (VmxDataTypeToFieldType(FDataTypeVmx) != Type) FDataTypeVmx = FieldTypeToVmxDataType(Type);
  return FDataTypeVmx;
}

// Keeps the exact type as well as setting the framework's, so a dtWideMemo is still told from a
// dtBlob although both definitions say ftBlob.
void TVmxFieldDef::SetDataTypeVmx(TVmxDataType Value) {
  FDataTypeVmx = Value;
  FieldDef()->SetDataType(VmxDataTypeToFieldType(Value));
}

std::string TVmxFieldDef::GetDisplayName() const {
  if (TFieldDef* Def = FindDef()) return Def->DisplayName();
  return TCollectionItem::GetDisplayName();
}

void TVmxFieldDef::SetDisplayName(const std::string& Value) {
  if (TFieldDef* Def = FindDef()) Def->SetName(Value);
  TCollectionItem::SetDisplayName(Value);
}

// Moves the item and its definition together, which keeps the equal positions that the quick
// lookup in Items relies on.
void TVmxFieldDef::SetIndex(Integer Value) {
  TCollectionItem::SetIndex(Value);
  if (TFieldDef* Def = FindDef()) Def->SetIndex(Value);
}

// Accepts a framework definition or another item. Only an item can hand over the exact engine
// type, field number, expression and specification; from a framework definition the engine type
// has to be derived. The item keeps its own FDefID in both cases, since the values are copied into
// its own definition.
void TVmxFieldDef::Assign(TPersistent* Source) {
  if (auto* Def = dynamic_cast<TFieldDef*>(Source)) {
    TCollection* C = Collection();
    if (C) C->BeginUpdate();
    try {
      TFieldDef* Mine = FieldDef();
      Mine->SetName(Def->Name());
      Mine->SetDataType(Def->DataType());
      FDataTypeVmx = FieldTypeToVmxDataType(Def->DataType());
      Mine->SetSize(Def->Size());
      Mine->SetPrecision(Def->Precision());
      Mine->SetAttributes(Def->Attributes());
      Mine->SetInternalCalcField(Def->InternalCalcField());
      // An auto-increment column gets the same starting specification here as in the constructor,
      // which ran before this type was known.
      if (FDataTypeVmx == dtAutoInc) Specification = "$1";
    } catch (...) {
      // BeginUpdate calls nest, so the failing path must end its update too, or the collection
      // would stay locked against change notices.
      if (C) C->EndUpdate();
      throw;
    }
    if (C) C->EndUpdate();
    return;
  }
  if (auto* Item = dynamic_cast<TVmxFieldDef*>(Source)) {
    TFieldDef* Mine = FieldDef();
    TFieldDef* Theirs = Item->FieldDef();
    Mine->SetName(Theirs->Name());
    Mine->SetDataType(Theirs->DataType());
    // Asks through DataTypeVmx and not the raw member, so a source item whose definition has
    // changed since is brought in line before it is copied.
    FDataTypeVmx = Item->DataTypeVmx();
    Mine->SetSize(Theirs->Size());
    Mine->SetPrecision(Theirs->Precision());
    Mine->SetAttributes(Theirs->Attributes());
    Mine->SetInternalCalcField(Theirs->InternalCalcField());
    FieldNo = Item->FieldNo;
    Expression = Item->Expression;
    Specification = Item->Specification;
    return;
  }
  TCollectionItem::Assign(Source);
}

// ---- TVmxFieldDefs ---------------------------------------------------------------------------------------

TVmxFieldDefs::TVmxFieldDefs(TVmxDataSet* Owner)
    : TOwnedCollection(Owner, CollectionItemClass<TVmxFieldDef>()), FDataSet(Owner) {
  PropName = "FieldDefsVmx";
}

// Counts the framework's definitions, not the items made so far: items appear on demand in Items,
// and a loop up to Count still reaches each column.
Integer TVmxFieldDefs::Count() const { return FDataSet->FieldDefs()->Count(); }

// Index is a position among the framework's definitions. The matching item is found by definition
// ID, first at the same position, then by a scan, and is created when there is none. A call can
// therefore add to the collection, which owns the new item.
TVmxFieldDef* TVmxFieldDefs::Items(Integer Index) {
  TFieldDef* Def = FDataSet->FieldDefs()->Items(Index);
  // Item i mirrors def i as the items are made (one per column, in order): that one first, then
  // the others.
  if (Index < TCollection::Count()) {
    auto* Item = static_cast<TVmxFieldDef*>(TCollection::Items(Index));
    if (Item->DefID() == Def->ID()) return Item;
  }
  for (Integer I = 0; I < TCollection::Count(); ++I) {
    auto* Item = static_cast<TVmxFieldDef*>(TCollection::Items(I));
    if (Item->DefID() == Def->ID()) return Item;
  }
  auto* Item = new TVmxFieldDef(this, Def->ID());
  // DataTypeVmx follows the def's framework type when the two disagree.
  Item->DataTypeVmx();
  return Item;
}

TVmxFieldDef* TVmxFieldDefs::Find(const std::string& Name) {
  Integer I = FDataSet->FieldDefs()->IndexOf(Name);
  return I < 0 ? nullptr : Items(I);
}

// Passing -1 makes the constructor create the framework definition along with the item. The name,
// type and size go to that definition; a Size of zero or less leaves the size as the type change
// left it.
TVmxFieldDef* TVmxFieldDefs::Add(const std::string& Name, TVmxDataType DataType, bool Required, Integer Size) {
  auto* Item = new TVmxFieldDef(this, -1);
  Item->SetName(Name);
  Item->SetDataTypeVmx(DataType);
  if (Size > 0) Item->SetSize(Size);
  Item->SetRequired(Required);
  return Item;
}

namespace {

// Replaces the items of Target by one per definition of Source (of the engine data type TypeOf
// gives), each assigned from its definition, all inside one update.
template <class TDefs, class TTypeOf>
void ReplaceItems(TVmxFieldDefs& Target, TDefs& Source, TTypeOf TypeOf) {
  Target.BeginUpdate();
  try {
    Target.Clear();
    for (Integer I = 0; I < Source.Count(); ++I) {
      auto* From = Source.Items(I);
      // The empty name, false and 0 only fill the call: Assign then overwrites name, size and
      // attributes from the source definition.
      Target.Add("", TypeOf(*From), false, 0)->Assign(From);
    }
  } catch (...) {
    Target.EndUpdate();
    throw;
  }
  Target.EndUpdate();
}

}  // namespace

void TVmxFieldDefs::Assign(TPersistent* Source) {
  if (auto* Other = dynamic_cast<TVmxFieldDefs*>(Source)) {
    // Assigning a collection to itself must do nothing, because ReplaceItems clears the target
    // before it reads the source.
    if (Other != this) ReplaceItems(*this, *Other, [](TVmxFieldDef& From) { return From.DataTypeVmx(); });
    return;
  }
  if (auto* Defs = dynamic_cast<TFieldDefs*>(Source)) {
    // The data set's own definitions are what these items already mirror; clearing the items would
    // delete the definitions about to be read.
    if (Defs != FDataSet->FieldDefs())
      ReplaceItems(*this, *Defs, [](TFieldDef& From) { return FieldTypeToVmxDataType(From.DataType()); });
    return;
  }
  TCollection::Assign(Source);
}

// ---- Field classes ---------------------------------------------------------------------------------------

namespace {

TVmxDataSet* VmxDataSetOf(const TField* Field) { return dynamic_cast<TVmxDataSet*>(Field->DataSet()); }


}  // namespace

// A link column is text to the framework but a number in the engine, so its integer value is read
// straight from the record buffer instead of by parsing the text. Other column types, and fields
// outside a TVmxDataSet, take the inherited route. No current row gives 0.
Integer TVmxStringField::GetAsInteger() const {
  TVmxDataSet* DS = VmxDataSetOf(this);
  if (!DS || DS->FieldDataType(const_cast<TVmxStringField*>(this)) != dtLink) return TStringField::GetAsInteger();
  char* Row = DS->FieldRecordBuffer();
  if (!Row) return 0;
  Integer Value = 0, Length = 0;
  SmallInt R = VmxGetColumnValue(DS->Cursor(), Row, static_cast<SmallInt>(FieldNo()), 1, &Value,
                                 sizeof Value, Length);
  if (R < 0) DS->RaiseIfError(R, "Retreiving link data");
  // A length of 0 means the column gave no value; it reads as 0, the number SetAsIntegerImpl
  // treats specially.
  return Length > 0 ? Value : 0;
}

void TVmxStringField::SetAsIntegerImpl(Integer Value) {
  TVmxDataSet* DS = VmxDataSetOf(this);
  if (!DS || DS->FieldDataType(this) != dtLink) {
    TStringField::SetAsIntegerImpl(Value);
    return;
  }
  char* Row = DS->FieldRecordBuffer();
  // Without a record buffer the assignment is dropped silently, and no change event is sent.
  if (!Row) return;
  DS->RaiseIfError(VmxSetColumnValue(DS->Cursor(), Row, static_cast<SmallInt>(FieldNo()), 1, &Value, Value == 0),
                   "Retreiving link data");
  // The engine call bypasses the inherited setter, so the change event has to be sent here. It is
  // held back while calculated fields, filters or new values are being worked out.
  TDataSetState S = DS->State();
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue) DS->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(this));
}

// Goes through a 64-bit conversion so that values beyond the 32-bit range are kept.
void TVmxLargeIntField::SetVarValue(const Variant& Value) { SetAsLargeInt(Value.AsInt64()); }

// The framework sees only ftBlob for these columns, so the data set is asked for the engine type.
bool TVmxBlobField::IsWideMemo() const {
  TVmxDataSet* DS = VmxDataSetOf(this);
  return DS && DS->FieldDataType(const_cast<TVmxBlobField*>(this)) == dtWideMemo;
}

std::u16string TVmxBlobField::AsWideString() const {
  std::unique_ptr<TStream> S(DataSet()->CreateBlobStream(const_cast<TVmxBlobField*>(this), bmRead));
  std::u16string Text;
  if (!S) return Text;
  const Int64 Size = S->Size();
  // The stream counts bytes, the string 16-bit units, rounded up: 5 bytes give 3 units, and the
  // half of the last unit that no byte fills stays zero.
  Text.resize(static_cast<size_t>((Size + 1) / 2));
  if (Size > 0) S->Read(Text.data(), static_cast<Integer>(Size));
  return Text;
}

void TVmxBlobField::SetAsWideString(const std::u16string& Value) {
  std::unique_ptr<TStream> S(DataSet()->CreateBlobStream(this, bmWrite));
  // An empty value needs no write: opening with bmWrite has already cleared the cached value, and
  // the stream's destructor reports the change.
  if (S && !Value.empty()) S->WriteBuffer(Value.data(), static_cast<Integer>(Value.size() * 2));
}

namespace {

// Reads a blob field's value for the record in Buffer from the engine, once: afterwards the cache
// holds it.
void LoadBlob(TVmxDataSet& DataSet, char* Buffer, TVmxDataSet::TBlobCacheItem& Item, TField* Field) {
  if (Item.Loaded) return;
  DataSet.ReadBlobValue(Buffer, Field, Item.Value);
  // Set only after the read has succeeded, so a read that throws is tried again next time.
  Item.Loaded = true;
}

}  // namespace

std::string TVmxBlobField::GetAsString() const {
  if (IsWideMemo()) return FromWide(AsWideString());
  // Straight from the data set's blob cache (GetBlobFieldValue), without a stream object.
  return TBlobField::GetAsString();
}

void TVmxBlobField::SetAsStringImpl(const std::string& Value) {
  if (IsWideMemo())
    SetAsWideString(ToWide(Value));
  else
    TBlobField::SetAsStringImpl(Value);
}

Variant TVmxBlobField::GetAsVariant() const {
  // Null is tested first, otherwise a missing value would come back as an empty string.
  if (IsNull()) return Null();
  if (IsWideMemo()) return Variant(AsWideString());
  return Variant(GetAsString());
}

void TVmxBlobField::SetVarValue(const Variant& Value) {
  if ((Value.VType() & varTypeMask) == varOleStr)
    SetAsWideString(Value.AsWideString());
  else
    TBlobField::SetVarValue(Value);
}

// ---- TVmxBlobStream --------------------------------------------------------------------------------------

TVmxBlobStream::TVmxBlobStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
  // Each early return leaves FOpened false; such a stream reads and writes nothing, and its
  // destructor reports no change. The read-only and state checks throw before the cached value is
  // touched.
  FDataSet = dynamic_cast<TVmxDataSet*>(Field->DataSet());
  if (!FDataSet) return;
  FBuffer = FDataSet->FieldRecordBuffer();
  if (!FBuffer) return;
  auto* Blob = dynamic_cast<TBlobField*>(Field);
  const bool FieldModified = Blob && Blob->Modified();
  TVmxDataSet::TBlobCacheItem* Item = FDataSet->BlobCache(FBuffer, Field);
  if (!Item) {
    FBuffer = nullptr;
    return;
  }
  if (Mode == bmWrite || Mode == bmReadWrite) {
    if (Field->ReadOnly()) DatabaseErrorFmt(DBConsts::SFieldReadOnly, {Field->DisplayName()});
    if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert) throw EDatabaseError(DBConsts::SNotEditing);
    // Every write-mode open starts the value anew: what is written replaces the old value, and a
    // value cleared here stays cleared (the loaded flag keeps the engine's value from coming back).
    if (Mode == bmWrite || !FieldModified) {
      // bmReadWrite keeps the current value: on the first change it is fetched from the engine if
      // the cache lacks it, and once the field is modified the cached value is used as it stands.
      // Only bmWrite empties it.
      if (Mode == bmReadWrite && !Item->Loaded) FDataSet->ReadBlobValue(FBuffer, Field, Item->Value);
      if (Mode == bmWrite) Item->Value.clear();
      Item->Loaded = true;
    }
    // Set on opening, not on writing, so that opening for write and writing nothing still counts
    // as a change; clearing a value depends on this.
    FModified = true;
  } else {
    LoadBlob(*FDataSet, FBuffer, *Item, Field);
  }
  FOpened = true;
}

// Data written through the stream is in the cache at once; what waits until destruction is the
// announcement. The field and cache item are marked modified before the event goes out, so
// handlers already see the new state.
TVmxBlobStream::~TVmxBlobStream() {
  if (!FOpened || !FModified) return;
  if (auto* Blob = dynamic_cast<TBlobField*>(FField)) Blob->SetModified(true);
  if (TVmxDataSet::TBlobCacheItem* Item = FDataSet->BlobCache(FBuffer, FField)) Item->Modified = true;
  try {
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (const std::exception& E) {
    // A destructor cannot pass the exception on; it goes to the application's handler.
    if (ApplicationExceptionHandler) ApplicationExceptionHandler(E);
  }
}

// Finds the cache item anew on each call, so the stream holds no pointer into the cache between
// calls.
std::string* TVmxBlobStream::Value() const {
  if (!FBuffer) return nullptr;
  TVmxDataSet::TBlobCacheItem* Item = FDataSet->BlobCache(FBuffer, FField);
  return Item ? &Item->Value : nullptr;
}

Integer TVmxBlobStream::Read(void* Buffer, Integer Count) {
  std::string* V = Value();
  if (!V || Count <= 0) return 0;
  const Integer Size = static_cast<Integer>(V->size());
  // Cuts the request to what is left: 10 bytes at position 8 with a Count of 5 give 2. A position
  // past the end makes the difference negative, which becomes 0.
  Count = std::max<Integer>(0, std::min(Count, Size - FPosition));
  if (Count > 0) std::memcpy(Buffer, V->data() + FPosition, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

Integer TVmxBlobStream::Write(const void* Buffer, Integer Count) {
  std::string* V = Value();
  if (!FOpened || !V || Count <= 0) return 0;
  const size_t End = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
  // Grows the value when needed and never shortens it. With 3 bytes stored and position 5, writing
  // 2 makes End 7, and bytes 3 and 4 are filled with zeros.
  if (V->size() < End) V->resize(End, '\0');
  std::memcpy(V->data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

Int64 TVmxBlobStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  std::string* V = Value();
  const Int64 Size = V ? static_cast<Int64>(V->size()) : 0;
  Int64 P = FPosition;
  switch (Origin) {
    case soBeginning: P = Offset; break;
    case soCurrent: P = FPosition + Offset; break;
    case soEnd: P = Size + Offset; break;
  }
  // The position may lie past the end but not below 0 or above what a 32-bit Integer holds. With
  // 10 bytes, soEnd and -4 give 6, while soEnd and -20 give 0.
  FPosition = static_cast<Integer>(std::clamp<Int64>(P, 0, 0x7FFFFFFF));
  return FPosition;
}

Int64 TVmxBlobStream::Size() {
  std::string* V = Value();
  return V ? static_cast<Int64>(V->size()) : 0;
}
