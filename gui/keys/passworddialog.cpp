/*
 * Holds what the password dialogs have in common: the password widgets, the recognition of
 * remembered passwords and the ways to accept a password or a key disk. Derived dialogs lay out
 * the widgets, call ShowPasswordSide when shown and ClosePasswordSide when done. Enter and OK end
 * in the virtual Finished with a kind that says how the password came; the derived dialog then
 * calls AcceptTypedPassword or AcceptKeyDisk, or uses what is already held. The accepted password
 * lives in Input_, and reject clears it.
 */
#include "gui/keys/passworddialog.h"

#include "gui/keys/capslock.h"
#include "keys/password.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

TPasswordDialog::TPasswordDialog(TSettingsStore &settings, TPasswordDialogKind kind, TPasswConfirmDialog *confirm,
                                 QWidget *parent)
    : QDialog(parent), Settings_(settings), Input_(kind), Confirm_(confirm) {
    setModal(true);
    PasswordInfo = new QLabel(tr("&Password:"), this);
    PasswordInfo->setObjectName(QStringLiteral("PasswordInfo"));
    PasswordInputBox = new TPasswordBox(this);
    PasswordInputBox->setObjectName(QStringLiteral("PasswordInputBox"));
    PasswordInputBox->setProperty("HelpContext", 702);
    PasswordInfo->setBuddy(PasswordInputBox);
    ShowPasswordSwitch = new QCheckBox(this);
    ShowPasswordSwitch->setObjectName(QStringLiteral("ShowPasswordSwitch"));
    ShowPasswordSwitch->setProperty("HelpContext", 703);
    AutoConfirmSwitch = new QCheckBox(tr("A&uto Confirmation"), this);
    AutoConfirmSwitch->setObjectName(QStringLiteral("AutoConfirmSwitch"));
    AutoConfirmSwitch->setProperty("HelpContext", 704);
    UseKeydiskSwitch = new QCheckBox(tr("Use &Keydisk"), this);
    UseKeydiskSwitch->setObjectName(QStringLiteral("UseKeydiskSwitch"));
    UseKeydiskSwitch->setProperty("HelpContext", 705);
    OKButton = new QPushButton(tr("&OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(tr("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);

    RememberedMark =
        PasswordInputBox->addAction(style()->standardIcon(QStyle::SP_DialogApplyButton), QLineEdit::TrailingPosition);
    RememberedMark->setObjectName(QStringLiteral("RememberedMark"));
    RememberedMark->setText(tr("Remembered password"));
    RememberedMark->setToolTip(tr("A remembered password: Enter or OK takes it without a second entry."));
    RememberedMark->setVisible(false);

    // A remembered password is only recognised while typed; the box is accepted by Enter or OK alone, so that a
    // longer password that begins with a remembered one can be typed to its end.
    PasswordInputBox->EnterPressed = [this] { Finished(TypedKind(FinishedEnter)); };
    // textChanged also fires for changes made in code, so burning the box takes the mark away too.
    connect(PasswordInputBox, &QLineEdit::textChanged, this, &TPasswordDialog::ShowRecognised);
    connect(AutoConfirmSwitch, &QCheckBox::toggled, this, &TPasswordDialog::ShowRecognised);
    connect(ShowPasswordSwitch, &QCheckBox::toggled, this, [this](bool on) { PasswordInputBox->SetMask(on); });
    // Connected to clicked, so that setting the switch from the settings neither moves the focus
    // nor runs the virtual method during construction.
    connect(UseKeydiskSwitch, &QCheckBox::clicked, this, [this] { KeydiskSwitchChanged(true); });
    connect(OKButton, &QPushButton::clicked, this,
            [this] { Finished(UseKeydiskSwitch->isChecked() ? FinishedKeyDisk : TypedKind(FinishedOK)); });
    connect(CancelButton, &QPushButton::clicked, this, &TPasswordDialog::reject);
}

// Burning the box can still trigger ShowRecognised, which reads Input_ and the switches; both
// exist while this body runs.
TPasswordDialog::~TPasswordDialog() {
    PasswordInputBox->Burn();
    Input_.ClearPassword();
}

void TPasswordDialog::ShowPasswordSide(TPasswordMode mode, int limit) {
    // A job file asks while the main window, perhaps this dialog's parent, is disabled for the run.
    setEnabled(true);
    Limit_ = limit;
    // Input_ is set up first, because the calls below look the typed text up in its hash list.
    Input_.Show(mode, Settings_.StoredSettings);
    PasswordInputBox->setMaxLength(limit);
    PasswordInputBox->SetMask(ShowPasswordSwitch->isChecked());
    // No focus move yet; FocusPasswordSide follows once the fields have their enabled states.
    KeydiskSwitchChanged(false);
    ShowRecognised();
    FocusPasswordSide();
    if (!UseKeydiskSwitch->isChecked() && CapsLockActive()) {
        // After the dialog is up, so that the warning stands over it.
        QTimer::singleShot(0, this, [this] {
            // The dialog may have been closed before the timer fires. Giving this as the context
            // object also drops the call if the dialog has been destroyed.
            if (isVisible())
                ShowMessageBox(this, tr("CAPS LOCK is active - please check it out before entering a password."),
                               tr("Warning"), TMessageIcon::Warning);
        });
    }
}

void TPasswordDialog::ClosePasswordSide() {
    Input_.Close(Settings_.StoredSettings);
    PasswordInputBox->Burn();
    // The confirmation dialog can be shared and outlive this one, so its box is emptied here as
    // well.
    if (Confirm_) Confirm_->InputBox->Burn();
}

// With a key disk the password box is disabled and cannot take the focus, so OK gets it.
void TPasswordDialog::FocusPasswordSide() {
    if (UseKeydiskSwitch->isChecked())
        OKButton->setFocus();
    else
        PasswordInputBox->setFocus();
}

void TPasswordDialog::KeydiskSwitchChanged(bool moveFocus) {
    const bool typed = !UseKeydiskSwitch->isChecked();
    PasswordInfo->setEnabled(typed);
    PasswordInputBox->setEnabled(typed);
    ShowPasswordSwitch->setEnabled(typed);
    AutoConfirmSwitch->setEnabled(typed);
    // Recognised tests whether AutoConfirmSwitch is enabled, so the mark is refreshed after the
    // switch has changed state; choosing the key disk hides it.
    ShowRecognised();
    if (moveFocus) FocusPasswordSide();
}

// Passes the typed text to Input_ as UTF-8 and wipes every local copy on the way. Input_ may ask
// for the second entry through Confirm_ and reports problems through messages.
bool TPasswordDialog::AcceptTypedPassword() {
    QString typed = PasswordInputBox->text();
    QByteArray utf8 = typed.toUtf8();
    std::string text(utf8.constData(), size_t(utf8.size()));
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    BurnQString(typed);
    // Created on first need when the constructor got none; Confirm_ then points to it for later
    // attempts, while OwnConfirm_ keeps the ownership.
    if (!Confirm_) {
        OwnConfirm_ = std::make_unique<TPasswConfirmDialog>(this);
        Confirm_ = OwnConfirm_.get();
    }
    Confirm_->Prepare(Limit_, PasswordInputBox->MaskShown());
    TGuiMessages messages(this);
    const TAcceptResult r = Input_.AcceptTyped(text, Settings_.ActiveSettings.FixConversionBug,
                                               AutoConfirmSwitch->isChecked(), *Confirm_, messages);
    BurnString(text);
    // Rejected empties the box for a fresh start. Any other result short of Accepted leaves the
    // text in place, and the caller sees false for both.
    if (r == TAcceptResult::Rejected) {
        PasswordInputBox->Burn();
        PasswordInputBox->setFocus();
    }
    return r == TAcceptResult::Accepted;
}

bool TPasswordDialog::AcceptKeyDisk() {
    TGuiMessages messages(this);
    return Input_.AcceptKeyDisk(Settings_.ActiveSettings.KeyFile, messages);
}

// With hold false this is a pure lookup that leaves Input_ unchanged, as it runs at every change
// of the text. With hold true it goes through CheckAutoConfirm, after which Finished expects the
// password to be held.
bool TPasswordDialog::Recognised(bool hold) {
    // Leaves before the text is copied when automatic confirmation is off or greyed, or no
    // password is remembered.
    if (!AutoConfirmSwitch->isChecked() || !AutoConfirmSwitch->isEnabled() || Input_.HashList().Count() == 0)
        return false;
    QString typed = PasswordInputBox->text();
    QByteArray utf8 = typed.toUtf8();
    BurnQString(typed);
    const std::string_view view(utf8.constData(), size_t(utf8.size()));
    bool known;
    if (hold) {
        known = Input_.CheckAutoConfirm(view, Settings_.ActiveSettings.FixConversionBug);
    } else {
        TSecureBytes bytes;
        known = ParsePassword(view, Settings_.ActiveSettings.FixConversionBug, bytes) &&
                Input_.HashList().PasswordInList(bytes);
    }
    // view points into utf8, so the wipe has to wait until both branches are done with it.
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    return known;
}

void TPasswordDialog::ShowRecognised() {
    RememberedMark->setVisible(Recognised(false));
}

// Decides the kind for Finished: a remembered password turns FinishedEnter or FinishedOK into
// FinishedAutoConfirm, and any other text keeps the plain kind and goes through
// AcceptTypedPassword.
int TPasswordDialog::TypedKind(int plainKind) {
    Input_.ClearPassword(); // nothing left from an earlier attempt that a check of the dialog turned down
    return Recognised(true) ? FinishedAutoConfirm : plainKind;
}

// Cancel and Escape both come here. Clearing before the base call means that GetPassword returns
// nothing once the modal call is over.
void TPasswordDialog::reject() {
    Input_.ClearPassword();
    QDialog::reject();
}
