// GCC 12's optimiser reports -Wstringop-overread inside libstdc++'s comparison of byte vectors
// (sorting the index keys below) with a length bound no vector can have: a false positive of that
// compiler. The pragma stands before the includes because the warning is placed in their code.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include "tests/support/RelationTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzCompoundFile.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/Files.h"

namespace reltest {

// ---- Session stand-in ----------------------------------------------------------------------------

TSession::TSession(Word SessionNo, Integer ConnectionId) : Services(SessionNo) {
  // Two separate objects, because NewRelation may later replace the table file system by a
  // compound file while the operating-system one stays and only gets a new base folder.
  Services.SetOSFileSystem(new TqzOSFileSystem());
  Services.SetFileSystem(new TqzOSFileSystem());
  Services.ConnectionId = ConnectionId;
  Services.ConnectionName = "T" + std::to_string(ConnectionId);
}

// Close takes the relation out of FRelations, which is what ends this loop. Going from the back
// closes the newest first, so a clone goes before the source it was made from in the same session.
TSession::~TSession() {
  while (!FRelations.empty()) Close(FRelations.back());
}

// Makes a relation and registers it without opening it: Open and CreatePeopleTable take the next
// step. The session owns the result until Close; nullptr means the relation list gave no handle.
TVmxRelation* TSession::NewRelation(const std::string& PathGiven) {
  std::string Path = PathGiven;
  const std::size_t inside = Path.find("::");
  if (inside != std::string::npos) {
    // "CONTAINER::TABLE": the session becomes a single-file database on that compound file.
    const std::string container = Path.substr(0, inside);
    // "data/db.x::PEOPLE.DAT" gives the container "data/db.x" and the table name "PEOPLE.DAT"; the
    // + 2 steps over the two colons.
    Path = Path.substr(inside + 2);
    // The compound file is connected once. When the session already stands on one, the container
    // part of a later path is cut off but not looked at, so one session serves one container.
    if (Services.DirectoryDatabase || Services.FileSystem == nullptr ||
        !Services.FileSystem->InheritsFrom("TqzCompoundFileIntf")) {
      auto* fs = new TqzCompoundFileIntf(container);
      fs->Connect();
      Services.SetFileSystem(fs);
      Services.SetDirectoryDatabase(false);
      // The base folder keeps its closing slash: "data/db.x" has its last slash at 4, and 4 + 1
      // characters give "data/". A container without a folder gives an empty base.
      const std::size_t slash = container.find_last_of('/');
      Services.OSFileSystem->SetBaseDir(slash == std::string::npos ? "" : container.substr(0, slash + 1));
    }
  }
  auto* r = new TVmxRelation(&Services);
  const TRelationHandle h = RelationList->AddRelation(SmallInt(Services.SessionNo), r);
  // Without a handle the relation is in neither list, so it must be deleted here; Close would
  // ignore it.
  if (h <= 0) {
    delete r;
    return nullptr;
  }
  r->SetSlot(TRelationList::SlotOf(h));
  r->DataFile->SetFileName(Path);
  // As the session does: a ".rel" table is an n:m link table.
  const std::size_t dot = Path.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : Path.substr(dot);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 is
  // where char is signed.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  r->IsRelationTable = ext == ".rel";
  FRelations.push_back(r);
  return r;
}

// Result is set only once the relation exists. When NewRelation gives nullptr it keeps the
// caller's value, so the caller should set it beforehand. A relation that fails to open is closed
// and deleted here, and only its error code remains.
TVmxRelation* TSession::Open(const std::string& Path, SmallInt* Result) {
  TVmxRelation* r = NewRelation(Path);
  if (r == nullptr) return nullptr;
  const SmallInt res = r->Open();
  if (Result != nullptr) *Result = res;
  if (res != 0) {
    Close(r);
    return nullptr;
  }
  return r;
}

// The clone is bound to this session's Services and registered under a handle of its own, like a
// relation from NewRelation. It is not opened here: its data file takes the source's full name
// first and then shares from the source's data file.
TVmxRelation* TSession::Clone(TVmxRelation* Source) {
  TVmxRelation* r = TVmxRelation::CreateClone(*Source, &Services);
  const TRelationHandle h = RelationList->AddRelation(SmallInt(Services.SessionNo), r);
  if (h <= 0) {
    delete r;
    return nullptr;
  }
  r->SetSlot(TRelationList::SlotOf(h));
  r->DataFile->SetFileName(Source->DataFile->GetFullName());
  r->DataFile->ShareFrom(*Source->DataFile);
  FRelations.push_back(r);
  return r;
}

// A relation this session does not hold, nullptr included, is passed over without being touched.
// The handle is read before the relation closes, and the list drops it before the delete, so that
// the list never names a deleted object.
void TSession::Close(TVmxRelation* Relation) {
  auto it = std::find(FRelations.begin(), FRelations.end(), Relation);
  if (it == FRelations.end()) return;
  FRelations.erase(it);
  const TRelationHandle h = Relation->Handle();
  Relation->Close();
  RelationList->Remove(h);
  delete Relation;
}

// ---- Language stand-in ---------------------------------------------------------------------------

namespace {

class TFieldListLanguage : public TVmxRelationLanguage {
 public:
  // Builds the key description from a comma-separated field list. Each item is read in a fixed
  // order: optional "-" for descending, optional "$", the field name, optional ":length".
  // "-Name:5,Dept" gives a descending first part on Name and an ascending second part on Dept. An
  // empty spec, an empty item between commas, an unknown field or a tenth part gives false, and
  // Desc may then be partly filled.
  bool CompileKeySpec(TVmxRelation& R, const std::string& Spec, TVmxKeyDesc& Desc) override {
    Desc = TVmxKeyDesc();
    std::stringstream in(Spec);
    std::string item;
    int part = 0;
    while (std::getline(in, item, ',')) {
      item.erase(0, item.find_first_not_of(' '));
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (item.empty() || part >= 9) return false;
      bool descending = false;
      if (item[0] == '-') {
        descending = true;
        item.erase(0, 1);
      }
      if (!item.empty() && item[0] == '$') item.erase(0, 1);
      int length = -1;
      const std::size_t colon = item.find(':');
      if (colon != std::string::npos) {
        length = std::atoi(item.c_str() + colon + 1);
        item.resize(colon);
      }
      const int f = R.DataFile->FindField(item);
      if (f == 0) return false;
      const TVmxFieldDesc& d = R.DataFile->Desc(f);
      int len = int(d.Size) + 1;
      // A given length counts only for a string field and only above zero; otherwise the part
      // keeps the field's full size. ":5" gives 5 + 1 = 6 bytes, or 7 when the field has a null
      // marker.
      if (length > 0 && d.FieldType == vftString) len = length + 1 + (FieldHasNullMarker(d) ? 1 : 0);
      Desc.SetPart(++part, Word(f | (descending ? KeyPartDescending : 0)), Word(len), d.FieldType);
    }
    return part > 0;
  }
  // The rest is only as much as field-list keys need: an expression reports success without
  // writing any key bytes, two expressions are the same only when their texts match exactly, and
  // both formula calls answer with the error 25.
  SmallInt EvaluateKeyExpression(TVmxRelation&, const std::string&, Byte, Byte*) override { return 0; }
  bool SameKeyExpression(TVmxRelation&, const std::string& A, const std::string& B) override { return A == B; }
  SmallInt CompileFormula(TVmxRelation&, int, const std::string&, TVmxTableSet&) override { return 25; }
  SmallInt EvaluateFormula(TVmxRelation&, int, TVmxVariant&) override { return 25; }
};

// Static, because the relation language is installed by its address and has to outlive the tests
// that use it.
TFieldListLanguage gLanguage;

}  // namespace

void InstallFieldListLanguage() { SetRelationLanguage(&gLanguage); }

// ---- The standard table --------------------------------------------------------------------------

SmallInt CreatePeopleTable(TSession& Session, const std::string& Path) {
  // The relation serves only to define the table and create its files; it is closed again on both
  // ways out, and the caller opens the table anew.
  TVmxRelation* r = Session.NewRelation(Path);
  if (r == nullptr) return -94;
  TVmxDataFile& d = *r->DataFile;
  d.Level = 3;
  // The order of these calls sets the column numbers: SetPerson, NameOf and DeptOf rely on Name
  // being 2 and Dept being 3. After the first error the remaining calls are skipped and that error
  // is returned.
  SmallInt e = d.AddField("Id", vftAutoInc, 1, 0, "$Id", "");
  if (e == 0) e = d.AddField("Name", vftString, 20, 0, "", "");
  if (e == 0) e = d.AddField("Dept", vftInteger, 0, 0, "", "");
  if (e == 0) e = d.AddField("Note", vftMemo, 0, 0, "", "");
  if (e == 0) e = d.AddField("Photo", vftBlob, 0, 0, "", "");
  if (e != 0) {
    Session.Close(r);
    return e;
  }
  // One key part on field 1, the Id, 4 bytes long. It must be set before CreateFiles, which makes
  // the files from this definition.
  TVmxKeyDesc k;
  k.SetPart(1, 1, 4, vftAutoInc);
  d.SetIndicationKey(k.Bytes);
  r->UniqueIndication = true;
  e = r->CreateFiles();
  Session.Close(r);
  return e;
}

// Changes the record buffer only; AddPerson appends it afterwards.
void SetPerson(TVmxRelation& R, const std::string& Name, Integer Dept) {
  R.DataFile->SetColumnString(R.RecordBuffer(), 2, Name);
  R.DataFile->SetColumnLongInt(R.RecordBuffer(), 3, Dept);
}

std::string NameOf(TVmxRelation& R) {
  std::string s;
  R.DataFile->GetColumnString(R.RecordBuffer(), 2, s);
  return s;
}

Integer DeptOf(TVmxRelation& R) {
  Integer v = 0;
  R.DataFile->GetColumnLongInt(R.RecordBuffer(), 3, v);
  return v;
}

// The buffer is cleared first, so that nothing of the record last read, such as its Note or Photo,
// gets into the new one. The Id is drawn after the clearing, which would otherwise undo it.
Integer AddPerson(TVmxRelation& R, const std::string& Name, Integer Dept) {
  R.DataFile->ClearRecord();
  R.DrawAutoIncValue();
  SetPerson(R, Name, Dept);
  return R.AppendRecord(true, 0);
}

// Reads by record number, without an index. A failed read puts its error text in the name's place,
// so the list has one entry for each number from 1 to Count.
std::vector<std::string> NamesOfRecords(TVmxRelation& R, Integer Count) {
  std::vector<std::string> Names;
  for (Integer N = 1; N <= Count; ++N) {
    const SmallInt E = R.GoToRecord(N);
    Names.push_back(E == 0 ? NameOf(R) : "<record " + std::to_string(N) + ": error " + std::to_string(E) + ">");
  }
  return Names;
}

std::vector<std::string> NamesInOrder(TVmxRelation& R, int Index) {
  std::vector<std::string> names;
  R.SetAccessOrder(SmallInt(Index), 3);
  SmallInt st = 0;
  Integer n = R.FirstLastRecNo(true, st);
  // The limit ends the walk when a damaged index leads in a circle; a longer table therefore gives
  // only its first 1000 names.
  while (st == 0 && names.size() < 1000) {
    // A record the index names but that cannot be read shows up in the list, so no comparison
    // passes over it.
    const SmallInt e = R.GoToRecord(n);
    names.push_back(e == 0 ? NameOf(R) : "<record " + std::to_string(n) + ": error " + std::to_string(e) + ">");
    n = R.NextPriorRecNo(true, st);
  }
  R.SetAccessOrder(-1, 0);
  return names;
}

// ---- Integrity checker ---------------------------------------------------------------------------

namespace {

using TKey = std::vector<Byte>;

// Blocks of the chain starting at Block; a fault is appended to Out.
std::vector<Integer> ChainBlocks(TVmxBlockedBinaryFile& F, Integer Block, std::ostream& Out, const char* What,
                                 Integer RecNo) {
  // Follows the links from block to block until the end mark -1, an invalid block number, a
  // repeated block or a failed read. The blocks met up to then are returned also after a fault; an
  // unreadable block is among them, an out-of-range one is not.
  std::vector<Integer> blocks;
  std::vector<Byte> buf(std::size_t(std::max<Integer>(F.BlockSize(), 16)));
  std::set<Integer> seen;
  Integer b = Block;
  while (true) {
    if (b < 1 || b > F.BlockCount()) {
      Out << What << " chain of record " << RecNo << " reaches block " << b << " outside the file\n";
      break;
    }
    if (!seen.insert(b).second) {
      Out << What << " chain of record " << RecNo << " runs in a loop\n";
      break;
    }
    blocks.push_back(b);
    if (F.ReadBlock(b, buf.data()) != 0) {
      Out << What << " block " << b << " unreadable\n";
      break;
    }
    const Integer link = LeGetInteger(buf.data());
    // Tested before the mask is applied: masking clears the upper bits, and -1 would then pass for
    // a block number.
    if (link == -1) break;
    b = link & TVmxBlockedBinaryFile::BlockNumberMask;
  }
  return blocks;
}

std::set<Integer> FreeBlocks(TVmxBlockedBinaryFile& F) {
  std::set<Integer> free;
  std::vector<Byte> buf(std::size_t(std::max<Integer>(F.BlockSize(), 16)));
  Integer b = F.FreeHead();
  // The insert doubles as the loop check: a block met a second time ends the walk. Faults in the
  // free list are not reported here, they only cut the set short.
  while (b >= 1 && b <= F.BlockCount() && free.insert(b).second) {
    if (F.ReadBlock(b, buf.data()) != 0) break;
    b = LeGetInteger(buf.data()) & TVmxBlockedBinaryFile::BlockNumberMask;
  }
  return free;
}

}  // namespace

// Opens the table in a session of its own and returns one line per fault found, or an empty string
// when there is none. The read lock is held through all checks, so that header, records, indexes
// and chains are compared in one state. On the early returns the session's destructor closes the
// relation.
std::string CheckTableIntegrity(const std::string& Path, Word SessionNo, Integer ConnectionId) {
  std::ostringstream out;
  TSession s(SessionNo, ConnectionId);
  SmallInt res = 0;
  TVmxRelation* r = s.Open(Path, &res);
  if (r == nullptr) return "cannot open " + Path + ": " + std::to_string(res) + "\n";
  if (r->LockRead() != 0) return "cannot read-lock " + Path + "\n";
  TVmxDataFile& d = *r->DataFile;
  const Integer count = d.RecordCount;
  const Int64 size = d.Stream()->Size();
  if (count < 0) {
    // An index-only table: its records are the entries of one index, ordered, each record number
    // once, as many as the index counts; no record is written to the table file.
    const int i = r->IsRelationTable ? 2 : 1;
    if (size != d.HeaderSize) out << "index-only table file holds " << size - d.HeaderSize << " record bytes\n";
    if (!r->IndexReady(i, false)) {
      out << "index " << i << " of the index-only table not ready\n";
    } else {
      TIndexFile& idx = *r->Indexes[std::size_t(i)];
      const int len = KeyLength(idx.Description.KeyDesc);
      std::set<Integer> numbers;
      Integer keys = 0;
      TVmxKeyBuffer k, prev;
      SmallInt st = idx.FindFirst(k);
      while (st == 0 && keys < 1000000) {
        if (keys > 0) {
          Byte dup = 1;
          if (!r->KeyLessThan(prev, k, dup, idx.Description.KeyDesc))
            out << "index " << idx.FileName << " out of order at entry " << keys << "\n";
        }
        // Inserting into the set finds a number that occurs twice, wherever in the index the two
        // entries stand.
        if (k.RecNo() < 1 || !numbers.insert(k.RecNo()).second)
          out << "index " << idx.FileName << " holds record number " << k.RecNo() << " twice or out of range\n";
        std::memcpy(prev.Bytes, k.Bytes, std::size_t(len));
        ++keys;
        st = idx.FindNext(k);
      }
      // A positive status is the normal end of the walk. -1 before any key was read is taken as an
      // empty index; any other negative status is an error.
      if (st < 0 && !(st == -1 && keys == 0)) out << "index " << idx.FileName << " unreadable: " << st << "\n";
      if (idx.Description.EntryCount() != keys)
        out << "index " << idx.FileName << " counts " << idx.Description.EntryCount() << " entries, holds " << keys
            << "\n";
    }
    r->UnlockRead();
    s.Close(r);
    return out.str();
  }
  // The Int64 cast keeps the product from overflowing: 3,000,000 records of 1,000 bytes are
  // 3,000,000,000, more than 32 signed bits hold. Only a file too short is reported, bytes after
  // the last record are not.
  if (d.HeaderSize + Int64(count) * d.RecordSize > size)
    out << "record count " << count << " does not fit the file size " << size << "\n";
  if (r->LockFile->IsOpen() && r->LockFile->HeaderRecordCount() != count)
    out << "published record count " << r->LockFile->HeaderRecordCount() << " differs from the header's " << count
        << "\n";

  // Record n lies at n - 1. The contents are kept because both the index check and the chain check
  // work from them; a record that could not be read still takes part, so it may cause further
  // lines below.
  std::vector<std::vector<Byte>> records(std::size_t(std::max(count, 0)));
  for (Integer n = 1; n <= count; ++n) {
    records[std::size_t(n - 1)].resize(d.RecordSize);
    // Emptied before each read, so that the check sees the file's bytes and not a cached record.
    d.ClearCache();
    if (d.ReadRecord(records[std::size_t(n - 1)].data(), n) != 0) out << "record " << n << " unreadable\n";
  }

  for (int i = r->FirstIndex(); i <= r->IndexCount; ++i) {
    if (r->Indexes[std::size_t(i)] == nullptr) continue;
    if (!r->IndexReady(i, false)) {
      out << "index " << i << " not ready\n";
      continue;
    }
    TIndexFile& idx = *r->Indexes[std::size_t(i)];
    const int len = KeyLength(idx.Description.KeyDesc);
    // The keys the records should give against the keys the index holds, each cut to the key
    // length so that unused buffer bytes do not count.
    std::vector<TKey> expected, found;
    for (Integer n = 1; n <= count; ++n) {
      TVmxKeyBuffer k;
      r->BuildKey(SmallInt(i), records[std::size_t(n - 1)].data(), k, n, idx.Description.KeyDesc);
      expected.emplace_back(k.Bytes, k.Bytes + len);
    }
    TVmxKeyBuffer k;
    SmallInt st = idx.FindFirst(k);
    while (st == 0) {
      found.emplace_back(k.Bytes, k.Bytes + len);
      // A damaged index could go round forever. With 5 records the walk stops at the 16th key,
      // already enough to make the lists differ.
      if (found.size() > std::size_t(count) + 10) break;
      st = idx.FindNext(k);
    }
    if (st < 0 && !(st == -1 && found.empty())) out << "index " << idx.FileName << " unreadable: " << st << "\n";
    // The index must list its keys in its own order.
    for (std::size_t j = 1; j < found.size(); ++j) {
      Byte dup = 1;
      TVmxKeyBuffer a, b;
      std::memcpy(a.Bytes, found[j - 1].data(), std::size_t(len));
      std::memcpy(b.Bytes, found[j].data(), std::size_t(len));
      if (!r->KeyLessThan(a, b, dup, idx.Description.KeyDesc)) {
        out << "index " << idx.FileName << " out of order at entry " << j << "\n";
        break;
      }
    }
    // The linked-record part of an n:m link table's index holds the record number of the record
    // another table's id names, and a tag part after it is filled by whoever wrote the key: this
    // connection has no link network to rebuild them, so those bytes are left out of the compare.
    {
      const TVmxKeyDesc& desc = idx.Description.KeyDesc;
      // The first 4 bytes are the record number, so the parts begin at 4: with parts of 5 and 6
      // bytes the second covers bytes 9 to 14.
      int off = 4;
      for (int p = 1; p <= MaxKeyParts && !desc.IsExpression(); ++p) {
        const TVmxKeyPart part = desc.Part(p);
        if (part.FieldNo == 0) break;
        if (part.PartType == vftLinkRecNo || (p > 1 && part.FieldNo == ExpressionKeyField)) {
          // Zeroed in both lists alike, so that these bytes compare equal while the rest of the
          // key still counts.
          for (auto* keys : {&expected, &found})
            for (TKey& key : *keys)
              for (int b = off; b < off + part.Length && b < int(key.size()); ++b) key[std::size_t(b)] = 0;
        }
        off += part.Length;
      }
    }
    // Plain byte order on both sides, whatever order the index itself keeps. Doubled keys stay in
    // the lists, so a missing or an extra copy shows as a difference.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (expected != found)
      out << "index " << idx.FileName << " holds " << found.size() << " keys, the records give " << expected.size()
          << (expected.size() == found.size() ? " (different keys)" : "") << "\n";
    if (idx.Description.EntryCount() != count)
      out << "index " << idx.FileName << " counts " << idx.Description.EntryCount() << " entries, table " << count
          << "\n";
  }

  auto checkChains = [&](TVmxBlockedBinaryFile& F, Byte Type, const char* What) {
    if (!F.IsOpen()) return;
    const std::set<Integer> free = FreeBlocks(F);
    // Shared by all records and columns of one file, so a block reached from two records, or from
    // two columns of one record, is reported at its second use.
    std::set<Integer> used;
    for (Integer n = 1; n <= count; ++n) {
      for (int c = 1; c <= d.ColumnCount; ++c) {
        const int f = d.FieldNoOfColumn(c);
        if (d.Desc(f).FieldType != Type) continue;
        Integer block = 0;
        d.GetColumnLongInt(records[std::size_t(n - 1)].data(), c, block);
        // The column holds the number of the chain's first block; 0 means the record has no text
        // or picture there.
        if (block == 0) continue;
        for (Integer b : ChainBlocks(F, block, out, What, n)) {
          if (free.count(b)) out << What << " block " << b << " of record " << n << " is on the free list\n";
          if (!used.insert(b).second) out << What << " block " << b << " is used twice (record " << n << ")\n";
        }
      }
    }
  };
  checkChains(*r->MemoFile, vftMemo, "memo");
  checkChains(*r->BlobFile, vftBlob, "blob");
  if (r->MemoFile->IsOpen() && r->MemoFile->VerifyChains() != 0) out << "memo file chains damaged\n";
  r->UnlockRead();
  s.Close(r);
  return out.str();
}

}  // namespace reltest
