// Directory search over the platform's folder listing.
#include "jobs/dirsearch.h"

#include "jobs/diskclear.h"

#include "platform/beneath.h"
#include "platform/dirlist.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/wildcard.h"
#include "platform/workers.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

// The longest path the system opens by name, its terminating NUL included (PATH_MAX).
constexpr size_t MaxPathLength = 4096;

// Entries of a folder looked up as one piece of work: a larger folder's are shared out in pieces of this size.
constexpr size_t PartSize = 1024;

// How a folder's listing ended.
enum class TListing { Complete, NoMatch, Failed };

// What looking an entry up gave.
struct TLookedUp {
    platform::TResult Result;
    uint32_t Attributes = 0;
    bool IsFolder = false;
    uint64_t Size = 0;
};

struct TFolderJob;

// A run of entries of one folder, in listing order, and what looking them up gave.
struct TEntryPart {
    TFolderJob *Owner = nullptr; // the job whose Outstanding counts it while it is shared out
    int Folder = -1;             // the listed folder, open while the part exists
    std::string Names;           // each ending in NUL
    std::vector<uint32_t> Name;  // offsets in Names
    std::vector<bool> Listed;    // the listing itself marks the entry as a folder
    std::vector<TLookedUp> Looked;
};

// One entry of a folder's listing that the walk keeps, in listing order: a file (Child -1) or a subfolder.
struct TListedItem {
    uint32_t Name = 0;  // offset of its name in the job's Names
    int32_t Child = -1; // index of the subfolder's job in Children
    int64_t Size = 0;
};

// A folder open for opening its subfolders beneath it. It holds its parent open too: a folder stays open as long as
// a folder below it is still to be opened, as in a recursive walk.
struct TOpenFolder {
    platform::TFd Fd;
    std::shared_ptr<TOpenFolder> Parent;
};

// One folder to open and list, and what its listing gave. A job is listed once, by whichever thread takes it
// first; the walk on the calling thread takes the results in, in walk order.
struct TFolderJob {
    std::shared_ptr<TOpenFolder> Parent; // the open folder it is opened beneath (the start folder: itself, open)
    std::string Name;                    // its own name in Parent ("" for the start folder)
    size_t PathLength = 0;               // of its full path, the final "/" included
    bool Taken = false;                  // guarded by the walk's mutex
    bool Done = false;                   // guarded by the walk's mutex

    platform::TResult Opened;
    platform::TFileId Id;
    std::string Names; // the kept entries' names, each ending in NUL
    std::vector<TListedItem> Items;
    std::vector<std::shared_ptr<TFolderJob>> Children;
    TListing End = TListing::Complete;
    platform::TResult Failure;        // what ended a Failed listing
    std::atomic<int> Outstanding{0}; // parts of its entries other threads still look up
};

bool IsDescriptorShortage(const platform::TResult &r) {
    return r.Errno == EMFILE || r.Errno == ENFILE;
}

} // namespace

// The walk of one Search. Folders are listed as jobs by a pool of threads, the calling thread among them; the
// calling thread takes the listings in depth first, each in its own order, and lists a folder itself when no other
// thread has started it, so the stores fill exactly as a walk on one thread fills them.
//
// Descriptors: a listed folder stays open while a folder below it is still to be opened, so every folder is opened
// with all the folders above it open, as in a recursive walk, and on one thread with nothing else: a descriptor
// shortage leaves out the folder a recursive walk leaves out. On several threads more are open at a time, so a
// shortage comes no later; it ends the walk there, and the search starts over on one thread.
struct TDirSearch::TWalk {
    TDirSearch &Search;
    std::string Pattern;
    bool All = false;       // the pattern matches every name
    bool DotsMatch = false; // "." or ".." matches it: a Windows listing returns them, so the listing matched
    uint32_t ExcludeMask = 0;
    bool Recursive = true;
    int Threads = 1;
    const std::function<bool()> &Stop;

    std::mutex Mutex;
    std::condition_variable WorkReady;                // for the pool
    std::condition_variable JobDone;                  // for the calling thread
    std::condition_variable PartsDone;                // for a thread whose folder's parts are looked up elsewhere
    std::vector<std::shared_ptr<TFolderJob>> Pending; // a stack: the folders found last are listed first
    std::deque<std::shared_ptr<TEntryPart>> Parts;    // shared out, to be looked up (before any folder)
    const TFolderJob *Awaited = nullptr;              // the job the calling thread waits for
    bool Closing = false;
    std::vector<std::thread> Pool;
    bool PoolStarted = false; // set by the calling thread before any other exists

    std::atomic<bool> Abort{false};    // the search is void or stopped: list nothing more
    std::atomic<bool> Shortage{false}; // ... because descriptors ran short on several threads
    bool Stopped = false;

    TWalk(TDirSearch &search, const std::string &pattern, uint32_t mask, bool recursive, int threads,
          const std::function<bool()> &stop)
        : Search(search), Pattern(pattern), ExcludeMask(mask), Recursive(recursive), Threads(threads), Stop(stop) {
        All = Pattern == "*" || Pattern == "*.*";
        DotsMatch = platform::MatchesMask(".", Pattern) || platform::MatchesMask("..", Pattern);
    }
    TWalk(const TWalk &) = delete;
    TWalk &operator=(const TWalk &) = delete;

    ~TWalk() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Closing = true;
        }
        WorkReady.notify_all();
        for (std::thread &t : Pool)
            t.join();
    }

    // Walks the tree below the start folder, open on root. False when the search is void or stopped.
    bool Run(platform::TFd root, const platform::TFileId &rootId) {
        platform::TDirReader reader;
        TFolderJob start;
        start.Parent = std::make_shared<TOpenFolder>();
        start.Parent->Fd = std::move(root);
        start.Id = rootId;
        start.PathLength = Search.FolderName(0).size();
        List(start, reader);
        if (Threads > 1 && !start.Children.empty() && !Abort.load()) {
            Publish(start);
            StartPool();
        }
        if (!Abort.load()) Merge(start, 0, reader);
        return !Abort.load();
    }

    // On the calling thread, once: workers are started only for a walk that has work to share.
    void StartPool() {
        if (PoolStarted) return;
        PoolStarted = true;
        for (int i = 1; i < Threads; ++i) {
            try {
                Pool.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                break; // no more threads to be had: those there are (the calling one at least) do the work
            }
        }
    }

    void Work() {
        platform::TDirReader reader; // one listing buffer per thread
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            WorkReady.wait(lock, [&] { return Closing || !Parts.empty() || !Pending.empty(); });
            if (HelpWithPart(lock)) continue;
            if (HelpWithFolder(lock, reader)) continue;
            if (Closing) return;
        }
    }

    // With the lock held: looks up one shared-out part, if there is one (the lock is let go meanwhile).
    bool HelpWithPart(std::unique_lock<std::mutex> &lock) {
        if (Parts.empty()) return false;
        std::shared_ptr<TEntryPart> part = std::move(Parts.front());
        Parts.pop_front();
        lock.unlock();
        LookUp(*part);
        TFolderJob *owner = part->Owner;
        part.reset();
        if (owner->Outstanding.fetch_sub(1) == 1) {
            lock.lock(); // the owner waits under the lock: it sees the count, or is woken
            PartsDone.notify_all();
            return true;
        }
        lock.lock();
        return true;
    }

    // With the lock held: lists one pending folder no thread has taken, if there is one.
    bool HelpWithFolder(std::unique_lock<std::mutex> &lock, platform::TDirReader &reader) {
        std::shared_ptr<TFolderJob> job;
        while (!Pending.empty() && !job) {
            job = std::move(Pending.back());
            Pending.pop_back();
            if (job->Taken) job.reset();
        }
        if (!job) return false;
        job->Taken = true;
        lock.unlock();
        List(*job, reader);
        Finish(*job);
        lock.lock();
        return true;
    }

    // Offers the job's subfolders to the pool, the first on top.
    void Publish(const TFolderJob &job) {
        if (job.Children.empty()) return;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            for (auto it = job.Children.rbegin(); it != job.Children.rend(); ++it)
                Pending.push_back(*it);
        }
        if (job.Children.size() == 1)
            WorkReady.notify_one();
        else
            WorkReady.notify_all();
    }

    void Finish(TFolderJob &job) {
        if (Threads > 1) Publish(job);
        bool awaited;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            job.Done = true;
            awaited = Awaited == &job;
        }
        if (awaited) JobDone.notify_one();
    }

    // On the calling thread: the job's listing, made here when no other thread has taken it. While another thread
    // lists it, this one does other pending work rather than wait idle.
    void Await(TFolderJob &job, platform::TDirReader &reader) {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!job.Done) {
            if (!job.Taken) {
                job.Taken = true;
                lock.unlock();
                List(job, reader);
                Finish(job);
                return;
            }
            if (HelpWithPart(lock) || HelpWithFolder(lock, reader)) continue;
            Awaited = &job;
            JobDone.wait(lock, [&] { return job.Done; });
            Awaited = nullptr;
        }
    }

    // Looks the entries of a part up; the listing's own folder mark spares the lookup.
    void LookUp(TEntryPart &part) {
        part.Looked.resize(part.Name.size());
        platform::TDirEntry details;
        for (size_t i = 0; i < part.Name.size() && !Abort.load(std::memory_order_relaxed); ++i) {
            TLookedUp &looked = part.Looked[i];
            if (part.Listed[i]) {
                looked.IsFolder = true;
                continue;
            }
            looked.Result = platform::ReadEntryDetails(part.Folder, part.Names.data() + part.Name[i], details);
            looked.IsFolder = details.IsFolder;
            looked.Attributes = details.Attributes;
            looked.Size = details.Size;
        }
    }

    // Gives a full part of a folder's entries to the pool (starting it when this is the calling thread's first).
    void ShareOut(TFolderJob &job, std::shared_ptr<TEntryPart> part) {
        StartPool();
        job.Outstanding.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Parts.push_back(std::move(part));
        }
        WorkReady.notify_one();
    }

    void Void() { Abort.store(true); }

    // Opens the job's folder beneath its parent and lists it. A listing that matches nothing, or a folder that has
    // become a link, voids the search.
    void List(TFolderJob &job, platform::TDirReader &reader) {
        if (Abort.load(std::memory_order_relaxed)) return;
        std::shared_ptr<TOpenFolder> folder;
        if (job.Name.empty()) {
            folder = std::move(job.Parent); // the start folder, opened by the search
        } else {
            folder = std::make_shared<TOpenFolder>();
            job.Opened = job.PathLength >= MaxPathLength
                             ? platform::ResultFromErrno(ENAMETOOLONG)
                             : platform::OpenBeneath(job.Parent->Fd.Get(), job.Name, O_RDONLY | O_DIRECTORY,
                                                     folder->Fd);
            if (job.Opened) job.Opened = platform::IdentityOf(folder->Fd.Get(), job.Id);
            folder->Parent = std::move(job.Parent);
            if (!job.Opened) {
                if (job.Opened.Errno == ELOOP) Void();
                if (Threads > 1 && IsDescriptorShortage(job.Opened)) {
                    Shortage.store(true);
                    Void();
                }
                return;
            }
        }
        reader.Adopt(folder->Fd.Release());

        // The entries the pattern matches, in listing order, in parts; on several threads a full part is looked up
        // by the pool while the listing goes on.
        std::vector<std::shared_ptr<TEntryPart>> parts;
        auto newPart = [&] {
            parts.push_back(std::make_shared<TEntryPart>());
            parts.back()->Owner = &job;
            parts.back()->Folder = reader.Fd();
        };
        newPart();
        bool failed = false;
        for (;;) {
            std::string_view name;
            bool isFolder = false;
            bool atEnd = false;
            if (platform::TResult r = reader.NextName(name, isFolder, atEnd); !r) {
                job.Failure = r;
                failed = true;
                break;
            }
            if (atEnd || Abort.load(std::memory_order_relaxed)) break;
            if (!All && !platform::MatchesMask(name, Pattern)) continue;
            TEntryPart &part = *parts.back();
            part.Name.push_back(static_cast<uint32_t>(part.Names.size()));
            part.Names.append(name).push_back('\0');
            part.Listed.push_back(isFolder);
            if (Threads > 1 && part.Name.size() == PartSize) {
                ShareOut(job, parts.back());
                newPart();
            }
        }
        folder->Fd.Reset(reader.Release());
        LookUp(*parts.back());
        if (job.Outstanding.load() > 0) {
            std::unique_lock<std::mutex> lock(Mutex);
            while (job.Outstanding.load() > 0)
                if (!HelpWithPart(lock)) PartsDone.wait(lock, [&] { return job.Outstanding.load() == 0; });
        }

        // An entry that cannot be looked up ends the listing there, as for a listing that looks entries up as it
        // goes.
        bool matched = All || DotsMatch;
        bool cut = false;
        for (const auto &part : parts) {
            for (size_t i = 0; i < part->Name.size() && !cut; ++i) {
                const TLookedUp &looked = part->Looked[i];
                if (!looked.Result) {
                    if (looked.Result.Errno == ENOENT) continue; // removed since the listing was read
                    job.Failure = looked.Result;
                    failed = cut = true;
                    break;
                }
                matched = true;
                std::string_view name(part->Names.data() + part->Name[i]);
                if (looked.IsFolder) {
                    if (!Recursive) continue;
                    auto child = std::make_shared<TFolderJob>();
                    child->Parent = folder;
                    child->Name = name;
                    child->PathLength = job.PathLength + name.size() + 1;
                    job.Items.push_back({static_cast<uint32_t>(job.Names.size()),
                                         static_cast<int32_t>(job.Children.size()), 0});
                    job.Names.append(name).push_back('\0');
                    job.Children.push_back(std::move(child));
                    continue;
                }
                // Working files of other runs (and of this program's own earlier runs) are never sources.
                if ((looked.Attributes & ExcludeMask) == 0 && !platform::IsWorkingFileName(name) &&
                    name != DiskClearFileName) {
                    job.Items.push_back({static_cast<uint32_t>(job.Names.size()), -1,
                                         static_cast<int64_t>(looked.Size)});
                    job.Names.append(name).push_back('\0');
                }
            }
        }
        job.End = failed ? TListing::Failed : matched ? TListing::Complete : TListing::NoMatch;
        if (job.End == TListing::NoMatch) Void();
    }

    // Takes the job's listing into the stores as folder folderIndex, entering each subfolder where it was listed.
    void Merge(TFolderJob &job, int32_t folderIndex, platform::TDirReader &reader) {
        TDirSearch &s = Search;
        for (const TListedItem &item : job.Items) {
            const char *name = job.Names.data() + item.Name;
            if (item.Child < 0) {
                s.fileName_.push_back(s.namePool_.size());
                s.namePool_.append(name).push_back('\0');
                s.fileFolder_.push_back(folderIndex);
                s.fileSizes_.push_back(item.Size);
                s.totalSize_ += item.Size;
                continue;
            }
            std::shared_ptr<TFolderJob> child = std::move(job.Children[static_cast<size_t>(item.Child)]);
            Await(*child, reader);
            if (Abort.load(std::memory_order_relaxed)) return;
            if (!child->Opened) {
                s.unread_.push_back({s.FolderName(0) + s.RelativeFolder(folderIndex) + name + "/", child->Opened});
                continue;
            }
            s.folderName_.push_back(s.namePool_.size());
            s.namePool_.append(name).append("/").push_back('\0');
            s.folderParent_.push_back(folderIndex);
            s.folderIds_.push_back(child->Id);
            Merge(*child, s.FolderCount(), reader);
            if (Abort.load(std::memory_order_relaxed)) return;
            if (Stop && Stop()) {
                Stopped = true;
                Void();
                return;
            }
        }
        if (job.End == TListing::Failed)
            s.unread_.push_back({s.FolderName(0) + s.RelativeFolder(folderIndex), job.Failure});
    }
};

bool TDirSearch::Search(const std::string &path, uint32_t excludeMask, bool recursive, const TSearchOptions &options) {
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

    // A folder that cannot be read (no permission, no descriptor left, a path too long to open by name, as the job
    // opens every file by its full path later) is left out and recorded; the rest of the tree is searched. Only a
    // listing that matches nothing, or a folder swapped for a link during the walk, voids the whole search. Each
    // subfolder is opened beneath its parent's open folder, so no level costs a lookup of the whole path, and a
    // folder replaced by a link since it was listed is refused rather than followed; each folder's identity is
    // taken from the descriptor it is listed through.
    int threads = recursive ? options.Threads : 1;
    platform::TResult opened;
    bool ok = false;
    bool stopped = false;
    for (;;) {
        Clear();
        startNamed_ = named;
        folderName_.push_back(namePool_.size());
        namePool_.append(start).push_back('\0');
        folderParent_.push_back(-1);
        platform::TFd root;
        platform::TFileId rootId;
        opened =
            platform::OpenNamedFolder(start, root, named ? platform::TLastLink::Refuse : platform::TLastLink::Follow);
        if (opened) opened = platform::IdentityOf(root.Get(), rootId);
        if (!opened) break;
        folderIds_.push_back(rootId);
        if (threads <= 0) threads = platform::DefaultSearchThreads();
        TWalk walk(*this, pattern, excludeMask, recursive, threads, options.Stop);
        ok = walk.Run(std::move(root), rootId);
        stopped = walk.Stopped;
        if (ok || !walk.Shortage.load() || threads == 1) break;
        threads = 1;
    }
    if (!ok) {
        Clear();
        stopped_ = stopped;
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
    stopped_ = false;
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

bool TDirSearchContainer::AddSearch(const std::string &folder, uint32_t excludeMask, bool recursive,
                                    const TSearchOptions &options) {
    auto search = std::make_unique<TDirSearch>();
    const bool searched = search->Search(folder, excludeMask, recursive, options);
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
    return OpenFolderAt(CurrentRef(), folder, name);
}

std::string TDirSearchContainer::PathAt(const TFileRef &ref) const {
    if (ref.Index < 0) return {};
    return ref.Search != nullptr ? ref.Search->FilePath(ref.Index) : singleFiles_[size_t(ref.Index)].first;
}

TDirSearchContainer::TFileRef TDirSearchContainer::CurrentRef() const {
    return TFileRef{currentSearch_, currentIndex_};
}

platform::TResult TDirSearchContainer::OpenFolderAt(const TFileRef &ref, platform::TFd &folder,
                                                    std::string &name) const {
    folder.Reset();
    name.clear();
    if (ref.Index < 0) return platform::ResultFromErrno(EINVAL);
    if (ref.Search != nullptr) {
        name = ref.Search->FileName(ref.Index);
        return ref.Search->OpenFolderOf(ref.Index, folder);
    }
    const std::string &path = singleFiles_[ref.Index].first;
    size_t slash = path.rfind('/');
    name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    return platform::OpenNamedFolder(parent, folder, platform::TLastLink::Follow);
}
