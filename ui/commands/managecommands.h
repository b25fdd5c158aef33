// File management of the browser's selection: copy, move and delete through the core of jobs/filemanage, with the
// destination dialog, the progress window and the overwrite question; and the copy of files another program drops
// onto a folder item. They share one ending: the progress window closes, the main window is enabled again, the list
// and the status bar follow what was done without the folder being listed again, and a message says what failed.
#pragma once

#include "ui/commands/command.h"

#include <QList>
#include <QUrl>

#include <functional>

class TFileManageUI;
struct TManageOutcome;

class TManageCommand : public TCommand {
    Q_OBJECT
public:
    using TCommand::TCommand;

protected:
    // The items of the selection a command handles, volumes and ".." left out.
    static std::vector<TSelectedItem> ManagedItems(const TBrowserSelection &selection);
    // Runs work between the opening of the progress window (caption, verb) and the shared ending; hideCounts
    // empties the status bar's counts while it runs. work gets the questions and progress of the command. The
    // items work completed (indexes into done) leave the list; the outcome's message is shown.
    void Run(const QString &caption, const QString &verb, bool hideCounts,
             const std::function<TManageOutcome(TFileManageUI &)> &work, const std::vector<TSelectedItem> &done);
    // The folder a copy or move goes to (with a trailing '/'): given, or chosen in the destination dialog (mode 0
    // copy, 1 move); false when none was chosen.
    bool ChooseTarget(const QString &given, int mode, QString &target) const;
};

// Copies the selected files (folders are not copied) to target, or to the folder the destination dialog asks for
// when target is empty.
class TCopyCommand : public TManageCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Copy;
    TCopyCommand(const TBrowserSelection &selection, const TCommandContext &context, const QString &target = QString());

protected:
    void doStart() override;

private:
    const TBrowserSelection Selection_;
    const QString Target_;
};

// Moves the selected files and folders to target (or the destination dialog's folder).
class TMoveCommand : public TManageCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Move;
    TMoveCommand(const TBrowserSelection &selection, const TCommandContext &context, const QString &target = QString());

protected:
    void doStart() override;

private:
    const TBrowserSelection Selection_;
    const QString Target_;
};

// Deletes the selected files and folder trees, plainly, after the question when Confirmations is on.
class TDeleteCommand : public TManageCommand {
    Q_OBJECT
public:
    static constexpr TRestriction Restriction = &TMenuCommands::Delete;
    TDeleteCommand(const TBrowserSelection &selection, const TCommandContext &context);

protected:
    void doStart() override;

private:
    const TBrowserSelection Selection_;
};

// Copies the local files among urls (dropped from another program; folders are not copied) into target.
class TCopyUrlsCommand : public TManageCommand {
    Q_OBJECT
public:
    TCopyUrlsCommand(const QList<QUrl> &urls, const TCommandContext &context, const QString &target);

protected:
    void doStart() override;

private:
    const QList<QUrl> Urls_;
    const QString Target_;
};
