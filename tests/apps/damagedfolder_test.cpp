// A damaged program folder never hangs the receptionist's data module: a record whose indexed field
// changed, a zeroed run of history records, an index page whose entry leads back to itself, a leaf
// whose keys make Prior answer the same key again, and an index header that cannot be right. On
// each, opening the tables, walking them in record order and in every index order (both ways), one
// status change and one check-in end within seconds, with success or an engine error, and every
// file of the folder is still there afterwards.
//
// Each case runs in a child process of its own, so a walk that never ends is seen as a time-out
// instead of hanging the test program.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "AppFolderFixture.h"
#include "receptionist/uDataModule.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Wait.h"

namespace {

using namespace apptest;
using receptionist::Tdm1;

constexpr int kPeople = 40;
// Index orders of each table the programs use; "" is record order.
const std::vector<std::pair<TVmxTable* Tdm1::*, std::vector<std::string>>> kOrders = {
    {&Tdm1::mainTblAbrelo1, {"", "Namesidx.ind"}},
    {&Tdm1::eventlogTblEventLog1, {"", "EventLog.inr", "EventLog.id", "Logonidx.ind", "Outidx.ind", "Inidx.ind"}},
};

std::optional<TDialogAnswer> Answer(Integer Result) {
  TDialogAnswer A;
  A.Result = Result;
  return A;
}

std::string PersonName(int I) { return "Person " + std::to_string(100 + I); }

Word GetWord(const std::vector<Byte>& F, size_t At) { return Word(F[At] | (F[At + 1] << 8)); }
void PutWord(std::vector<Byte>& F, size_t At, Word V) {
  F[At] = Byte(V);
  F[At + 1] = Byte(V >> 8);
}

// Where Text stands in F (the first time at or after From), or npos.
size_t Find(const std::vector<Byte>& F, const std::string& Text, size_t From = 0) {
  for (size_t I = From; I + Text.size() <= F.size(); ++I)
    if (std::memcmp(&F[I], Text.data(), Text.size()) == 0) return I;
  return std::string::npos;
}

// One kind of damage: the file it changes and how, and the index a walk must report as damaged
// (empty when the damage need not be found by a walk).
struct TDamage {
  const char* Name;
  const char* File;
  std::function<void(std::vector<Byte>&)> Apply;
  const char* ReportedIndex;
};

class DamagedFolderTest : public AppFolderTest {
 protected:
  // The four tables with kPeople people on the board and two absences of each in the history.
  void Fill() {
    auto Dm = std::make_unique<Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dialogs->Driver = [](const TDialogRequest&) { return Answer(mrNo); };
    Dm->openTables();
    for (int I = 0; I < kPeople; ++I) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(PersonName(I));
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->Post();
    }
    // Three rounds: 120 history rows, more than a page of the record numbers' index holds.
    for (int Round = 0; Round < 3; ++Round)
      for (int I = 0; I < kPeople; ++I) {
        ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(PersonName(I)), TLocateOptions{}));
        Clock.Advance(60000);
        Dm->CollectTheInfo("Lunch");
        Clock.Advance(60000);
        Dm->Check_IN();
      }
    ASSERT_EQ(Dialogs->Failures().size(), 0u);
    Dm.reset();
  }

  std::set<std::string> Files() const {
    std::set<std::string> Names;
    for (const auto& E : fs::directory_iterator(Dir)) Names.insert(E.path().filename().string());
    return Names;
  }

  // Opens the tables, walks them in every order both ways, changes one person's status and checks
  // that person in; one line per step to Out. Run in the child process.
  static void Exercise(std::ostream& Out) {
    TScriptedDialogs Answers;
    Answers.Driver = [](const TDialogRequest&) { return Answer(mrOk); };
    auto Dm = std::make_unique<Tdm1>(nullptr);
    Dm->AfterConstruction();
    try {
      Dm->openTables();
      Out << "OPEN ok\n";
    } catch (const Exception& E) {
      Out << "OPEN error " << E.Message << "\n";
    }
    for (const auto& [Member, Orders] : kOrders) {
      TVmxTable* T = (*Dm).*Member;
      const std::string Kept = T->IndexName();
      for (const std::string& Order : Orders)
        for (const bool Forward : {true, false}) {
          Out << "WALK " << T->TableName() << " [" << Order << "] " << (Forward ? "next" : "prior") << " ";
          try {
            T->Close();
            T->SetIndexName(Order);
            T->Open();
            int Steps = 0;
            if (Forward) {
              for (T->First(); !T->Eof() && Steps <= 10000; T->Next()) ++Steps;
            } else {
              for (T->Last(); !T->Bof() && Steps <= 10000; T->Prior()) ++Steps;
            }
            Out << (Steps > 10000 ? "endless" : "ok " + std::to_string(Steps)) << "\n";
          } catch (const Exception& E) {
            Out << "error " << E.Message << "\n";
          }
        }
      try {
        T->Close();
        T->SetIndexName(Kept);
      } catch (const Exception&) {
      }
    }
    try {
      if (!Dm->mainTblAbrelo1->Active()) Dm->mainTblAbrelo1->Open();
      Dm->mainTblAbrelo1->First();
      Dm->CollectTheInfo("Lunch");
      Dm->Check_IN();
      Out << "STATUS ok\n";
    } catch (const Exception& E) {
      Out << "STATUS error " << E.Message << "\n";
    }
    for (const TDialogRecord& R : Answers.Transcript()) Out << "SHOWN " << R.Request.Text << "\n";
    Out << "END\n";
  }

  // Runs Exercise in a child process; its lines, or "TIMEOUT" when it did not end within the wait's
  // limit.
  std::string RunChild() {
    const std::string OutFile = Dir + ".out";
    std::remove(OutFile.c_str());
    const pid_t Pid = fork();
    if (Pid == 0) {
      {
        std::ofstream Out(OutFile);
        Exercise(Out);
      }
      _exit(0);
    }
    EXPECT_GT(Pid, 0);
    if (Pid <= 0) return "";
    int Status = 0;
    const bool Ended = testsupport::PollUntil([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; });
    if (!Ended) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
    }
    std::ifstream In(OutFile);
    std::stringstream Text;
    Text << In.rdbuf();
    std::remove(OutFile.c_str());
    EXPECT_TRUE(!Ended || (WIFEXITED(Status) && WEXITSTATUS(Status) == 0)) << Text.str();
    return Ended ? Text.str() : "TIMEOUT\n" + Text.str();
  }
};

TEST_F(DamagedFolderTest, EveryKindOfDamageEndsInSecondsAndKeepsEveryFile) {
  Fill();
  if (HasFatalFailure()) return;
  const std::string Good = "GOOD";
  const std::vector<TDamage> Cases = {
      {"undamaged folder", "Abrelo.dat", [](std::vector<Byte>&) {}, ""},
      // One bit of a board name: "Person 116" becomes "Person 112"; its index key stays.
      {"board record whose indexed name changed", "Abrelo.dat",
       [](std::vector<Byte>& F) {
         const size_t At = Find(F, "Person 116");
         ASSERT_NE(At, std::string::npos);
         F[At + 9] ^= 0x04;
       },
       "Namesidx.ind"},
      {"history record whose indexed name changed", "EventLog.dat",
       [](std::vector<Byte>& F) {
         const size_t At = Find(F, "Person 116");
         ASSERT_NE(At, std::string::npos);
         F[At + 9] ^= 0x04;
       },
       "Logonidx.ind"},
      {"zeroed run of history records", "EventLog.dat",
       [](std::vector<Byte>& F) { std::memset(&F[F.size() / 2], 0, F.size() / 4); }, "Logonidx.ind"},
      // The root's first entry leads back to the root.
      {"index page pointing at itself", "EventLog.inr",
       [](std::vector<Byte>& F) {
         const Word Ps = GetWord(F, 0);
         ASSERT_GE(GetWord(F, 6), 2) << "the tree needs an inner root";
         PutWord(F, size_t(Ps) + 4, 1);
       },
       "EventLog.inr"},
      // Entry 3 of the leaf root takes entry 2's key: stepping back from entry 3 finds entry 2's
      // key again and again.
      {"leaf whose Prior answers the same key", "Namesidx.ind",
       [](std::vector<Byte>& F) {
         const Word Ps = GetWord(F, 0), Es = GetWord(F, 4);
         ASSERT_EQ(GetWord(F, 6), 1) << "the tree needs a leaf root";
         const size_t E2 = size_t(Ps) + 4 + Es, E3 = E2 + Es;
         std::memcpy(&F[E3 + 2], &F[E2 + 2], size_t(Es - 2));
       },
       "Namesidx.ind"},
      {"index header with page size 0xFFFF", "Namesidx.ind", [](std::vector<Byte>& F) { PutWord(F, 0, 0xFFFF); },
       "Namesidx.ind"},
  };
  const std::string Saved = Dir + ".saved";
  fs::remove_all(Saved);
  fs::copy(Dir, Saved);
  for (const TDamage& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::current_path(OldDir);
    fs::remove_all(Dir);
    fs::copy(Saved, Dir);
    fs::current_path(Dir);
    const std::string Path = Dir + "/" + C.File;
    std::vector<Byte> F = ReadFileBytes(Path);
    C.Apply(F);
    if (HasFatalFailure()) break;
    WriteFileBytes(Path, F);
    const std::set<std::string> Before = Files();
    const std::string Lines = RunChild();
    EXPECT_EQ(Lines.find("TIMEOUT"), std::string::npos) << Lines;
    EXPECT_EQ(Lines.find("endless"), std::string::npos) << Lines;
    EXPECT_NE(Lines.find("END\n"), std::string::npos) << Lines;
    const std::set<std::string> After = Files();
    for (const std::string& Name : Before) EXPECT_TRUE(After.count(Name)) << Name << " was deleted\n" << Lines;
    if (*C.ReportedIndex == 0) {
      EXPECT_EQ(Lines.find(" error "), std::string::npos) << Lines;
    } else {
      // The damage is reported by name, not taken for the end of the table.
      EXPECT_NE(Lines.find(std::string("Index is damaged: ") + C.ReportedIndex), std::string::npos) << Lines;
    }
  }
  fs::remove_all(Saved);
}

}  // namespace
