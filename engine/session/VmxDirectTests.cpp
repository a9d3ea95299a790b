/*
 * Recognises compiled conditions made up only of field-against-constant comparisons and evaluates
 * them straight from the record buffer. Compile walks the code bytes once, turns each comparison
 * into a test with its constant already decoded, and gives up at the first thing it does not know.
 * Hold then runs the kept tests in order on the record now loaded and stops at the first that
 * fails. Compile must have succeeded before Hold's answer means anything, because an empty list of
 * tests holds for any record.
 */
#include "engine/session/VmxDirectTests.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/CodePage.h"

namespace {

// Field types whose values the interpreter reads as numbers.
bool IsNumberField(Byte T) {
  // Types not listed count as numbers, so a new type without a numeric value must be added here,
  // or Compile would accept numeric constants for it.
  switch (T) {
    case vftChar: case vftString: case vftMemo: case vftBlob: case vftWideMemo: case vftWideString: case vftGUID:
      return false;
    default:
      return true;
  }
}

// C is a three-way comparison result, of which only the sign matters: -1 satisfies opLessEqual and
// opNotEqual, 0 satisfies opLessEqual and opEqual.
template <class T>
bool Holds(Byte Op, const T& C) {
  switch (Op) {
    case opLess: return C < 0;
    case opLessEqual: return C <= 0;
    case opEqual: return C == 0;
    case opNotEqual: return C != 0;
    case opGreaterEqual: return C >= 0;
    default: return C > 0;
  }
}

}  // namespace

bool TVmxDirectTests::Compile(TVmxSession& Session, Byte Slot, const std::string& Code) {
  FTests.clear();
  // The session and each test's relation are kept as plain pointers, so both must outlive the
  // tests.
  FSession = &Session;
  if (Code.empty()) return false;
  const std::string& c = Code;
  const std::size_t n = c.size();
  // Neither helper checks bounds, so the reads below come after a check against n. A word has its
  // low byte first: 0x2C, 0x01 gives 300.
  auto at = [&](std::size_t I) { return Byte(c[I]); };
  auto word = [&](std::size_t I) { return Word(at(I) | (at(I + 1) << 8)); };
  std::vector<TTest> tests;
  for (std::size_t p = 0;;) {
    if (p + 5 > n || at(p) != opField || at(p + 1) != Slot) return false;
    TTest t;
    t.Relation = Session.RelationOfSlot(Slot);
    const SmallInt field = SmallInt(word(p + 2));
    if (t.Relation == nullptr || t.Relation->DataFile->Level == 1 || field < 1 ||
        field > t.Relation->DataFile->FieldCount)
      return false;
    const int column = t.Relation->DataFile->ColumnOfField(field);
    if (column <= 0) return false;
    t.FieldNo = t.Relation->DataFile->FieldNoOfColumn(column);
    if (t.FieldNo < 1 || t.FieldNo > t.Relation->DataFile->FieldCount) return false;
    const TVmxFieldDesc& d = t.Relation->DataFile->Desc(t.FieldNo);
    t.Op = at(p + 4);
    // Hold and Holds treat any operator without a case of its own as "greater", so nothing outside
    // this range may get through.
    if (t.Op < opLess || t.Op > opGreater) return false;
    p += 5;
    if (p >= n) return false;
    const Byte k = at(p);
    if (d.FieldType == vftString && k == opWideText && p + 3 <= n) {
      const std::size_t chars = word(p + 1);
      if (p + 3 + 2 * chars > n) return false;
      for (std::size_t i = 0; i < chars; ++i) t.Constant.push_back(char16_t(word(p + 3 + 2 * i)));
      SwapAtCaretW(t.Constant);
      t.Text = true;
      p += 3 + 2 * chars;
    } else if (IsNumberField(Byte(d.FieldType)) && FieldHasStorage(d) && k == opNumber && p + 9 <= n) {
      // The eight bytes are stored lowest first, so the loop starts at the last one and shifts the
      // earlier ones in below it.
      std::uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | at(p + 1 + std::size_t(i));
      std::memcpy(&t.Number, &bits, sizeof t.Number);
      p += 9;
    } else if (IsNumberField(Byte(d.FieldType)) && FieldHasStorage(d) && k == opWord && p + 3 <= n) {
      t.Number = word(p + 1);
      p += 3;
    } else if (IsNumberField(Byte(d.FieldType)) && FieldHasStorage(d) && k == opByte && p + 2 <= n) {
      t.Number = at(p + 1);
      p += 2;
    } else {
      return false;
    }
    tests.push_back(std::move(t));
    if (p == n) break;
    // AND: another comparison follows, perhaps after the length of the code it may skip.
    if (at(p) != opComma || p + 1 >= n) return false;
    ++p;
    // Should this step pass the end of the code, the length check at the top of the loop refuses
    // it.
    if (at(p) == opSkip) p += 2;
  }
  FTests = std::move(tests);
  return true;
}

bool TVmxDirectTests::Hold() {
  // A range is two tests of one field: its number is read from the record once.
  const TVmxRelation* readFrom = nullptr;
  int readField = 0;
  Double x = 0;
  for (TTest& t : FTests) {
    const TVmxDataFile& f = *t.Relation->DataFile;
    const Byte* record = t.Relation->RecordBuffer();
    if (!t.Text) {
      if (t.Relation != readFrom || t.FieldNo != readField) {
        x = 0;
        f.ReadFieldNumber(t.FieldNo, record, x);
        readFrom = t.Relation;
        readField = t.FieldNo;
      }
      const Double y = t.Number;
      bool ok = false;
      switch (t.Op) {
        case opLess: ok = x < y; break;
        case opLessEqual: ok = x <= y; break;
        case opEqual: ok = x == y; break;
        case opNotEqual: ok = x != y; break;
        case opGreaterEqual: ok = x >= y; break;
        default: ok = x > y; break;
      }
      if (!ok) return false;
      continue;
    }
    // The text as the interpreter reads it: the stored length within the field, each byte widened.
    const TVmxFieldDesc& d = f.Desc(t.FieldNo);
    const Byte* v = record + f.FieldOffset(t.FieldNo);
    // The length byte is capped by the field's size: with 11 value bytes, a stored 200 reads as 10
    // characters.
    const int len = std::min<int>(v[0], std::max(FieldValueBytes(d) - 1, 0));
    const std::string_view chars(reinterpret_cast<const char*>(v + 1), std::size_t(len));
    int seen = 0;
    while (seen < t.SeenCount && t.SeenText[std::size_t(seen)] != chars) ++seen;
    if (seen < t.SeenCount) {
      if (!t.SeenHolds[std::size_t(seen)]) return false;
      continue;
    }
    FFieldText.resize(std::size_t(len));
    bool caret = false;
    for (int i = 0; i < len; ++i) {
      caret |= v[1 + i] == '^';
      FFieldText[std::size_t(i)] = Cp1252ToUnicode(v[1 + i]);
    }
    // The constant was swapped in Compile, so the field text needs the same swap before the two
    // can be compared.
    if (caret) SwapAtCaretW(FFieldText);
    TVmxServices* sv = FSession != nullptr ? FSession->Services.get() : nullptr;
    const Integer cmp = sv != nullptr ? sv->CompareWide(FFieldText, t.Constant, sv->CompareFlags)
                                      : CollateBufW(FFieldText.data(), t.Constant.data(), Integer(FFieldText.size()),
                                                    Integer(t.Constant.size()), 0);
    const bool holds = Holds(t.Op, cmp);
    t.SeenText[std::size_t(t.SeenNext)].assign(chars);
    t.SeenHolds[std::size_t(t.SeenNext)] = holds;
    // Once eight texts are remembered the oldest is overwritten: the ninth distinct text goes into
    // entry 0.
    t.SeenNext = (t.SeenNext + 1) % TTest::Remembered;
    t.SeenCount = std::min(t.SeenCount + 1, TTest::Remembered);
    if (!holds) return false;
  }
  return true;
}
