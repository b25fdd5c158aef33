// TViewer: shows an encrypted file through a decrypted copy in this program's private view folder, opened with the
// desktop's program for its type; the copies are removed by the wiping method when the program ends. The view
// command is the user's action that uses it.
#pragma once

#include "jobs/viewfolder.h"
#include "ui/commands/command.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;
class TJobPasswordDialog;
class TSettingsStore;

class TViewer {
public:
    TViewer(const TSettingsStore &settings, QWidget *owner);
    ~TViewer();
    TViewer(const TViewer &) = delete;
    TViewer &operator=(const TViewer &) = delete;

    // The job and view password dialog (work mode 2).
    void SetPasswordDialog(TJobPasswordDialog *dialog) { PasswordDialog_ = dialog; }
    // Decrypts path into the view folder and opens the copy. False when the driver failed to load or the
    // decryption failed; true when the copy was made (started or not) and when the password was cancelled.
    bool ViewFile(const QString &path);
    int ViewedCount() const { return int(ViewedFiles.size()); }
    // Removes every copy (and this run's view folders) by WipingMethod; failures are ignored.
    void ClearViewedFiles();

    // The full paths of the copies made, in order.
    QStringList ViewedFiles;
    // Opens a copy with its program; failed shows the message. The desktop's opener (DesktopOpener) by default, so
    // that only a program that could not be started is reported; tests replace it.
    std::function<void(const QString &copy, std::function<void()> failed)> Open;

private:
    const TSettingsStore &Settings_;
    QWidget *Owner_;
    TJobPasswordDialog *PasswordDialog_ = nullptr;
    TViewFolder Folders_;
};

// Views an encrypted file of the listed folder through the viewer.
class TViewCommand : public TCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::View;
    TViewCommand(const QString &path, const TCommandContext &context);

protected:
    void doStart() override;

private:
    const QString Path_;
};
