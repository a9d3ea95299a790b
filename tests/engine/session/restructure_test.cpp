// Restructuring a table on real files: what becomes of its indexes and of the values their keys are
// made of.
#include <tuple>

#include "engine/storage/VmxStrings.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

// Two language drivers living in the test program: GER collates in reverse, SWE in the usual order,
// so an index order shows which driver filled it.
Integer ReverseL(const char* S1, const char* S2, Integer Len1, Integer Len2, Integer Flags) {
  return -CollateBuf(S1, S2, Len1, Len2, Byte(Flags));
}
Integer ReverseW(const char16_t* S1, const char16_t* S2, Integer Len1, Integer Len2, Integer Flags) {
  return -CollateBufW(S1, S2, Len1, Len2, Byte(Flags));
}
Integer ForwardL(const char* S1, const char* S2, Integer Len1, Integer Len2, Integer Flags) {
  return CollateBuf(S1, S2, Len1, Len2, Byte(Flags));
}
Integer ForwardW(const char16_t* S1, const char16_t* S2, Integer Len1, Integer Len2, Integer Flags) {
  return CollateBufW(S1, S2, Len1, Len2, Byte(Flags));
}
Integer Version600() { return 600; }
int gGer = 0, gSwe = 0;
const TLanguageDriverLoader ReverseDrivers = {
    [](const std::string& Name) -> HMODULE {
      if (Name == "VmxLDr60.GER") return HMODULE(&gGer);
      return Name == "VmxLDr60.SWE" ? HMODULE(&gSwe) : nullptr;
    },
    [](HMODULE Lib, const std::string& Name) -> void* {
      const bool reverse = Lib == HMODULE(&gGer);
      if (Name == "GetVersion") return reinterpret_cast<void*>(&Version600);
      if (Name == "CompareStrL") return reinterpret_cast<void*>(reverse ? &ReverseL : &ForwardL);
      if (Name == "CompareStrW") return reinterpret_cast<void*>(reverse ? &ReverseW : &ForwardW);
      return nullptr;
    },
    [](HMODULE) { return true; }};

class RestructureTest : public SessionTest {
 protected:
  // The sessions unload their drivers as they end, through the loader that loaded them: the
  // operating system's loader is put back only after them (it would free the test's drivers as
  // libraries, writing over the program's memory).
  void TearDown() override {
    SessionTest::TearDown();
    SetLanguageDriverLoader(nullptr);
  }
  // Specs whose Number fields name the old columns the values come from (0: none).
  static std::vector<TFieldSpec> From(std::vector<std::pair<TFieldSpec, int>> Fields) {
    std::vector<TFieldSpec> out;
    for (auto& [spec, column] : Fields) {
      spec.Number = SmallInt(column);
      out.push_back(spec);
    }
    return out;
  }
  // Names in the order of the named index.
  std::vector<std::string> InOrder(TVmxSession& S, const std::string& Table, const std::string& Index) {
    TVmxBrowser& b = OpenBrowser(S, Table);
    EXPECT_EQ(b.SetIndexOrder(Index), 0) << Index;
    std::vector<std::string> names = Names(b);
    Browsers.pop_back();
    return names;
  }
  static std::string IndexSpec(TVmxRelation& R, int Index) {
    std::string spec;
    R.GetIndexSpecification(Index, false, spec, false, false);
    return spec;
  }
  bool TildeFilesLeft() const {
    for (const auto& e : fs::directory_iterator(Dir))
      if (e.path().filename().string().front() == '~') return true;
    return false;
  }
};

TEST_F(RestructureTest, IndexesOverKeptFieldsMoveWithNameNumberDirectionAndEntries) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("Staff", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                    Spec("Dept", vftInteger), Spec("Room", vftString, 8)},
                          nullptr, 3, 0, 0, "", ""),
            0);
  TVmxBrowser& b = OpenBrowser(s, "Staff");
  const Byte slot = b.Slot;
  for (auto [name, dept, room] : {std::tuple{"Cid", 30, "R1"}, {"Ann", 10, "R2"}, {"Bob", 20, "R1"},
                                  {"Eve", 20, "R4"}, {"Dan", 10, "R3"}}) {
    ASSERT_EQ(b.Insert(), 0);
    SetText(b, "Name", name);
    SetText(b, "Dept", std::to_string(dept));
    SetText(b, "Room", room);
    ASSERT_EQ(b.PostInsert(), 0);
  }
  // Eve goes: the last record takes her number, so the numbers the index entries hold are not
  // simply the insertion order.
  ASSERT_EQ(b.SetIndexOrder(""), 0);
  ASSERT_EQ(b.GoToRecNo(4), 4);
  ASSERT_GE(b.DeleteCurrent(), 0);
  Browsers.clear();
  TVmxRelation* r = s.RelationOfSlot(slot);
  ASSERT_EQ(r->AddIndex("ByName.ind", "-$Name", false), 0);
  ASSERT_EQ(r->AddIndex("ByRoom.ind", "$Room", false), 0);
  ASSERT_EQ(r->AddIndex("ByDept.ind", "$Dept, -$Name", false), 0);
  const int byName = r->FindIndexByName("ByName.ind");
  ASSERT_EQ(byName, 2);
  const TVmxKeyDesc before = r->Indexes[4]->Description.KeyDesc;
  ASSERT_EQ(before.Part(1).FieldNo, 3);

  // Index builds report their progress from 0: none is expected, both indexes keep their entries.
  int builds = 0;
  s.Services->OnProgress = [&](Word, Integer Position, Integer, bool&) { builds += Position == 0 ? 1 : 0; };
  // Room is dropped, Dept is renamed Unit and comes after a new field: every field number changes
  // except those of Id and Name.
  ASSERT_EQ(s.RestructureTable(slot, nullptr,
                               From({{Spec("Id", vftAutoInc, 1, "$Id", 8), 1},
                                     {Spec("Name", vftString, 20), 2},
                                     {Spec("Phone", vftString, 12), 0},
                                     {Spec("Unit", vftInteger), 3}}),
                               3, 0, "", ""),
            0);
  s.Services->OnProgress = nullptr;
  EXPECT_EQ(builds, 0);
  TVmxRelation* nr = s.RelationOfSlot(slot);
  ASSERT_NE(nr, nullptr);
  EXPECT_EQ(nr->FindIndexByName("ByName.ind"), byName);
  EXPECT_EQ(nr->FindIndexByName("ByRoom.ind"), -1);
  // The list closed the gap the dropped index left.
  const int byDept = nr->FindIndexByName("ByDept.ind");
  EXPECT_EQ(byDept, 3);
  EXPECT_EQ(nr->IndexCount, 3);
  EXPECT_EQ(IndexSpec(*nr, byName), "-$Name");
  ASSERT_GT(byDept, 0);
  EXPECT_EQ(IndexSpec(*nr, byDept), "$Unit, -$Name");
  const TVmxKeyDesc& k = nr->Indexes[std::size_t(byDept)]->Description.KeyDesc;
  EXPECT_EQ(k.Part(1), (TVmxKeyPart{4, before.Part(1).Length, vftInteger}));
  EXPECT_EQ(k.Part(2), (TVmxKeyPart{Word(2 | KeyPartDescending), before.Part(2).Length, vftString}));
  EXPECT_EQ(k.Part(3).FieldNo, 0);
  EXPECT_FALSE(fs::exists(Dir + "ByRoom.ind"));
  EXPECT_FALSE(TildeFilesLeft());

  EXPECT_EQ(InOrder(s, "Staff", "ByName.ind"), (std::vector<std::string>{"Dan", "Cid", "Bob", "Ann"}));
  EXPECT_EQ(InOrder(s, "Staff", "ByDept.ind"), (std::vector<std::string>{"Dan", "Ann", "Bob", "Cid"}));
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Staff.dat"), "");

  // The table's index directory on disk lists them as well: another session finds them.
  s.CloseDatabase();
  TVmxSession& again = NewDb();
  const TRelationHandle h = again.OpenTable("Staff", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  TVmxRelation* reopened = again.RelationOfSlot(TVmxSession::SlotOfHandle(h));
  EXPECT_EQ(reopened->FindIndexByName("ByName.ind"), byName);
  EXPECT_EQ(reopened->FindIndexByName("ByDept.ind"), byDept);
  EXPECT_EQ(InOrder(again, "Staff", "ByDept.ind"), (std::vector<std::string>{"Dan", "Ann", "Bob", "Cid"}));
  // Appends after the move go into the moved files in the new field numbers' terms.
  TVmxBrowser& nb = OpenBrowser(again, "Staff");
  ASSERT_EQ(nb.Insert(), 0);
  SetText(nb, "Name", "Abe");
  SetText(nb, "Unit", "15");
  ASSERT_EQ(nb.PostInsert(), 0) << again.Services->LastErrorText;
  // The numbering went on where the old table had left it (Eve had 4, Dan 5).
  EXPECT_EQ(Text(nb, "Id"), "6");
  Browsers.clear();
  EXPECT_EQ(InOrder(again, "Staff", "ByDept.ind"), (std::vector<std::string>{"Dan", "Ann", "Abe", "Bob", "Cid"}));
  again.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Staff.dat"), "");
}

// A Float key part takes the size of the new table level's numbers: its keys are made anew, and the
// numbers themselves come over unrounded whatever decimals the field shows.
TEST_F(RestructureTest, FloatKeysFollowTheTableLevel) {
  struct TCase {
    SmallInt From, To;
    Word PartLength;
  };
  for (const TCase c : {TCase{1, 2, 8}, TCase{3, 2, 8}, TCase{2, 1, 6}, TCase{2, 2, 8}}) {
    const std::string at = std::to_string(c.From) + "->" + std::to_string(c.To);
    TVmxSession& s = NewDb();
    ASSERT_EQ(s.CreateTable("Prices", {Spec("Name", vftString, 10), Spec("Amount", vftFloat, 0)}, nullptr, c.From,
                            0, 0, "", ""),
              0)
        << at;
    TVmxBrowser& b = OpenBrowser(s, "Prices");
    const Byte slot = b.Slot;
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a", "2.5"}, {"b", "-1.0625"}, {"c", "10.125"}, {"d", "0.75"}, {"e", "2.25"}};
    for (const auto& [name, amount] : rows) {
      ASSERT_EQ(b.Insert(), 0);
      SetText(b, "Name", name);
      SetText(b, "Amount", amount);
      ASSERT_EQ(b.PostInsert(), 0) << at;
    }
    Browsers.clear();
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Amounts.ind", "-$Amount", false), 0) << at;

    // Amount comes first now.
    ASSERT_EQ(s.RestructureTable(slot, nullptr, From({{Spec("Amount", vftFloat, 0), 2}, {Spec("Name", vftString, 10), 1}}),
                                 c.To, 0, "", ""),
              0)
        << at;
    TVmxRelation* r = s.RelationOfSlot(slot);
    EXPECT_EQ(r->DataFile->Level, c.To) << at;
    const int n = r->FindIndexByName("Amounts.ind");
    ASSERT_GT(n, 0) << at;
    EXPECT_EQ(r->Indexes[std::size_t(n)]->Description.KeyDesc.Part(1),
              (TVmxKeyPart{Word(1 | KeyPartDescending), c.PartLength, vftFloat}))
        << at;
    EXPECT_EQ(InOrder(s, "Prices", "Amounts.ind"), (std::vector<std::string>{"c", "a", "e", "d", "b"})) << at;
    for (Integer rec = 1; rec <= 5; ++rec) {
      ASSERT_EQ(r->GoToRecord(rec), 0);
      Byte v[VmxValueBufferSize];
      bool isNull = true;
      r->DataFile->ReadFieldData(1, r->RecordBuffer(), v, isNull);
      EXPECT_FALSE(isNull);
      EXPECT_EQ(LeGetDouble(v), std::stod(rows[std::size_t(rec - 1)].second)) << at << " record " << rec;
    }
    s.CloseDatabase();
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Prices.dat"), "") << at;
    for (const auto& e : fs::directory_iterator(Dir)) fs::remove(e.path());
  }
}

// Shortened names collide: the unique index is filled anew and keeps its entries, without the
// unique marker, as an index created over such values would.
TEST_F(RestructureTest, AUniqueIndexWhoseKeysCollideStaysWithoutItsMarker) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  const Byte slot = b.Slot;
  for (auto [n, d] : {std::pair{"Annabel", 1}, {"Anna", 2}, {"Bob", 3}}) ASSERT_EQ(Add(b, n, d), 0);
  Browsers.clear();
  TVmxRelation* r = s.RelationOfSlot(slot);
  ASSERT_EQ(r->AddIndex("Names.ind", "$Name", true), 0);
  ASSERT_EQ(r->AddIndex("Depts.ind", "$Dept", true), 0);

  ASSERT_EQ(s.RestructureTable(slot, nullptr,
                               From({{Spec("Id", vftAutoInc, 1, "$Id", 8), 1},
                                     {Spec("Name", vftString, 3), 2},
                                     {Spec("Dept", vftInteger), 3}}),
                               3, 0, "", ""),
            0);
  r = s.RelationOfSlot(slot);
  const int names = r->FindIndexByName("Names.ind"), depts = r->FindIndexByName("Depts.ind");
  ASSERT_GT(names, 0);
  ASSERT_GT(depts, 0);
  EXPECT_EQ(r->Indexes[std::size_t(names)]->Unique, 0);
  // The part is as long as one over the shortened field made now.
  TVmxKeyDesc fresh;
  ASSERT_TRUE(RelationLanguage()->CompileKeySpec(*r, "$Name", fresh));
  EXPECT_EQ(r->Indexes[std::size_t(names)]->Description.KeyDesc.Part(1), fresh.Part(1));
  EXPECT_EQ(r->Indexes[std::size_t(depts)]->Unique, 1);
  EXPECT_EQ(InOrder(s, "People", "Names.ind"), (std::vector<std::string>{"Ann", "Ann", "Bob"}));
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

// An expression key is compiled anew for the new table: it lives on while the names it reads do.
TEST_F(RestructureTest, ExpressionIndexesAreCompiledForTheNewTable) {
  struct TCase {
    const char* What;
    std::vector<std::pair<TFieldSpec, int>> Fields;
    bool Kept;
  };
  const std::vector<TCase> cases = {
      {"fields kept, one added", {{Spec("Id", vftAutoInc, 1, "$Id", 8), 1}, {Spec("Extra", vftInteger), 0},
                                  {Spec("Name", vftString, 20), 2}, {Spec("Dept", vftInteger), 3}}, true},
      {"Dept becomes a longer number", {{Spec("Id", vftAutoInc, 1, "$Id", 8), 1}, {Spec("Name", vftString, 20), 2},
                                        {Spec("Dept", vftLargeInt), 3}}, true},
      {"Name renamed", {{Spec("Id", vftAutoInc, 1, "$Id", 8), 1}, {Spec("FullName", vftString, 20), 2},
                        {Spec("Dept", vftInteger), 3}}, false},
  };
  for (const TCase& c : cases) {
    TVmxSession& s = NewDb();
    ASSERT_EQ(CreatePeople(s, "People"), 0);
    TVmxBrowser& b = OpenBrowser(s, "People");
    const Byte slot = b.Slot;
    for (auto [n, d] : {std::pair{"bob", 2}, {"Cy", 1}, {"ann", 3}}) ASSERT_EQ(Add(b, n, d), 0);
    Browsers.clear();
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Upper.ind", "(Upper(Name))", false), 0);
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Computed.ind", "(Dept * 100 - Length(Name))", false), 0);

    ASSERT_EQ(s.RestructureTable(slot, nullptr, From(c.Fields), 3, 0, "", ""), 0) << c.What;
    TVmxRelation* r = s.RelationOfSlot(slot);
    const int upper = r->FindIndexByName("Upper.ind"), computed = r->FindIndexByName("Computed.ind");
    if (c.Kept) {
      ASSERT_GT(upper, 0) << c.What;
      ASSERT_GT(computed, 0) << c.What;
      EXPECT_EQ(IndexSpec(*r, upper), "(Upper(Name))") << c.What;
      EXPECT_EQ(InOrder(s, "People", "Upper.ind"), (std::vector<std::string>{"ann", "bob", "Cy"})) << c.What;
      EXPECT_EQ(InOrder(s, "People", "Computed.ind"), (std::vector<std::string>{"Cy", "bob", "ann"})) << c.What;
    } else {
      EXPECT_EQ(upper, -1) << c.What;
      EXPECT_EQ(computed, -1) << c.What;
      EXPECT_FALSE(fs::exists(Dir + "Upper.ind")) << c.What;
    }
    s.CloseDatabase();
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "") << c.What;
    for (const auto& e : fs::directory_iterator(Dir)) fs::remove(e.path());
  }
}

// Values of an unchanged type come over as they were stored: an Enum by its name (its list may be
// reordered), a text with its leading blanks.
TEST_F(RestructureTest, ValuesKeepTheirMeaning) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("Moods", {Spec("Name", vftString, 10), Spec("Mood", vftEnum, 0, "Low,Mid,High")}, nullptr,
                          3, 0, 0, "", ""),
            0);
  TVmxBrowser& b = OpenBrowser(s, "Moods");
  const Byte slot = b.Slot;
  for (auto [name, mood] : {std::pair{"  Ann", "Low"}, {"Bob", "High"}, {"Cid", "Mid"}}) {
    ASSERT_EQ(b.Insert(), 0);
    TVmxDataFile& d = *b.Relation()->DataFile;
    Byte v[VmxValueBufferSize] = {};
    WriteShortStr(v, 11, name);  // a text typed in keeps its blanks; SetFieldText would trim them
    d.WriteFieldData(1, b.Row.data(), v, false);
    SetText(b, "Mood", mood);
    ASSERT_EQ(b.PostInsert(), 0);
  }
  Browsers.clear();
  ASSERT_EQ(s.RestructureTable(slot, nullptr,
                               From({{Spec("Name", vftString, 10), 1}, {Spec("Mood", vftEnum, 0, "High,Mid,Low"), 2}}),
                               3, 0, "", ""),
            0);
  TVmxBrowser& nb = OpenBrowser(s, "Moods");
  std::vector<std::string> rows;
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(nb.GoToRecNo(n), n);
    rows.push_back(Text(nb, "Name") + "/" + Text(nb, "Mood"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"  Ann/Low", "Bob/High", "Cid/Mid"}));
}

// A level-1 table lists more than five indexes in a ".cin" container of its own: the container
// follows the table through the renames and lists what was carried over, and the backup's goes.
TEST_F(RestructureTest, ALevelOneTableWithManyIndexesKeepsThemInItsContainer) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("Staff", {Spec("Name", vftString, 12), Spec("Dept", vftSmallInt), Spec("Room", vftString, 6)},
                          nullptr, 1, 0, 0, "", ""),
            0);
  TVmxBrowser& b = OpenBrowser(s, "Staff");
  const Byte slot = b.Slot;
  for (auto [name, dept, room] : {std::tuple{"Cid", 30, "R1"}, {"Ann", 10, "R2"}, {"Bob", 20, "R3"}}) {
    ASSERT_EQ(b.Insert(), 0);
    SetText(b, "Name", name);
    SetText(b, "Dept", std::to_string(dept));
    SetText(b, "Room", room);
    ASSERT_EQ(b.PostInsert(), 0);
  }
  Browsers.clear();
  TVmxRelation* r = s.RelationOfSlot(slot);
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"N1.ind", "$Name"},  {"N2.ind", "-$Name"}, {"D1.ind", "$Dept"}, {"D2.ind", "-$Dept"},
      {"R1.ind", "$Room"},  {"R2.ind", "-$Room"}, {"ND.ind", "$Name, $Dept"}, {"DN.ind", "$Dept, $Name"}};
  for (const auto& [file, key] : indexes) ASSERT_EQ(r->AddIndex(file, key, false), 0) << file;
  ASSERT_TRUE(fs::exists(Dir + "Staff.cin"));

  // Room goes, and with it its two indexes; Name grows.
  ASSERT_EQ(s.RestructureTable(slot, nullptr,
                               From({{Spec("Name", vftString, 16), 1}, {Spec("Dept", vftSmallInt), 2}}), 1, 0, "",
                               ""),
            0);
  r = s.RelationOfSlot(slot);
  for (const auto& [file, key] : indexes) {
    const bool kept = file[0] != 'R';
    EXPECT_EQ(r->FindIndexByName(file) > 0, kept) << file;
    EXPECT_EQ(fs::exists(Dir + file), kept) << file;
  }
  EXPECT_TRUE(fs::exists(Dir + "Staff.cin"));
  for (const auto& e : fs::directory_iterator(Dir)) EXPECT_NE(e.path().filename().string().front(), '~') << e.path();
  EXPECT_EQ(InOrder(s, "Staff", "N2.ind"), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
  EXPECT_EQ(InOrder(s, "Staff", "D2.ind"), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
  s.CloseDatabase();
  // Reopened from its files, the table lists the same six indexes.
  TVmxSession& again = NewDb();
  EXPECT_EQ(InOrder(again, "Staff", "ND.ind"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  TVmxRelation* reopened = again.RelationOfSlot(again.FindRelation("Staff"));
  ASSERT_NE(reopened, nullptr);
  for (const auto& [file, key] : indexes) EXPECT_EQ(reopened->FindIndexByName(file) > 0, file[0] != 'R') << file;
  again.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Staff.dat"), "");
}

// The session's only table lets its driver go for the new table, which loads the one it names: a
// restructure may change the driver, and the text index is then filled in the new driver's order.
// A restructure that fails at any step leaves the old table with its own driver and order.
TEST_F(RestructureTest, ARestructureMayChangeTheLanguageDriverAndAFailureKeepsTheOldOne) {
  SetLanguageDriverLoader(&ReverseDrivers);
  struct TReset {
    ~TReset() { TVmxSession::RestructureFaultHook = nullptr; }
  } reset;
  const std::vector<std::string> reverse = {"Dan", "Cid", "Bob", "Ann"};
  const std::vector<std::string> forward = {"Ann", "Bob", "Cid", "Dan"};
  struct TCase {
    std::string Driver, FailAt;
  };
  for (const TCase& c : {TCase{"GER", ""}, TCase{"SWE", ""}, TCase{"SWE", "backup"}, TCase{"SWE", "rename:"},
                         TCase{"SWE", "reopen"}, TCase{"SWE", "indexes"}}) {
    const std::string what = c.Driver + " " + c.FailAt;
    TVmxSession& s = NewDb();
    ASSERT_EQ(s.CreateTable("Staff", {Spec("Name", vftString, 12), Spec("Dept", vftInteger)}, nullptr, 3, 0, 0, "",
                            "GER"),
              0);
    TVmxBrowser& b = OpenBrowser(s, "Staff");
    const Byte slot = b.Slot;
    for (auto [n, d] : {std::pair{"Ann", 1}, {"Cid", 2}, {"Bob", 3}}) ASSERT_EQ(Add(b, n, d), 0);
    Browsers.clear();
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Names.ind", "$Name", false), 0);
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Depts.ind", "$Dept", false), 0);
    const std::string failAt = c.FailAt;
    TVmxSession::RestructureFaultHook = [&](const std::string& At) {
      return !failAt.empty() && At.rfind(failAt, 0) == 0;
    };
    const SmallInt r = s.RestructureTable(
        slot, nullptr, From({{Spec("Name", vftString, 16), 1}, {Spec("Dept", vftInteger), 2}}), 3, 0, "", c.Driver);
    TVmxSession::RestructureFaultHook = nullptr;
    const bool changed = c.FailAt.empty();
    const std::string driver = changed ? c.Driver : "GER";
    if (changed)
      EXPECT_EQ(r, 0) << what;
    else
      EXPECT_LT(r, 0) << what;
    EXPECT_EQ(s.Services->LanguageDriver, driver) << what;
    ASSERT_TRUE(s.IsOpenSlot(slot)) << what;
    EXPECT_EQ(s.RelationOfSlot(slot)->DataFile->DriverId, driver) << what;
    EXPECT_EQ(s.RelationOfSlot(slot)->DataFile->Desc(1).Size, changed ? 16 : 12) << what;
    // New keys go in by the driver's order, next to those already there.
    TVmxBrowser& more = OpenBrowser(s, "Staff");
    ASSERT_EQ(Add(more, "Dan", 4), 0) << what;
    Browsers.clear();
    EXPECT_EQ(InOrder(s, "Staff", "Names.ind"), driver == "GER" ? reverse : forward) << what;
    EXPECT_EQ(InOrder(s, "Staff", "Depts.ind"), (std::vector<std::string>{"Ann", "Cid", "Bob", "Dan"})) << what;
    s.CloseDatabase();
    // Reopened from its files, the table loads its driver and finds its index in that order.
    TVmxSession& again = NewDb();
    EXPECT_EQ(InOrder(again, "Staff", "Names.ind"), driver == "GER" ? reverse : forward) << what;
    EXPECT_EQ(again.Services->LanguageDriver, driver) << what;
    again.CloseDatabase();
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Staff.dat"), "") << what;
    for (const auto& e : fs::directory_iterator(Dir)) fs::remove(e.path());
  }
}

// Another open table holds the session's driver: the driver cannot change, and nothing changes.
TEST_F(RestructureTest, TheDriverStaysWhileAnotherTableUsesIt) {
  SetLanguageDriverLoader(&ReverseDrivers);
  TVmxSession& s = NewDb();
  for (const char* name : {"Staff", "Rooms"})
    ASSERT_EQ(
        s.CreateTable(name, {Spec("Name", vftString, 12), Spec("Dept", vftInteger)}, nullptr, 3, 0, 0, "", "GER"), 0);
  TVmxBrowser& rooms = OpenBrowser(s, "Rooms");
  ASSERT_EQ(Add(rooms, "R1", 1), 0);
  TVmxBrowser& b = OpenBrowser(s, "Staff");
  const Byte slot = b.Slot;
  for (auto [n, d] : {std::pair{"Ann", 1}, {"Bob", 3}}) ASSERT_EQ(Add(b, n, d), 0);
  Browsers.pop_back();
  ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Names.ind", "$Name", false), 0);
  EXPECT_EQ(s.RestructureTable(slot, nullptr, From({{Spec("Name", vftString, 16), 1}, {Spec("Dept", vftInteger), 2}}),
                               3, 0, "", "SWE"),
            -21);
  EXPECT_EQ(s.Services->LastError, -147);
  EXPECT_EQ(s.Services->LanguageDriver, "GER");
  ASSERT_TRUE(s.IsOpenSlot(slot));
  EXPECT_EQ(s.RelationOfSlot(slot)->DataFile->Desc(1).Size, 12);
  EXPECT_EQ(InOrder(s, "Staff", "Names.ind"), (std::vector<std::string>{"Bob", "Ann"}));
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Staff.dat"), "");
}

}  // namespace
