// The repair advice both programs show after most failure messages: where the repair is described.
#pragma once

#include <string>

// Where the repair is described: the README's section on it (also printed on the Fix My Program
// page).
std::string RepairPageAddress();
// The advice's text: the fixed sentence and, on a line of its own, where the repair is described.
std::string RepairAdviceText();
// Shows the advice (information box with OK).
void ShowRepairAdvice();
