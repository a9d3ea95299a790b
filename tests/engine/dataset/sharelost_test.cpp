// Calls of the data-set components while the folder's network share is lost: whatever the call
// (a search, a row appended, a note written, a table opened, a database connected) and whatever errno the
// share fails it with, the error carries the lost share as its condition (164) and says so, not
// "The database table is locked" nor a failed read; once the share is back the same components
// work, and the table holds what it held.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "engine/storage/VmxDiskFull.h"
#include "framework/os/Files.h"
#include "tests/engine/dataset/ComponentFixture.h"

namespace comptest {
namespace {

class ShareLostDataSetTest : public ComponentTest {};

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
  const int Errnos[] = {EIO,          ESTALE,   ETIMEDOUT,   ENOTCONN,     EHOSTDOWN, ECONNRESET,
                        ECONNABORTED, ENETDOWN, ENETUNREACH, EHOSTUNREACH, EREMOTEIO};
  for (const TCase& C : Cases) {
    for (const int Errno : Errnos) {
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

}  // namespace
}  // namespace comptest
