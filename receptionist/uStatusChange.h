// The status-change and history-log service both programs' data modules carry: changing a person's
// status on the board and keeping the history log in step with it.
//
// The service always works on the current row of the board table: the caller positions it on the
// person first. A change to an out status overwrites the person's open history row or appends a new
// one, then writes the board row; a change back in closes the newest history row and resets the
// board row. Failures are reported in message boxes and leave the rows as far as they got.
//
// A data module derives from TStatusChangeDataModule, makes its components and hands the board
// table, the history table and the lookup query over with UseStatusChange, together with the rules
// in which the two programs differ. What it must add of its own (the bulk flag, a screen showing the
// new return date, a timer to switch on after a failed board write) comes in through the virtual
// hooks.
#pragma once

#include <functional>
#include <string>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/gui/Forms.h"

namespace receptionist {

// The history log grows past this many rows: a module that warns does so at every append.
constexpr Integer MaxHistoryRows = 15000;

// The text of a name inside double quotes in an SQL text: every double quote doubled.
std::string QuoteSQLText(const std::string& Text);

// Days from Today to the return date of "Gone For The Day": the next weekday (Monday after a
// Friday, Saturday or Sunday).
Integer DaysToNextWeekday(TDateTime Today);

// The failure messages of one program's service, each shown in an information box.
struct TStatusChangeTexts {
  const char* CollectInfoFailed;   // the lookup of the newest history row failed
  const char* AppendFailed;        // appending a history row failed
  const char* BoardPostFailed;     // writing the out status into the board row failed
  const char* CheckInFailed;       // closing the history row on check-in failed
  const char* CheckInBoardFailed;  // resetting the board row on check-in failed
  // Shown after an append that leaves more than MaxHistoryRows history rows (outside bulk
  // changes), at every such append; none: no warning.
  const char* LogTooLong;
};

// Where the programs' services differ.
struct TStatusChangeRules {
  TStatusChangeTexts Texts;
  // A failed append is followed by the repair advice before the exception's message.
  bool AdviseRepairAfterAppendFailure;
  // "Gone For The Day" in any capitals takes the weekday rule; otherwise only those exact words.
  bool GoneForTheDayInAnyCase;
};

class TStatusChangeDataModule : public TDataModule {
  FW_CLASS(TStatusChangeDataModule, TDataModule)
 public:
  explicit TStatusChangeDataModule(TComponent* AOwner);

  // The caption of the first status the program's screen offers (the first event title), which a
  // person checked back in gets; "In" while no screen answers.
  std::function<std::string()> OnFirstEventTitle;

  // Records a change of the current person to an out status.
  void CollectTheInfo(const std::string& Status);
  // The two ways of writing the history row, each followed by UpdateAbreloTable.
  void EditCurrentRecord(const std::string& Status, const std::string& RecNoText);
  void PostNewRecord(const std::string& Status);
  // Writes the out status into the board row.
  void UpdateAbreloTable(const std::string& Status);
  // Records the current person's return.
  void Check_IN();

 protected:
  // Board: the board table the caller positions; History: the history table the service writes;
  // Lookup: the query it reuses for every lookup of a person's newest history row.
  void UseStatusChange(TVmxTable* Board, TVmxTable* History, TVmxQuery* Lookup,
                       const TStatusChangeRules& Rules);

  // True while a bulk change runs: no "?" into Back_At, no log-size warning, no question about
  // clearing comments.
  virtual bool BulkChange() const { return false; }
  // The board row's new return date has been set (before the row is posted).
  virtual void ReturnDateSet(TDateTime) {}
  // Writing the out status into the board row failed; its messages have been shown.
  virtual void BoardPostFailed() {}

 private:
  std::string FirstEventTitle() const;
  // Runs the lookup of the person's newest history row in the lookup query, left open.
  void OpenNewestRowLookup(const std::string& Select, const std::string& Name);
  // Fills the history row being edited or appended with the absence (the person's name, now as the
  // time out, the status and the comment) and posts it.
  void PostAbsence(const std::string& Status, const std::string& Name, const std::string& Comment);

  TVmxTable* FBoard = nullptr;
  TVmxTable* FHistory = nullptr;
  TVmxQuery* FLookup = nullptr;
  TStatusChangeRules FRules{};
};

}  // namespace receptionist
