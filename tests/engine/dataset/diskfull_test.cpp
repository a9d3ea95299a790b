// Writes a full disk refuses, as the data-set components report them: the error names the full disk
// (or the used-up quota) and the file it refused, whatever step of the write met it, and the table
// stays as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "engine/dataset/VmxQuery.h"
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
      {"a note that needs new memo blocks", ENOSPC, [&] { WriteFirstNote(T); }},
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
    ExpectRowsAndNoFirstNote(T, 5);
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

namespace comptest {
namespace {

// A write refused for another cause than a full disk is told for what it is: a file the user has
// no rights to write (permission denied, on the write or on the open for writing) names the rights
// and the file, another failed write names the file it failed on as a failed write; never as a
// failed read, a module that cannot be opened or damage. The table stays as it was, and the
// connection goes on writing once the cause is gone.
TEST_F(DiskFullTest, AWriteRefusedOtherwiseIsToldForWhatItIs) {
  CreatePeople();
  auto* Fs = OnFillingDisk();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 5; ++I) AddPerson(T, "P" + std::to_string(I), I);
  const auto WriteNote = [&] { WriteFirstNote(T); };
  const auto Append = [&] { AddPerson(T, "Q", 1); };
  const std::string NoRights = "The user has no permission to write \"" + Dir + "/People.";
  const std::string Failed = "Error while writing to file \"" + Dir + "/People.";
  struct TCase {
    const char* What;
    int Errno;
    Int64 Room;             // the disk's room: 0 refuses the journal first, 5 the note's blocks
    bool RefuseWriteOpens;  // the files cannot be opened for writing at all
    std::function<void()> Write;
    int EngineError;
    std::string Told, File;
  };
  const TCase Cases[] = {
      {"a row appended, EACCES", EACCES, 0, false, Append, -163, NoRights, "tra"},
      {"a row appended, EPERM", EPERM, 0, false, Append, -163, NoRights, "tra"},
      {"a note, EACCES", EACCES, 5, false, WriteNote, -163, NoRights, "mmo"},
      {"a row appended, no file may be opened for writing", EACCES, -1, true, Append, -163, NoRights, "tra"},
      // (EIO is a lost network share's, told as such.)
      {"a row appended, a device error", ENXIO, 0, false, Append, -3, Failed, "tra"},
      {"a note, a device error", ENXIO, 5, false, WriteNote, -3, Failed, "mmo"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Fs->Errno = C.Errno;
    Fs->Room = C.Room;
    Fs->RefuseWriteOpens = C.RefuseWriteOpens;
    try {
      C.Write();
      ADD_FAILURE() << "a refused write was not reported";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.EngineErrorNo, C.EngineError) << E.Message;
      EXPECT_NE(E.Message.find(C.Told + C.File + "\""), std::string::npos) << E.Message;
      for (const char* Misleading : {"reading", "Cannot open module", "damaged", "disk is full"})
        EXPECT_EQ(E.Message.find(Misleading), std::string::npos) << E.Message;
    }
    if (T->State() != dsBrowse) T->Cancel();
    Fs->Free();
    Fs->RefuseWriteOpens = false;
    Fs->Errno = ENOSPC;
    ExpectRowsAndNoFirstNote(T, 5);
    // The refused edit holds no lock: another record is written at once.
    T->Last();
    T->Edit();
    T->FieldByName("Dept")->SetAsInteger(T->FieldByName("Dept")->AsInteger() + 1);
    EXPECT_NO_THROW(T->Post());
    if (T->State() != dsBrowse) T->Cancel();
  }
}

// A table's lock file the folder refuses is told as the engine's "Error in login", naming the
// table and the cause; what refused it goes up beside the number as the folder's condition, so that
// the programs tell a full disk or missing rights by code, not by the message's words.
TEST_F(DiskFullTest, ALockFileTheFolderRefusesCarriesItsCauseAsACode) {
  CreatePeople();
  auto* Fs = OnFillingDisk();
  TVmxTable* T = NewTable("People");
  struct TCase {
    const char* What;
    int Errno;
    SmallInt Condition;
  };
  const TCase Cases[] = {
      {"no rights", EACCES, errNoWriteRights},
      {"not permitted", EPERM, errNoWriteRights},
      {"write-protected", EROFS, errNoWriteRights},
      {"the disk full", ENOSPC, errDiskFull},
      {"the quota used up", EDQUOT, errDiskFull},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_FALSE(fs::exists(Dir + "/People.net"));
    Fs->Errno = C.Errno;
    Fs->RefuseWriteOpens = true;
    try {
      T->Open();
      ADD_FAILURE() << "an open the folder refused was not reported";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.EngineErrorNo, -106) << E.Message;
      EXPECT_EQ(E.FolderCondition, C.Condition) << E.Message;
    }
    EXPECT_FALSE(T->Active());
  }
  Fs->RefuseWriteOpens = false;
  T->Open();
  EXPECT_TRUE(T->Active());
  // A failure of another kind carries no condition of the folder.
  TVmxTable* Missing = NewTable("NoSuchTable");
  try {
    Missing->Open();
    ADD_FAILURE() << "a missing table opened";
  } catch (const EVexmarDBError& E) {
    EXPECT_EQ(E.FolderCondition, 0) << E.Message;
  }
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// An UPDATE of many rows that the full disk refuses part-way (each row's old image goes to the
// journal first) is taken back whole: no row keeps the new value, the indexes agree with the
// records, and the failure is told as a full disk. With room enough every row changes.
TEST_F(DiskFullTest, AnUpdateOfManyRowsRefusedPartWayChangesNone) {
  CreatePeople();
  auto* Fs = OnFillingDisk();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 40; ++I) AddPerson(T, "P" + std::to_string(I), I % 2);
  T->Close();
  auto* Q = new TVmxQuery(Owner.get());
  Q->SetDatabaseName("TestDb");
  const auto Names = [&] {
    T->Open();
    std::vector<std::string> Out = Column(T, "Name");
    T->Close();
    return Out;
  };
  const std::vector<std::string> Before = Names();
  int Refused = 0, Done = 0;
  for (Int64 Room : {0, 40, 150, 300, 600, 1200, 2400, -1}) {
    SCOPED_TRACE(Room);
    Q->Close();
    Q->SQL()->SetText("UPDATE People SET Name = 'Renamed' WHERE Dept = 1");
    Fs->Room = Room;
    bool Failed = false;
    try {
      Q->ExecSQL();
    } catch (const EVexmarDBError& E) {
      Failed = true;
      EXPECT_NE(E.Message.find("The disk is full"), std::string::npos) << E.Message;
      EXPECT_NE(E.Message.find("(0 of 20 rows updated)"), std::string::npos) << E.Message;
    }
    Fs->Free();
    Q->Close();
    const std::vector<std::string> After = Names();
    if (Failed) {
      ++Refused;
      EXPECT_EQ(After, Before);
    } else {
      ++Done;
      for (std::size_t I = 0; I < After.size(); ++I) EXPECT_EQ(After[I], I % 2 ? "Renamed" : Before[I]) << I;
      // Back as before for the next room.
      T->Open();
      T->First();
      for (std::size_t I = 0; I < Before.size() && !T->Eof(); ++I, T->Next()) {
        T->Edit();
        T->FieldByName("Name")->SetAsString(Before[I]);
        T->Post();
      }
      T->Close();
      EXPECT_EQ(Names(), Before);
    }
  }
  EXPECT_GT(Refused, 0);
  EXPECT_GT(Done, 0);
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// The first connection to a table on a full disk makes the table's lock file and cannot write its
// registration into it: the open is refused as a full disk, naming the lock file, and the empty lock
// file goes again, so that the folder holds nothing the refused open made. With room the table
// opens as usual.
TEST_F(DiskFullTest, AnOpenTheFullDiskRefusesLeavesNoLockFileBehind) {
  CreatePeople();
  Db->Open();
  auto Space = std::make_shared<TDiskSpace>();
  PutSessionOnDisk(SessionByNumber(Db->Session())->Services.get(), Space);
  TVmxTable* T = NewTable("People");
  for (const Int64 Room : {Int64(0), Int64(20)}) {
    SCOPED_TRACE("room " + std::to_string(Room));
    Space->Room = Room;
    try {
      T->Open();
      ADD_FAILURE() << "an open the full disk refused was not reported";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.EngineErrorNo, -errDiskFull) << E.Message;
      EXPECT_NE(E.Message.find(Dir + "/People.net"), std::string::npos) << E.Message;
    }
    EXPECT_FALSE(T->Active());
    EXPECT_FALSE(fs::exists(Dir + "/People.net"));
  }
  Space->Free();
  T->Open();
  EXPECT_TRUE(T->Active());
  EXPECT_TRUE(fs::exists(Dir + "/People.net"));
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

// A co-worker who may write the folder plants the table's journal as a symbolic link, to a private
// file of whoever writes the table next or to nothing at all: every write that needs the journal
// (an append, a note's new blocks, a delete) is refused as a write the folder refuses (163), naming
// the link, never as damage or a failed read; nothing is written
// through the link nor read from it, the link stays (it is not the table's to delete), and the table
// is as it was. Another connection opening the table meanwhile takes the link for no journal of a
// dead writer's. Once the link is gone the same writes succeed.
TEST_F(DiskFullTest, AJournalPlantedAsALinkIsRefusedAndLeftAlone) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (int I = 0; I < 5; ++I) AddPerson(T, "P" + std::to_string(I), I);
  const std::string Private = Dir + "/private.txt", Journal = Dir + "/People.tra";
  struct TCase {
    const char* What;
    std::function<void()> Write;
  };
  const TCase Cases[] = {
      {"a row appended", [&] { AddPerson(T, "Q", 1); }},
      {"a note written", [&] { WriteFirstNote(T); }},
      {"a row deleted", [&] {
         T->First();
         T->Delete();
       }},
  };
  for (const bool Dangling : {false, true}) {
    SCOPED_TRACE(Dangling ? "a link to nothing" : "a link to a private file");
    if (!Dangling) std::ofstream(Private) << "mine";
    fs::create_symlink(Private, Journal);
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.What);
      try {
        C.Write();
        ADD_FAILURE() << "a write through a planted journal link was not refused";
      } catch (const EVexmarDBError& E) {
        EXPECT_EQ(E.EngineErrorNo, -errNoWriteRights) << E.Message;
        EXPECT_EQ(E.FolderCondition, errNoWriteRights) << E.Message;
        EXPECT_NE(E.Message.find("\"" + Journal + "\""), std::string::npos) << E.Message;
        EXPECT_NE(E.Message.find("symbolic link"), std::string::npos) << E.Message;
        for (const char* Misleading : {"reading", "Cannot open module", "damaged", "disk is full"})
          EXPECT_EQ(E.Message.find(Misleading), std::string::npos) << E.Message;
      }
      if (T->State() != dsBrowse) T->Cancel();
      ExpectRowsAndNoFirstNote(T, 5);
      EXPECT_TRUE(fs::is_symlink(Journal));
      if (!Dangling) {
        std::ifstream In(Private);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()), "mine");
      }
      EXPECT_EQ(Dangling, !fs::exists(Private));
    }
    // A second connection opens the table over the link and reads every row.
    TVmxTable* Other = NewTableOfAnotherConnection("People", Dangling ? "OtherDb2" : "OtherDb1");
    EXPECT_NO_THROW(Other->Open());
    if (Other->Active()) {
      EXPECT_EQ(Other->RecordCount(), 5);
      Other->Close();
    }
    EXPECT_TRUE(fs::is_symlink(Journal));
    fs::remove(Journal);
    fs::remove(Private);
  }
  AddPerson(T, "R", 2);
  EXPECT_EQ(T->RecordCount(), 6);
  EXPECT_FALSE(fs::exists(Journal));
}

}  // namespace
}  // namespace comptest
