// A change that waits outlives the program. A note, a return time, a department or a phone typed
// into a row whose post was refused (held apart from the rows for its person and saved again every
// 5 seconds) is tried once more when the desktop session ends; when it still cannot be saved it is
// kept in the user's own settings (a file in the configuration folder, one section per folder of
// tables and person), and the next start on the same folder puts it back into its row and saves it
// there.
// The change is put back only into the row it was typed into, and only when that row is still
// stored as it was when the change was kept: otherwise another program's later change would be
// overwritten, and the user is told instead what the change was.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/db/DataSet.h"

namespace receptionist {

// The settings file the kept changes are in (in the user's configuration folder).
extern const char* const KeptChangesFileName;

// A board row's columns as text, each with its column's name, in the row's order.
using TBoardRowValues = std::vector<std::pair<std::string, std::string>>;
// Board's current row as its buffer holds it now.
TBoardRowValues BoardRowValues(TDataSet* Board);

// Keeps the change of Board's current row, in edit, for the next start on Folder: the person, the
// values typed, and AsStored, the row as it was read when its edit began (none known: empty). The
// edit is cancelled. When the settings cannot be written the user is told what the change was.
//
// The settings file is written whole into a new file, forced to the disk and renamed over the old
// one: a full disk or a kill leaves the old file or the new one, never a file cut in the middle. Each
// folder's section ends with an end mark; a section without one (cut short all the same) is not put
// back, and the user is told. A folder is its canonical path, compared exactly.
void KeepChangeForNextStart(const std::string& Folder, TDataSet* Board, const TBoardRowValues& AsStored);
// The same for a change held apart from the rows: Person's Typed values, and AsStored the row as
// read when the edit began (every column of it, else the row is taken as not known).
void KeepChangeForNextStart(const std::string& Folder, const std::string& Person, TBoardRowValues Typed,
                            const TBoardRowValues& AsStored);

// Person's change kept for Folder leaves the settings: it was saved after it was put back (held
// apart from the rows, say, while the disk was still full). Nothing when none is kept; a file that
// cannot be written keeps it (the next start finds it saved and forgets it then).
void ForgetKeptChange(const std::string& Folder, const std::string& Person);

// At the start on Folder: each change kept for it (one per person), in the order kept, is told in a
// box of its own. When its person's row is on Board and stored as it was when the change was kept,
// the change is put into the row and Post is called to save it (a Post that holds the refused
// change apart from the rows leaves the row for the next). A change leaves the settings only once
// it is saved (also when the row holds it already: saved after all) or once the box saying it is
// not made again is answered: a failure or a kill before that keeps it for the next start. True
// when a change waits in the row unsaved (Post left it there): the caller's delayed post goes on
// with it, and the changes after it stay kept for the next start.
bool PutBackKeptChange(const std::string& Folder, TDataSet* Board, const std::function<bool()>& Post);

}  // namespace receptionist
