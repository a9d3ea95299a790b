// Whole-table operations of a session: create, create like, restructure, copy records, delete and
// rename.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/session/VmxSession.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzFileSystem.h"

std::function<bool(const std::string& Step)> TVmxSession::RestructureFaultHook;

namespace {

std::string WithDat(const std::string& Name) {
  const std::size_t dot = Name.find_last_of('.');
  const std::size_t slash = Name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Name + ".dat";
  return Name;
}

// Type classes of the value exchange rule.
int TypeClass(int T) {
  switch (T) {
    case vftChar: case vftString: case vftWideString: case vftGUID: return 1;
    case vftMemo: return 2;
    case vftBlob: return 3;
    case vftRelation: return 4;
    case vftWideMemo: return 5;
    case 15: return 6;
    default: return 0;  // number-like
  }
}

bool CanExchange(int Source, int Target) {
  const int s = TypeClass(Source), t = TypeClass(Target);
  if (s == t) return true;
  if ((Target == vftLink || Target == vftRelation) && s == 1) return true;
  if (Target == vftMemo && s == 1) return true;
  return (s == 1 && t == 0) || (s == 0 && t == 1);
}

bool EndsWithInd(const std::string& Name) {
  return Name.size() >= 4 && CollateText(Name.substr(Name.size() - 4), ".ind") == 0;
}

}  // namespace

std::string TVmxSession::TemporaryTableName(const std::string& FullName) {
  const std::size_t slash = FullName.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "" : FullName.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? FullName : FullName.substr(slash + 1);
  return dir + "~" + (file.empty() ? "" : file.substr(1));
}

// ---- Creating tables -----------------------------------------------------------------------------

SmallInt TVmxSession::CreateTable(const std::string& FileName, const std::vector<TFieldSpec>& Specs,
                                  TVmxRelation* Template, SmallInt Level, Byte Flags, Integer Key,
                                  const std::string& Password, const std::string& LanguageDriver) {
  if (!Services) return -37;
  if (!LanguageDriver.empty() && LanguageDriver != NoLanguageDriver) {
    const Integer t = Services->TestLanguageDriver(LanguageDriver);
    if (t < 0) return Fail(-t, LanguageDriver);
  }
  if (Specs.empty()) {
    Fail(117, FileName);
    return -14;
  }
  auto r = std::make_unique<TVmxRelation>(Services.get());
  AttachRelation(*r);
  TVmxDataFile& df = *r->DataFile;
  df.DriverId = LanguageDriver.substr(0, 3);
  df.SetFileName(WithDat(TablePath(FileName)));
  df.Level = (Level < 1 || Level > 3) ? SmallInt(3) : Level;
  df.Password = Password.substr(0, 10);
  df.TableKey = Cardinal(Key);
  std::string indication;
  bool hasRelation = false;
  std::vector<std::pair<std::string, std::string>> relationFields;  // name, linked table text
  for (const TFieldSpec& s : Specs) {
    int type = s.FieldType;
    int size = s.Size;
    Byte flags = s.Flags;
    const std::string name = s.Name, specText = s.Spec, formula = s.FormulaOrRange;
    std::string spec;
    if (type > vftHighest || type == 14 || type == 15) return Fail(144, std::to_string(type));
    switch (type) {
      case vftString:
        if (size == 1) type = vftChar;
        break;
      case vftEnum:
      case vftLink:
        spec = specText;
        break;
      case vftRelation:
        spec = specText;
        hasRelation = true;
        if (relationFields.size() < 10) {
          std::string rel;
          if (Template == nullptr || (Template->RelationTableFileName(name, rel), !Template->UsesRelationTable(rel)))
            relationFields.emplace_back(name, specText);
        }
        break;
      case vftAutoInc:
        if (specText.empty()) return Fail(145, name);
        // The size and the two bytes after it hold the table's first auto-increment number.
        size = Integer(Cardinal(Word(s.Size)) | (Cardinal(Word(s.Reserved)) << 16));
        r->UniqueIndication = (flags & 8) != 0;
        flags = Byte(flags & ~8);
        indication = specText;
        spec = specText;
        break;
      default:
        break;
    }
    const SmallInt e = df.AddField(name, type, size, flags, spec, formula);
    if (e < 0) {
      const bool named = type == vftString || type == vftChar || type == vftWideString;
      return Fail(-e, named ? name : std::string());
    }
  }
  if (hasRelation && !df.HasAutoInc) return Fail(117, FileName);
  const TRelationHandle free = RelationList->FindFreeHandle(Number());
  if (free == 0) return Fail(94, "");
  if (df.HasAutoInc) {
    const Byte slot = TRelationList::SlotOf(free);
    TVmxRelation* raw = r.release();
    PlaceRelation(slot, raw);
    raw->DataFile->PrepareStructure();
    TVmxKeyDesc k;
    TVmxRelationLanguage* lang = RelationLanguage();
    const bool ok = lang != nullptr && lang->CompileKeySpec(*raw, indication, k);
    if (ok) raw->DataFile->SetIndicationKey(k.Bytes);
    raw->DataFile->ReleaseStructure();
    r.reset(ReleaseSlot(slot));
    if (!ok) return Fail(98, indication);
  }
  SmallInt c = r->CreateFiles();
  if (c > 0) c = SmallInt(-c);
  if (c != 0 || Flags == 0) return c;
  // The n:m link tables of the Relation fields: two Link fields, to this table and to the table
  // the field names ("@": this table again).
  const std::string owner = df.GetFullName();
  for (const auto& [field, target] : relationFields) {
    std::string rel;
    r->RelationTableFileName(field, rel);
    const std::string relPath = df.Directory + rel;
    const SmallInt e = CreateRelationTable(owner, target, relPath, df.Level, LanguageDriver);
    if (e != 0) return e;
  }
  return 0;
}

SmallInt TVmxSession::CreateRelationTable(const std::string& Owner, const std::string& Target,
                                          const std::string& RelationTable, SmallInt Level,
                                          const std::string& LanguageDriver) {
  if (Services->FileSystem->FileExists(RelationTable)) {
    Services->SetError(72, RelationTable);
    return 72;
  }
  auto baseOf = [](const std::string& Path) {
    std::string b = Path.substr(Path.find_last_of("/\\") == std::string::npos ? 0 : Path.find_last_of("/\\") + 1);
    if (const std::size_t dot = b.find_last_of('.'); dot != std::string::npos) b.resize(dot);
    return b;
  };
  auto fieldFor = [](const std::string& Base) {
    std::string id = Base;
    for (char& ch : id)
      if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) ch = '_';
    TFieldSpec spec;
    SetSpecText(spec.Name, sizeof spec.Name, ("R-" + id).substr(0, 40));
    SetSpecText(spec.Spec, sizeof spec.Spec, Base);
    spec.FieldType = vftLink;
    return spec;
  };
  const std::string ownerBase = baseOf(Owner);
  const std::string targetBase = Target == "@" ? ownerBase : baseOf(Target);
  const SmallInt e = CreateTable(RelationTable, {fieldFor(ownerBase), fieldFor(targetBase)}, nullptr, Level, 1, 0, "",
                                 LanguageDriver);
  if (e != 0) Services->SetError(e < 0 ? -e : e, RelationTable);
  return e;
}

TVmxMemoryRelation::TVmxMemoryRelation(TVmxSession& Session, std::unique_ptr<TVmxDataFile>& Structure)
    : FSession(Session), FStructure(Structure) {
  if (!Session.Services || !Structure) return;
  const TRelationHandle free = RelationList->FindFreeHandle(Session.Number());
  if (free == 0) return;
  auto r = std::make_unique<TVmxRelation>(Session.Services.get());
  Session.AttachRelation(*r);
  r->DataFile = std::move(Structure);
  FSlot = TRelationList::SlotOf(free);
  FRelation = r.release();
  Session.PlaceRelation(FSlot, FRelation);
}

TVmxMemoryRelation::~TVmxMemoryRelation() {
  if (FRelation == nullptr) return;
  std::unique_ptr<TVmxRelation> r(FSession.ReleaseSlot(FSlot));
  FStructure = std::exchange(r->DataFile, std::make_unique<TVmxDataFile>());
}

bool TVmxSession::OrderByIndication(std::unique_ptr<TVmxDataFile>& Structure, const std::string& Indication,
                                    const std::vector<std::vector<Byte>>& Rows, std::vector<Integer>& Order) {
  Order.clear();
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang == nullptr) return false;
  // The key text is compiled as a table being created compiles it: for a relation in a free slot.
  TVmxMemoryRelation memory(*this, Structure);
  TVmxRelation* r = memory.Relation();
  if (r == nullptr) return false;
  TVmxKeyDesc key;
  bool ok = lang->CompileKeySpec(*r, Indication, key) && !key.IsExpression();
  for (int i = 1; ok && i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = key.Part(i);
    if (p.FieldNo == 0) break;
    if ((p.FieldNo & KeyPartVariable) != 0 || p.PartType == vftLinkRecNo) ok = false;
  }
  if (!ok) return false;
  // The keys an index of the table would hold, compared as its tree compares them. Each is kept
  // only as long as its record number and parts (a group key is a few dozen bytes of the 516 a key
  // buffer has), one after the other: the comparison reads no byte beyond them.
  const std::size_t stride = std::size_t(std::min<Integer>(KeyLength(key), KeyBufferSize));
  std::vector<Byte> keys(Rows.size() * stride);
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    Byte* k = keys.data() + i * stride;
    LePutInteger(k, Integer(i + 1));
    r->BuildKeyParts(Rows[i].data(), key, k + 4);
  }
  Order.resize(Rows.size());
  for (std::size_t i = 0; i < Order.size(); ++i) Order[i] = Integer(i + 1);
  TVmxKeyBuffer a, b;
  const auto less = [&](Integer A, Integer B) {
    std::memcpy(a.Bytes, keys.data() + std::size_t(A - 1) * stride, stride);
    std::memcpy(b.Bytes, keys.data() + std::size_t(B - 1) * stride, stride);
    Byte duplicateFree = 1;
    return r->KeyLessThan(a, b, duplicateFree, key);
  };
  // Rows made in the key's order (a group key ordered by itself) are seen in one pass.
  if (!std::is_sorted(Order.begin(), Order.end(), less)) std::sort(Order.begin(), Order.end(), less);
  return true;
}

SmallInt TVmxSession::CreateTableLike(Byte Slot, const std::string& FileName, SmallInt Level, Integer NextAutoInc) {
  TVmxRelation* src = RelationOfSlot(Slot);
  if (src == nullptr) return -17;
  const Word level = (Level < 0 || Level > 3) ? Word(src->DataFile->Level) : Word(Level);
  std::unique_ptr<TVmxRelation> r(TVmxRelation::CreateLike(*src, Services.get(), level == 0 ? 3 : level));
  for (auto& idx : r->Indexes) {
    delete idx;
    idx = nullptr;
  }
  r->IndexCount = 0;
  r->DataFile->SetFileName(WithDat(TablePath(FileName)));
  r->DataFile->Password.clear();
  r->DataFile->TableKey = 0;
  r->DataFile->SetNextAutoInc(NextAutoInc);
  r->Rights = 0xFEFF;
  const SmallInt c = r->CreateFiles();
  return c > 0 ? SmallInt(-c) : c;
}

// ---- Copying records -----------------------------------------------------------------------------

namespace {

// Pairs (source field, target field).
using TFieldMap = std::vector<std::pair<int, int>>;

// Whether field SF of S and field TF of T store a value in the same bytes with the same meaning:
// same type, size and null marker; texts only between tables of one level (level 1 keeps them in
// the OEM code page); Enum values only with the same list of names (the byte is the ordinal).
bool StoredFormsEqual(TVmxRelation& S, int SF, TVmxRelation& T, int TF) {
  const TVmxFieldDesc& sd = S.DataFile->Desc(SF);
  const TVmxFieldDesc& td = T.DataFile->Desc(TF);
  if (sd.FieldType != td.FieldType || sd.Size != td.Size || !FieldHasStorage(sd) || !FieldHasStorage(td) ||
      FieldHasNullMarker(sd) != FieldHasNullMarker(td))
    return false;
  switch (td.FieldType) {
    case vftChar: case vftString: case vftFloat:
      return S.DataFile->Level == T.DataFile->Level;
    case vftEnum: {
      std::string a, b;
      S.DataFile->GetEnumValues(SF, a);
      T.DataFile->GetEnumValues(TF, b);
      return a == b;
    }
    default:
      return true;
  }
}

TFieldMap MapFieldsByName(TVmxRelation& S, TVmxRelation& T, bool KeepAutoInc) {
  TFieldMap map;
  for (int tf = 1; tf <= T.DataFile->FieldCount && map.size() < 1000; ++tf) {
    const TVmxFieldDesc& td = T.DataFile->Desc(tf);
    if (td.Name.empty() || (!FieldHasStorage(td) && td.FieldType != vftRelation)) continue;
    if (td.FieldType == vftAutoInc && !KeepAutoInc) continue;
    const std::string name = ExtractIdentifier(td.Name);
    for (int sf = 1; sf <= S.DataFile->FieldCount; ++sf) {
      if (CollateText(ExtractIdentifier(S.DataFile->Desc(sf).Name), name) != 0) continue;
      if (CanExchange(S.DataFile->Desc(sf).FieldType, td.FieldType)) map.emplace_back(sf, tf);
      break;
    }
  }
  return map;
}

// Copies the mapped values of S's record buffer into T's record buffer. Pass 1 handles every pair,
// passes 2 and 3 the pairs whose target is a formula field (3 also Link targets fed from text).
void CopyFields(TVmxRelation& S, TVmxRelation& T, const TFieldMap& Map, int Pass) {
  for (const auto& [sf, tf] : Map) {
    const TVmxFieldDesc& sd = S.DataFile->Desc(sf);
    const TVmxFieldDesc& td = T.DataFile->Desc(tf);
    const bool linkFromText = (td.FieldType == vftLink || td.FieldType == vftRelation) && TypeClass(sd.FieldType) == 1;
    if (Pass == 2 && (td.Flags & 1) == 0) continue;
    if (Pass == 3 && (td.Flags & 1) == 0 && !linkFromText) continue;
    if (Pass == 1 && linkFromText) continue;
    const int sc = S.DataFile->ColumnOfField(sf), tc = T.DataFile->ColumnOfField(tf);
    if (td.FieldType == vftMemo) {
      std::string text;
      if (sd.FieldType == vftMemo) S.ReadMemo(S.RecordBuffer(), sc, false, 0x7FFFFFFF, text);
      else S.DataFile->GetFieldText(S.RecordBuffer(), sf, 255, text);
      T.DataFile->SetColumnLongInt(T.RecordBuffer(), tc, 0);
      if (!text.empty()) T.WriteMemo(T.RecordBuffer(), tc, text);
    } else if (td.FieldType == vftBlob || td.FieldType == vftWideMemo) {
      std::string data;
      T.DataFile->SetColumnLongInt(T.RecordBuffer(), tc, 0);
      if (S.ReadBlob(S.RecordBuffer(), sc, data) >= 0 && !data.empty()) T.WriteBlob(T.RecordBuffer(), tc, data);
    } else if (sd.FieldType == vftFloat && td.FieldType == vftFloat) {
      // The number itself with its null state: a text would round it to the shown decimals. The
      // stored forms differ between table levels (6-byte real at level 1).
      Byte v[VmxValueBufferSize];
      bool isNull = false;
      S.DataFile->ReadFieldData(sf, S.RecordBuffer(), v, isNull);
      T.DataFile->WriteFieldData(tf, T.RecordBuffer(), v, isNull);
    } else if (StoredFormsEqual(S, sf, T, tf)) {
      // The stored bytes (null state included) carry over unchanged.
      std::memcpy(T.RecordBuffer() + T.DataFile->ColumnOffset(tc), S.RecordBuffer() + S.DataFile->ColumnOffset(sc),
                  std::size_t(td.Size) + 1);
    } else {
      std::string text;
      S.DataFile->GetFieldText(S.RecordBuffer(), sf, 255, text);
      T.DataFile->SetFieldText(T.RecordBuffer(), tf, text);
    }
  }
}

}  // namespace

Integer TVmxSession::CopyRecords(TRelationHandle Source, TRelationHandle Target, const TVmxProgress& Progress,
                                 SmallInt& Error, bool InTransaction, bool UseIndex) {
  Error = 0;
  TVmxRelation* s = RelationList->GetRelation(Source);
  TVmxRelation* t = RelationList->GetRelation(Target);
  if (s == nullptr || t == nullptr) {
    Error = -17;
    return 0;
  }
  const Byte prevSlot = CurrentSlot;
  CurrentSlot = SlotOfHandle(Target);
  Cancelled = false;
  const bool keep = s->DataFile->HasAutoInc && t->DataFile->HasAutoInc && t->GetRecordCount() == 0 &&
                    CollateText(ExtractIdentifier(s->DataFile->Desc(s->DataFile->AutoIncField).Name),
                                ExtractIdentifier(t->DataFile->Desc(t->DataFile->AutoIncField).Name)) == 0;
  const TFieldMap map = MapFieldsByName(*s, *t, keep);
  if (!UseIndex) s->SetAccessOrder(-1, 0);
  if (s->LockRead() != 0) {
    CurrentSlot = prevSlot;
    return 0;
  }
  if (t->LockWrite() != 0) {
    s->UnlockRead();
    CurrentSlot = prevSlot;
    return 0;
  }
  if (InTransaction) t->StartTransaction();
  if (keep) {
    // The target continues the source's numbering.
    s->LockSharedResource(1, true, false);
    t->LockSharedResource(1, true, false);
    s->DataFile->ReadNextAutoInc();
    t->DataFile->SetNextAutoInc(s->DataFile->NextAutoInc);
    t->DataFile->WriteNextAutoInc();
    t->LockSharedResource(1, false, false);
    s->LockSharedResource(1, false, false);
  }
  const Integer total = s->GetRecordCount();
  const Integer step = ProgressStep(total);
  if (Progress) Progress(0, total);
  Integer done = 0, copied = 0;
  SmallInt st = 0;
  Integer n = s->FirstLastRecNo(true, st);
  bool stopped = false;
  while (st == 0 && n > 0 && Error == 0) {
    if (s->GoToRecord(n) != 0) {
      Error = -2;
      break;
    }
    t->DataFile->ClearRecord();
    CopyFields(*s, *t, map, 1);
    if (!keep) t->DrawAutoIncValue();
    CopyFields(*s, *t, map, 2);
    CopyFields(*s, *t, map, 3);
    const Integer a = t->AppendRecord(false, 0);
    if (a != 0) {
      Error = SmallInt(-a);
      break;
    }
    ++copied;
    ++done;
    if (Progress && done % step == 0 && Progress(done, total) == 1) {
      stopped = true;
      break;
    }
    n = s->NextPriorRecNo(true, st);
  }
  if (Error != 0 || stopped) Cancelled = true;
  if (!stopped && Progress) Progress(total, total);
  t->FlushChanges(true);
  if (TableChangedHook) TableChangedHook(Word(Number()), SlotOfHandle(Target), 0);
  if (InTransaction) {
    if (stopped || Error != 0) {
      t->RollbackTransaction();
      copied = 0;
    } else if (t->CommitTransaction() != 0) {
      Error = -3;
      copied = 0;
    }
  }
  t->UnlockWrite();
  // Records whose files could not be synced to the file server were taken back: none was copied.
  if (t->TakeWriteLost()) {
    if (Error == 0) Error = -3;
    copied = 0;
  }
  s->UnlockRead();
  CurrentSlot = prevSlot;
  return copied;
}

void TVmxSession::CopyMatchingFields(TRelationHandle Target, TRelationHandle Source) {
  TVmxRelation* s = RelationList->GetRelation(Source);
  TVmxRelation* t = RelationList->GetRelation(Target);
  if (s == nullptr || t == nullptr) return;
  const TFieldMap map = MapFieldsByName(*s, *t, true);
  t->DataFile->ClearRecord();
  for (int pass = 1; pass <= 3; ++pass) CopyFields(*s, *t, map, pass);
}

// ---- Deleting and renaming -----------------------------------------------------------------------

bool TVmxSession::DeleteTableFiles(TVmxRelation& R, std::vector<std::string>& Files) {
  TVmxDataFile& df = *R.DataFile;
  for (int i = 0; i <= R.IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = R.Indexes[std::size_t(i)];
    if (idx != nullptr && !idx->FileName.empty()) Files.push_back(idx->Directory + idx->FileName);
  }
  std::string base = df.FileName;
  if (const std::size_t dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  // A level-1 table lists more than five indexes in a container file, which stays behind when
  // the count drops again (indexes carried over to a restructured table): it goes whenever it is
  // there.
  if (df.Level == 1) Files.push_back(df.Directory + base + ".cin");
  if (df.HasMemo) Files.push_back(df.Directory + base + ".mmo");
  if (df.HasBlob) Files.push_back(df.Directory + base + ".blb");
  // The data file goes last: while it exists, the table is still recognisable as a table whose
  // other files may be missing, never as a stray set of index files.
  Files.push_back(df.GetFullName());
  return true;
}

Integer TVmxSession::DeleteTable(const std::string& FileName, const std::string& Password, Integer Key, Byte Mode,
                                 const std::vector<SmallInt>& KeepFields) {
  Byte slot = FindRelation(FileName);
  if (slot == 0) {
    // Opened with every right but through its lock file, so that another connection's use is seen.
    const TRelationHandle h = OpenRelation(FileName, Password, true, true, false, SmallInt(0x00FF), Key);
    if (h < 0) {
      // A table that exists but cannot be opened is in use by a connection that holds it
      // exclusively.
      TqzFileSystem* fs = Services->FileSystem;
      if (h == -37 && fs != nullptr && fs->FileExists(WithDat(TablePath(FileName)))) return Fail(103, FileName);
      return Fail(-h, FileName);
    }
    slot = SlotOfHandle(h);
  }
  TVmxRelation* r = RelationOfSlot(slot);
  if (!r->LockExclusive()) {
    const std::string full = r->DataFile->GetFullName();
    CloseRelation(slot, false);
    return Fail(103, full);
  }
  r->UnlockWrite();
  std::vector<std::string> files;
  DeleteTableFiles(*r, files);
  // The n:m link tables of its Relation fields (Mode 1: all; Mode 2: all but those of the fields
  // listed in KeepFields).
  std::vector<std::string> relationTables;
  for (int f = 1; Mode != 0 && f <= r->DataFile->FieldCount; ++f) {
    const TVmxFieldDesc& d = r->DataFile->Desc(f);
    if (d.FieldType != vftRelation) continue;
    if (Mode == 2 && std::find(KeepFields.begin(), KeepFields.end(), SmallInt(f)) != KeepFields.end()) continue;
    std::string rel;
    r->RelationTableFileName(d.Name, rel);
    relationTables.push_back(r->DataFile->Directory + rel);
  }
  const std::string full = r->DataFile->GetFullName();
  TqzFileSystem* fs = r->DataFile->FileSystem;
  r->Close();
  FreeSlot(slot);
  RefreshLinkFields(1);
  if (CurrentSlot == slot) ChooseCurrentTable();
  bool failed = false;
  for (const std::string& f : files)
    if (fs->FileExists(f) && !fs->DeleteFile(f)) failed = true;
  for (const std::string& rel : relationTables)
    if (fs->FileExists(rel) && DeleteTable(rel, "", 0, 1) != 0) failed = true;
  if (failed) return Fail(155, full);
  return 0;
}

Integer TVmxSession::RenameTable(const std::string& OldName, const std::string& NewName, Integer Key,
                                 const std::string& Password) {
  const TVmxTableSet before = OpenTables();
  Byte slot = FindRelation(OldName);
  if (slot == 0) {
    const TRelationHandle h = OpenRelation(OldName, Password, true, true, false, SmallInt(0x00FF), Key);
    if (h < 0) return h;
    slot = SlotOfHandle(h);
  }
  Integer r = -3;
  if (!RestructureFaultHook || !RestructureFaultHook("rename:" + NewName))
    r = RenameTableFiles(*RelationOfSlot(slot), TablePath(NewName));
  CloseTables(OpenTables() & ~before);
  return r;
}

// ---- Restructuring -------------------------------------------------------------------------------

namespace {

int MappedField(const TFieldMap& Map, int OldField) {
  for (const auto& [of, nf] : Map)
    if (of == OldField) return nf;
  return 0;
}

// Whether the copy gave new field NF exactly the stored bytes that old field OF had in each
// record, so that keys built from the new records equal those built from the old ones.
bool FieldKeptAsIs(TVmxRelation& Old, int OF, TVmxRelation& New, int NF) {
  // A formula is computed anew for each copied record.
  return StoredFormsEqual(Old, OF, New, NF) && (New.DataFile->Desc(NF).Flags & vffFormula) == 0;
}

bool HasUniqueMarker(const TVmxKeyDesc& Desc) {
  return Desc.Part(MaxKeyParts) == TVmxKeyPart{0, 0, UniqueMarkerType};
}

// The key description of Old's index Index for the new table: each key part takes the new number
// of its field, with its descending bit; the part's type and length follow the new field where
// they changed (a Float part takes the size the new table level gives it); a shorter text field
// shortens its part. An expression key is compiled anew for the new table and keeps its width
// while its type stays. False when a part's field is gone or the key does not fit any more.
// KeysValid tells whether the entries in the file are still the keys the new records give.
bool TranslateKey(TVmxRelation& Old, int Index, TVmxRelation& New, const TFieldMap& Map, TVmxKeyDesc& Desc,
                  bool& KeysValid) {
  const TVmxKeyDesc& from = Old.Indexes[std::size_t(Index)]->Description.KeyDesc;
  Desc = from;
  KeysValid = Old.DataFile->Level == New.DataFile->Level && Old.DataFile->DriverId == New.DataFile->DriverId;
  if (from.IsExpression()) {
    std::string text;
    Old.GetIndexSpecification(Index, false, text, false, false);
    TVmxRelationLanguage* lang = RelationLanguage();
    TVmxKeyDesc compiled;
    if (lang == nullptr || text.empty() || !lang->CompileKeySpec(New, text, compiled) || !compiled.IsExpression())
      return false;
    const TVmxKeyPart was = from.Part(1);
    TVmxKeyPart now = compiled.Part(1);
    if (now.PartType == was.PartType) now.Length = was.Length;
    compiled.SetPart(1, now);
    if (HasUniqueMarker(from)) compiled.SetPart(MaxKeyParts, 0, 0, UniqueMarkerType);
    // The expression may read any field by name: its keys stay only when every named old field
    // lives on under its name with the same stored values.
    for (int f = 1; KeysValid && f <= Old.DataFile->FieldCount; ++f) {
      const TVmxFieldDesc& od = Old.DataFile->Desc(f);
      if (od.Name.empty() || !FieldHasStorage(od)) continue;
      const int nf = MappedField(Map, f);
      KeysValid = nf != 0 && FieldKeptAsIs(Old, f, New, nf) &&
                  CollateText(ExtractIdentifier(od.Name), ExtractIdentifier(New.DataFile->Desc(nf).Name)) == 0;
    }
    if (std::memcmp(compiled.Bytes, from.Bytes, KeyDescSize) != 0) KeysValid = false;
    Desc = compiled;
    return true;
  }
  int total = 0;
  for (int p = 1; p <= MaxKeyParts; ++p) {
    const TVmxKeyPart part = from.Part(p);
    if (part.FieldNo == 0) break;
    if ((part.FieldNo & KeyPartVariable) != 0 && part.PartType != vftLinkRecNo) {
      // A script variable's value, not a field: it stays as it is.
      total += part.Length;
      continue;
    }
    const int of = part.FieldNo & 0x3FFF;
    const int nf = MappedField(Map, of);
    if (of < 1 || of > Old.DataFile->FieldCount || nf == 0) return false;
    const TVmxFieldDesc& nd = New.DataFile->Desc(nf);
    if (!FieldHasStorage(nd)) return false;
    TVmxKeyPart now{Word(nf | (part.FieldNo & KeyPartDescending)), part.Length, part.PartType};
    if (part.PartType != vftLinkRecNo) {
      const Word natural = Word(nd.Size + 1);
      now.PartType = nd.FieldType;
      const bool text = nd.FieldType == vftString || nd.FieldType == vftWideString;
      now.Length = text && nd.FieldType == part.PartType ? std::min(part.Length, natural) : natural;
    }
    if (now.PartType != part.PartType || now.Length != part.Length || !FieldKeptAsIs(Old, of, New, nf))
      KeysValid = false;
    Desc.SetPart(p, now);
    total += now.Length;
  }
  return total >= 1 && total <= KeyDataSize;
}

// Moves the ".ind" indexes of Old over to New, whose records are Old's copied in record-number
// order (so every record kept its number). An index whose stored keys are still right keeps its
// file and entries and only gets its new definition written; the others are filled anew from the
// new records. Indexes that cannot be carried over stay in Old's list and go with Old's files.
// With Refill every index is filled anew: its stored keys were ordered by another language driver.
bool CarryIndexesOver(TVmxRelation& Old, TVmxRelation& New, const TFieldMap& Map, bool Refill) {
  // Without the write lock nothing is moved: the caller keeps the old table.
  if (New.LockWrite() != 0) return false;
  std::vector<std::pair<TIndexFile*, TVmxKeyDesc>> moved;
  std::vector<bool> valid;
  for (int i = Old.LastSystemIndex + 1; i <= Old.IndexCount && New.IndexCount + int(moved.size()) < 15;) {
    TIndexFile* idx = Old.Indexes[std::size_t(i)];
    TVmxKeyDesc desc;
    bool keysValid = false;
    if (idx == nullptr || !EndsWithInd(idx->FileName) || !Old.IndexReady(i, false) ||
        !TranslateKey(Old, i, New, Map, desc, keysValid)) {
      ++i;
      continue;
    }
    idx->Close(true);
    Old.DetachIndexEntry(i);
    moved.emplace_back(idx, desc);
    valid.push_back(keysValid && !Refill);
  }
  // Old's list is written first: should the work stop half-way, an index file is listed by at
  // most one of the two tables, and deleting the old table never takes a file the new one uses.
  if (!moved.empty()) Old.WriteIndexDirectory();
  for (std::size_t k = 0; k < moved.size(); ++k) {
    auto [idx, desc] = moved[k];
    const int n = New.AdoptIndex(idx);
    if (n == 0) {
      delete idx;
      continue;
    }
    const bool unique = HasUniqueMarker(desc);
    if (valid[k] && idx->Open() == 0) {
      idx->Description.KeyDesc = desc;
      idx->Unique = unique ? 1 : 0;
      New.WriteIndexDefinition(n);
      continue;
    }
    idx->Close(false);
    idx->Damaged = 0;
    idx->Description = TVmxIndexDescription();
    idx->Description.KeyDesc = desc;
    idx->Unique = unique ? 1 : 0;
    if (New.BuildIndex(n, false, 0, 0) != 0) {
      New.RemoveIndexEntry(n);
      continue;
    }
    if (unique && idx->Description.DuplicateFree == 0) {
      // The new values are no longer unique (a shortened text, say): the index stays, without its
      // unique marker, as when such an index is created.
      New.ReportError(30, idx->FileName);
      idx->Description.KeyDesc.SetPart(MaxKeyParts, 0, 0, 0);
      idx->Unique = 0;
      New.WriteIndexDefinition(n);
    }
  }
  New.WriteIndexDirectory();
  New.UnlockWrite();
  return true;
}

}  // namespace

SmallInt TVmxSession::RestructureTable(Byte Slot, const TVmxProgress& Progress, const std::vector<TFieldSpec>& Specs,
                                       SmallInt Level, Integer Key, const std::string& Password,
                                       const std::string& LanguageDriver) {
  TVmxRelation* old = RelationOfSlot(Slot);
  if (old == nullptr || !old->IsOpen()) return -17;
  const std::string full = old->DataFile->GetFullName();
  if ((old->Rights & 0x000B) != 0x000B) {
    Fail(66, full);
    return -21;
  }
  if (OpenCount() > MaxSessionSlot - 2) {
    Fail(94, "");
    return -21;
  }
  if (!old->LockExclusive()) {
    Fail(103, full);
    return -21;
  }
  const Word rights = old->Rights;
  const std::string temp = TemporaryTableName(full);
  auto unlock = [&] { old->UnlockWrite(); };
  if (FindRelation(temp) != 0) {
    // A table of that name still open in this session is in use, not a leftover: it stays.
    Fail(103, temp);
    unlock();
    return -21;
  }
  {
    // The leftover shares its link tables with this table: they stay.
    const Integer d = DeleteTable(temp, "", 0, 0);
    if (d != 0 && d != -37) {
      unlock();
      return -21;
    }
  }
  // The session's only table lets its language driver go, so that the new table may load the one
  // it names. Whatever the outcome, the table in the slot ends with its own driver loaded: its
  // keys compare through it (after a failure the new table's driver may still be loaded).
  if (OpenCount() == 1) Services->UnloadLanguageDriver();
  struct TDriverBack {
    TVmxSession& S;
    Byte Slot;
    ~TDriverBack() {
      TVmxRelation* R = S.RelationOfSlot(Slot);
      if (R == nullptr || !R->IsOpen() || S.Services->LanguageDriver == R->DataFile->DriverId) return;
      if (S.OpenCount() == 1) S.Services->UnloadLanguageDriver();
      if (S.Services->LanguageDriver == NoLanguageDriver) S.Services->SetLanguageDriver(R->DataFile->DriverId);
    }
  } driverBack{*this, Slot};
  const SmallInt c = CreateTable(temp, Specs, old, Level, 2, Key, Password, LanguageDriver);
  if (c != 0) {
    unlock();
    return c == -18 ? c : SmallInt(-21);
  }
  const TRelationHandle th = OpenRelation(temp, Password, true, true, false, SmallInt(rights), Key);
  if (th < 0) {
    unlock();
    return -21;
  }
  const Byte ts = SlotOfHandle(th);
  TVmxRelation* tr = RelationOfSlot(ts);
  // A session holds one language driver at a time. When the new table names another driver than
  // the old one, each table loads its own in turn: the driver is let go before either table opens
  // again (the old one under the backup name or back under its own, the new one under the old
  // name), and the table that is not reopening meanwhile is only renamed or closed, never read by
  // key. Other tables of the session would lose their driver: then the driver cannot change.
  const bool driverChanges = tr->DataFile->DriverId != old->DataFile->DriverId;
  auto freeDriver = [&] {
    if (driverChanges) Services->UnloadLanguageDriver();
  };
  if (driverChanges && OpenCount() != 2) {
    const std::string driver = tr->DataFile->DriverId;
    CloseRelation(ts, false);
    Services->UnloadLanguageDriver();
    unlock();
    Fail(147, driver);
    return -21;
  }
  // Field map: new field k takes the values of old column Specs[k].Number.
  TFieldMap map;
  for (std::size_t k = 0; k < Specs.size(); ++k) {
    const int col = Specs[k].Number;
    if (col <= 0 || col > old->ColumnCount()) continue;
    const int of = old->FieldNoOfColumn(col);
    const int nf = int(k) + 1;
    if (nf <= tr->DataFile->FieldCount && CanExchange(old->DataFile->Desc(of).FieldType, tr->DataFile->Desc(nf).FieldType))
      map.emplace_back(of, nf);
  }
  // Relation fields whose link table takes another name with the field's new name: the old link
  // table is renamed once the new table is in place, so that the links survive.
  std::vector<std::pair<std::string, std::string>> relationRenames;
  for (const auto& [of, nf] : map) {
    if (old->DataFile->Desc(of).FieldType != vftRelation || tr->DataFile->Desc(nf).FieldType != vftRelation) continue;
    std::string oldRel, newRel;
    old->RelationTableFileName(old->DataFile->Desc(of).Name, oldRel);
    tr->RelationTableFileName(tr->DataFile->Desc(nf).Name, newRel);
    if (CollateText(oldRel, newRel) != 0 && relationRenames.size() < 10)
      relationRenames.emplace_back(old->DataFile->Directory + oldRel, old->DataFile->Directory + newRel);
  }
  // Copy every record through the map, in record-number order: record n of the old table becomes
  // record n of the new one, which lets the indexes keep their entries.
  bool copyFailed = false;
  {
    old->SetAccessOrder(-1, 0);
    const Integer total = old->GetRecordCount();
    const Integer step = ProgressStep(total);
    bool keepsAutoInc = false;
    for (const auto& p : map)
      if (tr->DataFile->Desc(p.second).FieldType == vftAutoInc) keepsAutoInc = true;
    if (keepsAutoInc && old->DataFile->HasAutoInc) {
      // The new table continues the old one's numbering, or its next record would take a number
      // a copied record has.
      old->LockSharedResource(1, true, false);
      tr->LockSharedResource(1, true, false);
      old->DataFile->ReadNextAutoInc();
      tr->DataFile->SetNextAutoInc(old->DataFile->NextAutoInc);
      tr->DataFile->WriteNextAutoInc();
      tr->LockSharedResource(1, false, false);
      old->LockSharedResource(1, false, false);
    }
    if (Progress) Progress(0, total);
    Integer copied = 0;
    for (Integer n = 1; n <= total; ++n) {
      if (old->GoToRecord(n) != 0) {
        copyFailed = true;
        break;
      }
      tr->DataFile->ClearRecord();
      CopyFields(*old, *tr, map, 1);
      if (!keepsAutoInc) tr->DrawAutoIncValue();
      CopyFields(*old, *tr, map, 2);
      CopyFields(*old, *tr, map, 3);
      if (tr->AppendRecord(false, 0) != 0) {
        copyFailed = true;
        break;
      }
      ++copied;
      if (Progress && copied % step == 0 && Progress(copied, total) == 1) {
        copyFailed = true;
        break;
      }
    }
    tr->FlushChanges(true);
    if (!copyFailed && tr->GetRecordCount() != total) copyFailed = true;
    if (!copyFailed && Progress) Progress(total, total);
  }
  if (copyFailed) {
    unlock();
    CloseRelation(ts, false);
    return -21;
  }
  auto fault = [](const std::string& Step) { return RestructureFaultHook && RestructureFaultHook(Step); };
  auto nameOf = [](TVmxRelation* R) { return R->DataFile->GetFullName(); };

  // The old table steps aside under a backup name and the new one takes its name; only then are
  // the old files deleted: at every moment one complete table holds the data under a known name.
  // Throughout, the old table's registration in the lock file of the name stays held with the
  // exclusive lock taken above: the table that opens under the name next (the new one, or the old
  // one coming back) takes it over. Another program opening the table meanwhile waits for that
  // lock and then reads the table that holds the name, never the backup.
  const std::size_t cut = temp.find_last_of("/\\") + 1;
  const std::string backup = temp.substr(0, cut) + "~" + temp.substr(cut);
  DeleteTable(backup, "", 0, 0);
  TVmxLockFile2* const held = old->LockFile;
  // Gives up the exclusive lock, wherever the registration is now. Only relations still alive
  // are passed.
  auto release = [&](std::initializer_list<TVmxRelation*> Alive) {
    if (Services->HeldRegistration == held) {
      Services->HeldRegistration = nullptr;
      held->OnTableError = nullptr;
      held->OnDeadConnection = nullptr;
      held->UnlockWrite();
      held->Close();
      delete held;
      return;
    }
    for (TVmxRelation* R : Alive)
      if (R->LockFile == held && R->IsOpen()) {
        R->UnlockWrite();
        return;
      }
  };
  if (fault("backup")) {
    unlock();
    CloseRelation(ts, false);
    return -51;
  }
  old->SetRegistrationAside();
  freeDriver();
  if (RenameTableFiles(*old, backup) != 0 || nameOf(old) != backup || !old->IsOpen()) {
    // The renames were undone (the table reopened under its name with the registration), or they
    // were done and the table did not open again: then it goes back under its name.
    CloseRelation(ts, false);
    if (!old->IsOpen()) {
      freeDriver();
      old->Open();
    }
    if (old->IsOpen() && nameOf(old) == backup) RenameTableFiles(*old, full);
    release({old});
    return -51;
  }
  bool inPlace = !fault("rename:" + full);
  if (inPlace) freeDriver();
  inPlace = inPlace && RenameTableFiles(*tr, full) == 0 && nameOf(tr) == full;
  if (inPlace && fault("reopen")) {
    // As when the open fails: the registration goes back aside.
    tr->SetRegistrationAside();
    tr->Close();
  }
  // The new table under the old name takes the indexes over; should that fail, the old table
  // comes back whole rather than losing its indexes with the backup.
  if (inPlace && tr->IsOpen() && !fault("indexes") && CarryIndexesOver(*old, *tr, map, driverChanges)) {
    std::vector<std::string> files;
    DeleteTableFiles(*old, files);
    TqzFileSystem* fs = old->DataFile->FileSystem;
    old->Close();
    FreeSlot(Slot);
    for (const std::string& f : files)
      if (fs->FileExists(f)) fs->DeleteFile(f);
  } else {
    // The new table goes back to its temporary name and the old one returns. Should the new table
    // hold the name and not open, both stay as they are: nothing is deleted while the old table
    // is away from its name.
    if (nameOf(tr) == full) {
      if (!tr->IsOpen()) {
        freeDriver();
        tr->Open();
      }
      if (tr->IsOpen()) tr->SetRegistrationAside();
      if (!tr->IsOpen() || RenameTableFiles(*tr, temp) != 0 || nameOf(tr) != temp) {
        release({old, tr});
        CloseRelation(ts, false);
        return -17;
      }
    }
    CloseRelation(ts, false);
    freeDriver();
    RenameTableFiles(*old, full);
    release({old});
    return -17;
  }
  // The table keeps its slot and handle.
  PlaceRelation(Slot, ReleaseSlot(ts));
  if (CurrentSlot == ts) CurrentSlot = Slot;
  // Another program may open the table from here on.
  release({tr});
  for (const auto& [oldRel, newRel] : relationRenames) {
    TqzFileSystem* rfs = Services->FileSystem;
    if (rfs == nullptr || !rfs->FileExists(oldRel)) continue;
    if (const Byte open = FindRelation(oldRel); open != 0) CloseRelation(open, false);
    if (const Byte open = FindRelation(newRel); open != 0) CloseRelation(open, false);
    if (DeleteTable(newRel, "", 0, 0) == 0 || !rfs->FileExists(newRel)) RenameTable(oldRel, newRel, 0, "");
  }
  RefreshLinkFields(1);
  return 0;
}
