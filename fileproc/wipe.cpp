#include "fileproc/wipe.h"

#include "engine/engine.h"
#include "engine/randompool.h"
#include "fileproc/cryptengine.h"
#include "fileproc/wipejournal.h"
#include "platform/beneath.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/volumes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr uint32_t ChunkSize = 32768;

// The 35 rows of the SFS method: passes 5 to 31 are Gutmann's fixed patterns, the others fixed triples.
constexpr uint8_t SfsPatterns[35][3] = {
    {0xDB, 0x59, 0x56}, {0x66, 0xCC, 0xCD}, {0x60, 0x4E, 0x40}, {0x29, 0x64, 0x42}, {0x55, 0x55, 0x55},
    {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x00, 0x00, 0x00},
    {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44}, {0x55, 0x55, 0x55},
    {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99}, {0xAA, 0xAA, 0xAA},
    {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE}, {0xFF, 0xFF, 0xFF},
    {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB}, {0xB6, 0xDB, 0x6D},
    {0xDB, 0x6D, 0xB6}, {0xA7, 0x6F, 0x65}, {0x08, 0x3C, 0x39}, {0xA6, 0xA5, 0x80}, {0x5A, 0xC0, 0x23},
};

// What the preparation found out about the file to wipe.
struct TWipePlan {
    uint64_t Chunks = 0;    // whole 32 KiB chunks
    uint32_t Tail = 0;      // the rest, rounded up to the cluster size
    uint32_t OpenFlags = 0; // unbuffered, plus write-through when the volume answered
    uint64_t Size() const { return Chunks * ChunkSize + Tail; }
};

// Whole chunks, and the tail rounded up to the volume's cluster (512 bytes when the volume does not answer).
void MakePlan(const std::string &path, uint64_t size, TWipePlan &plan) {
    uint32_t unit = 512;
    plan.OpenFlags = platform::OpenUnbuffered;
    platform::TFreeSpace space;
    if (platform::GetFreeSpace(path, space).Ok() && space.ClusterSize() > 0) {
        unit = space.ClusterSize();
        plan.OpenFlags |= platform::OpenWriteThrough;
    }
    plan.Chunks = size / ChunkSize;
    uint64_t rest = size % ChunkSize;
    plan.Tail = static_cast<uint32_t>((rest + unit - 1) / unit * unit);
}

bool SameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Watches, while the passes run, that nobody but the wipe writes the file. With a write lease (granted only while
// no other descriptor of the file is open) any open by anyone breaks it; without one (a file system that has none,
// a file another process holds open, a caller who may not take one) the file's size and times are compared between
// the wipe's own writes: writes of the wipe grow the file to where they end at most, and nothing of the wipe's
// changes it between passes.
class TWriteWatch {
public:
    explicit TWriteWatch(platform::TFile &file) : File_(file) {
        Leased_ = file.TakeWriteLease().Ok();
        file.Identity(Last_);
    }
    ~TWriteWatch() {
        if (Leased_) File_.ReleaseLease();
    }
    TWriteWatch(const TWriteWatch &) = delete;
    TWriteWatch &operator=(const TWriteWatch &) = delete;

    // After a write of the wipe's own that ended at end.
    bool AfterWrite(uint64_t end) {
        if (Leased_ && !File_.HoldsWriteLease()) return Broken();
        platform::TFileIdentity now;
        if (!File_.Identity(now).Ok() || now.Links != 1 || now.Size != std::max(Last_.Size, end)) return Broken();
        Last_ = now;
        return true;
    }
    // After a pass's flush: what the next pass must find.
    void PassDone() { File_.Identity(Last_); }
    // Before a pass, and after the last: nothing changed since.
    bool Unchanged() {
        if (Leased_ && !File_.HoldsWriteLease()) return Broken();
        platform::TFileIdentity now;
        if (!File_.Identity(now).Ok() || now.Links != 1 || !now.Unchanged(Last_)) return Broken();
        return true;
    }

private:
    // The lease goes at once, so that whoever opened the file is not kept waiting.
    bool Broken() {
        if (Leased_) File_.ReleaseLease();
        Leased_ = false;
        return false;
    }
    platform::TFile &File_;
    bool Leased_ = false;
    platform::TFileIdentity Last_;
};

enum class TPass { Written, Failed, Changed };

// Whole chunks go to the disk several at a time: the bytes on the medium are the same as with one write per chunk,
// but an unbuffered, write-through disk then sees large requests instead of a round trip per 32 KiB.
constexpr uint32_t ChunksPerWrite = 32;

// The first DoD buffer of the calling thread: a copy of WipeBufferA that every second pass complements in place, so
// that DoD wipes on several threads at once keep an alternation each and never change a buffer another one reads.
struct TDodBuffer {
    platform::TAlignedBuffer Data;
    bool Filled = false;
};

TDodBuffer *ThreadDodBuffer() {
    thread_local TDodBuffer buffer;
    if (!buffer.Data.Data()) buffer.Data = platform::TAlignedBuffer(WipeBufferSize);
    return buffer.Data.Data() ? &buffer : nullptr;
}

// The buffers of the passes: whole chunks grouped for one write, the SFS pattern, and the thread's DoD buffer.
struct TPassBuffers {
    TPassBuffers(bool pattern, bool dod)
        : Group(size_t(ChunksPerWrite) * ChunkSize), Pattern(pattern ? ChunkSize : 0),
          Dod(dod ? ThreadDodBuffer() : nullptr), NeedsDod(dod) {}
    bool Ok() const { return Group.Data() != nullptr && Pattern.Data() != nullptr && (!NeedsDod || Dod); }
    platform::TAlignedBuffer Group;
    platform::TAlignedBuffer Pattern;
    TDodBuffer *Dod;
    bool NeedsDod;
};

// The writes of pass number pass from the start of an open file: the whole chunks from buffer, then the tail from
// its start (the tail may exceed one buffer when the cluster is larger than 32 KiB), then a flush.
TPass WriteChunks(platform::TFile &file, const TWipePlan &plan, const uint8_t *buffer, platform::TAlignedBuffer &group,
                  const TWipePump *chunkPump, TWriteWatch *watch, int pass) {
    if (!file.Seek(0).Ok()) return TPass::Failed;
    const uint64_t perWrite = plan.Chunks < ChunksPerWrite ? plan.Chunks : ChunksPerWrite;
    for (uint64_t i = 0; i < perWrite; ++i)
        memcpy(group.Data() + i * ChunkSize, buffer, ChunkSize);
    uint64_t position = 0;
    bool first = true;
    auto wrote = [&](uint64_t n) {
        position += n;
        if (first) {
            first = false;
            if (platform::CheckPoint(platform::TFaultPoint::WipePass, pass) != 0) return TPass::Failed;
        }
        return watch == nullptr || watch->AfterWrite(position) ? TPass::Written : TPass::Changed;
    };
    for (uint64_t left = plan.Chunks; left > 0;) {
        uint64_t n = left < perWrite ? left : perWrite;
        if (!file.Write(group.Data(), n * ChunkSize).Ok()) return TPass::Failed;
        left -= n;
        if (TPass r = wrote(n * ChunkSize); r != TPass::Written) return r;
        if (chunkPump && *chunkPump) (*chunkPump)();
    }
    for (uint32_t left = plan.Tail; left > 0;) {
        uint32_t n = left < ChunkSize ? left : ChunkSize;
        if (!file.Write(buffer, n).Ok()) return TPass::Failed;
        left -= n;
        if (TPass r = wrote(n); r != TPass::Written) return r;
    }
    if (first && platform::CheckPoint(platform::TFaultPoint::WipePass, pass) != 0) return TPass::Failed;
    // Every pass reaches the disk before the next one begins.
    return file.Flush().Ok() ? TPass::Written : TPass::Failed;
}

const uint8_t *SimpleBuffer(int, TPassBuffers &) {
    return WipeBufferB();
}

// The buffer of DoD pass p (1..3); pass 2 complements the thread's copy of WipeBufferA in place, and it stays so.
const uint8_t *DodBuffer(int p, TPassBuffers &buffers) {
    if (p == 3) return WipeBufferB();
    TDodBuffer &dod = *buffers.Dod;
    if (!dod.Filled) {
        std::memcpy(dod.Data.Data(), WipeBufferA(), WipeBufferSize);
        dod.Filled = true;
    }
    if (p == 2) {
        uint32_t *words = reinterpret_cast<uint32_t *>(dod.Data.Data());
        for (uint32_t i = 0; i < WipeBufferSize / 4; ++i)
            words[i] = ~words[i];
    }
    return dod.Data.Data();
}

const uint8_t *SfsBuffer(int p, TPassBuffers &buffers) {
    uint8_t *pattern = buffers.Pattern.Data();
    for (uint32_t j = 0; j < ChunkSize; ++j)
        pattern[j] = SfsPatterns[p - 1][j % 3];
    return pattern;
}

// A wiping method: its passes and their buffers. WipeSimple lets the window program work after every write, the
// others before every pass.
struct TMethod {
    int Passes;
    bool PumpPerWrite;
    bool Pattern; // its buffers are built in the pattern buffer
    bool Dod;     // it takes the thread's DoD buffer
    const uint8_t *(*Buffer)(int pass, TPassBuffers &buffers);
};

constexpr TMethod Simple{1, true, false, false, &SimpleBuffer};
constexpr TMethod DoD{3, false, false, true, &DodBuffer};
constexpr TMethod Sfs{35, false, true, false, &SfsBuffer};

// The methods by their numbers; 0 has no passes (the file is only deleted).
constexpr const TMethod *MethodPasses[] = {nullptr, &Simple, &DoD, &Sfs};

// False for a method without a number above; else passes is its passes (null for 0).
bool MethodOf(int method, const TMethod *&passes) {
    if (method < 0 || method >= static_cast<int>(std::size(MethodPasses))) return false;
    passes = MethodPasses[method];
    return true;
}

void Pump(const TWipePump &pump) {
    if (pump) pump();
}

TPass RunPasses(platform::TFile &file, const TWipePlan &plan, const TMethod &m, const TWipePump &pump,
                TWriteWatch *watch, TPassBuffers &buffers) {
    for (int p = 1; p <= m.Passes; ++p) {
        if (!m.PumpPerWrite) Pump(pump);
        if (watch != nullptr && !watch->Unchanged()) return TPass::Changed;
        const uint8_t *buffer = m.Buffer(p, buffers);
        TPass r = WriteChunks(file, plan, buffer, buffers.Group, m.PumpPerWrite ? &pump : nullptr, watch, p);
        if (r != TPass::Written) return r;
        if (watch != nullptr) watch->PassDone();
    }
    return TPass::Written;
}

std::string RandomLetters(size_t n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(n, 'a');
    for (char &c : s)
        c = letters[NextRandom32() % 62];
    return s;
}

// Renames path within its folder to a free name of the given length; the new path, or path when it stays. path is
// relative to the folder dirFd is open on (AT_FDCWD: a path as usual).
std::string RenameTo(int dirFd, const std::string &path, size_t length) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string to = folder + RandomLetters(length);
        if (to == path) continue;
        platform::TResult r = platform::RenameNoReplaceAt(dirFd, path, to);
        if (r) return to;
        if (r.Errno != EEXIST) break; // the file system cannot rename without replacing: keep the name
    }
    return path;
}

// True while name in the folder dirFd is open on leads to the file held open.
bool NamesFile(const platform::TFile &file, int dirFd, const std::string &name) {
    platform::TFileIdentity held, named;
    return file.Identity(held).Ok() && platform::GetPathIdentityAt(dirFd, name, named).Ok() && held.SameFile(named);
}

// The end of every wipe: cut, flush, two renames, delete, folder flush, every name taken relative to the folder
// dirFd is open on. The renames and the deletion go ahead only while the name still leads to the file wiped.
// entry, when given, is the journal entry that learns that the data are gone.
bool FinishAt(platform::TFile &file, int dirFd, const std::string &name, const uint64_t *entry) {
    file.Truncate(0);
    file.Flush();
    if (entry != nullptr) WipeJournalMark(*entry, TWipeMark::Cut);
    if (!NamesFile(file, dirFd, name)) return false;
    std::string now = RenameTo(dirFd, name, name.size());
    now = RenameTo(dirFd, now, 1);
    platform::CheckPoint(platform::TFaultPoint::WipeRenamed);
    const bool deleted = NamesFile(file, dirFd, now) && platform::DeleteAt(dirFd, now).Ok();
    platform::SyncFolderFd(dirFd);
    return deleted;
}

std::string FolderPart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A working name that is free in the folder: "~!temp!~.wipe" and 12 random hexadecimal digits, so that the
// directory search passes it by and no run takes a partly wiped file for a user's.
bool FreeWorkingName(int dirFd, std::string &name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix;
        if (!platform::RandomNameSuffix("wipe", suffix)) suffix = ".~wipe" + RandomLetters(12);
        name = std::string(platform::WorkingFilePrefix) + suffix.substr(2);
        platform::TFileIdentity there;
        if (platform::GetPathIdentityAt(dirFd, name, there).Class == platform::TErrorClass::NotFound) return true;
    }
    return false;
}

// The same file in the same state: size, modification and change time.
bool SameState(const platform::TFileIdentity &now, const platform::TFileIdentity &expected) {
    return now.Unchanged(expected);
}

} // namespace

TEngineCode WipeOutcomeCode(const TWipeOutcome &outcome) {
    switch (outcome.Result) {
    case TWipeResult::Wiped:
        return EngineOk;
    case TWipeResult::NotWiped:
        return FileErrRemoveFailed;
    case TWipeResult::Linked:
        return FileErrLinksKeepData;
    case TWipeResult::OutOfMemory:
        return EngineOutOfMemory;
    case TWipeResult::NoJournal:
        return FileErrNoWipeJournal;
    case TWipeResult::ChangedBefore:
        return FileErrSourceChanged;
    case TWipeResult::Changed:
        return FileErrWrittenDuringWipe;
    case TWipeResult::Failed:
        return FileErrWipeFailed;
    }
    return FileErrRemoveFailed;
}

std::string WipeResultText(TEngineCode code, const std::string &keptAs) {
    return EngineErrorText(code) + (keptAs.empty() ? std::string() : " as " + keptAs);
}

TWipeOutcome WipeEntry(int dirFd, const std::string &name, const std::string &path, int method, const TWipePump &pump,
                       const TWipeRequest &request) {
    TWipeOutcome out;
    const TMethod *passes = nullptr;
    platform::TFileIdentity st;
    if (!MethodOf(method, passes) || !platform::GetPathIdentityAt(dirFd, name, st).Ok()) return out;
    if (S_ISLNK(st.Mode)) {
        if (platform::DeleteAt(dirFd, name).Ok()) out.Result = TWipeResult::Wiped; // the link itself, never its target
        return out;
    }
    if (!S_ISREG(st.Mode)) return out; // never write into a device, FIFO or folder
    if (request.Expected != nullptr && !SameState(st, *request.Expected)) {
        out.Result = TWipeResult::ChangedBefore;
        return out;
    }
    if (passes == nullptr) {
        if (platform::DeleteAt(dirFd, name).Ok()) out.Result = TWipeResult::Wiped;
        return out;
    }
    // Written through this name, the data would be gone from every other name too.
    if (st.Links > 1) {
        out.Result = TWipeResult::Linked;
        out.NameRemoved = platform::DeleteAt(dirFd, name).Ok();
        return out;
    }
    TPassBuffers buffers(passes->Pattern, passes->Dod);
    if (!buffers.Ok()) {
        out.Result = TWipeResult::OutOfMemory;
        return out;
    }
    EnsureRandomPool();

    const std::string full = platform::AbsolutePath(path);
    const std::string folder = FolderPart(full);
    std::string working;
    if (!FreeWorkingName(dirFd, working)) return out;
    TWipeEntry entry;
    entry.Device = st.Device;
    entry.Inode = st.Inode;
    entry.Mode = st.Mode & 07777;
    entry.Method = method;
    entry.OutputDevice = request.OutputDevice;
    entry.OutputInode = request.OutputInode;
    entry.Working = folder + working;
    entry.Original = full;
    entry.Output = request.OutputFile;
    uint64_t number = 0;
    const TWipeRecord record = WipeJournalBegin(entry, number);
    if (record == TWipeRecord::Failed) {
        out.Result = TWipeResult::NoJournal;
        return out;
    }
    const bool journaled = record == TWipeRecord::Recorded;
    auto mark = [&](TWipeMark m) { return !journaled || WipeJournalMark(number, m); };

    // Made writable for its owner as every wipe does, by name within the folder and never through a link.
    const bool madeWritable = (st.Mode & S_IWUSR) == 0;
    if (madeWritable) platform::SetModeAt(dirFd, name, (st.Mode & 07777) | S_IWUSR);
    std::string now = name; // the file's name in the folder
    bool inPlace = false;
    // Nothing has been written: the file goes back under its own name with its own mode. Should the name be taken
    // meanwhile, it stays (whole) under the working name, which the outcome gives.
    auto untouched = [&](TWipeResult result) {
        if (now != name && platform::RenameNoReplaceAt(dirFd, now, name).Ok()) {
            now = name;
            platform::SyncFolderFd(dirFd);
        }
        if (madeWritable) platform::SetModeAt(dirFd, now, st.Mode & 07777);
        out.Result = result;
        if (now != name || result == TWipeResult::Changed) out.KeptAs = folder + now;
        mark(now != name ? TWipeMark::Kept : TWipeMark::Done);
        return out;
    };

    TWipePlan plan;
    MakePlan(path, st.Size, plan);
    platform::TFile file;
    platform::TResult opened =
        request.Held != nullptr
            ? platform::TFile::OpenSameForWritingAt(dirFd, name, *request.Held, file, plan.OpenFlags)
            : platform::TFile::OpenReadWriteAt(dirFd, name, file, plan.OpenFlags);
    platform::TFileIdentity id;
    if (!opened.Ok() || !file.Identity(id).Ok() || !id.SameFile(st) || id.Links != 1)
        return untouched(TWipeResult::NotWiped);
    MakePlan(path, id.Size, plan);

    // Renamed first, so that partly wiped data never stand under the user's name. A file system that cannot rename
    // without replacing has the file wiped under its own name, and the journal says so.
    platform::TResult renamed = platform::RenameNoReplaceAt(dirFd, name, working);
    if (renamed.Ok()) {
        now = working;
    } else if (renamed.Errno == EINVAL) {
        inPlace = true;
        if (!mark(TWipeMark::InPlace)) return untouched(TWipeResult::NoJournal);
    } else {
        return untouched(TWipeResult::NotWiped);
    }
    // The new name is on the disk before the first pass.
    if (!inPlace && !platform::SyncFolderFd(dirFd).Ok()) return untouched(TWipeResult::NotWiped);
    // This process's other descriptor goes, so that a write lease can be had; the lock moves to the wipe's own.
    if (request.Held != nullptr) {
        request.Held->Close();
        if (!file.LockExclusive().Ok()) return untouched(TWipeResult::Changed);
    }
    TWriteWatch watch(file);
    // Written to since it was looked at (its change time is its own: the mode and the rename change it).
    platform::TFileIdentity check;
    if (!file.Identity(check).Ok() || check.Links != 1 || check.Size != st.Size ||
        !SameTime(check.Modified, st.Modified))
        return untouched(TWipeResult::Changed);
    if (!mark(TWipeMark::Passes)) return untouched(TWipeResult::NoJournal);

    TPass result = RunPasses(file, plan, *passes, pump, &watch, buffers);
    if (result == TPass::Written) {
        platform::TFileIdentity last;
        if (!watch.Unchanged() || !file.Identity(last).Ok() || last.Size != plan.Size()) result = TPass::Changed;
    }
    if (result != TPass::Written) {
        // Partly wiped: it stays where it is, never under the user's name unless it could not be renamed.
        out.Result = result == TPass::Failed ? TWipeResult::Failed : TWipeResult::Changed;
        out.KeptAs = folder + now;
        mark(TWipeMark::Kept);
        return out;
    }
    const bool removed = FinishAt(file, dirFd, now, journaled ? &number : nullptr);
    const bool closed = file.Close().Ok();
    mark(TWipeMark::Done);
    if (removed && closed) out.Result = TWipeResult::Wiped;
    return out;
}

TWipeOutcome WipePath(const std::string &path, int method, const TWipePump &pump, const TWipeRequest &request) {
    TWipeOutcome out;
    const TMethod *passes = nullptr;
    if (!MethodOf(method, passes)) return out;
    if (passes == nullptr) {
        if (platform::DeleteFile(path).Ok()) out.Result = TWipeResult::Wiped;
        return out;
    }
    const std::string folder = FolderPart(path);
    platform::TFd dir;
    if (!platform::OpenNamedFolder(folder.empty() ? "." : folder, dir, platform::TLastLink::Follow).Ok()) return out;
    return WipeEntry(dir.Get(), NamePart(path), path, method, pump, request);
}

bool WipeAt(int dirFd, const std::string &name, const std::string &path, int method, const TWipePump &pump) {
    return WipeEntry(dirFd, name, path, method, pump).Ok();
}

bool WipeByMethod(const std::string &path, int method, const TWipePump &pump) {
    return WipePath(path, method, pump).Ok();
}

bool WipeSimple(const std::string &path, const TWipePump &pump) {
    return WipePath(path, 1, pump).Ok();
}

bool WipeDoD(const std::string &path, const TWipePump &pump) {
    return WipePath(path, 2, pump).Ok();
}

bool WipeSFS(const std::string &path, const TWipePump &pump) {
    return WipePath(path, 3, pump).Ok();
}

namespace {

// The passes through a file the caller holds; never through one of several names.
bool WipeOpenWith(platform::TFile &file, const std::string &path, const TWipePump &pump, const TMethod &method) {
    platform::TFileIdentity id;
    if (!file.Identity(id).Ok() || !S_ISREG(id.Mode) || id.Links > 1) return false;
    TWipePlan plan;
    MakePlan(path, id.Size, plan);
    TPassBuffers buffers(method.Pattern, method.Dod);
    if (!buffers.Ok()) return false;
    file.SetUnbuffered();
    EnsureRandomPool();
    return RunPasses(file, plan, method, pump, nullptr, buffers) == TPass::Written;
}

} // namespace

bool WipeOpenFile(platform::TFile &file, const std::string &path, int method, const TWipePump &pump) {
    const TMethod *passes = nullptr;
    if (!MethodOf(method, passes) || passes == nullptr) return true; // nothing to write: the caller removes the file
    return WipeOpenWith(file, path, pump, *passes);
}

bool WipeSimple(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, Simple);
}

bool WipeDoD(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, DoD);
}

bool WipeSFS(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, Sfs);
}

bool RemoveWipedFile(platform::TFile &file, const std::string &path) {
    platform::TFd dir;
    const std::string folder = FolderPart(path);
    if (platform::OpenNamedFolder(folder.empty() ? "." : folder, dir, platform::TLastLink::Follow).Ok())
        return RemoveWipedFileAt(file, dir.Get(), NamePart(path));
    // No folder to reach a name through: the data go, no name is touched.
    return !file.IsNamedBy(path) && RemoveWipedFileAt(file, AT_FDCWD, path);
}

bool RemoveWipedFileAt(platform::TFile &file, int dirFd, const std::string &name) {
    platform::TFileIdentity id;
    if (!file.Identity(id).Ok()) return false;
    const bool named = file.IsNamedByAt(dirFd, name);
    // Other names keep the data: only this one goes.
    if (id.Links > (named ? 1u : 0u)) return !named || platform::DeleteAt(dirFd, name).Ok();
    if (!named) {
        file.Truncate(0);
        file.Flush();
        return true;
    }
    return FinishAt(file, dirFd, name, nullptr);
}
