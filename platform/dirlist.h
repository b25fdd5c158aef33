// Directory listing: the entries of one folder in the order the OS returns them, "." and ".." left out.
#pragma once

#include "platform/fsops.h"
#include "platform/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a folder, as lstat (fstatat AT_SYMLINK_NOFOLLOW) sees it.
struct TDirEntry {
    std::string Name;        // the entry's name, without folder
    uint32_t Attributes = 0; // AttrReadOnly ... AttrArchive (see fsops.h)
    uint64_t Size = 0;
    uint64_t WriteTime = 0; // FILETIME
    bool IsFolder = false;  // a real folder (a link to a folder is IsLink)
    bool IsLink = false;
};

// How much Next tells about a folder entry.
enum class TFolderDetail {
    Full,     // every entry is lstat'ed: folders get their attributes and time like any other entry
    TypeOnly, // a folder the listing itself marks as one is not lstat'ed: IsFolder, Attributes AttrDirectory (and
              // AttrHidden by its name) only, Size and WriteTime 0. Entries of unknown type are lstat'ed as in Full.
              // For walks that never look at folders' attributes.
};

// Reads one folder entry by entry. Move-only; closes the folder when destroyed.
class TDirReader {
public:
    TDirReader() = default;
    ~TDirReader();
    TDirReader(TDirReader &&other) noexcept;
    TDirReader &operator=(TDirReader &&other) noexcept;
    TDirReader(const TDirReader &) = delete;
    TDirReader &operator=(const TDirReader &) = delete;

    // Opens a folder for listing (a final link to a folder is followed, as a listing of "link/" would).
    TResult Open(const std::string &folder);
    // Opens the subfolder name of the folder parent lists, relative to parent's open folder (no path lookup from
    // the root). A link is never followed: a name that is a link, or no longer a folder, fails.
    TResult OpenAt(const TDirReader &parent, const std::string &name);
    // Takes over fd, a folder opened for reading (O_RDONLY | O_DIRECTORY), for listing; it is closed with the reader.
    void Adopt(int fd);
    // The open folder's descriptor (-1 when closed), for opening entries relative to it; the reader keeps it.
    int Fd() const { return Fd_; }
    // Gives the open folder's descriptor up to the caller without closing it; the reader is then closed (its buffer
    // kept for the next folder).
    int Release();
    // The next entry. At the end: success and atEnd true. A failure (reading the folder) is an error result,
    // distinct from the end. An entry that vanishes between listing and lstat is skipped.
    TResult Next(TDirEntry &entry, bool &atEnd, TFolderDetail detail = TFolderDetail::Full);
    // The next entry's name as the listing gives it, without looking the entry up: name stays valid until the next
    // call; isFolder is true when the listing itself marks the entry as a real folder (false when it does not say,
    // see IgnoreListedTypes). End and failure as for Next.
    TResult NextName(std::string_view &name, bool &isFolder, bool &atEnd);
    void Close();
    bool IsOpen() const { return Fd_ >= 0; }

private:
    TResult Fill();

    int Fd_ = -1;
    std::unique_ptr<char[]> Buffer_; // raw entries as the kernel returns them
    size_t Used_ = 0;                // bytes of Buffer_ filled by the last read
    size_t Pos_ = 0;                 // offset of the next entry in Buffer_
    uint64_t Reads_ = 0;             // reads of the open folder so far
};

// entry as lstat sees the entry name of the folder dirFd is open on (entry.Name is left alone). Not found (ENOENT)
// when it is gone.
TResult ReadEntryDetails(int dirFd, const char *name, TDirEntry &entry);

// All entries of a folder (appended to entries, OS order). Stops at the first failure and reports it.
TResult ListFolder(const std::string &folder, std::vector<TDirEntry> &entries);

// For tests: act as if the file system reported no entry types (as some do), so that every entry is lstat'ed.
// Process-wide.
void IgnoreListedTypes(bool ignore);

} // namespace platform
