#include "gui/keys/gotojobdialog.h"

#include "settings/settings.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TGotoJobDialog::TGotoJobDialog(TSettingsStore &settings, TPasswConfirmDialog *confirm, QWidget *parent)
    : TPasswordDialog(settings, TPasswordDialogKind::JobAndView, confirm, parent) {
    setObjectName(QStringLiteral("GotoJobDialog"));
    setProperty("HelpContext", 206);
    setWindowTitle(tr("Encrypt"));
    ShowPasswordSwitch->setText(tr("S&how Password"));
    KeepKeySwitch = new QCheckBox(tr("K&eep This Key"), this);
    KeepKeySwitch->setObjectName(QStringLiteral("KeepKeySwitch"));
    KeepKeySwitch->setProperty("HelpContext", 740);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PasswordInfo);
    layout->addWidget(PasswordInputBox);
    auto *switches = new QGridLayout;
    switches->addWidget(ShowPasswordSwitch, 0, 0);
    switches->addWidget(AutoConfirmSwitch, 0, 1);
    switches->addWidget(UseKeydiskSwitch, 1, 0);
    switches->addWidget(KeepKeySwitch, 1, 1);
    layout->addLayout(switches);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(360, 150);
    CenterOnScreen();

    const TSettings &s = Settings_.ActiveSettings;
    KeepKeySwitch->setChecked(s.KeepPassw);
    ShowPasswordSwitch->setChecked(s.QuickShowPassword);
    AutoConfirmSwitch->setChecked(s.QuickAutoConfirmation);
    UseKeydiskSwitch->setChecked(s.QuickUseKeydisk);
    PasswordInputBox->SetMask(s.QuickShowPassword);
    KeydiskSwitchChanged(false);
    Input_.ClearPassword();
}

void TGotoJobDialog::SetWorkMode(int mode) {
    Mode_ = mode == 0 ? TPasswordMode::Encrypt : mode == 1 ? TPasswordMode::Decrypt : TPasswordMode::View;
}

void TGotoJobDialog::CenterOnScreen() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

bool TGotoJobDialog::KeepPassword() {
    return KeepKeySwitch->isChecked();
}

void TGotoJobDialog::showEvent(QShowEvent *event) {
    static const char *const captions[] = {QT_TR_NOOP("Encrypt"), QT_TR_NOOP("Decrypt"), QT_TR_NOOP("View")};
    setWindowTitle(tr(captions[int(Mode_)]));
    CenterOnScreen(); // wherever it was moved, it opens centred
    TPasswordDialog::showEvent(event);
    ShowPasswordSide(Mode_, JobDialogPasswordLimit);
}

void TGotoJobDialog::Finished(int kind) {
    bool ok;
    if (kind == FinishedKeyDisk)
        ok = AcceptKeyDisk();
    else if (kind == FinishedAutoConfirm)
        ok = !HeldPassword().empty();
    else
        ok = AcceptTypedPassword();
    if (ok) accept();
}

void TGotoJobDialog::done(int result) {
    // The two password dialogs share one saved position; this one always opens centred.
    TSettings &stored = Settings_.StoredSettings;
    stored.GotoWorkDialogLastLeft = x();
    stored.GotoWorkDialogLastTop = y();
    stored.KeepPassw = KeepKeySwitch->isChecked();
    stored.QuickShowPassword = ShowPasswordSwitch->isChecked();
    stored.QuickAutoConfirmation = AutoConfirmSwitch->isChecked();
    stored.QuickUseKeydisk = UseKeydiskSwitch->isChecked();
    ClosePasswordSide();
    TPasswordDialog::done(result);
}
