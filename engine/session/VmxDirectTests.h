// A condition of one table that is nothing but comparisons of a field with a constant, joined by
// AND, tested on the bytes of the table's current record without the interpreter: the same answers
// as the interpreter gives, without decoding the condition's code and the field values per row.
// Used by the walks that test many rows against one condition: a statement's plan over one table
// and a browser's filter and mark scans (which a live query's result is).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/session/VmxSession.h"

class TVmxDirectTests {
 public:
  // Takes Code, compiled for the table of Slot in Session: true when the condition is such
  // comparisons only (and tests are kept), false (no tests) for any other condition.
  bool Compile(TVmxSession& Session, Byte Slot, const std::string& Code);
  void Clear() { FTests.clear(); }
  bool Empty() const { return FTests.empty(); }
  // The condition holds for the record in the table's record buffer. Texts compare with the
  // session's present comparison flags, as the interpreter's do.
  bool Hold();

 private:
  // One comparison of a field of the table with a constant.
  struct TTest {
    TVmxRelation* Relation = nullptr;
    int FieldNo = 0;
    Byte Op = 0;
    bool Text = false;
    Double Number = 0;
    std::u16string Constant;  // with its caret part swapped, as the comparison sees it
    // The answers for the last few texts met, by their stored characters: a column mostly holds
    // few distinct values, and within one walk the same characters always give the same answer.
    static constexpr int Remembered = 8;
    std::array<std::string, Remembered> SeenText;
    std::array<bool, Remembered> SeenHolds{};
    int SeenCount = 0, SeenNext = 0;
  };
  TVmxSession* FSession = nullptr;
  std::vector<TTest> FTests;
  std::u16string FFieldText;  // a test's field text, kept to spare an allocation per row
};
