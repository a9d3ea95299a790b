/*
 * Holds the variables a report prints: data fields, date and time, page number, and totals kept
 * per level. Levels and variables sign on with the IQelVarHost they are placed on, which hears of
 * their changes and supplies the levels. A value is worked out on demand: in state vsCompute the
 * next read runs UpdateValue, which moves to vsComputed, and later reads return the stored result.
 * InitVariable creates the value objects, and SaveValue and RestoreValue keep one earlier copy of
 * them. Totals differ in that they refuse GetData and hold one sum for each level instead.
 */
#include "reports/model/QelVar.h"

#include <algorithm>
#include <array>

#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/output/OlmMemoU.h"

namespace {

// A name's position is its TQelVarId value, 3 being "vidTotalVar", so the order must follow the
// enumeration. The names are what gets stored, so renaming one makes saved reports unreadable.
const std::array<const char*, 7> VarIdents = {"vidAbstract",    "vidDBVar",       "vidExprVar", "vidTotalVar",
                                              "vidAutoDataVar", "vidDateTimeVar", "vidPageVar"};

// Gives null both for no parent and for a parent that is not a host.
IQelVarHost* HostOf(TWinControl* Parent) { return dynamic_cast<IQelVarHost*>(Parent); }

}  // namespace

// An id beyond the table is written as "vidAbstract".
std::string QelVarIdToIdent(TQelVarId Id) { return Id < VarIdents.size() ? VarIdents[Id] : VarIdents[0]; }

TQelVarId QelVarIdFromIdent(const std::string& Ident) {
  for (size_t i = 0; i < VarIdents.size(); ++i)
    if (SameText(Ident, VarIdents[i])) return static_cast<TQelVarId>(i);
  // An unknown name stops the reading instead of falling back to some other kind of variable.
  throw EReadError("Cannot find " + Ident + " in TQelVarId");
}

// ---- levels ------------------------------------------------------------------------------------

TQelLevel::TQelLevel(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 0, 0); }

TQelLevel::~TQelLevel() {
  if (IQelVarHost* host = HostOf(Parent())) host->RemoveLevel(this);
}

void TQelLevel::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // Refused before anything changes, so the level stays with its old host. A null parent is
  // accepted and just signs the level off.
  if (AParent && !HostOf(AParent)) Abort();
  // The old host must be asked for before the parent changes, as it is found through Parent().
  if (IQelVarHost* old = HostOf(Parent())) old->RemoveLevel(this);
  TControl::SetParent(AParent);
  if (IQelVarHost* host = HostOf(AParent)) host->AddLevel(this);
}

void TQelLevel::DefineProperties(TFiler* Filer) {
  TControl::DefineProperties(Filer);
  // Stored only when true; a level read without this entry keeps its default.
  Filer->DefineProperty(
      "IsHeader", [this](TReader* R) { FIsHeader = R->ReadVariant().AsBoolean(); },
      [this](TWriter* W) { W->WriteVariant(Variant(FIsHeader)); }, FIsHeader);
}

// ---- variables ---------------------------------------------------------------------------------

TQelVar::TQelVar(TComponent* AOwner) : TQelVar(AOwner, dkUnknown, vidAbstract) {}

TQelVar::TQelVar(TComponent* AOwner, TQelDataKind Kind, TQelVarId Id)
    : TControl(AOwner), FDataKind(Kind), FID(Id) {
  SetVisible(false);
}

// A page that is being destroyed is no longer a host (its own part is gone), so neither a level
// nor a variable calls back into it then.
TQelVar::~TQelVar() {
  if (IQelVarHost* host = HostOf(Parent())) host->RemoveVariable(this);
}

void TQelVar::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // Fetched before the parent changes, because HostOf(Parent()) would give the new host
  // afterwards. Unlike a level, a variable may sit on a parent that is no host; FHost is then null
  // and changes go unreported.
  IQelVarHost* old = HostOf(Parent());
  TControl::SetParent(AParent);
  if (old) old->RemoveVariable(this);
  FHost = HostOf(AParent);
  if (FHost) FHost->AddVariable(this);
}

void TQelVar::SetName(const std::string& NewName) {
  TControl::SetName(NewName);
  Changed();
}

void TQelVar::Changed() {
  if (FHost) FHost->VariableChanged(this);
}

void TQelVar::SetUpdateLevel(TQelLevel* Value) {
  if (Value == FUpdateLevel) return;
  // The notice follows the level in use, so that Notification can drop the pointer when that level
  // is freed.
  if (FUpdateLevel) FUpdateLevel->RemoveFreeNotification(this);
  FUpdateLevel = Value;
  if (Value) Value->FreeNotification(this);
  Changed();
}

void TQelVar::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FUpdateLevel) FUpdateLevel = nullptr;
}

void TQelVar::Loaded() {
  TControl::Loaded();
  // Only a variable stored without a level gets the host's default, so a level read from the file
  // is kept.
  if (!FUpdateLevel && FHost) SetUpdateLevel(FHost->DefaultUpdateLevel(this));
}

void TQelVar::DefineProperties(TFiler* Filer) {
  TControl::DefineProperties(Filer);
  // Both entries are written whatever their value, and a stored ID replaces the one the
  // constructor set.
  Filer->DefineProperty(
      "AutoVar", [this](TReader* R) { FAutoVar = R->ReadVariant().AsBoolean(); },
      [this](TWriter* W) { W->WriteVariant(Variant(FAutoVar)); }, true);
  Filer->DefineProperty(
      "ID", [this](TReader* R) { FID = QelVarIdFromIdent(R->ReadVariant().AsString()); },
      [this](TWriter* W) { W->WriteVariant(Variant(QelVarIdToIdent(FID))); }, true);
}

std::string TQelVar::GetAsString() { return GetDisplayData()->GetAsString(); }
Integer TQelVar::GetAsInteger() { return GetDisplayData()->GetAsInteger(); }
double TQelVar::GetAsFloat() { return GetDisplayData()->GetAsFloat(); }
TDateTime TQelVar::GetAsDateTime() { return GetDisplayData()->GetAsDateTime(); }
bool TQelVar::GetAsBoolean() { return GetDisplayData()->GetAsBoolean(); }
TMemoryStream* TQelVar::GetAsBlob() { return GetDisplayData()->GetAsBlob(); }
TStrings* TQelVar::GetAsMemo() { return GetDisplayData()->GetAsMemo(); }
// The setters go through GetData, so a pending computation runs first and cannot overwrite the new
// value at the next read.
void TQelVar::SetAsString(const std::string& Value) { GetData()->SetAsString(Value); }
void TQelVar::SetAsInteger(Integer Value) { GetData()->SetAsInteger(Value); }
void TQelVar::SetAsFloat(double Value) { GetData()->SetAsFloat(Value); }
void TQelVar::SetAsDateTime(TDateTime Value) { GetData()->SetAsDateTime(Value); }
void TQelVar::SetAsBoolean(bool Value) { GetData()->SetAsBoolean(Value); }
void TQelVar::SetAsBlob(TStream* Value) { GetData()->SetAsBlob(Value); }
void TQelVar::SetAsMemo(TStrings* Value) { GetData()->SetAsMemo(Value); }

TQelData* TQelVar::GetData() {
  // Only vsCompute starts a computation. During vsComputing the stored value is returned as it
  // stands, so a read from within UpdateValue does not start it again.
  if (FState == vsCompute) UpdateValue();
  // A variable read before its first preparation gets its value objects now.
  if (!FCurrent) InitVariable();
  return FCurrent.get();
}

// There is nothing to work out for a plain variable: the value last set stays and just counts as
// computed.
void TQelVar::UpdateValue() {
  if (FState == vsCompute) FState = vsComputed;
}

// There is one saved copy, so a second save replaces the first. Before InitVariable there is
// nothing to copy and the call does nothing.
void TQelVar::SaveValue() {
  if (FCurrent && FPrevious) FPrevious->CopyFrom(FCurrent.get());
}

void TQelVar::RestoreValue() {
  // The state is not touched: a variable in vsCompute still computes at its next read, starting
  // from the restored value.
  if (FCurrent && FPrevious) FCurrent->CopyFrom(FPrevious.get());
}

void TQelVar::InitVariable() {
  FCurrent.reset();
  FPrevious.reset();
  FInitialised = true;
  // The kind is asked for anew each time, since a data field's kind depends on the field found.
  // Both objects get the same kind so that they can be copied to each other.
  const TQelDataKind kind = GetDataKind();
  FCurrent = CreateQelData(kind);
  FPrevious = CreateQelData(kind);
  // With the kind still unknown the variable counts as not initialised, so a total that reads it
  // at design time calls InitVariable again.
  if (kind == dkUnknown) FInitialised = false;
  // At design time the fresh, empty value is filled at the next read; during a run the state stays
  // as it was.
  if (Designing() && !FRunning) FState = vsCompute;
}

void TQelVar::ClearValue() { GetData()->Clear(); }

// Settles a pending computation with null instead of a value, so the next read does not fetch one.
// A value already computed is kept.
void TQelVar::ResetValue() {
  if (FState != vsCompute) return;
  FState = vsComputing;
  if (!FCurrent) InitVariable();
  FCurrent->Clear();
  FCurrent->SetNull(true);
  FState = vsComputed;
}

void TQelVar::SetRunning(bool Value) {
  if (Value == FRunning) return;
  FRunning = Value;
  // The end of a run replaces the value objects and so drops its last values. FRunning is already
  // false here, which lets InitVariable ask for a new computation at design time.
  if (!Value) InitVariable();
}

// Opens nothing by itself: it reports whether the data set is already open.
bool IQelVarHost::OpenDataSource(TDataSource* Source) {
  return Source && Source->DataSet() && Source->DataSet()->Active();
}

// ---- data-base fields --------------------------------------------------------------------------

namespace {

// ReadField passes StoreValue a type that fits the kind chosen here, so a field type moved to
// another kind has to move there too.
TQelDataKind KindOfFieldType(TFieldType Type) {
  switch (Type) {
    case ftString: case ftFixedChar: return dkString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return dkInteger;
    case ftBoolean: return dkBoolean;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return dkFloat;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return dkDateTime;
    case ftBlob: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
    case ftOraClob: return dkBlob;
    case ftMemo: case ftWideString: return dkMemo;
    case ftGraphic: return dkGraphic;
    default: return dkUnknown;
  }
}

// A text table ("TTable" with TableType ttASCII) has no nulls of its own: an empty field there is
// read like any other value.
bool IsTextTable(TDataSet* DataSet) {
  // The class is compared by name, and a failing property read counts as no text table, so nulls
  // are then treated as usual.
  if (!DataSet || !DataSet->ClassNameIs("TTable")) return false;
  try {
    return IsPublishedProp(DataSet, "TableType") && GetOrdProp(DataSet, "TableType") == 4;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// The variable's link to its data source: tells the variable when the data set opens or closes.
class TQelDBVarLink : public TDataLink {
 public:
  explicit TQelDBVarLink(TQelDBVar* Var) : FVar(Var) {}

 protected:
  void ActiveChanged() override { FVar->ActiveChanged(); }

 private:
  TQelDBVar* FVar;
};

TQelDBVar::TQelDBVar(TComponent* AOwner)
    : TQelVar(AOwner, dkUnknown, vidDBVar), FDataLink(std::make_unique<TQelDBVarLink>(this)) {
  SetDataActive(false);
}

// The link holds a plain pointer to this variable, so the source is taken off while the members
// still exist.
TQelDBVar::~TQelDBVar() { FDataLink->SetDataSource(nullptr); }

// The index decides: a field pointer whose index could not be found counts as no field.
TField* TQelDBVar::Field() const { return FFieldIndex == -1 ? nullptr : FField; }

TDataSource* TQelDBVar::DataSource() const { return FDataLink->DataSource(); }

// Link and free notification change together, so that Self hears when the source it now uses is
// freed, and no longer hears of the former one.
void QelLinkSource(TComponent* Self, TDataLink* Link, TDataSource* Value) {
  TDataSource* old = Link->DataSource();
  if (old == Value) return;
  if (old) old->RemoveFreeNotification(Self);
  Link->SetDataSource(Value);
  if (Value) Value->FreeNotification(Self);
}

void TQelDBVar::SetDataSource(TDataSource* Value) { QelLinkSource(this, FDataLink.get(), Value); }

// Only the name changes here; the field itself is looked up by the next InitVariable.
void TQelDBVar::SetDataField(const std::string& Value) { FDataField = Value; }

void TQelDBVar::Notification(TComponent* AComponent, TOperation Operation) {
  TQelVar::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataLink->DataSource()) SetDataSource(nullptr);
}

// The activity flag follows the data set's own Active at every notice, so repeated notices of one
// change cannot leave it the wrong way round.
void TQelDBVar::ActiveChanged() {
  TDataSet* ds = FDataLink->DataSet();
  SetDataActive(ds && ds->Active());
  if (IsDataActive()) {
    InitVariable();
  } else {
    // The field is dropped before ClearValue, because ClearValue goes through GetData, which may
    // compute and must not reach a field of a closed data set.
    FFieldIndex = -1;
    FField = nullptr;
    ClearValue();
  }
}

TQelDataKind TQelDBVar::GetDataKind() {
  TField* f = Field();
  return f ? KindOfFieldType(f->DataType()) : dkUnknown;
}

TFieldType TQelDBVar::GetFieldDataType() {
  if (TField* f = Field()) return f->DataType();
  TDataSource* source = DataSource();
  // With no field at hand the type is taken from the field definitions, which can be known while
  // the data set is closed.
  if (FDataField.empty() || !source || !source->DataSet()) return ftUnknown;
  try {
    TFieldDef* def = source->DataSet()->FieldDefs()->Find(FDataField);
    return def ? def->DataType() : ftUnknown;
  } catch (const Exception&) {
    return ftUnknown;
  }
}

void TQelDBVar::InitVariable() {
  SetDataActive(false);
  FFieldIndex = -1;
  FField = nullptr;
  TDataSource* source = DataSource();
  if (source && source->DataSet()) {
    try {
      TDataSet* ds = source->DataSet();
      // During a run the host decides about opening the source; otherwise the data set is only
      // looked at and never opened.
      SetDataActive(Running() && Host() ? Host()->OpenDataSource(source) : ds->Active());
      if (IsDataActive()) {
        FField = ds->FindField(FDataField);
        FFieldIndex = FField ? ds->Fields()->IndexOf(FField) : -1;
      }
    } catch (const Exception&) {
      SetDataActive(false);
    }
  }
  // Comes last because the base class asks GetDataKind for the kind, which needs the field just
  // found. Without a field the kind is dkUnknown.
  TQelVar::InitVariable();
}

void TQelDBVar::UpdateValue() {
  if (State() != vsCompute) return;
  SetState(vsComputing);
  // The base version creates the value objects without opening the source or looking up the field
  // again. The vsCompute it may set at design time is replaced by vsComputed at the end.
  if (!Current()) TQelVar::InitVariable();
  TField* f = Field();
  if (!f) {
    Current()->Clear();
  } else if (f->IsNull() && !IsTextTable(f->DataSet())) {
    Current()->Clear();
    Current()->SetNull(true);
  } else {
    Current()->SetNull(false);
    try {
      FDisplayText = f->DisplayText();
      ReadField(f);
    } catch (const Exception&) {
      // A field that cannot be read leaves an empty value and does not stop the report.
      Current()->Clear();
    }
  }
  SetState(vsComputed);
}

void TQelDBVar::ReadField(TField* F) {
  // StoreValue gets a bare pointer, so the type of each local must match what the value object of
  // that kind expects: a string, an Integer, a Byte, a double or a stream.
  TQelData* value = Current();
  switch (F->DataType()) {
    case ftUnknown: value->Clear(); break;
    case ftString: case ftFixedChar: {
      const std::string s = F->AsString();
      value->StoreValue(&s);
      break;
    }
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: {
      const Integer i = F->AsInteger();
      value->StoreValue(&i);
      break;
    }
    case ftBoolean: {
      const Byte b = F->AsBoolean() ? 1 : 0;
      value->StoreValue(&b);
      break;
    }
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: {
      // UpdateValue lets a null field through only for a text table, and it then counts as 0.
      const double d = F->IsNull() ? 0.0 : F->AsFloat();
      value->StoreValue(&d);
      break;
    }
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
      const double d = F->IsNull() ? 0.0 : F->AsDateTime();
      value->StoreValue(&d);
      break;
    }
    case ftMemo: case ftWideString: {
      // The text as the field's data-aware memo shows it, lines ended by CR LF.
      value->Clear();
      std::unique_ptr<TDBMemo> memo = std::make_unique<TDBMemo>(nullptr);
      memo->SetVisible(false);
      // The memo needs a parent window before its lines can be used, so it is put on the invisible
      // form before the data source is linked.
      memo->SetParent(OlmInvisibleForm());
      memo->SetDataSource(DataSource());
      memo->SetDataField(FDataField);
      TMemoryStream bytes;
      memo->Lines()->SaveToStream(&bytes);
      // Saving leaves the position at the end, so it is set back for StoreValue to find the text.
      bytes.SetPosition(0);
      value->StoreValue(&bytes);
      break;
    }
    case ftBlob: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
    case ftOraBlob: case ftOraClob: {
      value->Clear();
      TMemoryStream bytes;
      // A field that is no TBlobField leaves the stream empty, and an empty value is stored.
      if (auto* blob = dynamic_cast<TBlobField*>(F)) blob->SaveToStream(&bytes);
      bytes.SetPosition(0);
      value->StoreValue(&bytes);
      break;
    }
    default: break;
  }
}

// ---- date and time -----------------------------------------------------------------------------

TQelDateTimeVar::TQelDateTimeVar(TComponent* AOwner) : TQelVar(AOwner, dkDateTime, vidDateTimeVar) {}

void TQelDateTimeVar::InitVariable() {
  TQelVar::InitVariable();
  // The clock is read once per initialisation, so pages printed late in a run show the same time
  // as the first. The saved copy is set too, so RestoreValue brings back this time.
  Current()->SetAsDateTime(Clock().Now());
  SaveValue();
}

void TQelDateTimeVar::UpdateValue() { SetState(vsComputed); }

// ---- page number -------------------------------------------------------------------------------

TQelPageVar::TQelPageVar(TComponent* AOwner) : TQelVar(AOwner, dkInteger, vidPageVar) {}

void TQelPageVar::UpdateValue() {
  if (State() != vsCompute) return;
  SetState(vsComputing);
  if (!Current()) InitVariable();
  // Each computation adds one: from 4, the first read after a return to vsCompute gives 5, and
  // further reads stay at 5. Setting the value beforehand thus shifts the numbering.
  Current()->SetAsInteger(Current()->GetAsInteger() + 1);
  SetState(vsComputed);
}

// ---- totals ------------------------------------------------------------------------------------

TQelTotalvar::TQelTotalvar(TComponent* AOwner) : TQelVar(AOwner, dkFloat, vidTotalVar) {}

TQelTotalvar::~TQelTotalvar() = default;

// A total has no single value, only a sum for each level, which Accumulator hands out.
TQelData* TQelTotalvar::GetData() { throw Exception(Format("Invalid access to totalvar: %s", {Name()})); }

// The first variable down the chain of totals that is not a total, or none when the chain ends
// without one or turns back on itself.
TQelVar* TQelTotalvar::Source() const {
  // This total counts as seen from the start, so a chain that returns here ends with null. A total
  // of a total of a page variable yields the page variable.
  std::vector<const TQelVar*> seen{this};
  TQelVar* v = FVariable;
  while (auto* total = dynamic_cast<TQelTotalvar*>(v)) {
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) return nullptr;
    seen.push_back(v);
    v = total->FVariable;
  }
  return v;
}

bool TQelTotalvar::LeadsBack() const {
  std::vector<const TQelVar*> seen;
  for (TQelVar* v = FVariable; auto* total = dynamic_cast<TQelTotalvar*>(v); v = total->FVariable) {
    if (v == this) return true;
    // A loop further down that does not include this total also ends the walk, but is not reported
    // as leading back here.
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) return false;
    seen.push_back(v);
  }
  return false;
}

bool TQelTotalvar::IsDataActive() {
  TQelVar* source = Source();
  return source && source->IsDataActive();
}

void TQelTotalvar::SetVariable(TQelVar* Value) {
  if (Value == FVariable) return;
  if (FVariable) FVariable->RemoveFreeNotification(this);
  // A circular reference is accepted at this point; UpdateValue raises it when the total is
  // computed.
  FVariable = Value;
  if (Value) Value->FreeNotification(this);
  Changed();
}

void TQelTotalvar::Notification(TComponent* AComponent, TOperation Operation) {
  TQelVar::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FVariable) FVariable = nullptr;
}

void TQelTotalvar::InitVariable() {
  // One entry is made for each level the host has now, in the host's order, and former sums are
  // lost. A level added later has no entry until the next call.
  FLevels.clear();
  const Integer count = Host() ? Host()->LevelCount() : 0;
  for (Integer i = 0; i < count; ++i) FLevels.push_back(std::make_unique<TLevelTotal>());
  if (Designing() && !Running()) SetState(vsCompute);
  SetInitialised(true);
}

// The pointer is good until the next InitVariable, which frees the entries. An index out of range
// gives null.
TQelFloat* TQelTotalvar::Accumulator(Integer Index) const {
  return Index >= 0 && Index < static_cast<Integer>(FLevels.size()) ? &FLevels[Index]->Sum : nullptr;
}

TQelTotalvar::TLevelTotal* TQelTotalvar::Entry(TQelLevel* Level) {
  if (!Level) return nullptr;
  const Integer i = Level->Index();
  return i >= 0 && i < static_cast<Integer>(FLevels.size()) ? FLevels[i].get() : nullptr;
}

void TQelTotalvar::UpdateValue() {
  // Being in vsComputing means that working out the source has led back into this total.
  if (State() == vsComputing) throw Exception(Format("Circular variable reference for variable: %s", {Name()}));
  if (State() == vsComputed) return;
  SetState(vsComputing);
  // A total of a total that leads back here would never finish.
  if (LeadsBack()) throw Exception(Format("Circular variable reference for variable: %s", {Name()}));
  double number = 0;
  bool null = false;
  if (FVariable) {
    // At design time the source may not have been prepared yet, and its kind would then be
    // unknown.
    if (Designing() && !FVariable->Initialised()) FVariable->InitVariable();
    if (FVariable->IsDataActive()) {
      null = FVariable->IsNull();
      switch (FVariable->GetDataKind()) {
        case dkFloat:
        case dkInteger: number = FVariable->GetAsFloat(); break;
        case dkBoolean: number = FVariable->GetAsBoolean() ? 1.0 : 0.0; break;
        // Other kinds, such as strings and dates, leave the number at 0, which is still added as a
        // sample.
        default: break;
      }
    }
  }
  for (size_t i = 0; i < FLevels.size(); ++i) {
    TLevelTotal& level = *FLevels[i];
    // A reset marked earlier is carried out only now, so a finished group's sum can still be
    // printed. With 30 marked for reset, 30 stays readable until a next value of 5 makes the sum
    // 5.
    level.ClearIfPending();
    // The host may have fewer levels than at InitVariable, so the index is checked again.
    TQelLevel* owner = Host() && static_cast<Integer>(i) < Host()->LevelCount() ? Host()->Level(i) : nullptr;
    // Levels marked as header take no samples, nor does any level when nulls are ignored and the
    // source is null. The pending reset above is done in either case.
    if ((owner && owner->IsHeader()) || (FIgnoreNulls && null)) continue;
    level.Sum.AddSample(number);
  }
  SetState(vsComputed);
}

// Passes over the current value: pending resets are carried out, but no sample is added, and
// vsComputed keeps UpdateValue from adding it afterwards.
void TQelTotalvar::ResetValue() {
  if (State() != vsCompute) return;
  for (auto& level : FLevels) level->ClearIfPending();
  SetState(vsComputed);
}

void TQelTotalvar::SaveValue() {
  for (auto& level : FLevels) {
    level->Saved.CopyFrom(&level->Sum);
    // The mark is saved with the sum; without it a restored sum would run on into the next group
    // or be cleared too early.
    level->SavedResetPending = level->ResetPending;
  }
}

void TQelTotalvar::RestoreValue() {
  for (auto& level : FLevels) {
    level->Sum.CopyFrom(&level->Saved);
    level->ResetPending = level->SavedResetPending;
  }
}

// Only marks the level; the sum stays readable until ClearIfPending runs.
void TQelTotalvar::MarkLevelReset(TQelLevel* Level) {
  if (TLevelTotal* e = Entry(Level)) e->ResetPending = true;
}

// Carries out a marked reset at once, without waiting for the next sample.
void TQelTotalvar::ClearPendingLevel(TQelLevel* Level) {
  if (TLevelTotal* e = Entry(Level)) e->ClearIfPending();
}

void TQelTotalvar::SnapshotLevel(TQelLevel* Level) {
  // Replaces the saved sum of this one level, so a later RestoreValue returns to it. The saved
  // reset mark stays as SaveValue left it.
  if (TLevelTotal* e = Entry(Level)) e->Saved.CopyFrom(&e->Sum);
}

namespace {

// The constant exists for its initialiser, which registers properties and classes before they are
// needed for reading a report.
const bool varRegistered = [] {
  const auto level = [](auto& o) { return static_cast<TObject*>(o.UpdateLevel()); };
  // An object of another class turns into null in the cast, so assigning it clears the reference.
  const auto setLevel = [](auto& o, TObject* v) { o.SetUpdateLevel(dynamic_cast<TQelLevel*>(v)); };
  TPublisher<TQelDateTimeVar>().Object("UpdateLevel", level, setLevel);
  TPublisher<TQelDBVar>()
      .Object("UpdateLevel", level, setLevel)
      .Prop("DataField", tkLString, [](TQelDBVar& o) { return Variant(o.DataField()); },
            [](TQelDBVar& o, const Variant& v) { o.SetDataField(v.AsString()); })
      .Object(
          "DataSource", [](TQelDBVar& o) { return static_cast<TObject*>(o.DataSource()); },
          [](TQelDBVar& o, TObject* v) { o.SetDataSource(dynamic_cast<TDataSource*>(v)); });
  TPublisher<TQelPageVar>().Object("UpdateLevel", level, setLevel);
  TPublisher<TQelTotalvar>()
      .Object("UpdateLevel", level, setLevel)
      .Object(
          "Variable", [](TQelTotalvar& o) { return static_cast<TObject*>(o.Variable()); },
          [](TQelTotalvar& o, TObject* v) { o.SetVariable(dynamic_cast<TQelVar*>(v)); })
      .Prop("IgnoreNulls", tkEnumeration, [](TQelTotalvar& o) { return Variant(o.IgnoreNulls()); },
            [](TQelTotalvar& o, const Variant& v) { o.SetIgnoreNulls(v.AsBoolean()); });
  // Registration lets the reader create these components from the class names stored in a report.
  RegisterClass<TQelLevel>();
  RegisterClass<TQelDBVar>();
  RegisterClass<TQelDateTimeVar>();
  RegisterClass<TQelPageVar>();
  RegisterClass<TQelTotalvar>();
  return true;
}();

}  // namespace
