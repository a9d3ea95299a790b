// The individual user's program on a shared folder for the two-program status-change test. It opens
// the tables of the folder through the individual user's data module, prints "ready", waits for a
// line on standard input, then changes statuses: each round puts the board on one of the people
// named on the command line and either sets a random out status or checks the person back in.
// Every message box is answered (No to questions) and printed on standard error; at the end it
// prints "done <boxes>" with the number of boxes other than the comment question.
//
//   individual_dm_helper DIR SEED ROUNDS NAME...
//   individual_dm_helper DIR once STATUS NAME: one change of NAME's status to STATUS ("In" checks
//   the person in), made at once (no "ready" and no wait); prints "done <boxes>".
//   individual_dm_helper DIR drops SEED SECONDS NAME...: changes statuses for SECONDS seconds on a
//   share that drops now and then (see ShareDrops.h), and prints every change the program reported
//   done as "change NAME|STATUS", in order. A change whose board row the program kept (the row
//   left in edit) is posted again until it is written, and printed then. The share is back at the
//   end; then "done <boxes>".
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "tests/support/HelperDialogs.h"
#include "tests/support/ShareDrops.h"
#include "individual/uKestrinDataModule.h"

namespace {

const std::vector<std::string> OutTitles{"Lunch", "In Meeting", "At Job Site", "Gone For The Day", "Other"};

int ChangeOnDroppingShare(individual::Tdm1& Dm, char** argv, int argc) {
  const unsigned Seed = static_cast<unsigned>(std::stoul(argv[3]));
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
  const std::vector<std::string> Names(argv + 5, argv + argc);
  std::mt19937 Random(Seed);
  TVmxTable* Board = Dm.mainTblAbrelo1;
  std::cout << "ready" << std::endl;
  std::string Go;
  std::getline(std::cin, Go);
  {
    testsupport::TShareDrops Drops(Seed, 200, 1500, 50, 600);
    while (std::chrono::steady_clock::now() < End) {
      const std::string& Name = Names[Random() % Names.size()];
      const std::string Status = Random() % 3 == 0 ? std::string("In") : OutTitles[Random() % OutTitles.size()];
      try {
        if (!Board->Locate("EmpName", Variant(Name), TLocateOptions{})) continue;
      } catch (const Exception&) {
        continue;  // the share is down: the program keeps the rows last read
      }
      office::TStatusChangeResult Result = office::TStatusChangeResult::Busy;
      try {
        Result = Status == "In" ? Dm.Check_IN() : Dm.CollectTheInfo(Status);
      } catch (const Exception& E) {
        std::cerr << "change: " << E.Message << std::endl;
      }
      if (Result == office::TStatusChangeResult::Recorded) {
        std::cout << "change " << Name << "|" << Status << std::endl;
        continue;
      }
      // A change the program kept in the board row is written once the share lets it.
      while (Board->State() == dsEdit || Board->State() == dsInsert) {
        try {
          Board->Post();
          std::cout << "change " << Name << "|" << Status << std::endl;
        } catch (const Exception&) {
          // Paces the tries while the share is down.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }
  }
  std::cout << "done 0" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  NoLockerThread = true;
  if (chdir(argv[1]) != 0) return 2;
  TScriptedDialogs Dialogs;
  int Boxes = 0;
  testsupport::AnswerStatusChangeDialogs(Dialogs, Boxes);
  individual::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.OpenTables();
  if (std::string(argv[2]) == "once") {
    const std::string Status = argv[3];
    if (!Dm.mainTblAbrelo1->Locate("EmpName", Variant(std::string(argv[4])), TLocateOptions{})) return 3;
    const auto Result = Status == "In" ? Dm.Check_IN() : Dm.CollectTheInfo(Status);
    if (Result != office::TStatusChangeResult::Recorded) ++Boxes;
    std::cout << "done " << Boxes << std::endl;
    return 0;
  }
  if (std::string(argv[2]) == "drops") return ChangeOnDroppingShare(Dm, argv, argc);
  std::mt19937 Random(static_cast<unsigned>(std::stoul(argv[2])));
  const int Rounds = std::stoi(argv[3]);
  std::vector<std::string> Names(argv + 4, argv + argc);
  std::cout << "ready" << std::endl;
  std::string Go;
  std::getline(std::cin, Go);
  for (int Round = 0; Round < Rounds; ++Round) {
    const std::string& Name = Names[Random() % Names.size()];
    try {
      if (!Dm.mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{})) {
        std::cerr << "not found: " << Name << std::endl;
        ++Boxes;
        continue;
      }
    } catch (const Exception& E) {
      std::cerr << "locate: " << E.Message << std::endl;
      ++Boxes;
      continue;
    }
    if (Random() % 2)
      Dm.CollectTheInfo(OutTitles[Random() % OutTitles.size()]);
    else
      Dm.Check_IN();
  }
  std::cout << "done " << Boxes << std::endl;
  return 0;
}
