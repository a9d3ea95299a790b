/*
 * Sorts failures of the table engine into a few folder conditions, words them for the person and
 * remembers what was told. ClassifyFailure comes first: the row tests, the texts and
 * TFolderEdgeState work from the TFolderEdge it returns, and the moment then picks the wording.
 * TFolderEdgeState keeps two separate records, one for each condition until it is cleared and one
 * for a refused change until ChangeSaved. The start-up helpers share gUnreachedStartFolder, so
 * EnterStartFolder has to run before MissingTablesText for a named folder to be reported.
 */
#include "office/uFolderEdges.h"

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxDiskFull.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace office {

namespace {

// The engine's error number for a record another connection is editing.
constexpr SmallInt RecordLockedByOther = 105;

const char* const SDiskFull = "The disk that holds the in/out program folder is full (or your disk quota is used up)";
const char* const SFreeSpace = "Please ask your computer person to free some space on that disk";
const char* const SNoWriteRights =
    "You have no rights to write in the in/out program folder (or its disk is write-protected)";
const char* const SAskForFullRights =
    "Please make sure your computer person has given you full rights and permissions to ALL of the files in the "
    "in/out program folder!";
const char* const SFolderUnreachable =
    "The in/out program folder cannot be reached: it was moved or renamed, or the network is down.";
const char* const SBusy =
    "Another in/out program is using the table just now, so this could not be done. Please try again in a few "
    "seconds.";
const char* const SBoardFromHistory = "The history log has the change, the board does not have it yet.";

// The enumerator's number is the index into FTold and FMessage, and ClearAll walks from 0 to Kinds
// - 1, so a condition that is to be remembered must have a number in that range.
int Slot(TFolderEdge Edge) { return static_cast<int>(Edge); }

std::string DiskFullText(TEdgeMoment Moment) {
  const std::string Lead = SDiskFull;
  switch (Moment) {
    case TEdgeMoment::AtStart:
      return Lead + ", so the program cannot open its tables.\r\r" + SFreeSpace + ", then start the program again.";
    case TEdgeMoment::BoardNotWritten:
      return Lead + ", so the board could not be written: the history log has the change, the board does not "
                    "have it yet.\r\r" +
             SFreeSpace + ", then make the change again.";
    // Moments without a case of their own get this text, which promises that nothing was changed.
    // A moment at which part of the change is already stored needs its own case, as
    // BoardNotWritten has.
    default:
      return Lead + ", so the change could not be written. Nothing was changed.\r\r" + SFreeSpace +
             ", then make the change again.";
  }
}

std::string NoRightsText(TEdgeMoment Moment) {
  const std::string Lead = SNoWriteRights;
  if (Moment == TEdgeMoment::AtStart) return Lead + ", so the program cannot open its tables.\r\r" + SAskForFullRights;
  return Lead + ", so the change could not be written. " +
         (Moment == TEdgeMoment::BoardNotWritten ? SBoardFromHistory : "Nothing was changed.") + "\r\r" +
         SAskForFullRights;
}

std::string FolderUnreachableText(TEdgeMoment Moment) {
  const std::string Lead = SFolderUnreachable;
  switch (Moment) {
    case TEdgeMoment::AtStart:
      return Lead + "\r\rThe program cannot open its tables. Please start it again once the folder is there again.";
    case TEdgeMoment::BoardShown:
      return Lead +
             "\r\rThe board keeps showing the names as they were last read and comes back by itself once the "
             "folder is there again.";
    case TEdgeMoment::OwnStatusShown:
      return Lead +
             "\r\rYour status is shown as it was last read, and nothing was changed. Once the folder is there "
             "again, your next click changes it as usual.";
    case TEdgeMoment::LogShown:
      return Lead +
             "\r\rThe history log cannot be read until the folder is there again; the list keeps the rows it showed.";
    case TEdgeMoment::NoteNotSaved:
      return "The note was not saved. " + Lead +
             "\r\rThe note opens again with what you typed: click OK to save it once the folder is there again, or "
             "Cancel to leave the note as it was.";
    // BoardNotWritten ends here too, so the text says that the change could not be written but not
    // that nothing was changed: the history log may already have it.
    default:
      return Lead + " The change could not be written.\r\rPlease make the change again once the folder is there again.";
  }
}

}  // namespace

// An exception that is not the engine's own is Unforeseen at once. For the rest the folder
// condition outranks the error codes: a full disk reported together with a locked table is
// DiskFull, not Busy, so the person is not told to try again in a few seconds. The engine's number
// is compared negated, as -105.
TFolderEdge ClassifyFailure(const Exception& E) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  if (!Db) return TFolderEdge::Unforeseen;
  switch (Db->FolderCondition) {
    case errDiskFull:
      return TFolderEdge::DiskFull;
    case errNoWriteRights:
      return TFolderEdge::NoWriteRights;
    case errFolderUnreachable:
    case errShareLost:
      return TFolderEdge::FolderUnreachable;
    default:
      break;
  }
  // Another program holds the row, or holds the table a moment (a write lock that keeps a read
  // out, "The database table is locked"): a moment later the same call may go through.
  if (Db->ErrorCode == VmxCode::TableAccessNotPossible || Db->ErrorCode == VmxCode::TableLocked ||
      Db->EngineErrorNo == -RecordLockedByOther)
    return TFolderEdge::Busy;
  return TFolderEdge::Unforeseen;
}

// This test and IsRowChangedSinceEdit both need Busy and engine number -105, and the error code
// parts them: with CouldNotWriteRecord the other one is true, with TableAccessNotPossible this one
// is. A failure that carries a folder condition is not Busy, so it passes neither.
bool IsRowHeldElsewhere(const Exception& E) {
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return Db && ClassifyFailure(E) == TFolderEdge::Busy && Db->EngineErrorNo == -RecordLockedByOther &&
         !IsRowChangedSinceEdit(E);
}

bool IsRowChangedSinceEdit(const Exception& E) {
  // The engine refuses the write itself ("could not write record"), telling the row as another
  // user's: a lock refused is "table access not possible" instead.
  const auto* Db = dynamic_cast<const EVexmarDBError*>(&E);
  return Db && ClassifyFailure(E) == TFolderEdge::Busy && Db->ErrorCode == VmxCode::CouldNotWriteRecord &&
         Db->EngineErrorNo == -RecordLockedByOther;
}

std::string EdgeText(TFolderEdge Edge, TEdgeMoment Moment) {
  switch (Edge) {
    case TFolderEdge::DiskFull:
      return DiskFullText(Moment);
    case TFolderEdge::NoWriteRights:
      return NoRightsText(Moment);
    case TFolderEdge::FolderUnreachable:
      return FolderUnreachableText(Moment);
    case TFolderEdge::Busy:
      return SBusy;
    // Unforeseen has no wording of its own. The empty text makes the overload below fall back to
    // the exception's message alone.
    default:
      return {};
  }
}

std::string EdgeText(const Exception& E, TEdgeMoment Moment) {
  const std::string Text = EdgeText(ClassifyFailure(E), Moment);
  return Text.empty() ? E.Message : Text + "\r\r" + E.Message;
}

std::string KeptChangeLostText(const std::string& Why) {
  return "The change on the board could not be saved and is lost:\r" + Why;
}

namespace {
// The folder --folder named when it could not be entered.
std::string gUnreachedStartFolder;
}  // namespace

// Success forgets an earlier failure, or MissingTablesText would go on naming a folder that is no
// longer the trouble.
bool EnterStartFolder(const std::string& Folder) {
  if (SetCurrentDir(Folder)) {
    gUnreachedStartFolder.clear();
    return true;
  }
  gUnreachedStartFolder = Folder;
  return false;
}

// GetLastError is read straight after the failed look, before another system call can replace it.
// Only "file not found" counts as missing; a look that fails for another reason gives false, so
// false does not prove that the file is there.
bool FileMissing(const std::string& Name) {
  return !FileExists(Name) && GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The first of the two places that has the file wins. When neither has it the result is empty, and
// MissingTablesText then speaks of "the README" without a path.
std::string ReadmePath() {
  const std::string Dir = ProgramDir();
  for (const char* Relative : {"../share/doc/InOutBoard/README.md", "../../README.md"}) {
    std::string Path = Dir + Relative;
    if (!FileExists(Path)) continue;
    // The path without its "dir/.." steps, as a person would type it.
    for (size_t Up; (Up = Path.find("/../")) != std::string::npos && Up > 0;) {
      // Cuts one folder name with the ".." after it: in "/opt/app/bin/../share" Up is 12 and Start
      // is 8, so the 7 characters "/bin/.." go and "/opt/app/share" stays. The loop repeats for a
      // second step; Up > 0 keeps Up - 1 from wrapping round.
      const size_t Start = Path.rfind('/', Up - 1);
      if (Start == std::string::npos) break;
      Path.erase(Start, Up + 3 - Start);
    }
    return Path;
  }
  return {};
}

std::string MissingTablesText() {
  const std::string Folder = GetCurrentDir();
  const std::string Readme = ReadmePath();
  const std::string SeeReadme = "(see \"The shared folder and installing for an office\" in " +
                                (Readme.empty() ? std::string("the README") : Readme) + ")";
  const std::string MakeThem =
      "The tables are made once, from one desk, with the tables tool that comes with the programs:\r\r"
      "    inout_make_tables FOLDER\r\r" +
      SeeReadme + ", then the program is started in that folder again.";
  // Comes before the look at the current folder: a failed SetCurrentDir leaves the program where
  // it was, and tables found or missing there say nothing about the folder that was named.
  if (!gUnreachedStartFolder.empty())
    return "The in/out folder \"" + gUnreachedStartFolder +
           "\" cannot be reached: it is not there (the network share is not mounted, or the folder was moved, "
           "renamed or deleted), or this user may not open it.\r\rPlease have your computer person make the folder "
           "reachable from this desk " +
           SeeReadme + ", then start the program again.";
  if (Folder.empty() || !DirectoryExists(Folder))
    return "The in/out program folder this program was started in is not there any more (it was moved, renamed "
           "or deleted, or the network is down).\r\rPlease start the program in the folder that holds the in/out "
           "tables. " +
           MakeThem;
  // One of the three files is enough for the empty answer, which means there is nothing to tell.
  // The names are relative, so they are looked for in the current folder.
  for (const char* Table : {"Abrelo.dat", "EventLog.dat", "Namesidx.ind"})
    if (FileExists(Table)) return {};
  return "The in/out program folder \"" + Folder + "\" has no tables (no board, no history).\r\r" + MakeThem;
}

// True means that the failure is a known condition, not that the person was told. Busy goes by
// TellBusy alone and leaves no mark, so it can be told each time; for the others a second failure
// of the same kind returns true in silence until that kind is cleared.
bool TFolderEdgeState::Answer(const Exception& E, TEdgeMoment Moment, const TTell& Tell, bool TellBusy) {
  const TFolderEdge Edge = ClassifyFailure(E);
  if (Edge == TFolderEdge::Unforeseen) return false;
  if (Edge == TFolderEdge::Busy) {
    if (TellBusy) Tell(Edge, EdgeText(E, Moment));
    return true;
  }
  if (ShouldTell(Edge, E.Message)) Tell(Edge, EdgeText(E, Moment));
  return true;
}

bool TFolderEdgeState::ShouldTell(const Exception& E) { return ShouldTell(ClassifyFailure(E), E.Message); }

bool TFolderEdgeState::ShouldTell(TFolderEdge Edge, const std::string& Message) {
  if (!RefusesChanges(Edge)) return false;
  // Stored before the told check, so LastMessage gives the newest failure even when it is not told
  // again.
  FMessage[Slot(Edge)] = Message;
  if (FTold[Slot(Edge)]) return false;
  FTold[Slot(Edge)] = true;
  return true;
}

// Only this kind is reset: its next failure is told anew, while the other kinds stay silent if
// they were told.
void TFolderEdgeState::Cleared(TFolderEdge Edge) {
  FTold[Slot(Edge)] = false;
  FMessage[Slot(Edge)].clear();
}

void TFolderEdgeState::ClearAll() {
  for (int K = 0; K < Kinds; ++K) Cleared(static_cast<TFolderEdge>(K));
}

bool TFolderEdgeState::Told(TFolderEdge Edge) const { return FTold[Slot(Edge)]; }

const std::string& TFolderEdgeState::LastMessage(TFolderEdge Edge) const { return FMessage[Slot(Edge)]; }

// True when the refusal is news. Disk full, disk full, busy, disk full, no write rights gives
// true, false, false, false, true, and FKeptTells rises by 2. Busy returns before the told mark
// and FKeptFailure are touched, so a passing lock does not make the same trouble news again.
// Unforeseen counts as a kind like the others here.
bool TFolderEdgeState::ChangeRefused(const Exception& E) {
  const TFolderEdge Edge = ClassifyFailure(E);
  FKeptLast = Edge;
  FKeptRefusal = RefusesChanges(Edge) ? EdgeText(E, TEdgeMoment::NothingChanged) : std::string();
  if (Edge == TFolderEdge::Busy) return false;
  // The message names the latest file refused; the kind decides whether it is news.
  FKeptFailure = E.Message;
  if (FKeptTold && Edge == FKeptEdge) return false;
  FKeptTold = true;
  FKeptEdge = Edge;
  ++FKeptTells;
  return true;
}

// ChangeRefused compares FKeptEdge only while FKeptTold is set, so dropping the mark is enough for
// the next refusal to be told, even one of the same kind. FKeptTells is not reset and goes on
// counting.
void TFolderEdgeState::ChangeSaved() {
  FKeptFailure.clear();
  FKeptRefusal.clear();
  FKeptTold = false;
  FKeptLast = TFolderEdge::Unforeseen;
}


}  // namespace office
