// Internal to framework/gui: the Qt windows of the font, print, page-setup and find dialogs, used by
// the Qt dialog service.
#pragma once

#include "framework/gui/Dialogs.h"

class QWidget;

TDialogAnswer ShowQtCommonDialog(const TDialogRequest& Request, QWidget* Parent);
void ShowQtFindDialog(TFindDialog& Dialog, bool Show);
