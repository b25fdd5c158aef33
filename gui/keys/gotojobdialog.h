// TGotoJobDialog, the job and view password dialog: only the password (or the key disk) for an encrypt or decrypt
// step of a job file, or for decrypting a file to view it. It is the job runner's TJobPasswordDialog.
#pragma once

#include "jobs/jobtypes.h"
#include "gui/keys/passworddialog.h"

class TGotoJobDialog : public TPasswordDialog, public TJobPasswordDialog {
    Q_OBJECT
public:
    // Reads its switches from ActiveSettings (create it after the settings are loaded); opens centred.
    explicit TGotoJobDialog(TSettingsStore &settings, TPasswConfirmDialog *confirm = nullptr,
                            QWidget *parent = nullptr);

    // 0 encrypt, 1 decrypt, 2 view.
    void SetWorkMode(int mode) override;
    // Modal; afterwards GetPassword holds what was accepted (empty when cancelled).
    void ShowModal() override { exec(); }
    TSecureBytes GetPassword() override { return HeldPassword(); }
    bool KeepPassword() override;
    void ClearPassword() override { Input_.ClearPassword(); }
    void Finished(int kind) override;

    QCheckBox *KeepKeySwitch;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void CenterOnScreen();
    TPasswordMode Mode_ = TPasswordMode::Encrypt;
};
