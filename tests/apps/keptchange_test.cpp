// The receptionist's change kept in the board's row at the end of the desktop session, headless:
// kept in the user's settings, and put back into its row at the next start only where that row is
// as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "BoardFixture.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Desktop.h"
#include "framework/os/Files.h"
#include "framework/rtl/IniFiles.h"
#include "receptionist/uKeptChange.h"

namespace keptchange_test {
namespace {

using namespace apptest;
using namespace receptionist;

class KeptChangeTest : public MainBoardTest {
 protected:
  // The desktop session ends: the board is asked as at logout, then the program is gone and a new
  // one may start.
  void EndTheSession() {
    TMessage M{};
    M.Msg = WM_QUERYENDSESSION;
    Form->Dispatch(M);
    EXPECT_NE(M.Result, 0);
    TGuiDriver::WaitIdle();
    ProgramGone();
  }
  // The program is gone (its form and data module freed); a new one may start.
  void ProgramGone() {
    delete frmSummary;
    delete dm1;
    Form = nullptr;
    DoneApplication();
    InitApplication();
    SetScreenSize(1024, 768);
  }
  static std::string KeptFileName() { return ResolveIniFileName(KeptChangesFileName); }
  static std::string FileText(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  static void WriteFileText(const std::string& Name, const std::string& Text) {
    ForceDirectories(IniConfigFolder());
    std::ofstream(Name, std::ios::binary) << Text;
  }
  // Person's note typed into the board's row and kept for the next start on Folder, as an end does.
  void KeepNote(const std::string& Folder, const std::string& Person, const std::string& Note) {
    Select(Person);
    Board()->Edit();
    const TBoardRowValues AsStored = BoardRowValues(Board());
    Board()->FieldByName("Job_Site")->SetAsString(Note);
    KeepChangeForNextStart(Folder, Board(), AsStored);
  }
  std::string StoredNote(const std::string& Name) {
    TFolderTable Stored(Dir, "Abrelo.dat");
    if (!Stored.T.Locate("EmpName", Variant(Name), TLocateOptions{})) return "(gone)";
    return Stored.T.FieldByName("Job_Site")->AsString();
  }
};

// A note the full disk refused, kept in its row, when the desktop session ends: it is tried once
// more and then kept in the user's settings, and the next start tells of it in one box. It is
// saved into its row when that row is stored as it was; when the person was removed meanwhile or
// the row changed, the box gives the note's text and nothing is written over.
TEST_F(KeptChangeTest, ANoteKeptAtTheSessionsEndIsMadeAtTheNextStartOnlyOnItsUnchangedRow) {
  AddNumberedPeople(10);
  // A note of two lines, with a backslash and spaces at its ends, that the settings keep as typed.
  const std::string Note = " Back at 3\r\nC:\\temp \"x\" ";
  const struct {
    const char* What;
    const char* Person;
    std::function<void(TVmxTable&)> Meanwhile;
    const char* Told;
    std::string Stored;
  } Cases[] = {
      {"the row as it was", "Person 101", nullptr, "*It was kept, and is made again now:*Notes: *Back at 3*", Note},
      {"the person removed", "Person 102", [](TVmxTable& T) { T.Delete(); },
       "*Person 102 is no longer on the board*Please make it again*Notes: *Back at 3*", "(gone)"},
      {"the row changed since", "Person 103",
       [](TVmxTable& T) {
         T.Edit();
         T.FieldByName("Cell_Phone")->SetAsString("555 0103");
         T.Post();
       },
       "*The row was changed since*Please make it again*Notes: *Back at 3*", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto Space = std::make_shared<TDiskSpace>();
    StartBoardOn(Space);
    Select(C.Person);
    // The note typed into the row, which the delayed post saves.
    Board()->Edit();
    Board()->FieldByName("Job_Site")->SetAsString(Note);
    Form->Timer2->SetEnabled(true);
    Space->Fill();
    Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
    TGuiDriver::Advance(5500);
    ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    const size_t Boxes = Dialogs->Transcript().size();
    EndTheSession();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredNote(C.Person), "");
    ASSERT_TRUE(FileExists(ResolveIniFileName(KeptChangesFileName)));

    if (C.Meanwhile) {
      TFolderTable Other(Dir, "Abrelo.dat");
      ASSERT_TRUE(Other.T.Locate("EmpName", Variant(std::string(C.Person)), TLocateOptions{}));
      C.Meanwhile(Other.T);
    }
    Dialogs->Expect(std::string("The change to ") + C.Person + "'s row could not be saved*" + C.Told, mrOk);
    StartBoard();
    TGuiDriver::Advance(5500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    EXPECT_EQ(StoredNote(C.Person), C.Stored);
    EXPECT_EQ(Board()->State(), dsBrowse);
    ExpectNoSurprises();
    EndTheSession();
    // Told once: the next start says nothing of it.
    StartBoard();
    EXPECT_EQ(Dialogs->Transcript().size(), Boxes + 1) << Dialogs->TranscriptText();
    EndTheSession();
  }
}

// Two people's notes the full disk refused, waiting apart at the session's end: each is kept in a
// section of its own. The next start on the disk still full puts back both, each waiting apart
// again, and each is saved (and leaves the settings) once the disk has room. Kept again at an end,
// the start after puts back each on its own terms: Person 101's row as it was gets its note,
// Person 103's row changed meanwhile is told and not written over. Both then leave the settings.
TEST_F(KeptChangeTest, SeveralPeoplesWaitingChangesAreEachKeptAndPutBack) {
  AddNumberedPeople(5);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  for (const char* Person : {"Person 101", "Person 103"}) {
    ASSERT_NO_FATAL_FAILURE(TypeANote(Form, Person, std::string("Back at 9, ") + Person));
    TGuiDriver::Advance(5500);
  }
  ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  ASSERT_EQ(Form->EditState().KeptEdits().size(), 2u);
  EndTheSession();
  Space->Free();
  const auto ExpectKept = [&] {
    const std::string Kept = FileText(KeptFileName());
    for (const char* Person : {"Person 101", "Person 103"}) {
      EXPECT_NE(Kept.find(std::string("Typed.Job_Site=\"Back at 9, ") + Person + "\""), std::string::npos) << Kept;
    }
  };
  ExpectKept();

  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  Dialogs->Expect("The change to Person 101's row could not be saved*It was kept, and is made again now:*", mrOk);
  Dialogs->Expect("The change to Person 103's row could not be saved*It was kept, and is made again now:*", mrOk);
  StartBoardOn(Space, [&] { Space->Fill(); });
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Form->EditState().KeptEdits().size(), 2u);
  EXPECT_EQ(Board()->State(), dsBrowse);
  ExpectKept();
  Space->Free();
  TGuiDriver::Advance(5500);
  EXPECT_EQ(StoredNote("Person 101"), "Back at 9, Person 101");
  EXPECT_EQ(StoredNote("Person 103"), "Back at 9, Person 103");
  EXPECT_FALSE(FileExists(KeptFileName())) << FileText(KeptFileName());

  // Both kept once more (the notes cleared again by hand, the disk full again).
  for (const char* Person : {"Person 101", "Person 103"}) {
    Select(Person);
    Board()->Edit();
    Board()->FieldByName("Job_Site")->SetAsString("");
    Board()->Post();
  }
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  for (const char* Person : {"Person 101", "Person 103"}) {
    ASSERT_NO_FATAL_FAILURE(TypeANote(Form, Person, std::string("Back at 9, ") + Person));
    TGuiDriver::Advance(5500);
  }
  EndTheSession();
  ExpectKept();
  {
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(std::string("Person 103")), TLocateOptions{}));
    Other.T.Edit();
    Other.T.FieldByName("Situation")->SetAsString("Lunch");
    Other.T.Post();
  }
  Space->Free();
  Dialogs->Expect("The change to Person 101's row could not be saved*It was kept, and is made again now:*", mrOk);
  Dialogs->Expect("The change to Person 103's row could not be saved*The row was changed since*Back at 9*", mrOk);
  StartBoardOn(Space);
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(StoredNote("Person 101"), "Back at 9, Person 101");
  EXPECT_EQ(StoredNote("Person 103"), "");
  EXPECT_FALSE(FileExists(KeptFileName())) << FileText(KeptFileName());
  ExpectNoSurprises();
  EndTheSession();
}

// A note the full disk refused, kept in its row: the repair of the history's indexes (which closes
// the board's tables) waits for it with one box and leaves it kept; the board's close after its idle
// hours keeps it for the next start, as the session's end does. Neither drops it without a word.
TEST_F(KeptChangeTest, TheIndexRepairWaitsForAKeptNoteAndTheIdleCloseKeepsIt) {
  AddNumberedPeople(10);
  const auto Space = std::make_shared<TDiskSpace>();
  StartBoardOn(Space);
  Select("Person 104");
  Board()->Edit();
  Board()->FieldByName("Job_Site")->SetAsString("Back at 4");
  Form->Timer2->SetEnabled(true);
  Space->Fill();
  Dialogs->Expect("The change could not be saved; it is kept*disk is full*", mrOk);
  TGuiDriver::Advance(5500);
  ASSERT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();

  Dialogs->Expect("A change on the board could not be saved yet; it is kept*", mrOk);
  EXPECT_FALSE(Form->Fix3Indexes());
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Waiting("Person 104"), "Back at 4");

  Form->TimerShutDownTimer(nullptr);
  TGuiDriver::WaitIdle();
  EXPECT_EQ(StoredNote("Person 104"), "");
  ASSERT_TRUE(FileExists(ResolveIniFileName(KeptChangesFileName)));
  ProgramGone();
  Space->Free();
  Dialogs->Expect("The change to Person 104's row could not be saved*It was kept, and is made again now:*Back at 4*",
                  mrOk);
  StartBoard();
  TGuiDriver::Advance(5500);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(StoredNote("Person 104"), "Back at 4");
  EndTheSession();
}

// The settings file is never rewritten in place: it is written whole into a new file and renamed
// over the old one, so a disk that fills (the very moment a change is kept) or a kill leaves the old
// file or the new one, and a link to the old file still finds the old one whole.
TEST_F(KeptChangeTest, TheSettingsFileIsWrittenWholeAndRenamedOverTheOld) {
  AddNumberedPeople(3);
  StartBoard();
  const std::string Old = "[/elsewhere]\nPerson=\"Someone\"\nStoredKnown=0\nTyped.Job_Site=\"x\"\nEnd=1\n";
  WriteFileText(KeptFileName(), Old);
  const std::string Link = ConfigDir + "/old-kept-changes";
  ASSERT_EQ(link(KeptFileName().c_str(), Link.c_str()), 0);
  KeepNote(GetCurrentDir(), "Person 101", "Back at 2");
  EXPECT_EQ(FileText(Link), Old);
  const std::string Now = FileText(KeptFileName());
  EXPECT_NE(Now.find("[/elsewhere]"), std::string::npos) << Now;
  EXPECT_NE(Now.find("Typed.Job_Site=\"Back at 2\""), std::string::npos) << Now;
  // Nothing but the file itself is left in the folder (no part file).
  const auto Files = std::distance(std::filesystem::directory_iterator(IniConfigFolder()),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(Files, 1);
}

// A settings folder another user owns (and others may write) keeps no note: the person is told
// the change could not be kept, and nothing is written there.
TEST_F(KeptChangeTest, ASettingsFolderOfAnotherUserKeepsNoChange) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give the folder to another user";
  AddNumberedPeople(3);
  StartBoard();
  ASSERT_TRUE(ForceIniConfigFolder());
  const std::string Folder = IniConfigFolder();
  ASSERT_EQ(chown(Folder.c_str(), 61999, 61999), 0);
  ASSERT_EQ(chmod(Folder.c_str(), 0777), 0);
  Dialogs->Expect("The change to Person 101's row*could not be kept for the next start either*", mrOk);
  KeepNote(GetCurrentDir(), "Person 101", "Back at 2");
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()), 0);
  ASSERT_EQ(chown(Folder.c_str(), geteuid(), getegid()), 0);
  ASSERT_EQ(chmod(Folder.c_str(), 0700), 0);
}

// A kept change is found under its folder's canonical path, compared exactly, and only in a section
// that ends with its end mark: a folder spelled otherwise or a name with more after a "]" is another
// folder's, and a section cut short is not written into anybody's row but told, and then goes.
TEST_F(KeptChangeTest, AKeptChangeIsPutBackOnlyFromItsOwnFoldersWholeSection) {
  AddNumberedPeople(5);
  StartBoard();
  const std::string Folder = GetCurrentDir();
  const std::string Link = ConfigDir + "/board-link";
  std::filesystem::create_directories(ConfigDir);
  ASSERT_EQ(symlink(Folder.c_str(), Link.c_str()), 0);
  const auto Section = [](const std::string& Name, const std::string& Note, bool Ended) {
    return "[" + Name + "]\nPerson=\"Person 102\"\nStoredKnown=1\nStored.EmpName=\"Person 102\"\nTyped.Job_Site=" +
           Note + "\n" + (Ended ? "End=1\n" : "");
  };
  std::string Upper = Folder;
  for (char& C : Upper) C = static_cast<char>(toupper(static_cast<unsigned char>(C)));
  const struct {
    const char* What;
    std::string File;  // "" : kept through the link to the folder
    const char* Told;  // "" : no box
    std::string Stored;
  } Cases[] = {
      {"the folder spelled in other letters", Section(Upper, "\"Back at 5\"", true), "", ""},
      {"a name going on after a \"]\"", Section(Folder + "]old", "\"Back at 5\"", true), "", ""},
      {"a section cut short", Section(Folder, "\"Back at", false),
       "The change to Person 102's row could not be saved*cut short*Please make it again*Notes: \"Back at*", ""},
      {"kept through a link to the folder", "", "*It was kept, and is made again now:*Back at 6*", "Back at 6"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    DeleteFile(KeptFileName());
    if (C.File.empty()) {
      KeepNote(Link, "Person 102", "Back at 6");
    } else {
      WriteFileText(KeptFileName(), C.File);
    }
    if (*C.Told) Dialogs->Expect(C.Told, mrOk);
    EXPECT_FALSE(PutBackKeptChange(Folder, Board(), [this] {
      Board()->Post();
      return true;
    }));
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Board()->State(), dsBrowse);
    EXPECT_EQ(StoredNote("Person 102"), C.Stored);
    // Told or made, the change is no longer kept; another folder's stays.
    EXPECT_EQ(FileText(KeptFileName()).find("[" + Folder + "]\n"), std::string::npos);
    if (!C.File.empty() && !*C.Told) {
      EXPECT_EQ(FileText(KeptFileName()), C.File);
    }
    if (!C.Stored.empty()) {
      Board()->Edit();
      Board()->FieldByName("Job_Site")->SetAsString("");
      Board()->Post();
    }
  }
  ExpectNoSurprises();
}

// The change leaves the settings only once it is saved or the user has answered for it: put back
// and refused again it stays kept (a kill now loses nothing); saved by the delayed post later, the
// next start finds it in its row and forgets it without a word.
TEST_F(KeptChangeTest, APutBackChangeStaysKeptUntilItIsSaved) {
  AddNumberedPeople(5);
  StartBoard();
  const std::string Folder = GetCurrentDir();
  KeepNote(Folder, "Person 103", "Back at 7");
  Dialogs->Expect("*It was kept, and is made again now:*Back at 7*", mrOk);
  EXPECT_TRUE(PutBackKeptChange(Folder, Board(), [] { return false; }));
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(Board()->State(), dsEdit);
  EXPECT_NE(FileText(KeptFileName()).find("Back at 7"), std::string::npos);
  // The delayed post saves it; the next start says nothing and forgets it.
  Board()->Post();
  const size_t Boxes = Dialogs->Transcript().size();
  EXPECT_FALSE(PutBackKeptChange(Folder, Board(), [] { return true; }));
  EXPECT_EQ(Dialogs->Transcript().size(), Boxes) << Dialogs->TranscriptText();
  EXPECT_EQ(FileText(KeptFileName()).find("Back at 7"), std::string::npos);
  EXPECT_EQ(StoredNote("Person 103"), "Back at 7");
  ExpectNoSurprises();
}

// An end by an unforeseen error tries the change kept in the row once more and, still refused,
// keeps it for the next start as every other end does; with the folder gone as well, the handler
// still tells the error and ends the program.
TEST_F(KeptChangeTest, AnUnforeseenEndKeepsTheChangeForTheNextStart) {
  AddNumberedPeople(5);
  // The settings outside the folder that goes.
  ConfigDir = Dir + "-config";
  setenv("XDG_CONFIG_HOME", ConfigDir.c_str(), 1);
  for (const bool FolderGone : {false, true}) {
    SCOPED_TRACE(FolderGone ? "the folder gone" : "the disk full");
    DeleteFile(KeptFileName());
    const auto Space = std::make_shared<TDiskSpace>();
    StartBoardOn(Space);
    Select("Person 104");
    Board()->Edit();
    Board()->FieldByName("Job_Site")->SetAsString("Back at 8");
    Space->Fill();
    const std::string Moved = Dir + "-moved";
    if (FolderGone) {
      ASSERT_EQ(rename(Dir.c_str(), Moved.c_str()), 0);
    }
    Dialogs->Expect("*Something unforeseen*", mrOk);
    Exception Unforeseen("Something unforeseen");
    dm1->AppException(nullptr, Unforeseen);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Dialogs->TranscriptText().find("lost"), std::string::npos) << Dialogs->TranscriptText();
    if (FolderGone) {
      ASSERT_EQ(rename(Moved.c_str(), Dir.c_str()), 0);
    }
    EXPECT_NE(FileText(KeptFileName()).find("Typed.Job_Site=\"Back at 8\""), std::string::npos);
    ProgramGone();
    Space->Free();
  }
}

}  // namespace
}  // namespace keptchange_test
