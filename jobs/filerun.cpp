#include "jobs/filerun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <span>
#include <sys/stat.h>

#include "engine/engine.h"
#include "engine/textfuncs.h"
#include "fileproc/durablebatch.h"
#include "fileproc/runhardening.h"
#include "fileproc/wipe.h"
#include "jobs/diskclear.h"
#include "jobs/runfiles.h"
#include "jobs/slackjournal.h"
#include "jobs/vaultjob.h"
#include "jobs/workpool.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"
#include "platform/volumes.h"
#include "platform/workers.h"

namespace {

using TClock = std::chrono::steady_clock;

// How often the progress is told while workers run, and how long outputs may wait for their batch's sync.
constexpr auto PollInterval = std::chrono::milliseconds(50);
constexpr auto BatchAge = std::chrono::milliseconds(1000);
// Files of a batch at most, and files ahead of the one whose result is taken next; both also bounded by the
// descriptors a file may hold meanwhile (its folder, its source, a destination, a wipe handle).
constexpr size_t MostBatched = 1024;
constexpr int DescriptorsPerFile = 4;
constexpr int DescriptorsKept = 64; // for everything else

// p% of the compressed size against the file size, rounded to nearest (ties to even) and clamped to 0..100.
int CompressionPercent(uint64_t compressed, int64_t fileSize) {
    if (fileSize <= 0) return 100;
    double p = std::nearbyint(static_cast<double>(compressed) / (static_cast<double>(fileSize) / 100.0));
    return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

std::string NamePart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Steps that the files of a run take one after another in the job's order, on whichever worker: every file given
// to the workers has a ticket, and a file's turn comes when every ticket before it has passed. Each waiter waits on a
// slot of its own ticket, so that a pass wakes only the file after it (fewer tickets than slots are ever alive).
class TTurns {
public:
    static constexpr uint64_t Slots = 512;
    void Wait(uint64_t ticket) {
        // The file before is usually a step away from passing: a short spin saves sleeping and being woken.
        for (int i = 0; i < 4000; ++i) {
            if (next_.load(std::memory_order_acquire) == ticket) return;
            __builtin_ia32_pause();
        }
        TSlot &slot = slots_[ticket % Slots];
        std::unique_lock<std::mutex> lock(slot.Lock);
        slot.Turn.wait(lock, [&] { return next_.load(std::memory_order_acquire) == ticket; });
    }
    void Pass(uint64_t ticket) {
        TSlot &slot = slots_[(ticket + 1) % Slots];
        std::lock_guard<std::mutex> lock(slot.Lock);
        next_.store(ticket + 1, std::memory_order_release);
        slot.Turn.notify_one();
    }

private:
    struct TSlot {
        std::mutex Lock;
        std::condition_variable Turn;
    };
    std::atomic<uint64_t> next_{0};
    TSlot slots_[Slots];
};

// A turn held while its scope lasts; one not taken is waited for and passed on the way out, so that the files after
// it are never held up.
class TTurn {
public:
    TTurn(TTurns *turns, uint64_t ticket) : turns_(turns), ticket_(ticket) {}
    ~TTurn() { Leave(); }
    TTurn(const TTurn &) = delete;
    TTurn &operator=(const TTurn &) = delete;
    void Enter() {
        if (turns_ && !entered_) turns_->Wait(ticket_);
        entered_ = true;
    }
    void Leave() {
        if (!turns_ || left_) return;
        Enter();
        turns_->Pass(ticket_);
        left_ = true;
    }

private:
    TTurns *turns_;
    uint64_t ticket_;
    bool entered_ = false, left_ = false;
};

// The driver finder of one worker: the run's finder asked under a lock, its engines given as copies of the worker's
// own (their counters are written by whoever decrypts with them).
class TWorkerFinder : public TDriverFinder {
public:
    TWorkerFinder(TDriverFinder *shared, std::mutex &lock) : shared_(shared), lock_(lock) {}
    TCryptEngine *FindDriver(const std::string &file, std::span<const uint8_t> password,
                             const TCryptProtection &protection, std::string &driverFile) override {
        TCryptEngine *found = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            found = shared_->FindDriver(file, password, protection, driverFile);
        }
        if (!found) return nullptr;
        TCryptEngine &copy = copies_[found->Driver];
        copy = TCryptEngine{};
        copy.Driver = found->Driver;
        return &copy;
    }

private:
    TDriverFinder *shared_;
    std::mutex &lock_;
    std::map<TCryptDriver *, TCryptEngine> copies_;
};

// What the files of a run of mode get and must carry. A run that hardens or decrypts has one hardening, so that
// all its files share one derivation each way; parameters the readers would refuse are not written.
TCryptProtection RunProtection(TJobMode mode, const TJobSettings &js, std::unique_ptr<TRunHardening> &hardening) {
    TCryptProtection protection;
    protection.Tag = js.WriteIntegrityTags;
    protection.Harden = mode == TJobMode::Encrypt && js.HardenPasswords;
    protection.RequireTag = mode == TJobMode::Decrypt && js.RequireIntegrityTags;
    if (protection.Harden || mode == TJobMode::Decrypt) {
        // Without one (no memory), a hardened encryption fails per file and reading derives per file.
        TRunHardening::Create(HardeningParamsOr(js.HardeningMemory, js.HardeningPasses, js.HardeningLanes), hardening);
        protection.Hardening = hardening.get();
    }
    return protection;
}

} // namespace

// One file of the run from its start to its report line.
struct TRunItem {
    int32_t Index = 0;   // 1-based, the job's order
    uint64_t Ticket = 0; // among the files given to the workers
    std::string Path;
    int64_t Size = 0;
    TDirSearchContainer::TFileRef Ref;
    bool StopAtStart = false;   // a stop was confirmed at its start-of-file poll: it is still handled
    uint64_t DiskFullEpoch = 0; // the "go on" answers to a full disk before it started

    // What the worker found before working on it.
    enum class TEarly { None, Unopened, Link, Duplicate } Early = TEarly::None;
    std::shared_ptr<const platform::TFd> Folder; // the folder it was listed in, shared with the files beside it
    std::string Name;
    platform::TResult Opened;
    std::string FirstPath; // Duplicate: where it was handled

    // Encryption and decryption.
    TCryptEngine Engine; // its own counters: the steps write them, on whichever thread
    TVTFileEncryptCtx Enc;
    TVTFileDecryptCtx Dec;
    TProgressFunc Progress;
    std::unique_ptr<TWholeFileSteps> Steps;
    std::string Detected;     // decryption: read with another driver of the list
    bool AwaitsBatch = false; // named; durable with its batch, then its source goes
    TEngineCode Result = EngineOk;
    // Its place in the naming order: offered (to be named, or only passed), then settled.
    bool Offered = false;
    bool ToName = false;
    bool Discarded = false; // after a stop: never named, nothing of it stays
    std::atomic<bool> Settled{false};

    // Wiping and slack clearing.
    bool Ok = false;
    std::string Failure = "FAILED";

    // Progress on a worker: the engine's position in the file and its total.
    std::atomic<uint64_t> Position{0};
    std::atomic<uint64_t> Total{0};
    std::atomic<bool> Finished{false};

    // The report: whether a stop let its line be written when its result was taken, and its final state.
    bool Reportable = true;
    std::atomic<bool> Final{false};
    bool SourceKept = false;
    bool Counted = false;
};

// The whole loop; TVaultJob's friend.
class TFileRun {
public:
    TFileRun(TVaultJob &job, TJobCallback &callback, int workers);
    bool Run();

private:
    using TItem = TRunItem;
    bool Crypt() const { return IsCryptMode(job_.Mode); }
    bool Parallel() const { return pool_ != nullptr; }

    // Starting files.
    bool MayDispatch() const;
    void Dispatch();
    void Attempt(TItem &it, int worker, bool inlined);
    // The folder a worker opened last for a file of a search: the next file of the same folder takes it again while
    // its path still leads to it.
    struct TOpenFolder {
        const TDirSearch *Search = nullptr;
        int32_t Index = -1;
        std::shared_ptr<const platform::TFd> Fd;
        std::string Path;
    };
    void Prepare(TItem &it, int worker);
    void OpenFolder(TItem &it, TOpenFolder &last);
    static int FolderOf(const TItem &it) { return it.Folder ? it.Folder->Get() : -1; }
    TProgressFunc WorkerProgress(TItem &it);
    TProgressFunc InlineProgress();
    bool NeedsRunner(const TItem &it) const;

    // Naming in the job's order: outputs take their names one after another, whichever thread wrote them, so that
    // the files after a stop or a question are never named before it.
    void Offer(TItem &it, bool toName);
    void Name(TItem &it);

    // Taking results in the job's order.
    template <class TPredicate> void WaitUntil(TPredicate done);
    void Poll();
    void Process(TItem &it);
    void ProcessEarly(TItem &it);
    void ProcessCrypt(TItem &it);
    void Decide(TItem &it);
    void ProcessWipe(TItem &it);
    void Retry(TItem &it);
    void AfterFile(TItem &it, bool pollWhenStopped);
    bool AskStop();
    void StopAt(int32_t index, bool breakWork);
    bool Reportable(const TItem &it) const;
    void Discard(TItem &it);
    int32_t Taken() const { return dispatched_ - static_cast<int32_t>(items_.size()); }

    // Batches and the report.
    struct TRemovals;
    bool BatchFull() const;
    void Flush(bool wait = false);
    static TEngineCode Durable(TItem &it);
    void RemoveSource(TItem &it, bool durable, const std::shared_ptr<TRemovals> &removals);
    void Finish(TItem &it);
    void Emit();
    void EmitLine(TItem &it);
    void CheckErrorLimit();
    void CheckRoom(const TItem &next);
    void Signal(std::atomic<bool> &flag);

    TVaultJob &job_;
    TJobCallback &callback_;
    TJobSettings &js_;                      // the job's switches (an All answer changes what the job stores)
    const TJobSettings ws_;                 // the same as the workers read them
    std::atomic<bool> overwriteAll_{false}; // replace existing targets without asking
    std::unique_ptr<TWorkPool> pool_;
    int workers_ = 1;
    size_t window_ = 1;
    size_t mostBatched_ = 1;
    std::span<const uint8_t> password_;
    // What the run's files get and must carry, and the run's one hardening (burnt when the run ends).
    std::unique_ptr<TRunHardening> hardening_;
    TCryptProtection protection_;
    std::atomic<bool> deriving_{false}; // a worker waits for the run's derivation

    // The record of the run, and the engine callback's copy of it.
    TCallBackInfo info_;
    TCallBackInfo copy_;
    int64_t fileSize_ = 0;  // the current file's size, for the engine callback
    uint64_t recorded_ = 0; // last engine position (kept across files)
    bool hold_ = false;     // a compression retry: the position must not go back

    bool stop_ = false;
    int32_t stopAfter_ = 0;              // files up to this one are handled to their end
    std::atomic<bool> breakWork_{false}; // work on files after the stop ends at its next chunk
    bool ignoreFailures_ = false;
    bool limitAcknowledged_ = false;
    bool diskFull_ = false;
    bool errorLimit_ = false;
    uint64_t diskFullAnswers_ = 0; // "go on" answers to a full disk

    int32_t count_ = 0;
    int32_t dispatched_ = 0;
    uint64_t tickets_ = 0;
    std::deque<std::unique_ptr<TItem>> items_;  // dispatched, results not yet taken
    std::deque<std::unique_ptr<TItem>> report_; // results taken, lines not yet written
    std::vector<TItem *> batch_;                // named, waiting for the sync
    TClock::time_point batchStart_;
    TClock::time_point lastPoll_;

    TRunFiles files_; // inputs and outputs of the run: never replaced by an output
    TNameLocks naming_;
    // Files by device and inode, and where the first of them is (in the turn).
    std::map<std::pair<uint64_t, uint64_t>, TDirSearchContainer::TFileRef> handled_;
    bool pathsMayRepeat_ = false;
    TTurns admitted_, planned_;
    bool planInTurn_ = false; // numbered names are drawn in the job's order
    bool overlap_ = true;     // a file's reads and writes on helpers beside its worker: while cores are left
    TDurableBatch durable_;
    std::mutex finderLock_;
    std::vector<std::unique_ptr<TWorkerFinder>> finders_;
    std::vector<TOpenFolder> folders_; // each worker's last folder
    std::mutex doneLock_;
    std::condition_variable done_;
    // The naming order: the next file whose turn it is, the files offered beyond it, and whether a thread is naming.
    std::mutex chainLock_;
    int32_t chainNext_ = 1;
    bool chainStopped_ = false;
    int32_t chainStopAfter_ = 0;
    std::map<int32_t, TItem *> offered_;
    bool naming_now_ = false;
    int64_t roomMeasured_ = -1; // free bytes at the last look, for a run in place
    int64_t roomUsed_ = 0;      // bytes of sources written since, not yet removed
};

TFileRun::TFileRun(TVaultJob &job, TJobCallback &callback, int workers)
    : job_(job), callback_(callback), js_(job.JobSettings), ws_(job.JobSettings),
      overwriteAll_(!job.JobSettings.OverwriteWarnings) {
    password_ = std::span<const uint8_t>(job.JobPassword.data(), job.JobPassword.size());
    count_ = job.Container->FileCount();
    const int budget = std::max(1, (platform::DescriptorLimit() - DescriptorsKept) / DescriptorsPerFile);
    workers = std::clamp(workers, 1, std::max(1, count_));
    if (workers > 1) {
        pool_ = std::make_unique<TWorkPool>(workers);
        if (pool_->Size() < 2) pool_.reset(); // this thread alone
    }
    workers_ = pool_ ? pool_->Size() : 1;
    window_ = pool_ ? std::min<size_t>({size_t(32 * workers_), size_t(budget), TTurns::Slots / 2}) : 1;
    mostBatched_ = std::min<size_t>(MostBatched, size_t(budget));
    planInTurn_ = job.Mode == TJobMode::Encrypt && js_.Rename && !js_.blRandomRename;
    pathsMayRepeat_ = job.Container->PathsMayRepeat();
    // A worker and its helpers keep about two processors busy (the helpers write, hash and read while it encrypts).
    overlap_ = 2 * workers_ <= platform::ProcessorCount() + 1;
    for (int i = 0; i < workers_ && job.DriverFinder; ++i)
        finders_.push_back(std::make_unique<TWorkerFinder>(job.DriverFinder, finderLock_));
    folders_.resize(size_t(workers_));
}

bool TFileRun::Run() {
    info_.Mode = job_.Mode;
    info_.FileCount = count_;
    info_.TotalSize = job_.Container->TotalSize();
    info_.DoneSize = 0;
    info_.FirstCall = true;
    job_.CryptEngine.MessagePump = [this] { callback_.ProcessEvents(); };
    if (Crypt()) files_.AddSources(*job_.Container);
    if (Crypt()) protection_ = RunProtection(job_.Mode, js_, hardening_);
    job_.Untagged = 0;
    lastPoll_ = TClock::now();

    for (;;) {
        while (MayDispatch())
            Dispatch();
        if (items_.empty()) break;
        TItem &front = *items_.front();
        if (!front.Finished.load(std::memory_order_acquire)) {
            WaitUntil([&] { return front.Finished.load(std::memory_order_acquire); });
            continue;
        }
        std::unique_ptr<TItem> it = std::move(items_.front());
        items_.pop_front();
        try {
            Process(*it);
        } catch (const std::bad_alloc &) {
            // Memory ran out outside the engine (which answers 4 itself): this file fails, the run goes on.
            if (!it->AwaitsBatch) {
                it->Steps.reset();
                it->Early = TItem::TEarly::None;
                it->Result = EngineOutOfMemory;
                it->Reportable = true;
                it->Ok = false;
                it->Failure = EngineErrorText(EngineOutOfMemory);
                it->Final = true;
            }
            if (Crypt() && !it->Offered) Offer(*it, false);
        }
        info_.FirstCall = false;
        report_.push_back(std::move(it));
        if (BatchFull()) Flush(false);
        Emit();
    }
    Flush(true);
    // Removals of earlier batches may still run on the workers.
    for (Emit(); !report_.empty(); Emit())
        WaitUntil([&] { return report_.front()->Final.load(std::memory_order_acquire); });
    job_.CryptEngine.MessagePump = nullptr;
    pool_.reset(); // every task has ended
    protection_.Hardening = nullptr;
    hardening_.reset();
    job_.Stopped = stop_;
    job_.DiskFull = diskFull_;
    job_.ErrorLimit = errorLimit_;
    return !stop_;
}

// --- starting files ------------------------------------------------------------------------------------------------

bool TFileRun::MayDispatch() const {
    return !stop_ && dispatched_ < count_ && items_.size() < window_;
}

void TFileRun::Dispatch() {
    auto owned = std::make_unique<TItem>();
    TItem &it = *owned;
    it.Index = ++dispatched_;
    it.Path = it.Index == 1 ? job_.Container->FirstFile() : job_.Container->NextFile();
    it.Size = job_.Container->CurrentSize();
    it.Ref = job_.Container->CurrentRef();
    it.DiskFullEpoch = diskFullAnswers_;
    if (Crypt()) CheckRoom(it);

    // The start-of-file poll. A stop confirmed here takes effect after this file; wiping and slack clearing leave the
    // file alone.
    info_.FileName = it.Path;
    info_.FileIndex = it.Index;
    info_.NewFile = true;
    if (job_.Mode != TJobMode::Deslack) info_.FileSize = it.Size;
    if (callback_.Progress(info_) && AskStop()) {
        StopAt(it.Index, false);
        it.StopAtStart = true;
        if (!Crypt()) {
            it.Early = TItem::TEarly::Unopened;
            it.Finished = true;
            items_.push_back(std::move(owned));
            return;
        }
    }
    fileSize_ = it.Size;
    copy_ = info_;
    items_.push_back(std::move(owned));
    if (!Parallel()) {
        Attempt(it, 0, true);
        it.Finished = true;
        return;
    }
    it.Ticket = tickets_++;
    TItem *item = &it;
    pool_->Post([this, item](int worker) {
        try {
            Attempt(*item, worker, false);
        } catch (const std::bad_alloc &) {
            item->Steps.reset();
            item->Result = EngineOutOfMemory;
            item->Ok = false;
            item->Failure = EngineErrorText(EngineOutOfMemory);
            if (IsCryptMode(job_.Mode) && !item->Offered) Offer(*item, false);
        }
        Signal(item->Finished);
    });
}

void TFileRun::Signal(std::atomic<bool> &flag) {
    {
        std::lock_guard<std::mutex> guard(doneLock_);
        flag.store(true, std::memory_order_release);
    }
    done_.notify_one(); // only the run's own thread waits
}

// The results that this thread decides on before the file's turn in the naming order passes: questions, retries,
// and a stop from within the engine.
bool TFileRun::NeedsRunner(const TItem &it) const {
    switch (it.Result) {
    case EngineDiskFull:
    case FileErrTooManyOpen:
    case FileErrUserBreak:
        return true;
    case EngineWeakKey:
    case FileErrNotCompressible:
        return job_.Mode == TJobMode::Encrypt;
    case FileErrExists:
        return !(job_.Mode == TJobMode::Encrypt ? it.Enc.ExistingKept : it.Dec.ExistingKept);
    default:
        return false;
    }
}

// The work of one file up to its output (written, and offered to be named), on a worker or (inlined) on this thread.
void TFileRun::Attempt(TItem &it, int worker, bool inlined) {
    TTurn admitted(inlined ? nullptr : &admitted_, it.Ticket);
    TTurn planned(inlined || !planInTurn_ ? nullptr : &planned_, it.Ticket);
    Prepare(it, worker);
    admitted.Enter();
    // A file reached under a second name (a hard link, or the same name twice) is handled once, under the name that
    // comes first in the job.
    // Only a file with other names, or one of a selection whose paths may repeat, can come twice.
    if (it.Early == TItem::TEarly::None) {
        platform::TFileIdentity id;
        if (platform::GetPathIdentityAt(FolderOf(it), it.Name, id).Ok() && S_ISREG(id.Mode) &&
            (pathsMayRepeat_ || id.Links > 1)) {
            auto [first, isNew] = handled_.try_emplace({id.Device, id.Inode}, it.Ref);
            if (!isNew) {
                it.Early = TItem::TEarly::Duplicate;
                it.FirstPath = job_.Container->PathAt(first->second);
            }
        }
    }
    admitted.Leave();
    if (!Crypt()) {
        if (it.Early != TItem::TEarly::None) return;
        // Wipe and deslack.
        auto pump = [this] { callback_.ProcessEvents(); };
        TSlackFailure slackFailure = TSlackFailure::None;
        if (job_.Mode == TJobMode::Wipe) {
            // A wipe that went wrong in a way of its own says so, and where the file is.
            TWipeOutcome wiped =
                WipeEntry(FolderOf(it), it.Name, it.Path, ws_.WipingMethod, inlined ? TWipePump(pump) : TWipePump());
            it.Ok = wiped.Ok();
            if (!it.Ok && wiped.Result != TWipeResult::NotWiped)
                it.Failure = WipeResultText(WipeOutcomeCode(wiped), wiped.KeptAs);
        } else {
            it.Ok = ClearFileSlackAt(FolderOf(it), it.Name, it.Path, &slackFailure);
            // Without its journal a file is not grown at all: the user has to give the run a place to write.
            if (!it.Ok && slackFailure == TSlackFailure::Journal)
                it.Failure = "not cleared: the slack journal cannot be written in " + SlackJournalFolder();
        }
        return;
    }
    if (it.Early != TItem::TEarly::None) {
        Offer(it, false);
        return;
    }
    it.Engine = TCryptEngine{};
    it.Engine.Driver = job_.CryptEngine.Driver;
    if (inlined) it.Engine.MessagePump = job_.CryptEngine.MessagePump;
    it.Progress = inlined ? InlineProgress() : WorkerProgress(it);
    if (job_.Mode == TJobMode::Encrypt) {
        it.Steps = EncryptionSteps(it.Engine, it.Enc, it.Progress);
        it.Result = it.Steps->Open();
    } else {
        TDriverFinder *finder =
            inlined ? job_.DriverFinder : (finders_.empty() ? nullptr : finders_[size_t(worker)].get());
        it.Result = WithFittingDriver(
            it.Engine, finder, it.Path, password_, it.Dec.Protection,
            [&](TCryptEngine &with) {
                if (&with != &it.Engine) it.Engine = with; // another driver's
                it.Dec.SourceFile = it.Path;
                it.Steps = DecryptionSteps(it.Engine, it.Dec, it.Progress);
                const TEngineCode r = it.Steps->Open();
                if (r != EngineOk) it.Steps.reset(); // the file is let go before another driver reads it
                return r;
            },
            nullptr, &it.Detected);
    }
    planned.Enter();
    if (it.Result == EngineOk) it.Result = it.Steps->Plan();
    planned.Leave();
    if (it.Result == EngineOk) it.Result = it.Steps->Write();
    if (!NeedsRunner(it)) Offer(it, it.Result == EngineOk);
}

void TFileRun::OpenFolder(TItem &it, TOpenFolder &last) {
    const TDirSearch *search = it.Ref.Search;
    const int32_t folder = search ? search->FileFolder(it.Ref.Index) : -1;
    if (search && last.Fd && last.Search == search && last.Index == folder &&
        platform::FolderIsNamedBy(last.Fd->Get(), last.Path)) {
        it.Folder = last.Fd;
        it.Name = search->FileName(it.Ref.Index);
        it.Opened = platform::TResult{};
        return;
    }
    platform::TFd fd;
    it.Opened = job_.Container->OpenFolderAt(it.Ref, fd, it.Name);
    it.Folder = std::make_shared<const platform::TFd>(std::move(fd));
    last = TOpenFolder{};
    if (!search || !it.Opened.Ok()) return;
    last = TOpenFolder{search, folder, it.Folder, it.Path.substr(0, it.Path.size() - it.Name.size())};
}

// The file is opened beneath the folder it was listed in, never through a link: a folder swapped for a link (or
// another folder) since the listing is refused, and only a wipe removes a link found there (the link itself).
void TFileRun::Prepare(TItem &it, int worker) {
    OpenFolder(it, folders_[size_t(worker)]);
    bool isLink = it.Opened.Errno == ELOOP;
    if (it.Opened.Ok() && job_.Mode != TJobMode::Wipe) {
        platform::TFileIdentity entry;
        isLink = platform::GetPathIdentityAt(FolderOf(it), it.Name, entry).Ok() && S_ISLNK(entry.Mode);
    }
    if (!it.Opened.Ok() || isLink) it.Early = isLink ? TItem::TEarly::Link : TItem::TEarly::Unopened;
    if (!Crypt() || it.Early != TItem::TEarly::None) return;
    // What both records take from the run.
    auto common = [&](auto &ctx) {
        ctx.Password = password_;
        ctx.SourceFile = it.Path;
        ctx.SourceFolder = FolderOf(it);
        ctx.SourceName = it.Name;
        ctx.TargetPath = job_.TargetDir;
        ctx.RemoveSource = ws_.RemoveSourceFiles;
        ctx.Overwrite = overwriteAll_.load();
        ctx.KeepExisting = files_.Guard();
        ctx.Batch = &durable_;
        ctx.NamingLocks = &naming_;
        ctx.OutputNamed = [this](uint64_t device, uint64_t inode) { files_.Add(device, inode); };
        ctx.Protection = protection_;
    };
    if (job_.Mode == TJobMode::Encrypt) {
        TVTFileEncryptCtx &ctx = it.Enc;
        common(ctx);
        ctx.Overlap = overlap_;
        ctx.WipeMethod = static_cast<uint8_t>(ws_.WipeOriginalData ? ws_.WipingMethod : 0);
        ctx.Rename = ws_.Rename;
        ctx.RandomRename = ws_.blRandomRename;
        ctx.RenameFileName = ws_.sRenameFileName;
        ctx.RenameFileExt = ws_.sRenameFileExt;
        ctx.StorePathNames = ws_.StorePathNames;
        ctx.CompressData = ws_.CompressData;
        ctx.SkipEncrypted = ws_.SkipEncryptedFiles;
        ctx.AddExtension = ws_.AddExtensions;
        ctx.WriteProtect = ws_.WriteProtectEnc;
        ctx.CopyUserAttributes = ws_.CopyUserAttributes;
    } else {
        TVTFileDecryptCtx &ctx = it.Dec;
        common(ctx);
        ctx.IgnoreCRC32Errors = ws_.IgnoreCRC32Errors;
        ctx.RestorePathNames = ws_.RestorePathNames;
    }
}

// A file takes its place in the naming order: written and to be named, or without an output. Whoever offers the
// file whose turn it is names it and the ones after it that wait, one after another; after a stop, a file beyond it
// is not named (its output goes with it).
void TFileRun::Offer(TItem &it, bool toName) {
    std::unique_lock<std::mutex> lock(chainLock_);
    it.Offered = true;
    it.ToName = toName;
    offered_[it.Index] = &it;
    if (naming_now_) return;
    naming_now_ = true;
    for (auto next = offered_.find(chainNext_); next != offered_.end(); next = offered_.find(chainNext_)) {
        TItem &turn = *next->second;
        offered_.erase(next);
        const bool stopped = chainStopped_ && turn.Index > chainStopAfter_;
        if (stopped) turn.Discarded = true;
        if (turn.ToName && !stopped) {
            lock.unlock();
            try {
                Name(turn);
            } catch (const std::bad_alloc &) {
                turn.Steps.reset();
                turn.Result = EngineOutOfMemory;
            }
            lock.lock();
        }
        ++chainNext_;
        lock.unlock();
        Signal(turn.Settled);
        lock.lock();
    }
    naming_now_ = false;
}

// Names the output; an output of a batch waits for the batch, one on a file system synced per file is made durable
// and its source removed at once.
void TFileRun::Name(TItem &it) {
    it.Result = it.Steps->Name();
    if (it.Result != EngineOk) return;
    if (it.Steps->Deferred()) {
        it.AwaitsBatch = true;
        return;
    }
    it.Result = it.Steps->MakeDurable();
    if (it.Result == EngineOk) it.Result = it.Steps->Remove();
}

// On a worker the engine's position is only kept: this thread tells the progress while it waits.
TProgressFunc TFileRun::WorkerProgress(TItem &it) {
    TItem *item = &it;
    return [this, item](uint64_t position, uint64_t total, uint16_t phase) {
        if (phase == ProgressDeriving) deriving_.store(true, std::memory_order_relaxed);
        item->Total.store(total, std::memory_order_relaxed);
        item->Position.store(position, std::memory_order_relaxed);
        return breakWork_.load(std::memory_order_relaxed);
    };
}

// On this thread the engine's callback reaches the job's callback, as the runner always did.
TProgressFunc TFileRun::InlineProgress() {
    return [this](uint64_t position, uint64_t total, uint16_t phase) {
        uint64_t used = position;
        if (hold_ && position < recorded_)
            used = recorded_;
        else
            recorded_ = position;
        double done =
            total != 0 ? static_cast<double>(fileSize_) * static_cast<double>(used) / static_cast<double>(total) : 0.0;
        const TJobMode savedMode = copy_.Mode;
        int64_t savedDone = copy_.DoneSize;
        copy_.DoneSize += static_cast<int64_t>(done);
        copy_.NewFile = false;
        if (phase == ProgressWiping) copy_.Mode = TJobMode::WipingSource;
        if (phase == ProgressDeriving) copy_.Mode = TJobMode::DerivingKey;
        bool result = callback_.Progress(copy_);
        if (result) result = AskStop();
        copy_.Mode = savedMode;
        copy_.DoneSize = savedDone;
        return result;
    };
}

// --- taking results in order ---------------------------------------------------------------------------------------

// Waits until done says so, telling the progress meanwhile (and asking about a stop the user requested) and making
// a batch that waited long enough durable.
template <class TPredicate> void TFileRun::WaitUntil(TPredicate done) {
    while (!done()) {
        {
            std::unique_lock<std::mutex> lock(doneLock_);
            done_.wait_until(lock, lastPoll_ + PollInterval, done);
        }
        if (TClock::now() >= lastPoll_ + PollInterval) Poll();
        if (!batch_.empty() && TClock::now() - batchStart_ >= BatchAge) Flush(false);
    }
}

void TFileRun::Poll() {
    lastPoll_ = TClock::now();
    TCallBackInfo now = info_;
    now.NewFile = false;
    if (deriving_.exchange(false, std::memory_order_relaxed)) now.Mode = TJobMode::DerivingKey;
    for (const auto &item : items_) {
        const uint64_t total = item->Total.load(std::memory_order_relaxed);
        if (total != 0)
            now.DoneSize += static_cast<int64_t>(static_cast<double>(item->Size) *
                                                 static_cast<double>(item->Position.load(std::memory_order_relaxed)) /
                                                 static_cast<double>(total));
    }
    // Once the run stops, a further request changes nothing: it is not asked about again.
    if (callback_.Progress(now) && !stop_ && AskStop()) StopAt(Taken(), true);
    lastPoll_ = TClock::now();
}

bool TFileRun::AskStop() {
    return job_.Ask(TQuestionKind::ConfirmStop) == AnswerYes;
}

// The run ends after file index: no file starts any more, none after it is named, and with breakWork the work on
// the files after it stops at their next chunk; what they had written goes, their sources stay.
void TFileRun::StopAt(int32_t index, bool breakWork) {
    if (!stop_ || index < stopAfter_) stopAfter_ = index;
    stop_ = true;
    {
        std::lock_guard<std::mutex> guard(chainLock_);
        chainStopped_ = true;
        chainStopAfter_ = stopAfter_;
    }
    if (breakWork) breakWork_ = true;
}

// A file's line is written unless a stop came before its result was taken (one a full disk made is told); with
// several workers the files before the stop are those one worker would have finished before it, and a file after it
// that was named already is taken to its end, and told.
bool TFileRun::Reportable(const TItem &it) const {
    return !stop_ || diskFull_ || it.Index < stopAfter_ || (it.Index > stopAfter_ && it.AwaitsBatch);
}

void TFileRun::Discard(TItem &it) {
    it.Steps.reset(); // an output without a name goes with its working file
    it.Folder.reset();
    it.Result = FileErrUserBreak;
    it.Reportable = false;
    it.Counted = true; // nothing to count
    it.Final = true;
}

void TFileRun::Process(TItem &it) {
    if (job_.Mode == TJobMode::Wipe || job_.Mode == TJobMode::Deslack) {
        if (it.Early != TItem::TEarly::None)
            ProcessEarly(it);
        else
            ProcessWipe(it);
        return;
    }
    // The files before it are named (or passed) first; a question or a retry is decided in its own turn.
    if (!it.Offered) {
        WaitUntil([&] {
            std::lock_guard<std::mutex> guard(chainLock_);
            return chainNext_ == it.Index;
        });
        if (stop_ && it.Index > stopAfter_)
            Offer(it, false); // passed, not named
        else
            Decide(it);
    }
    WaitUntil([&] { return it.Settled.load(std::memory_order_acquire); });
    if (it.Discarded || (stop_ && it.Index > stopAfter_ && !it.AwaitsBatch && it.Result != EngineOk)) {
        Discard(it);
        return;
    }
    if (it.Early != TItem::TEarly::None) {
        ProcessEarly(it);
        return;
    }
    ProcessCrypt(it);
}

void TFileRun::AfterFile(TItem &it, bool pollWhenStopped) {
    info_.DoneSize += it.Size;
    info_.NewFile = false;
    if ((pollWhenStopped || !stop_) && callback_.Progress(info_) && AskStop()) StopAt(it.Index, true);
}

void TFileRun::ProcessEarly(TItem &it) {
    it.Final = true;
    // A file whose start poll stopped the run is not reported (wiping and slack clearing leave it alone).
    if (it.StopAtStart) {
        it.Reportable = false;
        it.Counted = true;
        return;
    }
    it.Reportable = true;
    AfterFile(it, false);
}

// A second attempt after a question or a full disk, on this thread, whose progress reaches the callback directly.
void TFileRun::Retry(TItem &it) {
    it.Steps.reset();
    fileSize_ = it.Size;
    copy_ = info_;
    copy_.FileName = it.Path;
    copy_.FileIndex = it.Index;
    copy_.FileSize = it.Size;
    copy_.NewFile = false;
    if (it.Total.load() != 0) recorded_ = it.Position.load();
    it.Engine.MessagePump = job_.CryptEngine.MessagePump;
    it.Progress = InlineProgress();
    if (job_.Mode == TJobMode::Encrypt) {
        it.Steps = EncryptionSteps(it.Engine, it.Enc, it.Progress);
    } else {
        it.Dec.SourceFile = it.Path;
        it.Steps = DecryptionSteps(it.Engine, it.Dec, it.Progress);
    }
    it.Result = it.Steps->Open();
    if (it.Result == EngineOk) it.Result = it.Steps->Plan();
    if (it.Result == EngineOk) it.Result = it.Steps->Write();
}

// The questions and retries of a file, in its turn, until its result is one to take: then it is offered (and, its
// turn having come, named here).
void TFileRun::Decide(TItem &it) {
    const bool encrypt = job_.Mode == TJobMode::Encrypt;
    TEngineCode &r = it.Result;
    bool flushedForRoom = false, askedDiskFull = false;
    for (bool again = true; again;) {
        again = false;
        switch (r) {
        case EngineDiskFull:
            // Sources of the batch are removed first: in place the disk may have room then.
            if (!flushedForRoom && !batch_.empty()) {
                flushedForRoom = again = true;
                Flush(true);
                Retry(it);
            } else if (!askedDiskFull) {
                askedDiskFull = true;
                Flush(true);
                if (it.DiskFullEpoch < diskFullAnswers_ || job_.Ask(TQuestionKind::DiskFull) == AnswerYes) {
                    if (it.DiskFullEpoch == diskFullAnswers_) ++diskFullAnswers_;
                    Retry(it);
                } else {
                    diskFull_ = true;
                    StopAt(it.Index, true);
                }
            }
            break;
        case EngineWeakKey:
            if (encrypt) Retry(it);
            break;
        case FileErrTooManyOpen:
            // Descriptors held by the batch come back when it is through.
            if (!flushedForRoom && !batch_.empty()) {
                flushedForRoom = again = true;
                Flush(true);
                Retry(it);
            }
            break;
        case FileErrExists: {
            bool &overwrite = encrypt ? it.Enc.Overwrite : it.Dec.Overwrite;
            if (encrypt ? it.Enc.ExistingKept : it.Dec.ExistingKept) break; // a file of this run: refused unasked
            // All, answered about a file before this one, holds for it.
            if (!js_.OverwriteWarnings) {
                overwrite = true;
                Retry(it);
                break;
            }
            Flush(true);
            TAnswer answer = job_.Ask(TQuestionKind::Overwrite, encrypt ? it.Enc.TargetFile : it.Dec.StoredName);
            if (answer == AnswerCancel) {
                StopAt(it.Index, true);
            } else if (answer == AnswerYes || answer == AnswerAll) {
                if (answer == AnswerAll) {
                    js_.OverwriteWarnings = false;
                    overwriteAll_ = true;
                }
                overwrite = true; // for this file's record only: the answer Yes holds for no other
                Retry(it);
            }
            break;
        }
        case FileErrNotCompressible:
            if (!encrypt) break;
            it.Enc.CompressData = false;
            hold_ = true;
            Retry(it);
            hold_ = false;
            break;
        default:
            break;
        }
    }
    // A stop inside the engine ends the run here: no file after it is named.
    if (r == FileErrUserBreak) StopAt(it.Index, true);
    Offer(it, r == EngineOk && !(stop_ && it.Index > stopAfter_));
}

void TFileRun::ProcessCrypt(TItem &it) {
    const TEngineCode r = it.Result;
    if (r == FileErrUserBreak) StopAt(it.Index, true);
    AfterFile(it, job_.Mode == TJobMode::Decrypt);
    // The file a full disk stopped at is reported: the run ends because of it.
    it.Reportable = r != FileErrUserBreak && Reportable(it);
    if (it.AwaitsBatch) {
        if (batch_.empty()) batchStart_ = TClock::now();
        batch_.push_back(&it);
        return;
    }
    Finish(it);
}

void TFileRun::ProcessWipe(TItem &it) {
    it.Final = true;
    it.Reportable = true;
    if (it.Ok) return;
    // Counted and reported before the question, as the run always did.
    EmitLine(it);
    if (!ignoreFailures_) {
        TAnswer answer =
            job_.Ask(job_.Mode == TJobMode::Wipe ? TQuestionKind::WipeFailed : TQuestionKind::DeslackFailed, it.Path);
        if (answer == AnswerCancel)
            StopAt(it.Index, true);
        else if (answer == AnswerYes)
            ignoreFailures_ = true;
    }
}

// --- batches and the report ----------------------------------------------------------------------------------------

bool TFileRun::BatchFull() const {
    return batch_.size() >= mostBatched_ || (!batch_.empty() && TClock::now() - batchStart_ >= BatchAge);
}

// An output its batch made durable: its source goes.
TEngineCode TFileRun::Durable(TItem &it) {
    const TEngineCode r = it.Steps->MakeDurable();
    return r != EngineOk ? r : it.Steps->Remove();
}

// What the removals of one batch share: how many are left, and the folders they removed from (each once, by a
// descriptor of their own), which the last one syncs.
struct TFileRun::TRemovals {
    std::mutex Lock;
    size_t Left = 0;
    std::set<std::pair<uint64_t, uint64_t>> Seen;
    std::vector<platform::TFd> Folders;
    void Keep(int folder) {
        platform::TFileId id;
        if (folder < 0 || !platform::IdentityOf(folder, id)) return;
        std::lock_guard<std::mutex> guard(Lock);
        if (!Seen.insert({id.Device, id.Inode}).second) return;
        platform::TFd own;
        if (platform::ReopenFolder(folder, own)) Folders.push_back(std::move(own));
    }
};

// The source of a file of the batch goes, or stays when the batch could not make its output durable; the file's
// descriptors go with its steps. The last removal of the batch makes the removals durable.
void TFileRun::RemoveSource(TItem &it, bool durable, const std::shared_ptr<TRemovals> &removals) {
    try {
        it.Result = durable ? Durable(it) : it.Steps->Undurable();
        removals->Keep(it.Steps->RemovedFrom());
    } catch (const std::bad_alloc &) {
        it.Result = EngineOutOfMemory;
    }
    it.Steps.reset();
    it.Folder.reset();
    it.AwaitsBatch = false;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(removals->Lock);
        last = --removals->Left == 0;
    }
    if (last) {
        std::vector<int> folders;
        for (const platform::TFd &folder : removals->Folders)
            folders.push_back(folder.Get());
        TDurableBatch::SyncFolders(folders);
    }
    {
        std::lock_guard<std::mutex> guard(doneLock_);
        it.Final.store(true, std::memory_order_release);
    }
    done_.notify_one();
}

// The outputs of the batch are made durable together, then their sources are removed (on the workers, where there
// are some, while this thread goes on), then the removals are made durable. With wait, the removals are through when
// it returns.
void TFileRun::Flush(bool wait) {
    if (batch_.empty()) return;
    std::vector<TItem *> batch;
    batch.swap(batch_);
    std::vector<TDurableBatch::TTicket> tickets;
    tickets.reserve(batch.size());
    for (TItem *it : batch)
        tickets.push_back(it->Steps->Ticket());
    const std::vector<bool> durable = durable_.Sync(tickets);
    auto removals = std::make_shared<TRemovals>();
    removals->Left = batch.size();
    for (size_t i = 0; i < batch.size(); ++i) {
        TItem *it = batch[i];
        const bool ok = durable[i];
        if (Parallel()) {
            pool_->Post([this, it, ok, removals](int) { RemoveSource(*it, ok, removals); }, true);
            continue;
        }
        fileSize_ = it->Size;
        copy_.FileName = it->Path;
        copy_.FileIndex = it->Index;
        copy_.FileSize = it->Size;
        RemoveSource(*it, ok, removals);
    }
    roomMeasured_ = -1;
    roomUsed_ = 0;
    if (!wait) return;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(doneLock_);
            if (done_.wait_for(lock, PollInterval, [&] {
                    std::lock_guard<std::mutex> guard(removals->Lock);
                    return removals->Left == 0;
                }))
                break;
        }
        Poll();
    }
}

// The result of a file that waits for no batch is final.
void TFileRun::Finish(TItem &it) {
    it.Steps.reset(); // the source's descriptors go
    it.Folder.reset();
    it.Final.store(true, std::memory_order_release);
    // On one worker a failure is counted in its place, as the run always counted: the files before it are taken
    // to their end first.
    const TEngineCode r = it.Result;
    const bool failure = r != 0 && r != FileErrUserBreak &&
                         r != (job_.Mode == TJobMode::Encrypt ? FileErrAlreadyEncrypted : EngineNotEncrypted);
    if (failure && !Parallel()) Flush(true);
}

// Writes the lines of the files whose results are final, in the job's order.
void TFileRun::Emit() {
    while (!report_.empty() && report_.front()->Final.load(std::memory_order_acquire)) {
        std::unique_ptr<TItem> it = std::move(report_.front());
        report_.pop_front();
        if (!it->Counted) EmitLine(*it);
        it->Counted = true;
        CheckErrorLimit();
    }
}

void TFileRun::EmitLine(TItem &it) {
    if (it.Counted) return;
    it.Counted = true;
    std::vector<std::string> &messages = job_.Messages;
    if (it.Early != TItem::TEarly::None) {
        if (!it.Reportable) return;
        if (it.Early == TItem::TEarly::Duplicate) {
            messages.push_back(it.Path + " - same file as " + it.FirstPath + ": skipped");
            ++job_.Notes;
            return;
        }
        // A folder on the way that is no longer the one listed is a plain failure; running out of descriptors or a
        // path grown too long says so.
        job_.FailedLines.push_back(messages.size());
        const TEngineCode code = WholeFileError(it.Opened, EngineOk);
        messages.push_back(it.Path + (it.Early == TItem::TEarly::Link ? " is a symbolic link: not followed"
                                      : code != 0                     ? std::string(" - ") + EngineErrorText(code)
                                                                      : " - FAILED"));
        job_.CountFailure();
        return;
    }
    const TEngineCode r = it.Result;
    if (job_.Mode == TJobMode::Encrypt) {
        const TVTFileEncryptCtx &ctx = it.Enc;
        // Written and kept although its source could not be removed: encrypted, with the removal as its error.
        // A wipe that failed after the output was named keeps the source too (under its working name), and so
        // does a source that changed after it was read.
        it.SourceKept =
            ctx.OutputKept && (r == FileErrRemoveFailed || r == FileErrWipeFailed || r == FileErrWrittenDuringWipe ||
                               r == FileErrNoWipeJournal || r == FileErrSourceChanged);
        if (r == 0 || it.SourceKept) ++job_.Tally.Done;
        if ((js_.LogAll || r != 0 || ctx.LinksKept) && it.Reportable) {
            std::string line = it.Path;
            if (js_.CompressData) line += " (" + std::to_string(CompressionPercent(ctx.CompressedSize, it.Size)) + "%)";
            if (js_.Rename && r == 0) line += " , renamed to " + NamePart(ctx.TargetFile);
            line += " - " + WipeResultText(r, ctx.KeptAs);
            if (it.SourceKept) line += "; encrypted to " + NamePart(ctx.TargetFile) + ", the source is kept";
            if (ctx.LinksKept) line += std::string("; ") + EngineErrorText(FileErrLinksKeepData);
            if (r != 0) job_.FailedLines.push_back(messages.size());
            messages.push_back(line);
        }
        if (r == 0 && ctx.LinksKept) ++job_.Notes;
        job_.CountResult(r, FileErrAlreadyEncrypted, it.SourceKept);
        return;
    }
    if (job_.Mode == TJobMode::Decrypt) {
        const TVTFileDecryptCtx &ctx = it.Dec;
        // Decrypted and named although the encrypted file could not be removed: done, with the removal as its error.
        it.SourceKept = (r == FileErrRemoveFailed || r == FileErrSourceChanged) && !ctx.OutputFile.empty();
        if (r == 0 || it.SourceKept) {
            ++job_.Tally.Done;
            if (!ctx.Tagged) ++job_.Untagged;
        }
        // A name whose control characters or direction controls were replaced is reported, so that the user knows
        // why it differs.
        const bool nameCleaned = r == 0 && (ctx.NameCleaned || ctx.DirectionCleaned);
        if ((js_.LogAll || r != 0 || nameCleaned) && it.Reportable) {
            // The plain size, which for a compressed file is not the stored length.
            std::string detail;
            if (ctx.PlainSize != -1)
                detail = FormatThousands(SizeToFixed(static_cast<uint64_t>(ctx.PlainSize))) + " bytes";
            if (!ctx.StoredName.empty() && r == 0) detail = ctx.StoredName + (detail.empty() ? "" : ", ") + detail;
            std::string line = it.Path + (detail.empty() ? " - " : " (" + detail + ") - ") + EngineErrorText(r);
            if (nameCleaned)
                line += std::string("; ") +
                        (!ctx.DirectionCleaned ? "control characters"
                         : ctx.NameCleaned     ? "control characters and direction controls"
                                               : "direction controls") +
                        " of the stored name replaced by \"_\"";
            if (r == 0 && !it.Detected.empty()) line += "; read with the driver " + NamePart(it.Detected);
            if (r != 0) job_.FailedLines.push_back(messages.size());
            messages.push_back(line);
        }
        job_.CountResult(r, EngineNotEncrypted, it.SourceKept);
        return;
    }
    // Wipe and deslack.
    if (!it.Ok) {
        job_.FailedLines.push_back(messages.size());
        messages.push_back(it.Path + " - " + it.Failure);
        job_.CountFailure();
    } else {
        ++job_.Tally.Done;
        if (js_.LogAll) messages.push_back(it.Path + " - ok");
    }
}

void TFileRun::CheckErrorLimit() {
    if (limitAcknowledged_ || job_.Errors <= 10) return;
    Flush(true);
    if (job_.Ask(TQuestionKind::TooManyErrors) == AnswerYes) {
        limitAcknowledged_ = true;
    } else {
        errorLimit_ = true;
        StopAt(dispatched_ - static_cast<int32_t>(items_.size()), true);
    }
}

// In place, a batch needs room for every output beside its source: when the disk is short of it, the batch goes
// first, which removes its sources.
void TFileRun::CheckRoom(const TItem &next) {
    if (!job_.TargetDir.empty() || batch_.empty()) return;
    roomUsed_ += next.Size;
    if (roomMeasured_ >= 0 && roomUsed_ < roomMeasured_ / 2) return;
    platform::TFreeSpace space;
    const size_t slash = next.Path.rfind('/');
    if (!platform::GetFreeSpace(slash == std::string::npos ? "." : next.Path.substr(0, slash + 1), space).Ok()) return;
    roomMeasured_ = static_cast<int64_t>(space.FreeBytes);
    roomUsed_ = next.Size;
    if (roomMeasured_ < 2 * next.Size + (int64_t(1) << 20)) Flush(true);
}

int DefaultRunWorkers(const TVaultJob &job) {
    int workers = platform::DefaultWorkers(0);
    TDirSearchContainer &container = *job.Container;
    platform::TFileIdentity id;
    if (container.FileCount() > 0 && platform::GetPathIdentity(container.FirstFile(), id).Ok())
        workers = std::min(workers, platform::DefaultWorkers(id.Device));
    if (!job.TargetDir.empty() && platform::GetPathIdentity(job.TargetDir, id).Ok())
        workers = std::min(workers, platform::DefaultWorkers(id.Device));
    return workers;
}

bool RunJobFiles(TVaultJob &job, TJobCallback &callback, int workers) {
    TFileRun run(job, callback, workers);
    return run.Run();
}
