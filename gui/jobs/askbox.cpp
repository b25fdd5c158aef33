/*
 * Asks a modal question with three buttons and turns the button pressed into the program's own
 * answer codes. An installed override takes the place of the box, and its result is returned as it
 * is.
 */
#include "gui/jobs/askbox.h"

#include "jobs/jobtypes.h"
#include "gui/appstate.h"

#include <QApplication>
#include <QMessageBox>

std::function<int(const QString &, const QString &)> YesNoCancelOverride;

int AskYesNoCancel(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon) {
    // The override gets the text before BoxText has changed it, and neither the icon nor the
    // owner.
    if (YesNoCancelOverride) return YesNoCancelOverride(text, caption);
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case TMessageIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case TMessageIcon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case TMessageIcon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case TMessageIcon::Question:
        boxIcon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox box(boxIcon, caption, BoxText(text), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    owner ? owner : qApp->activeWindow());
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    // Escape and closing the box end here too, so leaving without a choice counts as Cancel.
    default:
        return AnswerCancel;
    }
}
