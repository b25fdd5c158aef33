// Directory search over the platform's folder listing.
#include "jobs/dirsearch.h"

#include "jobs/diskclear.h"

#include "platform/beneath.h"
#include "platform/dirlist.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/wildcard.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>

namespace {

// The longest path the system opens by name, its terminating NUL included (PATH_MAX).
constexpr size_t MaxPathLength = 4096;

// How a listing ended.
enum class TListing { Complete, NoMatch, Failed };

// Lists the folder reader has open, calling take(entry) for every entry whose name matches pattern, until take
// returns false. Complete when the listing reached the end of the entries (or take stopped it); NoMatch for a
// listing in which nothing matches ("." and ".." count as entries, as a Windows listing returns them); Failed, with
// failure, when the folder could not be read on. Folders are never filtered by attributes, so the listing need not
// lstat them.
template <typename F>
TListing ListMatching(platform::TDirReader &reader, const std::string &pattern, platform::TResult &failure, F &&take) {
    bool all = pattern == "*" || pattern == "*.*";
    bool matched = all || platform::MatchesMask(".", pattern) || platform::MatchesMask("..", pattern);
    platform::TDirEntry entry;
    for (;;) {
        bool atEnd = false;
        if (platform::TResult r = reader.Next(entry, atEnd, platform::TFolderDetail::TypeOnly); !r) {
            failure = r;
            return TListing::Failed;
        }
        if (atEnd) break;
        if (!all && !platform::MatchesMask(entry.Name, pattern)) continue;
        matched = true;
        if (!take(entry)) break;
    }
    return matched ? TListing::Complete : TListing::NoMatch;
}

} // namespace

bool TDirSearch::Search(const std::string &path, uint32_t excludeMask, bool recursive) {
    if (path.empty()) return false;
    std::string start;
    std::string pattern = "*.*";
    bool named = true;
    if (path.back() == '/') {
        start = path;
    } else if (platform::FolderExists(path)) {
        start = path + "/";
    } else {
        size_t slash = path.rfind('/');
        start = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        pattern = path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (start.empty()) start = "./";
        named = false;
    }
    Clear();
    startNamed_ = named;
    folderName_.push_back(namePool_.size());
    namePool_.append(start).push_back('\0');
    folderParent_.push_back(-1);

    // Depth-first walk. Each subfolder is opened beneath its parent's open folder, so no level costs a lookup of the
    // whole path, and a folder replaced by a link since it was listed is refused rather than followed. One reader
    // per depth is kept (a deque keeps them in place while it grows), so its buffer is allocated once per level.
    // Each folder's identity is taken from the descriptor it is listed through.
    // A folder that cannot be read (no permission, no descriptor left, a path too long to open by name, as the job
    // opens every file by its full path later) is left out and recorded; the rest of the tree is searched. Only a
    // listing that matches nothing, or a folder swapped for a link during the walk, voids the whole search.
    bool failed = false;
    std::deque<platform::TDirReader> levels(1);
    auto unread = [&](int32_t parent, const std::string &name, const platform::TResult &why) {
        unread_.push_back({FolderName(0) + RelativeFolder(parent) + name, why});
    };
    auto walk = [&](auto &&self, size_t depth, int32_t folderIndex, size_t pathLength) -> void {
        platform::TDirReader &reader = levels[depth];
        platform::TResult failure;
        TListing listed = ListMatching(reader, pattern, failure, [&](const platform::TDirEntry &entry) {
            if (entry.IsFolder) {
                if (!recursive) return !failed;
                folderName_.push_back(namePool_.size());
                namePool_.append(entry.Name).append("/").push_back('\0');
                folderParent_.push_back(folderIndex);
                int32_t index = FolderCount();
                size_t childLength = pathLength + entry.Name.size() + 1;
                if (levels.size() == depth + 1) levels.emplace_back();
                platform::TFd child;
                platform::TFileId id;
                platform::TResult opened =
                    childLength >= MaxPathLength
                        ? platform::ResultFromErrno(ENAMETOOLONG)
                        : platform::OpenBeneath(reader.Fd(), entry.Name, O_RDONLY | O_DIRECTORY, child);
                if (opened) opened = platform::IdentityOf(child.Get(), id);
                if (!opened && opened.Errno == ELOOP) {
                    failed = true;
                    return false;
                }
                if (!opened) {
                    namePool_.resize(folderName_.back());
                    folderName_.pop_back();
                    folderParent_.pop_back();
                    unread(folderIndex, entry.Name + "/", opened);
                    return true;
                }
                folderIds_.push_back(id);
                levels[depth + 1].Adopt(child.Release());
                self(self, depth + 1, index, childLength);
                levels[depth + 1].Close();
                return !failed;
            }
            // Working files of other runs (and of this program's own earlier runs) are never sources.
            if ((entry.Attributes & excludeMask) == 0 && !platform::IsWorkingFileName(entry.Name) &&
                entry.Name != DiskClearFileName) {
                fileName_.push_back(namePool_.size());
                namePool_.append(entry.Name).push_back('\0');
                fileFolder_.push_back(folderIndex);
                fileSizes_.push_back(static_cast<int64_t>(entry.Size));
                totalSize_ += static_cast<int64_t>(entry.Size);
            }
            return !failed;
        });
        if (listed == TListing::NoMatch) failed = true;
        if (listed == TListing::Failed) unread(folderIndex, "", failure);
    };
    platform::TFd root;
    platform::TFileId rootId;
    platform::TResult opened =
        platform::OpenNamedFolder(start, root, named ? platform::TLastLink::Refuse : platform::TLastLink::Follow);
    if (opened) opened = platform::IdentityOf(root.Get(), rootId);
    if (opened) {
        folderIds_.push_back(rootId);
        levels[0].Adopt(root.Release());
        walk(walk, 0, 0, start.size());
    } else {
        failed = true;
    }
    if (failed) {
        Clear();
        namedLink_ = named && opened.Errno == ELOOP;
        // A start folder that exists but cannot be read is as much a folder left out as any below it.
        if (!opened && opened.Class != platform::TErrorClass::NotFound && !namedLink_)
            unread_.push_back({start, opened});
        return false;
    }
    namePool_.shrink_to_fit();
    return true;
}

void TDirSearch::Clear() {
    namePool_.clear();
    folderName_.clear();
    folderParent_.clear();
    folderIds_.clear();
    fileName_.clear();
    fileFolder_.clear();
    fileSizes_.clear();
    unread_.clear();
    totalSize_ = 0;
    iterIndex_ = 0;
    currentSize_ = 0;
    namedLink_ = false;
}

std::string TDirSearch::FolderName(int32_t index) const {
    return std::string(namePool_.c_str() + folderName_[index]);
}

std::string TDirSearch::FileName(int32_t index) const {
    return std::string(namePool_.c_str() + fileName_[index]);
}

std::string TDirSearch::FilePath(int32_t index) const {
    // Walk the parent chain upwards, then join the names from the start folder down.
    const char *parts[4096];
    size_t count = 0;
    size_t length = 0;
    for (int32_t f = fileFolder_[index]; f >= 0 && count < 4096; f = folderParent_[f]) {
        parts[count] = namePool_.c_str() + folderName_[f];
        length += std::char_traits<char>::length(parts[count]);
        ++count;
    }
    const char *name = namePool_.c_str() + fileName_[index];
    std::string path;
    path.reserve(length + std::char_traits<char>::length(name));
    while (count > 0)
        path.append(parts[--count]);
    path.append(name);
    return path;
}

std::string TDirSearch::RelativeFolder(int32_t index) const {
    std::string path;
    for (int32_t f = index; f > 0; f = folderParent_[f])
        path.insert(0, namePool_.c_str() + folderName_[f]);
    return path;
}

platform::TResult TDirSearch::OpenFolderOf(int32_t index, platform::TFd &folder) const {
    folder.Reset();
    if (index < 0 || index >= FileCount()) return platform::ResultFromErrno(EINVAL);
    platform::TFd root;
    if (platform::TResult r = platform::OpenNamedFolder(
            FolderName(0), root, startNamed_ ? platform::TLastLink::Refuse : platform::TLastLink::Follow);
        !r)
        return r;
    platform::TFileId id;
    if (platform::TResult r = platform::IdentityOf(root.Get(), id); !r) return r;
    if (!(id == folderIds_[0])) return platform::ResultFromErrno(ESTALE);
    // Down from the start folder one folder at a time, each checked against its listing.
    int32_t chain[4096];
    size_t depth = 0;
    for (int32_t f = fileFolder_[index]; f > 0 && depth < 4096; f = folderParent_[f])
        chain[depth++] = f;
    while (depth > 0) {
        int32_t f = chain[--depth];
        platform::TFd next;
        if (platform::TResult r = platform::OpenListedFolder(root.Get(), FolderName(f), folderIds_[f], next); !r)
            return r;
        root = std::move(next);
    }
    folder = std::move(root);
    return platform::Success();
}

std::string TDirSearch::FirstFile() {
    iterIndex_ = 0;
    return NextFile();
}

std::string TDirSearch::NextFile() {
    if (iterIndex_ < FileCount()) {
        currentSize_ = fileSizes_[iterIndex_];
        return FilePath(iterIndex_++);
    }
    currentSize_ = 0;
    return "";
}

bool TDirSearchContainer::AddSearch(const std::string &folder, uint32_t excludeMask, bool recursive) {
    auto search = std::make_unique<TDirSearch>();
    const bool searched = search->Search(folder, excludeMask, recursive);
    unread_.insert(unread_.end(), search->UnreadFolders().begin(), search->UnreadFolders().end());
    if (!searched || search->FileCount() == 0) {
        if (search->IsNamedLink()) namedLinks_.push_back({folder, true});
        return false;
    }
    fileCount_ += search->FileCount();
    totalSize_ += search->TotalSize();
    searches_.push_back(std::move(search));
    return true;
}

bool TDirSearchContainer::AddFile(const std::string &path, platform::TResult *why) {
    platform::TResult ignored;
    platform::TResult &result = why ? *why : ignored;
    result = platform::ResultFromErrno(ENOENT);
    if (path.empty()) return false;
    if (platform::IsNamedLink(path)) {
        namedLinks_.push_back({path, false});
        result = platform::Success();
        return true;
    }
    if (platform::FolderExists(path)) {
        result = platform::ResultFromErrno(EISDIR);
        return false;
    }
    platform::TFile file;
    uint64_t fileSize = 0;
    result = platform::TFile::OpenRead(path, file, platform::OpenNoFlags);
    if (result) result = file.Size(fileSize);
    if (!result) return false;
    file.Close();
    auto size = static_cast<int64_t>(fileSize);
    totalSize_ += size;
    ++fileCount_;
    singleFiles_.emplace_back(path, size);
    return true;
}

std::string TDirSearchContainer::FirstFile() {
    searchIndex_ = 0;
    iterIndex_ = 0;
    return NextFile();
}

std::string TDirSearchContainer::NextFile() {
    while (searchIndex_ < SearchCount()) {
        TDirSearch &s = *searches_[searchIndex_];
        if (iterIndex_ < s.FileCount()) {
            std::string path = iterIndex_ == 0 ? s.FirstFile() : s.NextFile();
            currentSize_ = s.CurrentSize();
            currentSearch_ = &s;
            currentIndex_ = iterIndex_++;
            return path;
        }
        ++searchIndex_;
        if (searchIndex_ < SearchCount()) {
            TDirSearch &next = *searches_[searchIndex_];
            std::string path = next.FirstFile();
            currentSize_ = next.CurrentSize();
            currentSearch_ = &next;
            currentIndex_ = 0;
            iterIndex_ = 1;
            return path;
        }
        iterIndex_ = 0;
    }
    currentSearch_ = nullptr;
    if (iterIndex_ < static_cast<int32_t>(singleFiles_.size())) {
        currentIndex_ = iterIndex_;
        const auto &entry = singleFiles_[iterIndex_++];
        currentSize_ = entry.second;
        return entry.first;
    }
    currentIndex_ = -1;
    currentSize_ = 0;
    return "";
}

platform::TResult TDirSearchContainer::OpenCurrentFolder(platform::TFd &folder, std::string &name) const {
    folder.Reset();
    name.clear();
    if (currentIndex_ < 0) return platform::ResultFromErrno(EINVAL);
    if (currentSearch_ != nullptr) {
        name = currentSearch_->FileName(currentIndex_);
        return currentSearch_->OpenFolderOf(currentIndex_, folder);
    }
    const std::string &path = singleFiles_[currentIndex_].first;
    size_t slash = path.rfind('/');
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    return platform::OpenNamedFolder(parent, folder, platform::TLastLink::Follow);
}
