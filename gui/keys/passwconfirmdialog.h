// The password box of the password dialogs (blanks as mask, Enter and typed characters reported to the dialog) and
// TPasswConfirmDialog, which asks for a new password a second time.
#pragma once

#include "keys/passwordinput.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>

class QLabel;
class QPushButton;

// A line edit in the fixed-pitch font "Courier" whose mask draws every character as a blank.
class TPasswordBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TPasswordBox(QWidget *parent = nullptr);
    // Clear text when show is on, blanks otherwise.
    void SetMask(bool show);
    bool MaskShown() const { return echoMode() == QLineEdit::Normal; }
    // Overwrites the text the box holds before emptying it.
    void Burn();

    // Enter; the key is swallowed.
    std::function<void()> EnterPressed;
    // A printable key, before the box takes it: candidate is the text with the character appended. True when the
    // key was consumed.
    std::function<bool(const QString &candidate)> CharTyped;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Caption "Confirm", the box InputBox under "&Enter the password a second time:", OK (default) and Cancel; centred,
// no window buttons. Its box is emptied and focused at every showing and emptied whenever it closes.
class TPasswConfirmDialog : public QDialog, public TPasswordConfirmer {
    Q_OBJECT
public:
    explicit TPasswConfirmDialog(QWidget *parent = nullptr);
    ~TPasswConfirmDialog() override;

    // The limit and the mask of the box it confirms; set before each confirmation.
    void Prepare(int maxLength, bool showClear);
    // Shows the dialog modally; true with the typed text for OK. The box is emptied afterwards.
    bool AskConfirmation(std::string &text) override;

    QLabel *Info;
    TPasswordBox *InputBox;
    QPushButton *OKButton, *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;
};

// Overwrites a string's characters, then empties it.
void BurnQString(QString &s);
