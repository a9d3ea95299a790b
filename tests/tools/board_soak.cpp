// A soak of both programs on one folder. One receptionist (its data module in this process) and four
// individual users (their data modules, each in a process of its own, started as
// "board_soak individual ...") work on the same board and history for a given number of seconds,
// each on its own fast virtual clock whose timers do what the programs' timers do: the individual's
// 45-second disconnect and 2-second delayed post of a typed return time, the receptionist's
// 15-second refresh. They change statuses, check people in, type return times, pick return dates
// and post notes, with no coordination beyond what the programs themselves do, so their writes
// overlap. Two individual processes are the same person at two desks; two people are changed only
// by the receptionist.
//
// Afterwards every person has at most one open history row and it is the newest, every board row
// shows the newest history row's status (or "In" when that row is closed), every process ended
// without a fault, and the integrity checker finds every table and index consistent. Prints a
// summary and the faults found; exits 0 when there are none.
//
//   board_soak SECONDS [SEED]
//   board_soak individual DIR SEED SECONDS LOGON      (started by the soak itself)
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "individual/uKestrinDataModule.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"

namespace {

struct TPerson {
  const char* Name;
  const char* Logon;
};

// Names with a double quote and an apostrophe, which the programs' lookups and filters must quote.
const std::vector<TPerson> People = {{"Ann Peel", "APEEL"},
                                     {"Bob O'Marsh", "BOMARSH"},
                                     {"Cid \"Red\" Vale", "CVALE"},
                                     {"Dee Front", "DFRONT"},
                                     {"Eve Stone", "ESTONE"}};
// The individual processes' logins: Ann runs the program at two desks.
const std::vector<std::string> Desks = {"APEEL", "BOMARSH", "CVALE", "APEEL"};
const std::vector<std::string> OutTitles = {"Lunch", "In Meeting", "At Job Site", "Gone For The Day",
                                            "Medical / Sick", "Vacation", "Other"};
const char* const ClearQuestion = "Do you wish to have the notes or comments cleared?";

using TSteady = std::chrono::steady_clock;

// Answers every box: the question about clearing notes at random, every other box OK, counted and
// printed on standard error with Who in front.
void AnswerBoxes(TScriptedDialogs& Dialogs, const std::string& Who, std::mt19937& Random, int& Boxes) {
  Dialogs.Driver = [&Random, &Boxes, Who](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    if (R.Text == ClearQuestion) {
      A.Result = Random() % 2 ? mrYes : mrNo;
      return A;
    }
    ++Boxes;
    std::cerr << Who << " box: " << R.Text << std::endl;
    A.Result = mrOk;
    return A;
  };
}

// A text of a few words, sometimes longer than the 35 characters a history comment keeps, with the
// characters a filter or an SQL text must quote.
std::string SomeNote(std::mt19937& Random) {
  static const std::vector<std::string> Words = {"client", "O'Hara", "\"urgent\"", "site 4;", "call back",
                                                 "meeting room B", "parts", "until 3"};
  std::string Note;
  const int N = 1 + static_cast<int>(Random() % 6);
  for (int I = 0; I < N; ++I) Note += (I ? " " : "") + Words[Random() % Words.size()];
  return Note;
}

std::string SomeTime(std::mt19937& Random) {
  static const std::vector<std::string> Times = {"12:30", "1:00 PM", "2:15", "?", "tomorrow", "4:45"};
  return Times[Random() % Times.size()];
}

// Edits Field of Table's current row through Set and posts; a row another program holds is left as
// stored (the programs show "Database is busy" and try again later). True when written.
bool WriteField(TVmxTable* Table, const std::string& Field, const std::function<void(TField*)>& Set) {
  try {
    Table->Edit();
    Set(Table->FieldByName(Field));
    Table->Post();
    return true;
  } catch (const Exception&) {
    if (Table->State() == dsEdit || Table->State() == dsInsert) Table->Cancel();
    return false;
  }
}

// ---- One individual user ---------------------------------------------------------------------------

class TIndividual {
 public:
  TIndividual(int Seed, std::string Logon) : FRandom(static_cast<unsigned>(Seed)), FLogon(std::move(Logon)) {
    AnswerBoxes(FDialogs, "individual " + FLogon, FRandom, Boxes);
    FDm = std::make_unique<individual::Tdm1>(nullptr);
    FDm->AfterConstruction();
    FTimers = std::make_unique<TComponent>(nullptr);
    // The 45-second disconnect: the board row's pending edit is posted and the tables closed.
    FTimerMain = new TTimer(FTimers.get());
    FTimerMain->SetEnabled(false);
    FTimerMain->SetInterval(45000);
    FTimerMain->OnTimer = [this](TObject*) { Disconnect(); };
    // The typed return time, written 2 seconds after the last key.
    FTimer2 = new TTimer(FTimers.get());
    FTimer2->SetEnabled(false);
    FTimer2->SetInterval(2000);
    FTimer2->OnTimer = [this](TObject*) { PostTypedTime(); };
  }
  ~TIndividual() {
    FTimers.reset();
    FDm.reset();
  }

  // Runs rounds until Seconds of real time have gone by.
  void Run(int Seconds) {
    const auto End = TSteady::now() + std::chrono::seconds(Seconds);
    while (TSteady::now() < End) {
      Round();
      // Mostly a few seconds between actions, sometimes long enough for the disconnect.
      FClock->Advance(FRandom() % 8 ? 500 + FRandom() % 8000 : 40000 + FRandom() % 20000);
    }
    FTimer2->SetEnabled(false);
    FTimerMain->SetEnabled(false);
    Disconnect();
  }

  void SetClock(TVirtualClock* C) { FClock = C; }
  int Boxes = 0;
  int Actions = 0, Disconnects = 0, Busy = 0;

 private:
  void Round() {
    ++Actions;
    FTimerMain->SetEnabled(false);
    switch (FRandom() % 10) {
      case 0: case 1: case 2: case 3:
        ChangeStatus();
        break;
      case 4: case 5:
        // Typing a return time: the delayed post starts again with every key.
        FTypedTime = SomeTime(FRandom);
        FTimer2->SetEnabled(false);
        FTimer2->SetEnabled(true);
        break;
      case 6: case 7:
        PostNote();
        break;
      default:
        PickReturnDate();
        break;
    }
    FTimerMain->SetEnabled(true);
  }

  // Opens the tables when closed and finds the user's row again.
  bool Reconnect() {
    try {
      if (!FDm->mainTblAbrelo1->Active()) FDm->VmxDatabase1->Open();
      FDm->mainTblChoices1->SetActive(true);
      FDm->mainTblAbrelo1->SetActive(true);
      FDm->mainTblEventLog1->SetActive(true);
      return FDm->mainTblAbrelo1->Locate("Logon", Variant(FLogon), TLocateOptions{});
    } catch (const Exception& E) {
      std::cerr << "individual " << FLogon << " reconnect: " << E.Message << std::endl;
      ++Boxes;
      return false;
    }
  }

  void Disconnect() {
    TVmxTable* Board = FDm->mainTblAbrelo1;
    FTimerMain->SetEnabled(false);
    if (!Board->Active()) return;
    if (Board->State() == dsEdit || Board->State() == dsInsert) {
      try {
        Board->Post();
      } catch (const Exception&) {
        Board->Cancel();
      }
    }
    FDm->mainTblChoices1->Close();
    FDm->mainTblEventLog1->Close();
    Board->Close();
    FDm->VmxDatabase1->SetConnected(false);
    ++Disconnects;
  }

  void ChangeStatus() {
    FTimer2->SetEnabled(false);
    if (!Reconnect()) return;
    // A row the receptionist holds: the program shows "Database is busy" and the next action tries again.
    const office::TStatusChangeResult R =
        FRandom() % 3 == 0 ? FDm->Check_IN() : FDm->CollectTheInfo(OutTitles[FRandom() % OutTitles.size()]);
    if (R == office::TStatusChangeResult::Busy) ++Busy;
  }

  void PostTypedTime() {
    TVmxTable* Board = FDm->mainTblAbrelo1;
    if (!Board->Active() || !Board->Locate("Logon", Variant(FLogon), TLocateOptions{})) {
      if (!Reconnect()) return;  // tried again at the next turn
    }
    if (FTypedTime != "?" && !WriteField(Board, "Back_At", [this](TField* F) { F->SetAsString(FTypedTime); })) {
      ++Busy;
      return;  // the row is held: the next turn tries again
    }
    FTimer2->SetEnabled(false);
  }

  void PickReturnDate() {
    if (!Reconnect()) return;
    const TDateTime Day = Date() + static_cast<double>(FRandom() % 5);
    if (!WriteField(FDm->mainTblAbrelo1, "Return_Date", [Day](TField* F) { F->SetAsDateTime(Day); })) ++Busy;
  }

  // The message editor: the note goes into the board row and, while the user is out, cut to 35
  // characters into the newest history row.
  void PostNote() {
    if (!Reconnect()) return;
    TVmxTable* Board = FDm->mainTblAbrelo1;
    TVmxTable* History = FDm->mainTblEventLog1;
    const std::string Note = SomeNote(FRandom);
    try {
      Board->Edit();
      Board->FieldByName("Job_Site")->SetAsString(Note);
      Board->Post();
      if (Board->FieldByName("Situation")->AsString() != "In") {
        History->Open();
        History->SetFilter("Logon = '" +
                           StringReplace(Board->FieldByName("EmpName")->AsString(), "'", "''", rfReplaceAll) + "'");
        History->SetFiltered(true);
        History->Last();
        History->Edit();
        History->FieldByName("Job_Site")->SetAsString(Note.substr(0, 35));
        History->Post();
        History->Close();
      }
    } catch (const Exception&) {
      ++Busy;
      if (Board->State() == dsEdit) Board->Cancel();
      if (History->Active()) {
        if (History->State() == dsEdit) History->Cancel();
        History->Close();
      }
    }
  }

  std::mt19937 FRandom;
  std::string FLogon;
  TScriptedDialogs FDialogs;
  std::unique_ptr<individual::Tdm1> FDm;
  std::unique_ptr<TComponent> FTimers;
  TTimer* FTimerMain = nullptr;
  TTimer* FTimer2 = nullptr;
  TVirtualClock* FClock = nullptr;
  std::string FTypedTime;
};

int RunIndividual(const std::string& Dir, int Seed, int Seconds, const std::string& Logon) {
  if (chdir(Dir.c_str()) != 0) return 2;
  TVirtualClock Clock(EncodeDate(2026, 12, 7) + 8.0 / 24);
  SetClock(&Clock);
  int Result = 0;
  {
    TIndividual Desk(Seed, Logon);
    Desk.SetClock(&Clock);
    std::cout << "ready" << std::endl;
    std::string Go;
    std::getline(std::cin, Go);
    Desk.Run(Seconds);
    std::cout << "done " << Desk.Actions << " " << Desk.Disconnects << " " << Desk.Busy << " " << Desk.Boxes
              << std::endl;
    Result = Desk.Boxes ? 1 : 0;
  }
  SetClock(nullptr);
  return Result;
}

// ---- The receptionist and the soak -----------------------------------------------------------------

struct THistoryRow {
  Integer RecNo = 0;
  std::string Situation;
  bool Open = false;
  std::string TimeOut, TimeIn;
};

// The history rows by person, each person's in TheRecNo order.
std::map<std::string, std::vector<THistoryRow>> HistoryByName(TVmxTable* Table) {
  std::map<std::string, std::map<Integer, THistoryRow>> Sorted;
  Table->Open();
  Table->First();
  while (!Table->Eof()) {
    THistoryRow R;
    R.RecNo = Table->FieldByName("TheRecNo")->AsInteger();
    R.Situation = Table->FieldByName("Situation")->AsString();
    R.Open = Table->FieldByName("Time_In")->IsNull();
    R.TimeOut = Table->FieldByName("Time_Out")->AsString();
    R.TimeIn = Table->FieldByName("Time_In")->AsString();
    Sorted[Table->FieldByName("Logon")->AsString()][R.RecNo] = R;
    Table->Next();
  }
  Table->Close();
  std::map<std::string, std::vector<THistoryRow>> Rows;
  for (auto& [Name, ByRecNo] : Sorted)
    for (auto& [RecNo, R] : ByRecNo) Rows[Name].push_back(R);
  return Rows;
}

int RunSoak(int Seconds, int Seed) {
  NoLockerThread = true;
  const std::string Dir = GetTempPath() + "h_soak_" + std::to_string(GetCurrentProcessId());
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  if (const std::string E = apptables::CreateAppTables(Dir); !E.empty()) {
    std::cerr << "tables: " << E << std::endl;
    return 2;
  }
  if (chdir(Dir.c_str()) != 0) return 2;
  std::mt19937 Random(static_cast<unsigned>(Seed));
  TScriptedDialogs Dialogs;
  int Boxes = 0;
  std::vector<std::string> Faults;
  int Actions = 0, Refreshes = 0, Busy = 0;
  {
    auto Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dialogs.Expect("Please click \"Add\"*", mrOk);
    Dm->openTables();
    AnswerBoxes(Dialogs, "receptionist", Random, Boxes);
    TVmxTable* Board = Dm->mainTblAbrelo1;
    for (const TPerson& P : People) {
      Board->Append();
      Board->FieldByName("EmpName")->SetAsString(P.Name);
      Board->FieldByName("Logon")->SetAsString(P.Logon);
      Board->FieldByName("Situation")->SetAsString("In");
      Board->Post();
    }

    std::vector<std::unique_ptr<testsupport::TChildProcess>> Desks;
    for (size_t I = 0; I < ::Desks.size(); ++I) {
      Desks.push_back(std::make_unique<testsupport::TChildProcess>(
          "board_soak", std::vector<std::string>{"individual", Dir, std::to_string(Seed * 10 + static_cast<int>(I)),
                                                 std::to_string(Seconds), ::Desks[I]}));
      if (Desks.back()->ReadLine(60000) != std::optional<std::string>("ready")) {
        std::cerr << "individual " << I << " did not start: " << Desks.back()->ReadToEnd(1000) << std::endl;
        return 2;
      }
    }
    for (auto& D : Desks) D->Send("go");

    TVirtualClock Clock(EncodeDate(2026, 12, 7) + 8.0 / 24);
    SetClock(&Clock);
    {
      TComponent Timers(nullptr);
      // The 15-second refresh of the board.
      TTimer* Timer1 = new TTimer(&Timers);
      Timer1->SetInterval(15000);
      Timer1->OnTimer = [&](TObject*) {
        try {
          if (Board->State() == dsBrowse) Board->Refresh();
          ++Refreshes;
        } catch (const Exception& E) {
          std::cerr << "receptionist refresh: " << E.Message << std::endl;
        }
      };
      const auto End = TSteady::now() + std::chrono::seconds(Seconds);
      while (TSteady::now() < End) {
        ++Actions;
        const TPerson& P = People[Random() % People.size()];
        if (!Board->Locate("EmpName", Variant(P.Name), TLocateOptions{})) {
          Faults.push_back(std::string("the receptionist cannot find ") + P.Name);
          break;
        }
        switch (Random() % 10) {
          case 0: case 1: case 2: case 3: case 4: {
            // A status command: the board program first checks that no other program holds the row,
            // and tries again later when one does.
            bool Free = true;
            try {
              Board->Edit();
              Board->Cancel();
            } catch (const Exception&) {
              Free = false;
            }
            // A change that still meets a held row writes nothing and is tried again later.
            if (!Free ||
                (Random() % 3 == 0 ? Dm->Check_IN() : Dm->CollectTheInfo(OutTitles[Random() % OutTitles.size()])) ==
                    office::TStatusChangeResult::Busy)
              ++Busy;
            break;
          }
          case 5: case 6: case 7: {
            const std::string Note = SomeNote(Random);
            if (!WriteField(Board, "Job_Site", [&](TField* F) { F->SetAsString(Note); })) ++Busy;
            break;
          }
          default: {
            const std::string Time = SomeTime(Random);
            if (!WriteField(Board, "Back_At", [&](TField* F) { F->SetAsString(Time); })) ++Busy;
            break;
          }
        }
        Clock.Advance(500 + Random() % 6000);
      }
    }
    SetClock(nullptr);

    for (size_t I = 0; I < Desks.size(); ++I) {
      const std::optional<std::string> Done = Desks[I]->ReadLine(Seconds * 1000 + 120000);
      const std::string Rest = Desks[I]->ReadToEnd(5000);
      const int Code = Desks[I]->Wait();
      std::cout << "individual " << I << " (" << ::Desks[I] << "): " << Done.value_or("<no summary>") << std::endl;
      if (!Done || Done->rfind("done ", 0) != 0 || Code != 0)
        Faults.push_back("individual " + std::to_string(I) + " ended with " + std::to_string(Code) + ": " + Rest);
    }
    std::cout << "receptionist: " << Actions << " actions, " << Refreshes << " refreshes, " << Busy
              << " rows busy, " << Boxes << " boxes" << std::endl;
    if (Boxes) Faults.push_back("the receptionist showed " + std::to_string(Boxes) + " boxes");

    // The board and the history, read afresh.
    Board->Refresh();
    const auto History = HistoryByName(Dm->eventlogTblEventLog1);
    size_t Rows = 0;
    for (const TPerson& P : People) {
      const auto It = History.find(P.Name);
      const std::vector<THistoryRow> Mine = It == History.end() ? std::vector<THistoryRow>{} : It->second;
      Rows += Mine.size();
      for (size_t I = 0; I + 1 < Mine.size(); ++I)
        if (Mine[I].Open) {
          // The rows around it tell which change went wrong.
          std::ostringstream Around;
          for (size_t J = I > 2 ? I - 2 : 0; J < std::min(Mine.size(), I + 3); ++J)
            Around << "\n    " << Mine[J].RecNo << " " << Mine[J].Situation << " out " << Mine[J].TimeOut << " in "
                   << (Mine[J].Open ? "-" : Mine[J].TimeIn);
          Faults.push_back(std::string(P.Name) + ": history row " + std::to_string(Mine[I].RecNo) +
                           " is open but not the newest" + Around.str());
        }
      if (!Board->Locate("EmpName", Variant(P.Name), TLocateOptions{})) {
        Faults.push_back(std::string(P.Name) + ": no board row");
        continue;
      }
      const std::string Situation = Board->FieldByName("Situation")->AsString();
      const bool Out = !Mine.empty() && Mine.back().Open;
      const std::string Want = Out ? Mine.back().Situation : "In";
      if (Situation != Want)
        Faults.push_back(std::string(P.Name) + ": board shows \"" + Situation + "\", newest history row " +
                         (Mine.empty() ? std::string("none") : std::to_string(Mine.back().RecNo)) + " says \"" +
                         Want + "\"");
    }
    std::cout << "history: " << Rows << " rows" << std::endl;
    Dm.reset();
  }
  for (const char* Table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    if (const std::string E = reltest::CheckTableIntegrity(Dir + "/" + Table); !E.empty())
      Faults.push_back(std::string(Table) + ": " + E);
  for (const char* Left : {"Abrelo.net", "EventLog.net", "Abrelo.mov", "EventLog.mov"})
    if (FileExists(Dir + "/" + Left)) Faults.push_back(std::string(Left) + " left behind");

  for (const std::string& F : Faults) std::cout << "FAULT: " << F << std::endl;
  if (Faults.empty()) std::filesystem::remove_all(Dir);
  else std::cout << "folder kept: " << Dir << std::endl;
  std::cout << (Faults.empty() ? "soak passed" : "soak FAILED") << std::endl;
  return Faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  if (Args.size() == 5 && Args[0] == "individual") {
    NoLockerThread = true;
    return RunIndividual(Args[1], std::stoi(Args[2]), std::stoi(Args[3]), Args[4]);
  }
  if (Args.size() == 1 || Args.size() == 2)
    return RunSoak(std::stoi(Args[0]), Args.size() == 2 ? std::stoi(Args[1]) : 1);
  std::cerr << "usage: board_soak SECONDS [SEED]" << std::endl;
  return 2;
}
