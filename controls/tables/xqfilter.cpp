/*
 * Compiles a text condition into the engine's filter block and installs filters on a table's
 * cursor. ParseFilterText runs TFilterParser, which turns the text by recursive descent into a
 * tree of TNode and types constants by the field to their left, and then TFilterCompiler, which
 * lays the tree out as header, node records and literal bytes. ApplyTableFilter compiles first and
 * swaps the installed filter afterwards; InstallFilterCallback does the swap for a callback
 * function. Both keep the filter's handle in the caller's variable, where 0 means none.
 */
#include "controls/tables/xqfilter.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "controls/tables/xqStacks.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Operator codes of the block.
Integer OperatorCode(const std::string& Op) {
  if (Op == "=") return 3;
  if (Op == "<>") return 4;
  if (Op == ">") return 5;
  if (Op == "<") return 6;
  if (Op == ">=") return 7;
  if (Op == "<=") return 8;
  if (SameText(Op, "AND")) return 10;
  if (SameText(Op, "OR")) return 11;
  if (Op == "-") return 15;
  if (Op == "+") return 16;
  if (Op == "*") return 18;
  // Of the operators the parser builds nodes for, "/" is the one left.
  return 19;
}

bool IsNameStart(unsigned char C) {
  return std::strchr("!#$*+-/@_`", C) != nullptr || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C >= 146;
}
// Blanks and arithmetic signs belong to names, so "Last Name" and "A-B" are each one token.
bool IsNameChar(unsigned char C) { return IsNameStart(C) || C == ' ' || (C >= '0' && C <= '9'); }
bool IsComparisonChar(char C) { return C == '<' || C == '=' || C == '>'; }

// Whether the text at At starts with the word AND or OR followed by a blank, "(" or its end.
bool LogicalWordAt(const std::string& Text, size_t At) {
  for (const char* Word : {"AND", "OR"}) {
    const size_t N = std::strlen(Word);
    if (Text.size() - At < N || !SameText(Text.substr(At, N), Word)) continue;
    // The character after the word decides: in "New Orleans" the OR is followed by l and stays
    // part of the name.
    if (At + N == Text.size() || Text[At + N] == ' ' || Text[At + N] == '\t' || Text[At + N] == '(') return true;
  }
  return false;
}

// The parser's state, one per parse: a timer may start another parse while the field-not-found
// warning runs its modal loop.
class TFilterParser {
 public:
  TFilterParser(const std::string& Text, TDataSet* Table) : FText(Text), FTable(Table) {}
  // Frees what a failed parse leaves; after a successful one the root has been popped and belongs
  // to the caller.
  ~TFilterParser() {
    while (TNode* N = FNodes.Pop()) delete N;
  }

  // The root of the tree for the whole text, or nil when it does not parse.
  TNode* Parse() {
    if (!Expression()) return nullptr;
    SkipBlanks();
    // Text left after a complete expression refuses the condition.
    if (FPos != FText.size() || FNodes.Count() != 1) return nullptr;
    return FNodes.Pop();
  }

 private:
  // ---- scanner ----
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }

  // The next token without consuming it; empty when there is none. Logical: AND and OR are
  // expected here.
  std::string Peek(bool Logical) {
    SkipBlanks();
    FTokenEnd = FPos;
    if (FPos >= FText.size()) return "";
    const char C = FText[FPos];
    if (C == '(' || C == ')') {
      FTokenEnd = FPos + 1;
      return std::string(1, C);
    }
    if (IsComparisonChar(C)) {
      // Two comparison characters in a row form one token, so "=<" is read whole here and refused
      // by Relation.
      FTokenEnd = FPos + (FPos + 1 < FText.size() && IsComparisonChar(FText[FPos + 1]) ? 2 : 1);
      return FText.substr(FPos, FTokenEnd - FPos);
    }
    // AND and OR are looked for just after a complete relation. Elsewhere the same letters may
    // begin a name, as in "Order = 5".
    if (Logical) {
      for (const char* Word : {"AND", "OR"}) {
        const size_t N = std::strlen(Word);
        if (FText.size() - FPos >= N && SameText(FText.substr(FPos, N), Word)) {
          FTokenEnd = FPos + N;
          return FText.substr(FPos, N);
        }
      }
    }
    if (IsNameStart(static_cast<unsigned char>(C))) {
      size_t E = FPos + 1;
      while (E < FText.size() && IsNameChar(static_cast<unsigned char>(FText[E]))) {
        // A name ends before a blank-separated AND or OR.
        if (FText[E] == ' ') {
          // In "New York AND State = NY" the scan passes the first blank, since Y follows, and
          // stops at the blank before AND, giving "New York".
          size_t W = E;
          while (W < FText.size() && FText[W] == ' ') ++W;
          if (W < FText.size() && LogicalWordAt(FText, W)) break;
        }
        ++E;
      }
      // The end keeps the trailing blanks that the returned text loses: for "City = 1" the token
      // is "City" and the next scan starts at "=".
      FTokenEnd = E;
      size_t End = E;
      while (End > FPos && FText[End - 1] == ' ') --End;
      return FText.substr(FPos, End - FPos);
    }
    const char Sep = FormatSettings.DecimalSeparator;
    if (C == '-' || std::isdigit(static_cast<unsigned char>(C))) {
      size_t E = FPos + (C == '-' ? 1 : 0);
      while (E < FText.size() && std::isdigit(static_cast<unsigned char>(FText[E]))) ++E;
      // With a point as the separator 3.5 is one number. A date such as 1/2/2020 needs quotes:
      // unquoted, the number stops after 1 and the rest makes Parse refuse the text.
      if (E < FText.size() && FText[E] == Sep) {
        ++E;
        while (E < FText.size() && std::isdigit(static_cast<unsigned char>(FText[E]))) ++E;
      }
      FTokenEnd = E;
      return FText.substr(FPos, E - FPos);
    }
    if (C == '"') {
      const size_t Close = FText.find('"', FPos + 1);
      if (Close == std::string::npos) return "";
      FTokenEnd = Close + 1;
      return FText.substr(FPos, FTokenEnd - FPos);
    }
    return "";
  }

  void Accept(const std::string& Token) {
    FSymbols.Push(Token);
    // Uses the end found by the latest Peek, so no other Peek may come between the two.
    FPos = FTokenEnd;
  }

  // ---- parser ----
  bool Expression() {
    if (!Relation()) return false;
    // AND and OR rank equally and group from the left: A = 1 OR B = 2 AND C = 3 is read as (A = 1
    // OR B = 2) AND C = 3.
    for (;;) {
      const std::string T = Peek(true);
      if (!SameText(T, "AND") && !SameText(T, "OR")) return true;
      Accept(T);
      if (!Relation()) return false;
      if (!Reduce(1, T)) return false;
    }
  }

  bool Relation() {
    if (!Sum()) return false;
    const std::string T = Peek(false);
    if (T.empty() || !IsComparisonChar(T[0])) return true;
    if (T != "<" && T != "<>" && T != "<=" && T != ">=" && T != "=" && T != ">") return false;
    Accept(T);
    if (!Sum()) return false;
    return Reduce(0, T);
  }

  bool Sum() {
    if (!Term()) return false;
    for (;;) {
      const std::string T = Peek(false);
      if (T != "+" && T != "-") return true;
      Accept(T);
      if (!Term()) return false;
      if (!Reduce(2, T)) return false;
    }
  }

  // A term's right side is a term again, as the grammar has it, but the node is built over the
  // left term and the next factor, so that 8 / 4 / 2 is (8 / 4) / 2.
  bool Term() {
    if (!Factor()) return false;
    for (;;) {
      const std::string T = Peek(false);
      if (T != "*" && T != "/") return true;
      Accept(T);
      if (!Factor()) return false;
      if (!Reduce(2, T)) return false;
    }
  }

  bool Factor() {
    const std::string T = Peek(false);
    if (T == "(") {
      Accept(T);
      if (!Expression()) return false;
      if (Peek(false) != ")") return false;
      Accept(")");
      // Of "(", the inner expression and ")" one symbol remains, so the group counts as one
      // operand when Reduce pops its three.
      FSymbols.Pop();
      FSymbols.Pop();
      return true;
    }
    if (T.empty() || T == ")" || IsComparisonChar(T[0])) return false;
    Accept(T);
    auto* N = new TNode;
    N->NodeKind = 3;
    N->TokenText = T;
    FNodes.Push(N);
    return true;
  }

  // Builds an operator node of Kind over the two topmost nodes.
  bool Reduce(Integer Kind, const std::string& Op) {
    FSymbols.Pop();
    FSymbols.Pop();
    FSymbols.Pop();
    FSymbols.Push(Kind == 0 ? "relation" : Kind == 1 ? "expression" : "sum");
    TNode* Right = FNodes.Pop();
    TNode* Left = FNodes.Pop();
    auto* N = new TNode;
    N->NodeKind = Kind;
    N->TokenText = Op;
    N->LeftChild = Left;
    N->RightChild = Right;
    // Pushed before the checks, so that the parser's destructor frees it if they fail.
    FNodes.Push(N);
    if (!Left || !Right) return false;
    // A leaf on the left must be a field of the table: City = Paris is accepted, while Paris =
    // City is refused unless a field is called Paris. With no table every name is refused.
    if (Left->NodeKind != 3) return true;
    TField* Field = FTable ? FTable->FindField(Left->TokenText) : nullptr;
    if (!Field) {
      MessageDlg(Left->TokenText + "\r" + "Field not found in Table. ", mtWarning, mbOK, 0);
      return false;
    }
    if (Right->NodeKind == 3) {
      // The right leaf takes its type from the left field, so Paris becomes a text constant when
      // City is a string field. Type 0, for field types not listed, makes it a field name in
      // OperandLiteral.
      Right->OperandType = OperandTypeOf(Field->DataType());
      if (Right->OperandType == 8) Right->BcdScale = Field->Size();
    }
    return true;
  }

  static Integer OperandTypeOf(TFieldType T) {
    // These numbers are the cases of OperandLiteral, not the data types written to the block:
    // ftInteger gives 7 here and 6 there.
    switch (T) {
      case ftString: return 1;
      case ftSmallint: case ftWord: return 9;
      case ftInteger: case ftAutoInc: return 7;
      case ftBoolean: return 6;
      case ftFloat: case ftCurrency: return 2;
      case ftBCD: return 8;
      case ftDate: return 4;
      case ftTime: return 5;
      case ftDateTime: return 3;
      default: return 0;
    }
  }

  const std::string FText;
  TDataSet* FTable;
  size_t FPos = 0;
  size_t FTokenEnd = 0;
  TStackStr FSymbols;
  TStackPtr FNodes;
};

// ---- compiler ----

Integer CountNodes(const TNode* N) { return N ? 1 + CountNodes(N->LeftChild) + CountNodes(N->RightChild) : 0; }

// The operand's text as a constant: quotes off a quoted text, trailing blanks off any other.
std::string ConstantText(const TNode& N) {
  const std::string& T = N.TokenText;
  // Quotes protect blanks: a blank at the end of the text stays inside quotes and is cut without
  // them.
  if (!T.empty() && T[0] == '"') return T.size() >= 2 ? T.substr(1, T.size() - 2) : std::string();
  return TrimRight(T);
}

// The literal bytes of an operand: the field name or the constant's data. False when a constant
// cannot be held (a text longer than 255 characters, a value beyond the BCD's digits); a text
// that does not convert raises the conversion error.
bool OperandLiteral(const TNode& N, Integer& DataType, std::vector<Byte>& Data) {
  Data.clear();
  auto Put = [&](UInt64 V, int Bytes) { AppendLE(Data, V, Bytes); };
  switch (N.OperandType) {
    case 0: {
      DataType = 0;
      Data.assign(N.TokenText.begin(), N.TokenText.end());
      Data.push_back(0);
      return true;
    }
    case 1: {
      const std::string T = ConstantText(N);
      if (T.size() > 255) return false;
      DataType = 1;
      Data.assign(T.begin(), T.end());
      Data.push_back(0);
      return true;
    }
    case 2: {
      DataType = 7;
      Data.resize(8);
      DoubleToLE(StrToFloat(N.TokenText), Data.data());
      return true;
    }
    case 3: {
      const std::string T = ConstantText(N);
      const TDateTime D = T.find(' ') == std::string::npos ? StrToDate(T) : StrToDateTime(T);
      const TTimeStamp S = DateTimeToTimeStamp(D);
      DataType = 11;
      Data.resize(8);
      // Milliseconds from day number and time of day: day 2 with Time 1000 gives 172801000.
      DoubleToLE(static_cast<double>(S.Date) * 86400000.0 + S.Time, Data.data());
      return true;
    }
    case 4: {
      const TDateTime D = std::round(StrToDate(ConstantText(N)));
      DataType = 2;
      Put(static_cast<UInt64>(static_cast<uint32_t>(DateTimeToTimeStamp(D).Date)), 4);
      return true;
    }
    case 5: {
      DataType = 10;
      Put(static_cast<UInt64>(static_cast<uint32_t>(DateTimeToTimeStamp(StrToTime(ConstantText(N))).Time)), 4);
      return true;
    }
    case 6: {
      const std::string T = ConstantText(N);
      DataType = 4;
      // The first letter decides: "True" and "t" store 0xFFFF; anything else, empty text included,
      // stores 0.
      Put(!T.empty() && (T[0] == 'T' || T[0] == 't') ? 0xFFFF : 0, 2);
      return true;
    }
    case 7:
      DataType = 6;
      Put(static_cast<UInt64>(static_cast<uint32_t>(StrToInt(N.TokenText))), 4);
      return true;
    case 8: {
      DataType = 8;
      Data.resize(BcdSize);
      return FloatToBcd(StrToFloat(N.TokenText), 32, N.BcdScale, Data.data());
    }
    default:
      DataType = 5;
      // Keeps the low 16 bits, so -1 is stored as 0xFFFF.
      Put(static_cast<UInt64>(static_cast<uint32_t>(StrToInt(N.TokenText))) & 0xFFFF, 2);
      return true;
  }
}

class TFilterCompiler {
 public:
  std::optional<std::vector<Byte>> Compile(TNode* Root) {
    const Integer Count = CountNodes(Root);
    // The literals are made and counted before anything is written.
    Integer LiteralBytes = 0;
    // Checked before writing, because Write copies literals into the block without a bounds test.
    if (!Literals(Root, LiteralBytes) || LiteralBytes > FilterLiteralRoom) return std::nullopt;
    // For City = Paris, 3 nodes take 42 bytes after the 10 of the header, so the literals start at
    // 52. The room behind is reserved in full and zero-filled.
    FBlock.assign(static_cast<size_t>(Count * 14 + 10 + FilterLiteralRoom), 0);
    FLiteralStart = Count * 14 + 10;
    FSlot = Count - 1;
    Write(Root);
    Byte* H = FBlock.data();
    PutLE(H, 1, 2);
    // The size in the header counts the bytes used, not those reserved: "City" and "Paris" with
    // their zero bytes take 5 + 6, so 52 + 11 = 63.
    PutLE(H + 2, static_cast<UInt64>(FLiteralStart + FLiteralOffset), 2);
    PutLE(H + 4, static_cast<UInt64>(Count), 2);
    PutLE(H + 6, 10, 2);
    PutLE(H + 8, static_cast<UInt64>(FLiteralStart), 2);
    return std::move(FBlock);
  }

 private:
  struct TLiteral {
    Integer DataType = 0;
    std::vector<Byte> Data;
  };

  bool Literals(TNode* N, Integer& Bytes) {
    if (!N) return true;
    // Left before right, the same order as Write, which takes the literals by position.
    if (!Literals(N->LeftChild, Bytes) || !Literals(N->RightChild, Bytes)) return false;
    if (N->NodeKind != 3) return true;
    TLiteral L;
    if (!OperandLiteral(*N, L.DataType, L.Data)) return false;
    Bytes += static_cast<Integer>(L.Data.size());
    FLiterals.push_back(std::move(L));
    return true;
  }

  void Write(TNode* N) {
    if (N->NodeKind != 3) {
      // Children come first because the parent's record holds their offsets. Slots are handed out
      // from the last down, so for three nodes the left one lands at 28, the right at 14 and the
      // root at 0.
      Write(N->LeftChild);
      Write(N->RightChild);
    }
    N->NodeOffset = FSlot * 14;
    --FSlot;
    Byte* P = FBlock.data() + 10 + N->NodeOffset;
    if (N->NodeKind != 3) {
      PutLE(P, 2, 4);
      PutLE(P + 4, static_cast<UInt64>(OperatorCode(N->TokenText)), 4);
      PutLE(P + 8, static_cast<UInt64>(N->LeftChild->NodeOffset), 2);
      PutLE(P + 10, static_cast<UInt64>(N->RightChild->NodeOffset), 2);
      return;
    }
    const TLiteral& L = FLiterals[FNextLiteral++];
    std::memcpy(FBlock.data() + FLiteralStart + FLiteralOffset, L.Data.data(), L.Data.size());
    if (N->OperandType == 0) {
      PutLE(P, 4, 4);
      PutLE(P + 4, 13, 4);
      // Counts field references from 1; a field named twice gets two numbers and two copies of its
      // name.
      PutLE(P + 8, static_cast<UInt64>(++FFieldNumber), 2);
      PutLE(P + 10, static_cast<UInt64>(FLiteralOffset), 2);
    } else {
      PutLE(P, 5, 4);
      PutLE(P + 4, 14, 4);
      PutLE(P + 8, static_cast<UInt64>(L.DataType), 2);
      PutLE(P + 10, L.Data.size(), 2);
      PutLE(P + 12, static_cast<UInt64>(FLiteralOffset), 2);
    }
    FLiteralOffset += static_cast<Integer>(L.Data.size());
  }

  std::vector<Byte> FBlock;
  std::vector<TLiteral> FLiterals;
  size_t FNextLiteral = 0;
  Integer FLiteralStart = 0;
  Integer FLiteralOffset = 0;
  Integer FSlot = 0;
  Integer FFieldNumber = 0;
};

TBDEDataSet* LayerOf(TDataSet* DataSet) { return dynamic_cast<TBDEDataSet*>(DataSet); }

}  // namespace

std::optional<std::vector<Byte>> ParseFilterText(const std::string& Text, TDataSet* Table) {
  TFilterParser Parser(Text, Table);
  std::unique_ptr<TNode> Root(Parser.Parse());
  if (!Root) return std::nullopt;
  // A fresh compiler for each condition, because Compile does not reset its literal list and
  // counters. A constant that cannot be converted raises from here instead of giving nullopt.
  return TFilterCompiler().Compile(Root.get());
}

void DropFilter(TDataSet* DataSet, hDBIFilter& FilterHandle) {
  if (FilterHandle == 0) return;
  if (TBDEDataSet* L = LayerOf(DataSet)) {
    L->DeactivateFilter(FilterHandle);
    L->DropFilter(FilterHandle);
  }
  FilterHandle = 0;
}

bool ApplyTableFilter(const std::string& Text, TTable* Table, hDBIFilter& FilterHandle, bool Opening) {
  // A closed table has no cursor to filter, so the call succeeds with no handle, unless the table
  // is just being opened.
  if (!Table->Active() && !Opening) {
    FilterHandle = 0;
    return true;
  }
  if (!Text.empty()) {
    // A condition that does not parse leaves the filter in force as it is, its handle kept so that
    // it can still be dropped.
    std::optional<std::vector<Byte>> Block = ParseFilterText(Text, Table);
    if (!Block) return false;
    DropFilter(Table, FilterHandle);
    if (Table->AddFilter(0, 1, false, &*Block, {}, FilterHandle) != 0) {
      FilterHandle = 0;
      return false;
    }
    Table->ActivateFilter(FilterHandle);
  } else {
    DropFilter(Table, FilterHandle);
  }
  if (Table->Active()) Table->Refresh();
  return true;
}

bool InstallFilterCallback(const pfDBIFilter& Callback, TDataSet* DataSet, hDBIFilter& FilterHandle) {
  DropFilter(DataSet, FilterHandle);
  TBDEDataSet* L = LayerOf(DataSet);
  bool Result = true;
  // An empty callback removes the old filter and installs none.
  if (Callback) {
    if (!L || L->DataSet()->Cursor() <= 0) return false;
    // The data set's address goes along with the callback as an integer; ApplyTableFilter, having
    // no callback, passes 0.
    if (L->AddFilter(reinterpret_cast<intptr_t>(DataSet), 1, false, nullptr, Callback, FilterHandle) != 0) {
      FilterHandle = 0;
      Result = false;
    } else {
      L->ActivateFilter(FilterHandle);
    }
  }
  if (DataSet->Active()) {
    auto* T = dynamic_cast<TTable*>(DataSet);
    // A table with an index is refreshed; otherwise the cursor is set to the current record and
    // the buffers are read again from there, so that the filter shows at once.
    if (T && T->IndexFieldCount() > 0) {
      DataSet->Refresh();
    } else {
      DataSet->UpdateCursorPos();
      DataSet->Resync(TResyncMode{});
    }
  }
  return Result;
}
