// The link network around a session's current table, join definitions and the linked-table scan.
//
// A table follows a master when moving the master should position the table on its linked
// records: LinkMaster names the master, LinkIndex the table's index searched with a key built from
// the master's current record (LinkKey, in the master's field numbers).
#include <bit>
#include <cstring>

#include "engine/session/VmxSession.h"
#include "engine/storage/VmxStrings.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The table named in parentheses of a Link or Relation field name "Name(Table)".
std::string TextInParentheses(const std::string& S) {
  // An unclosed parenthesis takes the rest of the text, and a name without one gives an empty
  // string. In "Link(Orders)" the parentheses stand at 4 and 11, so 6 characters from position 5
  // are taken.
  const std::size_t open = S.find('(');
  if (open == std::string::npos) return "";
  const std::size_t close = S.find(')', open + 1);
  return S.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// Calls Each for the slots of Set in ascending order (sessions' slots are 1..MaxSessionSlot):
// the link network is made again whenever the current table changes, and most of the 62 slots
// are empty.
template <class F>
void ForEachSlotOf(TVmxTableSet Set, F Each) {
  // Subtracting 1 and masking clears the lowest set bit: 10100 (binary) gives slot 2, becomes
  // 10000 and gives slot 4. Set is a copy, so Each may change the caller's set during the walk.
  for (TVmxTableSet rest = Set; rest != 0; rest &= rest - 1) {
    const int s = std::countr_zero(rest);
    if (s >= 1 && s <= MaxSessionSlot) Each(Byte(s));
  }
}

// A dot counts only after the last slash: "data.old/orders" has no extension, because its dot
// belongs to the directory.
bool HasExtension(const std::string& Name) {
  const std::size_t dot = Name.find_last_of('.');
  const std::size_t slash = Name.find_last_of("/\\");
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The first index of R whose key is field FieldNo alone (optionally followed by a linked-record
// id part); 0 when none.
Byte IndexOnField(TVmxRelation& R, int FieldNo) {
  for (int i = 1; i <= R.IndexCount; ++i) {
    if (!R.IndexReady(i, false)) continue;
    const TVmxKeyDesc& d = R.Indexes[std::size_t(i)]->Description.KeyDesc;
    const TVmxKeyPart p1 = d.Part(1), p2 = d.Part(2);
    // The mask drops the top bit of the part's field number, so a part with that bit set still
    // matches its field. The lowest-numbered matching index wins.
    if ((p1.FieldNo & 0x7FFF) == FieldNo && (p2.FieldNo == 0 || p2.PartType == vftLinkRecNo)) return Byte(i);
  }
  return 0;
}

}  // namespace

// Turns the table names inside field names into handles for the tables open now. The handles go
// stale when a slot is filled or freed, so this has to run again before the links are rebuilt.
// Only fields of tables from FromSlot upwards are refreshed.
void TVmxSession::RefreshLinkFields(Byte FromSlot) {
  // Link fields first, in every table: a Relation field's second handle is the one its relation
  // table's second Link field got, whichever slot the relation table is in.
  for (int pass = 0; pass < 2; ++pass) {
    for (Byte s = FromSlot; s >= 1 && s <= MaxSessionSlot; ++s) {
      TVmxRelation* r = RelationOfSlot(s);
      if (r == nullptr || !r->IsOpen()) continue;
      for (int f = 1; f <= r->DataFile->FieldCount; ++f) {
        TVmxFieldDesc& d = r->DataFile->FieldDescs[std::size_t(f - 1)];
        if (pass == 0 && d.FieldType == vftLink) {
          std::string target = TextInParentheses(d.Name);
          Byte ts = 0;
          // "@" names the table itself, so the link resolves to its own slot without a search.
          if (target == "@") {
            ts = s;
          } else if (!target.empty()) {
            if (!HasExtension(target)) target += ".dat";
            ts = FindRelation(target);
          }
          // A target that is not found leaves ts at 0, and the handle is still written, so none
          // survives from an earlier run.
          d.LinkHandle = HandleOfSlot(ts);
          // Index 0 here means that no index starts with this field; LinkBackwards then passes the
          // field over.
          d.LinkValue3 = IndexOnField(*r, f);
        } else if (pass == 1 && d.FieldType == vftRelation) {
          std::string rel;
          r->RelationTableFileName(d.Name, rel);
          const Byte rs = FindRelation(r->DataFile->Directory + rel);
          d.LinkHandle = HandleOfSlot(rs);
          // Cleared first, so that a relation table that is missing or has fewer than two fields
          // leaves no old partner behind; LinkByRelationFields skips values of 0 or less.
          d.LinkValue2 = 0;
          if (TVmxRelation* rt = RelationOfSlot(rs); rt != nullptr && rt->DataFile->FieldCount >= 2)
            d.LinkValue2 = rt->DataFile->Desc(2).LinkHandle;
        }
      }
    }
  }
}

// Returns the handle that was current before, or the negated LinkError when the rebuild leaves
// one. The new table stays current even in that case.
SmallInt TVmxSession::SetCurrentRelation(TRelationHandle Handle) {
  const TRelationHandle prev = CurrentHandle();
  CurrentSlot = SlotOfHandle(Handle);
  // RebuildLinks uses the current table without a null check, so it runs only when the slot holds
  // a relation.
  if (CurrentSlot == 0 || RelationOfSlot(CurrentSlot) == nullptr || OpenTables() == 0) {
    LinkedTables = 0;
    return prev;
  }
  RebuildLinks();
  if (LinkError != 0) {
    const SmallInt e = LinkError;
    Fail(16, "");
    return SmallInt(-e);
  }
  return prev;
}

// Builds a tree with the current table as its root. Each table moves once from pending to linked
// and gets one master, so the order of the steps decides which link wins: joins, then the current
// table's own fields, then Link fields of other tables pointing back. Tables with a BaseHandle
// wait in deferred until the first two steps are done.
void TVmxSession::RebuildLinks() {
  for (auto& j : Joins) j.Active = 1;
  TVmxTableSet pending = 0, deferred = 0, linked = 0;
  // Read from the slots directly: the links are made again at every change of the current table,
  // and most slots are empty.
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    TVmxRelation* r = FSlots[s - 1].get();
    if (r == nullptr || !r->IsOpen()) continue;
    // Tables that no step reaches keep master 0, which the linked-table scan reads as not linked.
    r->LinkMaster = 0;
    IncludeTable(OpenTablesAtLink, s);
    if (s == CurrentSlot) continue;
    if (r->BaseHandle == 0) IncludeTable(pending, s);
    else IncludeTable(deferred, s);
  }
  IncludeTable(linked, CurrentSlot);
  LinkError = 0;
  // Joins that touch a deferred table are left active here, so that the call after the merge can
  // still use them.
  ApplyJoins(pending, linked, deferred);
  TVmxRelation* cur = CurrentRelation();
  if (cur->BaseHandle == 0) {
    // A relation table leads first to the tables its two Link fields name; any other table first
    // to the n:m partners of its Relation fields.
    if (cur->IsRelationTable) {
      LinkByLinkFields(CurrentSlot, pending, linked);
      LinkByRelationFields(CurrentSlot, pending, linked);
    } else {
      LinkByRelationFields(CurrentSlot, pending, linked);
      LinkByLinkFields(CurrentSlot, pending, linked);
    }
    pending |= deferred;
    ApplyJoins(pending, linked, 0);
    // Tables pointing straight at the current table are attached before those pointing at any
    // linked one, so a direct link is preferred to a detour.
    LinkBackwards(false, pending, linked);
    LinkBackwards(true, pending, linked);
    ApplyJoins(pending, linked, 0);
    // The access order is set only after all masters are settled, because the link index is final
    // only then.
    ForEachSlotOf(linked, [&](Byte s) {
      if (s == CurrentSlot) return;
      TVmxRelation* r = RelationOfSlot(s);
      if (r != nullptr && r->LinkMaster != 0) r->SetAccessOrder(r->LinkIndex, 3);
    });
  }
  LinkedTables = linked;
}

// Goes round until nothing changes, since one join can make another usable. With A current and the
// joins B=A, C=B, the first round tries C=B in vain and links B; the second links C to B.
void TVmxSession::ApplyJoins(TVmxTableSet& Pending, TVmxTableSet& Linked, TVmxTableSet Deferred) {
  for (int round = 0; round < MaxSessionSlot && Pending != 0; ++round) {
    bool progress = false;
    // The newest join is tried first, so a temporary join, which stands at the end of the list,
    // takes precedence over older ones for the same table.
    for (std::size_t i = Joins.size(); i-- > 0 && Pending != 0;) {
      TVmxJoin& j = Joins[i];
      if (!j.Active || TableInSet(j.SlotA, Deferred) || TableInSet(j.SlotB, Deferred)) continue;
      // A join may be written either way round; a is the side still to be linked and b the side
      // that becomes its master.
      for (int orient = 0; orient < 2 && j.Active; ++orient) {
        const Byte a = orient == 0 ? j.SlotA : j.SlotB, b = orient == 0 ? j.SlotB : j.SlotA;
        const TVmxKeyDesc& ka = orient == 0 ? j.KeyA : j.KeyB;
        const TVmxKeyDesc& kb = orient == 0 ? j.KeyB : j.KeyA;
        if (!TableInSet(a, Pending) || !TableInSet(b, Linked)) continue;
        TVmxRelation* ra = RelationOfSlot(a);
        const Integer idx = ra->FindOrCreateIndex(ka, false, true);
        // The join is used up even if no index could be had, so the failure is not repeated each
        // round. Table a then stays pending and may still be linked by another join or field.
        j.Active = 0;
        progress = true;
        if (idx < 0) continue;
        ra->LinkMaster = HandleOfSlot(b);
        ra->LinkIndex = Byte(idx);
        // The index is on a's fields, but the search key is built from the master's record, hence
        // the other side's description.
        ra->LinkKey = kb;
        ExcludeTable(Pending, a);
        IncludeTable(Linked, a);
      }
    }
    if (!progress) break;
  }
}

// Makes the tables named by this table's Link fields its followers, each found by record id.
void TVmxSession::LinkByLinkFields(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked) {
  TVmxRelation* t = RelationOfSlot(Slot);
  std::vector<Byte> followers;
  for (int f = 1; f <= t->DataFile->FieldCount && Pending != 0; ++f) {
    const TVmxFieldDesc& d = t->DataFile->Desc(f);
    if (d.FieldType != vftLink || d.LinkHandle <= 0) continue;
    const Byte ls = SlotOfHandle(d.LinkHandle);
    if (!TableInSet(ls, Pending)) continue;
    TVmxRelation* l = RelationOfSlot(ls);
    l->LinkKey = TVmxKeyDesc();
    l->LinkKey.SetPart(1, Word(f), 4, vftLink);
    // Index 0 is the record-id index, matching the link value the key holds.
    l->LinkIndex = 0;
    l->LinkMaster = HandleOfSlot(Slot);
    ExcludeTable(Pending, ls);
    IncludeTable(Linked, ls);
    followers.push_back(ls);
  }
  // Followers are explored only after all fields of this table, so a table it names directly is
  // not claimed first by one of its followers.
  for (auto it = followers.rbegin(); it != followers.rend(); ++it) LinkFollowers(*it, Pending, Linked);
}

// Links two tables per Relation field, in a chain: this table leads to the relation table, and
// that one to the partner. With the current id 7, the rows whose first field is 7 are searched; a
// row (7, 12) then leads to the partner's record 12.
void TVmxSession::LinkByRelationFields(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked) {
  TVmxRelation* t = RelationOfSlot(Slot);
  std::vector<Byte> followers;
  for (int f = 1; f <= t->DataFile->FieldCount && Pending != 0; ++f) {
    const TVmxFieldDesc& d = t->DataFile->Desc(f);
    if (d.FieldType != vftRelation || d.LinkHandle <= 0 || d.LinkValue2 <= 0) continue;
    const Byte rs = SlotOfHandle(d.LinkHandle), xs = SlotOfHandle(TRelationHandle(d.LinkValue2));
    // Both tables must still be free, as half a chain would be of no use. A relation of a table to
    // itself is passed over too, because that table has already left Pending.
    if (rs == xs || !TableInSet(rs, Pending) || !TableInSet(xs, Pending)) continue;
    if (t->DataFile->AutoIncField <= 0) continue;
    // The relation table's rows of T's current record: its index 1, searched with T's id; the
    // partner's record of each row: its record-id index, searched with the row's second field.
    TVmxRelation* r = RelationOfSlot(rs);
    TVmxRelation* x = RelationOfSlot(xs);
    x->LinkKey = TVmxKeyDesc();
    // Part 1 of the key is field 2 of the relation table, 4 bytes long.
    x->LinkKey.SetPart(1, 2, 4, vftLink);
    x->LinkIndex = 0;
    x->LinkMaster = HandleOfSlot(rs);
    r->LinkKey = TVmxKeyDesc();
    r->LinkKey.SetPart(1, Word(t->DataFile->AutoIncField), 4, vftLink);
    r->LinkIndex = 1;
    r->LinkMaster = HandleOfSlot(Slot);
    for (Byte s : {rs, xs}) {
      ExcludeTable(Pending, s);
      IncludeTable(Linked, s);
    }
    // Only the partner is explored further; the relation table's own fields are not followed from
    // here.
    followers.push_back(xs);
  }
  for (auto it = followers.rbegin(); it != followers.rend(); ++it) LinkFollowers(*it, Pending, Linked);
}

// Recurses through the two methods above and ends because every link takes a table out of Pending.
void TVmxSession::LinkFollowers(Byte Slot, TVmxTableSet& Pending, TVmxTableSet& Linked) {
  LinkByRelationFields(Slot, Pending, Linked);
  LinkByLinkFields(Slot, Pending, Linked);
}

// Attaches a pending table whose own Link field points at a linked one, as with orders that name
// their customer: the index on that field is searched with the master's id. With AnyLinked false
// only the current table can be the master. Passes repeat, since each new link can offer a master
// to others.
void TVmxSession::LinkBackwards(bool AnyLinked, TVmxTableSet& Pending, TVmxTableSet& Linked) {
  bool progress = true;
  while (progress && Pending != 0) {
    progress = false;
    // The slots pending when the pass starts; a slot linked meanwhile is passed over.
    for (TVmxTableSet rest = Pending; rest != 0; rest &= rest - 1) {
      const int bit = std::countr_zero(rest);
      if (bit < 1 || bit > MaxSessionSlot) continue;
      const Byte s = Byte(bit);
      if (!TableInSet(s, Pending)) continue;
      TVmxRelation* t = RelationOfSlot(s);
      if (t->BaseHandle != 0 || t->LinkMaster != 0) continue;
      for (int f = 1; f <= t->DataFile->FieldCount; ++f) {
        const TVmxFieldDesc& d = t->DataFile->Desc(f);
        // The field needs an index of its own, because many records may hold the same master id
        // and the scan walks them in key order.
        if (d.FieldType != vftLink || (d.Flags & 8) != 0 || d.LinkHandle <= 0 || d.LinkValue3 == 0) continue;
        const Byte ms = SlotOfHandle(d.LinkHandle);
        if (AnyLinked ? !TableInSet(ms, Linked) : ms != CurrentSlot) continue;
        TVmxRelation* m = RelationOfSlot(ms);
        if (m == nullptr || m->DataFile->AutoIncField <= 0) continue;
        t->LinkKey = TVmxKeyDesc();
        t->LinkKey.SetPart(1, Word(m->DataFile->AutoIncField), 4, vftLink);
        t->LinkIndex = d.LinkValue3;
        t->LinkMaster = HandleOfSlot(ms);
        ExcludeTable(Pending, s);
        IncludeTable(Linked, s);
        // The new table's own links are followed at once, before the remaining pending slots are
        // tried.
        LinkFollowers(s, Pending, Linked);
        progress = true;
        // A table has one master, so the first suitable field decides.
        break;
      }
    }
  }
}

// ---- Joins ---------------------------------------------------------------------------------------

void TVmxSession::AddJoin(const std::string& Text, bool CheckOnly) {
  // Each side is a table and a key, as "table[key]" or "table.key". LinkError stays 0 on success,
  // which AddJoinText relies on.
  LinkError = 0;
  if (Joins.size() >= std::size_t(MaxSessionSlot)) {
    LinkError = 99;
    return;
  }
  const std::size_t eq = Text.find('=');
  if (eq == std::string::npos) {
    LinkError = 54;
    Fail(54, "");
    return;
  }
  TVmxJoin j;
  bool ok = true;
  for (int side = 0; side < 2 && ok; ++side) {
    std::string t = side == 0 ? Text.substr(0, eq) : Text.substr(eq + 1);
    t = Trim(t);
    std::string table, key;
    const std::size_t br = t.find('[');
    if (br != std::string::npos && t.size() >= br + 2) {
      table = t.substr(0, br);
      // The last character is dropped as the closing bracket: in "x[ab]" the bracket is at 1 and
      // the size is 5, so 2 characters from position 2 give "ab".
      key = t.substr(br + 1, t.size() - br - 2);
    } else if (const std::size_t dot = t.find('.'); dot != std::string::npos) {
      table = t.substr(0, dot);
      key = t.substr(dot + 1);
    }
    // The first character of the table text is a prefix and not part of the name, so a text under
    // two characters cannot name a table.
    const Byte slot = table.size() < 2 ? Byte(0) : FindRelation(table.substr(1));
    if (slot == 0) {
      LinkError = 58;
      Fail(58, "");
      return;
    }
    TVmxKeyDesc& k = side == 0 ? j.KeyA : j.KeyB;
    (side == 0 ? j.SlotA : j.SlotB) = slot;
    TVmxRelationLanguage* lang = RelationLanguage();
    if (lang == nullptr || !lang->CompileKeySpec(*RelationOfSlot(slot), key, k)) {
      LinkError = 98;
      ok = false;
    }
  }
  if (ok) {
    for (int p = 1; p <= 10; ++p) {
      TVmxKeyPart a = j.KeyA.Part(p), b = j.KeyB.Part(p);
      // Part number 0 ends a key; both sides must end at the same part.
      if (a.FieldNo == 0 || b.FieldNo == 0) {
        ok = a.FieldNo == b.FieldNo;
        break;
      }
      // An auto-increment id and a Link field count as one type, so that a record id can be joined
      // to the links that hold it.
      auto cls = [](Byte t) { return t == vftAutoInc ? vftLink : t; };
      if (cls(a.PartType) != cls(b.PartType)) {
        ok = false;
        break;
      }
      // Both parts take the shorter length, 20 for texts of 20 and 30, so that a key built from
      // one table compares with the other's.
      const Word len = std::min(a.Length, b.Length);
      a.Length = len;
      b.Length = len;
      j.KeyA.SetPart(p, a);
      j.KeyB.SetPart(p, b);
    }
  }
  if (!ok) {
    LinkError = 146;
    Fail(146, "");
    return;
  }
  if (!CheckOnly) Joins.push_back(j);
}

// Counts the join only if it was really added, since ReleaseTempJoins removes as many as were
// counted.
void TVmxSession::AddJoinText(const std::string& Text) {
  const std::size_t before = Joins.size();
  AddJoin(Text, false);
  if (LinkError == 0 && Joins.size() > before) ++TempJoinCount;
}

// Takes joins from the end of the list, so the temporary ones must be the last added. Links
// already made from them last until the next rebuild.
void TVmxSession::ReleaseTempJoins() {
  while (TempJoinCount > 0 && !Joins.empty()) {
    Joins.pop_back();
    --TempJoinCount;
  }
  TempJoinCount = 0;
}

void TVmxSession::FreeAllJoins() {
  ReleaseTempJoins();
  Joins.clear();
}

// ---- Linked-table scan ---------------------------------------------------------------------------

bool TVmxSession::PositionFirstLinked(Byte Slot) {
  TVmxRelation* t = RelationOfSlot(Slot);
  // A table without a master starts at its first record, so the scan combines all its records with
  // each row of the other tables.
  if (t->LinkMaster == 0) {
    SmallInt st = 0;
    const Integer n = t->FirstLastRecNo(true, st);
    return st == 0 && n > 0 && t->GoToRecord(n) == 0;
  }
  TVmxRelation* m = RelationList->GetRelation(t->LinkMaster);
  if (m == nullptr || !t->IndexReady(t->LinkIndex, false)) return false;
  TVmxKeyBuffer want, found;
  // The link key is a description of its own, of no index of the master: it is built whether or
  // not the master has a record-id index (a master without an auto-increment field has none).
  m->BuildKey(-1, m->RecordBuffer(), want, 0, t->LinkKey);
  // The search works on a copy; want keeps the key as built, to check the entry found against it.
  found = want;
  TIndexFile* idx = t->Indexes[t->LinkIndex];
  if (idx->FindKey(found) != 0) return false;
  if (!t->KeysEqual(want, found, t->LinkKey)) return false;
  // PositionNextLinked goes on from this entry.
  t->KeyBuffer = found;
  return t->GoToRecord(found.RecNo()) == 0;
}

// Steps from the entry kept in KeyBuffer and builds the wanted key again from the master's current
// record, so the master must not have moved since the last step.
bool TVmxSession::PositionNextLinked(Byte Slot) {
  TVmxRelation* t = RelationOfSlot(Slot);
  if (t->LinkMaster == 0) {
    SmallInt st = 0;
    const Integer n = t->NextPriorRecNo(true, st);
    return st == 0 && t->GoToRecord(n) == 0;
  }
  TVmxRelation* m = RelationList->GetRelation(t->LinkMaster);
  if (m == nullptr || !t->IndexReady(t->LinkIndex, false)) return false;
  TIndexFile* idx = t->Indexes[t->LinkIndex];
  TVmxKeyBuffer want, next = t->KeyBuffer;
  m->BuildKey(-1, m->RecordBuffer(), want, 0, t->LinkKey);
  const Integer before = next.RecNo();
  if (idx->FindNext(next) != 0) return false;
  // An index that returns the same entry again would keep the scan going forever; the flag makes
  // NextLinkRow stop altogether.
  if (next.RecNo() == before && std::memcmp(next.Bytes, t->KeyBuffer.Bytes, KeyBufferSize) == 0) {
    Fail(95, idx->FileName);
    FLinkIndexDamaged = true;
    return false;
  }
  // The next entry belongs to another master, so the linked records are used up. KeyBuffer keeps
  // the last one that matched.
  if (!t->KeysEqual(want, next, t->LinkKey)) return false;
  t->KeyBuffer = next;
  return t->GoToRecord(next.RecNo()) == 0;
}

// Puts every step from From on its first linked record, in step order. A master always has a lower
// step than its followers, so its record is in place when their keys are built.
void TVmxSession::PlaceScanSteps(int From) {
  for (int i = From; i <= ScanState.StepCount(); ++i) {
    const Byte s = ScanState.SlotAt(i);
    TVmxRelation* t = RelationOfSlot(s);
    int masterStep = -1;
    for (int k = 0; k < i; ++k)
      if (HandleOfSlot(ScanState.SlotAt(k)) == t->LinkMaster) masterStep = k;
    // Without a master record there is nothing to search with. The record is cleared so that no
    // values of an earlier row remain, and the table is not added to NoLinkTables, unlike one
    // whose own search fails.
    if (masterStep >= 0 && !ScanState.Found(masterStep)) {
      t->DataFile->ClearRecord();
      ScanState.SetFound(i, false);
      continue;
    }
    ScanState.SetFound(i, PositionFirstLinked(s));
    if (!ScanState.Found(i)) IncludeTable(NoLinkTables, s);
  }
}

// Step 0 is the driving table; the others follow in an order that puts masters first. A result of
// 0 does not mean that a row was found: NoLinkTables names the tables without a linked record.
SmallInt TVmxSession::BeginLinkScan(Byte Slot, bool ReadFirst, TVmxTableSet Tables) {
  NoLinkTables = 0;
  ScanState.SetActive(false);
  TVmxTableSet all = Tables;
  IncludeTable(all, Slot);
  if (LockTables(false, all) != 0) {
    UnlockTables(false, all);
    return -103;
  }
  TVmxRelation* drive = RelationOfSlot(Slot);
  if (ReadFirst && drive->CurrentRecNo() > 0) {
    const SmallInt e = drive->ReadCurrentRecord();
    if (e != 0) {
      UnlockTables(false, all);
      return SmallInt(e > 0 ? -e : e);
    }
  }
  // With no current record there is nothing to link from: all tables count as unlinked, and the
  // scan stays inactive.
  if (drive->CurrentRecNo() <= 0) {
    NoLinkTables = all;
    UnlockTables(false, all);
    return 0;
  }
  ScanState = TVmxScanState();
  ScanState.SetActive(true);
  ScanState.SetSlotAt(0, Slot);
  ScanState.SetFound(0, true);
  TVmxTableSet placed = TableSetOf(Slot), rest = Tables;
  ExcludeTable(rest, Slot);
  int steps = 0;
  bool progress = true;
  // Each pass places the tables whose master is already placed. If C follows B and B follows the
  // driving table, B comes first whatever their slots. Masters that form a circle bring no
  // progress and end the loop.
  while (rest != 0 && progress && steps < TVmxScanState::MaxSteps - 1) {
    progress = false;
    for (Byte s = 1; s <= MaxSessionSlot; ++s) {
      if (!TableInSet(s, rest)) continue;
      TVmxRelation* t = RelationOfSlot(s);
      if (t == nullptr) {
        ExcludeTable(rest, s);
        continue;
      }
      if (t->LinkMaster == 0 || TableHandleInSet(t->LinkMaster, placed)) {
        ScanState.SetSlotAt(++steps, s);
        IncludeTable(placed, s);
        ExcludeTable(rest, s);
        progress = true;
      } else if (!TableHandleInSet(t->LinkMaster, rest)) {
        // The master is not part of the scan yet: it joins the tables to place.
        const Byte ms = SlotOfHandle(t->LinkMaster);
        if (LockTables(false, TableSetOf(ms)) != 0) {
          UnlockTables(false, all);
          return -103;
        }
        // Added to the whole set as well, so that the unlocking at the end covers this table too.
        IncludeTable(all, ms);
        IncludeTable(rest, ms);
        progress = true;
      }
    }
  }
  ScanState.SetStepCount(Byte(steps));
  PlaceScanSteps(1);
  bool any = true;
  for (int i = 1; i <= steps; ++i)
    if (!ScanState.Found(i)) any = false;
  // The first records may not fit together although later ones do, so the scan searches on from
  // the last step before it gives up. Only then are all the linked tables reported as without a
  // record.
  if (!any && !NextLinkRow(steps + 1)) {
    for (int i = 1; i <= steps; ++i) IncludeTable(NoLinkTables, ScanState.SlotAt(i));
  } else {
    NoLinkTables = 0;
  }
  UnlockTables(false, all);
  return 0;
}

// Works like a counter whose last step turns fastest: the step before Step is moved on, and the
// later ones start again at their first records. Step 0 is never moved here; the driving table
// belongs to the caller.
bool TVmxSession::NextLinkRow(int Step) {
  FLinkIndexDamaged = false;
  const int steps = ScanState.StepCount();
  int i = std::min(Step - 1, steps);
  while (i >= 1) {
    const Byte s = ScanState.SlotAt(i);
    if (ScanState.Found(i) && PositionNextLinked(s)) {
      PlaceScanSteps(i + 1);
      bool all = true;
      for (int k = i + 1; k <= steps; ++k)
        if (!ScanState.Found(k)) all = false;
      if (all) return true;
      i = steps;  // a later step found nothing: move on from the last step
      continue;
    }
    // A damaged index ends the search, instead of moving on to an earlier step.
    if (FLinkIndexDamaged) return false;
    --i;
  }
  return false;
}

// ---- Link paths ----------------------------------------------------------------------------------

namespace {

// The record id a Link field of the current record holds; 0 for an empty link.
Integer LinkValueOf(TVmxRelation& R, SmallInt FieldNo) {
  // A field number out of range, or a field without a column, reads as an empty link, so a path
  // simply ends there.
  if (FieldNo < 1 || FieldNo > R.DataFile->FieldCount) return 0;
  const int col = R.DataFile->ColumnOfField(FieldNo);
  if (col <= 0) return 0;
  TVmxVariant v;
  R.GetFieldVariant(3, col, v);
  return v.VType == vtVmxReal ? Integer(v.AsReal()) : 0;
}

// The record number of the record with id Id (the table's record-id index), 0 when none.
Integer RecNoOfId(TVmxRelation& R, Integer Id) {
  if (Id <= 0) return 0;
  TVmxKeyBuffer k;
  k.SetRecNo(0);
  LePutInteger(k.Key(), Id);
  // The key is read back after the search, so an entry of another id counts as not found. The
  // caller must have made index 0 ready.
  if (R.Indexes[0]->FindKey(k) != 0 || LeGetInteger(k.Key()) != Id) return 0;
  return k.RecNo();
}

// Brings error codes to zero or below: 5 and -5 both give -5.
SmallInt Negated(Integer E) { return SmallInt(E > 0 ? -E : E); }

}  // namespace

void TVmxSession::FollowLinkPath(const std::vector<TVmxPathStep>& Steps, SmallInt& Error, TVmxKeyBuffer& Key,
                                 SmallInt& LastField, Byte& LastSlot) {
  // The results are cleared first, so a path that ends early shows LastSlot 0. A LastSlot other
  // than 0 means that this table still has its saved state, and stands on the record found if
  // links were followed; restoring it is left to the caller.
  Error = 0;
  Key = TVmxKeyBuffer();
  LastField = Steps.empty() ? SmallInt(0) : Steps.back().FieldNo;
  LastSlot = 0;
  if (Steps.empty()) return;
  TVmxRelation* first = RelationOfSlot(Steps[0].Slot);
  if (first == nullptr || !first->IsOpen()) return;
  if (Steps.size() == 1) {
    // No link to follow: the field is the first table's own, its state saved like a path's end.
    first->SaveState();
    Key = first->KeyBuffer;
    Key.SetRecNo(first->CurrentRecNo());
    LastSlot = Steps[0].Slot;
    return;
  }
  Integer id = LinkValueOf(*first, Steps[0].FieldNo);
  for (std::size_t i = 1; i < Steps.size(); ++i) {
    TVmxRelation* t = RelationOfSlot(Steps[i].Slot);
    if (t == nullptr || !t->IsOpen()) return;
    // Without a record-id index the link cannot be followed; this is reported as 1, while lock and
    // read errors come back negative.
    if (!t->DataFile->HasAutoInc || !t->IndexReady(0, false)) {
      Error = 1;
      return;
    }
    // The lock spans search and read, so the record cannot change between the two.
    const SmallInt locked = t->LockRead();
    if (locked != 0) {
      Error = Negated(locked);
      return;
    }
    const Integer recNo = RecNoOfId(*t, id);
    t->SaveState();
    SmallInt read = 0;
    if (recNo > 0) {
      t->AccessOrder = aoRecordNumber;
      t->CurrentIndex = 0;
      read = t->GoToRecord(recNo);
    }
    t->UnlockRead();
    // An empty link or a missing id ends the path with Error 0, as read is still 0; only a failed
    // read gives an error.
    if (read != 0 || recNo == 0) {
      t->RestoreState();
      Error = Negated(read);
      return;
    }
    if (i + 1 < Steps.size()) {
      id = LinkValueOf(*t, Steps[i].FieldNo);
      // Restored only after the next link value is read, because the record is needed until then.
      // Tables in the middle of the path thus keep their own position.
      t->RestoreState();
      continue;
    }
    Key = t->KeyBuffer;
    Key.SetRecNo(recNo);
    LastSlot = Steps[i].Slot;
  }
}
