// A program of either kind on a shared folder that a crash-safety test kills: through the
// receptionist's or the individual user's data module it makes changes to the board and the history
// log, and can end itself at a chosen file change of the engine as a killed program would.
//
//   crash_helper DIR MODULE once OPERATION NAME KILLAT
//     MODULE is "receptionist" or "individual". Positions the board on NAME, then:
//       out     changes the person to "Lunch"            in      checks the person back in
//       delete  deletes the person's board row           memo    writes a new comment (a memo)
//     KILLAT 0 runs the operation to its end and prints "changes N" (the changes it made to the
//     tables' files, lock files not counted); KILLAT n > 0 ends the process at once after the
//     operation's n-th such change.
//   crash_helper DIR MODULE loop SEED NAME...
//     Changes the statuses of the named people at random, one after another, until killed or until
//     its standard input closes. Before each change it prints "start", after it "done" (or
//     "failed" when a message box showed), each followed by a tab, the name, a tab and the status
//     ("In" for a check-in).
//
// Prints "ready" once the tables are open. Message boxes are printed on standard error ("box: ..."),
// the question about clearing comments is answered No.
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/gui/Dialogs.h"
#include "tests/support/HelperDialogs.h"
#include "individual/uKestrinDataModule.h"
#include "receptionist/uDataModule.h"

namespace {

const std::vector<std::string> OutTitles{"Lunch", "In Meeting", "At Job Site", "Gone For The Day", "Other"};

// The parts of both data modules the helper drives.
struct TModule {
  std::unique_ptr<office::TStatusChangeDataModule> Owner;
  TVmxTable* Board = nullptr;
};

TModule MakeModule(const std::string& Kind) {
  TModule M;
  if (Kind == "receptionist") {
    auto Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
    M.Board = Dm->mainTblAbrelo1;
    M.Owner = std::move(Dm);
  } else {
    auto Dm = std::make_unique<individual::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->OpenTables();
    M.Board = Dm->mainTblAbrelo1;
    M.Owner = std::move(Dm);
  }
  return M;
}

bool InputClosed() {
  pollfd P{0, POLLIN, 0};
  if (poll(&P, 1, 0) <= 0) return false;
  char C;
  return read(0, &C, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  NoLockerThread = true;
  if (chdir(argv[1]) != 0) return 2;
  const std::string Kind = argv[2], Mode = argv[3];
  // The kill points are the changes of the tables' own files; the lock files are followed from
  // their opening on, so that their changes are left out.
  SetKillAfterFileChanges(0, true);

  TScriptedDialogs Dialogs;
  int Boxes = 0;
  testsupport::AnswerStatusChangeDialogs(Dialogs, Boxes);
  TModule M = MakeModule(Kind);
  std::cout << "ready" << std::endl;

  if (Mode == "once") {
    if (argc < 7) return 2;
    const std::string Operation = argv[4], Name = argv[5];
    const Integer KillAt = std::stoi(argv[6]);
    if (!M.Board->Locate("EmpName", Variant(Name), TLocateOptions{})) {
      std::cerr << "not found: " << Name << std::endl;
      return 3;
    }
    SetKillAfterFileChanges(KillAt, true);
    if (Operation == "out") {
      M.Owner->CollectTheInfo("Lunch");
    } else if (Operation == "in") {
      M.Owner->Check_IN();
    } else if (Operation == "delete") {
      M.Board->Delete();
    } else if (Operation == "memo") {
      M.Board->Edit();
      M.Board->FieldByName("Job_Site")->SetAsString("Written by the crash test, long enough to need "
                                                     "a second memo block: " + std::string(300, 'x'));
      M.Board->Post();
    } else {
      return 2;
    }
    const Integer Changes = FileChangesCounted();
    SetKillAfterFileChanges(0, true);
    std::cout << "changes " << Changes << std::endl;
    return Boxes == 0 ? 0 : 4;
  }

  if (Mode != "loop") return 2;
  std::mt19937 Random(static_cast<unsigned>(std::stoul(argv[4])));
  const std::vector<std::string> Names(argv + 5, argv + argc);
  while (!InputClosed()) {
    const std::string& Name = Names[Random() % Names.size()];
    const bool Out = Random() % 2 != 0;
    const std::string Status = Out ? OutTitles[Random() % OutTitles.size()] : "In";
    const int Before = Boxes;
    try {
      if (!M.Board->Locate("EmpName", Variant(Name), TLocateOptions{})) {
        std::cerr << "not found: " << Name << std::endl;
        continue;
      }
      std::cout << "start\t" << Name << "\t" << Status << std::endl;
      if (Out) M.Owner->CollectTheInfo(Status);
      else M.Owner->Check_IN();
    } catch (const Exception& E) {
      std::cerr << "exception: " << E.Message << std::endl;
      ++Boxes;
    }
    std::cout << (Boxes == Before ? "done\t" : "failed\t") << Name << "\t" << Status << std::endl;
  }
  return 0;
}
