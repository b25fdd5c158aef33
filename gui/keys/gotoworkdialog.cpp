/*
 * Runs the dialog that gathers a password or key disk and the file switches for one encrypt or
 * decrypt operation. The constructor lays out the base class's widgets together with its own and
 * loads the switches from ActiveSettings; SetWorkMode has to come before the showing, because
 * showEvent picks captions and the path-names setting by it. Enter and OK arrive in Finished,
 * which checks the target folder, then the password, then stores the switches and closes.
 * SwitchCoupling is rerun on switch clicks and at each showing to keep the enabled states in step.
 */
#include "gui/keys/gotoworkdialog.h"

#include "settings/settings.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "gui/destinationchooser.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The constructor passes captions marked with QT_TR_NOOP, which leaves them untranslated; the
// lookup happens here. The context string must stay equal to the class name, or the translations
// are not found.
static QCheckBox *Switch(QWidget *parent, const char *name, const char *caption, int help) {
    auto *c = new QCheckBox(QCoreApplication::translate("TGotoWorkDialog", caption), parent);
    c->setObjectName(QLatin1String(name));
    c->setProperty("HelpContext", help);
    return c;
}

TGotoWorkDialog::TGotoWorkDialog(TSettingsStore &settings, TPasswConfirmDialog *confirm, QWidget *parent)
    : TPasswordDialog(settings, TPasswordDialogKind::Operation, confirm, parent) {
    setObjectName(QStringLiteral("GotoWorkDialog"));
    setProperty("HelpContext", 206);
    setWindowTitle(tr("Encrypt"));
    ShowPasswordSwitch->setText(tr("Show Passwor&d"));

    FileHandlingGroup = new QGroupBox(tr("File Handling"), this);
    FileHandlingGroup->setObjectName(QStringLiteral("FileHandlingGroup"));
    ReStorePathNamesSwitch = Switch(FileHandlingGroup, "ReStorePathNamesSwitch", QT_TR_NOOP("&Store Pathnames"), 706);
    WipeOriginalFilesSwitch =
        Switch(FileHandlingGroup, "WipeOriginalFilesSwitch", QT_TR_NOOP("&Wipe Original Data"), 707);
    CompressDataSwitch = Switch(FileHandlingGroup, "CompressDataSwitch", QT_TR_NOOP("Co&mpress Data"), 708);
    RemoveSourceFilesSwitch =
        Switch(FileHandlingGroup, "RemoveSourceFilesSwitch", QT_TR_NOOP("&Remove Source Files"), 709);
    RenameSwitch = Switch(FileHandlingGroup, "RenameSwitch", QT_TR_NOOP("Stealth &Filenames"), 710);
    TargetPathSwitch =
        Switch(FileHandlingGroup, "TargetPathSwitch", QT_TR_NOOP("&Target Path for Encrypted Files:"), 711);
    TargetPathInputBox = new QLineEdit(FileHandlingGroup);
    TargetPathInputBox->setObjectName(QStringLiteral("TargetPathInputBox"));
    TargetPathInputBox->setAccessibleName(tr("Target Path"));
    TargetPathInputBox->setProperty("HelpContext", 711);
    BrowseButton = new QPushButton(tr("&Browse..."), FileHandlingGroup);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setProperty("HelpContext", 711);
    // A push button in a dialog is auto-default unless told otherwise and would take over Enter
    // from OK once focused.
    BrowseButton->setAutoDefault(false);
    ApplyButton = new QPushButton(tr("&Apply"), this);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    ApplyButton->setProperty("HelpContext", 700);
    ApplyButton->setAutoDefault(false);
    HelpButton = new QPushButton(tr("&Help"), this);
    HelpButton->setObjectName(QStringLiteral("HelpButton"));
    HelpButton->setAutoDefault(false);

    auto *grid = new QGridLayout(FileHandlingGroup);
    grid->addWidget(ReStorePathNamesSwitch, 0, 0);
    grid->addWidget(WipeOriginalFilesSwitch, 0, 1);
    grid->addWidget(CompressDataSwitch, 1, 0);
    grid->addWidget(RemoveSourceFilesSwitch, 1, 1);
    grid->addWidget(RenameSwitch, 2, 0);
    grid->addWidget(TargetPathSwitch, 3, 0, 1, 2);
    auto *target = new QHBoxLayout;
    target->addWidget(TargetPathInputBox, 1);
    target->addWidget(BrowseButton);
    grid->addLayout(target, 4, 0, 1, 2);

    // The base class creates its widgets without placing them, so each one has to be added to this
    // layout.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PasswordInfo);
    layout->addWidget(PasswordInputBox);
    auto *switches = new QHBoxLayout;
    switches->addWidget(ShowPasswordSwitch);
    switches->addWidget(AutoConfirmSwitch);
    switches->addWidget(UseKeydiskSwitch);
    layout->addLayout(switches);
    layout->addWidget(FileHandlingGroup);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {OKButton, CancelButton, ApplyButton, HelpButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    resize(440, 300);

    // ReStorePathNamesSwitch is missing here because its setting depends on the work mode, which
    // is not known until showEvent.
    const TSettings &s = Settings_.ActiveSettings;
    move(s.GotoWorkDialogLastLeft, s.GotoWorkDialogLastTop);
    ShowPasswordSwitch->setChecked(s.ShowPassword);
    AutoConfirmSwitch->setChecked(s.AutoConfirmation);
    UseKeydiskSwitch->setChecked(s.UseKeydisk);
    WipeOriginalFilesSwitch->setChecked(s.WipeOriginalData);
    CompressDataSwitch->setChecked(s.CompressData);
    RemoveSourceFilesSwitch->setChecked(s.RemoveSourceFiles);
    RenameSwitch->setChecked(s.Rename);
    TargetPathSwitch->setChecked(s.UseTargetPath);
    TargetPathInputBox->setText(Q(s.LastTargetPath));
    PasswordInputBox->SetMask(s.ShowPassword);
    SwitchCoupling();
    ApplyButton->setEnabled(false);

    // The signal is clicked, not toggled, so that setChecked in showEvent does not enable Apply.
    // UseKeydiskSwitch is also connected in the base constructor; that earlier connection runs
    // first.
    for (QCheckBox *c :
         {ShowPasswordSwitch, AutoConfirmSwitch, UseKeydiskSwitch, ReStorePathNamesSwitch, WipeOriginalFilesSwitch,
          CompressDataSwitch, RemoveSourceFilesSwitch, RenameSwitch, TargetPathSwitch})
        connect(c, &QCheckBox::clicked, this, &TGotoWorkDialog::SwitchClicked);
    connect(TargetPathInputBox, &QLineEdit::textEdited, this, [this] { ApplyButton->setEnabled(true); });
    connect(ApplyButton, &QPushButton::clicked, this, &TGotoWorkDialog::ApplyButtonClick);
    connect(BrowseButton, &QPushButton::clicked, this, &TGotoWorkDialog::BrowseButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TGotoWorkDialog::HelpButtonClick);
}

// Records the mode and nothing else; captions and enabled states follow at the next showEvent.
void TGotoWorkDialog::SetWorkMode(int mode) {
    Encrypt_ = mode == 0;
}

// Changes enabled states but never check marks, so a greyed switch keeps its mark and
// StoreGotoWorkSettings still writes it.
void TGotoWorkDialog::SwitchCoupling() {
    const bool target = TargetPathSwitch->isChecked();
    TargetPathInputBox->setEnabled(target);
    BrowseButton->setEnabled(target);
    RemoveSourceFilesSwitch->setEnabled(target);
    // Wiping needs an encryption in which the originals do not stay behind. Encrypting without a
    // target path enables it; with a target path it is enabled once Remove Source Files is
    // checked; decrypting disables it in every case.
    WipeOriginalFilesSwitch->setEnabled(Encrypt_ && (!target || RemoveSourceFilesSwitch->isChecked()));
    CompressDataSwitch->setEnabled(Encrypt_);
    RenameSwitch->setEnabled(Encrypt_);
    AutoConfirmSwitch->setEnabled(!UseKeydiskSwitch->isChecked());
}

void TGotoWorkDialog::SwitchClicked() {
    SwitchCoupling();
    ApplyButton->setEnabled(true);
}

// Reached through the base class both from a click on the key disk switch and from
// ShowPasswordSide. The coupling runs last, so its rules have the final word on AutoConfirmSwitch.
void TGotoWorkDialog::KeydiskSwitchChanged(bool moveFocus) {
    TPasswordDialog::KeydiskSwitchChanged(moveFocus);
    SwitchCoupling();
}

void TGotoWorkDialog::showEvent(QShowEvent *event) {
    setWindowTitle(Encrypt_ ? tr("Encrypt") : tr("Decrypt"));
    ReStorePathNamesSwitch->setText(Encrypt_ ? tr("&Store Pathnames") : tr("Re&store Pathnames"));
    TargetPathSwitch->setText(Encrypt_ ? tr("&Target Path for Encrypted Files:")
                                       : tr("&Target Path for Decrypted Files:"));
    const TSettings &s = Settings_.ActiveSettings;
    // One switch serves two settings, so it is loaded again at each showing for the current mode.
    ReStorePathNamesSwitch->setChecked(Encrypt_ ? s.StorePathNames : s.RestorePathNames);
    SwitchCoupling();
    TPasswordDialog::showEvent(event);
    // Comes after the captions and switches are set, because it decides by the key disk switch
    // which fields are enabled and where the focus goes.
    ShowPasswordSide(Encrypt_ ? TPasswordMode::Encrypt : TPasswordMode::Decrypt, OperationDialogPasswordLimit);
}

// QDialog sends accept and reject through here, so the position is kept and the password box
// emptied for OK and Cancel alike. The position goes to StoredSettings, although the constructor
// reads it from ActiveSettings.
void TGotoWorkDialog::done(int result) {
    Settings_.StoredSettings.GotoWorkDialogLastLeft = x();
    Settings_.StoredSettings.GotoWorkDialogLastTop = y();
    ClosePasswordSide();
    TPasswordDialog::done(result);
}

// Shared by Finished and ApplyButtonClick as the callback that fills whichever settings they
// store. Of the two path-names settings just the one for the current mode is written; the other
// keeps its value.
void TGotoWorkDialog::StoreGotoWorkSettings(TSettings &s) const {
    s.ShowPassword = ShowPasswordSwitch->isChecked();
    s.AutoConfirmation = AutoConfirmSwitch->isChecked();
    s.UseKeydisk = UseKeydiskSwitch->isChecked();
    s.WipeOriginalData = WipeOriginalFilesSwitch->isChecked();
    s.CompressData = CompressDataSwitch->isChecked();
    s.RemoveSourceFiles = RemoveSourceFilesSwitch->isChecked();
    s.Rename = RenameSwitch->isChecked();
    s.UseTargetPath = TargetPathSwitch->isChecked();
    s.LastTargetPath = S(TargetPathInputBox->text());
    if (Encrypt_)
        s.StorePathNames = ReStorePathNamesSwitch->isChecked();
    else
        s.RestorePathNames = ReStorePathNamesSwitch->isChecked();
}

// Without a target path there is nothing to check. A box holding only blanks is trimmed to nothing
// and gives the error message. With no destination form set, any other text passes; otherwise
// PushPath decides.
bool TGotoWorkDialog::TargetPathReady() {
    if (!TargetPathSwitch->isChecked()) return true;
    const QString target = TargetPathInputBox->text().trimmed();
    if (target.isEmpty()) {
        ShowMessageBox(this, tr("Please enter a target path."), tr("Error"), TMessageIcon::Error);
        return false;
    }
    if (!DestForm_) return true;
    return DestForm_->PushPath(target);
}

void TGotoWorkDialog::Finished(int kind) {
    // The target folder is examined before any password, also a recognised one and the key disk.
    if (!TargetPathReady()) return;
    // For FinishedAutoConfirm the base class has already looked the password up and taken it over,
    // so it is enough that one is held. The other two kinds still have to be accepted here.
    bool ok;
    if (kind == FinishedKeyDisk)
        ok = AcceptKeyDisk();
    else if (kind == FinishedAutoConfirm)
        ok = !HeldPassword().empty();
    else
        ok = AcceptTypedPassword();
    // A refusal leaves the dialog open for another try, with no switch stored.
    if (!ok) return;
    // Stored before accept, so that the caller finds the new switches in ActiveSettings when the
    // modal call returns.
    Settings_.StoreActive([this](TSettings &s) { StoreGotoWorkSettings(s); });
    accept();
}

// Needs no password and leaves the dialog open; the target folder is not checked here either.
// Apply then stays grey until the next change.
void TGotoWorkDialog::ApplyButtonClick() {
    Settings_.StoreBoth([this](TSettings &s) { StoreGotoWorkSettings(s); });
    ApplyButton->setEnabled(false);
}

void TGotoWorkDialog::BrowseButtonClick() {
    if (!DestForm_) return;
    QString path;
    if (DestForm_->ChooseTarget(Encrypt_, path)) {
        TargetPathInputBox->setText(path);
        // setText does not emit textEdited, the signal that enables Apply for typing, so it is
        // done by hand.
        ApplyButton->setEnabled(true);
    }
}

void TGotoWorkDialog::HelpButtonClick() {
    if (OpenHelp) OpenHelp(701);
}
