// File-system operations by path: existence, delete, rename, folders, entry information, attributes, times, copy.
// None of them follows a symbolic link unless it says so.
#pragma once

#include "platform/beneath.h"
#include "platform/result.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Attribute bits as the program knows them (the Windows values):
inline constexpr uint32_t AttrReadOnly = 0x01;  // the owner may not write
inline constexpr uint32_t AttrHidden = 0x02;    // the name starts with '.' (read only; cannot be set or cleared)
inline constexpr uint32_t AttrSystem = 0x04;    // neither a regular file nor a folder (link, FIFO, socket, device)
inline constexpr uint32_t AttrDirectory = 0x10; // a folder
inline constexpr uint32_t AttrArchive = 0x20;   // every regular file carries it
inline constexpr uint32_t AttrNormal = 0x80;    // "no attributes" as a request to SetAttributes (clears read-only)
inline constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu; // GetAttributes' failure value

// Windows FILETIME (100 ns units since 1601-01-01 UTC) <-> timespec. Times before 1601 give 0.
uint64_t TimespecToFileTime(const struct timespec &ts);
struct timespec FileTimeToTimespec(uint64_t fileTime);
// The current time as a FILETIME.
uint64_t NowFileTime();

// What lstat tells about one entry.
struct TEntryInfo {
    uint64_t Size = 0;         // bytes (0 for folders)
    uint32_t Attributes = 0;   // the bits above
    uint64_t WriteTime = 0;    // modification time, FILETIME
    uint64_t AccessTime = 0;   // FILETIME
    uint64_t CreationTime = 0; // birth time where known, else the modification time, FILETIME
    bool IsFolder = false;     // a real folder (a link to a folder is IsLink, not IsFolder)
    bool IsLink = false;       // a symbolic link
    bool IsRegular = false;    // a regular file
    unsigned Mode = 0;         // st_mode
};

// Attribute bits for a name and an lstat mode (hidden comes from the name's last component).
uint32_t AttributesFromMode(const std::string &name, unsigned mode);

// Entry information without following a final link.
TResult GetEntryInfo(const std::string &path, TEntryInfo &info);
// True when path names an entry that is not a folder (a link counts, even a dangling one).
bool FileExists(const std::string &path);
// True when path names a folder (following links, as a shell would).
bool FolderExists(const std::string &path);
// True when anything exists under the name (lstat).
bool EntryExists(const std::string &path);

// Removes a file; a link is removed itself, never its target. A folder is refused (class Other, EISDIR).
TResult DeleteFile(const std::string &path);
// Renames from to to. With replace an existing to is replaced atomically; without it an existing to fails with
// EEXIST (renameat2 RENAME_NOREPLACE, or link+unlink where the file system lacks it).
TResult RenameFile(const std::string &from, const std::string &to, bool replace = true);
// Renames with renameat2 RENAME_NOREPLACE only: an existing to fails with EEXIST; a file system that refuses the
// flag fails with EINVAL (nothing renamed, no other way tried).
TResult RenameNoReplace(const std::string &from, const std::string &to);
// Moves a file or folder to to, which must not exist (EEXIST otherwise). Within one volume this is a rename; a
// regular file moves to another volume by a complete copy (CopyFile) followed by deleting the source, so a failure
// leaves the source in place. A folder or a link cannot move between volumes (EXDEV, class Other).
TResult MoveFile(const std::string &from, const std::string &to);
// Creates one folder (the parent must exist).
TResult CreateFolder(const std::string &path, unsigned mode = 0777);
// Removes an empty folder.
TResult RemoveFolder(const std::string &path);
// fsync of a folder, so that renames and creations in it survive a crash.
TResult SyncFolder(const std::string &path);
// fsync of the folder that holds path (its folder part, or the current folder).
TResult SyncParentFolder(const std::string &path);

// The same operations on names in the folder dirFd is open on (AT_FDCWD: names as paths), for a run that holds its
// folder open; they pass the same fault checks as the path forms.
TResult DeleteAt(int dirFd, const std::string &name);
TResult RenameFileAt(int dirFd, const std::string &from, const std::string &to, bool replace = true);
TResult RenameNoReplaceAt(int dirFd, const std::string &from, const std::string &to);
// fsync of the folder fd is open on.
TResult SyncFolderFd(int fd);
// syncfs of the file system fd is on: everything written there reaches the disk, names included. It reports the
// write-back errors of that file system since fd was opened (Linux 5.8 on), so a caller that makes many files durable
// at once opens fd before their writes. Passes the fault seam as a sync.
TResult SyncFileSystemFd(int fd);
// A new descriptor of the folder fd is open on (a fresh open of ".", not a duplicate): what SyncFileSystemFd is
// given, so that it reports the errors of writes made after this open.
TResult ReopenFolder(int fd, TFd &folder);
// True when the file system fd is on needs its files synced one by one: network file systems and FUSE, where a
// sync of the whole file system is not passed on to the server, or not faithfully.
bool SyncsPerFile(int fd);
// The bytes the user may still write on the file system of fd (fstatvfs), -1 when it cannot be read.
int64_t FreeBytesOf(int fd);
// Sets the permission bits (mode & 07777) of name, never through a link (a link is refused).
TResult SetModeAt(int dirFd, const std::string &name, unsigned mode);

// ".~<kind>" and 12 hex digits from the kernel's random source, for a working name beside a file. False when the
// random source failed (the digits it did not give are then zeros).
bool RandomNameSuffix(const char *kind, std::string &suffix);

// True when both paths name one and the same existing entry (device and inode, links followed), however they are
// spelled.
bool SameEntry(const std::string &a, const std::string &b);

// path made absolute against the current folder and cleaned lexically: empty and "." components dropped, ".."
// takes back one component (never above "/"); links are not resolved. A trailing '/' on a folder path is kept.
std::string AbsolutePath(const std::string &path);
// The current folder with a trailing '/'; empty on failure.
std::string GetCurrentFolder();
TResult SetCurrentFolder(const std::string &path);
// The temporary folder ($TMPDIR when it is an existing folder, else /tmp) with a trailing '/'.
std::string TempFolder();

// The attribute bits of an entry (lstat), or InvalidAttributes when it cannot be read.
uint32_t GetAttributes(const std::string &path);
// Applies attributes as far as Linux allows: read-only set clears every write bit; read-only clear (including
// AttrNormal or 0) gives the owner write permission back. Hidden, system, archive and directory are ignored. A link
// is left alone (success, nothing changed).
TResult SetAttributes(const std::string &path, uint32_t attributes);
// The same for the regular file or folder fd is open on.
TResult SetAttributesOf(int fd, uint32_t attributes);

// Times of an entry as FILETIMEs (not following a final link); see TFile::GetTimes.
TResult GetFileTimes(const std::string &path, uint64_t &creation, uint64_t &access, uint64_t &write);
// Sets access and modification time (0 leaves that one alone); creation is not settable and is ignored. Does not
// follow a final link.
TResult SetFileTimes(const std::string &path, uint64_t creation, uint64_t access, uint64_t write);

// Copies a regular file's content, permission bits and modification time to to. With failIfExists an existing to
// fails with EEXIST; otherwise it is replaced (never written through a link) after the copy is complete: the copy
// goes to a temporary name beside to and is renamed over it, so to never holds a partial copy. The source is read
// like TFile::OpenRead reads it (shared read, a link followed). A failure to sync the folder after the rename is
// reported (the copy then stays under to, but might not survive a crash).
TResult CopyFile(const std::string &from, const std::string &to, bool failIfExists);

} // namespace platform
