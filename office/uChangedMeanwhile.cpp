/*
 * Decides whether a value the person gave may be written over what is stored, by comparing the
 * texts in a TWriteOver. PersonKeepsTheirs looks at the status first and the value second, and
 * puts up at most one box with the text that fits. Nothing here writes a row: the caller acts on
 * the returned bool.
 */
#include "office/uChangedMeanwhile.h"

#include "framework/gui/Dialogs.h"

namespace office {

namespace {

// An empty value reads as "no time" or "no date" in the sentence instead of as a pair of empty
// quotes.
std::string Quoted(const std::string& Value, const char* Noun) {
  return Value.empty() ? std::string("no ") + Noun : "\"" + Value + "\"";
}

}  // namespace

bool StatusChangedMeanwhile(const TWriteOver& W) { return W.StatusStored != W.StatusSeen; }

// The value counts as changed only when Stored differs from both others: with Seen 4:00, Stored
// 5:00 and Mine 5:00 the write would alter nothing, so there is nothing to ask.
bool ChangedMeanwhile(const TWriteOver& W) {
  return StatusChangedMeanwhile(W) || (W.Stored != W.Seen && W.Stored != W.Mine);
}

std::string StatusChangedText(TOwnRowWrite How, const std::string& StatusStored) {
  const char* NotWritten = How == TOwnRowWrite::DateGiven   ? "the date you gave was not written."
                           : How == TOwnRowWrite::TimeTyped ? "the time you typed was not written."
                                                            : "your click changed nothing.";
  return "Your status was changed to  \"" + StatusStored +
         "\"  elsewhere (by the receptionist, or in the program at another computer) since this screen last "
         "showed it.\r\rThe screen shows it now; " +
         NotWritten;
}

std::string WriteOverQuestion(TOwnRowWrite How, const TWriteOver& W) {
  const char* Noun = How == TOwnRowWrite::DateGiven ? "date" : "time";
  const std::string Stored = Quoted(W.Stored, Noun), Mine = Quoted(W.Mine, Noun);
  const std::string Choice =
      "\r\rKeep the " + std::string(Noun) + " you " +
      (How == TOwnRowWrite::TimeTyped ? "typed" : How == TOwnRowWrite::TimeChosen ? "chose" : "gave") + ", " + Mine +
      "? (No keeps the board's " + Noun + ".)";
  if (How == TOwnRowWrite::TimeTyped)
    return "While you typed your return time, it was changed on the board to " + Stored + "." + Choice;
  return std::string("Your return ") + Noun + " was changed on the board to " + Stored + " after this screen showed " +
         Quoted(W.Seen, Noun) + "." + Choice;
}

bool PersonKeepsTheirs(TOwnRowWrite How, const TWriteOver& W) {
  if (!ChangedMeanwhile(W)) return true;
  if (StatusChangedMeanwhile(W)) {
    MessageDlg(StatusChangedText(How, W.StatusStored), mtInformation, mbOK, 0);
    return false;
  }
  // Any answer but Yes leaves the stored value standing.
  return MessageDlg(WriteOverQuestion(How, W), mtConfirmation, mbYesNo, 0) == mrYes;
}

}  // namespace office
