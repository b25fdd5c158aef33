// TGotoWorkDialog, the operation dialog: the password (or the key disk) and the switches of an encryption or a
// decryption started from the main window, and optionally a target folder. OK stores the switches in
// ActiveSettings, Apply in StoredSettings too; Cancel stores nothing and burns the held password.
#pragma once

#include "gui/keys/passworddialog.h"

class QGroupBox;
class QLineEdit;
class TDestinationChooser;
struct TSettings;

class TGotoWorkDialog : public TPasswordDialog {
    Q_OBJECT
public:
    // Reads its position and switches from ActiveSettings (create it after the settings are loaded).
    explicit TGotoWorkDialog(TSettingsStore &settings, TPasswConfirmDialog *confirm = nullptr,
                             QWidget *parent = nullptr);

    // 0 encrypt, any other value decrypt; set before each showing.
    void SetWorkMode(int mode);
    bool EncryptMode() const { return Encrypt_; }
    // The destination dialog behind Browse and the target folder check (the main window's, bound to its browser).
    void SetDestForm(TDestinationChooser *form) { DestForm_ = form; }

    // A copy of the held password; empty when the dialog was cancelled.
    TSecureBytes GetPassword() const { return HeldPassword(); }
    // Writes the switches and the target box into settings (the path-names switch by work mode).
    void StoreGotoWorkSettings(TSettings &settings) const;
    void Finished(int kind) override;
    // Applies the enabling rules between the switches.
    void SwitchCoupling();

    void ApplyButtonClick();
    void BrowseButtonClick();
    void HelpButtonClick();

    QGroupBox *FileHandlingGroup;
    QCheckBox *ReStorePathNamesSwitch, *WipeOriginalFilesSwitch, *CompressDataSwitch, *RemoveSourceFilesSwitch,
        *RenameSwitch, *TargetPathSwitch;
    QLineEdit *TargetPathInputBox;
    QPushButton *BrowseButton, *ApplyButton, *HelpButton;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void KeydiskSwitchChanged(bool moveFocus) override;

private:
    bool TargetPathReady();
    void SwitchClicked();

    bool Encrypt_ = true;
    TDestinationChooser *DestForm_ = nullptr;
};
