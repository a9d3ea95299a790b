// A table's writes on a network share that is lost part-way: the share fails the first, second,
// ..., last system call of an append, an update and a delete (with each errno a lost share gives,
// in turn), and either stays down until the write has given up or fails that one call alone (a
// moment's drop), and comes back. Then the failure is told as the lost share (never as an index
// that could not be changed), no index is marked damaged, the table must hold exactly what it held
// before the write or what the write makes of it (never a part), check clean, and the connection
// that met the failure must go on correctly: its own next change is stored once, and another
// connection's change made after it stays beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxRelation.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "tests/support/LostShare.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"
#include "tests/support/Wait.h"

namespace relation_sharelost_test {
namespace {

namespace fs = std::filesystem;
using namespace reltest;


class RelationShareLostTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    InstallFieldListLanguage();
    Dir = testsupport::MakeTestFolder("h_relshare_") + "/";
    Path = Dir + "People.dat";
    if (GetParam()) Network = std::make_unique<testsupport::TNetworkFolderScope>(Dir);
  }
  void TearDown() override {
    DropShare(0);
    Network.reset();
    fs::remove_all(Dir);
  }

  // Every record as "id name dept note", sorted.
  static std::vector<std::string> Contents(TVmxRelation& R) {
    std::vector<std::string> Rows;
    for (Integer N = 1; N <= R.GetRecordCount(); ++N) {
      if (R.GoToRecord(N) != 0) {
        Rows.push_back("<unreadable " + std::to_string(N) + ">");
        continue;
      }
      std::string Note;
      R.ReadMemo(nullptr, 4, false, 100000, Note);
      Rows.push_back(std::to_string(R.CurrentAutoIncValue()) + " " + NameOf(R) + " " + std::to_string(DeptOf(R)) +
                     " " + Note);
    }
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // The table as a connection of its own reads it.
  std::vector<std::string> StoredContents() {
    TSession S(9, 9);
    TVmxRelation* R = S.Open(Path);
    if (R == nullptr) return {"<cannot open>"};
    const std::vector<std::string> Rows = Contents(*R);
    S.Close(R);
    return Rows;
  }
  // The table made with the people named, closed again.
  void MakeTable(std::initializer_list<const char*> Names) {
    TSession A(1, 1);
    ASSERT_EQ(CreatePeopleTable(A, Path), 0);
    TVmxRelation* R = A.Open(Path);
    ASSERT_NE(R, nullptr);
    for (const char* Name : Names) ASSERT_EQ(AddPerson(*R, Name, 1), 0);
    A.Close(R);
  }
  // The table opened in A (as R) and in B (as Other); false (the case failed) when it does not open.
  bool OpenInBoth(TSession& A, TSession& B, TVmxRelation*& R, TVmxRelation*& Other) {
    R = A.Open(Path);
    Other = B.Open(Path);
    EXPECT_NE(R, nullptr) << A.Services.LastErrorText;
    EXPECT_NE(Other, nullptr) << B.Services.LastErrorText;
    return R != nullptr && Other != nullptr;
  }
  // Appends a person with a note; the append's result.
  static Integer Append(TVmxRelation& R, const std::string& Name, Integer Dept) {
    R.DataFile->ClearRecord();
    R.DrawAutoIncValue();
    SetPerson(R, Name, Dept);
    Integer Result = R.WriteMemo(nullptr, 4, "note of " + Name);
    if (Result == 0) Result = R.AppendRecord(true, 0);
    if (Result != 0) R.DiscardBlockWrites();
    return Result;
  }

  std::string Dir, Path;
  std::unique_ptr<testsupport::TNetworkFolderScope> Network;
};

// The table of writes: each one runs with the share failing at each of its calls in turn.
TEST_P(RelationShareLostTest, AWriteTheShareRefusesPartWayLeavesTheTableBeforeOrAfterAndTheWriterGoesOn) {
  const std::string Pristine = Dir + "pristine/";
  {
    TSession A(1, 1);
    A.Services.IndexPageSize = 256;
    ASSERT_EQ(CreatePeopleTable(A, Path), 0);
    TVmxRelation* R = A.Open(Path);
    ASSERT_NE(R, nullptr);
    ASSERT_GT(R->CreateIndex("Depts", "-$Dept, $Name", false), 0);
    ASSERT_GT(R->CreateIndex("Names", "$Name", false), 0);
    for (int I = 0; I < 30; ++I) {
      char Name[16];
      std::snprintf(Name, sizeof Name, "P%03d", (I * 37) % 100);
      ASSERT_EQ(Append(*R, Name, I % 4), 0);
    }
    A.Close(R);
  }
  ASSERT_EQ(CheckTableIntegrity(Path), "");
  fs::create_directories(Pristine);
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.is_regular_file()) fs::copy_file(E.path(), Pristine + E.path().filename().string());
  auto Restore = [&] {
    for (const auto& E : fs::directory_iterator(Dir))
      if (E.is_regular_file()) fs::remove(E.path());
    for (const auto& E : fs::directory_iterator(Pristine)) fs::copy_file(E.path(), Dir + E.path().filename().string());
  };

  struct TCase {
    const char* What;
    Integer RecNo;        // 0: an append
    const char* NewName;  // an update: the new name; nullptr: a delete
  };
  const TCase Cases[] = {
      {"append a person with a note", 0, ""},
      {"update a name and the note", 7, "Q050"},
      {"delete a middle record", 12, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Write = [&](TVmxRelation& R) -> Integer {
      if (C.RecNo == 0) return Append(R, "NEW", 2);
      if (R.GoToRecord(C.RecNo) != 0) return -1;
      if (C.NewName == nullptr) {
        bool Moved = false;
        return R.DeleteRecord(true, true, Moved, 0);
      }
      const std::vector<Byte> Old(R.RecordBuffer(), R.RecordBuffer() + R.DataFile->RecordSize);
      R.DataFile->SetColumnString(R.RecordBuffer(), 2, C.NewName);
      Integer Result = R.WriteMemo(nullptr, 4, "a new note");
      bool KeyChanged = false;
      if (Result == 0) Result = R.PostRecord(Old.data(), KeyChanged, 0, true, true, false);
      if (Result != 0) R.DiscardBlockWrites();
      return Result;
    };
    // The write once with the share up: its calls counted, the table before and after it.
    Restore();
    std::vector<std::string> Before, After;
    UInt64 Calls = 0;
    {
      TSession A(1, 1);
      TVmxRelation* R = A.Open(Path);
      ASSERT_NE(R, nullptr);
      Before = Contents(*R);
      DropShareAfterCalls(EIO, ~UInt64(0));
      ASSERT_EQ(Write(*R), 0);
      Calls = CallsSinceShareArmed();
      DropShare(0);
      After = Contents(*R);
      A.Close(R);
    }
    ASSERT_GT(Calls, 0u);
    ASSERT_NE(Before, After);
    for (UInt64 N = 0; N < 2 * Calls; ++N) {
      const int Errno = testsupport::LostShareErrno(N);
      const UInt64 Call = N % Calls;
      const bool Moment = N >= Calls;
      SCOPED_TRACE("share lost at call " + std::to_string(Call + 1) + " of " + std::to_string(Calls) +
                   (Moment ? " for that call alone" : "") + ", errno " + std::to_string(Errno));
      Restore();
      testsupport::TShareBack Back;
      TSession A(1, 1), B(2, 2);
      TVmxRelation* R = A.Open(Path);
      ASSERT_NE(R, nullptr);
      ASSERT_EQ(R->GoToRecord(1), 0);
      DropShareAfterCalls(Errno, Call, !Moment);
      const Integer Result = Write(*R);
      const bool Failed = CallsSinceShareArmed() > Call;
      DropShare(0);
      if (Result != 0) {
        EXPECT_EQ(A.Services.LastError, -errShareLost) << A.Services.LastErrorText;
      }
      for (int I = 1; I <= R->IndexCount; ++I) {
        const TIndexFile* Index = R->Indexes[std::size_t(I)];
        if (Index != nullptr) {
          EXPECT_TRUE(Index->Damaged == 0 && Index->LeftUnsound == 0) << Index->FileName;
        }
      }
      if (!Failed) continue;  // the call came after the write had ended (a look of its own)
      // Another connection changes the table with the share back.
      // The failed connection goes on: its next change. Then another connection changes the table.
      ASSERT_EQ(Append(*R, "NEXT", 1), 0) << A.Services.LastErrorText;
      TVmxRelation* Other = B.Open(Path);
      ASSERT_NE(Other, nullptr);
      ASSERT_EQ(Append(*Other, "OTHER", 3), 0) << B.Services.LastErrorText;
      const std::vector<std::string> Seen = Contents(*R);
      B.Close(Other);
      A.Close(R);
      ASSERT_EQ(CheckTableIntegrity(Path), "");
      EXPECT_FALSE(fs::exists(Dir + "People.tra"));
      std::vector<std::string> Stored = StoredContents();
      EXPECT_EQ(Seen, Stored);
      // The two appends after the failure, whatever ids they drew, and the rest as before or after.
      auto Named = [&](const std::string& Name) {
        return std::count_if(Stored.begin(), Stored.end(),
                             [&](const std::string& Row) { return Row.find(" " + Name + " ") != std::string::npos; });
      };
      EXPECT_EQ(Named("OTHER"), 1);
      EXPECT_EQ(Named("NEXT"), 1);
      std::vector<std::string> Ids;
      std::vector<std::string> Rest;
      for (const std::string& Row : Stored) {
        Ids.push_back(Row.substr(0, Row.find(' ')));
        if (Row.find(" OTHER ") == std::string::npos && Row.find(" NEXT ") == std::string::npos) Rest.push_back(Row);
      }
      std::sort(Ids.begin(), Ids.end());
      EXPECT_EQ(std::adjacent_find(Ids.begin(), Ids.end()), Ids.end()) << "an id drawn twice";
      if (Result == 0) {
        EXPECT_EQ(Rest, After);
      } else {
        EXPECT_TRUE(Rest == Before || Rest == After) << "neither before nor after the write";
        EXPECT_EQ(Rest, Before) << "a write reported failed is in the table";
      }
      if (HasFailure()) return;
    }
  }
}

// What a lost share failed is told about that failure only. A write whose own calls all went
// through is not taken back because a read of another table on the same thread met the lost
// share meanwhile, and an error of another kind afterwards is told as what it is.
TEST_P(RelationShareLostTest, ALostShareIsToldOfTheCallsThatMetItAndOfNoLaterOnes) {
  const std::string OtherPath = Dir + "Other.dat";
  {
    TSession A(1, 1);
    ASSERT_EQ(CreatePeopleTable(A, Path), 0);
    ASSERT_EQ(CreatePeopleTable(A, OtherPath), 0);
    for (const std::string& P : {Path, OtherPath}) {
      TVmxRelation* R = A.Open(P);
      ASSERT_NE(R, nullptr);
      for (const char* Name : {"P1", "P2", "P3"}) ASSERT_EQ(Append(*R, Name, 1), 0);
      A.Close(R);
    }
  }
  testsupport::TShareBack Back;
  TSession A(1, 1);
  TVmxRelation* R = A.Open(Path);
  TVmxRelation* Other = A.Open(OtherPath);
  ASSERT_NE(R, nullptr);
  ASSERT_NE(Other, nullptr);
  // One call of a read of the other table fails inside this table's transaction.
  ASSERT_EQ(R->StartTransaction(), 0);
  ASSERT_EQ(Append(*R, "INTX", 2), 0);
  DropShareAfterCalls(EIO, 0, false);
  EXPECT_NE(Other->GoToRecord(2), 0);
  ASSERT_EQ(CallsSinceShareArmed(), 1u);
  DropShare(0);
  EXPECT_EQ(A.Services.LastError, -errShareLost);
  EXPECT_EQ(R->CommitTransaction(), 0) << A.Services.LastErrorText;
  const std::vector<std::string> Stored = StoredContents();
  EXPECT_EQ(std::count_if(Stored.begin(), Stored.end(),
                          [](const std::string& Row) { return Row.find(" INTX ") != std::string::npos; }),
            1);
  A.Close(R);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
  // Later, with the share back, a table file cut short behind the table's back is told as such,
  // not as the lost share of before.
  DropShareAfterCalls(EIO, 0, false);
  EXPECT_NE(Other->GoToRecord(3), 0);
  DropShare(0);
  EXPECT_EQ(A.Services.LastError, -errShareLost);
  fs::resize_file(Path, fs::file_size(Path) - 200);
  EXPECT_EQ(A.Open(Path), nullptr);
  EXPECT_NE(A.Services.LastError, 0);
  EXPECT_NE(A.Services.LastError, -errShareLost) << A.Services.LastErrorText;
  A.Close(Other);
}

// An edit lock whose release the lost share failed (at each call of the release in turn) is not
// left in the lock file: the connection's next lock call, of whatever kind, makes the release
// again, and then neither this connection nor another is kept from the row. Without a lock call
// the locker thread makes it.
TEST_P(RelationShareLostTest, AnEditLockWhoseReleaseTheShareFailedIsReleasedAtTheNextLock) {
  MakeTable({"P1", "P2", "P3", "P4", "P5"});
  if (HasFatalFailure()) return;
  testsupport::TShareBack Back;
  TSession A(1, 1), B(2, 2);
  TVmxRelation *R = nullptr, *Other = nullptr;
  if (!OpenInBoth(A, B, R, Other)) return;
  // Whether Rel's connection can take and give back the edit lock of record N.
  const auto CanEdit = [](TVmxRelation& Rel, Integer N) {
    if (Rel.GoToRecord(N) != 0) return false;
    const SmallInt L = Rel.LockRecord();
    return L == 0 && Rel.UnlockRecord() == 0;
  };
  // The calls of the release, counted with the share up.
  ASSERT_EQ(R->GoToRecord(3), 0);
  ASSERT_EQ(R->LockRecord(), 0);
  DropShareAfterCalls(EIO, ~UInt64(0));
  ASSERT_EQ(R->UnlockRecord(), 0);
  const UInt64 Calls = CallsSinceShareArmed();
  DropShare(0);
  ASSERT_GT(Calls, 0u);
  ASSERT_TRUE(CanEdit(*Other, 3));

  struct TNextLock {
    const char* What;
    std::function<bool()> Lock;  // the connection's next lock call, which must succeed
  };
  const TNextLock NextLocks[] = {
      {"the same row's edit lock", [&] { return CanEdit(*R, 3); }},
      {"another row's edit lock", [&] { return CanEdit(*R, 5); }},
      {"a read lock", [&] { return R->LockRead() == 0 && R->UnlockRead() == 0; }},
      {"a write lock", [&] { return R->LockWrite() == 0 && R->UnlockWrite() == 0; }},
  };
  for (const TNextLock& Next : NextLocks) {
    int Failed = 0;
    for (UInt64 N = 0; N < Calls; ++N) {
      SCOPED_TRACE(std::string(Next.What) + " after the release failed at call " + std::to_string(N + 1) + " of " +
                   std::to_string(Calls));
      ASSERT_EQ(R->GoToRecord(3), 0);
      ASSERT_EQ(R->LockRecord(), 0);
      DropShareAfterCalls(EIO, N, false);
      const SmallInt Released = R->UnlockRecord();
      DropShare(0);
      if (Released == 0) continue;  // the call failed was not one the release needed
      ++Failed;
      EXPECT_TRUE(Next.Lock()) << A.Services.LastErrorText;
      EXPECT_TRUE(CanEdit(*Other, 3)) << "the row is still held: " << B.Services.LastErrorText;
      EXPECT_TRUE(CanEdit(*R, 3)) << A.Services.LastErrorText;
      EXPECT_TRUE(CanEdit(*Other, 3)) << "the row is held for ever: " << B.Services.LastErrorText;
      if (HasFailure()) return;
    }
    EXPECT_GT(Failed, 0) << Next.What;
  }
  // A connection that makes no lock call after the failed release (a program gone idle): its
  // locker thread makes the release again a tick later.
  NoLockerThread = false;
  struct TLockerOffAgain {
    ~TLockerOffAgain() { NoLockerThread = true; }
  } LockerOffAgain;
  TSession C(3, 3);
  TVmxRelation* Idle = C.Open(Path);
  ASSERT_NE(Idle, nullptr);
  ASSERT_EQ(Idle->GoToRecord(4), 0);
  ASSERT_EQ(Idle->LockRecord(), 0);
  DropShareAfterCalls(EIO, 0, false);
  EXPECT_NE(Idle->UnlockRecord(), 0);
  DropShare(0);
  EXPECT_TRUE(testsupport::WaitUntil("the row let go of", [&] { return CanEdit(*Other, 4); }));
  C.Close(Idle);
  B.Close(Other);
  A.Close(R);
}

// A connection whose lock call met the lost share (at any of its calls) makes its registration
// whole again at its next lock call. When the share fails that call too, at any of its calls, the
// connection is not cut off for good: with the share back, its next lock call is granted, and it
// holds nothing that keeps another connection from the table.
TEST_P(RelationShareLostTest, ALockCallFailedAgainAfterAFailedOneLeavesTheConnectionLockingOnceTheShareIsBack) {
  MakeTable({"P1", "P2", "P3"});
  if (HasFatalFailure()) return;
  testsupport::TShareBack Back;
  TSession A(1, 1), B(2, 2);
  TVmxRelation *R = nullptr, *Other = nullptr;
  if (!OpenInBoth(A, B, R, Other)) return;
  // R's read lock with the share lost at its call Call + 1 (none: counted); whether it was granted.
  const auto ReadLock = [&](int Errno, UInt64 Call) {
    DropShareAfterCalls(Errno, Call);
    const bool Granted = R->LockRead() == 0;
    if (Granted) R->UnlockRead();
    DropShare(0);
    return Granted;
  };
  ASSERT_TRUE(ReadLock(EIO, ~UInt64(0)));
  const UInt64 FirstCalls = CallsSinceShareArmed();
  for (UInt64 F = 0; F < FirstCalls; ++F) {
    // The next lock fails at each of its calls in turn, until it makes no more calls than that.
    for (UInt64 N = 0;; ++N) {
      SCOPED_TRACE("the share lost at call " + std::to_string(F + 1) + " of a lock, then at call " +
                   std::to_string(N + 1) + " of the next");
      if (ReadLock(EIO, F)) break;  // the call failed was not one the lock needed
      ReadLock(testsupport::LostShareErrno(N), N);
      const bool Reached = CallsSinceShareArmed() > N;
      EXPECT_TRUE(ReadLock(EIO, ~UInt64(0))) << A.Services.LastErrorText;
      EXPECT_EQ(Other->LockWrite(), 0) << B.Services.LastErrorText;
      EXPECT_EQ(Other->UnlockWrite(), 0) << B.Services.LastErrorText;
      if (HasFailure() || !Reached) break;
    }
  }
  B.Close(Other);
  A.Close(R);
}

INSTANTIATE_TEST_SUITE_P(Folders, RelationShareLostTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& I) { return I.param ? "Network" : "Local"; });

}  // namespace
}  // namespace relation_sharelost_test
