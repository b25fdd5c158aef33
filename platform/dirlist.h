// Directory listing: the entries of one folder in the order the OS returns them, "." and ".." left out.
#pragma once

#include "platform/fsops.h"
#include "platform/result.h"

#include <cstdint>
#include <string>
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
    // The next entry. At the end: success and atEnd true. A failure (reading the folder) is an error result,
    // distinct from the end. An entry that vanishes between listing and lstat is skipped.
    TResult Next(TDirEntry &entry, bool &atEnd);
    void Close();
    bool IsOpen() const { return Dir_ != nullptr; }

private:
    void *Dir_ = nullptr; // DIR*
};

// All entries of a folder (appended to entries, OS order). Stops at the first failure and reports it.
TResult ListFolder(const std::string &folder, std::vector<TDirEntry> &entries);

} // namespace platform
