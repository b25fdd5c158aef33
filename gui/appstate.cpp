/*
 * Sends message boxes, yes/no questions and input boxes either to an installed sink or to a modal
 * Qt box. The sink is asked first, and a Qt box is built only when there is none. TGuiMessages
 * converts the core's strings and then takes the same path, so one sink covers the core and the
 * windows.
 */
#include "gui/appstate.h"

#include "gui/shownname.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

// Borrowed, not owned: it must outlive its use here, and setting null brings the real boxes back.
static TMessageSink *Sink = nullptr;
static int Beeps = 0;

void SetMessageSink(TMessageSink *sink) {
    Sink = sink;
}

QString BoxText(const QString &text) {
    return ShownMessage(text);
}

static QMessageBox::Icon BoxIcon(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Information:
        return QMessageBox::Information;
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Error:
        return QMessageBox::Critical;
    case TMessageIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

void ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon) {
    if (Sink) {
        Sink->Shown({text, caption, icon, false});
        return;
    }
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Ok, owner ? owner : qApp->activeWindow());
    // Qt would otherwise guess the format, and a name such as "<b>x</b>" in the text could be
    // shown as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskYesNo(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon, bool defaultNo) {
    if (Sink) return Sink->Answer({text, caption, icon, defaultNo});
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Yes | QMessageBox::No,
                    owner ? owner : qApp->activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (defaultNo) box.setDefaultButton(QMessageBox::No);
    // Only Yes counts as consent; closing the box with Escape gives false, as No does.
    return box.exec() == QMessageBox::Yes;
}

bool InputQuery(QWidget *owner, const QString &caption, const QString &prompt, QString &text) {
    if (Sink) return Sink->Input(caption, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, text, &ok);
    // After Cancel the caller's text keeps the value it came in with.
    if (ok) text = answer;
    return ok;
}

void TGuiMessages::ShowMessage(const std::string &text, const std::string &caption, TMessageIcon icon) {
    ShowMessageBox(Owner_, Q(text), Q(caption), icon);
}

bool TGuiMessages::Ask(const std::string &text, const std::string &caption, TMessageIcon icon) {
    return AskYesNo(Owner_, Q(text), Q(caption), icon);
}

void Beep() {
    ++Beeps;
    QApplication::beep();
}

int BeepCount() {
    return Beeps;
}
