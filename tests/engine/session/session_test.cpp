/*
 * Runs real sessions against tables in the folder Dir and checks return codes, Services->LastError
 * and the files left on disk. A test takes a session from NewDb, creates tables and opens them as
 * handles, from which SlotOfHandle gives the slot that RelationOfSlot needs. Browsers are kept in
 * the fixture's Browsers list; clearing it leaves the tables themselves open, and it is cleared
 * before a table is closed, renamed or restructured. The LinkTest cases build on Dept and Staff
 * and check how linked tables follow the current one, and that saved states leave the session's
 * stack empty.
 */
#include "engine/session/VmxSession.h"

#include <fstream>

#include "engine/storage/VmxStack.h"
#include "engine/storage/qzCompoundFile.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

// ---- Session list --------------------------------------------------------------------------------

TEST_F(SessionTest, SessionNumbersAreReusedAndLookupsAreSafe) {
  const SmallInt a = SessionList().NewSession(), b = SessionList().NewSession(), c = SessionList().NewSession();
  // b is left out because it is freed by hand below; its number comes back as d, which is then
  // added.
  Numbers = {a, c};
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  SessionList().FreeSession(b);
  EXPECT_FALSE(SessionList().IsSession(b));
  const SmallInt d = SessionList().NewSession();
  Numbers.push_back(d);
  EXPECT_EQ(d, b);
  // Zero, a negative number and one past Count must give a null pointer, not an access outside the
  // list.
  for (SmallInt bad : {SmallInt(0), SmallInt(-1), SmallInt(SessionList().Count() + 1)}) {
    EXPECT_FALSE(SessionList().IsSession(bad)) << bad;
    EXPECT_EQ(SessionList().GetSession(bad), nullptr) << bad;
  }
  // A session without a database: it exists, but nothing is open in it.
  EXPECT_TRUE(SessionList().IsSession(a));
  EXPECT_FALSE(SessionList().IsOpenSession(a));
  TVmxSession* s = SessionByNumber(a);
  // Slot 0 stands for no table, so it gives null just as the unused slot 7 does.
  EXPECT_EQ(s->RelationOfSlot(0), nullptr);
  EXPECT_EQ(s->RelationOfSlot(7), nullptr);
  EXPECT_EQ(s->CurrentHandle(), 0);
}

TEST_F(SessionTest, DatabaseLocationMustBeAFolderOrACompoundFile) {
  // A one-byte file exists but is neither a folder nor a compound file, so it fails with the same
  // -37 as a missing path.
  std::ofstream(Dir + "single.db") << "x";
  ASSERT_TRUE(CreateCompoundFile(Dir + "board.vdb"));
  struct Case {
    std::string Location;
    SmallInt Result;
  } cases[] = {{Dir, 0}, {"", 0}, {Dir + "missing", -37}, {Dir + "single.db", -37}, {Dir + "board.vdb", 0}};
  for (const Case& c : cases) {
    const SmallInt n = SessionList().NewSession();
    Numbers.push_back(n);
    TVmxSession* s = SessionByNumber(n);
    s->SetLocation(c.Location);
    // The location is judged here, not in SetLocation. A session whose open failed still exists
    // but must not count as open.
    EXPECT_EQ(s->OpenDatabase(n), c.Result) << c.Location;
    EXPECT_EQ(SessionList().IsOpenSession(n), c.Result == 0) << c.Location;
  }
}

// ---- Opening and finding tables ------------------------------------------------------------------

TEST_F(SessionTest, TablesAreFoundByFileNameAndOpenedOnce) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  ASSERT_EQ(CreatePeople(s, "Other"), 0);
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  const Byte slot = TVmxSession::SlotOfHandle(h);
  // A second open, even with the extension written out, returns the handle already given and takes
  // no new slot.
  EXPECT_EQ(s.OpenTable("People.dat", "", false, SharedRights, 0), h);
  EXPECT_EQ(s.OpenCount(), 1);
  // A bare name matches without its extension and in either case, and a path matches when it names
  // the session's folder. Another folder, a table that is not open and another extension give slot
  // 0.
  struct Case {
    std::string Name;
    Byte Slot;
  } cases[] = {{"People", slot},          {"people.DAT", slot}, {Dir + "People.dat", slot},
               {"/elsewhere/People.dat", 0}, {"Other", 0},       {"People.rel", 0}};
  for (const Case& c : cases) EXPECT_EQ(s.FindRelation(c.Name), c.Slot) << c.Name;
  // Unlike OpenTable, this call with true as its fourth argument refuses a table that is already
  // open instead of returning its handle.
  EXPECT_EQ(s.OpenRelation("People", "", false, true, false, SharedRights, 0), -35);
  EXPECT_EQ(s.Services->LastError, -35);

  const TRelationHandle o = s.OpenTable("Other", "", false, SharedRights, 0);
  ASSERT_GT(o, 0);
  EXPECT_EQ(s.OpenCount(), 2);
  EXPECT_EQ(s.HighestSlot(), TVmxSession::SlotOfHandle(o));
  // The set has one member per open slot, so it is the union of the two single-slot sets.
  EXPECT_EQ(s.OpenTables(), TableSetOf(slot) | TableSetOf(TVmxSession::SlotOfHandle(o)));
  EXPECT_EQ(s.CurrentSlot, slot);  // the first table stays current
}

TEST_F(SessionTest, SixtyThirdTableIsRefusedAndAFreedSlotIsReused) {
  TVmxSession& s = NewDb();
  std::vector<TRelationHandle> handles;
  for (int i = 1; i <= 63; ++i)
    ASSERT_EQ(s.CreateTable("T" + std::to_string(i), {Spec("Name", vftString, 10)}, nullptr, 3, 0, 0, "", ""), 0);
  for (int i = 1; i <= 63; ++i) {
    const TRelationHandle h = s.OpenTable("T" + std::to_string(i), "", false, SharedRights, 0);
    // A session has 62 table slots. The open of T63 finds none left and gets -94 both as its
    // result and in LastError.
    if (i <= 62) {
      ASSERT_GT(h, 0) << i;
      handles.push_back(h);
    } else {
      EXPECT_EQ(h, -94);
      EXPECT_EQ(s.Services->LastError, -94);
    }
  }
  EXPECT_EQ(s.OpenCount(), 62);
  // handles[9] belongs to T10. T63 then receives the very same handle value, so a handle must not
  // be kept after its table is closed: it may lead to another table.
  ASSERT_EQ(s.CloseRelation(TVmxSession::SlotOfHandle(handles[9]), false), 0);
  EXPECT_EQ(s.OpenTable("T63", "", false, SharedRights, 0), handles[9]);
  // Closing the database closes every table and empties every slot.
  s.CloseDatabase();
  EXPECT_EQ(s.OpenCount(), 0);
  EXPECT_EQ(s.HighestSlot(), 0);
  EXPECT_FALSE(fs::exists(Dir + "T1.net"));
}

TEST_F(SessionTest, PasswordCallbackIsAskedUntilItGivesUpOrARoundLimit) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Secret", "pw"), 0);
  // Without a callback a wrong password fails at once with -38 and leaves no slot in use.
  EXPECT_EQ(s.OpenTable("Secret", "wrong", false, SharedRights, 0), -38);
  EXPECT_EQ(s.OpenCount(), 0);

  int calls = 0;
  // The callback gets the session number and the table name as it was passed to the open, and
  // fills in the password. Returning 0 means try this one. Here the first answer is "nope" and the
  // second "pw", hence two calls.
  s.PasswordCallback = [&](SmallInt No, const std::string& File, std::string& Password, Integer& Key) -> SmallInt {
    EXPECT_EQ(No, s.Number());
    EXPECT_EQ(File, "Secret");
    Key = 0;
    Password = ++calls == 2 ? "pw" : "nope";
    return 0;
  };
  EXPECT_GT(s.OpenTable("Secret", "", false, SharedRights, 0), 0);
  EXPECT_EQ(calls, 2);
  // Closed again so that the next open has to get past the password anew.
  ASSERT_EQ(s.CloseRelation(s.FindRelation("Secret"), false), 0);

  // A callback that never gives up does not hold the open for ever.
  calls = 0;
  s.PasswordCallback = [&](SmallInt, const std::string&, std::string& Password, Integer&) -> SmallInt {
    ++calls;
    Password = "nope";
    return 0;
  };
  EXPECT_EQ(s.OpenTable("Secret", "", false, SharedRights, 0), -38);
  // Every answer here is wrong, so the number of calls equals the limit and the open ends with the
  // ordinary password error.
  EXPECT_EQ(calls, TVmxSession::MaxPasswordRounds);
  // An answer other than 0 ends the loop at once.
  calls = 0;
  // The first call returns 1, so the loop ends with calls at 1. The result stays -38; the
  // callback's own number is not passed on.
  s.PasswordCallback = [&](SmallInt, const std::string&, std::string&, Integer&) -> SmallInt { return ++calls; };
  EXPECT_EQ(s.OpenTable("Secret", "", false, SharedRights, 0), -38);
  EXPECT_EQ(calls, 1);
}

TEST_F(SessionTest, ReadOnlySessionOpensWithoutWriteRights) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  // The flag is set after the table is made and before it is opened. The open still succeeds with
  // SharedRights, but the relation ends up with the low four bits of Rights clear.
  s.ReadOnly = true;
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(s.RelationOfSlot(TVmxSession::SlotOfHandle(h))->Rights & 0x000F, 0);
}

TEST_F(SessionTest, ATableWithAnOpenCloneStaysOpen) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  const Byte slot = TVmxSession::SlotOfHandle(h);
  // A clone takes a slot of its own beside the table it was opened from.
  const TRelationHandle c = s.OpenClone("People", *s.RelationOfSlot(slot));
  ASSERT_GT(c, 0);
  EXPECT_EQ(s.CountClones(slot), 1);
  // 1 means still in use: neither the table nor its clone is closed. The clone has to go first,
  // after which the same call on the table returns 0.
  EXPECT_EQ(s.CloseRelation(slot, false), 1);
  EXPECT_TRUE(s.IsOpenSlot(slot));
  EXPECT_TRUE(s.IsOpenSlot(TVmxSession::SlotOfHandle(c)));
  EXPECT_EQ(s.CloseRelation(TVmxSession::SlotOfHandle(c), false), 0);
  EXPECT_EQ(s.CloseRelation(slot, false), 0);
  EXPECT_EQ(s.OpenCount(), 0);
}

// ---- Creating, deleting, renaming ----------------------------------------------------------------

TEST_F(SessionTest, CreateTableChecksItsFieldSpecifications) {
  TVmxSession& s = NewDb();
  // Result is what CreateTable returns and Error what it leaves in LastError. The two differ for
  // an empty field list, -14 against -117.
  struct Case {
    const char* What;
    std::vector<TFieldSpec> Specs;
    SmallInt Result;
    SmallInt Error;
  } cases[] = {
      {"no fields", {}, -14, -117},
      {"relation without auto-increment", {Spec("Name", vftString, 10), Spec("R", vftRelation, 0, "Other")}, -117, -117},
      {"type 15", {Spec("X", 15, 4)}, -144, -144},
      {"type above 21", {Spec("X", 22, 4)}, -144, -144},
      {"auto-increment without indication", {Spec("Id", vftAutoInc, 1)}, -145, -145},
  };
  for (const Case& c : cases) {
    // Reset so that the code left by the previous case cannot satisfy the check for this one.
    s.Services->LastError = 0;
    EXPECT_EQ(s.CreateTable("Bad", c.Specs, nullptr, 3, 0, 0, "", ""), c.Result) << c.What;
    EXPECT_EQ(s.Services->LastError, c.Error) << c.What;
    EXPECT_FALSE(fs::exists(Dir + "Bad.dat")) << c.What;
  }
  // A String of size 1 is stored as a Char field; a bad level becomes 3.
  ASSERT_EQ(s.CreateTable("Good", {Spec("Flag", vftString, 1), Spec("Name", vftString, 10)}, nullptr, 7, 0, 0, "", ""), 0);
  const TRelationHandle h = s.OpenTable("Good", "", false, SharedRights, 0);
  ASSERT_GT(h, 0);
  TVmxRelation* r = s.RelationOfSlot(TVmxSession::SlotOfHandle(h));
  EXPECT_EQ(r->DataFile->Desc(1).FieldType, vftChar);
  EXPECT_EQ(r->DataFile->Level, 3);
}

TEST_F(SessionTest, RelationFieldsGetTheirLinkTables) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Skill"), 0);
  const std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                         Spec("Knows", vftRelation, 0, "Skill")};
  // The link table's file is named after the field Knows, not after Staff, which is why a field
  // name can have one owner in the folder.
  ASSERT_EQ(s.CreateTable("Staff", specs, nullptr, 3, 1, 0, "", ""), 0);
  ASSERT_TRUE(fs::exists(Dir + "Knows.rel"));
  // The link table exists already: a second owner of that field name is refused.
  EXPECT_EQ(s.CreateTable("Other", specs, nullptr, 3, 1, 0, "", ""), 72);
  const TRelationHandle h = s.OpenTable("Staff", "", true, SharedRights, 0);
  ASSERT_GT(h, 0);
  // Only Staff was opened, with true as the third argument; its link table came along and is found
  // under its file name.
  const Byte rel = s.FindRelation("Knows.rel");
  ASSERT_NE(rel, 0);
  TVmxRelation* r = s.RelationOfSlot(rel);
  EXPECT_TRUE(r->IsRelationTable);
  ASSERT_EQ(r->DataFile->FieldCount, 2);
  // A link table has two fields, the owner's side first and the partner's second, each named after
  // its table.
  EXPECT_EQ(r->DataFile->Desc(1).Name, "R-Staff(Staff)");
  EXPECT_EQ(r->DataFile->Desc(2).Name, "R-Skill(Skill)");
  // The Relation field knows its link table once both are open.
  EXPECT_EQ(s.RelationOfSlot(TVmxSession::SlotOfHandle(h))->DataFile->Desc(3).LinkHandle, s.HandleOfSlot(rel));
}

TEST_F(SessionTest, RelationFieldsJoinTheLinkNetwork) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Skill"), 0);
  ASSERT_EQ(s.CreateTable("Staff",
                          {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                           Spec("Knows", vftRelation, 0, "Skill")},
                          nullptr, 3, 1, 0, "", ""),
            0);
  // The partner table is opened after the relation table: the network must still find it.
  const TRelationHandle staff = s.OpenTable("Staff", "", true, SharedRights, 0);
  // Opening Skill last means the Relation field cannot have had the partner's handle when Staff
  // was opened; LinkValue2 must be filled in now.
  const TRelationHandle skill = s.OpenTable("Skill", "", false, SharedRights, 0);
  const TRelationHandle knows = s.HandleOfSlot(s.FindRelation("Knows.rel"));
  ASSERT_GT(knows, 0);
  TVmxRelation* st = s.RelationOfSlot(TVmxSession::SlotOfHandle(staff));
  TVmxRelation* sk = s.RelationOfSlot(TVmxSession::SlotOfHandle(skill));
  TVmxRelation* kn = s.RelationOfSlot(TVmxSession::SlotOfHandle(knows));
  EXPECT_EQ(st->DataFile->Desc(3).LinkValue2, skill);

  // From the owner: the relation table's rows by the owner's id (its index 1), the partner by
  // the row's second field (the partner's record-id index).
  s.SetCurrentRelation(staff);
  // LinkMaster names the table that a table follows. With Staff current the chain runs Staff,
  // Knows, Skill, so Knows follows Staff and Skill follows Knows.
  EXPECT_EQ(kn->LinkMaster, staff);
  EXPECT_EQ(kn->LinkIndex, 1);
  EXPECT_EQ(kn->LinkKey.Part(1).FieldNo, st->DataFile->AutoIncField);
  EXPECT_EQ(sk->LinkMaster, knows);
  EXPECT_EQ(sk->LinkIndex, 0);
  // The key for Skill is taken from field 2 of the link row, its partner side. The set checked
  // next includes the current table itself.
  EXPECT_EQ(sk->LinkKey.Part(1).FieldNo, 2);
  EXPECT_EQ(s.LinkSet(), TableSetOfHandle(staff) | TableSetOfHandle(skill) | TableSetOfHandle(knows));

  // From the relation table: both tables its Link fields name follow it by their ids.
  s.SetCurrentRelation(knows);
  // With the link table current the direction turns round: Staff, which led before, now follows
  // Knows by field 1, while Skill keeps following by field 2.
  EXPECT_EQ(st->LinkMaster, knows);
  EXPECT_EQ(sk->LinkMaster, knows);
  EXPECT_EQ(st->LinkKey.Part(1).FieldNo, 1);
  EXPECT_EQ(sk->LinkKey.Part(1).FieldNo, 2);
}

TEST_F(SessionTest, DeleteTableRemovesTheFamilyUnlessAnotherConnectionUsesIt) {
  TVmxSession& s = NewDb();
  TVmxSession& other = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  ASSERT_GT(other.OpenTable("People", "", false, SharedRights, 0), 0);
  // The other session's shared use is enough to refuse the delete. The table must stay on disk,
  // and whatever the attempt opened must be closed again.
  EXPECT_EQ(s.DeleteTable("People", "", 0), -103);
  EXPECT_EQ(s.Services->LastError, -103);
  EXPECT_TRUE(fs::exists(Dir + "People.dat"));
  EXPECT_EQ(s.OpenCount(), 0);
  other.CloseDatabase();

  // A connection that holds the table exclusively keeps it as well.
  ASSERT_GT(other.OpenTable("People", "", false, -1, 0), 0);
  EXPECT_FALSE(fs::exists(Dir + "People.net"));  // exclusive use goes without a lock file
  EXPECT_EQ(s.DeleteTable("People", "", 0), -103);
  EXPECT_TRUE(fs::exists(Dir + "People.dat"));
  other.CloseDatabase();

  EXPECT_EQ(s.DeleteTable("People", "", 0), 0);
  // Nothing of the family may stay behind, so the folder must be empty. The path in the message is
  // read only when the check fails, that is when there is an entry to name.
  EXPECT_TRUE(fs::is_empty(Dir)) << fs::directory_iterator(Dir)->path();
  // Deleting a table that no longer exists gives -37, not the -103 of a table in use.
  EXPECT_EQ(s.DeleteTable("People", "", 0), -37);
}

TEST_F(SessionTest, RenameTableMovesTheFamilyAndClosesWhatItOpened) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  ASSERT_EQ(Add(b, "Ann", 1), 0);
  Browsers.clear();
  // The table is closed before the rename, so the count of 0 afterwards shows that RenameTable
  // left nothing open.
  ASSERT_EQ(s.CloseRelation(s.FindRelation("People"), false), 0);
  EXPECT_EQ(s.RenameTable("People", "Staff", 0, ""), 0);
  EXPECT_EQ(s.OpenCount(), 0);
  EXPECT_FALSE(fs::exists(Dir + "People.dat"));
  EXPECT_EQ(Names(OpenBrowser(s, "Staff")), std::vector<std::string>{"Ann"});
}

TEST_F(SessionTest, RestructureCopiesValuesKeepsTheSlotAndTheIndexesThatSurvive) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Filler"), 0);
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  // Filler is opened first to take slot 1, which pushes People into a later one.
  ASSERT_GT(s.OpenTable("Filler", "", false, SharedRights, 0), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  const Byte slot = b.Slot;
  // The names go in out of order, so index order and record order differ. The ids are 1 for Cid, 2
  // for Ann and 3 for Bob.
  for (auto [n, d] : {std::pair{"Cid", 30}, {"Ann", 10}, {"Bob", 20}}) ASSERT_EQ(Add(b, n, d), 0);
  TVmxRelation* r = s.RelationOfSlot(slot);
  ASSERT_EQ(r->AddIndex("Names.ind", "$Name", false), 0);
  ASSERT_EQ(r->AddIndex("Depts.ind", "$Dept", false), 0);
  Browsers.clear();
  // Slot 1 frees up meanwhile: the table must still come back in its own slot.
  ASSERT_EQ(s.CloseRelation(s.FindRelation("Filler"), false), 0);

  // Id kept, Name kept, Dept (Integer) becomes the String Unit, Note dropped. The indexes follow
  // their fields, whatever they are called now.
  std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                   Spec("Unit", vftString, 10)};
  // Number ties a new field to the old field it takes its values from. Unit is tied to field 3,
  // the old Dept; no new field names 4, so Note is lost.
  specs[0].Number = 1;
  specs[1].Number = 2;
  specs[2].Number = 3;
  ASSERT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), 0);
  // The relation is fetched again by its slot; the pointer r from before the restructure is not
  // used any more.
  TVmxRelation* nr = s.RelationOfSlot(slot);
  ASSERT_NE(nr, nullptr);
  EXPECT_EQ(nr->DataFile->FileName, "People.dat");
  EXPECT_EQ(nr->DataFile->Desc(3).FieldType, vftString);
  EXPECT_GT(nr->FindIndexByName("Names.ind"), 0);
  const int units = nr->FindIndexByName("Depts.ind");
  ASSERT_GT(units, 0);
  std::string spec;
  // The index was made over $Dept. Its specification must now name the renamed field, or it would
  // point to a field that is gone.
  nr->GetIndexSpecification(units, false, spec, false, false);
  EXPECT_EQ(spec, "$Unit");
  // The temporary name is the table's name with its first letter replaced by a tilde; it must not
  // outlive the restructure.
  EXPECT_FALSE(fs::exists(Dir + "~eople.dat"));

  TVmxBrowser& nb = OpenBrowser(s, "People");
  ASSERT_EQ(nb.SetIndexOrder("Names.ind"), 0);
  EXPECT_EQ(Names(nb), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  ASSERT_EQ(nb.First(), 1);
  EXPECT_EQ(Text(nb, "Unit"), "10");
  // Ann was added second. Her id is still 2 although she is first by name, so ids are copied and
  // not drawn again. Her Dept 10 has become the text "10".
  EXPECT_EQ(Text(nb, "Id"), "2");
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
  Browsers.clear();

  // An index over a field that is dropped is not carried over.
  specs.pop_back();
  ASSERT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), 0);
  EXPECT_GT(s.RelationOfSlot(slot)->FindIndexByName("Names.ind"), 0);
  // A result of 0 or less means there is no such index, and its file must be gone as well.
  EXPECT_LE(s.RelationOfSlot(slot)->FindIndexByName("Depts.ind"), 0);
  EXPECT_FALSE(fs::exists(Dir + "Depts.ind"));
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(SessionTest, RelationTablesGoWithTheirTableAndFollowARenamedField) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Skill"), 0);
  std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                   Spec("Knows", vftRelation, 0, "Skill")};
  ASSERT_EQ(s.CreateTable("Staff", specs, nullptr, 3, 1, 0, "", ""), 0);
  ASSERT_TRUE(fs::exists(Dir + "Knows.rel"));
  // A row in the link table, to see that the links survive.
  TVmxBrowser& knows = OpenBrowser(s, "Knows.rel");
  // The ids are put into the browser's row between Insert and PostInsert. The post succeeds
  // although Staff has no record with id 1.
  ASSERT_EQ(knows.Insert(), 0);
  knows.Relation()->DataFile->SetColumnLongInt(knows.Row.data(), 1, 1);
  knows.Relation()->DataFile->SetColumnLongInt(knows.Row.data(), 2, 1);
  ASSERT_EQ(knows.PostInsert(), 0);
  Browsers.clear();
  s.CloseDatabase();

  // Restructured with the Relation field renamed: its link table takes the new name.
  const TRelationHandle h = s.OpenTable("Staff", "", true, SharedRights, 0);
  ASSERT_GT(h, 0);
  specs[2] = Spec("Skills", vftRelation, 0, "Skill");
  // Field 3 keeps its number under the new name Skills; this number, not the name, ties it to the
  // old field Knows and so to Knows.rel.
  for (int k = 0; k < 3; ++k) specs[std::size_t(k)].Number = SmallInt(k + 1);
  ASSERT_EQ(s.RestructureTable(TVmxSession::SlotOfHandle(h), nullptr, specs, 3, 0, "", ""), 0);
  EXPECT_FALSE(fs::exists(Dir + "Knows.rel"));
  ASSERT_TRUE(fs::exists(Dir + "Skills.rel"));
  // The one row posted above must have come along, so the file was renamed and not created anew.
  EXPECT_EQ(OpenBrowser(s, "Skills.rel").RecordCount(), 1);
  Browsers.clear();
  s.CloseDatabase();

  // Mode 2 keeps the link tables of the fields listed; mode 1 deletes them all.
  EXPECT_EQ(s.DeleteTable("Staff", "", 0, 2, {3}), 0);
  EXPECT_FALSE(fs::exists(Dir + "Staff.dat"));
  EXPECT_TRUE(fs::exists(Dir + "Skills.rel"));
  // Staff is created again over the Skills.rel kept by the delete before, so that the next delete
  // has a link table to remove.
  ASSERT_EQ(s.CreateTable("Staff", specs, nullptr, 3, 0, 0, "", ""), 0);
  // Without a mode the link tables go too, as in mode 1. The partner table Skill belongs to
  // nobody's Relation field and stays.
  EXPECT_EQ(s.DeleteTable("Staff", "", 0), 0);
  EXPECT_FALSE(fs::exists(Dir + "Skills.rel"));
  EXPECT_TRUE(fs::exists(Dir + "Skill.dat"));
}

TEST_F(SessionTest, RestructureThatFailsAtTheRenameKeepsTheOldTable) {
  // "blocked": no injected fault, but a folder sits where a backup file would go, so the renames
  // stop half-way and are undone.
  for (const std::string step : {"backup", "rename:", "reopen", "indexes", "blocked"}) {
    TVmxSession& s = NewDb();
    ASSERT_EQ(CreatePeople(s, "People"), 0);
    TVmxBrowser& b = OpenBrowser(s, "People");
    const Byte slot = b.Slot;
    ASSERT_EQ(Add(b, "Cid", 30), 0);
    ASSERT_EQ(Add(b, "Ann", 10), 0);
    Browsers.clear();
    ASSERT_EQ(s.RelationOfSlot(slot)->AddIndex("Names.ind", "$Name", false), 0);
    // The hook is asked at the named steps, and true makes that step fail. The comparison is by
    // prefix, so "rename:" matches whatever follows the colon.
    TVmxSession::RestructureFaultHook = [&](const std::string& At) { return At.rfind(step, 0) == 0; };
    if (step == "blocked") fs::create_directory(Dir + "~~eople.mmo");
    std::vector<TFieldSpec> specs = {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20)};
    specs[0].Number = 1;
    specs[1].Number = 2;
    EXPECT_LT(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), 0) << step;
    // The hook is shared by all sessions and refers to this round's step, so it must be taken out
    // before the round ends. It also must not disturb the opens below.
    TVmxSession::RestructureFaultHook = nullptr;
    EXPECT_TRUE(fs::exists(Dir + "People.dat")) << step;
    EXPECT_TRUE(s.IsOpenSlot(slot)) << step;
    TVmxBrowser& again = OpenBrowser(s, "People");
    // The table must be back in the slot it had, since callers go on using that number.
    EXPECT_EQ(again.Slot, slot) << step;
    // The old table with its index, in the index's order.
    ASSERT_EQ(again.SetIndexOrder("Names.ind"), 0) << step;
    EXPECT_EQ(Names(again), (std::vector<std::string>{"Ann", "Cid"})) << step;
    ASSERT_EQ(again.First(), 1) << step;
    // Dept is missing from the new field list, so being able to read 10 here proves that the old
    // structure is back.
    EXPECT_EQ(Text(again, "Dept"), "10") << step;
    // The exclusive lock held through the renames was given up: another connection writes.
    TVmxSession& other = NewDb();
    TVmxBrowser& theirs = OpenBrowser(other, "People");
    EXPECT_EQ(Add(theirs, "Bea", 20), 0) << step;
    // Browsers go first, then both sessions, so that the integrity check reads a table nobody has
    // open.
    Browsers.clear();
    other.CloseDatabase();
    s.CloseDatabase();
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "") << step;
    // Empties the folder, with the blocking directory in it, so that the next round can create
    // People again.
    for (const auto& e : fs::directory_iterator(Dir)) fs::remove(e.path());
  }
}

TEST_F(SessionTest, RestructureNeedsRightsAndSoleUse) {
  TVmxSession& s = NewDb();
  TVmxSession& other = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  const TRelationHandle h = s.OpenTable("People", "", false, SharedRights, 0);
  const Byte slot = TVmxSession::SlotOfHandle(h);
  const std::vector<TFieldSpec> specs = {Spec("Name", vftString, 20)};
  ASSERT_GT(other.OpenTable("People", "", false, SharedRights, 0), 0) << other.Services->LastErrorText;
  // The call returns -21 for either refusal; the reason is in LastError, -103 for a table in use
  // and -66 for missing rights.
  EXPECT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), -21);
  EXPECT_EQ(s.Services->LastError, -103);
  EXPECT_TRUE(s.IsOpenSlot(slot));
  other.CloseDatabase();
  // The other session is closed by now, so the reduced rights are the one obstacle left.
  s.RelationOfSlot(slot)->Rights = 0x0007;
  EXPECT_EQ(s.RestructureTable(slot, nullptr, specs, 3, 0, "", ""), -21);
  EXPECT_EQ(s.Services->LastError, -66);
}

TEST_F(SessionTest, TheScriptsCopyRecordCopiesFieldsByName) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Src"), 0);
  ASSERT_EQ(s.CreateTable("Dst", {Spec("Dept", vftString, 8), Spec("Name", vftString, 20), Spec("Id", vftInteger)},
                          nullptr, 3, 0, 0, "", ""),
            0);
  TVmxBrowser& src = OpenBrowser(s, "Src");
  ASSERT_EQ(Add(src, "Ann", 7), 0);
  ASSERT_EQ(src.First(), 1);
  // CopyRecord works on slots and knows nothing of browsers, so the browser's row has to be
  // brought into the relation first.
  src.SyncToRelation(false);
  const Byte dst = TVmxSession::SlotOfHandle(s.OpenTable("Dst", "", false, SharedRights, 0));
  TVmxTableAccess* access = SessionTables(s.Number());
  ASSERT_NE(access, nullptr);
  // The target slot comes first, then the source.
  ASSERT_TRUE(access->CopyRecord(dst, src.Slot));
  TVmxRelation* d = s.RelationOfSlot(dst);
  // By name, whatever the place; the number becomes a text; the id is copied as well.
  std::string text;
  d->DataFile->GetFieldText(d->RecordBuffer(), 1, 255, text);
  EXPECT_EQ(text, "7");
  d->DataFile->GetFieldText(d->RecordBuffer(), 2, 255, text);
  EXPECT_EQ(text, "Ann");
  d->DataFile->GetFieldText(d->RecordBuffer(), 3, 255, text);
  EXPECT_EQ(text, "1");
  // Slot 60 has no open table: the copy answers false.
  EXPECT_FALSE(access->CopyRecord(dst, 60));
}

TEST_F(SessionTest, CopyRecordsKeepsNumbersOnlyIntoAnEmptyTarget) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "Src"), 0);
  ASSERT_EQ(CreatePeople(s, "Dst"), 0);
  TVmxBrowser& src = OpenBrowser(s, "Src");
  for (auto [n, d] : {std::pair{"A", 1}, {"B", 2}, {"C", 3}}) ASSERT_EQ(Add(src, n, d), 0);
  ASSERT_EQ(src.First(), 1);
  ASSERT_EQ(src.DeleteCurrent(), 1);  // ids 2 and 3 remain (3 moved into place 1)
  const TRelationHandle sh = src.Handle, dh = s.OpenTable("Dst", "", false, SharedRights, 0);
  SmallInt err = 0;
  // The target is empty, so the ids stay. The rows come in record order, which is C and then B
  // since C moved into the deleted place.
  EXPECT_EQ(s.CopyRecords(sh, dh, nullptr, err, false, false), 2);
  EXPECT_EQ(err, 0);
  TVmxBrowser& dst = OpenBrowser(s, "Dst");
  std::vector<std::string> ids;
  // A browser's MoveBy answers 0 when it has moved, unlike that of a result set, which answers 1.
  // RecNo 0 covers an empty table.
  for (dst.First(); dst.RecNo() > 0; ) {
    ids.push_back(Text(dst, "Id") + Text(dst, "Name"));
    if (dst.MoveBy(1) != 0) break;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"3C", "2B"}));
  // Into a target that has rows, new numbers are drawn.
  EXPECT_EQ(s.CopyRecords(sh, dh, nullptr, err, false, false), 2);
  ASSERT_EQ(dst.Last(), 1);
  // The highest id so far is 3, so the two new rows draw 4 and 5.
  EXPECT_EQ(Text(dst, "Id"), "5");
  // A progress answer of 1 stops the copy; inside a transaction nothing stays.
  const Integer before = dst.RecordCount();
  // Done > 0 lets a call made before the first record pass and stops at the next one. The result
  // is 0, not the number of rows written before the stop, because those are rolled back.
  EXPECT_EQ(s.CopyRecords(sh, dh, [](Integer Done, Integer) { return Done > 0 ? 1 : 0; }, err, true, false), 0);
  EXPECT_TRUE(s.Cancelled);
  EXPECT_EQ(dst.RecordCount(), before);
}

// The OS file system refusing every sync while Refuse is set (a network folder's server that lost
// the writes).
class RefusingSyncFileSystem : public TqzOSFileSystem {
 public:
  bool FileSyncData(Integer Handle) override {
    // Counts refused syncs alone. While Refuse is set the real sync is not reached; otherwise the
    // call goes through to the base class.
    Refused += Refuse ? 1 : 0;
    return !Refuse && TqzOSFileSystem::FileSyncData(Handle);
  }
  bool Refuse = false;
  int Refused = 0;
};

// A copy whose written files cannot be synced to the file server is taken back whole and reported:
// no record counted as copied, error 3, the target as it was, with a transaction or without.
TEST_F(SessionTest, CopyRecordsWhoseFilesCannotReachTheServerCopiesNone) {
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction);
    TVmxSession& s = NewDb();
    // Installed before the tables are created, so that their files are handled through it. The
    // pointer is kept to switch Refuse and read the count; the test does not delete it.
    auto* refusing = new RefusingSyncFileSystem;
    s.Services->SetOSFileSystem(refusing);
    // Tables without an auto-increment number: the writes reach the server only at the copy's end.
    for (const char* Name : {"Src", "Dst"})
      ASSERT_EQ(s.CreateTable(std::string(Name) + (transaction ? "1" : "0"),
                              {Spec("Name", vftString, 20), Spec("Dept", vftInteger)}, nullptr, 3, 0, 0, "", ""),
                0);
    TVmxBrowser& src = OpenBrowser(s, transaction ? "Src1" : "Src0");
    for (auto [n, d] : {std::pair{"A", 1}, {"B", 2}}) ASSERT_EQ(Add(src, n, d), 0);
    const TRelationHandle dh = s.OpenTable(transaction ? "Dst1" : "Dst0", "", false, SmallInt(SharedRights | 0x0200), 0);
    TVmxRelation* d = s.RelationOfSlot(TVmxSession::SlotOfHandle(dh));
    ASSERT_NE(d, nullptr);
    // Makes the relation treat the local test folder as one on a file server, where written data
    // has to be synced.
    d->FolderRemote = 1;
    // Switched on after the source rows are in, so that the copy alone meets the refusals.
    refusing->Refuse = true;
    SmallInt err = 0;
    // Both records can be written locally, yet the result is 0 and err is -3. The caller must not
    // be told of rows that the server does not have.
    EXPECT_EQ(s.CopyRecords(src.Handle, dh, nullptr, err, transaction, false), 0);
    EXPECT_EQ(err, -3);
    // Shows that a sync was really tried and refused, and that the copy did not fail for some
    // other reason.
    EXPECT_GT(refusing->Refused, 0);
    refusing->Refuse = false;
    EXPECT_EQ(d->GetRecordCount(), 0);
  }
}

// ---- Link network and table sets -----------------------------------------------------------------

class LinkTest : public SessionTest {
 protected:
  // Dept (Id, DName) and Staff (Id, Name, Dept Link(Dept)): staff 1 and 3 in dept 1, staff 2 in none.
  void MakeTables(TVmxSession& S) {
    // Stops here if the helper failed; a plain call would go on with tables that do not exist.
    ASSERT_NO_FATAL_FAILURE(CreateDeptAndStaff(S));
    TVmxBrowser& d = OpenBrowser(S, "Dept");
    ASSERT_EQ(d.Insert(), 0);
    SetText(d, "DName", "Sales");
    ASSERT_EQ(d.PostInsert(), 0);
    TVmxBrowser& st = OpenBrowser(S, "Staff");
    for (auto [n, dept] : {std::pair{"Ann", 1}, {"Bob", 0}, {"Cid", 1}}) {
      ASSERT_EQ(st.Insert(), 0);
      SetText(st, "Name", n);
      // Field 3 is the Link field and holds the id of a Dept record. Sales gets id 1, and 0 means
      // no link.
      st.Relation()->DataFile->SetColumnLongInt(st.Row.data(), 3, dept);
      ASSERT_EQ(st.PostInsert(), 0);
    }
    Browsers.clear();
  }
};

TEST_F(LinkTest, LinkedTablesFollowTheCurrentTableAlikeInEverySession) {
  {
    TVmxSession& first = NewDb();
    MakeTables(first);
    first.CloseDatabase();
  }
  // Two sessions open the same tables in the same order. Their networks are gathered as pairs of
  // master slot and link index and compared at the end.
  std::vector<std::pair<Byte, Byte>> networks[2];
  for (int k = 0; k < 2; ++k) {
    TVmxSession& s = NewDb();
    const TRelationHandle staff = s.OpenTable("Staff", "", false, SharedRights, 0);
    const TRelationHandle dept = s.OpenTable("Dept", "", false, SharedRights, 0);
    ASSERT_GT(dept, 0);
    s.SetCurrentRelation(staff);
    TVmxRelation* d = s.RelationOfSlot(TVmxSession::SlotOfHandle(dept));
    EXPECT_EQ(d->LinkMaster, staff);
    // Index 0 is the record-id index: Staff's link value is looked up directly as a Dept id.
    EXPECT_EQ(d->LinkIndex, 0);
    EXPECT_EQ(s.LinkedTables, TableSetOfHandle(staff) | TableSetOfHandle(dept));
    // Given Staff alone, AddLinkTargets adds the tables reached from it and keeps Staff in the
    // set.
    EXPECT_EQ(s.AddLinkTargets(TableSetOfHandle(staff)), TableSetOfHandle(staff) | TableSetOfHandle(dept));
    networks[k].emplace_back(TVmxSession::SlotOfHandle(d->LinkMaster), d->LinkIndex);
    networks[k].emplace_back(TVmxSession::SlotOfHandle(s.RelationOfSlot(TVmxSession::SlotOfHandle(staff))->LinkMaster),
                             0);
  }
  EXPECT_EQ(networks[0], networks[1]);
}

TEST_F(LinkTest, LinkedScanSkipsRowsWithoutALinkedRecord) {
  TVmxSession& s = NewDb();
  MakeTables(s);
  const TRelationHandle staff = s.OpenTable("Staff", "", false, SharedRights, 0);
  const TRelationHandle dept = s.OpenTable("Dept", "", false, SharedRights, 0);
  s.SetCurrentRelation(staff);
  TVmxRelation* st = s.RelationOfSlot(TVmxSession::SlotOfHandle(staff));
  TVmxRelation* d = s.RelationOfSlot(TVmxSession::SlotOfHandle(dept));
  std::vector<std::string> rows;
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(st->GoToRecord(n), 0);
    ASSERT_EQ(s.BeginLinkScan(TVmxSession::SlotOfHandle(staff), true, TableSetOfHandle(dept)), 0);
    // For Bob, whose link is 0, Dept is listed in NoLinkTables and has no row to read.
    if (TableHandleInSet(dept, s.NoLinkTables)) continue;
    // BeginLinkScan already stands on the first linked row, so the row is read before NextLinkRow
    // is asked for another.
    do rows.push_back(reltest::NameOf(*st) + "/" + std::to_string(d->CurrentRecNo()));
    while (s.NextLinkRow(2));
    s.EndLinkScan();
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann/1", "Cid/1"}));
  // A driving table without a current record: no rows, every table listed.
  st->SetCurrentRecNo(0);
  ASSERT_EQ(s.BeginLinkScan(TVmxSession::SlotOfHandle(staff), false, TableSetOfHandle(dept)), 0);
  EXPECT_EQ(s.NoLinkTables, TableSetOfHandle(staff) | TableSetOfHandle(dept));
}

TEST_F(LinkTest, JoinTextsAreChecked) {
  TVmxSession& s = NewDb();
  MakeTables(s);
  s.OpenTable("Staff", "", false, SharedRights, 0);
  s.OpenTable("Dept", "", false, SharedRights, 0);
  // The codes tell a missing right side (54), an unknown table (58) and a text joined to a number
  // (146) apart. Both ways of writing a valid join give 0.
  struct Case {
    std::string Text;
    SmallInt LinkError;
  } cases[] = {{"_Staff[$Dept]", 54},
               {"_Nowhere[$Id]=_Dept[$Id]", 58},
               {"_Staff[$Name]=_Dept[$Id]", 146},
               {"_Staff[$Dept]=_Dept[$Id]", 0},
               {"_Staff.Dept=_Dept.Id", 0}};
  for (const Case& c : cases) {
    s.AddJoinText(c.Text);
    EXPECT_EQ(s.LinkError, c.LinkError) << c.Text;
  }
  // Five texts were tried and two were valid; a refused text leaves no join behind. Both count as
  // temporary, so ReleaseTempJoins empties the list.
  EXPECT_EQ(s.Joins.size(), 2u);
  EXPECT_EQ(s.TempJoinCount, 2);
  s.ReleaseTempJoins();
  EXPECT_TRUE(s.Joins.empty());
}

TEST_F(LinkTest, TableStatesArePushedAndPoppedExactly) {
  TVmxSession& s = NewDb();
  MakeTables(s);
  const TRelationHandle staff = s.OpenTable("Staff", "", false, SharedRights, 0);
  const TRelationHandle dept = s.OpenTable("Dept", "", false, SharedRights, 0);
  TVmxRelation* st = s.RelationOfSlot(TVmxSession::SlotOfHandle(staff));
  TVmxRelation* d = s.RelationOfSlot(TVmxSession::SlotOfHandle(dept));
  ASSERT_EQ(st->GoToRecord(2), 0);
  ASSERT_EQ(d->GoToRecord(1), 0);
  // The scan state is given values other than its defaults, so that a restore which forgot it
  // would show.
  s.ScanState.SetActive(true);
  s.ScanState.SetStepCount(1);
  s.ScanState.SetSlotAt(1, 9);
  const TVmxScanState scan = s.ScanState;
  const std::vector<Byte> rec(st->RecordBuffer(), st->RecordBuffer() + st->DataFile->RecordSize);
  ASSERT_TRUE(s.Services->Stack->IsEmpty());
  const TVmxTableSet both = TableSetOfHandle(staff) | TableSetOfHandle(dept);

  // The same set goes to save and restore. An empty stack afterwards shows that as much was popped
  // as pushed.
  s.SaveTableStates(both);
  // Position, record buffer and scan state are all disturbed here; each is compared with its copy
  // below.
  ASSERT_EQ(st->GoToRecord(3), 0);
  d->SetCurrentRecNo(0);
  s.ScanState = TVmxScanState();
  s.RestoreTableStates(both);
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
  EXPECT_EQ(st->CurrentRecNo(), 2);
  EXPECT_EQ(d->CurrentRecNo(), 1);
  EXPECT_EQ(std::vector<Byte>(st->RecordBuffer(), st->RecordBuffer() + st->DataFile->RecordSize), rec);
  EXPECT_EQ(0, std::memcmp(s.ScanState.Bytes, scan.Bytes, TVmxScanState::Size));

  s.PushAllPositions(0);
  st->SetCurrentRecNo(3);
  // 77 is just a value the network did not set; the pop has to replace it with the saved master.
  d->LinkMaster = 77;
  s.CurrentSlot = 0;
  s.PopAllPositions(0);
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
  EXPECT_EQ(st->CurrentRecNo(), 2);
  EXPECT_NE(d->LinkMaster, 77);
}

TEST_F(LinkTest, ConditionsReachTheLinkedTableThroughALinkPath) {
  TVmxSession& s = NewDb();
  MakeTables(s);
  // Crew is Staff with a Link field whose name is not a table's: Unit leads to Dept.
  ASSERT_EQ(s.CreateTable("Crew", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                                   Spec("Unit", vftLink, 0, "Dept")},
                          nullptr, 3, 0, 0, "", ""),
            0);
  TVmxBrowser& staff = OpenBrowser(s, "Crew");
  for (auto [n, dept] : {std::pair{"Ann", 1}, {"Bob", 0}, {"Cid", 1}}) {
    ASSERT_EQ(staff.Insert(), 0);
    SetText(staff, "Name", n);
    staff.Relation()->DataFile->SetColumnLongInt(staff.Row.data(), 3, dept);
    ASSERT_EQ(staff.PostInsert(), 0);
  }
  const TRelationHandle dept = s.OpenTable("Dept", "", false, SharedRights, 0);
  TVmxRelation* d = s.RelationOfSlot(TVmxSession::SlotOfHandle(dept));
  ASSERT_EQ(d->GoToRecord(1), 0);
  // Dept is left without a current record on purpose: the filter visits record 1, and a restore
  // must bring back 0.
  d->SetCurrentRecNo(0);
  // The path starts with the field name Unit, not the table name, so it has to be resolved through
  // the field's link. Bob's link is 0, and he drops out.
  ASSERT_EQ(staff.SetFilter(u"Unit.DName = 'Sales'", 0), 0);
  staff.Refresh();
  EXPECT_EQ(Names(staff), (std::vector<std::string>{"Ann", "Cid"}));
  // The linked table is where it was, and nothing is left on the session's stack.
  EXPECT_EQ(d->CurrentRecNo(), 0);
  EXPECT_TRUE(s.Services->Stack->IsEmpty());

  // The path itself: a linked record is reached, an empty link breaks the path.
  TVmxRelation* st = staff.Relation();
  // Each step is a slot and a field number: Crew's field 3 leads to Dept, whose field 2, DName, is
  // wanted.
  const std::vector<TVmxPathStep> path{{staff.Slot, 3}, {TVmxSession::SlotOfHandle(dept), 2}};
  SmallInt error = 0, field = 0;
  Byte last = 0;
  TVmxKeyBuffer key;
  for (auto [recNo, reached] : {std::pair{1, true}, {2, false}}) {
    ASSERT_EQ(st->GoToRecord(recNo), 0);
    s.FollowLinkPath(path, error, key, field, last);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(field, 2);
    // An empty link is no error: last is 0, the field number is still given, and no table state
    // has to be restored.
    if (!reached) {
      EXPECT_EQ(last, 0) << recNo;
      continue;
    }
    ASSERT_EQ(last, TVmxSession::SlotOfHandle(dept));
    EXPECT_EQ(key.RecNo(), 1);
    EXPECT_EQ(reltest::NameOf(*d), "Sales");
    // When the path is reached, the linked table stays on the found record with its earlier state
    // saved. The caller must restore it after reading, which brings the record number from 1 back
    // to 0.
    d->RestoreState();
    EXPECT_EQ(d->CurrentRecNo(), 0);
  }
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
  // A table on the way without a record-id index cannot be followed.
  const std::vector<TVmxPathStep> toStaff{{TVmxSession::SlotOfHandle(dept), 1}, {staff.Slot, 2}};
  ASSERT_EQ(st->GoToRecord(1), 0);
  // The flag is switched off by hand for a single call and put back at once. This case gives error
  // 1, unlike the empty link above, which gives 0.
  s.RelationOfSlot(staff.Slot)->DataFile->HasAutoInc = false;
  s.FollowLinkPath(toStaff, error, key, field, last);
  s.RelationOfSlot(staff.Slot)->DataFile->HasAutoInc = true;
  EXPECT_EQ(error, 1);
  EXPECT_EQ(last, 0);
}

TEST_F(LinkTest, SetFunctionsScanTheLinkedRecords) {
  TVmxSession& s = NewDb();
  MakeTables(s);
  TVmxBrowser& dept = OpenBrowser(s, "Dept");
  s.OpenTable("Staff", "", false, SharedRights, 0);
  // Dept is current: Staff follows it through its Link field.
  s.SetCurrentRelation(s.HandleOfSlot(dept.Slot));
  // Sales has two linked rows, Ann and Cid. Bob's empty link must not be counted, so the condition
  // with 3 finds nothing.
  ASSERT_EQ(dept.SetFilter(u"LinkCount(Staff) = 2", 0), 0);
  dept.Refresh();
  EXPECT_EQ(dept.FilterList.Count, 1);
  ASSERT_EQ(dept.SetFilter(u"LinkCount(Staff) = 3", 0), 0);
  dept.Refresh();
  EXPECT_EQ(dept.FilterList.Count, 0);
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
}

TEST_F(LinkTest, LockTablesStopsAtTheFirstFailure) {
  TVmxSession& s = NewDb();
  TVmxSession& other = NewDb();
  MakeTables(s);
  const TRelationHandle staff = s.OpenTable("Staff", "", false, SharedRights, 0);
  const TRelationHandle dept = s.OpenTable("Dept", "", false, SharedRights, 0);
  // The other session holds the write lock of the second table (in slot order).
  const TRelationHandle os = other.OpenTable("Staff", "", false, SharedRights, 0);
  TVmxRelation* o = other.RelationOfSlot(TVmxSession::SlotOfHandle(os));
  TVmxRelation* od = other.RelationOfSlot(TVmxSession::SlotOfHandle(other.OpenTable("Dept", "", false, SharedRights, 0)));
  ASSERT_NE(od, nullptr);
  // With Staff's write lock held elsewhere, the session can still lock Dept but not Staff.
  ASSERT_EQ(o->LockWrite(), 0);
  // MakeTables left both tables open with Dept opened first, so Dept has the lower slot although
  // Staff is asked for first here. The checks below depend on this order.
  ASSERT_LT(TVmxSession::SlotOfHandle(dept), TVmxSession::SlotOfHandle(staff));
  const TVmxTableSet both = TableSetOfHandle(staff) | TableSetOfHandle(dept);
  EXPECT_EQ(s.LockTables(true, both), -103);
  // The first table stays locked: another session cannot write it until the caller releases it.
  EXPECT_FALSE(od->TryLockWrite());
  // Only Dept is released, since the lock on Staff was not obtained. The other session can lock
  // Dept straight afterwards.
  s.UnlockTables(true, TableSetOfHandle(dept));
  EXPECT_TRUE(od->TryLockWrite());
  od->UnlockWrite();
  o->UnlockWrite();
}

}  // namespace
