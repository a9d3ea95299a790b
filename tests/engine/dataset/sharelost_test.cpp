// Calls of the data-set components while the folder's network share is lost: whatever the call
// (a search, a row appended, a note written, a table opened, a database connected) and whatever errno the
// share fails it with, the error carries the lost share as its condition (164) and says so, not
// "The database table is locked" nor a failed read; once the share is back the same components
// work, and the table holds what it held.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/storage/VmxDiskFull.h"
#include "framework/os/Files.h"
#include "tests/engine/dataset/ComponentFixture.h"
#include "tests/support/LostShare.h"

namespace comptest {
namespace {

class ShareLostDataSetTest : public ComponentTest {
 protected:
  // A case that stopped with the share down leaves it up for the next.
  void TearDown() override {
    DropShare(0);
    ComponentTest::TearDown();
  }
  // People P00 .. P11 (Dept 0 .. 11) in a table shown through a window of five rows.
  TVmxTable* PeopleInAWindow() {
    CreatePeople();
    TVmxTable* T = NewTable("People");
    auto* Source = new TDataSource(Owner.get());
    Source->SetDataSet(T);
    Window.SetDataSource(Source);
    T->Open();
    for (int I = 0; I < 12; ++I) AddPerson(T, (I < 10 ? "P0" : "P") + std::to_string(I), I);
    return T;
  }
  // Name to Dept of every stored row, as another connection of the process reads them.
  std::map<std::string, Integer> Stored() {
    if (!Reader) {
      Reader = NewTableOfAnotherConnection("People");
      Reader->Open();
    }
    std::map<std::string, Integer> Rows;
    Reader->Refresh();
    for (Reader->First(); !Reader->Eof(); Reader->Next())
      Rows[Reader->FieldByName("Name")->AsString()] = Reader->FieldByName("Dept")->AsInteger();
    return Rows;
  }
  // The file calls Call makes with the share up.
  static UInt64 CallsOf(const std::function<void()>& Call) {
    DropShareAfterCalls(EIO, ~UInt64(0));
    Call();
    const UInt64 Calls = CallsSinceShareArmed();
    DropShare(0);
    return Calls;
  }

  // Posts T: 0 when written, else the engine's error number of the refusal.
  static SmallInt PostRefusal(TVmxTable* T) {
    try {
      T->Post();
    } catch (const EVexmarDBError& E) {
      return E.EngineErrorNo;
    }
    return 0;
  }

  void DeleteFailedAtEveryCall();

  TRowWindow Window{5};
  TVmxTable* Reader = nullptr;
};

// A refresh the share fails at any of its file calls leaves the rows shown as they were, each with
// the values read before (another connection changed them all meanwhile) and the current one the
// same; the table goes on from them once the share is back, and a refresh then reads the new values.
TEST_F(ShareLostDataSetTest, ARefreshTheShareFailsPartWayKeepsTheRowsShown) {
  TVmxTable* T = PeopleInAWindow();
  T->First();
  T->MoveBy(6);
  T->Prior();
  T->Prior();
  // Another connection moves every row's Dept by 100, up or down in turn.
  TVmxTable* Other = NewTableOfAnotherConnection("People", "ChangerDb");
  Other->Open();
  bool Up = false;
  const auto Change = [&] {
    Up = !Up;
    for (Other->First(); !Other->Eof(); Other->Next()) {
      Other->Edit();
      Other->FieldByName("Dept")->SetAsInteger(Other->FieldByName("Dept")->AsInteger() + (Up ? 100 : -100));
      Other->Post();
    }
  };
  const auto Rows = [](bool High) {
    const std::string D = High ? "10" : "";
    return "P02:" + D + "2 P03:" + D + "3 *P04:" + D + "4 P05:" + D + "5 P06:" + D + "6 ";
  };
  ASSERT_EQ(Window.Rows(), Rows(false));
  const UInt64 Calls = CallsOf([&] { T->Refresh(); });
  ASSERT_GT(Calls, 0u);
  int Refused = 0;
  for (UInt64 N = 0; N < Calls; ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1));
    const bool Was = Up;
    Change();
    DropShareAfterCalls(testsupport::LostShareErrno(N), N);
    bool Raised = false;
    try {
      T->Refresh();
    } catch (const EDatabaseError&) {
      Raised = true;
    }
    DropShare(0);
    Refused += Raised;
    EXPECT_EQ(Window.Rows(), Rows(Raised ? Was : Up));
    EXPECT_EQ(T->State(), dsBrowse);
    // On from the rows shown, then read afresh.
    T->Next();
    EXPECT_EQ(T->FieldByName("Name")->AsString(), "P05");
    T->Prior();
    T->Refresh();
    EXPECT_EQ(Window.Rows(), Rows(Up));
    if (HasFailure()) return;
  }
  EXPECT_GT(Refused, 0);
}

// Giving up an edit or a new row the share fails at any file call (setting the cursor again or
// reading the rows again) ends the edit all the same, and says so without an error (callers give up
// edits in their error paths): the data set browses, no row shown holds what was typed, the table
// holds what it held, and the next edit goes through.
TEST_F(ShareLostDataSetTest, GivingUpAnEditOrANewRowTheShareFailsToReReadEndsTheEdit) {
  TVmxTable* T = PeopleInAWindow();
  const std::map<std::string, Integer> Before = Stored();
  struct TCase {
    const char* What;
    std::function<void()> Begin;
  };
  const TCase Cases[] = {
      {"an edit", [&] { T->Edit(); }},
      {"a new row inserted", [&] { T->Insert(); }},
      {"a new row appended", [&] { T->Append(); }},
  };
  for (const TCase& C : Cases) {
    const auto Begin = [&] {
      ASSERT_TRUE(T->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
      C.Begin();
      T->FieldByName("Name")->SetAsString("Typed");
      T->FieldByName("Dept")->SetAsInteger(99);
    };
    Begin();
    const UInt64 Calls = CallsOf([&] { T->Cancel(); });
    for (UInt64 N = 0; N < Calls; ++N) {
      SCOPED_TRACE(std::string(C.What) + ", the share lost at call " + std::to_string(N + 1));
      Begin();
      DropShareAfterCalls(testsupport::LostShareErrno(N), N);
      const std::string Error = ErrorOf([&] { T->Cancel(); });
      DropShare(0);
      EXPECT_EQ(Error, "no error");
      EXPECT_EQ(T->State(), dsBrowse);
      EXPECT_EQ(Window.Rows().find("Typed"), std::string::npos) << Window.Rows();
      EXPECT_EQ(Window.Rows().find(":99"), std::string::npos) << Window.Rows();
      EXPECT_EQ(Stored(), Before);
      // The engine holds no edit of the record any more.
      ASSERT_TRUE(T->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
      T->Edit();
      T->FieldByName("Dept")->SetAsInteger(4);
      T->Post();
      EXPECT_EQ(Stored(), Before);
      if (HasFailure()) return;
    }
  }
}

// A post the share fails at any file call is reported done exactly when the row is stored: then
// the data set browses, its current row is the row written, and a refresh with the share back
// stands on that row again (a new row in the middle of the table included). A post reported failed
// stored nothing.
TEST_F(ShareLostDataSetTest, AWrittenRowWhoseReReadFailsStandsAndIsReadAgain) {
  TVmxTable* T = PeopleInAWindow();
  std::map<std::string, Integer> Expected = Stored();
  int Written = 0;
  struct TCase {
    const char* What;
    bool NewRow;
    std::function<void()> Begin;
  };
  const TCase Cases[] = {
      {"an edit", false, [&] { T->Edit(); }},
      {"a new row inserted", true, [&] { T->Insert(); }},
      {"a new row appended", true, [&] { T->Append(); }},
  };
  for (const TCase& C : Cases) {
    std::string Name;
    // A new name for a new row, P04's Dept for an edit.
    const auto Begin = [&] {
      ++Written;
      Name = C.NewRow ? "W" + std::to_string(Written) : "P04";
      ASSERT_TRUE(T->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
      C.Begin();
      if (C.NewRow) T->FieldByName("Name")->SetAsString(Name);
      T->FieldByName("Dept")->SetAsInteger(1000 + Written);
    };
    const auto Post = [&] {
      try {
        T->Post();
      } catch (const EDatabaseError&) {
        return false;
      }
      Expected[Name] = 1000 + Written;
      return true;
    };
    Begin();
    const UInt64 Calls = CallsOf([&] { EXPECT_TRUE(Post()); });
    for (UInt64 N = 0; N < Calls; ++N) {
      SCOPED_TRACE(std::string(C.What) + ", the share lost at call " + std::to_string(N + 1));
      Begin();
      DropShareAfterCalls(testsupport::LostShareErrno(N), N);
      const bool Done = Post();
      DropShare(0);
      if (Done) {
        EXPECT_EQ(T->State(), dsBrowse);
        EXPECT_EQ(T->FieldByName("Name")->AsString(), Name);
        EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 1000 + Written);
        T->Refresh();
        EXPECT_EQ(T->FieldByName("Name")->AsString(), Name);
        EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 1000 + Written);
      } else {
        T->Cancel();
      }
      EXPECT_EQ(Stored(), Expected);
      if (HasFailure()) return;
    }
  }
}

// An edit's post the share refuses at any file call, posted again with the share back: the same
// values are written when the stored row is still the one the edit began on; when another
// connection changed it meanwhile (the record's lock went with the failed post), the post is
// refused as the row held by another user, again at every later try, and the other's change
// stands, until the edit is given up and begun anew on the row as stored.
TEST_F(ShareLostDataSetTest, AnEditPostedAgainAfterTheShareRefusedItNeverWritesOverAChangeMeanwhile) {
  TVmxTable* T = PeopleInAWindow();
  TVmxTable* Other = NewTableOfAnotherConnection("People", "ChangerDb");
  Other->Open();
  int Typed = 0;
  const auto EditP04 = [&] {
    ASSERT_TRUE(T->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
    T->Edit();
    T->FieldByName("Dept")->SetAsInteger(1000 + ++Typed);
  };
  const auto PostFails = [&] { return PostRefusal(T); };
  EditP04();
  const UInt64 Calls = CallsOf([&] { EXPECT_EQ(PostFails(), 0); });
  // Posts refused, and those whose record's lock went with them.
  int Refused = 0, Lost = 0;
  for (UInt64 N = 0; N < Calls; ++N) {
    for (const bool ChangedMeanwhile : {false, true}) {
      SCOPED_TRACE("the share lost at call " + std::to_string(N + 1) +
                   (ChangedMeanwhile ? ", the row changed meanwhile" : ", the row as it was"));
      EditP04();
      DropShareAfterCalls(testsupport::LostShareErrno(N), N);
      const bool Failed = PostFails() != 0;
      DropShare(0);
      if (!Failed) continue;
      ++Refused;
      ASSERT_EQ(T->State(), dsEdit);
      std::map<std::string, Integer> Expected = Stored();
      // A post refused before it wrote anything (the write lock not had) keeps the record's lock:
      // no other connection changes the row meanwhile.
      bool Held = false;
      if (ChangedMeanwhile) {
        ASSERT_TRUE(Other->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
        try {
          Other->Edit();
        } catch (const EVexmarDBError& E) {
          ASSERT_EQ(E.EngineErrorNo, -105) << E.Message;
          Held = true;
        }
      }
      if (ChangedMeanwhile && !Held) {
        ++Lost;
        Other->FieldByName("Dept")->SetAsInteger(5000 + Typed);
        Other->Post();
        Expected["P04"] = 5000 + Typed;
        for (int Try = 0; Try < 2; ++Try) {
          EXPECT_EQ(PostFails(), -105);
          EXPECT_EQ(T->State(), dsEdit);
          EXPECT_EQ(Stored(), Expected);
        }
        T->Cancel();
        T->Refresh();
        EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 5000 + Typed);
        // Begun anew on the row as stored, the edit is written.
        T->Edit();
        T->FieldByName("Dept")->SetAsInteger(1000 + Typed);
        EXPECT_EQ(PostFails(), 0);
      } else {
        EXPECT_EQ(PostFails(), 0);
      }
      Expected["P04"] = 1000 + Typed;
      EXPECT_EQ(T->State(), dsBrowse);
      EXPECT_EQ(Stored(), Expected);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(Refused, 0);
  EXPECT_GT(Lost, 0);
}

// The same, with the share lost at the first call whose failure takes the record's lock with it,
// for each thing another connection does to the rows before the post is tried again (twice): the
// typed value is written only to its own row, and only while that row is still as the edit began
// on it; whatever else the other connection did stands.
TEST_F(ShareLostDataSetTest, AnEditPostedAgainAfterItsLockWentWritesOnlyOverItsOwnRowAsItWas) {
  struct TCase {
    const char* Meanwhile;
    const char* Edited;
    // Done by the other connection, the rows it leaves in Expected.
    std::function<void(TVmxTable* Other, std::map<std::string, Integer>& Expected)> Do;
    // The tries after Do that are refused (the rest write the typed value).
    int Refused;
    // The edited row's note after the tries (nullptr: the row is gone).
    const char* Note;
  };
  const auto Locate = [](TVmxTable* Table, const std::string& Name) {
    ASSERT_TRUE(Table->Locate("Name", Variant(Name), TLocateOptions{})) << Name;
  };
  const TCase Cases[] = {
      {"nothing", "P04", [](TVmxTable*, std::map<std::string, Integer>&) {}, 0, ""},
      {"its note changed", "P04",
       [&](TVmxTable* Other, std::map<std::string, Integer>&) {
         Locate(Other, "P04");
         Other->Edit();
         Other->FieldByName("Note")->SetAsString("theirs");
         Other->Post();
       },
       2, "theirs"},
      // The first try meets the row's lock; the change made meanwhile still refuses the second.
      {"held, then changed once the first try met its lock", "P04",
       [&](TVmxTable* Other, std::map<std::string, Integer>&) {
         Locate(Other, "P04");
         Other->Edit();
         Other->FieldByName("Dept")->SetAsInteger(5004);
       },
       2, ""},
      // The table's last row takes the deleted row's number.
      {"deleted", "P04",
       [&](TVmxTable* Other, std::map<std::string, Integer>& Expected) {
         Locate(Other, "P04");
         Other->Delete();
         Expected.erase("P04");
       },
       2, nullptr},
      // The edited row, the table's last, takes the number of the row deleted.
      {"another row deleted", "P11",
       [&](TVmxTable* Other, std::map<std::string, Integer>& Expected) {
         Locate(Other, "P02");
         Other->Delete();
         Expected.erase("P02");
       },
       0, ""},
  };
  for (const bool ByName : {false, true})
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string("the row ") + Case.Edited + ", meanwhile " + Case.Meanwhile +
                 (ByName ? ", in the order of the names" : ", in the table's order"));
    Window.SetDataSource(nullptr);
    TearDown();
    SetUp();
    Reader = nullptr;
    TVmxTable* T = PeopleInAWindow();
    if (ByName) {
      T->AddIndex("ByName", "Name", "", {});
      T->SetIndexName("ByName");
    }
    TVmxTable* Other = NewTableOfAnotherConnection("People", "ChangerDb");
    Other->Open();
    const auto PostFails = [&] { return PostRefusal(T); };
    const auto Edit = [&] {
      Locate(T, Case.Edited);
      T->Edit();
      T->FieldByName("Dept")->SetAsInteger(1000);
    };
    Edit();
    const UInt64 Calls = CallsOf([&] { EXPECT_EQ(PostFails(), 0); });
    // The share lost at the first call that takes the record's lock with the post.
    bool LockGone = false;
    for (UInt64 N = 0; N < Calls && !LockGone; ++N) {
      Edit();
      DropShareAfterCalls(EIO, N);
      const bool Failed = PostFails() != 0;
      DropShare(0);
      if (!Failed) continue;
      Locate(Other, Case.Edited);
      try {
        Other->Edit();
        Other->Cancel();
        LockGone = true;
      } catch (const EVexmarDBError&) {
        T->Cancel();
      }
    }
    ASSERT_TRUE(LockGone);
    ASSERT_EQ(T->State(), dsEdit);
    std::map<std::string, Integer> Expected = Stored();
    Case.Do(Other, Expected);
    for (int Try = 0; Try < 2; ++Try) {
      SCOPED_TRACE("try " + std::to_string(Try + 1));
      if (Try == 1 && Other->State() == dsEdit) {
        Other->Post();
        Expected[Case.Edited] = Other->FieldByName("Dept")->AsInteger();
      }
      const bool Refused = Try < Case.Refused;
      if (Refused) EXPECT_NE(PostFails(), 0);
      else EXPECT_EQ(PostFails(), 0);
      if (!Refused && Expected.count(Case.Edited)) Expected[Case.Edited] = 1000;
      EXPECT_EQ(T->State(), Refused ? dsEdit : dsBrowse);
      EXPECT_EQ(Stored(), Expected);
      if (T->State() == dsBrowse) break;
    }
    if (Case.Note != nullptr) {
      Other->Refresh();
      Locate(Other, Case.Edited);
      EXPECT_EQ(Other->FieldByName("Note")->AsString(), Case.Note);
    }
    if (HasFailure()) return;
  }
}

// An edit under way while another table of the same connection meets the lost share at its lock
// file, at each call in turn: where the failure took the connection's registration there with it
// (the lock file's handle and the mark that keeps the registration alive went), another connection
// takes this one for dead, its edit lock with it, and changes the row: the edit's post is refused
// as over that change, which stands. Otherwise the row is held, and the post writes.
TEST_F(ShareLostDataSetTest, AnEditWhoseLockFileRegistrationTheShareBrokeIsPostedOnlyOverItsRow) {
  TVmxTable* T = PeopleInAWindow();
  TVmxTable* Same = NewTable("People");
  Same->Open();
  TVmxTable* Other = NewTableOfAnotherConnection("People", "ChangerDb");
  Other->Open();
  int Taken = 0;
  bool Whole = false;
  for (UInt64 N = 0; !Whole; ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1));
    ASSERT_TRUE(T->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
    T->Edit();
    T->FieldByName("Dept")->SetAsInteger(1000 + Integer(N));
    // Refused in any case: the connection edits another row already.
    ASSERT_TRUE(Same->Locate("Name", Variant(std::string("P07")), TLocateOptions{}));
    DropShareAfterCalls(EIO, N);
    try {
      Same->Edit();
    } catch (const EVexmarDBError&) {
    }
    Whole = CallsSinceShareArmed() <= N;
    DropShare(0);
    if (Same->State() == dsEdit) Same->Cancel();
    std::map<std::string, Integer> Expected = Stored();
    Expected["P04"] = 1000 + Integer(N);
    bool Took = false;
    ASSERT_TRUE(Other->Locate("Name", Variant(std::string("P04")), TLocateOptions{}));
    try {
      Other->Edit();
      Took = true;
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.EngineErrorNo, -105) << E.Message;
    }
    if (Took) {
      ++Taken;
      Other->FieldByName("Dept")->SetAsInteger(5000 + Integer(N));
      Other->Post();
      Expected["P04"] = 5000 + Integer(N);
    }
    EXPECT_EQ(PostRefusal(T), Took ? -105 : 0);
    EXPECT_EQ(Stored(), Expected);
    if (T->State() == dsEdit) T->Cancel();
    if (HasFailure()) return;
  }
  EXPECT_GT(Taken, 0);
}

// A delete the share fails at any file call is reported done exactly when the row is gone from the
// table; then the row is gone from the rows shown too and the current row is another one, and the
// table goes on from there with the share back. A delete refused says the share is lost, whatever
// call met it, never that another user holds the record. On a network folder (where the rows are
// read again from the files after the delete) and on a local one.
void ShareLostDataSetTest::DeleteFailedAtEveryCall() {
  TVmxTable* T = PeopleInAWindow();
  std::map<std::string, Integer> Expected = Stored();
  // The row deleted is not the table's last: the last takes its number.
  const auto AddAt = [&](const std::string& Name) {
    AddPerson(T, Name, 50);
    AddPerson(T, "T" + Name.substr(1), 60);
    Expected["T" + Name.substr(1)] = 60;
    ASSERT_TRUE(T->Locate("Name", Variant(Name), TLocateOptions{}));
  };
  AddAt("D0");
  const UInt64 Calls = CallsOf([&] { T->Delete(); });
  for (UInt64 N = 0; N < Calls; ++N) {
    SCOPED_TRACE("the share lost at call " + std::to_string(N + 1));
    const std::string Name = "D" + std::to_string(N + 1);
    AddAt(Name);
    bool Done = false;
    DropShareAfterCalls(testsupport::LostShareErrno(N), N);
    try {
      T->Delete();
      Done = true;
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.FolderCondition, errShareLost) << E.Message;
      EXPECT_NE(E.Message.find("cannot be reached (the server or the network is down)"), std::string::npos)
          << E.Message;
      EXPECT_EQ(E.Message.find("another user"), std::string::npos) << E.Message;
    }
    DropShare(0);
    EXPECT_EQ(T->State(), dsBrowse);
    if (Done) {
      EXPECT_NE(T->FieldByName("Name")->AsString(), Name);
      EXPECT_EQ(Window.Rows().find(Name + ":"), std::string::npos) << Window.Rows();
    } else {
      Expected[Name] = 50;
    }
    EXPECT_EQ(Stored(), Expected);
    T->Refresh();
    T->First();
    EXPECT_EQ(T->FieldByName("Name")->AsString(), "P00");
    if (HasFailure()) return;
  }
}

TEST_F(ShareLostDataSetTest, ADeleteTheShareFailsAtAnyCallIsReportedAsItWent) {
  const testsupport::TNetworkFolderScope Network(Dir);
  DeleteFailedAtEveryCall();
}

TEST_F(ShareLostDataSetTest, ADeleteTheShareFailsAtAnyCallOnALocalFolderIsReportedAsItWent) {
  DeleteFailedAtEveryCall();
}

TEST_F(ShareLostDataSetTest, EveryCallTheLostShareRefusesCarriesItsConditionAndTheTableGoesOn) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 5; ++I) AddPerson(T, "P" + std::to_string(I), I);
  TVmxTable* Closed = NewTable("People");
  T->First();
  T->Next();
  T->Next();
  const TBookmarkStr Third = T->Bookmark();
  auto* Second = new TVmxDatabase(Owner.get());
  Second->SetName("SecondDb");
  Second->SetLocation(Dir);
  struct TCase {
    const char* What;
    std::function<void()> Call;
  };
  const TCase Cases[] = {
      {"a search", [&] { T->Locate("Name", Variant(std::string("P3")), TLocateOptions{}); }},
      {"a row appended", [&] { AddPerson(T, "Q", 1); }},
      {"a note written", [&] { WriteFirstNote(T); }},
      {"a table opened", [&] { Closed->Open(); }},
      {"a row gone to by its bookmark", [&] { T->GotoBookmark(Third); }},
      {"a database connected", [&] { Second->Open(); }},
  };
  for (const TCase& C : Cases) {
    for (const int Errno : testsupport::LostShareErrnos) {
      SCOPED_TRACE(std::string(C.What) + ", errno " + std::to_string(Errno));
      DropShare(Errno);
      try {
        C.Call();
        ADD_FAILURE() << "a call the lost share refused was not reported";
      } catch (const EVexmarDBError& E) {
        EXPECT_EQ(E.FolderCondition, errShareLost) << E.Message;
        EXPECT_NE(E.Message.find("cannot be reached (the server or the network is down)"), std::string::npos)
            << E.Message;
        for (const char* Misleading : {"locked", "reading", "damaged"})
          EXPECT_EQ(E.Message.find(Misleading), std::string::npos) << E.Message;
      }
      DropShare(0);
      if (T->State() != dsBrowse) T->Cancel();
      if (Closed->Active()) Closed->Close();
      if (Second->Connected()) Second->Close();
      ExpectRowsAndNoFirstNote(T, 5);
    }
  }
  AddPerson(T, "R", 2);
  EXPECT_EQ(T->RecordCount(), 6);
  Second->Open();
  EXPECT_TRUE(Second->Connected());
}

// A lost share told once is not told again for what follows with the share back: a row another
// connection is editing is refused as busy (not as the lost share), a write whose calls all go
// through is stored once and reported done, and a write refused for want of space says so.
TEST_F(ShareLostDataSetTest, AnEarlierLostShareIsNotTheCauseOfWhatFollows) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 4; ++I) AddPerson(T, "P" + std::to_string(I), I);
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  const auto LoseTheShareOnce = [&] {
    DropShare(EIO);
    try {
      T->Locate("Name", Variant(std::string("P3")), TLocateOptions{});
      ADD_FAILURE() << "a search the lost share refused was not reported";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.FolderCondition, errShareLost) << E.Message;
    }
    DropShare(0);
  };
  LoseTheShareOnce();
  // The other connection edits the second row: this one is refused it as busy.
  Other->First();
  Other->Next();
  Other->Edit();
  T->First();
  T->Next();
  try {
    T->Edit();
    ADD_FAILURE() << "edit of a row another connection holds";
  } catch (const EVexmarDBError& E) {
    EXPECT_EQ(E.EngineErrorNo, -105) << E.Message;
    EXPECT_EQ(E.FolderCondition, 0) << E.Message;
  }
  Other->Cancel();
  LoseTheShareOnce();
  // A write whose calls all go through.
  EXPECT_NO_THROW(AddPerson(T, "After", 9));
  Other->Refresh();
  int Stored = 0;
  for (Other->First(); !Other->Eof(); Other->Next()) Stored += Other->FieldByName("Name")->AsString() == "After";
  EXPECT_EQ(Stored, 1);
  // A write the full disk refuses at its first call.
  LoseTheShareOnce();
  DropShareAfterCalls(ENOSPC, 0, false);
  try {
    WriteFirstNote(T);
  } catch (const EVexmarDBError& E) {
    EXPECT_NE(E.FolderCondition, errShareLost) << E.Message;
  }
  DropShare(0);
  if (T->State() != dsBrowse) T->Cancel();
}

// Each write of a table (a row appended, a row whose indexed name changes, a note, a photo, a row
// deleted) with the share failing at any one of its file calls (the lock file's, the journal's, the
// table file's, an index's, the memo or blob file's), the share staying down until the write gave
// up or coming back at once: when the write is refused, the error carries the lost share as its
// condition, whatever number the step that met it reports (a failed index change, a failed write,
// a refused lock, what the take-back of the write met), and says so. The same call refused for
// want of space or of rights is never told as the lost share.
TEST_F(ShareLostDataSetTest, AWriteTheShareFailsAtAnyCallCarriesTheLostShareAndNoOtherFailureDoes) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  T->AddIndex("ByName", "Name", "", {});
  int Serial = 0;
  const auto Fill = [&] {
    while (T->RecordCount() < 8) {
      ++Serial;
      AddPerson(T, "F" + std::to_string(Serial), Serial % 3);
    }
  };
  Fill();
  // Puts the table on its fourth row, with the share up.
  const auto Position = [&] {
    T->First();
    T->MoveBy(3);
  };
  struct TWrite {
    const char* What;
    bool Positioned;  // the write changes the row the table is on
    std::function<void()> Run;
  };
  const auto Change = [&](const char* Field, const std::string& Value) {
    T->Edit();
    T->FieldByName(Field)->SetAsString(Value);
    T->Post();
  };
  const TWrite Writes[] = {
      {"a row appended", false, [&] { AddPerson(T, "A" + std::to_string(++Serial), 4); }},
      {"a row's indexed name changed", true, [&] { Change("Name", "N" + std::to_string(++Serial)); }},
      {"a note written", true, [&] { Change("Note", std::string(size_t(2000 + 300 * (++Serial % 5)), 'n')); }},
      {"a photo written", true, [&] { Change("Photo", std::string(size_t(3000 + 500 * (++Serial % 5)), 'p')); }},
      {"a row deleted", true, [&] { T->Delete(); }},
  };
  // The write with its call Call + 1 failing with Errno, and with Persist every call after it too;
  // what it raised.
  const auto FailedAt = [&](const TWrite& W, int Errno, UInt64 Call, bool Persist) -> std::optional<EVexmarDBError> {
    Fill();
    if (W.Positioned) Position();
    std::optional<EVexmarDBError> Raised;
    DropShareAfterCalls(Errno, Call, Persist);
    try {
      W.Run();
    } catch (const EVexmarDBError& E) {
      Raised = E;
    } catch (const Exception& E) {
      ADD_FAILURE() << "not an error of the engine: " << E.ClassName() << ": " << E.Message;
    }
    DropShare(0);
    if (T->State() != dsBrowse) T->Cancel();
    return Raised;
  };
  for (const TWrite& W : Writes) {
    Fill();
    if (W.Positioned) Position();
    DropShareAfterCalls(EIO, ~UInt64(0));
    W.Run();
    const UInt64 Calls = CallsSinceShareArmed();
    DropShare(0);
    ASSERT_GT(Calls, 0u) << W.What;
    int Raised = 0;
    for (UInt64 N = 0; N < Calls; ++N) {
      const int Errno = testsupport::LostShareErrno(N);
      SCOPED_TRACE(std::string(W.What) + ", the share lost at call " + std::to_string(N + 1) + " of " +
                   std::to_string(Calls) + ", errno " + std::to_string(Errno));
      for (const bool Persist : {true, false}) {
        SCOPED_TRACE(Persist ? "down until the write gave up" : "down for that call alone");
        if (const auto E = FailedAt(W, Errno, N, Persist)) {
          ++Raised;
          EXPECT_EQ(E->FolderCondition, errShareLost) << E->Message;
          EXPECT_NE(E->Message.find("cannot be reached (the server or the network is down)"), std::string::npos)
              << E->Message;
        }
      }
      // That call refused for want of space or of rights instead: never the lost share. (A lock
      // refused so is a lock held elsewhere, waited for: one call, not every call after it.)
      const int Other = N % 2 == 0 ? ENOSPC : EACCES;
      SCOPED_TRACE(Other == ENOSPC ? "the disk full instead" : "no rights instead");
      if (const auto E = FailedAt(W, Other, N, false)) {
        EXPECT_NE(E->FolderCondition, errShareLost) << E->Message;
        EXPECT_EQ(E->Message.find("network"), std::string::npos) << E->Message;
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(Raised, 0) << W.What;
  }
}

// A write the share fails at any one of its file calls, each errno in turn, the share staying down
// until the write gave up: with the share back, the table holds the write when it was reported
// done and not otherwise (a write taken back as its write lock went is no write done), no Id is
// drawn twice (as another connection of the process reads it), and the next write of the same
// component is reported as it went.
TEST_F(ShareLostDataSetTest, AWriteTheShareFailsAtAnyCallIsStoredExactlyWhenReportedDone) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 3; ++I) AddPerson(T, "P" + std::to_string(I), I);
  // Name to Dept, as the writes reported done left them.
  std::map<std::string, Integer> Expected{{"P0", 0}, {"P1", 1}, {"P2", 2}};
  int Added = 0;
  // Each write returns the row it writes (name, dept) and reports done by returning normally.
  struct TWrite {
    const char* What;
    std::function<std::pair<std::string, Integer>(bool& Done)> Run;
  };
  std::string Refusal;  // the last write's error
  const auto Guard = [&](bool& Done, const std::function<void()>& Write) {
    Refusal.clear();
    try {
      Write();
      Done = true;
    } catch (const EDatabaseError& E) {
      Refusal = E.Message;
    }
  };
  const TWrite Writes[] = {
      {"a row appended",
       [&](bool& Done) {
         const std::string Name = "A" + std::to_string(++Added);
         Guard(Done, [&] { AddPerson(T, Name, 7); });
         return std::make_pair(Name, Integer(7));
       }},
      {"a row written",
       [&](bool& Done) {
         const Integer Dept = 100 + ++Added;
         Guard(Done, [&] {
           ASSERT_TRUE(T->Locate("Name", Variant(std::string("P1")), TLocateOptions{}));
           T->Edit();
           T->FieldByName("Dept")->SetAsInteger(Dept);
           T->Post();
         });
         return std::make_pair(std::string("P1"), Dept);
       }},
  };
  // The table as another connection of the process reads it, through what it keeps between reads.
  TVmxTable* Reader = NewTableOfAnotherConnection("People");
  Reader->Open();
  const auto Stored = [&] {
    std::map<std::string, Integer> Rows;
    std::set<Integer> Ids;
    Reader->Refresh();
    for (Reader->First(); !Reader->Eof(); Reader->Next()) {
      Rows[Reader->FieldByName("Name")->AsString()] = Reader->FieldByName("Dept")->AsInteger();
      EXPECT_TRUE(Ids.insert(Reader->FieldByName("Id")->AsInteger()).second) << "Id drawn twice";
    }
    return Rows;
  };
  for (const TWrite& W : Writes) {
    DropShareAfterCalls(EIO, ~UInt64(0));
    bool Done = false;
    Expected.insert_or_assign(W.Run(Done).first, 0);
    Expected = Stored();
    const UInt64 Calls = CallsSinceShareArmed();
    DropShare(0);
    ASSERT_TRUE(Done) << W.What;
    for (UInt64 N = 0; N < Calls; ++N) {
      SCOPED_TRACE(std::string(W.What) + ", the share lost at call " + std::to_string(N + 1));
      DropShareAfterCalls(testsupport::LostShareErrno(N), N);
      Done = false;
      const auto [Name, Dept] = W.Run(Done);
      DropShare(0);
      if (T->State() != dsBrowse) T->Cancel();
      if (Done) Expected[Name] = Dept;
      EXPECT_EQ(Stored(), Expected);
      // The next write goes through, reported done.
      Done = false;
      const auto [NextName, NextDept] = W.Run(Done);
      EXPECT_TRUE(Done) << Refusal;
      if (T->State() != dsBrowse) T->Cancel();
      if (Done) Expected[NextName] = NextDept;
      EXPECT_EQ(Stored(), Expected);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace comptest
