// The repair advice both programs show after most failure messages: where the maker's repair and
// update file can be fetched.
#pragma once

#include <string>

// The address of the maker's repair and update page (also printed on the Fix My Program page).
std::string RepairPageAddress();
// The advice's text: the fixed sentence and, on a line of its own, the address of the repair page.
std::string RepairAdviceText();
// Shows the advice (information box with OK).
void ShowRepairAdvice();
