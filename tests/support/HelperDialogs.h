// The dialog answers of a helper program that drives a data module's status changes: the question
// about clearing comments is answered No, every other box is answered OK, counted and printed on
// standard error ("box: <text>").
#pragma once

#include <iostream>

#include "framework/gui/Dialogs.h"

namespace testsupport {

inline void AnswerStatusChangeDialogs(TScriptedDialogs& Dialogs, int& Boxes) {
  Dialogs.Driver = [&Boxes](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    const bool Question = R.Text == "Do you wish to have the notes or comments cleared?";
    if (!Question) {
      ++Boxes;
      std::cerr << "box: " << R.Text << std::endl;
    }
    A.Result = Question ? mrNo : mrOk;
    return A;
  };
}

}  // namespace testsupport
