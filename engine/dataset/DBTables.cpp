/*
 * Adds record filters addressed by handle, keyed search and ranges, and session lookups to the
 * engine's data sets. A filter is a callback or a compiled expression block, which AddFilter
 * decodes once into a node tree and binds to fields; after activation, FiltersAccept tests records
 * with it. TTable joins key values with commas, lets the engine move its cursor and then brings
 * the data set's buffers in line with it. Filter calls report DBIERR codes, whereas searches and
 * ranges raise database errors.
 */
#include "engine/dataset/DBTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/session/VmxEng.h"
#include "framework/os/Files.h"
#include "framework/db/Fields.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/SysUtils.h"

// ---- Result codes -------------------------------------------------------------------------------------

std::string ResultText(Integer Code) {
  switch (Code) {
    case DBIERR::NONE: return "No error";
    case DBIERR::NOSUCHTABLE: return "Table does not exist";
    case DBIERR::NOCURSOR: return "The data set has no cursor";
    case DBIERR::NOSUCHFILTER: return "No such filter";
    case DBIERR::INVALIDFILTER: return "Invalid filter expression";
    case DBIERR::QBENOTSUPPORTED: return "Query by example is not supported";
    case DBIERR::PROCNOTSUPPORTED: return "Stored procedures are not supported";
    default: break;
  }
  // Negative codes come from the engine, which has its own texts; what is left shows its number,
  // such as "Result code 12".
  if (Code < 0) return VmxErrorText(Code);
  return Format("Result code %d", {Code});
}

// ---- Filter-expression block ----------------------------------------------------------------------
//
// The block (all numbers little-endian):
//   header, 10 bytes: version (16 bits, 1), total size used (16), node count (16), start of the node
//     area (16, 10), start of the literal area (16, node count x 14 + 10);
//   node area: one 14-byte slot per node, the root at offset 0; every offset below counts from the
//     start of its area;
//     operator node: class 2 (32 bits), operator code (32), left node (16), right node (16), 2 zero;
//     field node:    class 4, code 13, field number (16, a running count), literal offset of the
//                    zero-terminated field name (16), 2 zero;
//     constant node: class 5, code 14, data type (16), size (16), literal offset (16);
//   literal area: field names and constants' bytes, in the order the writer compiled them.
// A child always lies in a later slot than its parent (the writer fills the slots from the end
// while it walks the tree in post-order), which the reader checks: no block can make it loop.

namespace {

// The error raised here is what AddFilter turns into INVALIDFILTER. Being noreturn, the function
// lets Node and Text end without a return value.
[[noreturn]] void BadBlock() { DatabaseError("Invalid filter expression"); }

// Reads one block into a tree of nodes. Names and constants are copied, so the tree can outlive
// the block, but the reader itself just refers to it.
struct TBlockReader {
  const std::vector<Byte>& B;
  Integer Size = 0, Count = 0, NodeStart = 0, LiteralStart = 0;

  // Builds the node at Offset and, by recursion, its children. The offset must be the start of a
  // slot: with 3 nodes, 0, 14 and 28 pass while 42 fails, since 42 / 14 is not below 3. Depth has
  // its own limit because a chain of later slots could be as long as the node count.
  std::unique_ptr<TFilterCondNode> Node(Integer Offset, Integer Depth) {
    if (Depth > 512 || Offset < 0 || Offset % 14 != 0 || Offset / 14 >= Count) BadBlock();
    const Byte* P = B.data() + NodeStart + Offset;
    const DWORD Class = GetLE32(P);
    const DWORD Code = GetLE32(P + 4);
    auto N = std::make_unique<TFilterCondNode>();
    N->Operator = static_cast<Integer>(Code);
    if (Class == 2) {
      const Integer L = GetLE16(P + 8), R = GetLE16(P + 10);
      // Evaluate takes a code it has no case for as division, so a code admitted here needs its
      // own case there.
      const bool Known = (Code >= 3 && Code <= 8) || Code == 10 || Code == 11 || Code == 15 || Code == 16 ||
                         Code == 18 || Code == 19;
      if (!Known || L <= Offset || R <= Offset) BadBlock();
      N->Kind = TFilterCondNode::fnOperator;
      N->Left = Node(L, Depth + 1);
      N->Right = Node(R, Depth + 1);
    } else if (Class == 4 && Code == 13) {
      N->Kind = TFilterCondNode::fnField;
      N->FieldNumber = GetLE16(P + 8);
      N->FieldName = Text(GetLE16(P + 10));
    } else if (Class == 5 && Code == 14) {
      N->Kind = TFilterCondNode::fnConstant;
      N->DataType = GetLE16(P + 8);
      const Integer Len = GetLE16(P + 10), At = GetLE16(P + 12);
      // The constant must lie wholly inside the used size. The three numbers are 16-bit at the
      // source, so their sum cannot overflow.
      if (LiteralStart + At + Len > Size) BadBlock();
      N->Data.assign(B.begin() + LiteralStart + At, B.begin() + LiteralStart + At + Len);
    } else {
      BadBlock();
    }
    return N;
  }

  std::string Text(Integer At) {
    std::string S;
    // The search for the closing zero stops at the used size, so an unterminated name is an error
    // and not a read past the end.
    for (Integer I = LiteralStart + At; I < Size; ++I) {
      if (B[static_cast<size_t>(I)] == 0) return S;
      S += static_cast<char>(B[static_cast<size_t>(I)]);
    }
    BadBlock();
  }
};

}  // namespace

std::unique_ptr<TFilterCondNode> DecodeFilterBlock(const std::vector<Byte>& Block) {
  if (Block.size() < 10) BadBlock();
  TBlockReader R{Block};
  const Byte* H = Block.data();
  R.Size = GetLE16(H + 2);
  R.Count = GetLE16(H + 4);
  R.NodeStart = GetLE16(H + 6);
  R.LiteralStart = GetLE16(H + 8);
  // After these checks, a slot that Node accepts lies inside the block. Three nodes, for example,
  // put the literals at 3 x 14 + 10 = 52. The vector may be longer than the used size; the rest is
  // ignored.
  if (GetLE16(H) != 1 || R.Count == 0 || R.NodeStart != 10 || R.LiteralStart != R.Count * 14 + 10 ||
      R.Size < R.LiteralStart || static_cast<size_t>(R.Size) > Block.size())
    BadBlock();
  return R.Node(0, 0);
}

// ---- BCD -------------------------------------------------------------------------------------------------
// Byte 0 the precision (digits), byte 1 the sign (bit 7) and the scale (bits 0-5), then the
// precision's digits two to a byte, high nibble first, the last Scale of them after the point.

bool FloatToBcd(double Value, Integer Precision, Integer Scale, Byte* Bcd) {
  // Bcd must have room for BcdSize bytes; it is not written when the result is False.
  if (Precision < 1 || Precision > 64 || Scale < 0 || Scale > Precision || !std::isfinite(Value)) return false;
  // Room for the longest case: the 309 digits of the largest double, the point and 64 decimals.
  char Text[400];
  std::snprintf(Text, sizeof Text, "%.*f", static_cast<int>(Scale), std::fabs(Value));
  // Keeping the digits alone drops the decimal point, whatever character the locale prints.
  std::string Digits;
  for (const char* P = Text; *P; ++P)
    if (*P >= '0' && *P <= '9') Digits += *P;
  // Leading zeros of the integer part do not count against the precision.
  while (Digits.size() > static_cast<size_t>(Scale) && Digits.size() > 1 && Digits[0] == '0') Digits.erase(0, 1);
  if (Digits.size() > static_cast<size_t>(Precision)) return false;
  // 12.5 with precision 6 and scale 2 prints as 12.50, which gives the digits 1250 and, padded,
  // 001250; the bytes become 6, 2, 0x00, 0x12, 0x50.
  Digits.insert(0, static_cast<size_t>(Precision) - Digits.size(), '0');
  std::memset(Bcd, 0, BcdSize);
  Bcd[0] = static_cast<Byte>(Precision);
  // A value that rounds to zero gets no sign: -0.001 with scale 2 has only zero digits.
  const bool Negative = std::signbit(Value) && Digits.find_first_not_of('0') != std::string::npos;
  Bcd[1] = static_cast<Byte>((Negative ? 0x80 : 0) | Scale);
  for (size_t I = 0; I < Digits.size(); ++I) {
    const Byte D = static_cast<Byte>(Digits[I] - '0');
    Bcd[2 + I / 2] |= static_cast<Byte>(I % 2 == 0 ? D << 4 : D);
  }
  return true;
}

bool BcdToFloat(const Byte* Bcd, double& Value) {
  const Integer Precision = Bcd[0], Scale = Bcd[1] & 0x3F;
  if (Precision < 1 || Precision > 64 || Scale > Precision || (Bcd[1] & 0x40) != 0) return false;
  std::string Text = (Bcd[1] & 0x80) ? "-" : "";
  // Rebuilds the number as text: the bytes 6, 2, 0x00, 0x12, 0x50 give 0012.50, read as 12.5. A
  // nibble above 9 makes the whole value invalid.
  for (Integer I = 0; I < Precision; ++I) {
    const Byte B = Bcd[2 + I / 2];
    const Integer D = I % 2 == 0 ? B >> 4 : B & 0x0F;
    if (D > 9) return false;
    // With scale 0 the position equals Precision, which the loop does not reach, so no point is
    // added.
    if (I == Precision - Scale) Text += '.';
    Text += static_cast<char>('0' + D);
  }
  // The digits all follow the point here, so a zero goes before it: -.25 becomes -0.25.
  if (Scale == Precision) Text.insert(Text[0] == '-' ? 1 : 0, "0");
  Value = std::strtod(Text.c_str(), nullptr);
  return true;
}

// ---- Filters by handle ------------------------------------------------------------------------------------

namespace {

// A value during the evaluation of an expression filter. Date and time values are kept as
// TDateTime and compared to the millisecond.
struct TFilterValue {
  enum TType { fvNull, fvText, fvNumber, fvTime, fvBoolean };
  TType Type = fvNull;
  std::string Text;
  double Number = 0;
};

constexpr double MSecsPerDay = 86400000.0;
// Days from 1 January 0001 (day 1) to 30 December 1899.
constexpr double DateDelta = 693594.0;

// Turns a constant's raw bytes into a value by its data type. Dates and times end up as TDateTime,
// so that they can be compared with date fields. An unlisted type, or too few bytes for the type,
// raises here during evaluation; decoding the block checks just where the bytes lie.
TFilterValue ConstantValue(const TFilterCondNode& N) {
  TFilterValue V;
  const Byte* P = N.Data.data();
  const size_t Size = N.Data.size();
  auto Need = [&](size_t Bytes) {
    if (Size < Bytes) BadBlock();
  };
  switch (N.DataType) {
    case 1:
      V.Type = TFilterValue::fvText;
      // Stops at the first zero or at the end of the data, so the text needs no terminator.
      V.Text.assign(reinterpret_cast<const char*>(P), strnlen(reinterpret_cast<const char*>(P), Size));
      break;
    case 2:
      Need(4);
      V.Type = TFilterValue::fvTime;
      // Day 693594 becomes 0 and day 693595 becomes 1, which is 31 December 1899.
      V.Number = static_cast<double>(static_cast<int32_t>(GetLE32(P))) - DateDelta;
      break;
    case 4:
      Need(2);
      V.Type = TFilterValue::fvBoolean;
      V.Number = GetLE16(P) != 0 ? 1 : 0;
      break;
    case 5:
      Need(2);
      V.Type = TFilterValue::fvNumber;
      V.Number = static_cast<int16_t>(GetLE16(P));
      break;
    case 6:
      Need(4);
      V.Type = TFilterValue::fvNumber;
      V.Number = static_cast<int32_t>(GetLE32(P));
      break;
    case 7:
      Need(8);
      V.Type = TFilterValue::fvNumber;
      V.Number = DoubleFromLE(P);
      break;
    case 8:
      Need(BcdSize);
      V.Type = TFilterValue::fvNumber;
      if (!BcdToFloat(P, V.Number)) BadBlock();
      break;
    case 10:
      Need(4);
      V.Type = TFilterValue::fvTime;
      // Milliseconds since midnight become a fraction of a day: 43200000 gives 0.5.
      V.Number = static_cast<double>(GetLE32(P)) / MSecsPerDay;
      break;
    case 11:
      Need(8);
      V.Type = TFilterValue::fvTime;
      // The milliseconds start from the same day count as the dates above, so the quotient is a
      // day number with a fraction, shifted in the same way.
      V.Number = DoubleFromLE(P) / MSecsPerDay - DateDelta;
      break;
    default:
      BadBlock();
  }
  return V;
}

TFilterValue FieldValue(TField* F) {
  TFilterValue V;
  // A null field keeps fvNull, which makes comparisons false and arithmetic null.
  if (F->IsNull()) return V;
  switch (F->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd:
      V.Type = TFilterValue::fvNumber;
      V.Number = F->AsFloat();
      break;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      V.Type = TFilterValue::fvTime;
      V.Number = F->AsFloat();
      break;
    case ftBoolean:
      V.Type = TFilterValue::fvBoolean;
      V.Number = F->AsBoolean() ? 1 : 0;
      break;
    default:
      V.Type = TFilterValue::fvText;
      V.Text = F->AsString();
      break;
  }
  return V;
}

// <0, 0, >0; Comparable False when the two cannot be compared (a null, a text against a number).
Integer CompareValues(const TFilterValue& A, const TFilterValue& B, bool& Comparable) {
  Comparable = A.Type != TFilterValue::fvNull && B.Type != TFilterValue::fvNull &&
               (A.Type == TFilterValue::fvText) == (B.Type == TFilterValue::fvText);
  if (!Comparable) return 0;
  if (A.Type == TFilterValue::fvText) {
    const Integer C = A.Text.compare(B.Text);
    return C < 0 ? -1 : C > 0 ? 1 : 0;
  }
  // Numbers, times and booleans share Number and can be compared with one another; True equals 1.
  double X = A.Number, Y = B.Number;
  if (A.Type == TFilterValue::fvTime || B.Type == TFilterValue::fvTime) {
    // Rounding to whole milliseconds hides the small errors of day fractions, so equal times
    // reached by different sums compare equal.
    X = std::round(X * MSecsPerDay);
    Y = std::round(Y * MSecsPerDay);
  }
  return X < Y ? -1 : X > Y ? 1 : 0;
}

}  // namespace

// One filter of a data set. FiltersAccept uses the condition when there is one and the callback
// otherwise. Fields points to nodes owned by Condition and to fields the filter does not own, so
// those fields must live as long as the filter.
struct TBDEDataSet::TFilter {
  hDBIFilter Handle = 0;
  intptr_t ClientData = 0;
  Word Priority = 0;
  bool Active = false;
  std::unique_ptr<TFilterCondNode> Condition;
  pfDBIFilter Callback;
  // The fields the condition's field nodes name, resolved when the filter is added.
  std::vector<std::pair<const TFilterCondNode*, TField*>> Fields;

  TField* FieldOf(const TFilterCondNode* N) const {
    for (const auto& [Node, Field] : Fields)
      if (Node == N) return Field;
    return nullptr;
  }

  // Works from the leaves up. FieldOf finds a field for a field node because AddFilter refuses a
  // filter with an unknown name.
  TFilterValue Evaluate(const TFilterCondNode& N) const {
    if (N.Kind == TFilterCondNode::fnField) return FieldValue(FieldOf(&N));
    if (N.Kind == TFilterCondNode::fnConstant) return ConstantValue(N);
    TFilterValue Result;
    // Code 10 is AND and 11 is OR. The test against L below holds for AND after a true left side
    // and for OR after a false one.
    if (N.Operator == 10 || N.Operator == 11) {
      const bool L = Truth(Evaluate(*N.Left));
      // AND and OR look at their right side only when the left does not decide.
      const bool R = (N.Operator == 10) == L ? Truth(Evaluate(*N.Right)) : L;
      Result.Type = TFilterValue::fvBoolean;
      Result.Number = R ? 1 : 0;
      return Result;
    }
    const TFilterValue A = Evaluate(*N.Left), B = Evaluate(*N.Right);
    if (N.Operator >= 3 && N.Operator <= 8) {
      bool Comparable;
      const Integer C = CompareValues(A, B, Comparable);
      bool R = false;
      // Without a comparable pair the result stays False, for code 4 (not equal) as well: a null
      // field passes neither "= 5" nor "<> 5".
      if (Comparable) {
        switch (N.Operator) {
          case 3: R = C == 0; break;
          case 4: R = C != 0; break;
          case 5: R = C > 0; break;
          case 6: R = C < 0; break;
          case 7: R = C >= 0; break;
          default: R = C <= 0; break;
        }
      }
      Result.Type = TFilterValue::fvBoolean;
      Result.Number = R ? 1 : 0;
      return Result;
    }
    // Arithmetic on numbers; anything else (a null, a text) gives null.
    if (A.Type == TFilterValue::fvNull || B.Type == TFilterValue::fvNull || A.Type == TFilterValue::fvText ||
        B.Type == TFilterValue::fvText)
      return Result;
    // One time operand makes the result a time, so a date plus 1 is the next day and is still
    // compared to the millisecond.
    Result.Type = (A.Type == TFilterValue::fvTime || B.Type == TFilterValue::fvTime) ? TFilterValue::fvTime
                                                                                     : TFilterValue::fvNumber;
    switch (N.Operator) {
      case 15: Result.Number = A.Number - B.Number; break;
      case 16: Result.Number = A.Number + B.Number; break;
      case 18: Result.Number = A.Number * B.Number; break;
      default:
        // Division by zero gives null, which a later comparison treats as False, rather than an
        // error.
        if (B.Number == 0) return TFilterValue{};
        Result.Number = A.Number / B.Number;
        break;
    }
    return Result;
  }

  // Used for the sides of AND and OR and for the final answer on a record: null, empty text and 0
  // count as False.
  static bool Truth(const TFilterValue& V) {
    if (V.Type == TFilterValue::fvNull) return false;
    if (V.Type == TFilterValue::fvText) return !V.Text.empty();
    return V.Number != 0;
  }
};

// Defined here because TFilter is completed in this file, and destroying the filter list needs the
// full type.
TBDEDataSet::TBDEDataSet() = default;
TBDEDataSet::~TBDEDataSet() = default;

TBDEDataSet::TFilter* TBDEDataSet::FindFilter(hDBIFilter Filter) {
  for (auto& F : FFilters)
    if (F->Handle == Filter) return F.get();
  return nullptr;
}

Integer TBDEDataSet::AddFilter(intptr_t ClientData, Word Priority, bool /*CanAbort*/,
                               const std::vector<Byte>* Expression, pfDBIFilter Callback, hDBIFilter& Filter) {
  // Stays 0 on the failing returns below.
  Filter = 0;
  TVmxDataSet* DS = DataSet();
  if (DS->Cursor() <= 0) return DBIERR::NOCURSOR;
  auto F = std::make_unique<TFilter>();
  F->ClientData = ClientData;
  F->Priority = Priority;
  if (Expression) {
    try {
      F->Condition = DecodeFilterBlock(*Expression);
    } catch (const EDatabaseError&) {
      return DBIERR::INVALIDFILTER;
    }
    // Fields are found by the names the block carries (its field numbers only count them).
    bool Missing = false;
    // A std::function, because the lambda calls itself. The node addresses it records stay valid:
    // the nodes are on the heap and move with their owner without being copied.
    std::function<void(const TFilterCondNode&)> Resolve = [&](const TFilterCondNode& N) {
      if (N.Kind == TFilterCondNode::fnField) {
        TField* Field = DS->FindField(N.FieldName);
        if (!Field) Missing = true;
        F->Fields.emplace_back(&N, Field);
      }
      if (N.Left) Resolve(*N.Left);
      if (N.Right) Resolve(*N.Right);
    };
    Resolve(*F->Condition);
    if (Missing) return DBIERR::INVALIDFILTER;
  } else if (!Callback) {
    return DBIERR::INVALIDFILTER;
  }
  F->Callback = std::move(Callback);
  // Handles count up and are not given again after a drop, so a stale one finds no filter instead
  // of a newer one. The new filter is inactive until ActivateFilter is called.
  F->Handle = ++FNextHandle;
  Filter = F->Handle;
  // Kept in priority order; filters of one priority in the order they came.
  auto At = std::find_if(FFilters.begin(), FFilters.end(), [&](const auto& G) { return G->Priority > Priority; });
  // With priorities 1, 2 and 5 in the list, a new 2 goes just before the 5.
  FFilters.insert(At, std::move(F));
  return 0;
}

Integer TBDEDataSet::ActivateFilter(hDBIFilter Filter) {
  TFilter* F = FindFilter(Filter);
  if (!F) return DBIERR::NOSUCHFILTER;
  F->Active = true;
  return 0;
}

Integer TBDEDataSet::DeactivateFilter(hDBIFilter Filter) {
  TFilter* F = FindFilter(Filter);
  if (!F) return DBIERR::NOSUCHFILTER;
  F->Active = false;
  return 0;
}

Integer TBDEDataSet::DropFilter(hDBIFilter Filter) {
  auto At = std::find_if(FFilters.begin(), FFilters.end(), [&](const auto& F) { return F->Handle == Filter; });
  if (At == FFilters.end()) return DBIERR::NOSUCHFILTER;
  FFilters.erase(At);
  return 0;
}

bool TBDEDataSet::HasActiveFilters() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& F) { return F->Active; });
}

// A record passes when no active filter refuses it. Filters run in priority order and the first
// refusal ends the test. Buffer goes to callbacks alone; conditions read the data set's fields,
// which must already show the record being tested.
bool TBDEDataSet::FiltersAccept(char* Buffer) {
  // A callback may drop filters while it runs: the handles are taken first.
  std::vector<hDBIFilter> Handles;
  for (const auto& F : FFilters)
    if (F->Active) Handles.push_back(F->Handle);
  for (hDBIFilter H : Handles) {
    TFilter* F = FindFilter(H);
    // A filter dropped or deactivated by an earlier callback is passed over.
    if (!F || !F->Active) continue;
    const bool Accept = F->Condition ? TFilter::Truth(F->Evaluate(*F->Condition)) : F->Callback(F->ClientData, Buffer);
    if (!Accept) return false;
  }
  return true;
}

void TBDEDataSet::ClearFilters() { FFilters.clear(); }

// ---- Table --------------------------------------------------------------------------------------------------

TTable::TTable(TComponent* AOwner) : TDBDataSetOn<TVmxTable>(AOwner) {}

// Finds the definition behind the active index name, which may be given with or without its
// extension. Null means that no index name is set or that no definition matches.
TIndexDef* TTable::CurrentIndexDef() {
  const std::string Name = IndexName();
  if (Name.empty()) return nullptr;
  IndexDefs()->Update();
  for (Integer I = 0; I < IndexDefs()->Count(); ++I) {
    TIndexDef* D = IndexDefs()->Items(I);
    if (SameText(D->Name, Name) || SameText(AddIndexExtension(D->Name), Name)) return D;
  }
  return nullptr;
}

void TTable::SetIndexFieldNames(const std::string& Value) {
  if (Value.empty()) {
    FIndexFieldNames.clear();
    SetIndexName("");
    return;
  }
  IndexDefs()->Update();
  TIndexDef* D = IndexDefs()->GetIndexForFields(Value, false);
  // An index found by the case-sensitive request is preferred; the case-insensitive one is the
  // second choice.
  if (!D) D = IndexDefs()->GetIndexForFields(Value, true);
  if (!D) DatabaseErrorFmt("Index '%s' not found", {Value});
  SetIndexName(D->Name);
  // Recorded last, so a failed search or switch does not record a field list without its index.
  FIndexFieldNames = Value;
}

Integer TTable::IndexFieldCount() {
  TIndexDef* D = CurrentIndexDef();
  // An expression index is not described by a field list, so it counts as 0; "City;Name" counts as
  // 2.
  if (!D || D->Options.Contains(ixExpression) || D->Fields.empty()) return 0;
  return static_cast<Integer>(SplitString(D->Fields, ';').size());
}

TField* TTable::IndexFields(Integer Index) {
  TIndexDef* D = CurrentIndexDef();
  if (!D) return nullptr;
  const std::vector<std::string> Names = SplitString(D->Fields, ';');
  if (Index < 0 || Index >= static_cast<Integer>(Names.size())) return nullptr;
  // Names are trimmed, so "City; Name" gives the field Name for index 1.
  return FindField(Trim(Names[static_cast<size_t>(Index)]));
}

// Tells whether the fields are the leading ones of the active index, in its order. With an index
// on A;B;C, A alone or A and B fit, but B alone or A and C do not.
bool TTable::MapsToIndex(const std::vector<TField*>& Fields, bool CaseInsensitive) {
  TIndexDef* D = CurrentIndexDef();
  if (!D || Fields.empty()) return false;
  // A case-insensitive search needs a case-insensitive index; a case-sensitive one takes either.
  if (CaseInsensitive && !D->Options.Contains(ixCaseInsensitive)) return false;
  const std::vector<std::string> Names = SplitString(D->Fields, ';');
  if (Fields.size() > Names.size()) return false;
  for (size_t I = 0; I < Fields.size(); ++I)
    if (!Fields[I] || !SameText(Fields[I]->FieldName(), Trim(Names[I]))) return false;
  return true;
}

// Joins the values with commas, so Smith and 10 become "Smith,10", and lets the engine position
// its cursor. A result above 0 means a position was found, and Exact tells whether the key matched
// fully; a negative one is RecordNotFound or an error. The caller must then bring the data set in
// line with the cursor.
Integer TTable::SearchKey(const std::vector<std::string>& Values, bool& Exact) {
  Exact = false;
  CheckBrowseMode();
  if (IndexName().empty()) DatabaseErrorFmt("%s: No index currently active", {Name()});
  std::string Key;
  for (size_t I = 0; I < Values.size(); ++I) Key += (I ? "," : "") + Values[I];
  return VmxFindByKeyText(Cursor(), IndexName().c_str(), Key.c_str(), Exact);
}

// Call it with the engine cursor on the wanted record. CursorPosChanged comes before Resync so
// that the buffers are read from the new position; rmExact makes Resync raise if that record
// cannot be read.
void TTable::ShowFoundRecord() {
  FCrack = 0;
  CursorPosChanged();
  Resync(TResyncMode{rmExact, rmCenter});
}

bool TTable::FindKey(const std::vector<std::string>& KeyValues) {
  DoBeforeScroll();
  bool Exact;
  const Integer R = SearchKey(KeyValues, Exact);
  // RecordNotFound is an ordinary answer and leads to False below.
  if (R < 0 && R != VmxCode::RecordNotFound)
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Searching key in %s", {Name()}, static_cast<SmallInt>(R));
  // A record the data set's filters reject is not found either.
  if (R > 0) FCrack = 0;
  // The record is read into the temporary buffer, so the visible records stay untouched until the
  // result is known.
  if (R <= 0 || !Exact || GetRecord(TempBuffer(), gmCurrent, false) != grOK) {
    // The table stays where it was.
    CursorPosChanged();
    // The search may have moved the engine cursor; this sets it back to the active record, which
    // works only after CursorPosChanged has made the move known.
    UpdateCursorPos();
    return false;
  }
  ShowFoundRecord();
  DoAfterScroll();
  return true;
}

void TTable::FindNearest(const std::vector<std::string>& KeyValues) {
  DoBeforeScroll();
  bool Exact;
  const Integer R = SearchKey(KeyValues, Exact);
  // Past the last key there is no following record, so the nearest one is the last.
  if (R == VmxCode::RecordNotFound) {
    Last();
    return;
  }
  if (R < 0)
    RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Searching key in %s", {Name()}, static_cast<SmallInt>(R));
  // A record the filters reject gives way to the next one they accept.
  FCrack = 0;
  CursorPosChanged();
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

// Replaces the whole key list and marks it changed. GotoKey and GotoNearest use the lookup list,
// ApplyRange the two range lists.
void TTable::SetKeyBuffer(TKeyIndex Index, const std::vector<std::string>& Values) {
  FKeys[Index] = Values;
  FKeyModified[Index] = true;
}

bool TTable::GotoKey() { return FindKey(FKeys[kiLookup]); }
void TTable::GotoNearest() { FindNearest(FKeys[kiLookup]); }

// Passes the stored start and end keys to the engine. An engine error raises before the flags
// change, so the range is not marked as active by mistake.
void TTable::ApplyRange() {
  CheckBrowseMode();
  if (IndexName().empty()) DatabaseErrorFmt("%s: No index currently active", {Name()});
  auto Joined = [](const std::vector<std::string>& V) {
    std::string S;
    for (size_t I = 0; I < V.size(); ++I) S += (I ? "," : "") + V[I];
    return S;
  };
  const std::string Low = Joined(FKeys[kiRangeStart]), High = Joined(FKeys[kiRangeEnd]);
  const SmallInt R = VmxSetKeyRange(Cursor(), Low.c_str(), High.c_str());
  if (R < 0) RaiseDatabaseErrorFmt(GetDatabase()->Session(), "Setting range on %s", {Name()}, R);
  FRangeActive = !Low.empty();
  FKeyModified[kiRangeStart] = FKeyModified[kiRangeEnd] = false;
  // The current record may lie outside the new range, so the table moves to the first one inside
  // it.
  First();
}

void TTable::SetRange(const std::vector<std::string>& StartValues, const std::vector<std::string>& EndValues) {
  SetRangeStart(StartValues);
  SetRangeEnd(EndValues);
  ApplyRange();
}

// Forgets the stored keys even when no range is in force. The engine is told, by two empty
// strings, only when a range is active and the cursor is open.
void TTable::CancelRange() {
  FKeys[kiRangeStart].clear();
  FKeys[kiRangeEnd].clear();
  FKeyModified[kiRangeStart] = FKeyModified[kiRangeEnd] = false;
  if (!FRangeActive || Cursor() <= 0) {
    FRangeActive = false;
    return;
  }
  CheckBrowseMode();
  VmxSetKeyRange(Cursor(), "", "");
  FRangeActive = false;
  First();
}

void TTable::InternalClose() {
  // A range ends with the cursor, but FKeys is kept, so ApplyRange can set the same range after
  // reopening.
  FRangeActive = false;
  TDBDataSetOn<TVmxTable>::InternalClose();
}

Integer TTable::DeleteTableFiles() {
  TVmxDatabase* D = GetDatabase();
  // Opens the database if needed, as the deletion works in its session, and leaves it open.
  if (!D->Connected()) D->Open();
  const std::string File = FileName();
  // The engine answers one code for every failure: a table that is not there is told apart first.
  if (!FileExists(File)) return DBIERR::NOSUCHTABLE;
  return VmxDeleteTable(D->Session(), File.c_str(), "", 0);
}

// ---- Stored procedure -----------------------------------------------------------------------------------

void TStoredProc::OpenEngineCursor() { DatabaseError(ResultText(DBIERR::PROCNOTSUPPORTED)); }

// Executing a stored procedure raises, just as opening its cursor does.
void TStoredProc::ExecProc() { DatabaseError(ResultText(DBIERR::PROCNOTSUPPORTED)); }

// ---- Session ----------------------------------------------------------------------------------------------

namespace {

// Null both for an unknown name and for a database of another class, so callers must test the
// result.
TVmxDatabase* DatabaseNamed(const std::string& Name) {
  const Integer I = FindDatabaseIndex(Name, nullptr);
  if (I < 0) return nullptr;
  return dynamic_cast<TVmxDatabase*>(DatabaseList().GetItem(I));
}

}  // namespace

std::string TSession::PrivateDir(const std::string& DatabaseName) const {
  TVmxDatabase* D = DatabaseNamed(DatabaseName);
  // An unknown name falls back to the default database; without one the result is empty.
  if (!D) D = TVmxDatabase::Default();
  return D ? D->PrivateDir() : std::string();
}

bool TSession::GetPassword(const std::string& DatabaseName, const std::string& TableName,
                           std::string& Password) const {
  TVmxDatabase* D = DatabaseNamed(DatabaseName);
  if (!D) D = TVmxDatabase::Default();
  // Without a handler the answer is False and Password stays as it was. Otherwise the handler
  // fills Password, and its Retry, False unless it sets it, becomes the result.
  if (!D || !D->OnPassword) return false;
  Integer Key = 0;
  bool Retry = false;
  D->OnPassword(D, TableName, Password, Key, Retry);
  return Retry;
}

std::string TSession::AliasPath(const std::string& DatabaseName) const {
  if (DatabaseName.empty()) return "";
  // Unlike PrivateDir, an unknown name does not fall back to the default database but gives an
  // empty path.
  TVmxDatabase* D = DatabaseNamed(DatabaseName);
  return D ? D->Directory() : std::string();
}

// The session is created at the first call, so static initializers elsewhere can use it too, and
// it lives until the program ends.
TSession& Session() {
  static TSession S;
  return S;
}
