// Directory search: turns folders and single files into one flat, ordered list of files with sizes.
#pragma once

#include "platform/beneath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Attribute bits as the directory listing reports them.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;

// A folder of a selection that could not be read: opened, or listed to its end. Its files, and the folders below
// it, are not in the search.
struct TUnreadFolder {
    std::string Path;         // full path ending in "/"
    platform::TResult Result; // what opening or listing it met (ENAMETOOLONG for a path too long to open by name)
};

// How a search runs. The result does not depend on it: the same files in the same order, the same totals and the
// same folders left out, on any number of threads.
struct TSearchOptions {
    // Threads that list folders: 0 for the default (platform::DefaultSearchThreads), 1 for the calling thread alone.
    int Threads = 0;
    // Asked on the calling thread after each folder the search took in (keep it cheap); true ends the search as
    // failed, empty, with WasStopped.
    std::function<bool()> Stop;
};

// Walks one folder (optionally its whole tree) and stores what it finds compactly: each folder name once, each
// file name once, full paths built only while iterating. Only reads the file system; symbolic links are system
// entries and never entered. The walk descends from the start folder without following any link, and keeps each
// listed folder's identity (device and inode) so that a run can open the files beneath the start folder and check
// that every folder is still the one listed (OpenFolderOf).
class TDirSearch {
public:
    // Collects every file below path (a folder, a folder with a trailing "/", or a folder plus a name pattern).
    // Files whose attribute bits meet excludeMask are left out. A folder that cannot be read is left out with its
    // subtree and named in UnreadFolders; the rest is searched. False, with an empty result, when path is empty
    // (leaving the object as it was), when the start folder cannot be opened (a missing one silently, any other in
    // UnreadFolders), when a listing matches nothing, or when a folder is swapped for a link during the walk. A
    // folder the path names itself (not the folder part of a pattern) that is a symbolic link is not searched:
    // false, and IsNamedLink. The folders are listed on options.Threads threads; the files are kept in the order of a
    // walk that lists each folder in the order the system gives its entries and enters a subfolder where it meets
    // it (depth first).
    bool Search(const std::string &path, uint32_t excludeMask, bool recursive, const TSearchOptions &options = {});
    // Restarts the iteration; the first full path, or "" when there is none.
    std::string FirstFile();
    // The next full path, or "" after the last one (CurrentSize is then 0).
    std::string NextFile();

    int64_t CurrentSize() const { return currentSize_; }
    int32_t FileCount() const { return static_cast<int32_t>(fileFolder_.size()); }
    int32_t FolderCount() const { return static_cast<int32_t>(folderParent_.size()) - (folderParent_.empty() ? 0 : 1); }
    int64_t TotalSize() const { return totalSize_; }

    // Read access to the stores (entry 0 of the folders is the start folder ending in "/").
    std::string FolderName(int32_t index) const;
    int32_t FolderParent(int32_t index) const { return folderParent_[index]; }
    std::string FileName(int32_t index) const;
    int32_t FileFolder(int32_t index) const { return fileFolder_[index]; }
    int64_t FileSize(int32_t index) const { return fileSizes_[index]; }
    // The full path of file index.
    std::string FilePath(int32_t index) const;

    // True when the last Search found that the folder its path names is a symbolic link, and left it alone.
    bool IsNamedLink() const { return namedLink_; }
    // True when the last Search ended because its stop request said so.
    bool WasStopped() const { return stopped_; }
    // The folders the last Search could not read, in the order met.
    const std::vector<TUnreadFolder> &UnreadFolders() const { return unread_; }
    // The identity folder index had when it was listed (entry 0: the start folder).
    const platform::TFileId &FolderId(int32_t index) const { return folderIds_[index]; }
    // The path of folder index relative to the start folder: "" for entry 0, else names ending in "/" ("d/e/").
    std::string RelativeFolder(int32_t index) const;
    // For a run: opens the folder that holds file index (O_RDONLY | O_DIRECTORY), to open the file by its name
    // FileName(index) relative to it with O_NOFOLLOW. The start folder is opened as Search opened it (a link as its
    // last component refused when the path named it), the rest beneath it following no link, and every folder opened
    // must be the one listed. Errors as platform/beneath.h gives them: a link on the way is ELOOP (AccessDenied), a
    // folder that is not the listed one ESTALE (Other).
    platform::TResult OpenFolderOf(int32_t index, platform::TFd &folder) const;

private:
    struct TWalk;
    void Clear();

    // Every name lives in one pool; a name is its offset there, up to the next NUL.
    std::string namePool_;
    std::vector<uint64_t> folderName_;
    std::vector<int32_t> folderParent_;
    std::vector<platform::TFileId> folderIds_;
    std::vector<uint64_t> fileName_;
    std::vector<int32_t> fileFolder_;
    std::vector<int64_t> fileSizes_;
    std::vector<TUnreadFolder> unread_;
    int32_t iterIndex_ = 0;
    int64_t currentSize_ = 0;
    int64_t totalSize_ = 0;
    bool namedLink_ = false;
    bool stopped_ = false;
    bool startNamed_ = false; // the start folder is the item the path names (no pattern)
};

// A symbolic link the user named, as a folder or as a file: never followed and never searched. A run reports each
// one ("PATH is a symbolic link: not followed") and leaves it alone.
struct TNamedLink {
    std::string Path; // as given to AddSearch or AddFile
    bool AsFolder = false;
};

// Gathers searches and single files and offers one iteration over all of them: every file of the first kept
// search in walk order, then the second, ..., then the single files in the order they were added.
class TDirSearchContainer {
public:
    // Runs a search and keeps it when it succeeded and found at least one file. A folder that is a symbolic link is
    // added to NamedLinks instead (false: nothing kept). The folders it could not read join UnreadFolders whether
    // or not it is kept.
    bool AddSearch(const std::string &folder, uint32_t excludeMask, bool recursive,
                   const TSearchOptions &options = {});
    // Registers one file that can be opened for reading (shared read); false, changing nothing, otherwise (why, when
    // given, says what the open met; EISDIR for a folder). A path whose last component is a symbolic link (to a file,
    // a folder, "." or nothing) is not opened: it is added to NamedLinks and the call returns true (registered,
    // though not a file of the iteration).
    bool AddFile(const std::string &path, platform::TResult *why = nullptr);
    std::string FirstFile();
    std::string NextFile();
    // For a run: opens the folder of the file NextFile (or FirstFile) returned last and gives the file's own name,
    // to be opened relative to the folder with O_NOFOLLOW. For a file of a search, TDirSearch::OpenFolderOf; for a
    // single file, the folder part of its path (links in it followed: the user named the file, not its folder).
    // EINVAL when no file is current.
    platform::TResult OpenCurrentFolder(platform::TFd &folder, std::string &name) const;
    // Where the file NextFile (or FirstFile) returned last is kept: OpenFolderAt opens its folder as
    // OpenCurrentFolder does, on any thread, while the container is not changed.
    struct TFileRef {
        const TDirSearch *Search = nullptr; // null for a single file
        int32_t Index = -1;
    };
    TFileRef CurrentRef() const;
    platform::TResult OpenFolderAt(const TFileRef &ref, platform::TFd &folder, std::string &name) const;
    // The full path of the file ref names, as the iteration gave it.
    std::string PathAt(const TFileRef &ref) const;
    // True when a path may come twice in the iteration: several searches or single files (a file named and the
    // folder it is in, folders inside each other). One search never lists a path twice.
    bool PathsMayRepeat() const { return searches_.size() + singleFiles_.size() > 1; }
    // The links the user named, in the order they were added.
    const std::vector<TNamedLink> &NamedLinks() const { return namedLinks_; }
    // The folders of all searches that could not be read, in the order met.
    const std::vector<TUnreadFolder> &UnreadFolders() const { return unread_; }

    int64_t CurrentSize() const { return currentSize_; }
    int32_t FileCount() const { return fileCount_; }
    int64_t TotalSize() const { return totalSize_; }
    int32_t SearchCount() const { return static_cast<int32_t>(searches_.size()); }

private:
    std::vector<std::pair<std::string, int64_t>> singleFiles_;
    std::vector<std::unique_ptr<TDirSearch>> searches_;
    std::vector<TNamedLink> namedLinks_;
    std::vector<TUnreadFolder> unread_;
    const TDirSearch *currentSearch_ = nullptr; // the search of the current file, null for a single file
    int32_t currentIndex_ = -1;                 // its index there, or in singleFiles_; -1 when none is current
    int32_t searchIndex_ = 0;
    int32_t iterIndex_ = 0;
    int64_t currentSize_ = 0;
    int32_t fileCount_ = 0;
    int64_t totalSize_ = 0;
};
