// Keyword index: word extraction, the in-memory keyword tree of a scan, writing the relation and
// keyword tables, and the search condition.
//
// Compiled column lists (the Fields and ExcludeFields arguments, made by the script compiler):
// entries separated by ",". An entry is
//   185, slot, u16 column                      a column of a table of the session, or
//   254, n, (n + 1) x (slot, u16 field number)  a path over n Link columns; the last triple names
//                                               the table and column read in the record reached.
// A list that ends in the middle of an entry, starts an entry with another byte or has anything but
// "," between entries is malformed: the scans then answer 0 and change nothing.
#include "engine/storage/VmxFullText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

// Splits the text columns of records into words, gives each word a key id in a keyword table and
// notes in a relation table which records hold it; a search turns a condition back into a set of
// record numbers. A full scan gathers words in a tree, writes relation entries whenever the held
// references pass a memory limit, and writes the keywords last, when ids and counts are final. A
// single-record scan looks its words up in keyword index 1 instead. Both append through
// WriteRelationEntries. Locks are taken in the order keywords, links, data.
TFullTextLinkPath FullTextLinkPathHook = nullptr;

namespace {

constexpr Byte ColumnEntryByte = 185;
constexpr Byte PathEntryByte = 254;
// Used when the caller passes no positive limit. At 16 bytes charged per reference, 62,500
// references just reach it, and one more causes a flush at the end of that record.
constexpr Integer DefaultMemoryLimit = 1000000;
// A flat charge per reference, not a measured size: words, tree nodes and spare vector capacity
// are not counted in MemoryUsed.
constexpr Integer ReferenceSize = 16;

// ---- HTML ------------------------------------------------------------------------------------------

// The Latin-1 letter with an accent: Letters lists the base letters, Codes the results.
Byte AccentLetter(char Letter, std::string_view Letters, std::initializer_list<Byte> Codes) {
  // Letters and Codes run in parallel, so Codes needs an entry for each letter in the same order:
  // 'u' is at position 5 of "AOUaou" and yields the sixth code, 252. A letter that is not listed
  // comes back without its accent, so "xuml" gives 'x'.
  const std::size_t p = Letters.find(Letter);
  if (p == std::string_view::npos) return Byte(Letter);
  return *(Codes.begin() + p);
}

// ---- Compiled column lists -------------------------------------------------------------------------

struct TColumnRef {
  // Holds at least one step after ParseColumnList. ScanColumns tells the two kinds apart by the
  // size alone, so a path entry over 0 links is read like a plain column.
  std::vector<TFullTextPathStep> Steps;  // one step: a column of that table; more: a Link path
};

// Walks the list by the length of each entry instead of looking for commas, because a slot or
// number byte may itself be 44. The bytes 185, 2, 5, 0 give one step with slot 2 and number 5. An
// empty list succeeds with no columns. On false, Out may already hold the entries read so far and
// must not be used.
bool ParseColumnList(const std::string& List, std::vector<TColumnRef>& Out) {
  Out.clear();
  std::size_t pos = 0;
  const std::size_t n = List.size();
  auto triple = [&](TFullTextPathStep& S) {
    // All three bytes must exist before the first is read, so a list that breaks off cannot lead
    // past its end.
    if (pos + 3 > n) return false;
    S.Slot = Byte(List[pos]);
    S.FieldNo = SmallInt(LeGetWord(reinterpret_cast<const Byte*>(List.data()) + pos + 1));
    pos += 3;
    return true;
  };
  while (pos < n) {
    TColumnRef ref;
    const Byte kind = Byte(List[pos++]);
    if (kind == ColumnEntryByte) {
      TFullTextPathStep s;
      if (!triple(s)) return false;
      ref.Steps.push_back(s);
    } else if (kind == PathEntryByte) {
      if (pos >= n) return false;
      // The byte counts links, and the loop reads one triple more: for 1 link there are two
      // triples, which makes an entry of eight bytes with the kind and count bytes.
      const int steps = Byte(List[pos++]);
      for (int i = 0; i <= steps; ++i) {
        TFullTextPathStep s;
        if (!triple(s)) return false;
        ref.Steps.push_back(s);
      }
    } else {
      return false;
    }
    Out.push_back(std::move(ref));
    if (pos < n) {
      if (List[pos] != ',') return false;
      ++pos;
      if (pos == n) return false;  // a "," promises another entry
    }
  }
  return true;
}

// ---- The scanner -----------------------------------------------------------------------------------

struct TReference {
  Integer RecNo;
  Integer Link;
  SmallInt Tag;
};

// Words that collate as equal share one entry and one key id, spelled like the first one met.
// WriteKeywords relies on this order when it loads keys into index 1 without sorting them.
struct TCollateLess {
  bool operator()(const std::u16string& A, const std::u16string& B) const { return CollateTextW(A, B) < 0; }
};

struct TWordEntry {
  std::u16string Word;
  Integer KeyId = 0;
  // Records counted for the word during the scan, or the stored count when nothing is scanned. It
  // keeps growing after TakeEntries has freed Refs, so it is not the size of Refs.
  Integer Count = 0;
  std::vector<TReference> Refs;  // oldest first; written newest first
};

using TWordTree = std::map<std::u16string, TWordEntry, TCollateLess>;

// One relation entry: key id, data record, its link value and tag.
struct TLinkEntry {
  Integer KeyId;
  Integer RecNo;
  Integer Link;
  SmallInt Tag;
};

// Null stands for a handle the list does not accept; the public functions turn it into an error
// number or false.
TVmxRelation* RelationOf(TRelationHandle H) { return RelationList->IsValid(H) ? RelationList->GetRelation(H) : nullptr; }

std::u16string Wide(const std::string& S) { return Cp1252ToUtf16(S); }
std::string Narrow(const std::u16string& S) { return Utf16ToCp1252(S); }

// A state machine with a word tree attached. FState is 1 between words, 0 in a word, 2 in a tag
// and 3 in an entity, and it outlives a ScanText call. Finished words pass through Emit to OnWord,
// which the owner must set. A full scan sends them on to AddWord or to its tree of excluded words;
// a single-record scan uses the word extraction alone and leaves Tree empty.
class TFullTextScanner {
 public:
  Integer Options = 0;
  Integer MaxRecords = INT_MAX;
  const TStringList* StopWords = nullptr;
  std::u16string WordChars;
  SmallInt Tag = 0;
  Integer MemoryUsed = 0;
  // True once the tree holds something the stored keyword table may lack: a new word or, with a
  // count column, a changed count. A full scan rewrites the keyword table only then.
  bool Dirty = false;
  bool HasCountColumn = false;
  // The id the next new word gets. 0 is not handed out, since FullTextScanRecord uses it for "no
  // keyword".
  Integer NextKeyId = 1;
  TWordTree Tree;
  // Words to leave out of the record being read, null when there are none. It points to a tree
  // owned by the running scan and is set only while that record's wanted columns are read.
  TWordTree* ExcludeTree = nullptr;
  // Where emitted words go.
  std::function<void(const std::u16string&)> OnWord;

  bool IsWordChar(char16_t C) const { return IsWordCharW(C) || WordChars.find(C) != std::u16string::npos; }

  // Word extraction over one text; Continues: the next text goes on where this one stops.
  void ScanText(const std::u16string& Text, bool Continues) {
    // With ftHtml, "M&uuml;ller<b>" runs like this: "M" stays in FWord while state 3 collects
    // "uuml", the decoded 252 is appended, state 0 goes on to "Müller", and the '<' emits the word
    // before state 2 skips the tag. Without ftHtml, '<' and '&' are separators unless WordChars
    // lists them.
    const bool html = (Options & ftHtml) != 0;
    for (char16_t c : Text) {
      switch (FState) {
        case 0:
          if (IsWordChar(c)) {
            FWord += c;
          } else if (c == u'&' && html) {
            // FWord is kept, because the entity may continue the word; its decoded character
            // decides that in state 3.
            FEntity.clear();
            FState = 3;
          } else {
            Emit();
            FState = c == u'<' && html ? 2 : 1;
          }
          break;
        case 1:
          if (c == u'<' && html) {
            FState = 2;
          } else if (IsWordChar(c)) {
            FWord.assign(1, c);
            FState = 0;
          } else if (c == u'&' && html) {
            FEntity.clear();
            FState = 3;
          }
          break;
        case 2:
          if (c == u'>') FState = 1;
          break;
        default:  // 3: in an entity
          if (IsWordChar(c)) {
            FEntity += c;
          } else if (c == u';') {
            // A decoded letter such as 228 is appended and the word goes on. A character that is
            // no word character, such as 38 from "amp", ends the word collected before the entity.
            const Byte e = HtmlEntityToChar(Narrow(FEntity));
            if (IsWordChar(char16_t(e))) {
              FWord += Wide(std::string(1, char(e)));
              FState = 0;
            } else {
              Emit();
              FState = 1;
            }
          }
          break;
      }
    }
    // A word open at the end of the last text is emitted here rather than joined to the next
    // column's text. State 2 is kept: a tag opened in one text is still open in the next, until a
    // '>' or ResetState.
    if (!Continues) {
      if (FState == 0) Emit();
      if (FState != 2) FState = 1;
    }
  }

  void ResetState() {
    FState = 1;
    FWord.clear();
  }

  // The tree: an existing entry gets a reference, a missing word a new entry.
  void AddWord(const std::u16string& Word, Integer RecNo, Integer Link) {
    // An excluded word is dropped before the lookup, so it neither creates a keyword nor raises a
    // count for this record.
    if (ExcludeTree != nullptr && ExcludeTree->count(Word) != 0) return;
    auto it = Tree.find(Word);
    if (it == Tree.end()) {
      if ((Options & ftNoNewKeywords) != 0) return;
      TWordEntry e;
      e.Word = Word;
      // The id is fixed here, before anything is written, so relation entries flushed in the
      // middle of a scan already carry the number that WriteKeywords stores for the word at the
      // end.
      e.KeyId = NextKeyId++;
      it = Tree.emplace(Word, std::move(e)).first;
      Dirty = true;
    }
    AddReference(it->second, RecNo, Link);
    if (HasCountColumn) Dirty = true;
  }

  void AddReference(TWordEntry& E, Integer RecNo, Integer Link) {
    // Count stops at MaxRecords + 1. With a limit of 10, the eleventh record still adds its
    // reference and the next one frees the list. The list is of no use by then, since TakeEntries
    // and WriteKeywords take only words with a count of 9 or less.
    if (E.Count > MaxRecords) {
      E.Refs.clear();
      E.Refs.shrink_to_fit();
      return;
    }
    // Records are read one after the other, so a repeat within a record can only match the newest
    // reference. Flushes happen between records, so an emptied list does not hide a repeat.
    if (!E.Refs.empty() && E.Refs.back().RecNo == RecNo) return;
    E.Refs.push_back({RecNo, Link, Tag});
    ++E.Count;
    MemoryUsed += ReferenceSize;
  }

  // The references held, in tree order and newest first per word, as relation entries; the
  // references are freed. Words in MaxRecords or more records are left out.
  std::vector<TLinkEntry> TakeEntries() {
    std::vector<TLinkEntry> out;
    for (auto& [w, e] : Tree) {
      if (e.Count < MaxRecords)
        for (auto r = e.Refs.rbegin(); r != e.Refs.rend(); ++r) out.push_back({e.KeyId, r->RecNo, r->Link, r->Tag});
      e.Refs.clear();
      e.Refs.shrink_to_fit();
    }
    return out;
  }

 private:
  void Emit() {
    if (FWord.empty()) return;
    // The word is moved out first, so that FWord is empty afterwards even when a stop word is
    // dropped.
    std::u16string w;
    w.swap(FWord);
    if (StopWords != nullptr && StopWords->Count() > 0) {
      Integer i = 0;
      // Stop lists hold 8-bit strings, so the word is narrowed for the comparison. Find is asked
      // only of a sorted list, because it searches by halving.
      if (StopWords->IndexOf(Narrow(w)) >= 0 || (StopWords->Sorted() && StopWords->Find(Narrow(w), i))) return;
    }
    if (OnWord) OnWord(w);
  }

  int FState = 1;
  std::u16string FWord;
  std::u16string FEntity;
};

// ---- Reading the texts of a record -----------------------------------------------------------------

std::u16string ReadTextFile(const std::string& Name) {
  // Binary mode keeps the bytes unchanged, and the whole file is taken as code page 1252. A file
  // that cannot be opened gives an empty text, so such a name adds no words.
  std::ifstream f(Name, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return Wide(s.str());
}

// Scans the text of column Column of Relation's record buffer.
void ScanColumn(TFullTextScanner& S, TVmxRelation& R, int Column) {
  // Reads from the record buffer, so the caller must have loaded the record. A column number
  // without a field is passed over without an error, as are blob and relation columns.
  const int f = R.FieldNoOfColumn(Column);
  if (f < 1 || f > R.DataFile->FieldCount) return;
  const Byte* rec = R.RecordBuffer();
  const Byte type = R.DataFile->Desc(f).FieldType;
  std::u16string text;
  if (type == vftMemo) {
    std::string t;
    if (R.ReadMemo(rec, Column, false, INT_MAX, t) > 0) text = Wide(t);
  } else if (type == vftWideMemo) {
    R.ReadBlobWide(rec, Column, text);
  } else if (type == vftWideString) {
    R.DataFile->GetFieldWideText(rec, f, -1, text);
  } else if (type == vftBlob || type == vftRelation) {
    return;
  } else {
    std::string t;
    R.DataFile->GetFieldText(rec, f, 255, t);
    // A text column holding "#name" stands for the text file of that name.
    if (type == vftString && !t.empty() && t[0] == '#') text = ReadTextFile(t.substr(1));
    else text = Wide(t);
  }
  S.ScanText(text, false);
}

void ScanColumns(TFullTextScanner& S, TVmxRelation& Data, const std::vector<TColumnRef>& Columns) {
  for (const TColumnRef& c : Columns) {
    // The slot may name another table than Data; its column is read from whatever record that
    // table has loaded at the moment.
    if (c.Steps.size() == 1) {
      TVmxRelation* r = RelationOf(Data.Services->HandleOfSlot(c.Steps[0].Slot));
      if (r != nullptr) ScanColumn(S, *r, c.Steps[0].FieldNo);
      continue;
    }
    if (FullTextLinkPathHook == nullptr) continue;
    const Byte slot = FullTextLinkPathHook(Data.Services->SessionNo, c.Steps);
    if (slot == 0) continue;
    TVmxRelation* r = RelationOf(Data.Services->HandleOfSlot(slot));
    if (r == nullptr) continue;
    // The last step of a path carries a field number, while ScanColumn expects a column number.
    const int column = r->DataFile->ColumnOfField(c.Steps.back().FieldNo);
    ScanColumn(S, *r, column);
    // Comes after the column has been read, because restoring may take the reached record out of
    // the buffer.
    r->RestoreState();
  }
}

Integer LinkValueOf(TVmxRelation& Data) {
  Integer v = 0;
  // A table without an auto-increment field gets link value 0. A search does not depend on it,
  // since it reads the data record number from the index key.
  if (Data.DataFile->HasAutoInc) Data.DataFile->GetAutoIncValue(Data.RecordBuffer(), v);
  return v;
}

// The tag column: a SmallInt column, else none (0).
SmallInt TagColumnOf(TVmxRelation& Data, SmallInt TagField) {
  if (TagField < 1 || TagField > Data.ColumnCount()) return 0;
  // A column of another type counts as no tag, and FullTextScanRecords then asks for index 2
  // without a tag part.
  return Data.GetColumnType(TagField) == vftSmallInt ? TagField : SmallInt(0);
}

SmallInt TagOf(TVmxRelation& Data, SmallInt TagColumn) {
  SmallInt v = 0;
  if (TagColumn > 0) Data.DataFile->GetColumnSmallInt(Data.RecordBuffer(), TagColumn, v);
  return v;
}

// ---- Keyword table layout --------------------------------------------------------------------------

struct TKeywordLayout {
  int WordColumn = 1;
  int WordField = 0;
  bool Wide = false;
  int CountColumn = 0;  // 0: none
};

TKeywordLayout LayoutOf(TVmxRelation& K) {
  TKeywordLayout l;
  l.WordField = K.FieldNoOfColumn(1);
  l.Wide = K.GetColumnType(1) == vftWideString;
  // A count is recognised only as a SmallInt in column 2 of a table with more than two columns. A
  // table of word, count and id qualifies; one of word and id does not.
  if (K.ColumnCount() > 2 && K.GetColumnType(2) == vftSmallInt) l.CountColumn = 2;
  return l;
}

void PutWord(TVmxRelation& K, const TKeywordLayout& L, Byte* Rec, const std::u16string& Word) {
  // A narrow word column holds code page 1252, so a word may change on its way in. Whoever
  // compares with a stored word must use the stored form, as FullTextScanRecord does.
  if (L.Wide) K.DataFile->SetColumnWideString(Rec, L.WordColumn, Word);
  else K.DataFile->SetColumnString(Rec, L.WordColumn, Narrow(Word));
}

std::u16string GetWord(TVmxRelation& K, const TKeywordLayout& L, const Byte* Rec) {
  std::u16string w;
  if (L.Wide) {
    K.DataFile->GetColumnWideString(Rec, L.WordColumn, w);
  } else {
    std::string s;
    K.DataFile->GetColumnString(Rec, L.WordColumn, s);
    w = Wide(s);
  }
  return w;
}

bool CoversRecord(TVmxRelation& K) {
  // True when the key of index 1 is the whole word field followed by the whole auto-increment
  // field and nothing else. Word and id can then be read from the index alone, which is what makes
  // a keyword table without records possible.
  if (!K.DataFile->HasAutoInc || !K.IndexReady(1, false)) return false;
  const TVmxKeyDesc& d = K.Indexes[1]->Description.KeyDesc;
  if (d.IsExpression()) return false;
  const int wordField = K.FieldNoOfColumn(1);
  const int idField = K.DataFile->AutoIncField;
  auto whole = [&](const TVmxKeyPart& p, int Field) {
    if ((p.FieldNo & (KeyPartVariable | KeyPartDescending)) != 0 || p.PartType == vftLinkRecNo) return false;
    if (Field < 1 || Field > K.DataFile->FieldCount || p.FieldNo != Field) return false;
    // The part must be one longer than the field's Size: a field with Size 3 needs a part of
    // Length 4. A shorter part would cut long words.
    return p.Length == int(K.DataFile->Desc(Field).Size) + 1;
  };
  return whole(d.Part(1), wordField) && whole(d.Part(2), idField) && d.Part(3).FieldNo == 0;
}

// ---- Writing keys ----------------------------------------------------------------------------------

// Inserts keys that arrive in ascending order so that the tree's pages stay filled. 0 or the
// first failing insertion's result.
template <class TKeyAt>
SmallInt BulkLoadWith(TIndexFile& Index, std::size_t Count, const TKeyAt& KeyAt) {
  return InsertAscendingRun(Index, Count, KeyAt, [&](const TVmxKeyBuffer& K) { return Index.Insert(K); });
}

SmallInt BulkLoad(TIndexFile& Index, const std::vector<TVmxKeyBuffer>& Keys) {
  return BulkLoadWith(Index, Keys.size(), [&](std::size_t i) -> const TVmxKeyBuffer& { return Keys[i]; });
}

// A key of whole 32-bit integers and a 16-bit tag, as the link tables' indexes of a keyword index
// have them: sorted as numbers without building key buffers for all of them at once.
struct TSmallKey {
  // RecNo is the number of the relation entry the key points to. A and B are the key's integers in
  // key order: key id and data record for index 2; for an index over a single id, that id, with B
  // and Tag left at 0.
  Integer RecNo;
  Integer A;
  Integer B;
  SmallInt Tag;
};

bool IsIntegerPart(const TVmxKeyPart& P) {
  // Descending and variable parts are refused, because comparing plain numbers in ascending order
  // would not give their order in the index.
  return P.Length == 4 && (P.FieldNo & (KeyPartDescending | KeyPartVariable)) == 0 && P.FieldNo != ExpressionKeyField &&
         (P.PartType == vftLink || P.PartType == vftInteger || P.PartType == vftAutoInc || P.PartType == vftLinkRecNo);
}

// The shape of a key description that TSmallKey can stand for: 1 (one integer), 2 (two), 3 (two and
// a tag), or 0.
int SmallKeyShape(const TVmxKeyDesc& D) {
  // A part with FieldNo 0 ends the description. Key id and linked record give 2, the same with a
  // two-byte tag gives 3. A tag followed by a further part gives 0, because BulkLoadSmall would
  // leave that part unfilled; such keys are built as full buffers and sorted by SortKeys.
  if (D.IsExpression() || !IsIntegerPart(D.Part(1))) return 0;
  if (D.Part(2).FieldNo == 0) return 1;
  if (!IsIntegerPart(D.Part(2))) return 0;
  if (D.Part(3).FieldNo == 0) return 2;
  const TVmxKeyPart t = D.Part(3);
  if (t.FieldNo == ExpressionKeyField && t.Length == 2 && t.PartType == vftSmallInt && D.Part(4).FieldNo == 0) return 3;
  return 0;
}

SmallInt BulkLoadSmall(TIndexFile& Index, std::vector<TSmallKey>& Keys, int Shape) {
  // RecNo is the last criterion, so entries with equal keys go in by rising record number.
  std::sort(Keys.begin(), Keys.end(), [](const TSmallKey& x, const TSmallKey& y) {
    return std::tie(x.A, x.B, x.Tag, x.RecNo) < std::tie(y.A, y.B, y.Tag, y.RecNo);
  });
  // One buffer serves every call, so the reference handed out holds its key only until the next
  // position is asked for. The integers lie at offsets 0 and 4 and the tag at 8, as in LinkKey.
  TVmxKeyBuffer k;
  return BulkLoadWith(Index, Keys.size(), [&](std::size_t i) -> const TVmxKeyBuffer& {
    const TSmallKey& s = Keys[i];
    k.SetRecNo(s.RecNo);
    LePutInteger(k.Key(), s.A);
    if (Shape >= 2) LePutInteger(k.Key() + 4, s.B);
    if (Shape == 3) LePutWord(k.Key() + 8, Word(s.Tag));
    return k;
  });
}

// Sorts keys by the index's order. Key buffers are large: an order of positions is sorted, and the
// keys are moved once.
void SortKeys(TVmxRelation& R, std::vector<TVmxKeyBuffer>& Keys, const TVmxKeyDesc& Desc) {
  std::vector<std::uint32_t> order(Keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
  Byte dup = 1;
  // Keys that compare equal keep their order of arrival, which in WriteRelationEntries is that of
  // rising record numbers.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return R.KeyLessThan(Keys[a], Keys[b], dup, Desc);
  });
  std::vector<TVmxKeyBuffer> sorted;
  sorted.reserve(Keys.size());
  for (std::uint32_t i : order) sorted.push_back(Keys[i]);
  Keys.swap(sorted);
}

// The linked-record key of index 2 (or of index 1 when it is the linked-record index): record
// number, key id, data record number and, when the key has room, the tag.
TVmxKeyBuffer LinkKey(const TIndexFile& Index, Integer RelRecNo, Integer KeyId, Integer DataRecNo, SmallInt Tag) {
  // MarkLinkedRecords reads this layout back: key id at 0, data record at 4, tag at 8. Both decide
  // by the same key length test whether there is a tag, so the two must change together.
  TVmxKeyBuffer k;
  k.SetRecNo(RelRecNo);
  LePutInteger(k.Key(), KeyId);
  LePutInteger(k.Key() + 4, DataRecNo);
  if (KeyLength(Index.Description.KeyDesc) >= 14) LePutWord(k.Key() + 8, Word(Tag));
  return k;
}

// Appends relation entries (write lock held). An index-only relation table gets index-2 keys
// numbered after the index's entry count; otherwise records are appended after the record count
// and every index gets their keys, sorted. Answers 0 or the engine error (positive).
Integer WriteRelationEntries(TVmxRelation& R, const std::vector<TLinkEntry>& Entries) {
  if (Entries.empty()) return 0;
  // Index 2 is checked before the first write, so a table without it is refused as a whole instead
  // of getting records that index 2 does not know.
  if (!R.IndexReady(2, true)) {
    R.ReportError(95, R.Indexes[2] != nullptr ? R.Indexes[2]->FileName : R.DataFile->GetFullName());
    return 95;
  }
  TIndexFile& idx2 = *R.Indexes[2];
  const bool indexOnly = R.DataFile->RecordCount < 0;
  // With 100 records present, three new entries get the numbers 101 to 103. An index-only table
  // has a record count of -1, so the entry count of index 2 takes its place.
  const Integer first = (indexOnly ? idx2.Description.EntryCount() : R.DataFile->RecordCount) + 1;
  Integer result = 0;
  if (!indexOnly) {
    // The records: the data record's link value and the key id as the first 8 bytes. Without a
    // table key they go to the file in runs of whole records, one write per run.
    const std::size_t size = std::size_t(R.DataFile->RecordSize);
    std::vector<Byte> rec(size, 0);
    const int off = R.DataFile->FieldOffset(1);
    const bool plain = R.DataFile->TableKey == 0 && R.DataFile->Stream() != nullptr && size > 0;
    // WriteAt takes the byte count as a Word, so a run may have at most 65,535 bytes: records of 8
    // bytes go 8,191 at a time, which is 65,528 bytes. Under a table key each record goes singly
    // through WriteRecord.
    const std::size_t perRun = plain ? std::max<std::size_t>(65535 / size, 1) : 1;
    std::vector<Byte> run;
    for (std::size_t i = 0; i < Entries.size(); i += perRun) {
      const std::size_t count = std::min(perRun, Entries.size() - i);
      run.assign(count * size, 0);
      for (std::size_t j = 0; j < count; ++j) {
        LePutInteger(run.data() + j * size + off, Entries[i + j].Link);
        LePutInteger(run.data() + j * size + off + 4, Entries[i + j].KeyId);
      }
      // Record numbers start at 1, so record n begins (n - 1) x size bytes after the header.
      const Integer n = first + Integer(i);
      const SmallInt w = plain ? R.DataFile->Stream()->WriteAt(R.DataFile->HeaderSize + Int64(n - 1) * Int64(size),
                                                               Word(run.size()), 0, run.data())
                               : R.DataFile->WriteRecord(run.data(), n);
      if (w != 0) {
        R.ReportError(3, R.DataFile->GetFullName());
        return 3;
      }
      // Raised after each run that was written, so a later failure leaves a count that covers just
      // the records in the file. A run of 3 that starts at 101 makes it 103.
      R.DataFile->RecordCount = n + Integer(count) - 1;
    }
    // Runs written straight to the stream pass the cache by, so what it holds may be out of date.
    R.DataFile->ClearCache();
    // Every index but the linked-record one takes its keys from the records.
    for (int i = R.FirstIndex(); i <= R.IndexCount; ++i) {
      // Index 2 is loaded last and from the entries themselves, because the data record number in
      // its key is not stored in the relation record.
      if (i == 2 || !R.IndexReady(i, false)) continue;
      TIndexFile& idx = *R.Indexes[std::size_t(i)];
      const TVmxKeyDesc& d = idx.Description.KeyDesc;
      if (SmallKeyShape(d) == 1 && (d.Part(1).FieldNo == 1 || d.Part(1).FieldNo == 2)) {
        // Keyed by one of the two ids: the common case of index 1.
        std::vector<TSmallKey> small;
        small.reserve(Entries.size());
        for (std::size_t j = 0; j < Entries.size(); ++j)
          small.push_back({first + Integer(j), d.Part(1).FieldNo == 1 ? Entries[j].Link : Entries[j].KeyId, 0, 0});
        // The first failure decides the result, but the loop goes on, so that one failing index
        // does not keep the new entries out of the others.
        if (BulkLoadSmall(idx, small, 1) != 0 && result == 0) {
          R.ReportError(4, idx.FileName);
          result = 4;
        }
        continue;
      }
      std::vector<TVmxKeyBuffer> other;
      other.reserve(Entries.size());
      for (std::size_t j = 0; j < Entries.size(); ++j) {
        // The rest of rec stays zero, as in the records written above, so the keys match the
        // stored records.
        LePutInteger(rec.data() + off, Entries[j].Link);
        LePutInteger(rec.data() + off + 4, Entries[j].KeyId);
        TVmxKeyBuffer k;
        R.BuildKey(SmallInt(i), rec.data(), k, first + Integer(j), idx.Description.KeyDesc);
        other.push_back(k);
      }
      SortKeys(R, other, idx.Description.KeyDesc);
      if (BulkLoad(idx, other) != 0 && result == 0) {
        R.ReportError(4, idx.FileName);
        result = 4;
      }
    }
  }
  // Shapes 2 and 3 are sorted as numbers. For shape 2 the tag is passed as 0, because
  // BulkLoadSmall also sorts by a tag that the key itself would not show.
  const int shape = SmallKeyShape(idx2.Description.KeyDesc);
  SmallInt loaded = 0;
  if (shape >= 2) {
    std::vector<TSmallKey> small;
    small.reserve(Entries.size());
    for (std::size_t i = 0; i < Entries.size(); ++i)
      small.push_back({first + Integer(i), Entries[i].KeyId, Entries[i].RecNo, shape == 3 ? Entries[i].Tag : SmallInt(0)});
    loaded = BulkLoadSmall(idx2, small, shape);
  } else {
    std::vector<TVmxKeyBuffer> keys;
    keys.reserve(Entries.size());
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const TLinkEntry& e = Entries[i];
      keys.push_back(LinkKey(idx2, first + Integer(i), e.KeyId, e.RecNo, e.Tag));
    }
    SortKeys(R, keys, idx2.Description.KeyDesc);
    loaded = BulkLoad(idx2, keys);
  }
  if (loaded != 0 && result == 0) {
    R.ReportError(4, idx2.FileName);
    result = 4;
  }
  return result;
}

// ---- Locks -----------------------------------------------------------------------------------------

struct TScanLocks {
  TVmxRelation* Keywords = nullptr;
  TVmxRelation* Links = nullptr;
  TVmxRelation* Data = nullptr;
  bool K = false, L = false, D = false;
  // All three locks or none: each is tried only when the one before it was granted, and a refusal
  // gives back those already held. FullTextSearch also takes keywords before links; a new caller
  // should keep this order, so that two of them cannot each hold what the other needs.
  bool Acquire() {
    K = Keywords->LockWrite() == 0;
    L = K && Links->LockWrite() == 0;
    D = L && Data->LockRead() == 0;
    if (D) return true;
    Release();
    return false;
  }
  void Release() {
    // The flags are cleared at the end, so a second call does nothing. That matters because a scan
    // releases early, before it notifies, and the destructor calls Release again.
    if (D) Data->UnlockRead();
    if (L) Links->UnlockWrite();
    if (K) Keywords->UnlockWrite();
    K = L = D = false;
  }
  ~TScanLocks() { Release(); }
};

void SetupScanner(TFullTextScanner& S, Integer Options, const TStringList* StopWords, Integer MaxRecords,
                  const std::string& WordChars) {
  S.Options = Options;
  S.StopWords = StopWords;
  // A limit of 0 or less means no limit.
  S.MaxRecords = MaxRecords < 1 ? INT_MAX : MaxRecords;
  S.WordChars = Wide(WordChars);
}

// Loads the existing keywords into the tree (option 1). Stored counts are taken over only when no
// records are scanned: a scan counts every record again.
void LoadKeywords(TFullTextScanner& S, TVmxRelation& K, const TKeywordLayout& L, bool KeepCounts) {
  std::vector<Byte> rec(std::size_t(K.DataFile->RecordSize));
  auto take = [&](const Byte* Rec) {
    TWordEntry e;
    e.Word = GetWord(K, L, Rec);
    K.DataFile->GetAutoIncValue(Rec, e.KeyId);
    if (KeepCounts && L.CountColumn > 0) {
      SmallInt c = 0;
      K.DataFile->GetColumnSmallInt(Rec, L.CountColumn, c);
      e.Count = c;
    }
    // The key is copied before e is moved from, since std::pair builds its first member before its
    // second. Of two stored words that collate as equal, the first one read stays with its id.
    if (!e.Word.empty()) S.Tree.emplace(e.Word, std::move(e));
  };
  // A covering index also serves a table without records. The other branch would read nothing
  // there, because the count of -1 is raised to 0.
  if (CoversRecord(K)) {
    TIndexFile& idx = *K.Indexes[1];
    TVmxKeyBuffer k;
    for (SmallInt st = idx.FindFirst(k); st == 0; st = idx.FindNext(k)) {
      TVmxKeyBuffer key = k;
      if (K.ReadRecordEx(k.RecNo(), rec.data(), key, 1, aoIndex) == 0) take(rec.data());
    }
  } else {
    const Integer count = std::max<Integer>(K.DataFile->RecordCount, 0);
    for (Integer r = 1; r <= count; ++r) {
      TVmxKeyBuffer key;
      if (K.ReadRecordInto(r, rec.data(), key, 0, aoRecordNumber) == 0) take(rec.data());
    }
  }
  // The stored counter is read afresh, so new words get ids beyond those already handed out. An id
  // that relation entries still use must not pass to another word.
  K.DataFile->ReadNextAutoInc();
  S.NextKeyId = std::max<Integer>(K.DataFile->NextAutoInc, 1);
}

// Rewrites the keyword table from the tree (write lock held).
Integer WriteKeywords(TFullTextScanner& S, TVmxRelation& K, const TKeywordLayout& L, bool WriteRecords) {
  // The table is emptied first, so the tree must already hold every word that is to survive.
  if (Integer r = K.EmptyTable(); r != 0) return r;
  std::vector<Byte> rec(std::size_t(K.DataFile->RecordSize));
  Integer n = 0;
  std::vector<TVmxKeyBuffer> keys;
  const bool toIndex = !WriteRecords && K.IndexReady(1, true);
  for (auto& [w, e] : S.Tree) {
    // The same limit as in TakeEntries, so a word without entries for being too frequent is not
    // stored either. A kept word that was not met again has count 0 and stays.
    if (e.Count >= S.MaxRecords) continue;
    std::fill(rec.begin(), rec.end(), Byte(0));
    PutWord(K, L, rec.data(), e.Word);
    // Counts above 32767 are stored as 32767, the largest value of a SmallInt.
    if (L.CountColumn > 0) K.DataFile->SetColumnSmallInt(rec.data(), L.CountColumn, SmallInt(std::min<Integer>(e.Count, 32767)), false);
    K.DataFile->SetAutoIncValue(rec.data(), e.KeyId);
    if (WriteRecords) {
      if (K.DataFile->WriteRecord(rec.data(), ++n) != 0) {
        K.ReportError(3, K.DataFile->GetFullName());
        return 3;
      }
    } else if (toIndex) {
      TVmxKeyBuffer k;
      // No record is written here that could give a record number, so the key carries the key id
      // in its place.
      K.BuildKey(1, rec.data(), k, e.KeyId, K.Indexes[1]->Description.KeyDesc);
      keys.push_back(k);
    }
  }
  // Comes after EmptyTable and uses the scan's own counter, so ids given out during the scan, even
  // to words skipped above, are not given out again.
  K.DataFile->SetNextAutoInc(S.NextKeyId);
  K.DataFile->WriteNextAutoInc();
  K.DataFile->ClearCache();
  if (WriteRecords) {
    // The count must be right before RebuildIndexes, because the indexes are made from the records
    // it covers.
    K.DataFile->RecordCount = n;
    K.FlushChanges(true);
    if (SmallInt r = K.RebuildIndexes(); r != 0) return r < 0 ? -r : r;
  } else {
    // Tree order is the index's order: the keys go in as they come.
    if (toIndex && BulkLoad(*K.Indexes[1], keys) != 0) {
      K.ReportError(4, K.Indexes[1]->FileName);
      return 4;
    }
    // The mark of an index-only table, the same one the relation table uses. FullTextScanRecord
    // tests for the negative count before it changes a stored keyword record.
    K.DataFile->RecordCount = -1;
  }
  K.FlushChanges(true);
  return 0;
}

// Index 2 of link table R orders the entries by key id, then by the linked data record, then (with
// Tagged) by a 16-bit tag.
bool IsLinkedRecordIndex(TVmxRelation& R, bool Tagged) {
  // The match must be exact: an index with a tag is refused where none is wanted, and the reverse.
  // FullTextScanRecords then has index 2 built anew.
  if (!R.IndexReady(2, false)) return false;
  const TVmxKeyDesc& d = R.Indexes[2]->Description.KeyDesc;
  if (d.IsExpression() || d.Part(1).FieldNo != 2 || !(d.Part(2) == TVmxKeyPart{1, 4, vftLinkRecNo})) return false;
  if (!Tagged) return d.Part(3).FieldNo == 0;
  return d.Part(3) == TVmxKeyPart{ExpressionKeyField, 2, vftSmallInt} && d.Part(4).FieldNo == 0;
}

void NotifyChanged(TVmxRelation& R) {
  if (TableChangedHook) TableChangedHook(R.Services->SessionNo, R.Slot, 0);
}

}  // namespace

// ---- HTML ------------------------------------------------------------------------------------------

Byte HtmlEntityToChar(const std::string& Name) {
  // Name comes without '&' and ';'. The value is cut to 16 bits at each digit, so a long row of
  // digits cannot overflow; "#252" gives 252. An unknown name gives '?', on which HtmlToPlainText
  // leaves the entity as it stands.
  if (Name.size() >= 2 && Name[0] == '#' &&
      std::all_of(Name.begin() + 1, Name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned v = 0;
    for (std::size_t i = 1; i < Name.size(); ++i) v = (v * 10 + unsigned(Name[i] - '0')) & 0xFFFFu;
    return Byte(v & 0xFF);
  }
  // Compared exactly and ahead of the table, because SameText ignores case and could not tell
  // these two apart.
  if (Name == "AElig") return 198;
  if (Name == "aelig") return 230;
  struct TNamed {
    const char* Name;
    Byte Code;
  };
  static const TNamed named[] = {{"szlig", 223}, {"copy", 169}, {"amp", 38},    {"quot", 34}, {"lt", 60},
                                 {"gt", 62},     {"reg", 174},  {"trade", 153}, {"nbsp", 32}};
  for (const TNamed& n : named)
    if (SameText(Name, n.Name)) return n.Code;
  if (Name.size() >= 2) {
    const char letter = Name[0];
    const std::string_view rest = std::string_view(Name).substr(1);
    // The letter's case picks the code, while the suffix may have any case: "Auml" gives 196,
    // "auml" and "aUML" both give 228.
    if (SameText(rest, "uml")) return AccentLetter(letter, "AOUaou", {196, 214, 220, 228, 246, 252});
    if (SameText(rest, "ring")) return AccentLetter(letter, "Aa", {197, 197});
    if (SameText(rest, "slash")) return AccentLetter(letter, "Oco", {216, 162, 248});
    if (SameText(rest, "tilde")) return AccentLetter(letter, "Nn", {209, 241});
    if (SameText(rest, "acute"))
      return AccentLetter(letter, "AEIOUaeiou", {193, 201, 205, 211, 218, 225, 233, 237, 243, 250});
    if (SameText(rest, "grave"))
      return AccentLetter(letter, "AEIOUaeiou", {192, 200, 204, 210, 217, 224, 232, 236, 242, 249});
    if (SameText(rest, "circ"))
      return AccentLetter(letter, "AEIOUaeiou", {194, 202, 206, 212, 219, 226, 234, 238, 244, 251});
  }
  return '?';
}

// Decoded characters go straight to the output and are not looked at again, so "a&lt;b" becomes
// "a<b" without opening a tag. A '&' at the very end or before a blank is copied as an ordinary
// character.
void HtmlToPlainText(std::u16string& Text) {
  std::u16string out;
  out.reserve(Text.size());
  const std::size_t n = Text.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = Text[i];
    if (c == u'<') {
      const std::size_t close = Text.find(u'>', i + 1);
      // Without a closing '>' the rest of the text counts as part of the tag and is dropped.
      i = close == std::u16string::npos ? n : close + 1;
    } else if (c == u'&' && i + 1 < n && Text[i + 1] != u' ') {
      // Without a ';' the name reaches to the end of the text. A name that is not recognised is
      // copied with its '&' and ';', so "&foo;" stays as it is.
      const std::size_t semi = Text.find(u';', i + 1);
      const std::size_t end = semi == std::u16string::npos ? n : semi;
      const std::u16string name = Text.substr(i + 1, end - i - 1);
      const Byte e = HtmlEntityToChar(Narrow(name));
      if (e == '?') out += Text.substr(i, (semi == std::u16string::npos ? n : semi + 1) - i);
      else out += Wide(std::string(1, char(e)));
      i = semi == std::u16string::npos ? n : semi + 1;
    } else {
      out += c;
      ++i;
    }
  }
  // The way through code page 1252 gives the text the form it has after being stored in an
  // ordinary memo and read back.
  Text = Wide(Narrow(out));
}

// Works on the record in the buffer and posts it when the text has changed. 0 means success, but
// also that the column is no ordinary memo, that the memo is empty or that there was nothing to
// convert. Errors are positive here, while the scans answer negative ones.
Integer MemoHtmlToPlainText(TRelationHandle Table, int Column) {
  TVmxRelation* r = RelationOf(Table);
  if (r == nullptr) return 58;
  const int f = r->FieldNoOfColumn(Column);
  if (f < 1 || f > r->DataFile->FieldCount || r->DataFile->Desc(f).FieldType != vftMemo) return 0;
  std::string text;
  const Integer read = r->ReadMemo(r->RecordBuffer(), Column, false, INT_MAX, text);
  if (read < 0) return -read;
  if (read == 0) return 0;
  // Line by line: a tag or entity never spans two lines here.
  std::string result;
  bool changed = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find("\r\n", pos);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::u16string line = Wide(text.substr(pos, end - pos));
    const std::u16string before = line;
    HtmlToPlainText(line);
    if (line != before) changed = true;
    result += Narrow(line);
    if (last) break;
    result += "\r\n";
    pos = end + 2;
  }
  if (!changed) return 0;
  // Copied before WriteMemo, which may change the memo's block number in the buffer. PostRecord
  // needs the earlier record beside the new one, and a refused post puts it back.
  const std::vector<Byte> old(r->DataFile->RecordBuffer);
  if (Integer w = r->WriteMemo(r->RecordBuffer(), Column, result); w != 0) {
    r->DiscardBlockWrites();
    return w < 0 ? -w : w;
  }
  bool keyChanged = false;
  const Integer p = r->PostRecord(old.data(), keyChanged, 0, false, true, false);
  if (p != 0) {
    // The blocks written for the refused record are dropped together with the change in the
    // buffer, so that record and memo still belong together.
    r->DiscardBlockWrites();
    r->DataFile->RecordBuffer = old;
  }
  return p;
}

std::unique_ptr<TStringList> LoadWordList(const std::string& FileName) {
  auto list = std::make_unique<TStringList>();
  // Both settings must precede the first Add, since a sorted list drops duplicates only as they
  // are added. An empty name or a file that cannot be opened gives an empty list, not null.
  list->SetSorted(true);
  list->SetDuplicates(dupIgnore);
  if (FileName.empty()) return list;
  std::ifstream f(FileName, std::ios::binary);
  if (!f) return list;
  std::string line;
  while (std::getline(f, line)) {
    // getline splits at the line feed, so a line that ended in CR LF still has its '\r', and no
    // scanned word would equal it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 255) line.resize(255);
    if (!line.empty()) list->Add(line);
  }
  return list;
}

// ---- Scans -----------------------------------------------------------------------------------------

bool KeywordIndexCoversRecord(TRelationHandle KeywordTable) {
  TVmxRelation* k = RelationOf(KeywordTable);
  return k != nullptr && CoversRecord(*k);
}

Integer FullTextScanRecords(TRelationHandle Table, const std::string& Fields, TRelationHandle RelationTable,
                            const TFullTextProgress& Progress, const std::string& ExcludeFields,
                            Integer MemoryLimit, Integer Options, Integer /*Reserved*/, const TStringList* StopWords,
                            Integer MaxRecords, SmallInt TagField, const std::string& WordChars,
                            TRelationHandle KeywordTable) {
  TVmxRelation* data = RelationOf(Table);
  TVmxRelation* keywords = RelationOf(KeywordTable);
  TVmxRelation* links = RelationOf(RelationTable);
  if (data == nullptr || keywords == nullptr || links == nullptr) return -58;
  std::vector<TColumnRef> fields, excluded;
  if (!ParseColumnList(Fields, fields) || !ParseColumnList(ExcludeFields, excluded)) return 0;
  // Key ids are auto-increment values, so a keyword table without such a field cannot be used.
  if (!keywords->DataFile->HasAutoInc) {
    keywords->ReportError(58, keywords->DataFile->GetFullName());
    return -58;
  }
  if (MemoryLimit <= 0) MemoryLimit = DefaultMemoryLimit;

  TScanLocks locks{keywords, links, data};
  if (!locks.Acquire()) return -103;

  TFullTextScanner s;
  SetupScanner(s, Options, StopWords, MaxRecords, WordChars);
  const TKeywordLayout layout = LayoutOf(*keywords);
  s.HasCountColumn = layout.CountColumn > 0;
  const bool covers = CoversRecord(*keywords);
  const bool scan = (Options & ftNoScan) == 0;
  // Must run before WriteKeywords empties the table. Loaded words keep their ids, so repeated
  // scans number them alike.
  if ((Options & ftKeepKeywords) != 0) LoadKeywords(s, *keywords, layout, !scan);

  Integer result = 0;
  Integer total = 0, step = 1;
  Integer error = 0;
  if (scan) {
    // Index 2 is made anew only when it is not yet the linked-record index with this tag, and
    // before anything is emptied: a file that cannot be made anew (another program has it open)
    // then costs nothing. An index of the right form is emptied with its table.
    const SmallInt tagColumn = TagColumnOf(*data, TagField);
    if (!IsLinkedRecordIndex(*links, tagColumn != 0))
      if (SmallInt e = links->BuildRelationIndex(2, tagColumn); e != 0) return e < 0 ? e : -e;
    if (Integer e = links->EmptyTable(); e != 0) return -e;
    // With index-only storage the entries live in index 2 alone. The table is marked index-only
    // (record count -1), so that a later append numbers its entry after them instead of over them.
    if ((Options & ftIndexOnly) != 0) links->DataFile->RecordCount = -1;
    const Integer count = std::max<Integer>(data->GetRecordCount(), 0);
    step = ProgressStep(count);
    // Two steps are added for the work after the records. With 1000 records and a step of 10 the
    // total is 1020: 1000 is reported after the scan, 1010 after the relation entries and 1020 at
    // the end.
    total = count + 2 * step;
    if (Progress) Progress(0, total);
    TWordTree excludeTree;
    Integer recNo = 0, link = 0;
    bool collectingExcluded = false;
    // The callback reads recNo, link and collectingExcluded by reference, so they must be set for
    // a record before ScanColumns runs.
    s.OnWord = [&](const std::u16string& W) {
      if (collectingExcluded) excludeTree.emplace(W, TWordEntry{});
      else s.AddWord(W, recNo, link);
    };
    data->SaveState();
    for (Integer r = 1; r <= count && error == 0; ++r) {
      if (Progress && r % step == 0) Progress(r, total);
      TVmxKeyBuffer key;
      // A number whose record cannot be read is passed over and does not end the scan.
      if (data->ReadRecordInto(r, data->RecordBuffer(), key, 0, aoRecordNumber) != 0) continue;
      data->SetCurrentRecNo(r);
      recNo = r;
      link = LinkValueOf(*data);
      s.Tag = TagOf(*data, tagColumn);
      // The excluded columns go first, so that the list of words to leave out is complete before
      // the first wanted word arrives. It is emptied after each record: a word excluded in one
      // record can still be indexed for another.
      collectingExcluded = true;
      s.ResetState();
      ScanColumns(s, *data, excluded);
      collectingExcluded = false;
      s.ExcludeTree = excludeTree.empty() ? nullptr : &excludeTree;
      s.ResetState();
      ScanColumns(s, *data, fields);
      s.ExcludeTree = nullptr;
      excludeTree.clear();
      // Tested between records only, so the words of one record may overrun the limit.
      // AddReference depends on this, as it finds repeats by looking at the newest reference.
      if (s.MemoryUsed > MemoryLimit) {
        error = WriteRelationEntries(*links, s.TakeEntries());
        s.MemoryUsed = 0;
      }
    }
    data->RestoreState();
    if (Progress) Progress(count, total);
    if (error == 0) error = WriteRelationEntries(*links, s.TakeEntries());
    result = links->GetRecordCount();
    if (Progress) Progress(total - step, total);
  }
  // Without a scan the keyword table is always rewritten, and with records, because writeRecords
  // is then true. Together with ftKeepKeywords, this gives an index-only keyword table its records
  // back. A scan writes index keys alone only if the option asks for it and index 1 covers the
  // record.
  if (error == 0 && (s.Dirty || !scan)) {
    const bool writeRecords = (Options & ftIndexOnly) == 0 || !covers || !scan;
    error = WriteKeywords(s, *keywords, layout, writeRecords);
  }
  if (Progress) Progress(total, total);
  links->FlushChanges(true);
  keywords->FlushChanges(true);
  // The locks go before the hooks are called, so that a handler which reads these tables is not
  // held up by this scan.
  locks.Release();
  NotifyChanged(*links);
  NotifyChanged(*keywords);
  if (error != 0) return error > 0 ? -error : error;
  return result;
}

// Indexes the record now in Table's buffer without using the word tree: each word is looked up or
// added in the keyword table at once, its id is collected, and the relation entries are appended
// at the end. Entries written earlier for the same record are not removed here.
Integer FullTextScanRecord(TRelationHandle Table, const std::string& Fields, TRelationHandle RelationTable,
                           Integer /*Reserved1*/, Integer /*Reserved2*/, Integer Options, Integer /*Reserved3*/,
                           const TStringList* StopWords, Integer MaxRecords, SmallInt TagField,
                           const std::string& WordChars, TRelationHandle KeywordTable) {
  TVmxRelation* data = RelationOf(Table);
  TVmxRelation* keywords = RelationOf(KeywordTable);
  TVmxRelation* links = RelationOf(RelationTable);
  if (data == nullptr || keywords == nullptr || links == nullptr) return -58;
  std::vector<TColumnRef> fields;
  if (!ParseColumnList(Fields, fields)) return 0;
  if (!keywords->DataFile->HasAutoInc) {
    keywords->ReportError(58, keywords->DataFile->GetFullName());
    return -58;
  }
  TScanLocks locks{keywords, links, data};
  if (!locks.Acquire()) return -103;

  TFullTextScanner s;
  SetupScanner(s, Options, StopWords, MaxRecords, WordChars);
  const TKeywordLayout layout = LayoutOf(*keywords);
  const bool keywordIndexOnly = keywords->DataFile->RecordCount < 0;
  std::vector<Integer> keyIds;
  Integer error = 0;
  std::vector<Byte> rec(std::size_t(keywords->DataFile->RecordSize));

  // The key id of a word: looked up through index 1; a missing word is appended (not with option 2),
  // a present one gets its count raised.
  auto findOrAdd = [&](const std::u16string& W) -> Integer {
    if (!keywords->IndexReady(1, true)) return 0;
    TIndexFile& idx = *keywords->Indexes[1];
    std::fill(rec.begin(), rec.end(), Byte(0));
    PutWord(*keywords, layout, rec.data(), W);
    // The word as the column really holds it, possibly converted or cut. Comparing a found keyword
    // with the original word could miss an equal one, and the word would be added twice.
    const std::u16string stored = GetWord(*keywords, layout, rec.data());
    TVmxKeyBuffer k;
    // The other fields of rec are zero and so is the record number, so the search key does not
    // sort behind a stored key of the same word. FindKey can still land on a following word, which
    // the comparison below rejects.
    keywords->BuildKey(1, rec.data(), k, 0, idx.Description.KeyDesc);
    if (idx.FindKey(k) == 0) {
      TVmxKeyBuffer key = k;
      std::vector<Byte> found(rec.size());
      if (keywords->ReadRecordEx(k.RecNo(), found.data(), key, 1, aoIndex) == 0 &&
          CollateTextW(GetWord(*keywords, layout, found.data()), stored) == 0) {
        Integer id = 0;
        keywords->DataFile->GetAutoIncValue(found.data(), id);
        // An index-only keyword table has no record to change, so its counts are left alone.
        if ((Options & ftNoNewKeywords) == 0 && layout.CountColumn > 0 && !keywordIndexOnly &&
            keywords->GoToRecord(k.RecNo()) == 0) {
          const std::vector<Byte> old(keywords->DataFile->RecordBuffer);
          SmallInt c = 0;
          keywords->DataFile->GetColumnSmallInt(keywords->RecordBuffer(), layout.CountColumn, c);
          // Stops at 32767 instead of wrapping to a negative number.
          if (c < 32767) ++c;
          keywords->DataFile->SetColumnSmallInt(keywords->RecordBuffer(), layout.CountColumn, c, false);
          bool keyChanged = false;
          if (Integer e = keywords->PostRecord(old.data(), keyChanged, 0, false, true, false); e != 0 && error == 0)
            error = e;
        }
        return id;
      }
    }
    if ((Options & ftNoNewKeywords) != 0) return 0;
    keywords->DataFile->ClearRecord();
    PutWord(*keywords, layout, keywords->RecordBuffer(), W);
    if (layout.CountColumn > 0)
      keywords->DataFile->SetColumnSmallInt(keywords->RecordBuffer(), layout.CountColumn, 1, false);
    // The id is drawn before the record is appended, so that the record is stored with it;
    // afterwards it is read back as the result.
    keywords->DrawAutoIncValue();
    if (Integer e = keywords->AppendRecord(true, 0); e != 0) {
      if (error == 0) error = e;
      return 0;
    }
    return keywords->CurrentAutoIncValue();
  };
  s.OnWord = [&](const std::u16string& W) {
    // After the first error the remaining words are ignored: the text is still read to its end,
    // but no further keyword is touched, and no relation entry is written.
    if (error != 0) return;
    const Integer id = findOrAdd(W);
    // A word can occur several times in the record, but one relation entry per key id is enough.
    if (id != 0 && std::find(keyIds.begin(), keyIds.end(), id) == keyIds.end()) keyIds.push_back(id);
  };
  ScanColumns(s, *data, fields);
  if (error == 0) {
    const Integer recNo = data->CurrentRecNo();
    const Integer link = LinkValueOf(*data);
    const SmallInt tag = TagOf(*data, TagColumnOf(*data, TagField));
    std::vector<TLinkEntry> entries;
    for (Integer id : keyIds) entries.push_back({id, recNo, link, tag});
    error = WriteRelationEntries(*links, entries);
  }
  links->FlushChanges(true);
  locks.Release();
  NotifyChanged(*links);
  NotifyChanged(*keywords);
  return error > 0 ? -error : error;
}

// ---- Search ----------------------------------------------------------------------------------------

namespace {

// A recursive-descent parser that evaluates while it reads: Condition unites AndLists, AndList
// intersects or subtracts Terms, and a Term is a bracket or a word pattern. With the default
// operators, "a,b+c-d" means (a and b) or (c without d). Bit n of each array stands for data
// record n. Once FError is set, the loops end and nothing more is parsed. Layout and condition
// text are held by reference and must outlive the object.
class TFullTextQuery {
 public:
  TFullTextQuery(TVmxRelation& Keywords, const TKeywordLayout& Layout, const std::u16string& Condition,
                 std::vector<TVmxRelation*> Links, SmallInt Tag, Integer BitCount, const std::string& Operators,
                 const std::string& WordChars)
      : FK(Keywords), FLayout(Layout), FText(Condition), FLinks(std::move(Links)), FTag(Tag), FBits(BitCount),
        FWordChars(Wide(WordChars)) {
    // A string of any other length leaves the default operators in force. The cast to Byte keeps
    // characters above 127 from being extended with their sign.
    if (Operators.size() == 3) {
      FAnd = char16_t(Byte(Operators[0]));
      FOr = char16_t(Byte(Operators[1]));
      FNot = char16_t(Byte(Operators[2]));
    }
  }

  // Parses and evaluates the whole condition into Result; 0 or -203/-204.
  Integer Run(TVmxBitArray& Result) {
    Result.ClearAll();
    SkipBlanks();
    // An empty or blank condition is no error and selects nothing.
    if (FPos >= FText.size()) return 0;
    Condition(Result);
    SkipBlanks();
    // What is left over was not joined by an operator: "a b" stops after a, and the b is reported.
    // An earlier error is kept.
    if (FError == 0 && FPos < FText.size()) FError = ftErrTrailingText;
    return FError;
  }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == u' ' || FText[FPos] == u'\t' || FText[FPos] == u'\r' ||
                                   FText[FPos] == u'\n'))
      ++FPos;
  }
  bool At(char16_t C) {
    SkipBlanks();
    return FPos < FText.size() && FText[FPos] == C;
  }
  bool IsWordChar(char16_t C) const { return IsWordCharW(C) || FWordChars.find(C) != std::u16string::npos; }

  void Condition(TVmxBitArray& Out) {
    AndList(Out);
    while (FError == 0 && At(FOr)) {
      ++FPos;
      TVmxBitArray next(FBits);
      AndList(next);
      TVmxBitArray::Union(&Out, &next);
    }
  }

  void AndList(TVmxBitArray& Out) {
    Term(Out);
    // Works from left to right: "a-b,c" is (a without b) and c. The not sign may stand alone or
    // follow the and sign, so "a,-b" equals "a-b". It cannot begin a list, because there is
    // nothing yet to subtract from; Term then reports an error.
    while (FError == 0) {
      bool subtract = false;
      if (At(FAnd)) {
        ++FPos;
        if (At(FNot)) {
          ++FPos;
          subtract = true;
        }
      } else if (At(FNot)) {
        ++FPos;
        subtract = true;
      } else {
        return;
      }
      TVmxBitArray next(FBits);
      Term(next);
      if (subtract) TVmxBitArray::Subtract(&Out, &next);
      else TVmxBitArray::Intersect(&Out, &next);
    }
  }

  void Term(TVmxBitArray& Out) {
    Out.ClearAll();
    if (FError != 0) return;
    if (At(u'(')) {
      ++FPos;
      // Limits the recursion: the 101st open bracket is an error, so deep nesting cannot use up
      // the stack.
      if (++FDepth > 100) {
        FError = ftErrTrailingText;
        return;
      }
      Condition(Out);
      --FDepth;
      if (FError != 0) return;
      if (!At(u')')) {
        FError = ftErrMissingBracket;
        return;
      }
      ++FPos;
      return;
    }
    SkipBlanks();
    std::u16string pattern;
    // Operators come before word characters: a '-' that is listed in WordChars still ends the word
    // here while it is the not sign.
    while (FPos < FText.size() &&
           (IsWordChar(FText[FPos]) || FText[FPos] == u'*' || FText[FPos] == u'?') &&
           FText[FPos] != FAnd && FText[FPos] != FOr && FText[FPos] != FNot)
      pattern += FText[FPos++];
    if (pattern.empty()) {
      // An operator or a stray character where a word is expected.
      FError = ftErrTrailingText;
      return;
    }
    MatchPattern(pattern, Out);
  }

  // Reads the keywords from the first one not below the pattern's prefix while they begin with the
  // prefix; every one that matches the pattern marks its records.
  void MatchPattern(const std::u16string& Pattern, TVmxBitArray& Out) {
    // For "ab*c" the prefix is "ab". A pattern that begins with a wildcard has an empty prefix, so
    // the walk covers all keywords in the index.
    const std::size_t wild = Pattern.find_first_of(u"*?");
    const bool hasWildcards = wild != std::u16string::npos;
    const std::u16string prefix = Pattern.substr(0, hasWildcards ? wild : Pattern.size());
    if (!FK.IndexReady(1, false)) return;
    TIndexFile& idx = *FK.Indexes[1];
    std::vector<Byte> rec(std::size_t(FK.DataFile->RecordSize), 0);
    PutWord(FK, FLayout, rec.data(), prefix);
    TVmxKeyBuffer k;
    FK.BuildKey(1, rec.data(), k, 0, idx.Description.KeyDesc);
    for (SmallInt st = idx.FindKey(k); st == 0; st = idx.FindNext(k)) {
      TVmxKeyBuffer key = k;
      if (FK.ReadRecordEx(k.RecNo(), rec.data(), key, 1, aoIndex) != 0) break;
      const std::u16string word = GetWord(FK, FLayout, rec.data());
      const int head = CollateTextW(word.substr(0, prefix.size()), prefix);
      // In index order no later keyword can have the prefix once one lies above it. For "hau*",
      // "haus" and "haut" are read and "heim" ends the walk.
      if (head > 0) break;
      if (MatchWildcardsW(word, Pattern, false)) {
        Integer id = 0;
        FK.DataFile->GetAutoIncValue(rec.data(), id);
        for (TVmxRelation* l : FLinks) MarkLinkedRecords(*l, id, Out);
      }
      // Without wildcards a longer word cannot match, so after "haus" the keyword "hausbau" ends
      // the walk. Words that collate as equal are all visited.
      if (!hasWildcards && CollateTextW(word, prefix) > 0) break;
    }
  }

  // Whether field Field of link table L names the keyword table: by the handle the link network
  // gave it, or by the table name in its definition.
  bool LinksToKeywords(TVmxRelation& L, int Field) const {
    if (L.DataFile->FieldCount < Field) return false;
    const TRelationHandle kh = FK.Handle();
    if (kh != 0 && L.DataFile->Desc(Field).LinkHandle == kh) return true;
    // A handle that names another table settles the matter; names are compared only while no
    // handle is set.
    if (L.DataFile->Desc(Field).LinkHandle != 0) return false;
    std::string linked, own = FK.DataFile->FileName;
    L.GetLinkedTableName(L.DataFile->ColumnOfField(Field), linked);
    if (const std::size_t dot = own.rfind('.'); dot != std::string::npos) own.resize(dot);
    return !linked.empty() && linked.size() == own.size() && CollateText(linked, own) == 0;
  }

  // The data records linked to key id Id through relation table L.
  void MarkLinkedRecords(TVmxRelation& L, Integer Id, TVmxBitArray& Out) {
    // The link index that starts with the key id: index 1 when column 1 names the keyword table.
    const int which = LinksToKeywords(L, 1) ? 1 : 2;
    if (!L.IndexReady(which, false)) return;
    TIndexFile& idx = *L.Indexes[std::size_t(which)];
    // Offsets 4 and 8 below have their meaning only if the second part is a linked record number.
    // The exception passes through FullTextSearch, where the destructor of TReadLocks gives the
    // locks back.
    if (idx.Description.KeyDesc.Part(2).PartType != vftLinkRecNo) throw Exception("Kein Relindex");
    const bool tagged = KeyLength(idx.Description.KeyDesc) >= 14;
    TVmxKeyBuffer k;
    // Only the key id is filled in, to start at the first entry of this keyword; the walk ends at
    // the first entry with another id.
    k.SetRecNo(0);
    LePutInteger(k.Key(), Id);
    for (SmallInt st = idx.FindKey(k); st == 0 && LeGetInteger(k.Key()) == Id; st = idx.FindNext(k)) {
      const Integer recNo = LeGetInteger(k.Key() + 4);
      const SmallInt tag = tagged ? LeGetSmallInt(k.Key() + 8) : SmallInt(0);
      // One common bit is enough: with FTag 6, an entry tagged 4 counts and one tagged 1 does not.
      // An FTag of 0 accepts every entry.
      if (FTag != 0 && (tag & FTag) == 0) continue;
      // The caller chose the size of the bit array, so an entry for a record beyond it is ignored.
      if (recNo >= 0 && recNo < Out.BitCount()) Out.IncludeBit(recNo);
    }
  }

  TVmxRelation& FK;
  const TKeywordLayout& FLayout;
  const std::u16string& FText;
  std::vector<TVmxRelation*> FLinks;
  SmallInt FTag;
  Integer FBits;
  std::u16string FWordChars;
  char16_t FAnd = u',', FOr = u'+', FNot = u'-';
  std::size_t FPos = 0;
  Integer FError = 0;
  int FDepth = 0;
};

// Remembers only locks that were granted and gives them back in reverse order when the scope ends,
// by return or by exception.
struct TReadLocks {
  std::vector<TVmxRelation*> Held;
  bool Take(TVmxRelation* R) {
    if (R->LockRead() != 0) return false;
    Held.push_back(R);
    return true;
  }
  ~TReadLocks() {
    for (auto it = Held.rbegin(); it != Held.rend(); ++it) (*it)->UnlockRead();
  }
};

}  // namespace

Integer FullTextSearch(TRelationHandle /*Table*/, TRelationHandle KeywordTable, const std::u16string& Condition,
                       TVmxBitArray& Bits, SmallInt Tag, const TFullTextRelations& RelationTables,
                       const std::string& Operators, const std::string& WordChars) {
  TVmxRelation* keywords = RelationOf(KeywordTable);
  if (keywords == nullptr || !keywords->DataFile->HasAutoInc) return ftErrNoAutoInc;
  std::vector<TVmxRelation*> links;
  for (TRelationHandle h : RelationTables) {
    // A handle of 0 is an empty place in the list. Every other one must be a relation table, which
    // is settled before the first lock is taken.
    if (h == 0) continue;
    TVmxRelation* l = RelationOf(h);
    if (l == nullptr || !l->IsRelationTable) return ftErrBadRelation;
    links.push_back(l);
  }
  TReadLocks locks;
  if (!locks.Take(keywords)) return -103;
  for (TVmxRelation* l : links)
    if (!locks.Take(l)) return -103;
  const TKeywordLayout layout = LayoutOf(*keywords);
  TFullTextQuery q(*keywords, layout, Condition, links, Tag, Bits.BitCount(), Operators, WordChars);
  const Integer e = q.Run(Bits);
  // On an error Bits may hold a partial result, so the caller must look at the answer first. A
  // count of 0 is a successful search without a hit.
  if (e != 0) return e;
  return Bits.CountBits();
}

SmallInt FullTextMarkTable(TRelationHandle Table, TRelationHandle KeywordTable, const std::u16string& Condition,
                           SmallInt Tag, const TFullTextRelations& RelationTables, const std::string& Operators,
                           const std::string& WordChars) {
  TVmxRelation* data = RelationOf(Table);
  if (data == nullptr) return SmallInt(ftErrBadRelation);
  // Record numbers start at 1, so 100 records need 101 bits; bit 0 is left out by the loop below.
  TVmxBitArray bits(data->GetRecordCount() + 1);
  const Integer r = FullTextSearch(Table, KeywordTable, Condition, bits, Tag, RelationTables, Operators, WordChars);
  if (r < 0) return SmallInt(r);
  // The old marks go only after the search has succeeded, so a faulty condition leaves them as
  // they were.
  data->ClearMarks();
  for (Integer n = 1; n < bits.BitCount(); ++n)
    if (bits.BitIsSet(n)) MarkListAdd(data->Marks, n);
  return 0;
}
