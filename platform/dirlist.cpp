#include "platform/dirlist.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

TDirReader::~TDirReader() {
    Close();
}

TDirReader::TDirReader(TDirReader &&other) noexcept : Dir_(std::exchange(other.Dir_, nullptr)) {}

TDirReader &TDirReader::operator=(TDirReader &&other) noexcept {
    if (this != &other) {
        Close();
        Dir_ = std::exchange(other.Dir_, nullptr);
    }
    return *this;
}

TResult TDirReader::Open(const std::string &folder) {
    Close();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastErrnoResult();
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        int err = errno;
        close(fd);
        return ResultFromErrno(err);
    }
    Dir_ = dir;
    return Success();
}

TResult TDirReader::Next(TDirEntry &entry, bool &atEnd) {
    atEnd = false;
    auto *dir = static_cast<DIR *>(Dir_);
    if (dir == nullptr) return ResultFromErrno(EBADF);
    for (;;) {
        errno = 0;
        struct dirent *d = readdir(dir);
        if (d == nullptr) {
            if (errno != 0) return LastErrnoResult();
            atEnd = true;
            return Success();
        }
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // removed since the listing was read
            return LastErrnoResult();
        }
        entry.Name = name;
        entry.IsFolder = S_ISDIR(st.st_mode);
        entry.IsLink = S_ISLNK(st.st_mode);
        entry.Size = entry.IsFolder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.WriteTime = TimespecToFileTime(st.st_mtim);
        entry.Attributes = AttributesFromMode(entry.Name, st.st_mode);
        return Success();
    }
}

void TDirReader::Close() {
    if (Dir_ != nullptr) closedir(static_cast<DIR *>(Dir_));
    Dir_ = nullptr;
}

TResult ListFolder(const std::string &folder, std::vector<TDirEntry> &entries) {
    TDirReader reader;
    if (TResult r = reader.Open(folder); !r) return r;
    for (;;) {
        TDirEntry entry;
        bool atEnd = false;
        if (TResult r = reader.Next(entry, atEnd); !r) return r;
        if (atEnd) return Success();
        entries.push_back(std::move(entry));
    }
}

} // namespace platform
