// A person's own row is written over what they saw there when they began: the return time typed
// over, the preset time or the return date shown when another was chosen. Another program (the
// receptionist's board, the same person's program at another computer) may have changed the value
// since. The write compares first: a change made meanwhile is shown to the person, who chooses
// which stays, and is never overwritten without a word.
#pragma once

#include <string>

namespace office {

// A value about to be written, each as the row's text shows it: what the person saw when they
// began (Seen), what is stored now (Stored), and theirs (Mine); and the status the screen showed
// when they began (StatusSeen) and the one stored now (StatusStored). A return time or date is
// given for the absence the person saw.
struct TWriteOver {
  std::string Seen, Stored, Mine;
  std::string StatusSeen, StatusStored;
};

// Another program stored another status since the person saw the row: Mine was given for an
// absence that is no longer the one stored, and is not written (the person is told).
bool StatusChangedMeanwhile(const TWriteOver& W);

// Another program changed the value or the status since the person saw them, and Mine would be
// written over that change.
bool ChangedMeanwhile(const TWriteOver& W);

// How the person gave the value being written (the question names it).
enum class TOwnRowWrite {
  TimeTyped,      // a return time typed into the box
  TimeChosen,     // a preset return time clicked
  DateGiven,      // a return date picked in the calendar or typed into the picker
  StatusClicked,  // a status clicked (told only when the status changed meanwhile)
};

// What the person is told when another status was stored since the screen showed theirs: what is
// stored now, and that what they gave was not written.
std::string StatusChangedText(TOwnRowWrite How, const std::string& StatusStored);

// The question put to the person when W changed meanwhile: what is stored now and theirs, Yes
// keeping theirs, No what is stored.
std::string WriteOverQuestion(TOwnRowWrite How, const TWriteOver& W);

// True when Mine is to be written: nothing changed meanwhile, or the person, asked, keeps theirs.
// With the status changed meanwhile nothing is asked: the person is told and Mine is not written.
// Asks in a box; the caller lets go of the row before (nobody waits on it while the box is up).
bool PersonKeepsTheirs(TOwnRowWrite How, const TWriteOver& W);

}  // namespace office
