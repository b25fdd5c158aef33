#include "jobs/filemanage.h"

#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/treeops.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool Inside(const std::string &path, const std::string &folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// Whether folder is path or one of the folders above it, by identity: another mount of the same folder (a bind mount)
// spells it otherwise.
bool AtOrAbove(const struct stat &folder, const std::string &path) {
    std::string at = WithSlash(path);
    struct stat st;
    for (int depth = 0; depth < 4096 && stat(at.c_str(), &st) == 0; ++depth) {
        if (st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) return true;
        struct stat up;
        at += "../";
        if (stat(at.c_str(), &up) != 0 || (up.st_dev == st.st_dev && up.st_ino == st.st_ino)) break; // the root
    }
    return false;
}

// A copy or move onto the same place or into itself: nothing is done.
TManageOutcome RefusedOutcome() {
    TManageOutcome out;
    out.Refused = true;
    out.Message = IdenticalPathsText;
    return out;
}

// The common start of copy and move: the target is neither the source folder nor inside a folder that goes there.
bool TargetAllowed(const std::string &source, const std::string &target, const std::vector<TManageItem> &items) {
    const std::string to = platform::ResolvedPath(target);
    if (platform::ResolvedPath(source) == to) return false;
    for (const TManageItem &item : items) {
        if (!item.IsFolder) continue;
        const std::string folder = WithSlash(source) + item.Name;
        if (Inside(to, platform::ResolvedPath(folder))) return false;
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && AtOrAbove(st, target)) return false;
    }
    return true;
}

// Counts a failed item; a failure the user is told about ends the command.
void CountFailure(TManageOutcome &out, const platform::TResult &result, bool deleting) {
    ++out.Failures;
    TManageError error = ManageErrorOf(result);
    if (deleting && error == TManageError::DiskFull) error = TManageError::Other;
    if (error == TManageError::None || error == TManageError::Other) return;
    out.Stopped = true;
    out.Error = error;
    out.Message = ManageErrorText(error);
}

void Summarise(TManageOutcome &out, const char *what) {
    if (out.Failures > 0 && !out.Stopped)
        out.Message = std::to_string(out.Failures) + " of " + std::to_string(out.Total) + what;
}

// Whether target exists as anything but a folder (a link counts), so that the overwrite question is due.
bool ExistsAsFile(const std::string &path) {
    platform::TEntryInfo info;
    return platform::GetEntryInfo(path, info).Ok() && !info.IsFolder;
}

// The overwrite question; false when the item is to be skipped (Cancel also stops the command).
bool MayOverwrite(const std::string &target, bool &overwriteAll, TManageOutcome &out, TFileManageUI &ui) {
    if (overwriteAll) return true;
    switch (ui.AskOverwrite(target + " exists.\r\nOverwrite it?")) {
    case AnswerAll:
        overwriteAll = true;
        return true;
    case AnswerYes:
        return true;
    case AnswerCancel:
        out.Stopped = true;
        return false;
    default:
        return false;
    }
}

platform::TResult CopyOne(const std::string &from, const std::string &to, bool replace) {
    platform::TEntryInfo info;
    if (platform::TResult r = platform::GetEntryInfo(from, info); !r) return r;
    if (info.IsLink) return platform::CopyLink(from, to, replace);
    return platform::CopyFile(from, to, !replace);
}

platform::TResult MoveOne(const std::string &from, const std::string &to, bool replace, TFileManageUI &ui) {
    platform::TResult r = platform::RenameFile(from, to, replace);
    if (r || r.Errno != EXDEV) return r;
    // Another file system: copy, and remove the source only once the copy is complete and on the disk.
    // Another mount of the same folder (a bind mount) also gives EXDEV: there the target is the source itself, and
    // a copy over it followed by removing the source would leave nothing.
    // The source's identity is taken before the copy, so that a change made to it meanwhile keeps it.
    platform::TFileIdentity source, target;
    if (r = platform::GetPathIdentity(from, source); !r) return r;
    if (platform::GetPathIdentity(to, target) && source.SameFile(target)) return platform::ResultFromErrno(EINVAL);
    platform::TEntryInfo info;
    if (r = platform::GetEntryInfo(from, info); !r) return r;
    if (info.IsFolder) {
        if (replace) return platform::ResultFromErrno(ENOTDIR); // a folder never replaces a file
        // A mount point's folder cannot go, so moving it would only empty the volume mounted there.
        platform::TMountPlace place;
        if (r = platform::GetMountPlace(from, place); !r) return r;
        if (place.IsMountRoot) return platform::ResultFromErrno(EBUSY);
        // Only what the copy read and is unchanged goes; an entry made or changed meanwhile keeps its folders.
        platform::TTreeCopy copied;
        const platform::TTreePump pump = [&ui] { ui.Pump(); };
        if (r = platform::CopyTree(from, to, pump, &copied); !r) return r;
        platform::TTreeRemoval removal = platform::RemoveTree(from, pump, &copied);
        return removal.Ok() ? platform::Success() : removal.FirstError;
    }
    if (!info.IsLink && !info.IsRegular) return r;
    if (r = CopyOne(from, to, replace); !r) return r;
    platform::TFileIdentity now;
    if (r = platform::GetPathIdentity(from, now); r && !now.Unchanged(source)) r = platform::ResultFromErrno(EBUSY);
    if (r) r = platform::DeleteFile(from);
    if (!r && !replace) platform::DeleteFile(to); // the file stays in one place
    return r;
}

} // namespace

std::string ManageErrorText(TManageError error) {
    switch (error) {
    case TManageError::AccessDenied:
        return "Access denied.";
    case TManageError::WriteProtected:
        return "Disk is write-protected.";
    case TManageError::NotReady:
        return "Drive not ready.";
    case TManageError::DiskFull:
        return "Disk is full - please free some space on it.";
    default:
        return std::string();
    }
}

TManageError ManageErrorOf(const platform::TResult &result) {
    switch (result.Class) {
    case platform::TErrorClass::None:
        return TManageError::None;
    case platform::TErrorClass::AccessDenied:
        return TManageError::AccessDenied;
    case platform::TErrorClass::WriteProtected:
        return TManageError::WriteProtected;
    case platform::TErrorClass::NotReady:
        return TManageError::NotReady;
    case platform::TErrorClass::DiskFull:
        return TManageError::DiskFull;
    default:
        return TManageError::Other;
    }
}

namespace {

// The items one by one from sourceFolder to targetFolder (only the files when filesOnly): the overwrite question
// for an existing target, progress (which may stop the rest), then one(from, to, exists); counted in the outcome.
template <typename F>
TManageOutcome EachItem(const std::string &sourceFolder, const std::string &targetFolder,
                        const std::vector<TManageItem> &items, bool filesOnly, TFileManageUI &ui, F &&one) {
    TManageOutcome out;
    for (const TManageItem &item : items)
        out.Total += filesOnly && item.IsFolder ? 0 : 1;
    bool overwriteAll = false;
    for (size_t i = 0; i < items.size() && !out.Stopped; ++i) {
        if (filesOnly && items[i].IsFolder) continue;
        const std::string from = WithSlash(sourceFolder) + items[i].Name, to = WithSlash(targetFolder) + items[i].Name;
        const bool exists = ExistsAsFile(to);
        if (exists && !MayOverwrite(to, overwriteAll, out, ui)) continue;
        if (ui.Progress(items[i].Name, ++out.Done, out.Total)) {
            out.Stopped = true;
            continue;
        }
        if (platform::TResult r = one(from, to, exists); r)
            out.Completed.push_back(i);
        else
            CountFailure(out, r, false);
    }
    return out;
}

} // namespace

TManageOutcome CopyItems(const std::string &sourceFolder, const std::string &targetFolder,
                         const std::vector<TManageItem> &items, TFileManageUI &ui) {
    if (!TargetAllowed(sourceFolder, targetFolder, items)) return RefusedOutcome();
    TManageOutcome out =
        EachItem(sourceFolder, targetFolder, items, true, ui,
                 [](const std::string &from, const std::string &to, bool exists) { return CopyOne(from, to, exists); });
    Summarise(out, " file(s) couldn't be copied.");
    return out;
}

TManageOutcome MoveItems(const std::string &sourceFolder, const std::string &targetFolder,
                         const std::vector<TManageItem> &items, TFileManageUI &ui) {
    if (!TargetAllowed(sourceFolder, targetFolder, items)) return RefusedOutcome();
    TManageOutcome out = EachItem(
        sourceFolder, targetFolder, items, false, ui,
        [&ui](const std::string &from, const std::string &to, bool exists) { return MoveOne(from, to, exists, ui); });
    Summarise(out, " object(s) couldn't be moved.");
    return out;
}

TManageOutcome DeleteItems(const std::string &folder, const std::vector<TManageItem> &items, TFileManageUI &ui) {
    TManageOutcome out;
    out.Total = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size() && !out.Stopped; ++i) {
        if (ui.Progress(items[i].Name, ++out.Done, out.Total)) {
            out.Stopped = true;
            continue;
        }
        const std::string path = WithSlash(folder) + items[i].Name;
        platform::TEntryInfo info;
        const bool tree = items[i].IsFolder && platform::GetEntryInfo(path, info).Ok() && info.IsFolder;
        if (tree) {
            // Folder failures are counted, never shown one by one.
            if (DeleteFolderTree(path, &ui))
                out.Completed.push_back(i);
            else
                ++out.Failures;
        } else if (platform::TResult r = platform::DeleteFile(path); r) {
            out.Completed.push_back(i);
        } else {
            CountFailure(out, r, true);
        }
    }
    Summarise(out, " selected items couldn't be deleted.");
    return out;
}

std::string DeleteQuestion(int folders, int files) {
    std::string what;
    if (folders > 0) {
        what = std::to_string(folders) + " folder(s)";
        if (files > 0) what += " and " + std::to_string(files) + " file(s)";
    } else {
        what = std::to_string(files) + " file(s)";
    }
    return "You selected " + what + ".\r\nDelete now?";
}

bool DeleteFolderTree(const std::string &folder, TFileManageUI *ui) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) return false;
    platform::TEntryInfo info;
    if (!platform::GetEntryInfo(path, info).Ok() || !info.IsFolder) return false;
    const std::string resolved = platform::ResolvedPath(path);
    if (resolved == "/") return false;
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/' && platform::ResolvedPath(home) == resolved) return false;
    platform::TMountPlace place;
    if (!platform::GetMountPlace(path, place).Ok() || place.IsMountRoot) return false;
    return platform::RemoveTree(path,
                                [ui] {
                                    if (ui != nullptr) ui->Pump();
                                })
        .Ok();
}
