// The commands of the main window, one object per user action (in the shape of Kleopatra's commands). A command
// takes what it works on, a snapshot of the browser's selection or objects from outside, and a small context; it
// runs when started and says when it has finished. It knows no main window: the context hands it the windows it
// shows and the browser it brings up to date.
//
// Every command runs to its end inside start() (its windows are modal or lock the main window while they are up);
// finished follows before start() returns.
#pragma once

#include "app/menurules.h"
#include "ui/browser/selection.h"

#include <QObject>
#include <QString>

class QWidget;
class TDestinationChooser;
class TFileBrowser;
class TRunWindows;
class TSettingsStore;
class TViewer;

// The decision dialog as the commands see it: what to do with objects handed to the program from outside.
class TObjectsDecision {
public:
    virtual ~TObjectsDecision() = default;
    // False when cancelled; else decision (0 encrypt, 1 decrypt, 2 wipe, -1 none) and whether the program is to
    // close after the run.
    virtual bool Decide(int &decision, bool &closeAfter) = 0;
};

// What the commands remember for the rest of the program's run.
struct TSessionState {
    bool WeakDriverWarned = false; // the warning before encrypting with a weak driver has been shown
};

struct TCommandContext {
    QWidget *Parent = nullptr;          // the main window: owns the boxes, kept disabled while progress is shown
    TRunWindows *RunWindows = nullptr;  // operation dialog, progress, report, questions; none: commands do nothing
    TSettingsStore *Settings = nullptr; // read from ActiveSettings
    TFileBrowser *Browser = nullptr;    // the list that file management keeps up to date
    TDestinationChooser *Destination = nullptr; // the target folder of a copy or move
    TViewer *Viewer = nullptr;                  // decrypted copies of viewed files
    TObjectsDecision *Decision = nullptr;       // what to do with objects from outside
    TSessionState *Session = nullptr;           // none: every warning is given each time
};

class TCommand : public QObject {
    Q_OBJECT
public:
    // The flag of the menu rules that allows a command for a selection.
    using TRestriction = bool TMenuCommands::*;
    // Whether the menu rules allow a command with restriction for selection.
    static bool Allowed(TRestriction restriction, const TBrowserSelection &selection);

    explicit TCommand(const TCommandContext &context);

    // Runs the command; a command cancelled before it started does nothing. finished follows in every case.
    void start();
    // Asks the command to stop at its next chance: before the next item, or at the next progress of a run.
    void cancel() { Canceled_ = true; }
    bool Canceled() const { return Canceled_; }

signals:
    void finished();
    // The command changed the listed folder: the frame lists it anew (and says so when that is not possible).
    void relistRequested();

protected:
    virtual void doStart() = 0;
    const TCommandContext Context;

private:
    bool Canceled_ = false;
};

// The menu rules' view of a selection of the listed folder.
TMenuSelection MenuSelectionOf(const TBrowserSelection &selection);
// Whether the listed folder lies on a volume that takes writes (not a CD-ROM, not read-only, known).
bool WritableFolder(const QString &folder);
