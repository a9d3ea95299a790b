/*
 * Turns slot and field numbers used by the language into calls on a session's open relations. A
 * slot goes through RelationOf, and a field number goes on through Column, which yields the
 * relation's own column number. When either step fails, the method gives back a neutral value or
 * an error code and touches no table. The object itself holds little state: the session number,
 * the current slot, and optional services and link objects. Positions, locks and ranges live in
 * the relations, so saves and restores, like locks and unlocks, must be paired by the caller.
 */
#include "engine/language/VmxRelationTables.h"

#include <array>
#include <memory>
#include <mutex>

#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

// The file name of Path without its folder, and its extension ("" or ".xyz").
void NameAndExtension(const std::string& Path, std::string& Name, std::string& Ext) {
  // Both slash kinds end the folder part. The dot is then looked for in Name alone, so a dot in a
  // folder does not count: "C:\v1.2\ORDERS" gives the name "ORDERS" and an empty extension. Name
  // keeps its extension.
  const std::size_t slash = Path.find_last_of("/\\");
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const std::size_t dot = Name.rfind('.');
  Ext = dot == std::string::npos ? std::string() : Name.substr(dot);
}

}  // namespace

TVmxRelationTables::TVmxRelationTables(SmallInt ASessionNo, TVmxServices* AServices)
    : FSessionNo(ASessionNo), FServices(AServices) {
  // Takes the place of whatever access the session had. SessionNumber() can be called here because
  // the initializer list has already set FSessionNo.
  SetSessionTables(SessionNumber(), this);
}

TVmxRelationTables::~TVmxRelationTables() {
  // Another object may have been installed for the session since; only an entry that still points
  // here is cleared, so the newer one stays in force.
  if (SessionTables(SessionNumber()) == this) SetSessionTables(SessionNumber(), nullptr);
}

SmallInt TVmxRelationTables::SessionNumber() const { return FSessionNo; }

// Without services given at construction, those of the lowest occupied slot are used. They are
// looked up afresh on each call, so the answer can change as tables open and close, and is nil
// while none is open.
TVmxServices* TVmxRelationTables::Services() {
  if (FServices != nullptr) return FServices;
  for (Byte s = 1; s <= MaxSessionSlot; ++s)
    if (TVmxRelation* R = RelationOf(s)) return R->Services;
  return nullptr;
}

TVmxTableAccess* EnsureSessionTables(SmallInt SessionNo) {
  if (TVmxTableAccess* A = SessionTables(SessionNo)) return A;
  if (!TRelationList::SessionInRange(SessionNo)) return nullptr;
  static std::mutex Guard;
  // Indexed directly by session number, hence the extra element; entry 0 stays unused. Objects are
  // made on demand and kept for later calls.
  static std::array<std::unique_ptr<TVmxRelationTables>, MaxRelationSessions + 1> Defaults;
  std::lock_guard<std::mutex> lock(Guard);
  auto& D = Defaults[static_cast<std::size_t>(SessionNo)];
  if (!D) D = std::make_unique<TVmxRelationTables>(SessionNo);
  // The constructor has already installed a new object. This call matters when D existed before:
  // if another access was installed in the meantime and then destroyed, the entry is nil again and
  // the kept default has to be put back.
  SetSessionTables(SessionNo, D.get());
  return D.get();
}

// Gatekeeper for every slot-based method here. The slot is checked for range and validity before
// the list is asked for its relation, so callers need only test for nil.
TVmxRelation* TVmxRelationTables::RelationOf(Byte Slot) const {
  if (Slot < 1 || Slot > MaxSessionSlot) return nullptr;
  if (!RelationList->IsValidSlot(SessionNumber(), Slot)) return nullptr;
  return RelationList->GetRelationOfSlot(SessionNumber(), Slot);
}

// Field numbers run from 1 to FieldCount, while the relation's methods want a column number, which
// may differ. Col is usable only when the result is not nil; a field without a column gives nil as
// well.
TVmxRelation* TVmxRelationTables::Column(Byte Slot, SmallInt FieldNo, int& Col) const {
  Col = 0;
  TVmxRelation* R = RelationOf(Slot);
  if (R == nullptr || FieldNo < 1 || FieldNo > R->DataFile->FieldCount) return nullptr;
  Col = R->DataFile->ColumnOfField(FieldNo);
  return Col > 0 ? R : nullptr;
}

TRelationHandle TVmxRelationTables::CurrentHandle() {
  // FCurrent starts at 0, which is no valid slot, so the handle is 0 until a current slot is set.
  // It is also 0 once the table in that slot has been closed.
  return RelationOf(FCurrent) != nullptr ? HandleOfSlot(FCurrent) : TRelationHandle(0);
}

void TVmxRelationTables::SetCurrentSlot(TRelationHandle Handle) { FCurrent = TRelationList::SlotOf(Handle); }

// Folders are ignored on both sides, so among tables of the same name the lowest slot wins. The
// result is 0 when no open table matches.
Byte TVmxRelationTables::FindRelation(const std::string& FileName) {
  std::string name, ext;
  NameAndExtension(FileName, name, ext);
  const bool withExt = !ext.empty();
  // A name with an extension is searched once as it stands. Without one, all slots are tried for
  // ".dat" before any is tried for ".rel": for "ORDERS", an ORDERS.dat in slot 9 is preferred to
  // an ORDERS.rel in slot 2.
  for (int pass = 0; pass < (withExt ? 1 : 2); ++pass) {
    const std::string want = withExt ? name : name + (pass == 0 ? ".dat" : ".rel");
    for (Byte s = 1; s <= MaxSessionSlot; ++s) {
      TVmxRelation* R = RelationOf(s);
      if (R == nullptr) continue;
      std::string n, e;
      NameAndExtension(R->DataFile->FileName, n, e);
      if (CollateText(n, want) == 0) return s;
    }
  }
  return 0;
}

std::string TVmxRelationTables::TableName(Byte Slot) {
  TVmxRelation* R = RelationOf(Slot);
  std::string name;
  if (R != nullptr) R->GetTableName(name);
  return name;
}

Integer TVmxRelationTables::FieldCount(Byte Slot) {
  TVmxRelation* R = RelationOf(Slot);
  return R != nullptr ? R->DataFile->FieldCount : 0;
}

SmallInt TVmxRelationTables::FieldNoByName(Byte Slot, const std::string& Name) {
  TVmxRelation* R = RelationOf(Slot);
  return R != nullptr ? static_cast<SmallInt>(R->FieldNoByName(Name)) : SmallInt(0);
}

std::string TVmxRelationTables::FieldName(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  std::string name;
  if (TVmxRelation* R = Column(Slot, FieldNo, col)) R->GetColumnName(col, name);
  return name;
}

SmallInt TVmxRelationTables::GetColumnType(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  // A missing slot, field or column is reported as -1, not as 0 as in most lookups here.
  return R != nullptr ? static_cast<SmallInt>(R->GetColumnType(col)) : SmallInt(-1);
}

Integer TVmxRelationTables::FieldBytes(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr) return 0;
  const TVmxFieldDesc& d = R->DataFile->Desc(FieldNo);
  // Every stored field takes its descriptor size + 1 bytes (a null marker counted in the size), the
  // length of an index part over it: one byte less cut the top byte of a number off its key.
  if (d.FieldType == vftRelation) return 0;
  // For example, a descriptor size of 4 gives 5 bytes.
  return Integer(d.Size) + 1;
}

SmallInt TVmxRelationTables::FindEnumValue(Byte Slot, SmallInt FieldNo, const std::u16string& Name) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr || R->GetColumnType(col) != vftEnum) return 0;
  // The relation compares enum names in code page 1252, so the wide name is converted first. Zero
  // or a negative result from the relation becomes 0, which callers read as "no such value".
  const int v = R->FindEnumValue(col, Utf16ToCp1252(Name));
  return v > 0 ? static_cast<SmallInt>(v) : SmallInt(0);
}

Byte TVmxRelationTables::LinkTarget(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr || R->GetColumnType(col) != vftLink) return 0;
  std::string name;
  R->GetLinkedTableName(col, name);
  // The linked table must itself be open in this session; otherwise FindRelation gives 0, the same
  // answer as for a field that is no link.
  return name.empty() ? Byte(0) : FindRelation(name);
}

// A relation field leads through two tables: the link file, whose name is derived from the field's
// name, and the target table. Both must be open in the session for the step to be usable. Step's
// slots are written even when the result is false, so they count only after true.
bool TVmxRelationTables::RelationTarget(Byte Slot, SmallInt FieldNo, TVmxRelationStep& Step) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr || R->GetColumnType(col) != vftRelation) return false;
  std::string target, fieldName, linkFile;
  R->GetLinkedTableName(col, target);
  R->GetColumnName(col, fieldName);
  R->RelationTableFileName(fieldName, linkFile);
  Step.LinkSlot = FindRelation(linkFile);
  Step.TargetSlot = target.empty() ? Byte(0) : FindRelation(target);
  Step.Direction = 1;
  return Step.LinkSlot != 0 && Step.TargetSlot != 0;
}

// ---- Field values --------------------------------------------------------------------------------

SmallInt TVmxRelationTables::GetFieldVariant(Byte Slot, Byte Mode, SmallInt FieldNo, TVmxVariant& Value) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr) {
    VmxVarSetNull(Value);
    // The value is set to null as well, so a caller that ignores the code does not go on with an
    // old value.
    return -1;
  }
  // Before the record is read only the full evaluation can answer: the pre-test stays undecided.
  const SmallInt r = R->GetFieldVariant(Mode, col, Value);
  // The language knows texts as wide texts only.
  if (Value.VType == vtVmxString) Value.VType = vtVmxWideString;
  return r;
}

SmallInt TVmxRelationTables::SetFieldVariant(Byte Slot, SmallInt FieldNo, const TVmxVariant& Value) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr) return 14;
  // Changes the field without posting the record; WriteFieldOfRecord is the method that also locks
  // and posts.
  R->SetFieldVariant(col, Value);
  return 0;
}

SmallInt TVmxRelationTables::WriteMemo(Byte Slot, SmallInt FieldNo, const std::u16string& Text) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr) return 14;
  const Integer r = R->WriteMemo(nullptr, col, Utf16ToCp1252(Text));
  // The relation reports failure as a negative number, while the language expects positive codes:
  // -14 becomes 14. Zero and above count as success and become 0.
  return r < 0 ? static_cast<SmallInt>(-r) : SmallInt(0);
}

SmallInt TVmxRelationTables::CopyMemo(Byte Slot, SmallInt FieldNo) {
  if (Services() == nullptr) return 58;
  TVmxRelation* Source = RelationList->GetRelation(Services()->PendingMemoTable);
  std::string text;
  // With no open source or no pending block, text stays empty and the target memo is written with
  // an empty text.
  if (Source != nullptr && Source->IsOpen() && Services()->PendingMemoBlock > 0) {
    // The pending memo is the one of the source's current record.
    const Integer r = Source->ReadMemo(nullptr, Services()->PendingMemoField, false, 0, text);
    if (r < 0) return static_cast<SmallInt>(-r);
  }
  return WriteMemo(Slot, FieldNo, Cp1252ToUtf16(text));
}

PTextLine TVmxRelationTables::ReadPendingMemoLines() {
  if (Services() == nullptr) return nullptr;
  TVmxRelation* Source = RelationList->GetRelation(Services()->PendingMemoTable);
  // Nil stands for no pending memo as well as for a failed read below.
  if (Source == nullptr || !Source->IsOpen() || Services()->PendingMemoBlock <= 0) return nullptr;
  std::string text;
  if (Source->ReadMemo(nullptr, Services()->PendingMemoField, false, 0, text) < 0) return nullptr;
  return StringToTextLines(text);
}

std::string TVmxRelationTables::ReadMemo(Byte Slot, SmallInt FieldNo, Integer MaxLen) {
  int col = 0;
  std::string text;
  // The relation reads nothing for a limit of 0: no limit is -1 there.
  if (TVmxRelation* R = Column(Slot, FieldNo, col)) R->ReadMemo(nullptr, col, true, MaxLen > 0 ? MaxLen : -1, text);
  return text;
}

Integer TVmxRelationTables::GetMemoLength(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  return R != nullptr ? R->GetMemoLength(nullptr, col) : 0;
}

Integer TVmxRelationTables::GetBlobSize(Byte Slot, SmallInt FieldNo) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  return R != nullptr ? R->GetBlobSize(nullptr, col) : 0;
}

std::string TVmxRelationTables::GetEnumText(Byte Slot, SmallInt FieldNo, Integer Value) {
  int col = 0;
  std::string text;
  if (TVmxRelation* R = Column(Slot, FieldNo, col)) R->GetEnumText(col, Value, text);
  return text;
}

bool TVmxRelationTables::RecordContainsText(Byte Slot, const std::u16string& Mask) {
  TVmxRelation* R = RelationOf(Slot);
  if (R == nullptr) return false;
  for (int f = 1; f <= R->DataFile->FieldCount; ++f) {
    const Byte t = R->DataFile->Desc(f).FieldType;
    // Only these three text types are searched; memos, enums and numbers do not take part. Values
    // come from the record buffer, so the test concerns the current record, and the first matching
    // field ends it.
    if (t != vftString && t != vftChar && t != vftWideString) continue;
    TVmxVariant v;
    R->DataFile->ReadFieldValue(f, R->RecordBuffer(), v);
    if ((v.VType == vtVmxWideString || v.VType == vtVmxString) && MatchWildcardsW(v.Text, Mask, false)) return true;
  }
  return false;
}

// ---- Link paths ----------------------------------------------------------------------------------

void TVmxRelationTables::FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, Integer& RecNo,
                                        SmallInt& LastField, Byte& LastSlot) {
  // Following Link fields positions the linked tables of the session's link network, which the
  // session layer keeps: until it is connected a path is reported as broken.
  Error = 0;
  RecNo = 0;
  LastField = Steps.empty() ? SmallInt(0) : Steps.back().FieldNo;
  LastSlot = 0;
}

void TVmxRelationTables::RestoreState(Byte Slot) {
  if (TVmxRelation* R = RelationOf(Slot)) R->RestoreState();
}

SmallInt TVmxRelationTables::WriteFieldOfRecord(Byte Slot, Integer RecNo, SmallInt FieldNo, const TVmxVariant& Value) {
  int col = 0;
  TVmxRelation* R = Column(Slot, FieldNo, col);
  if (R == nullptr) return 14;
  // The table may be in the middle of a scan, so its position is saved before moving to RecNo.
  // RestoreState below runs on every path after this, including a failed move or lock.
  R->SaveState();
  SmallInt result = R->GoToRecord(RecNo);
  if (result == 0) result = R->LockRecord();
  if (result == 0) {
    // Copied after the record is locked and before the field is changed, because PostRecord needs
    // the former contents beside the new ones.
    const std::vector<Byte> old(R->RecordBuffer(), R->RecordBuffer() + R->DataFile->RecordSize);
    R->SetFieldVariant(col, Value);
    bool keyChanged = false;
    result = static_cast<SmallInt>(R->PostRecord(old.data(), keyChanged, 0, false, true, true));
    // Reached only when LockRecord succeeded, and also run after a failed post; result still
    // carries the post's code.
    R->UnlockRecord();
  }
  R->RestoreState();
  return result;
}

// ---- Scans ---------------------------------------------------------------------------------------

TVmxTableSet TVmxRelationTables::AddLinkMasters(TVmxTableSet Tables) {
  // Without a links object the set comes back unchanged, so a scan covers just the tables asked
  // for.
  return FLinks ? FLinks->AddLinkMasters(Tables) : Tables;
}

// Pushes one state per open table in the set. RestoreTableStates must later get the same set, or a
// relation's saved states no longer pair up.
void TVmxRelationTables::SaveTableStates(TVmxTableSet Tables) {
  for (Byte s = 1; s <= MaxSessionSlot; ++s)
    if ((Tables & TableSetOf(s)) != 0) SaveState(s);
}

void TVmxRelationTables::RestoreTableStates(TVmxTableSet Tables) {
  // The states were pushed slot by slot upward: they come back downward.
  for (Byte s = MaxSessionSlot; s >= 1; --s)
    if ((Tables & TableSetOf(s)) != 0 && RelationOf(s) != nullptr) RelationOf(s)->RestoreState();
}

Integer TVmxRelationTables::LockTables(bool ForWrite, TVmxTableSet Tables) {
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if ((Tables & TableSetOf(s)) == 0) continue;
    TVmxRelation* R = RelationOf(s);
    if (R == nullptr) continue;
    const Integer r = R->LockTable(ForWrite);
    // Any nonzero code ends the loop and is returned; 0 means every open table in the set was
    // locked. Slots without a table are passed over.
    if (r != 0) return r;
  }
  return 0;
}

Integer TVmxRelationTables::UnlockTables(bool ForWrite, TVmxTableSet Tables) {
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if ((Tables & TableSetOf(s)) == 0) continue;
    TVmxRelation* R = RelationOf(s);
    if (R == nullptr) continue;
    // ForWrite must be the value given to LockTables, since it picks which kind of lock is
    // released.
    const Integer r = ForWrite ? R->UnlockWrite() : R->UnlockRead();
    if (r != 0) return r;
  }
  return 0;
}

SmallInt TVmxRelationTables::BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) {
  if (FLinks) return FLinks->BeginLinkScan(Slot, ReadFirst, Tables);
  return 0;
}

bool TVmxRelationTables::NextLinkRow(SmallInt Level) { return FLinks ? FLinks->NextLinkRow(Level) : false; }

void TVmxRelationTables::SaveState(Byte Slot) {
  if (TVmxRelation* R = RelationOf(Slot)) R->SaveState();
}

Integer TVmxRelationTables::LockRead(Byte Slot) {
  TVmxRelation* R = RelationOf(Slot);
  // The failure code is negative here, unlike the positive 58 of CopyMemo.
  return R != nullptr ? Integer(R->LockRead()) : Integer(-58);
}

void TVmxRelationTables::UnlockRead(Byte Slot) {
  if (TVmxRelation* R = RelationOf(Slot)) R->UnlockRead();
}

// The scan keeps the table's own access order; ranges come from the interpreter's own analysis.
void TVmxRelationTables::ChooseIndexForCondition(Byte, const std::string&) {}
// Nothing to undo, as ChooseIndexForCondition leaves the order alone.
void TVmxRelationTables::RestoreAccessOrder(Byte) {}

// Shared end of FirstRecord and NextRecord: takes the record number and status they obtained and
// moves the relation there. False with Error at 0 means the scan is over. Error is not written at
// status 1 or on success, so the caller must clear it before the call.
bool TVmxRelationTables::ReadAt(TVmxRelation& R, Integer RecNo, SmallInt Status, SmallInt& Error) {
  if (Status != 0 || RecNo <= 0) {
    // 1 is the end of the table, not an error.
    if (Status != 1) Error = Status;
    return false;
  }
  const SmallInt r = R.GoToRecord(RecNo);
  if (r != 0) {
    Error = r;
    return false;
  }
  return true;
}

bool TVmxRelationTables::FirstRecord(Byte Slot, SmallInt& Error) {
  TVmxRelation* R = RelationOf(Slot);
  if (R == nullptr) return false;
  SmallInt st = 0;
  const Integer n = R->FirstLastRecNo(true, st);
  return ReadAt(*R, n, st, Error);
}

bool TVmxRelationTables::NextRecord(Byte Slot, SmallInt& Error) {
  TVmxRelation* R = RelationOf(Slot);
  if (R == nullptr) return false;
  SmallInt st = 0;
  // Goes on from the relation's current position, so FirstRecord has to come first, and whatever
  // moves the table between calls must put it back.
  const Integer n = R->NextPriorRecNo(true, st);
  return ReadAt(*R, n, st, Error);
}

// ---- Ranges --------------------------------------------------------------------------------------

bool TVmxRelationTables::AccessKeyPart(Byte Slot, Integer Part, SmallInt& FieldNo, bool& Descending) {
  FieldNo = 0;
  Descending = false;
  TVmxRelation* R = RelationOf(Slot);
  // Only an index order has key parts, and only the first two are offered, matching the two texts
  // that SetRangeLowParts and SetRangeHighParts accept.
  if (R == nullptr || R->AccessOrder != aoIndex || Part < 1 || Part > 2) return false;
  // Checked before Indexes is read with CurrentIndex on the next line.
  if (!R->IndexReady(R->CurrentIndex, false)) return false;
  const TVmxKeyDesc& d = R->Indexes[R->CurrentIndex]->Description.KeyDesc;
  if (d.IsExpression()) return false;
  const Word f = d.Part(Part).FieldNo;
  // The low 14 bits hold the field number and flags are kept in the same word: a part word of 7
  // means field 7, ascending. A part without a field number, or one marked variable, cannot serve
  // as a range bound here.
  if ((f & 0x3FFF) == 0 || (f & KeyPartVariable) != 0) return false;
  FieldNo = static_cast<SmallInt>(f & 0x3FFF);
  Descending = (f & KeyPartDescending) != 0;
  return true;
}

// This and the range setters below do nothing for a slot without an open table; the caller is not
// told.
void TVmxRelationTables::ClearRange(Byte Slot) {
  if (TVmxRelation* R = RelationOf(Slot)) R->ClearRange();
}
void TVmxRelationTables::SetRangeLow(Byte Slot, const std::u16string& Low) {
  if (TVmxRelation* R = RelationOf(Slot)) R->SetRangeLow(Low);
}
void TVmxRelationTables::SetRangeHigh(Byte Slot, const std::u16string& High) {
  if (TVmxRelation* R = RelationOf(Slot)) R->SetRangeHigh(High);
}
// First and Second belong to key parts 1 and 2 as numbered by AccessKeyPart.
void TVmxRelationTables::SetRangeLowParts(Byte Slot, const std::u16string& First, const std::u16string& Second) {
  if (TVmxRelation* R = RelationOf(Slot)) R->SetRangeLowParts(First, Second);
}
void TVmxRelationTables::SetRangeHighParts(Byte Slot, const std::u16string& First, const std::u16string& Second) {
  if (TVmxRelation* R = RelationOf(Slot)) R->SetRangeHighParts(First, Second);
}
