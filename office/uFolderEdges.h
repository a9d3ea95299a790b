// What both programs do at the edges of the shared folder: the failures they foresee there, told
// apart once by the codes the failure carries (never by its text), and for each kind what the person
// is told (one text, said once until the condition clears), what is kept and tried again, and what
// is refused. The handler every escaped error reaches applies it, so that no command or key ends a
// program for a foreseen condition.
//
//   kind                told                                    kept and retried          refused
//   DiskFull            the disk is full, free space            a change kept in a row    new changes
//   NoWriteRights       no rights to write the folder           a change kept in a row    new changes
//   FolderUnreachable   the folder was moved, renamed, offline  a change kept in a row;   new changes and
//                                                               the rows read stay shown  windows on the tables
//   Busy                nothing while a change waits for the    the change, at a timer    nothing
//                       row; a command it stopped: try again
//   Unforeseen          the failure's own message               nothing: the receptionist's board ends
//                                                               (exit status 1); a change kept in its row
//                                                               is saved first, or said to be lost
//
// A network share whose server or link is lost (the engine's error 164) is the folder out of reach,
// as a renamed folder is. TFolderEdgeState::Answer applies the table for a screen; nothing else
// decides what a failure means.
#pragma once

#include <functional>
#include <string>

#include "framework/rtl/Exceptions.h"

namespace office {

enum class TFolderEdge {
  Unforeseen,         // any other failure: a fault of the program, damage
  DiskFull,           // the disk that holds the folder is full (or the user's quota used up)
  NoWriteRights,      // the user may not write the folder's files, or its disk is write-protected
  FolderUnreachable,  // the folder was renamed or moved away, or its network share is gone
  Busy,               // another program holds the table or the row: a moment later it may work
};

// The kind of the failure E, by the codes it carries: the engine's condition at the folder (which
// covers a lock file the folder refused, and comes first: a lock the lost share refused is no busy
// table), the interface's "table access not possible" and "table locked" (a read another program's
// table lock keeps out) and the engine's "record locked by another".
TFolderEdge ClassifyFailure(const Exception& E);

// Busy because another connection is editing the row itself (the engine's "record locked by
// another"), not the table: an edit begun in a grid cell lets the row be.
bool IsRowHeldElsewhere(const Exception& E);

// A post refused because the row as stored is no longer the row its edit began on: another
// connection changed it after this edit lost its hold on the row (a post that failed earlier, a
// row that could not be read as the edit began). Classified Busy, but no later try of the same
// edit writes it: the caller reads the row again and compares before anything is written.
bool IsRowChangedSinceEdit(const Exception& E);

// A condition of the folder the programs go on through: anything but Unforeseen.
inline bool IsForeseen(TFolderEdge Edge) { return Edge != TFolderEdge::Unforeseen; }
// The disk, the rights or the folder refuse every change until someone acts: told, never waited
// out silently.
inline bool RefusesChanges(TFolderEdge Edge) {
  return Edge == TFolderEdge::DiskFull || Edge == TFolderEdge::NoWriteRights || Edge == TFolderEdge::FolderUnreachable;
}

// The failure E is of a kind that refuses every change until someone acts.
inline bool RefusesChanges(const Exception& E) { return RefusesChanges(ClassifyFailure(E)); }

// The kind checks the programs ask most.
inline bool IsDiskFull(const Exception& E) { return ClassifyFailure(E) == TFolderEdge::DiskFull; }
inline bool IsNoWriteRights(const Exception& E) { return ClassifyFailure(E) == TFolderEdge::NoWriteRights; }
inline bool IsFolderUnreachable(const Exception& E) { return ClassifyFailure(E) == TFolderEdge::FolderUnreachable; }
inline bool IsBusy(const Exception& E) { return ClassifyFailure(E) == TFolderEdge::Busy; }

// When the condition met the person; each gives the kind its own ending of the same text.
enum class TEdgeMoment {
  AtStart,          // the program could not open its tables
  NothingChanged,   // a change was refused before anything was written
  BoardNotWritten,  // the history log has the change, the board does not
  BoardShown,       // a read or a command of the board: the board shows the rows last read
  OwnStatusShown,   // the individual user's screen shows the status last read
  LogShown,         // the history log's window keeps the rows it showed
  NoteNotSaved,     // a note confirmed on the board was not saved; its box opens again
};

// What the person is told of the condition Edge at Moment, without the failure's own message; for
// Busy that the table is in use just now; "" for Unforeseen.
std::string EdgeText(TFolderEdge Edge, TEdgeMoment Moment);
// The same followed by the failure's message (which names the file and the folder).
std::string EdgeText(const Exception& E, TEdgeMoment Moment);

// What the person is told when a change kept in the board's row is dropped because the program
// ends: Why it could not be saved.
std::string KeptChangeLostText(const std::string& Why);

// The program's folder (the working folder, where the program starts) is gone, or holds none of
// the tables (no board, no history, no name index): what the person is told, with how the tables
// are made. "" when any of them is there (a single one missing is told by the program's own
// checks, as damage). A folder named on the command line that could not be entered is told too.
std::string MissingTablesText();

// The shared folder named on the command line (--folder, as the desktop entries give it): the
// program starts in it. When it cannot be entered (a share that is not mounted, a folder moved)
// the program stays where it is, and MissingTablesText says that this folder cannot be reached,
// so that the program's own box says what is wrong. False then.
bool EnterStartFolder(const std::string& Folder);

// True only when the file system says that no file Name is there. A file that cannot be looked at
// (a lost share, a folder gone) is not a missing one: a repair started for it would close the
// tables for nothing, and the next read tells why the folder cannot be used.
bool FileMissing(const std::string& Name);

// The README that tells how the tables are made and the programs installed: where `cmake
// --install` put it beside the programs (share/doc/InOutBoard under the prefix), else the one of
// the sources of a build tree's programs; "" when neither is there.
std::string ReadmePath();

// The state of one screen at the folder's edges: which conditions it told the person (each once
// until it clears), and the change it keeps in a row that the folder refused. Readable in one
// place; the screen asks it before each box.
class TFolderEdgeState {
 public:
  // How a screen tells the person: the kind and the text (EdgeText at the moment, then the
  // failure's message).
  using TTell = std::function<void(TFolderEdge Edge, const std::string& Text)>;
  // The one answer of a screen to the failure E met at Moment, as the table above says: a refusing
  // kind is told through Tell once until it clears (the kind counts, not the file its message
  // names); Busy is told only when TellBusy (a command the person picked; a timer's turn waits it
  // out without a word); Unforeseen is told nowhere here. False for Unforeseen: the caller passes E
  // on to the program's handler, or, being it, ends the program.
  bool Answer(const Exception& E, TEdgeMoment Moment, const TTell& Tell, bool TellBusy = false);

  // Tells (true) or not (false, told already) the condition of E: each refusing kind is told once
  // until Cleared; Busy and Unforeseen never.
  bool ShouldTell(const Exception& E);
  // The same for a condition Edge known otherwise, Message naming what is refused.
  bool ShouldTell(TFolderEdge Edge, const std::string& Message);
  // The condition Edge cleared (a read reached the folder, a write went through): it is told
  // again the next time.
  void Cleared(TFolderEdge Edge);
  // Every condition cleared.
  void ClearAll();
  // The condition Edge was told and has not cleared since.
  bool Told(TFolderEdge Edge) const;
  // The message of the last failure of the kind Edge ("" when none met since it cleared).
  const std::string& LastMessage(TFolderEdge Edge) const;

  // A change kept in a row was refused again with E: true when that is to be told now (another
  // program holding the row is waited out without a word, and a refusal of the kind told last is
  // not told again at every retry, whichever file it names). KeptFailure: the message of the last
  // refusal ("" after the change was saved); KeptRefusal: the one box that refuses other changes
  // meanwhile ("" when the refusal was of no refusing kind); KeptTells: how many refusals were told
  // so far (a caller sees whether the post it made just now told one).
  bool ChangeRefused(const Exception& E);
  void ChangeSaved();
  const std::string& KeptFailure() const { return FKeptFailure; }
  const std::string& KeptRefusal() const { return FKeptRefusal; }
  // The kind of the last refusal of a kept change (Unforeseen when none since it was saved).
  TFolderEdge KeptLastRefusal() const { return FKeptLast; }
  unsigned KeptTells() const { return FKeptTells; }

 private:
  static constexpr int Kinds = 5;
  bool FTold[Kinds] = {};
  std::string FMessage[Kinds];
  std::string FKeptFailure;
  std::string FKeptRefusal;
  bool FKeptTold = false;
  TFolderEdge FKeptEdge = TFolderEdge::Unforeseen;
  TFolderEdge FKeptLast = TFolderEdge::Unforeseen;
  unsigned FKeptTells = 0;
};

}  // namespace office
