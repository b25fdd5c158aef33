// What the operation dialog and the job and view dialog share on the password side: the box with its label, the
// show, auto-confirmation and key disk switches, OK and Cancel, and the held password of TPasswordInput. The
// dialogs hold no password logic of their own: acceptance, auto-confirmation and the key disk are TPasswordInput's.
#pragma once

#include "gui/keys/passwconfirmdialog.h"
#include "keys/passwordinput.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class TSettingsStore;

// Kinds of Finished.
inline constexpr int FinishedOK = 0;          // OK while the key disk switch is off
inline constexpr int FinishedEnter = 1;       // Enter in the password box
inline constexpr int FinishedAutoConfirm = 2; // Enter or OK on a password recognised as remembered
inline constexpr int FinishedKeyDisk = 3;     // OK while the key disk switch is on

class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // confirm is the shared confirmation dialog (it must outlive this dialog); it may also be given later with
    // SetConfirmDialog, since the program creates it after the password dialogs.
    TPasswordDialog(TSettingsStore &settings, TPasswordDialogKind kind, TPasswConfirmDialog *confirm, QWidget *parent);
    void SetConfirmDialog(TPasswConfirmDialog *confirm) { Confirm_ = confirm; }
    ~TPasswordDialog() override;

    // Runs the checks of OK, Enter, auto-confirmation or key disk; closes the dialog when they pass.
    virtual void Finished(int kind) = 0;
    // The held password; empty means cancelled.
    const TSecureBytes &HeldPassword() const { return Input_.GetPassword(); }
    int PasswordLimit() const { return Limit_; }
    // Cancel (also Escape and the close box): the held password is burned and the dialog closes.
    void reject() override;

    QLabel *PasswordInfo;
    TPasswordBox *PasswordInputBox;
    QCheckBox *ShowPasswordSwitch, *AutoConfirmSwitch, *UseKeydiskSwitch;
    QPushButton *OKButton, *CancelButton;
    // Shown at the end of the password box while its text is a remembered password (auto-confirmation on).
    QAction *RememberedMark;

    // Opens the user guide at a help context (the main window's help).
    std::function<void(int)> OpenHelp;

protected:
    // The password side of a showing: held password emptied, list loaded, limits, focus, Caps Lock warning.
    void ShowPasswordSide(TPasswordMode mode, int limit);
    // The password side of closing: list written back, both boxes emptied.
    void ClosePasswordSide();
    // Typed-password acceptance; true when the password is held. On a rejection the box is emptied and focused.
    bool AcceptTypedPassword();
    bool AcceptKeyDisk();
    // Enables the controls that follow the key disk switch; moves the focus when moveFocus is set.
    virtual void KeydiskSwitchChanged(bool moveFocus);
    void FocusPasswordSide();

    TSettingsStore &Settings_;
    TPasswordInput Input_;
    TPasswConfirmDialog *Confirm_;
    std::unique_ptr<TPasswConfirmDialog> OwnConfirm_; // only when none was given
    int Limit_ = OperationDialogPasswordLimit;

private:
    // True when auto-confirmation is on and the box holds a remembered password; with hold, that password is then
    // held (the kind of Finished becomes FinishedAutoConfirm: no second entry).
    bool Recognised(bool hold);
    void ShowRecognised();
    // The kind of Finished for Enter and for OK.
    int TypedKind(int plainKind);
};
