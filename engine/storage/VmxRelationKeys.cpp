// Keys of a relation's indexes: building a key from a record, the key order every B-tree of the
// table uses, opening, building and maintaining index files, user and temporary indexes, and key
// ranges.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxReal48.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"

namespace {

// Turns table records into byte keys and keeps the B-tree index files made of them in step with
// the table. A key is a 4-byte record number followed by the parts its key description lists;
// BuildKey writes it, KeyLessRaw orders it. IndexReady opens an index at first use, which can lead
// into BuildIndex and a pass over all records. InsertKeys and UpdateIndexKeys change one index
// after another and take the earlier changes back when one fails. Typed text becomes a key by the
// same path: ParseKeyText fills the record buffer and calls BuildKey, and the result can serve as
// a range bound.
bool SameName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Compares from the last dot on, dot included, so Ext has to be given with its dot: "A.B.IND"
// matches ".ind". A name without a dot matches nothing.
bool HasExtension(const std::string& Name, const char* Ext) {
  const std::size_t dot = Name.rfind('.');
  return dot != std::string::npos && SameName(Name.substr(dot), Ext);
}

// Bytes of the typed value of a part (what follows is a null marker).
int ValueSize(Byte Type, int Level, int Length) {
  switch (Type) {
    case vftString:
    case vftWideString:
      return Length;
    case vftLinkRecNo:
      return 4;
    default: {
      // The result is also the offset of the null marker: a value size of 8 in a 9-byte part puts
      // the marker at byte 8. When the part has no room behind the value, the result equals the
      // part's length, which callers read as "no marker".
      const int s = FieldTypeSize(Type, Level);
      return s > 0 ? std::min(s, Length) : Length;
    }
  }
}

// Compares instead of subtracting, as the difference of two integers far apart overflows:
// 2147483647 minus -1 does not fit in 32 bits and could come out with the wrong sign.
template <typename T>
int Cmp(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

}  // namespace

// ---- Key order -----------------------------------------------------------------------------------

bool TVmxRelation::KeyLessCallback(void* Self, const void* Key1, const void* Key2, Byte& Flag,
                                   const void* Description) {
  // The description is the key description at the head of the index's description block
  // (TVmxIndexDescription::KeyDesc), which the tree hands back unchanged: read where it is, not
  // copied at every comparison.
  return static_cast<TVmxRelation*>(Self)->KeyLessRaw(static_cast<const Byte*>(Key1), static_cast<const Byte*>(Key2),
                                                       Flag, *static_cast<const TVmxKeyDesc*>(Description));
}

// Only for the two text types does the sign of the result give an order. For any other type it is
// 0 for equal bytes and otherwise the positive count of bytes left from the first difference on: a
// 9-byte part that differs at byte 2 gives 7. A caller that needs the order of such a part has to
// go on to TypedCompare, as KeyLessRaw does.
Integer TVmxRelation::CompareKeyPart(const Byte* P1, const Byte* P2, Byte Type, Word Length) {
  // A part of length 0 has no length byte, so this test has to come before the first byte is read.
  if (Length == 0) return 0;
  if (Type == vftString) {
    // The length byte is capped at the room in the part. A stored length of 200 in a 21-byte part
    // is read as 20 characters, so the comparison never runs into the next part.
    const int n1 = std::min<int>(P1[0], Length - 1), n2 = std::min<int>(P2[0], Length - 1);
    const char* t1 = reinterpret_cast<const char*>(P1 + 1);
    const char* t2 = reinterpret_cast<const char*>(P2 + 1);
    if (DataFile->Level == 1) {
      // Level-1 texts are stored in code page 850 and compared in the Windows code page.
      std::string s1(t1, std::size_t(n1)), s2(t2, std::size_t(n2));
      return CollateOemText(s1, s2);
    }
    // Compared where they are stored: this runs at every step of every index search.
    return Services->CompareBuf(t1, t2, Services->CompareFlags & ~1, n2, n1);
  }
  if (Type == vftWideString) {
    // Two bytes of length come first, then two per character: a 22-byte part holds at most 10
    // characters, and so does one of 23 bytes.
    const int max = std::max(0, (Length - 2) / 2);
    const int n1 = std::min<int>(LeGetWord(P1), max), n2 = std::min<int>(LeGetWord(P2), max);
    std::u16string s1(std::size_t(n1), u'\0'), s2(std::size_t(n2), u'\0');
    // The characters are fetched through LeGetWord because a part can start at an odd address,
    // where reading through a char16_t pointer is not allowed.
    for (int i = 0; i < n1; ++i) s1[std::size_t(i)] = char16_t(LeGetWord(P1 + 2 + 2 * i));
    for (int i = 0; i < n2; ++i) s2[std::size_t(i)] = char16_t(LeGetWord(P2 + 2 + 2 * i));
    // The length of the second text is passed before that of the first, as in the single-byte call
    // above. Both are plain integers, so the compiler does not notice when they are exchanged.
    return Services->CompareBufW(s1.data(), s2.data(), Services->CompareFlags & ~1, n2, n1);
  }
  for (int i = 0; i < Length; ++i)
    if (P1[i] != P2[i]) return Length - i;
  return 0;
}

// -1, 0 or 1 for two stored values of a type with a byte order of its own (numbers, dates, GUIDs);
// Ordered is cleared for any other type (texts, blocks), which then compare as 0.
int CompareTypedBytes(const Byte* A, const Byte* B, Byte Type, int Level, bool& Ordered) {
  // Set before the switch so that each typed case can return at once; the default case alone
  // clears it.
  Ordered = true;
  switch (Type) {
    case vftChar:
    case vftByte:
    case vftBoolean:
    case vftEnum:
      return Cmp(A[0], B[0]);
    case vftSmallInt:
    case vftTime:
      return Cmp(LeGetSmallInt(A), LeGetSmallInt(B));
    case vftFloat:
      // Level-1 tables hold a float as Real48, whose bytes have to be converted before they can be
      // compared as numbers.
      if (Level == 1) return Cmp(Real48ToDouble(A), Real48ToDouble(B));
      return Cmp(LeGetDouble(A), LeGetDouble(B));
    case vftDate:
    case vftAutoInc:
    case vftLink:
    case vftInteger:
    case vftLinkRecNo:
      return Cmp(LeGetInteger(A), LeGetInteger(B));
    case vftDateTime: {
      // A date-time is two integers. The second one, at offset 4, is looked at only when the first
      // ones are equal.
      const int c = Cmp(LeGetInteger(A), LeGetInteger(B));
      return c != 0 ? c : Cmp(LeGetInteger(A + 4), LeGetInteger(B + 4));
    }
    case vftLargeInt:
      return Cmp(LeGetInt64(A), LeGetInt64(B));
    case vftGUID: {
      const Integer c = CompareGuid(A, B);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      Ordered = false;
      return 0;
  }
}

// -1, 0 or 1 for the typed values of two parts (0 also for types without an order).
int TVmxRelation::TypedCompare(const Byte* A, const Byte* B, Byte Type, Word Length) {
  // Texts go through the collation, of which only the sign is kept. A type without an order comes
  // out as 0 below, and KeyLessRaw then lets the next part decide.
  if (Type == vftString || Type == vftWideString) {
    const Integer c = CompareKeyPart(A, B, Type, Length);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  bool ordered = false;
  return CompareTypedBytes(A, B, Type, DataFile->Level, ordered);
}

// The first part with an order decides, and when none does the smaller record number comes first,
// so that records with equal values still have distinct places: numbers 7 and 12 put record 7
// first. DuplicateFree is cleared at such a tie and never set here. A caller sets it to 1 before a
// series of comparisons and finds 0 afterwards if two keys had equal parts; comparing a key with
// itself clears it too.
bool TVmxRelation::KeyLessRaw(const Byte* Key1, const Byte* Key2, Byte& DuplicateFree, const TVmxKeyDesc& Desc) {
  int off = 4;
  const bool expression = Desc.IsExpression();
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0) break;
    // A part that would reach past the buffer ends the loop, and the record number decides
    // instead.
    if (off + p.Length > KeyBufferSize) break;
    const Byte* a = Key1 + off;
    const Byte* b = Key2 + off;
    off += p.Length;
    const Integer order = CompareKeyPart(a, b, p.PartType, p.Length);
    if (order != 0) {
      // The expression marker is ruled out by its whole value, so that an expression key is
      // ascending whatever flag bits its number happens to contain.
      const bool descending = (p.FieldNo & KeyPartDescending) != 0 && p.FieldNo != ExpressionKeyField;
      const int vs = ValueSize(p.PartType, DataFile->Level, p.Length);
      const bool text = p.PartType == vftString || p.PartType == vftWideString;
      int c;
      if (text) {
        // The comparison above already gave the texts' order.
        c = order < 0 ? -1 : 1;
      } else if (vs < p.Length && a[vs] != b[vs]) {
        // A null value sorts before every value: the marker byte after the value decides first.
        c = Cmp(a[vs], b[vs]);
      } else {
        c = TypedCompare(a, b, p.PartType, p.Length);
      }
      // In a descending part the larger value comes first: 5 against 3 gives c = 1 and therefore
      // true. The null marker is turned round with it, so nulls come last there. A c of 0 in spite
      // of different bytes, as for 0.0 and -0.0, falls through to the next part.
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    // An expression key has one part only; the description holds the text of the expression from
    // byte 10 on, which must not be read as further parts.
    if (expression) break;
  }
  DuplicateFree = 0;
  return LeGetInteger(Key1) < LeGetInteger(Key2);
}

bool TVmxRelation::KeyLessThan(const TVmxKeyBuffer& Key1, const TVmxKeyBuffer& Key2, Byte& DuplicateFree,
                               const TVmxKeyDesc& Desc) {
  return KeyLessRaw(Key1.Bytes, Key2.Bytes, DuplicateFree, Desc);
}

// Record numbers are not compared, so two records with the same values count as equal. The
// arguments are not interchangeable: Key2 is the key a search brought back, and record number 0 in
// it gives false at once. Texts are equal when the collation says so, even if their bytes differ.
bool TVmxRelation::KeysEqual(const TVmxKeyBuffer& Key1, const TVmxKeyBuffer& Key2, const TVmxKeyDesc& Desc) {
  if (Key2.RecNo() == 0) return false;
  int off = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0) break;
    if (off + p.Length > KeyDataSize) break;
    if (CompareKeyPart(Key1.Key() + off, Key2.Key() + off, p.PartType, p.Length) != 0) return false;
    off += p.Length;
    if (Desc.IsExpression()) break;
  }
  return true;
}

// ---- Building keys -------------------------------------------------------------------------------

void TVmxRelation::BuildKey(SmallInt Index, const Byte* Record, TVmxKeyBuffer& Key, Integer RecNo,
                            const TVmxKeyDesc& Desc) {
  // With an index number the index must be ready, otherwise Key is left as it was. Passing -1
  // skips the test. BuildIndex depends on that, since an index being built is refused by OpenIndex
  // and would yield no keys at all.
  if (Index >= 0 && !IndexReady(Index, false)) return;
  Key.SetRecNo(RecNo);
  if (Desc.IsExpression()) {
    ClearKey(Key);
    BuildExpressionKey(Record, Key, RecNo, Desc);
    return;
  }
  const int n = BuildKeyParts(Record, Desc, Key.Key());
  // Clears what lies behind the last part, so that nothing of an earlier key in the same buffer is
  // left over.
  std::memset(Key.Key() + n, 0, std::size_t(KeyDataSize - n));
}

// Evaluates the expression while the table is made to look as if Record were its current record.
// Record buffer, record number and access order are exchanged for that time and put back
// afterwards, so whatever else the evaluation is made to depend on has to be saved here too.
// Without a language object the key data stays zero.
void TVmxRelation::BuildExpressionKey(const Byte* Record, TVmxKeyBuffer& Key, Integer RecNo, const TVmxKeyDesc& Desc) {
  const TVmxKeyPart p = Desc.Part(1);
  Byte v[VmxValueBufferSize] = {};
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang != nullptr) {
    std::string text = ReadShortStr(Desc.Bytes + 10, KeyDescSize - 10);
    // The expression sees the record as the current one.
    const Integer savedRecNo = FCurrentRecNo;
    std::vector<Byte> saved(DataFile->RecordBuffer);
    // Record may be the record buffer itself, and memcpy is not defined for a source and target
    // that overlap.
    if (Record != DataFile->RecordBuffer.data())
      std::memcpy(DataFile->RecordBuffer.data(), Record, DataFile->RecordSize);
    FCurrentRecNo = RecNo;
    const TVmxAccessOrder order = AccessOrder;
    AccessOrder = aoRecordNumber;
    lang->EvaluateKeyExpression(*this, text, p.PartType, v);
    AccessOrder = order;
    FCurrentRecNo = savedRecNo;
    DataFile->RecordBuffer = saved;
  }
  std::memcpy(Key.Key(), v, std::min<std::size_t>(p.Length, KeyDataSize));
}

// A key is built for every record a walk reads: the parts are written straight into the key, each
// one whole (its bytes beyond the value zero), with no buffer cleared beyond them and no text copied
// to the heap.
int TVmxRelation::BuildKeyParts(const Byte* Record, const TVmxKeyDesc& Desc, Byte* Out) {
  // The running offset is also the result: parts of 21 and 5 bytes return 26, which is where
  // BuildKey starts its padding.
  int off = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0) break;
    // A part that does not fit whole is left out together with those behind it; none is ever cut
    // to fit the key.
    if (off + p.Length > KeyDataSize) break;
    Byte* out = Out + off;
    const int len = p.Length;
    off += len;
    // The low 14 bits are the field number; the bits above them are left for flags such as
    // descending and variable.
    const int field = p.FieldNo & 0x3FFF;
    // The record holds the id of a linked record, but the part gets that record's number, so that
    // the links sort in the record order of the linked table. An id that is not found gets the
    // count plus one, behind the real ones: 41 in a table of 40 records. Without a linked table
    // the part is 0.
    if (p.PartType == vftLinkRecNo) {
      const TRelationHandle h = field >= 1 && field <= DataFile->FieldCount ? DataFile->Desc(field).LinkHandle : 0;
      TVmxRelation* linked = RelationList->IsValid(h) ? RelationList->GetRelation(h) : nullptr;
      Integer value = 0;
      if (linked != nullptr) {
        // This offset holds for a link table whose fields before this one take 4 bytes each: field
        // 2 is read at offset 4.
        const Integer id = LeGetInteger(Record + 4 * (field - 1));
        value = linked->DataFile->RecordCount + 1;
        if (linked->IndexReady(0, false) && linked->DataFile->RecordCount > 0) {
          TVmxKeyBuffer k;
          // Record number 0 sorts before the real ones, so the search begins in front of all keys
          // with this id. A search may also stop at a different id, which is why the id found is
          // compared again below.
          k.SetRecNo(0);
          LePutInteger(k.Key(), id);
          if (linked->Indexes[0]->FindKey(k) == 0 && LeGetInteger(k.Key()) == id) value = k.RecNo();
        }
      }
      Byte v[4];
      LePutInteger(v, value);
      std::memset(out, 0, std::size_t(len));
      std::memcpy(out, v, std::size_t(std::min(len, 4)));
      continue;
    }
    if ((p.FieldNo & KeyPartVariable) != 0) {
      // A script variable's current value in field-buffer form, at most 61 bytes of it; without the
      // session's variables the part stays empty.
      SmallInt type = 0;
      TVmxFieldBuffer value = {};
      std::memset(out, 0, std::size_t(len));
      if (Services->Variables != nullptr && Services->Variables->KeyPartValue(Word(p.FieldNo & 0x3FFF), type, value) >= 0)
        std::memcpy(out, value, std::size_t(std::min(len, 61)));
      continue;
    }
    // A field number the table does not have gives a part of zeros instead of a read outside the
    // record.
    if (field < 1 || field > DataFile->FieldCount) {
      std::memset(out, 0, std::size_t(len));
      continue;
    }
    // The field's stored bytes (length or value and null marker), as far as the part reaches.
    const TVmxFieldDesc& d = DataFile->Desc(field);
    const Byte* src = Record + DataFile->FieldOffset(field);
    // A field without storage copies nothing, and the whole part is zeroed below.
    const int stored = FieldHasStorage(d) ? std::min<int>(int(d.Size) + 1, VmxValueBufferSize) : 0;
    const int copied = std::min(stored, len);
    std::memcpy(out, src, std::size_t(copied));
    std::memset(out + copied, 0, std::size_t(len - copied));
    if (p.PartType == vftString && d.FieldType == vftString) {
      // The text with its parts swapped around the first caret, cut to the part; the characters
      // after it must not make equal prefixes differ.
      const int max = std::max(0, int(d.Size) - (FieldHasNullMarker(d) ? 1 : 0));
      const int n = stored > 0 ? std::min<int>(src[0], max) : 0;
      const char* text = reinterpret_cast<const char*>(src + 1);
      const int keep = std::min(n, std::max(0, len - 1));
      if (len < 1) continue;
      // The length byte has to agree with the cut text: 30 characters in a 21-byte part become 20,
      // and 20 is what is stored here.
      out[0] = Byte(keep);
      const void* caret = n > 0 ? std::memchr(text, '^', std::size_t(n)) : nullptr;
      if (caret == nullptr) {
        // The stored bytes copied above hold the text already where it goes (the usual case).
        if (keep + 1 > copied) std::memcpy(out + 1, text, std::size_t(keep));
      } else {
        // "first^second" becomes "second^first".
        const int at = int(static_cast<const char*>(caret) - text);
        const int tail = n - at - 1;
        // With "ab^cde", at is 2 and tail is 3: places 0 to 2 take "cde", place 3 the caret,
        // places 4 and 5 "ab", which makes "cde^ab". If only 4 characters fit, "cde^" is left, so
        // a short part keeps the text from behind the caret.
        for (int k = 0; k < keep; ++k)
          out[1 + k] = Byte(k < tail ? text[at + 1 + k] : k == tail ? '^' : text[k - tail - 1]);
      }
      // The copy above brought along whatever the record held behind the text. It is cleared only
      // up to the field's text capacity, so that the null marker behind it stays in the key.
      const int end = std::min(len, max);
      if (end > keep + 1) std::memset(out + keep + 1, 0, std::size_t(end - keep - 1));
    } else if (p.PartType == vftWideString && d.FieldType == vftWideString) {
      Byte v[VmxValueBufferSize] = {};
      std::memcpy(v, src, std::size_t(stored));
      // Marker byte and length word are taken off before halving: a size of 43 with a marker
      // leaves room for 20 characters.
      const int max = std::max(0, (int(d.Size) - (FieldHasNullMarker(d) ? 1 : 0) - 2) / 2);
      const int n = std::min<int>(LeGetWord(v), max);
      std::u16string s(std::size_t(n), u'\0');
      for (int k = 0; k < n; ++k) s[std::size_t(k)] = char16_t(LeGetWord(v + 2 + 2 * k));
      SwapAtCaretW(s);
      // The text is cut after the swap, so that the part holds the beginning of the swapped text,
      // as for single-byte strings.
      const int keep = std::min<int>(int(s.size()), std::max(0, (len - 2) / 2));
      LePutWord(v, Word(keep));
      for (int k = 0; k < keep; ++k) LePutWord(v + 2 + 2 * k, Word(s[std::size_t(k)]));
      for (int k = 2 + 2 * keep; k < std::min<int>(len, 2 + 2 * max); ++k) v[k] = 0;
      std::memcpy(out, v, std::size_t(len));
    }
  }
  return off;
}

// Compares bytes and not the order, so a change that the collation ignores still counts as a
// change and the stored key is replaced. KeyLength includes the 4 bytes of the record number,
// which take no part here.
bool TVmxRelation::IndexBytesEqual(const TVmxKeyBuffer& A, const TVmxKeyBuffer& B, int Index) const {
  const TIndexFile* idx = Indexes[std::size_t(Index)];
  const int n = std::min<int>(KeyLength(idx->Description.KeyDesc) - 4, KeyDataSize);
  return std::memcmp(A.Key(), B.Key(), std::size_t(std::max(n, 0))) == 0;
}

// Completes a key whose first GivenParts parts are set, so that it stands at one end of all keys
// sharing them. The other parts get the lowest or highest place in key order, and the record
// number stays as the caller set it.
void TVmxRelation::FillKeyBounds(TVmxKeyBuffer& Key, const TVmxKeyDesc& Desc, bool High, SmallInt GivenParts) {
  int off = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0 || off + p.Length > KeyDataSize) break;
    Byte* v = Key.Key() + off;
    off += p.Length;
    if (i <= GivenParts) continue;
    const bool descending = (p.FieldNo & KeyPartDescending) != 0 && p.FieldNo != ExpressionKeyField;
    // High means the end of the key order and not the largest value, so a descending part is
    // turned round: its highest key holds the smallest value. An ascending integer part gets
    // 2147483647 for High and -2147483648 otherwise; a descending one gets them the other way
    // round.
    const bool largest = High != descending;
    // Zeroing the whole part also clears the null marker, so in a part that has one the smallest
    // bound stands at null, before every present value.
    std::memset(v, 0, p.Length);
    const int vs = ValueSize(p.PartType, DataFile->Level, p.Length);
    if (vs < p.Length && largest) v[vs] = 1;  // a present value sorts after null
    switch (p.PartType) {
      case vftChar: v[0] = largest ? 254 : 0; break;
      case vftString:
        // The largest string fills the part: 21 bytes get a length byte of 20 and twenty
        // characters of code 254. The smallest is the empty string the zeroing has already made.
        if (largest) {
          v[0] = Byte(std::max(0, p.Length - 1));
          std::memset(v + 1, 254, std::size_t(std::max(0, p.Length - 1)));
        }
        break;
      case vftSmallInt: LePutWord(v, Word(largest ? 32767 : -32768)); break;
      case vftFloat:
        if (DataFile->Level == 1) DoubleToReal48(largest ? 1e16 : -1e16, v);
        else LePutDouble(v, largest ? 1e16 : -1e16);
        break;
      case vftByte: v[0] = largest ? 255 : 0; break;
      case vftBoolean: v[0] = largest ? 1 : 0; break;
      case vftDate: LePutInteger(v, largest ? 5119903 : 0); break;
      case vftEnum: v[0] = largest ? 15 : 0; break;
      case vftAutoInc:
      case vftLink:
      case vftInteger:
      case vftLinkRecNo:
        LePutInteger(v, largest ? 2147483647 : Integer(-2147483647 - 1));
        break;
      case vftTime:
        if (largest) {
          if (p.Length <= 3) LePutWord(v, 1439);
          else if (p.Length <= 5) LePutInteger(v, 86399999);
          else LePutInt64(v, 863999999999LL);
        }
        break;
      case vftDateTime:
        if (largest) {
          LePutInteger(v, 5119903);
          LePutInteger(v + 4, 86399999);
        }
        break;
      case vftWideString:
        if (largest) {
          const int n = std::max(0, (p.Length - 1) / 2);
          // The count is limited to what the part can hold. A 23-byte part gives n = 11, but two
          // bytes of length and 11 characters need 24, so fit is 10.
          const int fit = std::min(n, std::max(0, (p.Length - 2) / 2));
          LePutWord(v, Word(fit));
          for (int k = 0; k < fit; ++k) LePutWord(v + 2 + 2 * k, 254);
        }
        break;
      case vftLargeInt: LePutInt64(v, largest ? INT64_MAX : INT64_MIN); break;
      case vftGUID: std::memset(v, largest ? 0xFF : 0, std::size_t(std::min<int>(16, p.Length))); break;
      default: break;
    }
  }
}

namespace {

// Wants an optional sign and at least one digit: "-12" passes, while "", "-" and "1.5" do not.
// ParseKeyText takes a link text that passes as the id itself and sends other text to
// LinkedIdText.
bool IsNumberText(const std::string& S) {
  std::size_t i = !S.empty() && (S[0] == '-' || S[0] == '+') ? 1 : 0;
  if (i >= S.size()) return false;
  for (; i < S.size(); ++i)
    if (S[i] < '0' || S[i] > '9') return false;
  return true;
}

}  // namespace

// A Link part given as the display text of the linked record: the decimal id of the record of the
// linked table whose first index matches the text; the text unchanged when there is none.
std::string TVmxRelation::LinkedIdText(int FieldNo, const std::string& Text) {
  const TRelationHandle h = DataFile->Desc(FieldNo).LinkHandle;
  if (!RelationList->IsValid(h)) return Text;
  TVmxRelation& l = *RelationList->GetRelation(h);
  if (!l.IndexReady(1, false)) return Text;
  std::string result = Text;
  // The search moves the linked table's position, so its state is put back before the result is
  // returned. A return placed between here and RestoreState would leave that table on another
  // record.
  l.SaveState();
  TVmxKeyBuffer k;
  std::u16string wide;
  for (char c : Text) wide.push_back(char16_t(static_cast<unsigned char>(c)));
  l.ParseKeyText(1, wide, k, ',', 0);
  TIndexFile& idx = *l.Indexes[1];
  bool found = false;
  if (l.LockRead() == 0) {
    // The search overwrites the key it is given. The copy is used for it, and k keeps the wanted
    // values, with which the key found is compared.
    TVmxKeyBuffer at = k;
    at.SetRecNo(0);
    found = idx.FindKey(at) == 0 && l.KeysEqual(k, at, idx.Description.KeyDesc) && l.GoToRecord(at.RecNo()) == 0;
    l.UnlockRead();
  }
  // The id belongs to the record GoToRecord has made current, so it has to be read before
  // RestoreState.
  if (found) result = std::to_string(l.CurrentAutoIncValue());
  l.RestoreState();
  return result;
}

// Splits the text at Separator, one piece per key part, sets each piece as the text of its field
// in the record buffer and has BuildKey make the key: "Berlin, 12" gives "Berlin" to part 1 and
// "12" to part 2. Fill becomes the record number and also says which end missing parts stand for,
// 1 for the low and 0x7FFFFFFF for the high one. The key is all zero when the index is not ready.
void TVmxRelation::ParseKeyText(int Index, const std::u16string& Text, TVmxKeyBuffer& Key, Byte Separator,
                                Integer Fill) {
  std::memset(Key.Bytes, 0, KeyBufferSize);
  if (!(Index != 0 || DataFile->HasAutoInc) || !IndexReady(Index, false)) return;
  const TVmxKeyDesc& desc = Indexes[std::size_t(Index)]->Description.KeyDesc;
  std::string text;
  // One byte is kept per character, so codes from 256 on become a question mark.
  for (char16_t c : Text) text.push_back(c < 256 ? char(c) : '?');
  if (desc.IsExpression()) {
    const TVmxKeyPart p = desc.Part(1);
    // The text can be used directly only when the expression yields a string. For other types the
    // data stays zero and the key carries just the record number.
    if (p.PartType == vftString) {
      Byte v[VmxValueBufferSize] = {};
      WriteShortStr(v, std::size_t(std::max<int>(p.Length, 1)), text);
      std::memcpy(Key.Key(), v, p.Length);
    }
    Key.SetRecNo(Fill);
    return;
  }
  // The record buffer is kept aside in a buffer reused from call to call (taken out of the member
  // while in use, so that a nested call has a buffer of its own).
  std::vector<Byte> saved;
  saved.swap(FKeyTextSaved);
  saved.assign(DataFile->RecordBuffer.begin(), DataFile->RecordBuffer.end());
  // Fields that get no text must build as empty and must not take over values of the current
  // record.
  std::fill(DataFile->RecordBuffer.begin(), DataFile->RecordBuffer.end(), 0);
  std::size_t pos = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = desc.Part(i);
    if (p.FieldNo == 0) break;
    if (i > 1)
      while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string part;
    // Parentheses protect separators inside a part: "(a,b),c" gives "a,b" and "c". When the
    // closing one is absent, the part runs to the end of the text.
    if (pos < text.size() && text[pos] == '(') {
      const std::size_t close = text.find(')', pos + 1);
      part = text.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
      pos = close == std::string::npos ? text.size() : close + 1;
    }
    const std::size_t sep = text.find(char(Separator), pos);
    part += text.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
    pos = sep == std::string::npos ? text.size() : sep + 1;
    while (!part.empty() && part.back() == ' ') part.pop_back();
    const bool descending = (p.FieldNo & KeyPartDescending) != 0;
    const int field = p.FieldNo & 0x3FFF;
    // The first part is never filled in; left empty, it is built from the zeroed field.
    if (part.empty() && i > 1) {
      // The end of the key order a part stands for depends on its direction too: a descending part
      // takes its largest value at the low end. Any other Fill, such as the 0 from LinkedIdText,
      // leads to the smallest values for an ascending part as well.
      if ((!descending && Fill == 0x7FFFFFFF) || (descending && Fill == 1)) {
        switch (p.PartType) {
          case vftString:
          case vftChar:
          case vftWideString: part.assign(std::size_t(p.Length), char(254)); break;
          case vftSmallInt: part = "32767"; break;
          case vftFloat: part = "9999999999999999"; break;
          case vftByte: part = "255"; break;
          case vftBoolean: part = "J"; break;
          case vftDate:
          case vftDateTime: part = "1.1.3000"; break;
          case vftEnum: part = std::string(1, char(15)); break;
          case vftAutoInc:
          case vftLink:
          case vftInteger: part = "2147483647"; break;
          case vftTime: part = "23:59"; break;
          case vftLargeInt: part = "9223372036854775807"; break;
          case vftGUID: part = "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"; break;
          default: break;
        }
      } else {
        // Types not listed here keep an empty text, so their field is not set and goes into the
        // key as zeros.
        switch (p.PartType) {
          case vftSmallInt: part = "-32768"; break;
          case vftFloat: part = "-9999999999999999"; break;
          case vftInteger: part = "-2147483648"; break;
          case vftLargeInt: part = "-9223372036854775808"; break;
          default: break;
        }
      }
    }
    if (p.PartType == vftLink && !part.empty() && !IsNumberText(part) && field >= 1 && field <= DataFile->FieldCount)
      part = LinkedIdText(field, part);
    if (field >= 1 && field <= DataFile->FieldCount && !part.empty())
      DataFile->SetFieldText(DataFile->RecordBuffer.data(), field, part);
  }
  // The buffer must still hold the parsed values here; only afterwards is the current record put
  // back. The index was found ready above, hence the -1.
  BuildKey(-1, DataFile->RecordBuffer.data(), Key, Fill, desc);
  DataFile->RecordBuffer = saved;
  // Gives the vector and its memory back to the member for the next call.
  FKeyTextSaved.swap(saved);
}

void TVmxRelation::KeyToRecord(const TVmxKeyBuffer& Key, Byte* Record) {
  if (!IndexReady(DisplayIndex, false)) return;
  KeyPartsToRecord(Indexes[DisplayIndex]->Description.KeyDesc, Key, Record);
}

// An empty record holding the values of the key's field parts. A linked-record part (type 25) holds
// the number of the linked record: its field gets that record's id back (0 when the record cannot
// be read). Expression and tag parts give nothing.
void TVmxRelation::KeyPartsToRecord(const TVmxKeyDesc& Desc, const TVmxKeyBuffer& Key, Byte* Record) {
  std::memset(Record, 0, DataFile->RecordSize);
  int off = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0 || p.FieldNo == ExpressionKeyField || off + p.Length > KeyDataSize) break;
    const int field = p.FieldNo & 0x3FFF;
    if (p.PartType == vftLinkRecNo && field >= 1 && field <= DataFile->FieldCount) {
      const TRelationHandle h = DataFile->Desc(field).LinkHandle;
      TVmxRelation* linked = RelationList->IsValid(h) ? RelationList->GetRelation(h) : nullptr;
      Integer id = 0;
      if (linked != nullptr && linked->DataFile->HasAutoInc) {
        std::vector<Byte> rec(linked->DataFile->RecordSize);
        TVmxKeyBuffer unused;
        if (linked->ReadRecordInto(LeGetInteger(Key.Key() + off), rec.data(), unused, 0, aoRecordNumber) == 0)
          linked->DataFile->GetAutoIncValue(rec.data(), id);
      }
      LePutInteger(Record + DataFile->FieldOffset(field), id);
    } else if ((p.FieldNo & KeyPartVariable) == 0 && field >= 1 && field <= DataFile->FieldCount) {
      const TVmxFieldDesc& d = DataFile->Desc(field);
      Byte* dst = Record + DataFile->FieldOffset(field);
      // At most Size + 1 bytes are taken over, however long the part is. A part shorter than the
      // field gives back only the beginning of the value.
      const int n = std::min<int>(p.Length, int(d.Size) + 1);
      std::memcpy(dst, Key.Key() + off, std::size_t(n));
      if (d.FieldType == vftString) {
        std::string s(reinterpret_cast<const char*>(dst + 1), std::min<std::size_t>(dst[0], d.Size));
        SwapAtCaret(s);  // the swap is its own inverse for one caret
        std::memcpy(dst + 1, s.data(), s.size());
      }
    }
    off += p.Length;
  }
}

// ---- Opening index files -------------------------------------------------------------------------

bool TVmxRelation::IndexReady(int Index, bool Report) {
  // Asking for an index is what opens it, so a call from almost anywhere here can read an index
  // file or even fill one. The result is false for a number out of range, an empty slot or an
  // index that could not be opened.
  if (Index < 0 || Index >= MaxRelationIndexes) return false;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx == nullptr) return false;
  if (!idx->Opened) OpenIndex(Index, Report);
  // The slot is read again because OpenIndex follows the changes of other connections, which can
  // replace or remove the object.
  idx = Indexes[std::size_t(Index)];
  return idx != nullptr && idx->Opened;
}

// Wants each part to name an existing field of the same type, and a total length of 1 to
// KeyDataSize. It can also change Desc: a blob part on a field larger than 9 bytes is turned into
// a string part before the types are compared. BuildIndex refuses a description that fails here
// with -28.
bool TVmxRelation::KeyDescMatchesTable(TVmxKeyDesc& Desc) {
  int sum = 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    TVmxKeyPart p = Desc.Part(i);
    if (p.FieldNo == 0) break;
    // For an expression there is no field to compare with, so only the length counts.
    if (p.FieldNo == ExpressionKeyField) return KeyLength(Desc) - 4 <= KeyDataSize;
    const int field = p.FieldNo & 0x3FFF;
    // The type of a linked-record part differs from that of its field by design, so it adds its
    // length without a look at the field.
    if (p.PartType != vftLinkRecNo) {
      if ((p.FieldNo & KeyPartVariable) != 0) {
        sum += p.Length;
        continue;
      }
      if (field < 1 || field > DataFile->FieldCount) return false;
      const TVmxFieldDesc& d = DataFile->Desc(field);
      if (p.PartType == vftBlob && d.Size > 9) {
        p.PartType = vftString;
        Desc.SetPart(i, p);
      }
      if (d.FieldType != p.PartType) return false;
    }
    sum += p.Length;
  }
  return sum >= 1 && sum <= KeyDataSize;
}

// A result of 0 does not mean that the index is open: several failures return 0 as well. The
// Opened flag tells, and IndexReady is the place that looks at it. Negative results stand for an
// empty slot, an index being built, a damaged one that is not tried again, or a build that failed.
SmallInt TVmxRelation::OpenIndex(int Index, bool Report) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx == nullptr) return -2;
  // While BuildIndex fills the file, a request for the same index is turned away, so that it is
  // not used half full.
  if (FIndexBuilding[std::size_t(Index)]) return -2;
  // System means here that the name neither ends in ".ind" nor contains ".$". Only such an index
  // can be made anew from a known description; a damaged one of the other kind is left alone.
  const bool system = !HasExtension(idx->FileName, ".ind") && idx->FileName.find(".$") == std::string::npos;
  if (idx->Damaged && !system) return -2;
  // A table lock this connection holds (or a table used alone) keeps writers away from the index
  // file between its open and the look at its size right after. A read lock still held in the lock
  // file, its release pending, is taken up again for the open: that costs no call to the file.
  std::optional<TWritersKeptAway> kept;
  const bool alone = ((DataFile->OpenMode >> 4) & 7) == 1;  // opened denying every other open
  const bool registered = LockFile != nullptr && LockFile->IsOpen();
  const bool relocked = registered && OpenComplete && !LockFile->IsTableLocked() &&
                        LockFile->TableLockState() != 0 && LockRead() == 0;
  // Other connections' changes followed at that lock may have set the index up anew, or opened it.
  if (relocked) {
    idx = Indexes[std::size_t(Index)];
    if (idx == nullptr || idx->Opened) {
      UnlockRead();
      return idx == nullptr ? SmallInt(-2) : SmallInt(0);
    }
  }
  if (alone || (registered && LockFile->IsTableLocked())) kept.emplace();
  SmallInt r = idx->Open();
  // Ended before the read lock it may rest on is given up in the next step.
  kept.reset();
  if (relocked) UnlockRead();
  bool created = false;
  if (r == -2 || r == -1) {
    TVmxKeyDesc d;
    if (system && SystemKeyDesc(Index, d)) {
      // A missing or damaged system index is made anew and filled from the records.
      idx->Damaged = 0;
      idx->Description = TVmxIndexDescription();
      idx->Description.KeyDesc = d;
      idx->Unique = (Index == 1 && DataFile->HasAutoInc && UniqueIndication) ? 1 : 0;
      idx->KeyLen = Word(KeyLength(d));
      created = idx->CreateFile(Services->IndexPageSize) == 0;
      if (!created) return 0;
    } else {
      return 0;
    }
  } else if (r != 0) {
    return 0;
  }
  // A file just created is empty, so it goes on to be filled although its description fits.
  if (!created && KeyDescMatchesTable(idx->Description.KeyDesc)) return 0;
  if (Report || created) ReportError(13, idx->FileName);
  const SmallInt b = BuildIndex(Index, true, 0, 0);
  if (b != 0) {
    idx->Close(false);
    idx->Damaged = 1;
    return -1;
  }
  return 0;
}

// Sets up and opens the indexes after From that the table's directory names. The names count from
// 0 and the indexes from 1, so index 3 takes name 2. The first tree error ends the loop and is
// returned negated.
SmallInt TVmxRelation::OpenIndexes(int From) {
  bool failed = false;
  for (int i = From + 1; i <= IndexCount && i - 1 < int(DataFile->IndexNames.size()); ++i) {
    SetupIndexObject(i, "", failed, "");
    if (failed) return -99;
    Indexes[std::size_t(i)]->FileName = DataFile->IndexNames[std::size_t(i - 1)].substr(0, 44);
    OpenIndex(i, true);
    // The slot can have been emptied while the index was opened, so it is tested before the tree
    // is asked.
    if (Indexes[std::size_t(i)] != nullptr && Indexes[std::size_t(i)]->Tree()->Error() != 0)
      return SmallInt(-Indexes[std::size_t(i)]->Tree()->Error());
  }
  return 0;
}

// ---- Building index files ------------------------------------------------------------------------

SmallInt TVmxRelation::BuildIndex(int Index, bool Reopen, SmallInt LinkField, SmallInt LinkKind) {
  // Reads the records straight from the table's stream, builds and sorts their keys batch by
  // batch, inserts them in ascending order, closes the file and opens it again. Reopen clears and
  // refills the open file; otherwise a new one is created. The result is 0 or a negative code, and
  // after a failure during filling the index stays closed and marked as damaged.
  TIndexFile* idx = Index >= 0 && Index < MaxRelationIndexes ? Indexes[std::size_t(Index)] : nullptr;
  if (idx == nullptr) return -1;
  if (Reopen && !idx->Opened) return -1;
  if (!KeyDescMatchesTable(idx->Description.KeyDesc)) {
    ReportError(28, idx->FileName);
    return -28;
  }
  if (LinkKind != 0) {
    // An index of an n:m link table that orders the links by the record number of the linked
    // record: its second part is the record number that the id in field LinkKind stands for, and
    // with LinkField a 16-bit tag follows (filled by whoever inserts the keys). The file is made
    // anew for the new description.
    if (idx->Opened) idx->Close(false);
    TVmxKeyDesc& d = idx->Description.KeyDesc;
    d.SetPart(2, Word(LinkKind), 4, vftLinkRecNo);
    int next = 3;
    if (LinkField != 0) d.SetPart(next++, ExpressionKeyField, 2, vftSmallInt);
    // The last part is left as it is, since it is where the unique marker of an index is kept.
    for (; next < MaxKeyParts; ++next) d.SetPart(next, 0, 0, 0);
    Reopen = false;
  }
  const int keyLen = KeyLength(idx->Description.KeyDesc);
  idx->KeyLen = Word(keyLen);
  if (Reopen) {
    idx->Clear();
  } else if (idx->CreateFile(Services->IndexPageSize) != 0) {
    ReportError(4, idx->FileName);
    return -4;
  }
  if (idx->Tree()->Error() != 0) {
    ReportError(4, idx->FileName);
    return -4;
  }
  DataFile->ClearCache();
  const std::vector<Byte> savedRecord(DataFile->RecordBuffer);
  const TVmxKeyBuffer savedKey = KeyBuffer;
  // From here until the flag is cleared, OpenIndex refuses this index to anything the key
  // expressions or progress reports call. A return added in between would leave the index locked
  // out, the tree without write-through and the current record exchanged.
  FIndexBuilding[std::size_t(Index)] = true;
  idx->Description.DuplicateFree = 1;
  idx->Tree()->SetWriteThrough(false);
  // Progress counts two units per record: one when its key is built, one when it is inserted.
  Integer total = std::max<Integer>(DataFile->RecordCount, 0) * 2;
  // Gives about a hundred reports: 250 records make 500 units and a step of 5. Below 200 units the
  // step is 1, which also keeps the remainder in unit() from dividing by zero.
  Integer step = std::max<Integer>(total / 100, 1);
  Integer units = 0;
  auto unit = [&]() {
    if (++units % step != 0) return;
    // A progress report runs code that may move this table, so the position is saved around it.
    SaveState();
    Services->ReportProgress(units, total);
    RestoreState();
  };
  Services->ReportProgress(0, total);
  SmallInt result = 0;
  if (LockTable(Reopen) != 0) {
    ReportLockRefused(TableFullName());
    result = -103;
  } else if (!IsIndexOnly() && !FDirty && CountRefusedAsDamaged()) {
    // No index is built from a count that names no records.
    result = -21;
    UnlockTable(Reopen);
  } else {
    if (Reopen) FDirty = true;  // a new index is written out whole when it is closed below
    const Integer count = std::max<Integer>(DataFile->RecordCount, 0);
    if (count * 2 != total) {
      // Another connection appended or deleted meanwhile: the re-read count decides.
      total = count * 2;
      step = std::max<Integer>(total / 100, 1);
    }
    const TVmxKeyDesc desc = idx->Description.KeyDesc;
    // The batch limits the memory for sorting, whatever the size of the table. With a Maximum of
    // 60 it is 6000 keys, so 15000 records are sorted and inserted in three rounds.
    const std::size_t batch = std::size_t(std::max<int>(100 * idx->Tree()->Maximum(), 1));
    std::vector<Byte> record(DataFile->RecordSize);
    std::vector<TVmxKeyBuffer> keys;
    keys.reserve(std::min<std::size_t>(batch, std::size_t(count)));
    auto insert = [&](const TVmxKeyBuffer& k) -> SmallInt {
      // Only a negative result stops the build. It also sets result, which ends the record loop
      // and keeps a later batch from being inserted.
      const SmallInt r = Reopen ? idx->InsertExclusive(k) : idx->Insert(k);
      if (r < 0) {
        ReportError(4, idx->FileName);
        result = -4;
        return result;
      }
      unit();
      return 0;
    };
    auto flushBatch = [&]() {
      // A sort has to compare keys that end up side by side, so two keys with equal parts in a
      // batch are sure to meet, and KeyLessRaw then clears dup.
      Byte dup = 1;
      std::stable_sort(keys.begin(), keys.end(), [&](const TVmxKeyBuffer& a, const TVmxKeyBuffer& b) {
        return KeyLessRaw(a.Bytes, b.Bytes, dup, desc);
      });
      if (dup == 0) idx->Description.DuplicateFree = 0;
      if (result == 0)
        InsertAscendingRun(*idx, keys.size(), [&](std::size_t i) -> const TVmxKeyBuffer& { return keys[i]; }, insert);
      keys.clear();
    };
    for (Integer r = 1; r <= count && result == 0; ++r) {
      // Record r starts r - 1 records behind the header: with a header of 512 bytes and records of
      // 100, record 3 is at 712. The factor is widened to 64 bits first, so that the product does
      // not overflow in a large table.
      if (DataFile->Stream() == nullptr ||
          DataFile->Stream()->ReadAt(DataFile->HeaderSize + Int64(r - 1) * DataFile->RecordSize, DataFile->RecordSize,
                                     DataFile->TableKey, record.data()) != 0) {
        ReportError(2, TableFullName());
        result = -2;
        break;
      }
      TVmxKeyBuffer k;
      BuildKey(-1, record.data(), k, r, desc);
      keys.push_back(k);
      unit();
      // The last record flushes what is left of an unfinished batch. An empty table never gets
      // here and leaves an index without keys.
      if (keys.size() >= batch || r == count) flushBatch();
    }
    UnlockTable(Reopen);
  }
  idx->Close(true);
  idx->Tree()->SetWriteThrough(true);
  FIndexBuilding[std::size_t(Index)] = false;
  Services->ReportProgress(total, total);
  if (result == 0) {
    if (idx->Open() != 0) result = -2;
  } else {
    // A build that could not end leaves the file in no known state; its description is sound.
    idx->Damaged = 1;
    idx->LeftUnsound = 1;
  }
  KeyBuffer = savedKey;
  DataFile->RecordBuffer = savedRecord;
  return result;
}

// Index 1 of a link table orders by the record that field 2 links to, and index 2 by that of field
// 1, which is what 3 - Index yields. A Column other than 0 adds the tag part. The error code comes
// back positive, unlike that of BuildIndex.
SmallInt TVmxRelation::BuildRelationIndex(int Index, int Column) {
  if (Index != 1 && Index != 2) return 58;
  return SmallInt(-BuildIndex(Index, false, SmallInt(Column), SmallInt(3 - Index)));
}

// Stops at the first index that cannot be built and returns its code. A result of 0 does not show
// that anything was built: it is also what comes back without the right tested here, or when no
// index could be opened.
SmallInt TVmxRelation::RebuildIndexes(bool AlsoDamaged) {
  if ((Rights & 0x0008) == 0) return 0;
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx == nullptr) continue;
    // An index a failed key change of this connection's left unsound is built again as well, made
    // anew when its file cannot be opened as it is.
    const bool anew = AlsoDamaged && idx->LeftUnsound != 0;
    // Has to be cleared before IndexReady is asked, because OpenIndex does not even try a damaged
    // index that is not a system one.
    if (anew) idx->Damaged = 0;
    SmallInt r = 0;
    if (IndexReady(i, false))
      r = BuildIndex(i, true, 0, 0);
    else if (anew)
      r = BuildIndex(i, false, 0, 0);
    else
      continue;
    if (r != 0) return r;
    idx->LeftUnsound = 0;
  }
  return 0;
}

// ---- Key maintenance -----------------------------------------------------------------------------

SmallInt TVmxRelation::InsertKeys() {
  // The new record is the last one, so the record count has to include it before this is called.
  const Integer recNo = DataFile->RecordCount;
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    TVmxKeyBuffer k;
    BuildKey(SmallInt(i), RecordBuffer(), k, recNo, Indexes[std::size_t(i)]->Description.KeyDesc);
    FDirty = true;
    if (Indexes[std::size_t(i)]->Insert(k) != 0) {
      ReportError(4, Indexes[std::size_t(i)]->FileName);
      // The keys already in the earlier indexes go again, so that no index names a record that
      // is not there.
      for (int j = i - 1; j >= FirstIndex(); --j) {
        if (Indexes[std::size_t(j)] == nullptr || !Indexes[std::size_t(j)]->Opened) continue;
        TVmxKeyBuffer kj;
        // The record buffer still holds the same record, so building the key again gives the bytes
        // that were inserted.
        BuildKey(SmallInt(j), RecordBuffer(), kj, recNo, Indexes[std::size_t(j)]->Description.KeyDesc);
        TakeKeyOut(j, kj);
      }
      return 4;
    }
  }
  return 0;
}

// Reads the count from the file again. Only the result -21 is reported as damage; any other
// outcome of the read gives false.
bool TVmxRelation::CountRefusedAsDamaged() {
  if (DataFile->ReadRecordCount() != -21) return false;
  ReportError(21, TableFullName());
  return true;
}

// Stops at the first failure and puts nothing back. Done tells the caller how far it came: it
// starts one below the first index and ends at the last index whose key was deleted. Indexes that
// were not ready are skipped and can lie below Done without having lost a key.
SmallInt TVmxRelation::DeleteKeysOf(const Byte* Record, Integer RecNo, int& Done) {
  Done = FirstIndex() - 1;
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    TVmxKeyBuffer k;
    BuildKey(SmallInt(i), Record, k, RecNo, Indexes[std::size_t(i)]->Description.KeyDesc);
    FDirty = true;
    const Cardinal losses = ShareLossesNoted();
    const SmallInt r = Indexes[std::size_t(i)]->Delete(k);
    // A deletion the tree began and could not end leaves its pages in no known state.
    if (r < 0) KeyChangeFailed(i, losses);
    // A positive result is an error as well, but it leaves the tree sound, so the index is not
    // marked for rebuilding.
    if (r != 0) return SmallInt(KeyChangeError(5, losses));
    Done = i;
  }
  return 0;
}

// A tree takes back a key it has just lost without growing its file (the pages its deletion freed
// are on its free list), and a deletion writes pages only where they are: taking a write's key
// changes back meets a full disk no more than the changes themselves did. Present already and not
// there are what the take-back wants.
void TVmxRelation::PutKeyBack(int Index, const TVmxKeyBuffer& Key) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx == nullptr || !idx->Opened) return;
  const Cardinal losses = ShareLossesNoted();
  const SmallInt r = idx->Insert(Key);
  if (r != 0 && r != 1) KeyChangeFailed(Index, losses);
}

void TVmxRelation::TakeKeyOut(int Index, const TVmxKeyBuffer& Key) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx == nullptr || !idx->Opened) return;
  const Cardinal losses = ShareLossesNoted();
  const SmallInt r = idx->Delete(Key);
  if (r != 0 && r != 1) KeyChangeFailed(Index, losses);
}

// LossesBefore has to be taken right before the tree change: a count that differs now means that
// the share was lost meanwhile. In that case, with the owner in a transaction, the index is left
// as it is. Otherwise it is closed and marked for a rebuild.
void TVmxRelation::KeyChangeFailed(int Index, Cardinal LossesBefore) {
  const TVmxRelation* o = Owner();
  if (ShareLossesNoted() != LossesBefore && o != nullptr && o->InTransaction) return;
  MarkIndexForRebuild(Index);
}

// A lost share takes the place of the error code: code 5 with a count of 2 before and 3 now
// returns errShareLost.
Integer TVmxRelation::KeyChangeError(Integer Code, Cardinal LossesBefore) const {
  return ShareLossesNoted() != LossesBefore ? errShareLost : Code;
}

// Damaged keeps OpenIndex from trying the file again unless it is a system index, and LeftUnsound
// is what RebuildIndexes looks for to build it anew. An index that is not open is left unmarked.
void TVmxRelation::MarkIndexForRebuild(int Index) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx == nullptr || !idx->Opened) return;
  idx->Tree()->MarkUnsound();
  idx->Close(false);
  idx->Damaged = 1;
  idx->LeftUnsound = 1;
  FDirty = true;
}

// Builds both keys with the same record number, the new one from the record buffer. True means
// that the bytes are equal and the index needs no change.
bool TVmxRelation::BuildOldAndNewKeys(int Index, const Byte* OldRecord, Integer RecNo, TVmxKeyBuffer& OldKey,
                                      TVmxKeyBuffer& NewKey) {
  const TVmxKeyDesc& desc = Indexes[std::size_t(Index)]->Description.KeyDesc;
  BuildKey(SmallInt(Index), OldRecord, OldKey, RecNo, desc);
  BuildKey(SmallInt(Index), RecordBuffer(), NewKey, RecNo, desc);
  return IndexBytesEqual(OldKey, NewKey, Index);
}

// The result tells whether the key in the current index changed and not whether the update worked:
// a failure returns false too and shows in FKeyUpdateFailed. The record buffer must hold the new
// record. FChangedIndexes stays filled after success, so that RevertIndexKeys can undo the changes
// if the record itself cannot be written.
bool TVmxRelation::UpdateIndexKeys(const Byte* OldRecord, Integer RecNo) {
  bool currentChanged = false;
  FKeyUpdateFailed = false;
  FChangedIndexes.clear();
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    TVmxKeyBuffer oldKey, newKey;
    if (BuildOldAndNewKeys(i, OldRecord, RecNo, oldKey, newKey)) continue;
    FDirty = true;
    const Cardinal losses = ShareLossesNoted();
    const SmallInt d = Indexes[std::size_t(i)]->Delete(oldKey);
    if (d < 0) KeyChangeFailed(i, losses);
    // An old key that was not there (a positive d) does not stop the update, and the new key still
    // goes in. Only a deletion that failed keeps the insertion from being tried.
    const SmallInt n = d < 0 ? d : Indexes[std::size_t(i)]->Insert(newKey);
    if (d < 0 || n != 0) {
      const std::string name = Indexes[std::size_t(i)]->FileName;
      // Here only the insertion failed, so the old key goes back into this index. The indexes
      // changed before it are put right by RevertIndexKeys.
      if (d >= 0) PutKeyBack(i, oldKey);
      ReportError(KeyChangeError(n != 0 && d >= 0 ? 4 : 5, losses), name);
      FKeyUpdateFailed = true;
      RevertIndexKeys(OldRecord, RecNo);
      return false;
    }
    FChangedIndexes.push_back(i);
    if (i == CurrentIndex) currentChanged = true;
  }
  return currentChanged;
}

// Puts back the old keys of the indexes UpdateIndexKeys changed (the record write failed), the
// last one changed first.
void TVmxRelation::RevertIndexKeys(const Byte* OldRecord, Integer RecNo) {
  // The new keys are built again from the record buffer to be taken out, so the buffer must not
  // have been put back to the old record yet.
  for (auto it = FChangedIndexes.rbegin(); it != FChangedIndexes.rend(); ++it) {
    const int i = *it;
    if (Indexes[std::size_t(i)] == nullptr || !Indexes[std::size_t(i)]->Opened) continue;
    const TVmxKeyDesc& desc = Indexes[std::size_t(i)]->Description.KeyDesc;
    TVmxKeyBuffer oldKey, newKey;
    BuildKey(SmallInt(i), OldRecord, oldKey, RecNo, desc);
    BuildKey(SmallInt(i), RecordBuffer(), newKey, RecNo, desc);
    TakeKeyOut(i, newKey);
    PutKeyBack(i, oldKey);
  }
  FChangedIndexes.clear();
}

// Looks in each unique index for a record with the same key values. The search key has record
// number 0 and so stands before all keys with equal parts. Finding OwnRecNo itself is no
// violation, which lets a record be written again with its key unchanged.
bool TVmxRelation::UniqueViolated(Integer OwnRecNo) {
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false) || !Indexes[std::size_t(i)]->Unique) continue;
    const TVmxKeyDesc& desc = Indexes[std::size_t(i)]->Description.KeyDesc;
    TVmxKeyBuffer k;
    BuildKey(SmallInt(i), RecordBuffer(), k, 0, desc);
    TVmxKeyBuffer found = k;
    if (Indexes[std::size_t(i)]->FindKey(found) == 0 && KeysEqual(k, found, desc) && found.RecNo() != OwnRecNo) {
      ReportError(30, Indexes[std::size_t(i)]->FileName);
      ViolatedIndex = i;
      return true;
    }
  }
  return false;
}

// ---- User indexes --------------------------------------------------------------------------------

Integer TVmxRelation::WriteIndexDirectory() {
  const SmallInt l = LockWrite();
  if (l != 0) return l;
  // Another connection may have added or removed indexes since this one read the directory: the
  // directory on disk is merged with this connection's changes, never overwritten by a stale list.
  std::vector<std::string> disk;
  if (LockFile != nullptr && LockFile->IsOpen() && ReadIndexDirectoryFromFile(disk) == 0) {
    std::vector<std::string> merged;
    // System indexes keep their places at the front. Then come the names on disk that were not
    // removed here, then those only this connection has. With S as the system index, S, A, B on
    // disk and S, A, C here with B removed, the result is S, A, C.
    for (int i = 1; i <= LastSystemIndex && i <= IndexCount; ++i)
      merged.push_back(Indexes[std::size_t(i)] ? Indexes[std::size_t(i)]->FileName : std::string());
    auto listed = [&](const std::string& n) {
      for (const auto& m : merged)
        if (SameName(m, n)) return true;
      return false;
    };
    auto removed = [&](const std::string& n) {
      for (const auto& m : FRemovedIndexNames)
        if (SameName(m, n)) return true;
      return false;
    };
    for (std::size_t i = std::size_t(LastSystemIndex); i < disk.size(); ++i)
      if (!removed(disk[i]) && !listed(disk[i])) merged.push_back(disk[i]);
    for (int i = LastSystemIndex + 1; i <= IndexCount; ++i)
      if (Indexes[std::size_t(i)] != nullptr && !listed(Indexes[std::size_t(i)]->FileName))
        merged.push_back(Indexes[std::size_t(i)]->FileName);
    // The same limit of 15 that CreateIndex and AdoptIndex keep.
    if (merged.size() > 15) merged.resize(15);
    // Can replace the index objects, so a TIndexFile pointer taken before this call must not be
    // used after it.
    AdoptIndexDirectory(merged);
  }
  DataFile->IndexNames.clear();
  // An empty slot is written as an empty name, so that the names behind it keep their places.
  for (int i = 1; i <= IndexCount; ++i)
    DataFile->IndexNames.push_back(Indexes[std::size_t(i)] ? Indexes[std::size_t(i)]->FileName : std::string());
  const SmallInt r = DataFile->WriteIndexDirectory();
  FRemovedIndexNames.clear();
  FDirty = true;
  PublishCounts();
  UnlockWrite();
  return r;
}

// Brings the record count in the index's description up to date and writes it. The count is read
// from the table file first unless this connection has changes pending (FDirty), when its own
// count holds. A negative count is not stored.
void TVmxRelation::WriteIndexHeader(int Index) {
  if (!IndexReady(Index, false)) return;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (!IsIndexOnly() && !FDirty) DataFile->ReadRecordCount();
  idx->EnsureHeader();
  if (DataFile->RecordCount >= 0) idx->Description.SetEntryCount(DataFile->RecordCount);
  idx->WriteDescription(false);
}

// Differs from WriteIndexHeader only in the true it passes on to WriteDescription.
void TVmxRelation::WriteIndexDefinition(int Index) {
  if (!IndexReady(Index, false)) return;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (!IsIndexOnly() && !FDirty) DataFile->ReadRecordCount();
  idx->EnsureHeader();
  if (DataFile->RecordCount >= 0) idx->Description.SetEntryCount(DataFile->RecordCount);
  idx->WriteDescription(true);
}

// Returns the number of the new index, or 0 after reporting why there is none. The checks of
// right, file and name come before the lock; from there on each path runs to the single UnlockRead
// at the end.
Integer TVmxRelation::CreateIndex(const std::string& AName, const std::string& Spec, bool Unique) {
  if ((Rights & 0x0008) == 0) {
    ReportError(149, AName);
    return 0;
  }
  std::string name = AName;
  // "Name", "Name." and "Name.ind" all end up as "Name.ind".
  if (!HasExtension(name, ".ind")) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    name += ".ind";
  }
  const std::string full = DataFile->Directory + name;
  if (DataFile->FileSystem->FileExists(full)) {
    ReportError(22, full);
    return 0;
  }
  if (FindIndexByName(name) >= 0) {
    ReportError(23, name);
    return 0;
  }
  if (LockRead() != 0) {
    ReportLockRefused(TableFullName());
    return 0;
  }
  Integer result = 0;
  TVmxKeyDesc desc;
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang == nullptr || !lang->CompileKeySpec(*this, Spec, desc)) {
    ReportError(98, Spec.substr(0, 255));
  } else if (IndexCount >= 15) {
    ReportError(67, name);
  } else {
    // Raised before the build so that the new entry lies inside the count. Each failure below has
    // to lower it again.
    ++IndexCount;
    bool failed = false;
    SetupIndexObject(IndexCount, name.substr(0, name.size() - 4), failed, ".ind");
    if (failed) {
      --IndexCount;
      ReportError(99, name);
    } else {
      TIndexFile* idx = Indexes[std::size_t(IndexCount)];
      idx->Description = TVmxIndexDescription();
      idx->Description.KeyDesc = desc;
      idx->Unique = Unique ? 1 : 0;
      if (BuildIndex(IndexCount, false, 0, 0) != 0) {
        // Undoes the creation in full: the file has to be closed before it is deleted, then
        // object, slot and count go. Otherwise the next attempt would find the file and be
        // refused.
        idx->Close(false);
        DataFile->FileSystem->DeleteFile(idx->Directory + idx->FileName);
        delete idx;
        Indexes[std::size_t(IndexCount)] = nullptr;
        --IndexCount;
      } else {
        // Writing the directory may replace the index objects (another connection's changes are
        // taken over): the new index is looked up again by its name.
        const std::string created = idx->FileName;
        WriteIndexDirectory();
        result = FindIndexByName(created);
        if (result < 0) result = 0;
      }
    }
  }
  UnlockRead();
  return result;
}

// Returns 0 when the index is there as asked and 1 when it was made but had to give up being
// unique. Negative codes mean that it could not be created (-18), opened (-32) or locked for
// writing its changed definition (-47).
SmallInt TVmxRelation::AddIndex(const std::string& Name, const std::string& Spec, bool Unique) {
  const Integer n = CreateIndex(Name, Spec, Unique);
  if (n < 1) return -18;
  if (!IndexReady(n, false)) return -32;
  TIndexFile* idx = Indexes[std::size_t(n)];
  if (Unique && idx->Description.DuplicateFree == 0) {
    // Equal keys exist: the index stays, without its unique marker.
    ReportError(30, idx->FileName);
    idx->Description.KeyDesc.SetPart(MaxKeyParts, 0, 0, 0);
    idx->Unique = 0;
    if (LockWrite() != 0) return -47;
    WriteIndexDefinition(n);
    UnlockWrite();
    return 1;
  }
  return 0;
}

void TVmxRelation::RemoveIndexEntry(int Index) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  if (idx != nullptr) {
    // The file has to be closed before it is deleted, and the object is still needed for its name;
    // it is freed last.
    idx->Close(false);
    DataFile->FileSystem->DeleteFile(idx->Directory + idx->FileName);
  }
  delete DetachIndexEntry(Index);
}

// Takes the entry out of the table without closing or deleting its file; the caller owns the
// object returned. The later entries move down, so their numbers change: without index 2, index 3
// becomes 2 and 4 becomes 3. CurrentIndex moves with them, and if the current index itself goes,
// index order falls back to record-number order.
TIndexFile* TVmxRelation::DetachIndexEntry(int Index) {
  if (Index < 0 || Index >= MaxRelationIndexes) return nullptr;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  // The name counts as removed, so that rewriting the directory does not take it back from the
  // list on disk.
  if (idx != nullptr) FRemovedIndexNames.push_back(idx->FileName);
  for (int i = Index; i + 1 < MaxRelationIndexes; ++i) Indexes[std::size_t(i)] = Indexes[std::size_t(i + 1)];
  Indexes[MaxRelationIndexes - 1] = nullptr;
  if (IndexCount >= Index) --IndexCount;
  if (CurrentIndex == Index) {
    CurrentIndex = 0;
    if (AccessOrder == aoIndex) AccessOrder = aoRecordNumber;
  } else if (CurrentIndex > Index) {
    --CurrentIndex;
  }
  return idx;
}

// The counterpart of DetachIndexEntry: puts an index object into the next slot and returns its
// number. With 0 nothing was taken over, and the object still belongs to the caller.
int TVmxRelation::AdoptIndex(TIndexFile* Index) {
  if (Index == nullptr || IndexCount >= 15) return 0;
  const int n = IndexCount + 1;
  if (Indexes[std::size_t(n)] != nullptr) return 0;
  Indexes[std::size_t(n)] = Index;
  const std::string name = Index->FileName;
  bool failed = false;
  // Directory, open mode, table key, comparison and lock callbacks become this table's; the file
  // keeps its own name.
  SetupIndexObject(n, "", failed, "");
  Index->FileName = name;
  IndexCount = SmallInt(n);
  return n;
}

Integer TVmxRelation::DeleteIndex(int Index) {
  if (Index < 1 || Index > IndexCount || Indexes[std::size_t(Index)] == nullptr) return -34;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  const std::string full = idx->Directory + idx->FileName;
  if (!Services->MayDeleteIndex(Slot, Index)) {
    ReportError(116, full);
    return -116;
  }
  if (!HasExtension(idx->FileName, ".ind")) {
    ReportError(34, full);
    return -34;
  }
  if (!LockExclusive()) {
    ReportLockRefused(full);
    return -103;
  }
  if ((Rights & 0x0008) != 0) {
    idx->Close(false);
    if (idx->Tree()->Error() == 0) {
      // Has to come before the directory is written: it notes the name as removed, and without
      // that note the merge would take the name back from the list on disk.
      RemoveIndexEntry(Index);
      WriteIndexDirectory();
    }
  }
  UnlockWrite();
  Services->ReportIndexDeleted(Slot, Index);
  return 0;
}

// Letter case does not matter. An index whose file cannot be opened counts as not there, and the
// result is then -1.
Integer TVmxRelation::FindIndexByName(const std::string& Name) {
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr && SameName(idx->FileName, Name) && IndexReady(i, false)) return i;
  }
  return -1;
}

// Finds an index with the same fields in the same order and direction; lengths are not compared.
// Returns 0 when there is none and -98 when the specification cannot be compiled.
SmallInt TVmxRelation::FindIndexBySpecification(const std::string& Spec) {
  TVmxKeyDesc desc;
  TVmxRelationLanguage* lang = RelationLanguage();
  if (lang == nullptr || !lang->CompileKeySpec(*this, Spec, desc)) {
    SetEngineErrorArgument(Spec);
    return -98;
  }
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    const TVmxKeyDesc& d = Indexes[std::size_t(i)]->Description.KeyDesc;
    bool same = true;
    // The last part is left out, since it can carry the unique marker and is then no field of the
    // key.
    for (int p = 1; p <= MaxKeyParts - 1 && same; ++p) {
      // Compared before the end is tested, so that a longer specification does not match a shorter
      // index: for (A) against (A, B), part 2 is 0 against B.
      same = d.Part(p).FieldNo == desc.Part(p).FieldNo;
      if (d.Part(p).FieldNo == 0) break;
    }
    if (same) return SmallInt(i);
  }
  return 0;
}

// Turns the key description back into text, such as "$Name:20, -$Number:5", where the minus marks
// a descending part. NoDollar leaves out the dollar signs, and AsNumbers puts column numbers in
// place of the names. An expression comes out in parentheses.
void TVmxRelation::GetIndexSpecification(int Index, bool NoDollar, std::string& Text, bool WithSizes,
                                         bool AsNumbers) {
  Text.clear();
  if (!IndexReady(Index, false)) return;
  const TVmxKeyDesc& d = Indexes[std::size_t(Index)]->Description.KeyDesc;
  if (d.IsExpression()) {
    Text = "(" + ReadShortStr(d.Bytes + 10, KeyDescSize - 10) + ")";
    if (WithSizes) Text += ":" + std::to_string(d.Part(1).Length).substr(0, 3);
    return;
  }
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = d.Part(i);
    if (p.FieldNo == 0) break;
    if (!Text.empty()) Text += ", ";
    if (p.FieldNo & KeyPartDescending) Text += "-";
    const int field = p.FieldNo & 0x3FFF;
    if (AsNumbers) {
      Text += std::to_string(DataFile->ColumnOfField(field)).substr(0, 4);
    } else {
      if (!NoDollar) Text += "$";
      std::string name;
      if (field >= 1 && field <= DataFile->FieldCount) DataFile->GetFieldNameOf(field, false, name);
      Text += name;
    }
    // The length byte of a string is not counted: a part of 21 bytes is shown as 20.
    if (WithSizes) Text += ":" + std::to_string(p.PartType == vftString ? p.Length - 1 : p.Length).substr(0, 3);
  }
}

// Returns the first index that gives the wanted order, or builds a temporary one if that is
// allowed, or -1. Without ExactParts an index with further parts behind the wanted ones will do:
// (City) is served by (City, Name).
Integer TVmxRelation::FindOrCreateIndex(const TVmxKeyDesc& Desc, bool ExactParts, bool CreateTemporary) {
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    const TVmxKeyDesc& d = Indexes[std::size_t(i)]->Description.KeyDesc;
    bool match = true;
    for (int p = 1; p <= MaxKeyParts; ++p) {
      const TVmxKeyPart a = Desc.Part(p), b = d.Part(p);
      if (a.FieldNo == 0) {
        match = !ExactParts || b.FieldNo == 0;
        break;
      }
      if (a.FieldNo != b.FieldNo) {
        match = false;
        break;
      }
      const bool lastOfIndex = p == MaxKeyParts || d.Part(p + 1).FieldNo == 0;
      // A longer part will do only at the end of the index. Keys sorted by 20 characters are also
      // sorted by the first 10, but a part behind the 20 is not in order within equal 10s, so
      // (City 20, Name) cannot stand for (City 10, Name).
      if (a.Length != b.Length && !(a.Length < b.Length && !ExactParts && lastOfIndex)) {
        match = false;
        break;
      }
      // An expression has no further parts to compare; the language object decides whether both
      // texts mean the same key.
      if (p == 1 && b.FieldNo == ExpressionKeyField) {
        TVmxRelationLanguage* lang = RelationLanguage();
        match = lang != nullptr && lang->SameKeyExpression(*this, ReadShortStr(Desc.Bytes + 10, KeyDescSize - 10),
                                                           ReadShortStr(d.Bytes + 10, KeyDescSize - 10));
        break;
      }
    }
    if (match) return i;
  }
  if (!CreateTemporary || IsIndexOnly() || IndexCount >= 15) return -1;
  // Temporary index names carry the connection id, so that two connections that build a temporary
  // index on the same table at once never share (or delete) each other's file.
  std::string base;
  GetTableName(base);
  if (Services->ConnectionId != 0) base += "~" + std::to_string(Services->ConnectionId);
  const Integer n = IndexCount + 1;
  std::string ext = ".$$$";
  if (BaseHandle == 0) {
    // Numbers the files by their extension: the fifth gets ".$$5" and the twelfth ".$12", as the
    // last three characters of "$$$" and the count are taken.
    ++FTempIndexCount;
    const std::string s = "$$$" + std::to_string(FTempIndexCount);
    ext = "." + s.substr(s.size() - 3);
  }
  bool failed = false;
  SetupIndexObject(n, base, failed, ext);
  if (failed) {
    ReportError(99, base + ext);
    return -1;
  }
  TIndexFile* idx = Indexes[std::size_t(n)];
  idx->Description = TVmxIndexDescription();
  idx->Description.KeyDesc = Desc;
  idx->Unique = 0;
  ++IndexCount;  // BuildIndex works on an entry inside the count
  if (BuildIndex(n, false, 0, 0) != 0) {
    idx->Close(false);
    DataFile->FileSystem->DeleteFile(idx->Directory + idx->FileName);
    delete idx;
    Indexes[std::size_t(n)] = nullptr;
    --IndexCount;
    return -1;
  }
  if (LockWrite() != 0) return -1;
  if (BaseHandle == 0) WriteIndexDirectory();
  UnlockWrite();
  return FindIndexByName(idx->FileName);
}

// ---- Ranges --------------------------------------------------------------------------------------

void TVmxRelation::SetRangeBound(const std::u16string& AText, std::unique_ptr<TVmxKeyBuffer>& Bound, bool Low,
                                 Byte Separator) {
  // The text is copied only when a caret moves its parts.
  std::u16string swapped;
  // The swap here cancels the one BuildKeyParts makes, so the text of a bound is given as the key
  // has it: "second^first" is set in the field as "first^second" and becomes "second^first" again
  // in the key.
  const bool caret = AText.find(u'^') != std::u16string::npos;
  if (caret) {
    swapped = AText;
    SwapAtCaretW(swapped);
  }
  const std::u16string& text = caret ? swapped : AText;
  if (!Bound) Bound = std::make_unique<TVmxKeyBuffer>();
  if (AccessOrder == aoIndex) {
    // The fill value leaves the bound open for whatever the text does not give: 1 lies before and
    // 0x7FFFFFFF behind the other records with the same parts.
    ParseKeyText(CurrentIndex, text, *Bound, Separator, Low ? 1 : 0x7FFFFFFF);
  } else {
    std::string s;
    for (char16_t c : text) s.push_back(char(c));
    Integer v = 0;
    try {
      // Outside index order the text is a record number. Characters behind the digits are ignored,
      // so "12x" is 12, while a text without a number throws and opens this end of the range.
      v = Integer(std::stol(s));
    } catch (...) {
      v = Low ? 1 : 0x7FFFFFFF;
    }
    std::memset(Bound->Bytes, 0, KeyBufferSize);
    Bound->SetRecNo(v);
  }
}

void TVmxRelation::SetRangeLow(const std::u16string& Text) { SetRangeBound(Text, RangeLow, true, ','); }
void TVmxRelation::SetRangeHigh(const std::u16string& Text) { SetRangeBound(Text, RangeHigh, false, ','); }

void TVmxRelation::SetRangeLowParts(const std::u16string& First, const std::u16string& Rest) {
  // The two texts are joined by a zero character and split at it again, so that a comma inside one
  // of them does not start a new part.
  SetRangeBound(First + u'\0' + Rest, RangeLow, true, 0);
}

void TVmxRelation::SetRangeHighParts(const std::u16string& First, const std::u16string& Rest) {
  SetRangeBound(First + u'\0' + Rest, RangeHigh, false, 0);
}

// Replaces the range; an old one is dropped even when no new one is set. With High empty, a text
// part takes in what begins with Low: "Ab" runs from "Ab" to "Ab" followed by characters of code
// 254. Other types take in exactly the value Low.
void TVmxRelation::SetRange(const std::u16string& Low, const std::u16string& High) {
  ClearRange();
  if (AccessOrder != aoIndex || Low.empty()) return;
  if (!High.empty()) {
    SetRangeLow(Low);
    SetRangeHigh(High);
    return;
  }
  if (!IndexReady(CurrentIndex, false)) return;
  const TVmxKeyPart p = Indexes[CurrentIndex]->Description.KeyDesc.Part(1);
  if (p.PartType == vftString || p.PartType == vftWideString) {
    const std::u16string maxed = Low + std::u16string(std::size_t(std::max(0, int(p.Length))), char16_t(254));
    // In a descending index the longer, larger text comes first, so the two bounds change places.
    if ((p.FieldNo & KeyPartDescending) == 0) {
      SetRangeLow(Low);
      SetRangeHigh(maxed);
    } else {
      SetRangeLow(maxed);
      SetRangeHigh(Low);
    }
  } else {
    // The same text at both ends is still a range: missing parts and the record number are filled
    // towards the low end in one bound and the high end in the other.
    SetRangeLow(Low);
    SetRangeHigh(Low);
  }
}

void TVmxRelation::SetRangeLowKey(const TVmxKeyBuffer& Key) { RangeLow = std::make_unique<TVmxKeyBuffer>(Key); }
void TVmxRelation::SetRangeHighKey(const TVmxKeyBuffer& Key) { RangeHigh = std::make_unique<TVmxKeyBuffer>(Key); }

void TVmxRelation::ClearRange() {
  RangeLow.reset();
  RangeHigh.reset();
}

// Both bounds belong to the range, and a null bound leaves its end open. Record numbers decide
// between equal parts, which is why bounds made from text carry 1 and 0x7FFFFFFF. If the index is
// not ready, nothing is out of range.
bool TVmxRelation::KeyOutOfRange(int Index, const TVmxKeyBuffer* Low, const TVmxKeyBuffer& Key,
                                 const TVmxKeyBuffer* High) {
  if (!IndexReady(Index, false)) return false;
  const TVmxKeyDesc& d = Indexes[std::size_t(Index)]->Description.KeyDesc;
  // Only there because the comparison wants a flag to clear; its value is not used.
  Byte dup = 1;
  if (High != nullptr && KeyLessThan(*High, Key, dup, d)) return true;
  if (Low != nullptr && KeyLessThan(Key, *Low, dup, d)) return true;
  return false;
}
