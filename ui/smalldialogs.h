// The small windows of the shell: the decision dialog, the destination path dialog, the favourites organiser, the
// about box and the folder chooser. Each is created once at start and reused.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "gui/destinationchooser.h"
#include "gui/folderchooser.h"
#include "ui/commands/command.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
struct TSettings;
class TSettingsStore;

// Asks what to do with objects handed to the program from outside.
class TDecideDialog : public QDialog, public TObjectsDecision {
    Q_OBJECT
public:
    explicit TDecideDialog(TSettingsStore &settings, QWidget *parent = nullptr);
    int GetDecision() const { return Decision_; } // 0 encrypt, 1 decrypt, 2 wipe, -1 none
    bool CloseAfterExec() const;
    // Shows the dialog modally.
    bool Decide(int &decision, bool &closeAfter) override;

    QRadioButton *EncryptSelect, *DecryptSelect, *WipeSelect;
    QCheckBox *CloseAfterExecSwitch;
    QPushButton *OKButton, *CancelButton;

private:
    void OKButtonClick();
    void CancelButtonClick();
    TSettingsStore &Settings_;
    int Decision_ = -1;
};

// Asks for a target folder, keeps the history of destinations and creates a missing folder on request.
class TCopyMoveDestForm : public QDialog, public TDestinationChooser {
    Q_OBJECT
public:
    explicit TCopyMoveDestForm(const TSettingsStore &settings, QWidget *parent = nullptr);
    bool ChooseDestination(int mode, QString &path) override;
    void SetMode(int mode); // 0 copy, 1 move, 2 encrypt, 3 decrypt
    // The browser of the main window, where a new destination folder below the listed one shows up.
    void AssociateGUI(std::function<void(const QString &)> addFolderItem) { AddFolderItem_ = std::move(addFolderItem); }
    bool IsValid() const { return Valid_; }
    QString GetSelectedPath() const { return SelectedPath_; }
    // True when path is an existing folder, or the user agreed to create it and it was created.
    bool PushPath(const QString &path) override;
    void SetPaths(const TSettings &settings);
    void GetPaths(TSettings &settings) const;

    QLabel *DestInfo;
    QLineEdit *DestInputBox;
    QPushButton *BrowseButton, *RemoveButton, *OKButton, *CancelButton;
    QListWidget *DestList;

    void OKButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void AddSorted(const QString &path);
    void RemoveButtonClick();
    void BrowseButtonClick();
    const TSettingsStore &Settings_;
    int DestMode_ = 0;
    bool Valid_ = false;
    QString SelectedPath_;
    std::function<void(const QString &)> AddFolderItem_;
};

// Edits the list of the main window's path box.
class TFavoritesForm : public QDialog {
    Q_OBJECT
public:
    explicit TFavoritesForm(QWidget *parent = nullptr);
    void SetPaths(const QComboBox *box);
    void GetPaths(QComboBox *box) const;

    QListWidget *FavList;
    QPushButton *RemoveButton, *OKButton, *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void RemoveButtonClick();
};

// The program's name and the versions of its modules and of the operating system.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    QTableWidget *VersionTable;
};

// "d" with at least digits digits.
QString PadNumber(unsigned value, int digits);
QString EngineVersionText(uint32_t v);
QString HashVersionText(uint32_t h);
QString ProgramVersionText();
QString OperatingSystemText();
