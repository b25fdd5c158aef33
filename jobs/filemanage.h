// File management of the browser: copying and moving the selected items to another folder and deleting them, with
// the overwrite question, progress and stop through an interface. The windows pass the selected items and show what
// comes back (messages, the list and status bar updates); every decision is made here.
//
// Linux rules: a move between file systems copies and removes the source only once the copy is complete and flushed;
// a file is replaced only by a complete copy renamed over it (a move on one file system renames over it in one
// step); copies keep mode bits and modification time; symbolic links are copied, moved and deleted as links, never
// followed; a deleted folder tree is walked without following links and without entering another mount; a mount
// point's folder never moves to another file system, nor an item onto itself seen through another mount.
#pragma once

#include "jobs/jobtypes.h"
#include "platform/result.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *IdenticalPathsText = "Source and target path are identical.";

// What the commands ask and report while they run.
class TFileManageUI {
public:
    virtual ~TFileManageUI() = default;
    // The overwrite question, text as target + " exists.\r\nOverwrite it?": the Yes/No/All/Cancel question's answer
    // (AnswerYes, AnswerNo, AnswerAll: no more questions in this command, AnswerCancel: stop).
    virtual TAnswer AskOverwrite(const std::string &text) = 0;
    // Before each item (the progress window's ChangeDisplay): its name, the count so far including it, the total.
    // True when the user asked to stop.
    virtual bool Progress(const std::string &name, int done, int total) = 0;
    // Between the entries of a folder tree that is copied or removed, so that a window can process its events.
    virtual void Pump() {}
};

// The failures a command tells the user about by a message; any other failure is only counted.
enum class TManageError { None, AccessDenied, WriteProtected, NotReady, DiskFull, Other };
// The message of a failure ("Access denied." ...); empty for None and Other.
std::string ManageErrorText(TManageError error);
// The class of a platform failure as the commands tell them apart.
TManageError ManageErrorOf(const platform::TResult &result);

// One selected browser item (never a drive or "..").
struct TManageItem {
    std::string Name;
    bool IsFolder = false;
};

// What a command did.
struct TManageOutcome {
    bool Refused = false;                    // refused before it started: Message holds why
    int Total = 0;                           // the items it counted (copy: the files; move and delete: all items)
    int Done = 0;                            // items reached
    int Failures = 0;                        // items that failed
    bool Stopped = false;                    // stopped by the user, Cancel, or a failure with a message
    TManageError Error = TManageError::None; // the failure that ended it with a message
    std::vector<size_t> Completed;           // indexes into the items that were copied, moved or deleted
    std::string Message; // to show with the error icon, or empty: the refusal, the failure or the summary
};

// Copies the selected files (folders are not copied) from sourceFolder to targetFolder.
TManageOutcome CopyItems(const std::string &sourceFolder, const std::string &targetFolder,
                         const std::vector<TManageItem> &items, TFileManageUI &ui);
// Moves the selected files and folders from sourceFolder to targetFolder.
TManageOutcome MoveItems(const std::string &sourceFolder, const std::string &targetFolder,
                         const std::vector<TManageItem> &items, TFileManageUI &ui);
// Deletes the selected files and folder trees of folder (plainly, not wiped).
TManageOutcome DeleteItems(const std::string &folder, const std::vector<TManageItem> &items, TFileManageUI &ui);

// The confirmation before a delete: "You selected 2 folder(s) and 3 file(s).\r\nDelete now?".
std::string DeleteQuestion(int folders, int files);

// Deletes a folder with everything in it; true when nothing failed. Refuses "/", the root of any mount and the home
// folder itself. Links inside are removed as links; a folder on another mount inside is left and counts as a failure.
bool DeleteFolderTree(const std::string &path, TFileManageUI *ui = nullptr);
