// The three-way question box (Yes, No, Cancel) that the report window and the job runner need beside the Yes/No
// questions of ui/appstate.h. Results are the program's answers: AnswerYes, AnswerNo, AnswerCancel.
#pragma once

#include "settings/messages.h"

#include <QString>

#include <functional>

class QWidget;

int AskYesNoCancel(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon);

// Tests answer here instead of a modal box; gets text and caption, returns the answer.
extern std::function<int(const QString &text, const QString &caption)> YesNoCancelOverride;
