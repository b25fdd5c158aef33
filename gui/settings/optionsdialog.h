// TOptionsDialog: the options of the settings record on five sheets (drivers, file handling, wiping, browser,
// miscellaneous). It works on its own copy while it is open; OK puts the options in force (ActiveSettings), Apply
// also keeps them for later runs (StoredSettings). Nothing is saved to disk here: the main window writes
// StoredSettings when it closes.
#pragma once

#include "settings/settings.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TMakeRndForm;
class TSettingsStore;

class TOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // FormCreate: the position comes from ActiveSettings (create it after the settings are loaded); the driver
    // sheet is the active page and Apply is disabled. programFolder is where the window program "vltra" lies (the
    // file-type association starts it from there).
    TOptionsDialog(TSettingsStore &settings, const QString &programFolder, QWidget *parent = nullptr);

    // Writes every option of the controls and the dialog copy's driver list into settings; nothing else changes.
    void StoreSettings(TSettings &settings) const;
    // The key filter of the rename mask boxes: backspace passes, other control characters and " * + : < > ? \ |
    // become "_".
    static QChar FilterFilenameKey(QChar c);
    // The dialog's own copy of the settings (the driver list is edited there).
    const TSettings &DialogCopy() const { return Copy_; }
    // The seeding window of key disk creation (the program's one instance; the dialog makes its own without it).
    void SetMakeRndForm(TMakeRndForm *form) { MakeRndForm_ = form; }

    void OKButtonClick();
    void ApplyButtonClick();
    void CancelButtonClick();
    void HelpButtonClick();
    void BrowseButtonClick();
    void SelectBrowserFontButtonClick();
    void LogSwitchClick();
    void RenameRandomSwitchClick();
    void RenameUserDefSwitchClick();
    void AddDriverButtonClick();
    void RemoveDriverButtonClick();
    void TestDriverButtonClick();
    void TestAllDriversButtonClick();
    void CreateKeyDiskButtonClick();
    void ClearPasswordListButtonClick();
    void InstallButtonClick();
    void UninstallButtonClick();

    // Help by context number (the main window opens the user guide).
    std::function<void(int)> OpenHelp;
    // Stand-ins for the file dialog of Add Driver (start folder -> chosen file, "" for Cancel) and for the font
    // dialog (font and colour in and out, false for Cancel), for tests.
    static std::function<QString(const QString &)> DriverFileOverride;
    static std::function<bool(QFont &, QColor &)> FontOverride;

    QTabWidget *OptionsSheets;
    QWidget *DriverSheet, *FileHandlingSheet, *WipeSheet, *BrowserSheet, *MiscSheet;
    // Drivers.
    QLabel *DriverInfo;
    QComboBox *DriverSelectBox;
    QPushButton *AddDriverButton, *RemoveDriverButton, *TestDriverButton, *TestAllDriversButton;
    QCheckBox *TestDuringStartupSwitch;
    // File handling.
    QCheckBox *AddExtSwitch, *WriteProtectSwitch, *IgnoreCRC32ErrorsSwitch, *OverwriteWarningsSwitch,
        *IgnoreAlreadyEncryptedSwitch, *ConfirmationsSwitch, *LogSwitch, *LogAllSwitch;
    QCheckBox *CopyUserAttributesSwitch;
    QGroupBox *ProtectionGroup;
    QCheckBox *TagFilesSwitch, *RequireTagSwitch, *HardenSwitch;
    QLabel *HardenInfo;
    QLabel *TempPathInfo;
    QLineEdit *TempPathBox;
    QPushButton *BrowseButton;
    // Wiping.
    QCheckBox *WipeConfirmSwitch;
    QLabel *WipeMethodInfo;
    QComboBox *WipeMethodSelectBox;
    QGroupBox *RenameBox;
    QRadioButton *RenameRandomSwitch, *RenameUserDefSwitch;
    QLineEdit *UserDefNameBox, *UserDefExtBox;
    QLabel *UserNumInfo;
    // Browser.
    QGroupBox *ExcludeAttributesGroup, *StyleGroup;
    QCheckBox *ExcludeArchiveSwitch, *ExcludeReadonlySwitch, *ExcludeHiddenSwitch, *ExcludeSystemSwitch;
    QCheckBox *PlaceDrivesFirstSwitch, *AutoArrangeSwitch, *HotTrackSwitch, *GridSwitch, *ShowButtonsSwitch,
        *ShowBrowserToolsSwitch;
    QPushButton *SelectBrowserFontButton;
    QLabel *FontSample;
    // Miscellaneous.
    QCheckBox *SaveSensitiveSettingsSwitch, *ShowHintsSwitch, *FlashSwitch, *FlatButtonsSwitch, *ConversionBugSwitch;
    QLabel *KeyDiskInfo;
    QLineEdit *KeyFileBox;
    QPushButton *CreateKeyDiskButton, *ClearPasswordListButton, *InstallButton, *UninstallButton;
    QLabel *WorkersInfo;
    QSpinBox *WorkersBox; // 0: as many as the drive takes
    // Below the sheets.
    QPushButton *OKButton, *CancelButton, *ApplyButton, *HelpButton;

    // The font dialog's font and colour (FontSelectBox).
    QFont SelectedFont;
    // SelectedFont is the desktop's, standing for the settings' default font.
    bool DesktopFont_ = false;
    QColor SelectedColor;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildDriverSheet();
    void BuildFileHandlingSheet();
    void BuildWipeSheet();
    void BuildBrowserSheet();
    void BuildMiscSheet();
    void FormShow();
    void FormClose();
    void EnableApply();
    void WarnMissingTempPath();
    // With the user defined rename mask chosen, a mask that names no file is refused with a message: true then.
    bool RefuseRenameMask();
    void UpdateDriverButtons();
    void ShowFontSample();

    TSettingsStore &Settings_;
    QString ProgramFolder_;
    TSettings Copy_;
    TMakeRndForm *MakeRndForm_ = nullptr;
};
