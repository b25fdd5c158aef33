// The commands that run work over the user's objects: encrypt, decrypt, wipe and clear file slack through the
// application layer, a job file, clearing the free space of the listed folder's volume, formatting a volume.
#pragma once

#include "ui/commands/command.h"

#include "jobs/jobtypes.h"

#include <QStringList>

#include <cstdint>
#include <functional>

// A run of the job runner over files and folders: the operation dialog (encrypt and decrypt), prepare, the summary's
// question, progress, the report; then the listed folder is listed anew (relist) or repainted. Decryption ends with
// a beep.
class TWorkCommand : public TCommand {
    Q_OBJECT
public:
    // mode: Encrypt, Decrypt, Wipe or Deslack; the objects' Files and Folders are what it runs over.
    TWorkCommand(TJobMode mode, const TBrowserSelection &objects, const TCommandContext &context, bool relist);

protected:
    void doStart() override;

private:
    const TJobMode Mode_;
    const TBrowserSelection Objects_;
    const bool Relist_;
};

class TEncryptCommand : public TWorkCommand {
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Encrypt;
    TEncryptCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist);
    // The browser's selection: listed anew when a file is among it.
    TEncryptCommand(const TBrowserSelection &selection, const TCommandContext &context)
        : TEncryptCommand(selection, context, selection.AnyFile()) {}
};

class TDecryptCommand : public TWorkCommand {
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Decrypt;
    TDecryptCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist);
    // The browser's selection: listed anew when a file is among it.
    TDecryptCommand(const TBrowserSelection &selection, const TCommandContext &context)
        : TDecryptCommand(selection, context, selection.AnyFile()) {}
};

class TWipeCommand : public TWorkCommand {
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Wipe;
    TWipeCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist);
    // The browser's selection: listed anew when a file is among it.
    TWipeCommand(const TBrowserSelection &selection, const TCommandContext &context)
        : TWipeCommand(selection, context, selection.AnyFile()) {}
};

// Always shows the report; repaints the list without listing it anew.
class TClearSlackCommand : public TWorkCommand {
public:
    static constexpr TRestriction Restriction = &TMenuCommands::ClearSlack;
    TClearSlackCommand(const TBrowserSelection &objects, const TCommandContext &context);
};

// Plays a job file: the question when Confirmations is on, progress, the report (without "Create Job File..."),
// then the listed folder listed anew.
class TJobFileCommand : public TCommand {
    Q_OBJECT
public:
    TJobFileCommand(const QString &path, const TCommandContext &context);

protected:
    void doStart() override;

private:
    const QString Path_;
};

// Clears the free space of the listed folder's volume, with the disk clearer's own window.
class TClearDiskCommand : public TCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::ClearDisk;
    TClearDiskCommand(const TBrowserSelection &selection, const TCommandContext &context);

protected:
    void doStart() override;

private:
    const QString Folder_;
};

// Formats the selected volume with the desktop's disk utility; says so when none is installed.
class TFormatCommand : public TCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Format;
    TFormatCommand(const TBrowserSelection &selection, const TCommandContext &context);

    // How the disk utility is started (tests stand in for it): program and arguments; true when it started.
    static std::function<bool(const QString &, const QStringList &)> StartDetached;

protected:
    void doStart() override;

private:
    const TBrowserSelection Selection_;
};

// Objects from the command line or dropped from another program: a single job file is played; otherwise the
// existing files and folders among them go to the decision dialog, whose choice runs (encrypt, decrypt, wipe).
class TObjectsCommand : public TCommand {
    Q_OBJECT
public:
    // decision: -1 asks the decision dialog; 0, 1, 2 (encrypt, decrypt, wipe, as the dialog numbers them) go to that
    // operation at once, and without objects the user chooses files first.
    TObjectsCommand(const QStringList &objects, const TCommandContext &context, int decision = -1);
    // The decision dialog asked for the program to close after the run (for a direct operation: as last set).
    bool CloseAfter() const { return CloseAfter_; }

protected:
    void doStart() override;

private:
    QStringList Objects_;
    const int Decision_;
    bool CloseAfter_ = false;
};
