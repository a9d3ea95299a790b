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
