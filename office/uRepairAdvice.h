// The repair advice both programs show after most failure messages: the steps of the repair.
#pragma once

#include <string>
#include <vector>

// The steps of the repair, one line each, as the advice box and the Fix My Program page give them:
// the installed programs come with no other description of it.
std::vector<std::string> RepairSteps();
// The advice's text: the fixed sentence, one line, and the steps on lines of their own.
std::string RepairAdviceText();
// Shows the advice (information box with OK).
void ShowRepairAdvice();

// The advice where the board table itself cannot be used (its name index Namesidx.ind missing or
// damaged, an empty Abrelo.dat): the steps name the tables tool's repair, which mends both; the
// history's repair in the board cannot, since the board does not start.
std::string BoardRepairAdviceText();
void ShowBoardRepairAdvice();

// Tells, in one information box, of the lock files the engine found longer than any lock file can
// be and cut back since the last call (another program or a person made them so); nothing when
// there were none.
void TellLockFilesCut();
