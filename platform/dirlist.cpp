/*
 * Reads a folder in batches with getdents64 and hands out its entries one at a time. Fill loads a
 * batch, NextName steps through its records and refills when they are used up, and Next adds the
 * details by fstatat relative to the open folder, unless the listed type is enough. A name from
 * NextName points into the buffer, so it holds only until a later call refills it. ListFolder runs
 * this loop to the end.
 */
#include "platform/dirlist.h"

#include "platform/faults.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Large enough for a folder of about a thousand entries in one read.
constexpr size_t BufferSize = 32 * 1024;

std::atomic<bool> ignoreTypes{false};

bool IsDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// AttributesFromMode for an entry name (no folder part, never "." or ".."), without building strings.
uint32_t EntryAttributes(const char *name, mode_t mode) {
    uint32_t attributes = name[0] == '.' ? AttrHidden : 0;
    if (S_ISDIR(mode))
        attributes |= AttrDirectory;
    else if (S_ISREG(mode))
        attributes |= AttrArchive;
    else
        attributes |= AttrSystem;
    // Judged by the owner's write bit alone, whoever is running: 0444 is read-only, 0644 is not.
    // Links and devices never get the flag.
    if ((S_ISDIR(mode) || S_ISREG(mode)) && !(mode & S_IWUSR)) attributes |= AttrReadOnly;
    return attributes;
}

} // namespace

// While set, NextName reports no entry as a folder, so Next takes the type of each one from
// fstatat, as on file systems that list no types.
void IgnoreListedTypes(bool ignore) {
    ignoreTypes.store(ignore, std::memory_order_relaxed);
}

TDirReader::~TDirReader() {
    Close();
}

// The source is left with descriptor -1, so its destructor closes nothing and the descriptor has
// one owner.
TDirReader::TDirReader(TDirReader &&other) noexcept
    : Fd_(std::exchange(other.Fd_, -1)), Buffer_(std::move(other.Buffer_)), Used_(std::exchange(other.Used_, 0)),
      Pos_(std::exchange(other.Pos_, 0)), Reads_(std::exchange(other.Reads_, 0)) {}

TDirReader &TDirReader::operator=(TDirReader &&other) noexcept {
    if (this != &other) {
        Close();
        Fd_ = std::exchange(other.Fd_, -1);
        Buffer_ = std::move(other.Buffer_);
        Used_ = std::exchange(other.Used_, 0);
        Pos_ = std::exchange(other.Pos_, 0);
        Reads_ = std::exchange(other.Reads_, 0);
    }
    return *this;
}

TResult TDirReader::Open(const std::string &folder) {
    // Closing comes first, so a failed open leaves the reader closed, not on its former folder.
    Close();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastErrnoResult();
    Fd_ = fd;
    return Success();
}

TResult TDirReader::OpenAt(const TDirReader &parent, const std::string &name) {
    // Must precede Close, which would close the very descriptor that openat is to start from.
    if (&parent == this) return ResultFromErrno(EINVAL);
    Close();
    if (parent.Fd_ < 0) return ResultFromErrno(EBADF);
    // O_NOFOLLOW makes the open fail if name has become a link since it was listed.
    int fd = openat(parent.Fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastErrnoResult();
    Fd_ = fd;
    return Success();
}

// Takes over ownership of fd: Close or the destructor closes it, unless Release hands it out
// first.
void TDirReader::Adopt(int fd) {
    Close();
    Fd_ = fd;
}

TResult TDirReader::Fill() {
    if (!Buffer_) Buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
    // The first read after opening has index 0, and a failed one counts too. On failure Used_ and
    // Pos_ stay as they are, so the next call tries to fill again.
    if (int err = CheckPoint(TFaultPoint::FolderRead, Reads_++); err != 0) return ResultFromErrno(err);
    ssize_t got;
    do {
        got = getdents64(Fd_, Buffer_.get(), BufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return LastErrnoResult();
    Used_ = static_cast<size_t>(got);
    Pos_ = 0;
    return Success();
}

int TDirReader::Release() {
    // Taken out before Close, which then resets the position but leaves the returned descriptor
    // open.
    int fd = std::exchange(Fd_, -1);
    Close();
    return fd;
}

TResult TDirReader::NextName(std::string_view &name, bool &isFolder, bool &atEnd) {
    atEnd = false;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    for (;;) {
        if (Pos_ >= Used_) {
            if (TResult r = Fill(); !r) return r;
            if (Used_ == 0) {
                atEnd = true;
                return Success();
            }
        }
        const auto *d = reinterpret_cast<const struct dirent64 *>(Buffer_.get() + Pos_);
        // Records vary in length: one of 24 bytes at 0 puts the next at 24. Stepping before the
        // dot test keeps the continue from meeting the same record again.
        Pos_ += d->d_reclen;
        if (IsDotOrDotDot(d->d_name)) continue;
        name = d->d_name;
        // False means only "not known to be a folder": it also covers DT_UNKNOWN.
        isFolder = d->d_type == DT_DIR && !ignoreTypes.load(std::memory_order_relaxed);
        return Success();
    }
}

TResult ReadEntryDetails(int dirFd, const char *name, TDirEntry &entry) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrnoResult();
    entry.IsFolder = S_ISDIR(st.st_mode);
    entry.IsLink = S_ISLNK(st.st_mode);
    // A link is described itself, not its target, so its size is the length of the target path.
    entry.Size = entry.IsFolder ? 0 : static_cast<uint64_t>(st.st_size);
    entry.WriteTime = TimespecToFileTime(st.st_mtim);
    entry.Attributes = EntryAttributes(name, st.st_mode);
    return Success();
}

TResult TDirReader::Next(TDirEntry &entry, bool &atEnd, TFolderDetail detail) {
    for (;;) {
        std::string_view name;
        bool isFolder = false;
        if (TResult r = NextName(name, isFolder, atEnd); !r || atEnd) return r;
        // Saves the fstatat for folders. The mode is then unknown, so AttrReadOnly is never set
        // here and the time stays 0.
        if (detail == TFolderDetail::TypeOnly && isFolder) {
            entry.Name = name;
            entry.IsFolder = true;
            entry.IsLink = false;
            entry.Size = 0;
            entry.WriteTime = 0;
            entry.Attributes = AttrDirectory | (name[0] == '.' ? AttrHidden : 0);
            return Success();
        }
        // name ends in the NUL of the listed entry.
        if (TResult r = ReadEntryDetails(Fd_, name.data(), entry); !r) {
            if (r.Errno == ENOENT) continue; // removed since the listing was read
            // The position is already past this entry, so a caller may go on with the next one.
            return r;
        }
        entry.Name = name;
        return Success();
    }
}

// Buffer_ is kept, so a reader opened again reuses it.
void TDirReader::Close() {
    if (Fd_ >= 0) close(Fd_);
    Fd_ = -1;
    Used_ = 0;
    Pos_ = 0;
    Reads_ = 0;
}

// Appends without clearing entries first; after an error those read so far remain in it.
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
