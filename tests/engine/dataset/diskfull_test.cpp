// Writes a full disk refuses, as the data-set components report them: the error names the full disk
// (or the used-up quota) and the file it refused, whatever step of the write met it, and the table
// stays as it was.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/storage/VmxDiskFull.h"
#include "tests/engine/dataset/ComponentFixture.h"
#include "tests/support/FullDiskFileSystem.h"

namespace comptest {
namespace {

class DiskFullTest : public ComponentTest {
 protected:
  // The database's session on a disk that fills up when told to.
  TFullDiskFileSystem* OnFillingDisk() {
    Db->Open();
    auto* Fs = new TFullDiskFileSystem;
    SessionByNumber(Db->Session())->Services->SetOSFileSystem(Fs);
    return Fs;
  }
};

TEST_F(DiskFullTest, ARefusedWriteNamesTheFullDiskAndTheFileAndChangesNothing) {
  CreatePeople();
  auto* Fs = OnFillingDisk();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 5; ++I) AddPerson(T, "P" + std::to_string(I), I);
  struct TCase {
    const char* What;
    int Errno;
    std::function<void()> Write;
  };
  const TCase Cases[] = {
      {"a row appended", ENOSPC, [&] { AddPerson(T, "Q", 1); }},
      {"a row appended over the quota", EDQUOT, [&] { AddPerson(T, "Q", 1); }},
      {"a note that needs new memo blocks", ENOSPC,
       [&] {
         T->First();
         T->Edit();
         T->FieldByName("Note")->SetAsString(std::string(3000, 'x'));
         T->Post();
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Fs->Fill();
    Fs->Errno = C.Errno;
    const int RefusedBefore = Fs->Refused;
    try {
      C.Write();
      ADD_FAILURE() << "a write the full disk refused was not reported";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.EngineErrorNo, -errDiskFull);
      EXPECT_NE(E.Message.find("The disk is full (or the user's disk quota is used up): \""), std::string::npos)
          << E.Message;
      // The refused file: the table's, its memo file's or its journal's, whichever the write met first.
      EXPECT_NE(E.Message.find(Dir + "/People."), std::string::npos) << E.Message;
      EXPECT_NE(E.Message.find("\" cannot be written"), std::string::npos) << E.Message;
      for (const char* Misleading : {"reading", "Cannot open module", "damaged"})
        EXPECT_EQ(E.Message.find(Misleading), std::string::npos) << E.Message;
    }
    EXPECT_GT(Fs->Refused, RefusedBefore);
    if (T->State() != dsBrowse) T->Cancel();
    Fs->Free();
    T->Refresh();
    EXPECT_EQ(T->RecordCount(), 5);
    T->First();
    EXPECT_EQ(T->FieldByName("Note")->AsString(), "");
  }
  // Once there is room the same writes succeed, and an error that has nothing to do with the disk
  // is told as before.
  AddPerson(T, "R", 2);
  EXPECT_EQ(T->RecordCount(), 6);
  TVmxErrorState State;
  State.SetError(2, "X.dat");
  EXPECT_EQ(State.LastError, -2);
}

}  // namespace
}  // namespace comptest
