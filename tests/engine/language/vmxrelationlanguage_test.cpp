// The language over real tables: expression keys, formula fields, index key texts and
// conditions evaluated against relations through the relation-list table access.
#include "engine/language/VmxRelationLanguage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/language/VmxCursorHooks.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelationList.h"
#include "framework/os/CodePage.h"
#include "framework/os/System.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;

// Sets up the variables factory before any session's services exist.
struct TFactoryFirst {
  TFactoryFirst() { InstallVmxVariablesFactory(); }
};

class RelationLanguageTest : public ::testing::Test {
 protected:
  RelationLanguageTest() : Session(1, 1), Tables(1, &Session.Services) { InstallLanguage(Session.Services); }
  void SetUp() override {
    NoLockerThread = true;
    Dir = testsupport::MakeTestFolder("h_lang2_") + "/";
    Path = Dir + "People.dat";
  }
  void TearDown() override {
    while (!Open.empty()) {
      Session.Close(Open.back());
      Open.pop_back();
    }
    fs::remove_all(Dir);
  }

  TVmxRelation* OpenPeople() {
    EXPECT_EQ(CreatePeopleTable(Session, Path), 0);
    TVmxRelation* r = Session.Open(Path);
    if (r != nullptr) Open.push_back(r);
    return r;
  }
  // Compiles Text for the relation's table; the code, empty when it does not compile.
  std::string Code(TVmxRelation& R, const std::string& Text) {
    TVmxTableSet used = 0;
    std::string code;
    Tables.SetCurrentSlot(Tables.HandleOfSlot(R.Slot));
    EXPECT_EQ(Session.Services.Coder->Compile(0, Tables.HandleOfSlot(R.Slot), Cp1252ToUtf16(Text), used, code), 0)
        << Text;
    return code;
  }
  TVmxVariant Eval(TVmxRelation& R, const std::string& Text, SmallInt& Err) {
    const std::string code = Code(R, Text);
    TVmxVariant v;
    Word level = 0;
    Integer pos = 1;
    Err = Session.Services.Solver->Evaluate(0, code, level, v, -1, nullptr, ModeFull, pos);
    return v;
  }

  TFactoryFirst Factory;
  TSession Session;
  TVmxRelationTables Tables;
  std::vector<TVmxRelation*> Open;
  std::string Dir, Path;
};

TEST_F(RelationLanguageTest, ExpressionKeysFollowAppendsPostsAndDeletes) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  // Ordered by a computed number (department first, then the name's length) and by an upper-cased
  // text, so that neither order is the order of any stored field.
  const Integer computed = r->CreateIndex("Computed", "(Dept * 100 + Length(Name))", false);
  const Integer upper = r->CreateIndex("Upper", "(Upper(Name))", false);
  ASSERT_GT(computed, 0);
  ASSERT_GT(upper, 0);
  EXPECT_TRUE(r->Indexes[std::size_t(computed)]->Description.KeyDesc.IsExpression());
  const char* people[] = {"karl", "Anna", "zoe", "Bertram", "eva", "Mia"};
  const Integer depts[] = {2, 1, 1, 2, 3, 1};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(AddPerson(*r, people[i], depts[i]), 0);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  EXPECT_EQ(NamesInOrder(*r, computed), (std::vector<std::string>{"zoe", "Mia", "Anna", "karl", "Bertram", "eva"}));
  EXPECT_EQ(NamesInOrder(*r, upper), (std::vector<std::string>{"Anna", "Bertram", "eva", "karl", "Mia", "zoe"}));

  // A post that changes the name moves the record in both expression indexes.
  ASSERT_EQ(r->GoToRecord(3), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  SetPerson(*r, "alexander", 0);
  bool keyChanged = false;
  ASSERT_EQ(r->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  EXPECT_EQ(NamesInOrder(*r, computed).front(), "alexander");
  EXPECT_EQ(NamesInOrder(*r, upper).front(), "alexander");

  // A delete moves the last record into the gap: its keys must follow it.
  ASSERT_EQ(r->GoToRecord(2), 0);
  bool moved = false;
  ASSERT_EQ(r->DeleteRecord(true, true, moved, 0), 0);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  EXPECT_EQ(NamesInOrder(*r, upper), (std::vector<std::string>{"alexander", "Bertram", "eva", "karl", "Mia"}));

  // Reopened, the index is found by its key text and still in step.
  Session.Close(r);
  Open.clear();
  r = Session.Open(Path);
  ASSERT_NE(r, nullptr);
  Open.push_back(r);
  ASSERT_EQ(AddPerson(*r, "Al", 0), 0);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  EXPECT_EQ(NamesInOrder(*r, computed).front(), "Al");
}

TEST_F(RelationLanguageTest, FloatIndexesOrderByValueWithNegativesAndNulls) {
  // Little-endian doubles compared byte by byte put 2 before 3 before 1 and every negative after
  // the positives; an index must order by value.
  TVmxRelation* r = Session.NewRelation(Dir + "Rates.dat");
  ASSERT_EQ(r->DataFile->AddField("Rate", vftFloat, 0, vffNullMarker, "", ""), 0);
  ASSERT_EQ(r->CreateFiles(), 0);
  Session.Close(r);
  r = Session.Open(Dir + "Rates.dat");
  ASSERT_NE(r, nullptr);
  Open.push_back(r);
  const Integer up = r->CreateIndex("Up", "$Rate", false);
  const Integer down = r->CreateIndex("Down", "-$Rate", false);
  ASSERT_GT(up, 0);
  ASSERT_GT(down, 0);
  // Added after the indexes were built and before a rebuild: both paths must give the same order.
  for (const char* t : {"2", "3", "1", "-7", "", "0", "-10", "-300", "256"}) {
    r->DataFile->ClearRecord();
    if (*t != 0) {
      ASSERT_EQ(r->DataFile->SetFieldText(r->RecordBuffer(), 1, t), 0) << t;
    }
    ASSERT_EQ(r->AppendRecord(true, 0), 0);
  }
  auto inOrder = [&](Integer Index) {
    std::vector<std::string> texts;
    r->SetAccessOrder(SmallInt(Index), 3);
    SmallInt st = 0;
    for (Integer n = r->FirstLastRecNo(true, st); st == 0 && texts.size() < 20; n = r->NextPriorRecNo(true, st)) {
      EXPECT_EQ(r->GoToRecord(n), 0);
      std::string t;
      r->DataFile->GetFieldText(r->RecordBuffer(), 1, 40, t);
      texts.push_back(t);
    }
    r->SetAccessOrder(-1, 0);
    return texts;
  };
  const std::vector<std::string> ascending{"", "-300", "-10", "-7", "0", "1", "2", "3", "256"};
  EXPECT_EQ(inOrder(up), ascending);
  EXPECT_EQ(inOrder(down), (std::vector<std::string>{"256", "3", "2", "1", "0", "-7", "-10", "-300", ""}));
  ASSERT_EQ(r->RebuildIndexes(), 0);
  EXPECT_EQ(inOrder(up), ascending);
  EXPECT_EQ(CheckTableIntegrity(Dir + "Rates.dat"), "");
}

TEST_F(RelationLanguageTest, BadSpecificationsAreRefused) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  const char* bad[] = {
      "(Name +",                                          // incomplete expression
      "$Nope",                                            // no such field
      "$Note",                                            // a memo cannot be a key part
      "(Name + '0123456789012345678901234567890123')",    // expression text too long for the key
      "",                                                 // nothing
  };
  for (const char* spec : bad) {
    SCOPED_TRACE(spec);
    Session.Services.LastError = 0;
    EXPECT_EQ(r->CreateIndex("Bad", spec, false), 0);
    EXPECT_EQ(Session.Services.LastError, -98);
    EXPECT_FALSE(fs::exists(Dir + "Bad.ind"));
  }
  // A good one afterwards still works, with descending and width parts.
  EXPECT_GT(r->CreateIndex("Good", "-$Dept, $Name:5", false), 0);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A table with computed fields: Total = Qty * Price, Label = Name + '!', Double = Total * 2 (uses
// another computed field declared before the one it reads).
class FormulaTest : public RelationLanguageTest {
 protected:
  TVmxRelation* CreateShop(const std::string& LabelFormula, const std::string& TotalFormula) {
    TVmxRelation* r = Session.NewRelation(Dir + "Shop.dat");
    TVmxDataFile& d = *r->DataFile;
    d.Level = 3;
    EXPECT_EQ(d.AddField("Name", vftString, 20, 0, "", ""), 0);
    EXPECT_EQ(d.AddField("Qty", vftInteger, 0, 0, "", ""), 0);
    EXPECT_EQ(d.AddField("Price", vftFloat, 0, 0, "", ""), 0);
    EXPECT_EQ(d.AddField("Twice", vftFloat, 0, vffFormula, "", "Total * 2"), 0);
    EXPECT_EQ(d.AddField("Total", vftFloat, 0, vffFormula, "", TotalFormula), 0);
    EXPECT_EQ(d.AddField("Label", vftString, 30, vffFormula, "", LabelFormula), 0);
    EXPECT_EQ(r->CreateFiles(), 0);
    Session.Close(r);
    r = Session.Open(Dir + "Shop.dat");
    if (r != nullptr) Open.push_back(r);
    return r;
  }
  static double Real(TVmxRelation& R, int Column) {
    TVmxVariant v;
    R.GetFieldVariant(3, Column, v);
    return v.AsReal();
  }
  static std::string Text(TVmxRelation& R, int Column) {
    std::string s;
    R.DataFile->GetColumnString(R.RecordBuffer(), Column, s);
    return s;
  }
};

TEST_F(FormulaTest, ComputedFieldsSettleOverEachOther) {
  TVmxRelation* r = CreateShop("Name + '!'", "Qty * Price");
  ASSERT_NE(r, nullptr);
  r->DataFile->ClearRecord();
  r->DataFile->SetColumnString(r->RecordBuffer(), 1, "Pen");
  r->DataFile->SetColumnLongInt(r->RecordBuffer(), 2, 3);
  TVmxVariant price;
  VmxVarSetReal(price, 1.5);
  r->SetFieldVariant(3, price);
  EXPECT_EQ(r->CalcFormulaFields(nullptr, false), 0);
  EXPECT_DOUBLE_EQ(Real(*r, 5), 4.5);
  EXPECT_DOUBLE_EQ(Real(*r, 4), 9.0);  // computed from Total in a later round
  EXPECT_EQ(Text(*r, 6), "Pen!");

  // Appending with the values computed, then a change recomputed by the post.
  ASSERT_EQ(r->AppendRecord(true, 0), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
  r->DataFile->SetColumnLongInt(r->RecordBuffer(), 2, 10);
  bool keyChanged = false;
  ASSERT_EQ(r->PostRecord(old.data(), keyChanged, 0, true, true, true), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  EXPECT_DOUBLE_EQ(Real(*r, 5), 15.0);
  EXPECT_DOUBLE_EQ(Real(*r, 4), 30.0);
}

TEST_F(FormulaTest, FormulasThatFailAreReported) {
  struct Case {
    const char* Label;
    const char* Total;
    Integer Result;
  } cases[] = {
      {"Nope * 2", "Qty * Price", 25},        // does not compile
      {"Name +", "Qty * Price", 25},          // an operand is missing
      {"Name + '!'", "Qty Price", 25},        // an operator is missing
      {"Qty * 2", "Qty * Price", 44},         // a number for a text field is refused
      {"Name", "Name", 44},                   // a text for a number field is refused
      {"Name + '!'", "ToReal(Name)", 46},     // the interpreter's own error is kept
      {"Name + '!'", "Exp(Qty * 1000)", 0},   // an overflow stores zero and is no failure
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Label) + " / " + c.Total);
    fs::remove(Dir + "Shop.dat");
    TVmxRelation* r = CreateShop(c.Label, c.Total);
    ASSERT_NE(r, nullptr);
    r->DataFile->ClearRecord();
    r->DataFile->SetColumnString(r->RecordBuffer(), 1, "Pen");
    r->DataFile->SetColumnLongInt(r->RecordBuffer(), 2, 1);
    TVmxVariant seven;
    VmxVarSetReal(seven, 7);
    r->SetFieldVariant(5, seven);
    Session.Services.LastError = 0;
    EXPECT_EQ(r->CalcFormulaFields(nullptr, false), c.Result);
    if (c.Result != 0) EXPECT_EQ(Session.Services.LastError, -c.Result);
    else EXPECT_EQ(Real(*r, 5), 0.0);
    Session.Close(r);
    Open.clear();
  }
}

TEST_F(FormulaTest, FormulasRunInAVariablesContextOfTheirOwn) {
  TVmxRelation* r = CreateShop("Name + '!'", "{Part = Qty * Price} + 1");
  ASSERT_NE(r, nullptr);
  auto* vars = dynamic_cast<TVmxVariables*>(Session.Services.Variables);
  ASSERT_NE(vars, nullptr);
  // A script variable named like a field would win over the field; the formulas do not see it.
  const Word price = vars->CreateVariable("Price", nullptr, 0, 0, vtVarReal, 0, 0, 0);
  ASSERT_NE(price, 0);
  TVmxVariant hundred;
  VmxVarSetReal(hundred, 100);
  ASSERT_EQ(vars->AssignVariant(price, hundred, 0), 0);
  Tables.SetCurrentSlot(Tables.HandleOfSlot(r->Slot));
  r->DataFile->ClearRecord();
  r->DataFile->SetColumnLongInt(r->RecordBuffer(), 2, 2);
  TVmxVariant three;
  VmxVarSetReal(three, 3);
  r->SetFieldVariant(3, three);
  EXPECT_EQ(r->CalcFormulaFields(nullptr, false), 0);
  EXPECT_DOUBLE_EQ(Real(*r, 5), 7.0);
  EXPECT_DOUBLE_EQ(Real(*r, 4), 14.0);
  // The inline definition lived only as long as the calculation; the script's variable is back.
  EXPECT_EQ(vars->FindVariable("Part"), 0);
  EXPECT_EQ(vars->FindVariable("Price"), price);
}

TEST_F(RelationLanguageTest, ConditionsEvaluateOverTheRecordsOfATable) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  const char* people[] = {"Karl", "Anna", "Zoe", "Bert", "Eva"};
  const Integer depts[] = {2, 1, 1, 2, 1};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddPerson(*r, people[i], depts[i]), 0);

  // A scan in the table's own order, the condition tested on each record.
  struct Case {
    const char* Condition;
    std::vector<std::string> Names;
  } cases[] = {
      {"Dept = 1 and Name <> 'Anna'", {"Zoe", "Eva"}},
      {"Name like 'B*' or Id = 1", {"Karl", "Bert"}},
      {"not (Dept = 2)", {"Anna", "Zoe", "Eva"}},
      {"Length(Name) > 4", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Condition);
    const std::string code = Code(*r, c.Condition);
    std::vector<std::string> hits;
    SmallInt readError = 0;
    for (bool more = Tables.FirstRecord(r->Slot, readError); more; more = Tables.NextRecord(r->Slot, readError)) {
      Word level = 0;
      SmallInt e = 0;
      if (Session.Services.Solver->SolveCondition(code, ModeFull, level, e, -1, nullptr)) hits.push_back(NameOf(*r));
      EXPECT_EQ(e, 0);
    }
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(hits, c.Names);
  }

  // The scan of the current table behind Link feeds the aggregates compiled before it.
  const std::string maxId = Code(*r, "Max(Id)");
  SmallInt e = 0;
  EXPECT_EQ(Eval(*r, "Link(Dept = 2)", e).AsReal(), 1);
  EXPECT_EQ(e, 0);
  TVmxVariant v;
  Word level = 0;
  Integer pos = 1;
  EXPECT_EQ(Session.Services.Solver->Evaluate(0, maxId, level, v, -1, nullptr, ModeFull, pos), 0);
  EXPECT_EQ(v.AsReal(), 4);
  EXPECT_EQ(Eval(*r, "Link(Dept = 7)", e).AsReal(), 0);

  // Names and structure come from the table.
  EXPECT_EQ(Tables.FindRelation("PEOPLE"), r->Slot);
  EXPECT_EQ(Tables.FindRelation("people.dat"), r->Slot);
  EXPECT_EQ(Tables.FindRelation("Other"), 0);
  EXPECT_EQ(Tables.TableName(r->Slot), "People");
  EXPECT_EQ(Tables.FieldNoByName(r->Slot, "Dept"), 3);
  EXPECT_EQ(Tables.GetColumnType(r->Slot, 4), vftMemo);
  EXPECT_EQ(Tables.GetColumnType(r->Slot, 9), -1);
  EXPECT_EQ(Tables.FieldBytes(r->Slot, 2), 21);
}

TEST_F(RelationLanguageTest, ScriptWritesAFieldOfARecordAndItsKeysFollow) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  const Integer names = r->CreateIndex("Names", "$Name", false);
  ASSERT_GT(names, 0);
  for (const char* n : {"Karl", "Anna", "Zoe"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  ASSERT_EQ(r->GoToRecord(3), 0);
  TVmxVariant v;
  VmxVarSetWideStr(v, u"Aaron");
  EXPECT_EQ(Tables.WriteFieldOfRecord(r->Slot, 1, 2, v), 0);
  // The table's state is back on record 3.
  EXPECT_EQ(r->CurrentRecNo(), 3);
  EXPECT_EQ(NameOf(*r), "Zoe");
  EXPECT_EQ(NamesInOrder(*r, names), (std::vector<std::string>{"Aaron", "Anna", "Zoe"}));
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

TEST_F(RelationLanguageTest, TableFunctionsWorkOnTheTableInASlot) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Slot, 1);
  const Integer names = r->CreateIndex("Names", "$Name", false);
  ASSERT_GT(names, 0);
  for (const char* n : {"Karl", "Anna", "Zoe"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  Session.Services.Solver->ExecEnabled = true;
  struct Case {
    const char* Text;
    double Number;      // when Wide is null
    const char16_t* Wide;
    SmallInt Err;
  } cases[] = {
      {"FileSize(1)", 3, nullptr, 0},
      {"FirstRec(1)", 1, nullptr, 0},
      {"ReadRec(1, 2)", 2, nullptr, 0},
      {"RecNo(1)", 2, nullptr, 0},
      {"GetField(1, 2)", 0, u"Anna", 0},
      {"Label(1, 3)", 0, u"Dept", 0},
      {"GetType(1, 2)", 0, u"S 20", 0},
      {"GetType(1, 2, 2)", 0, u"S ", 0},
      {"GetType(1, 3)", 0, u"I", 0},
      {"MaxLabel(1)", 5, nullptr, 0},
      {"LabelNo(1, 'Dept')", 3, nullptr, 0},
      {"GetField(1, 9)", 0, u"", 14},
      {"FileSize(7)", 0, nullptr, 58},
      {"ReadRec(1, 9)", 0, nullptr, 2},  // no such record
      {"SetField(1, 2, 'Olga')", 0, nullptr, 0},
      {"WriteRec(1, 4)", 4, nullptr, 0},
      {"WriteRec(1, 0)", 0, nullptr, 49},
      {"FileSize(1)", 4, nullptr, 0},
      {"SetMark(1, 2)", 2, nullptr, 0},
      {"SetMark(1, 2)", 2, nullptr, 0},
      {"IsMark(1, 2) + 10 * IsMark(1, 3)", 1, nullptr, 0},
      {"NMarks(1)", 1, nullptr, 0},
      {"DelMark(1, 2)", 2, nullptr, 0},
      {"NMarks(1)", 0, nullptr, 0},
      {"Lock(1, 1, 1)", 1, nullptr, 0},
      {"Unlock(1, 1)", 1, nullptr, 0},
      {"DelRec(1, 1)", 1, nullptr, 0},
      {"FileSize(1)", 3, nullptr, 0},
      {"CurrentRecordId(1)", 4, nullptr, 0},
      // Index search: the record of the key, or of the next key unless the key must match.
      {"FindRec(1, 'Olga', 'Names')", 1, nullptr, 0},
      {"FindRec(1, 'B', 'Names')", 1, nullptr, 0},  // Olga, now record 1
      {"FindRec(1, 'B', 'Names', 1)", 0, nullptr, 0},
      {"FindRec(1, 'Olga', 'Nope')", 0, nullptr, 36},
      {"SetAuto(1, 0)", 5, nullptr, 0},
      {"GenIndex(1, 'Depts', '-$Dept')", 3, nullptr, 0},
      {"IndDef(1, 3)", 0, u"-Dept", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    SmallInt e = 0;
    const TVmxVariant v = Eval(*r, c.Text, e);
    EXPECT_EQ(e, c.Err);
    if (c.Err != 0) continue;
    if (c.Wide != nullptr) EXPECT_EQ(v.Text, std::u16string(c.Wide));
    else EXPECT_EQ(v.AsReal(), c.Number);
  }
  // Karl was deleted and the appended Olga moved into his place: the index followed.
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  EXPECT_EQ(NamesInOrder(*r, names), (std::vector<std::string>{"Anna", "Olga", "Zoe"}));

  // Not executing, a missing table is no error and the navigation functions yield 0.
  Session.Services.Solver->ExecEnabled = false;
  for (const char* text : {"FileSize(7)", "FirstRec(1)"}) {
    SCOPED_TRACE(text);
    SmallInt e = 0;
    EXPECT_EQ(Eval(*r, text, e).AsReal(), 0);
    EXPECT_LE(e, 0);
  }
}

// Runs a list of script expressions in order; a number or a text is expected of each, and an error.
struct TScriptStep {
  const char* Text;
  double Number;          // when Wide is null
  const char16_t* Wide;
  SmallInt Err;
};

class ScriptTablesTest : public RelationLanguageTest {
 protected:
  TVmxVariables& Vars() { return *dynamic_cast<TVmxVariables*>(Session.Services.Variables); }
  Word NewArray(const char* Name, SmallInt Type, Integer High) {
    TVmxDimDesc d;
    const Integer bounds[1] = {High};
    EXPECT_TRUE(MakeDimDesc(Type, bounds, 1, d));
    return Vars().CreateVariable(Name, &d, 0, 0, Type, 1, 0, 0);
  }
  void RunSteps(TVmxRelation& R, const std::vector<TScriptStep>& Steps) {
    for (const auto& c : Steps) {
      SCOPED_TRACE(c.Text);
      SmallInt e = 0;
      const TVmxVariant v = Eval(R, c.Text, e);
      EXPECT_EQ(e, c.Err) << EngineErrorArgument;
      if (c.Err != 0) continue;
      if (c.Wide != nullptr) EXPECT_EQ(v.Text, std::u16string(c.Wide));
      else EXPECT_EQ(v.AsReal(), c.Number);
    }
  }
};

TEST_F(ScriptTablesTest, MarksMoveBetweenTheTableAndVariables) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(AddPerson(*r, "P" + std::to_string(i), i), 0);
  ASSERT_NE(NewArray("nums", vtVarReal, 4), 0);
  ASSERT_NE(NewArray("names", vtVarString, 4), 0);
  ASSERT_NE(NewArray("bits", vtVarMarkSet, 63), 0);
  ASSERT_NE(Vars().CreateVariable("list", nullptr, 0, 0, vtVarRecordList, 0, 0, 0), 0);
  ASSERT_NE(Vars().CreateVariable("x", nullptr, 0, 0, vtVarReal, 0, 0, 0), 0);
  Session.Services.Solver->ExecEnabled = true;
  RunSteps(*r, {
      // A Real array marks its positive elements up to the first 0.
      {"nums[0] := 5", 5, nullptr, 0},
      {"nums[1] := 9", 9, nullptr, 0},
      {"nums[2] := 0", 0, nullptr, 0},
      {"nums[3] := 7", 7, nullptr, 0},
      {"PutMarks(1, nums)", 0, nullptr, 0},
      {"NMarks(1)", 2, nullptr, 0},
      {"IsMark(1, 5) + IsMark(1, 9) + IsMark(1, 7)", 2, nullptr, 0},
      // NotMarks: the array's records that were not marked become the marks.
      {"DelMarks(1)", 1, nullptr, 0},
      {"SetMark(1, 5)", 5, nullptr, 0},
      {"NotMarks(1, nums)", 0, nullptr, 0},
      {"NMarks(1) * 100 + IsMark(1, 9)", 101, nullptr, 0},
      {"nums[0] * 10 + nums[1]", -1, nullptr, 0},
      // AndMarks keeps the marks the array holds.
      {"SetMark(1, 3) + SetMark(1, 4)", 7, nullptr, 0},
      {"nums[0] := 3", 3, nullptr, 0},
      {"AndMarks(1, nums)", 0, nullptr, 0},
      {"NMarks(1) * 100 + IsMark(1, 3) * 10 + IsMark(1, 9)", 211, nullptr, 0},
      // Into a mark set and a record list, and back.
      {"GetMarks(1, bits)", 0, nullptr, 0},
      {"bits[3] + bits[9] + bits[4]", 2, nullptr, 0},
      {"GetMarks(1, list)", 0, nullptr, 0},
      {"DelMarks(1)", 1, nullptr, 0},
      {"PutMarks(1, list)", 0, nullptr, 0},
      {"NMarks(1) * 100 + IsMark(1, 3) * 10 + IsMark(1, 9)", 211, nullptr, 0},
      {"bits[6] := 1", 1, nullptr, 0},
      {"PutMarks(1, bits)", 0, nullptr, 0},  // a mark set replaces the marks
      {"NMarks(1) * 100 + IsMark(1, 6)", 301, nullptr, 0},
      // Wrong variables: the type as value, a missing variable as error.
      {"PutMarks(1, names)", 44, nullptr, 0},
      {"AndMarks(1, bits)", 44, nullptr, 0},
      {"GetMarks(1, x)", 44, nullptr, 0},
      {"PutMarks(1, 5)", 0, nullptr, 51},
      // The record buffer into a Real array and back.
      {"ReadRec(1, 2)", 2, nullptr, 0},
      {"GetRec(1, nums)", 0, nullptr, 0},
      {"ReadRec(1, 7)", 7, nullptr, 0},
      {"PutRec(1, nums)", 0, nullptr, 0},
      {"GetField(1, 2)", 0, u"P2", 0},
      {"GetRec(1, bits)", 0, nullptr, 44},
  });
  // Not executing, nothing moves.
  Session.Services.Solver->ExecEnabled = false;
  RunSteps(*r, {{"DelMarks(1)", 0, nullptr, 0}, {"PutMarks(1, nums)", 0, nullptr, 0}});
  EXPECT_EQ(RelationMarkCount(r->Handle()), 3);
}

TEST_F(ScriptTablesTest, IndexesLocksAndSessionFunctions) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  const Integer names = r->CreateIndex("Names", "$Name", false);
  ASSERT_GT(names, 0);
  for (const char* n : {"Karl", "Anna", "Zoe"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  Session.Services.Solver->ExecEnabled = true;
  const std::string regen = "RegenInd(1, " + std::to_string(names) + ")";
  RunSteps(*r, {
      {"FindRec(1, 'Zoe', 'Names', 1)", 3, nullptr, 0},
      {"FindRec(1, 'Zoe', 'Names')", 3, nullptr, 0},
      {"IndName(1, IndNo(1)) + '|' + IndName(1, 9)", 0, u"|", 0},  // record order: no index
      {"Access(1, 'Names')", double(names), nullptr, 0},
      {"IndName(1, IndNo(1))", 0, u"Names", 0},
      {"Access(1, 'Nummer')", -1, nullptr, 0},
      {"Access(1, 'Names.ind')", double(names), nullptr, 0},
      {regen.c_str(), 0, nullptr, 0},
      {"FindRec(1, 'Zoe', 'Names', 1)", 3, nullptr, 0},
      {"NetUsers(1)", 1, nullptr, 0},
      {"PrimFile(1)", double(r->Handle()), nullptr, 0},
      {"EditOn(1)", 1, nullptr, 0},   // no cursor edits the table
      {"Lock(1, 1, 2)", 1, nullptr, 0},  // without a pending result the lock's own outcome
      {"Unlock(1, 1)", 1, nullptr, 0},
      {"SetRecord(1, 1)", 0, nullptr, 58},  // the table itself
      {"SetRecord(1, 9)", 0, nullptr, 58},  // no table
      {"DatToDbf(1, 'people.dbf')", 0, nullptr, 20},  // no session: no dBase export
      {"ScanRecs(1, 1, 1, Fields($Name), '', 10)", 0, nullptr, 58},  // the relation table must be a link table
      {"ScanRecs(1, 1, 1, 5)", 0, nullptr, 44},  // the fields to index must be a Fields list
  });
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

// A session's answers to the script's session operations, recorded.
class TSessionOperations : public TVmxRelationTables {
 public:
  using TVmxRelationTables::TVmxRelationTables;
  std::vector<std::string> Calls;
  Byte Pending = 0;
  SmallInt CreateTableLike(Byte Slot, const std::string& FileName, SmallInt Level, Integer NextAutoInc) override {
    Calls.push_back("like " + std::to_string(Slot) + " " + FileName + " level " + std::to_string(Level) + " next " +
                    std::to_string(NextAutoInc));
    return 0;
  }
  bool CopyRecord(Byte TargetSlot, Byte SourceSlot) override {
    Calls.push_back("copy " + std::to_string(SourceSlot) + " to " + std::to_string(TargetSlot));
    return true;
  }
  Byte TakePendingLockResult(Byte Outcome) override {
    Calls.push_back("pending after " + std::to_string(Outcome));
    return Pending;
  }
};

TEST_F(ScriptTablesTest, SessionOperationsReceiveTheirArguments) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  TVmxRelation* other = Session.Open(Dir + "People.dat");
  ASSERT_NE(other, nullptr);
  Open.push_back(other);
  ASSERT_EQ(other->Slot, 2);
  TSessionOperations ops(1, &Session.Services);  // installed in place of the plain table access
  Session.Services.Solver->ExecEnabled = true;
  auto run = [&](const char* Text, SmallInt& E) {
    Word level = 0;
    Integer pos = 1;
    TVmxTableSet used = 0;
    std::string code;
    EXPECT_EQ(Session.Services.Coder->Compile(0, ops.HandleOfSlot(1), Cp1252ToUtf16(Text), used, code), 0) << Text;
    TVmxVariant v;
    E = Session.Services.Solver->Evaluate(0, code, level, v, -1, nullptr, ModeFull, pos);
    return v.AsReal();
  };
  SmallInt e = 0;
  EXPECT_EQ(run("NewTable(1, 'Copy', 5, 2)", e), 0);
  EXPECT_EQ(run("SetRecord(1, 2)", e), 0);
  EXPECT_EQ(e, 0);
  ops.Pending = 1;  // the session reports the lock as not taken: it is given back
  EXPECT_EQ(run("Lock(1, 0, 2)", e), 0);
  EXPECT_EQ(r->Owner()->LockFile->ReadCount(), 0);
  ops.Pending = 0;
  EXPECT_EQ(run("Lock(1, 1, 2)", e), 1);
  EXPECT_GT(r->Owner()->LockFile->WriteCount(), 0);
  EXPECT_EQ(run("Unlock(1, 1)", e), 1);
  EXPECT_EQ(ops.Calls, (std::vector<std::string>{"like 1 Copy level 2 next 5", "copy 2 to 1", "pending after 0",
                                                 "pending after 0"}));
}

TEST_F(ScriptTablesTest, MemoAndBlobFunctionsWriteTheCurrentRecord) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  for (const char* n : {"Karl", "Anna"}) ASSERT_EQ(AddPerson(*r, n, 1), 0);
  const std::string lines = Dir + "lines.txt";
  {
    std::FILE* f = std::fopen(lines.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo\r\n", f);
    std::fclose(f);
  }
  auto memoOf = [&](Integer RecNo) {
    EXPECT_EQ(r->GoToRecord(RecNo), 0);
    std::string text;
    r->ReadMemo(nullptr, 4, false, -1, text);
    return text;
  };
  ASSERT_EQ(r->GoToRecord(2), 0);
  Session.Services.Solver->ExecEnabled = true;
  const std::string q = "'" + lines + "'";
  RunSteps(*r, {
      {("ReadMemo($Note, " + q + ")").c_str(), 0, nullptr, 0},
      {("ReadMemo($Note, " + q + ")").c_str(), 0, nullptr, 0},  // appended
  });
  EXPECT_EQ(memoOf(2), "one\r\ntwo\r\none\r\ntwo\r\n");
  RunSteps(*r, {
      {"MemoStr($Note)", 0, u"one two one two ", 0},
      {"MemoStr($Note, 5)", 0, u"one t", 0},
      {"MemoLen($Note)", 20, nullptr, 0},  // line ends count two
  });
  EXPECT_EQ(memoOf(1), "");
  ASSERT_EQ(r->GoToRecord(2), 0);
  RunSteps(*r, {
      {("ReadMemo($Note, " + q + ", 1)").c_str(), 0, nullptr, 0},  // replaced
      {"ReadMemo($Note, 'nowhere/none.txt')", 37, nullptr, 0},
      {"ReadMemo(Name, 'x')", 0, nullptr, 44},
      {"LinkBlob(Name, 'x')", 0, nullptr, 0},  // not a blob: skipped
      {"GetLinkedFile(Photo)", 0, u"", 0},
  });
  EXPECT_EQ(memoOf(2), "one\r\ntwo\r\n");

  // A blob link to a file, kept in the stored record and read back against the table's folder.
  SmallInt e = 0;
  EXPECT_GT(Eval(*r, "LinkBlob(Photo, 'pic.png', 1)", e).AsReal(), 0);
  EXPECT_EQ(e, 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  ASSERT_EQ(r->GoToRecord(2), 0);
  EXPECT_EQ(Utf16ToCp1252(Eval(*r, "GetLinkedFile(Photo)", e).Text), Dir + "pic.png");
  EXPECT_EQ(NameOf(*r), "Anna");
  EXPECT_EQ(memoOf(2), "one\r\ntwo\r\n");
  // Without a current record nothing is linked.
  r->SetCurrentRecNo(0);
  EXPECT_EQ(Eval(*r, "LinkBlob(Photo, 'pic.png', 1)", e).AsReal(), 19);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

TEST_F(ScriptTablesTest, HostHooksReceiveTheTableAndTheField) {
  TVmxRelation* r = OpenPeople();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(AddPerson(*r, "Karl", 1), 0);
  ASSERT_EQ(r->GoToRecord(1), 0);
  static std::vector<std::string> calls;
  calls.clear();
  const TInterpreterCursorHooks savedCursorHooks = InterpreterCursorHooks;
  InterpreterCursorHooks.OpenCursorOnRecord = [](TRelationHandle H) {
    calls.push_back("open " + std::to_string(H));
    return SmallInt(7);
  };
  InterpreterCursorHooks.CloseCursor = [](SmallInt C) {
    calls.push_back("close " + std::to_string(C));
    return SmallInt(0);
  };
  InterpreterCursorHooks.LoadBlobFromFile = [](TRelationHandle H, SmallInt Column, const std::string& File) {
    calls.push_back("embed " + std::to_string(H) + " " + std::to_string(Column) + " " + File);
    return Integer(1234);
  };
  VmxLanguageHooks.PlaySound = [](SmallInt Sound, const std::string& Field) {
    calls.push_back("play " + std::to_string(Sound) + " " + Field);
    return SmallInt(5);
  };
  TVmxCoreSolver& solver = *Session.Services.Solver;
  VmxLanguageHooks.MemoToHtml = [&solver](TRelationHandle H, SmallInt F, const std::string* T) {
    // The texts are also kept in the solver's form arguments while the hook runs.
    calls.push_back("html " + std::to_string(H) + " " + std::to_string(F) + " " + T[0] + T[4] + solver.FormArgs[2]);
    return SmallInt(6);
  };
  solver.ExecEnabled = true;
  RunSteps(*r, {
      {"PlaySound(Photo)", 5, nullptr, 0},
      {"PlaySound($Note)", 0, nullptr, 0},  // not a blob: skipped
      {"EmbedBlob(Photo, 'a.wav')", 1234, nullptr, 0},
      {"Memo2Html($Note, 'a', 'b', 'c', 'd', 'e')", 6, nullptr, 0},
      {"Memo2Html(Photo, 'a', 'b', 'c', 'd', 'e')", 0, nullptr, 44},
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"open 1", "play 7 Photo", "close 7", "embed 1 5 a.wav", "html 1 4 aec"}));
  EXPECT_EQ(solver.FormArgs[2], "");
  // A sound that cannot be opened.
  InterpreterCursorHooks.OpenCursorOnRecord = [](TRelationHandle) { return SmallInt(-2); };
  SmallInt e = 0;
  Eval(*r, "PlaySound(Photo)", e);
  EXPECT_EQ(e, 99);
  InterpreterCursorHooks = savedCursorHooks;
  VmxLanguageHooks = TVmxLanguageHooks{};
}

TEST_F(ScriptTablesTest, MarkRelMarksTheRecordsLinkedToTheCurrentRecord) {
  // People in slot 1, Teams in slot 2, the n:m link table Member.rel in slot 3.
  TVmxRelation* people = OpenPeople();
  ASSERT_NE(people, nullptr);
  TVmxRelation* teams = Session.NewRelation(Dir + "Teams.dat");
  {
    TVmxDataFile& d = *teams->DataFile;
    d.Level = 3;
    ASSERT_EQ(d.AddField("Id", vftAutoInc, 1, 0, "$Id", ""), 0);
    ASSERT_EQ(d.AddField("Title", vftString, 20, 0, "", ""), 0);
    TVmxKeyDesc k;
    k.SetPart(1, 1, 4, vftAutoInc);
    d.SetIndicationKey(k.Bytes);
    teams->UniqueIndication = true;
    ASSERT_EQ(teams->CreateFiles(), 0);
    Session.Close(teams);
  }
  teams = Session.Open(Dir + "Teams.dat");
  ASSERT_NE(teams, nullptr);
  Open.push_back(teams);
  TVmxRelation* link = Session.NewRelation(Dir + "Member.rel");
  {
    TVmxDataFile& d = *link->DataFile;
    d.Level = 3;
    ASSERT_EQ(d.AddField("R-People", vftLink, 0, 0, "People", ""), 0);
    ASSERT_EQ(d.AddField("R-Teams", vftLink, 0, 0, "Teams", ""), 0);
    ASSERT_EQ(link->CreateFiles(), 0);
    Session.Close(link);
  }
  link = Session.Open(Dir + "Member.rel");
  ASSERT_NE(link, nullptr);
  Open.push_back(link);
  ASSERT_TRUE(link->IsRelationTable);
  // As the session's link network sets them: the tables the two links lead to.
  link->DataFile->FieldDescs[0].LinkHandle = people->Handle();
  link->DataFile->FieldDescs[1].LinkHandle = teams->Handle();
  ASSERT_EQ(people->Slot, 1);
  ASSERT_EQ(teams->Slot, 2);
  ASSERT_EQ(link->Slot, 3);

  for (const char* n : {"Karl", "Anna"}) ASSERT_EQ(AddPerson(*people, n, 1), 0);
  for (const char* t : {"Red", "Blue", "Green", "Gold"}) {
    teams->DataFile->ClearRecord();
    teams->DrawAutoIncValue();
    teams->DataFile->SetColumnString(teams->RecordBuffer(), 2, t);
    ASSERT_EQ(teams->AppendRecord(true, 0), 0);
  }
  // Karl (id 1) is in Red, Green and Gold; Anna (id 2) in Blue.
  const Integer pairs[][2] = {{1, 1}, {2, 2}, {1, 3}, {1, 4}};
  for (const auto& p : pairs) {
    link->DataFile->ClearRecord();
    link->DataFile->SetColumnLongInt(link->RecordBuffer(), 1, p[0]);
    link->DataFile->SetColumnLongInt(link->RecordBuffer(), 2, p[1]);
    ASSERT_EQ(link->AppendRecord(true, 0), 0);
  }
  ASSERT_EQ(people->GoToRecord(1), 0);
  Session.Services.Solver->ExecEnabled = true;
  RunSteps(*people, {
      {"MarkRel(1, 3)", 3, nullptr, 0},
      {"NMarks(2) * 10 + IsMark(2, 2)", 30, nullptr, 0},
      {"MarkRel(1, 3)", 0, nullptr, 0},  // marked already
      // Mode 1 keeps the marks of the linked records only; mode 2 removes them.
      {"DelMarks(2) + SetMark(2, 2) + SetMark(2, 3)", 6, nullptr, 0},
      {"MarkRel(1, 3, 1)", 1, nullptr, 0},
      {"NMarks(2) * 10 + IsMark(2, 3)", 11, nullptr, 0},
      {"SetMark(2, 1) + SetMark(2, 2)", 3, nullptr, 0},
      {"MarkRel(1, 3, 2)", 0, nullptr, 0},
      {"NMarks(2) * 10 + IsMark(2, 2)", 11, nullptr, 0},
      // A mask asks for a role word the link table does not keep.
      {"MarkRel(1, 3, 0, 1)", 0, nullptr, 0},
      {"MarkRel(1, 2)", 0, nullptr, 58},  // not a link table
      {"MarkRel(1, 9)", 0, nullptr, 58},
      // The index of a link table that can hold its records.
      {"RelIndex(3, 5)", 58, nullptr, 0},
      {"RelIndex(1, 1)", 0, nullptr, 0},  // not a link table
      {"RelIndex(3, 2)", 0, nullptr, 0},
  });
  // Kept only as keys of that index, the links are found the same way.
  ASSERT_EQ(link->LockWrite(), 0);
  link->DataFile->RecordCount = -1;
  link->FlushChanges(true);
  link->UnlockWrite();
  link->DataFile->ClearCache();
  RunSteps(*people, {
      {"DelMarks(2) + MarkRel(1, 3)", 4, nullptr, 0},
      {"IsMark(2, 1) + IsMark(2, 3) + IsMark(2, 4)", 3, nullptr, 0},
  });
}

}  // namespace
