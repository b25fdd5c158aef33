// The wipe journal of this process and the recovery of dead processes' journals.
#include "fileproc/wipejournal.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>

#include "fileproc/journalfile.h"
#include "fileproc/wipe.h"
#include "platform/dirlist.h"
#include "platform/files.h"
#include "platform/filestatus.h"
#include "platform/fsops.h"

namespace {

constexpr const char *HeaderText = "VLTRA wipe journal 1\n";
constexpr const char *JournalPrefix = "vltra-wipe-";
constexpr const char *JournalSuffix = ".journal";
constexpr uint64_t MaxJournal = 64ull << 20; // a journal larger than this is not read
constexpr uint64_t CompactAt = 64 << 10;     // an idle journal is cut back to its header beyond this

const char *MarkWord(TWipeMark mark) {
    switch (mark) {
    case TWipeMark::InPlace:
        return "inplace";
    case TWipeMark::Passes:
        return "pass";
    case TWipeMark::Kept:
        return "kept";
    case TWipeMark::Cut:
        return "cut";
    case TWipeMark::Done:
        return "done";
    }
    return "";
}

std::string BeginLine(uint64_t number, const TWipeEntry &e) {
    return journal::WithCrc("begin " + std::to_string(number) + " " + std::to_string(e.Device) + " " +
                            std::to_string(e.Inode) + " " + std::to_string(e.Mode & 07777) + " " +
                            std::to_string(e.Method) + " " + std::to_string(e.OutputDevice) + " " +
                            std::to_string(e.OutputInode) + " " + journal::Hex(e.Working) + " " +
                            journal::Hex(e.Original) + " " + (e.Output.empty() ? "-" : journal::Hex(e.Output)));
}

std::string MarkLine(uint64_t number, TWipeMark mark) {
    return journal::WithCrc(std::string(MarkWord(mark)) + " " + std::to_string(number));
}

std::string FolderOf(const std::string &path) {
    return path.substr(0, path.rfind('/') + 1);
}

// The process's journal and what the journals say is partly wiped. Everything below is guarded by gMutex.
struct TProcessJournal {
    struct TOpen {
        TWipeEntry Entry;
        bool InPlace = false;
    };
    journal::TJournalFile File;
    uint64_t Next = 1;
    std::map<uint64_t, TOpen> Open; // begun, neither done nor kept
    uint64_t Kept = 0;              // kept entries: the journal must outlive the process
    bool Failed = false;            // creating it failed once: not tried again for this home

    // Removed with nothing left to settle, else left for the next start.
    void End() {
        if (!File.IsOpen()) return;
        if (Open.empty() && Kept == 0)
            File.Remove();
        else
            File.Close();
        Open.clear();
        Kept = 0;
        Next = 1;
    }
    ~TProcessJournal() { End(); }
};

std::mutex gMutex;
std::string gHome; // with a trailing '/'; empty: no journal is kept
TProcessJournal gJournal;
std::set<std::tuple<uint64_t, uint64_t, std::string>> gPartlyWiped;

void AddPartlyWiped(uint64_t device, uint64_t inode, const std::string &path) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPartlyWiped.emplace(device, inode, path);
}

struct TParsed {
    uint64_t Number = 0;
    TWipeEntry Entry;
    bool InPlace = false, Passes = false, Kept = false, Cut = false, Done = false;
};

bool SafePath(const std::string &path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos && path.back() != '/';
}

bool ParseBegin(const std::vector<std::string> &f, TParsed &out) {
    if (f.size() != 11) return false;
    TWipeEntry &e = out.Entry;
    uint64_t mode = 0, method = 0;
    if (!journal::ParseUnsigned(f[1], out.Number) || !journal::ParseUnsigned(f[2], e.Device) ||
        !journal::ParseUnsigned(f[3], e.Inode) || !journal::ParseUnsigned(f[4], mode) ||
        !journal::ParseUnsigned(f[5], method) || !journal::ParseUnsigned(f[6], e.OutputDevice) ||
        !journal::ParseUnsigned(f[7], e.OutputInode) || !journal::FromHex(f[8], e.Working) ||
        !journal::FromHex(f[9], e.Original) || (f[10] != "-" && !journal::FromHex(f[10], e.Output)))
        return false;
    if (mode > 07777 || method < 1 || method > 3) return false;
    e.Mode = static_cast<unsigned>(mode);
    e.Method = static_cast<int>(method);
    // Only a working name beside the original, of our own making, is ever renamed or wiped.
    if (!SafePath(e.Working) || !SafePath(e.Original) || (!e.Output.empty() && !SafePath(e.Output))) return false;
    const std::string workingName = e.Working.substr(e.Working.rfind('/') + 1);
    return FolderOf(e.Working) == FolderOf(e.Original) && platform::IsWorkingFileName(workingName);
}

bool ParseJournal(const std::string &data, std::vector<TParsed> &entries) {
    entries.clear();
    std::vector<std::vector<std::string>> lines;
    if (!journal::ParseLines(data, HeaderText, lines)) return false;
    for (const std::vector<std::string> &f : lines) {
        if (f[0] == "begin") {
            TParsed p;
            if (!ParseBegin(f, p)) return false;
            for (const TParsed &other : entries)
                if (other.Number == p.Number) return false;
            entries.push_back(p);
            continue;
        }
        uint64_t number = 0;
        if (f.size() != 2 || !journal::ParseUnsigned(f[1], number)) return false;
        TParsed *entry = nullptr;
        for (TParsed &p : entries)
            if (p.Number == number) entry = &p;
        if (entry == nullptr || entry->Done) return false;
        if (f[0] == "inplace")
            entry->InPlace = true;
        else if (f[0] == "pass")
            entry->Passes = true;
        else if (f[0] == "kept")
            entry->Kept = true;
        else if (f[0] == "cut")
            entry->Cut = true;
        else if (f[0] == "done")
            entry->Done = true;
        else
            return false;
    }
    return true;
}

// True when path (not following a final link) names the regular file device and inode identify.
bool Leads(const std::string &path, uint64_t device, uint64_t inode) {
    platform::TFileStatus st;
    return platform::GetPathStatus(path, st) && st.IsRegular() && st.Device == device && st.Inode == inode;
}

void RestoreMode(const std::string &path, unsigned mode) {
    platform::TFileStatus st;
    if (platform::GetPathStatus(path, st) && st.IsRegular() && (st.Mode & 07777) != mode)
        platform::SetModeAt(AT_FDCWD, path, mode); // best effort: the file itself is back under its name
}

// A file that was cut to nothing and killed between the renames that hide its name: found by its inode in its
// folder, and removed only while it is empty.
void RemoveCutFile(const std::string &folder, const TWipeEntry &e) {
    std::vector<platform::TDirEntry> names;
    platform::ListFolder(folder, names);
    for (const platform::TDirEntry &name : names) {
        platform::TFileStatus st;
        const std::string path = folder + name.Name;
        if (!name.IsFolder && !name.IsLink && platform::GetPathStatus(path, st) && st.IsRegular() &&
            st.Device == e.Device && st.Inode == e.Inode && st.Size == 0 && st.Links == 1) {
            platform::DeleteFile(path);
            platform::SyncFolder(folder);
            return;
        }
    }
}

enum class TSettle { Settled, StillKept, NewlyKept, Retry };

TSettle RecoverEntry(const TParsed &p, std::string &keptAs, TWipeRecovery &result) {
    const TWipeEntry &e = p.Entry;
    const std::string &where = p.InPlace ? e.Original : e.Working;
    keptAs = where;
    if (p.Kept) return Leads(where, e.Device, e.Inode) ? TSettle::StillKept : TSettle::Settled;
    if (!p.Passes) {
        // Nothing was written: back under its own name, with its own mode.
        if (!p.InPlace && Leads(e.Working, e.Device, e.Inode)) {
            RestoreMode(e.Working, e.Mode);
            platform::TResult r = platform::RenameNoReplace(e.Working, e.Original);
            if (r) {
                platform::SyncParentFolder(e.Original);
                ++result.RenamedBack;
                return TSettle::Settled;
            }
            return r.Errno == EEXIST ? TSettle::NewlyKept : TSettle::Retry; // its name is taken now: it stays
        }
        if (Leads(e.Original, e.Device, e.Inode)) RestoreMode(e.Original, e.Mode);
        return TSettle::Settled;
    }
    if (!Leads(where, e.Device, e.Inode)) {
        if (p.Cut) RemoveCutFile(FolderOf(where), e);
        return TSettle::Settled;
    }
    // The wipe stood for an output that is gone (or was never one of ours): what is left is all there is.
    if (!e.Output.empty() && !Leads(e.Output, e.OutputDevice, e.OutputInode)) return TSettle::NewlyKept;
    // Wiped only while it is the file just looked at.
    platform::TFileIdentity seen;
    if (!platform::GetPathIdentity(where, seen).Ok() || seen.Device != e.Device || seen.Inode != e.Inode)
        return TSettle::Retry;
    TWipeRequest request;
    request.Expected = &seen;
    request.OutputFile = e.Output;
    request.OutputDevice = e.OutputDevice;
    request.OutputInode = e.OutputInode;
    TWipeOutcome w = WipePath(where, e.Method, {}, request);
    switch (w.Result) {
    case TWipeResult::Wiped:
        ++result.Finished;
        return TSettle::Settled;
    case TWipeResult::Linked: // a name made since keeps what is left
        return TSettle::Settled;
    case TWipeResult::Changed:
    case TWipeResult::Failed: // kept again, now by this process's journal
        result.Kept.emplace_back(e.Original, w.KeptAs);
        return TSettle::Settled;
    default: // held by another program, no memory, no journal: the next start tries again
        return TSettle::Retry;
    }
}

// Settles every open entry of a dead process's journal, marking each as done or kept; false while one is kept or
// must wait for a later start, or when the journal is not one of ours.
bool SettleJournal(journal::TDeadJournal &dead, TWipeRecovery &result) {
    std::vector<TParsed> entries;
    if (!ParseJournal(dead.Data(), entries)) return false;
    bool settled = true;
    for (const TParsed &p : entries) {
        if (p.Done) continue;
        std::string keptAs;
        switch (RecoverEntry(p, keptAs, result)) {
        case TSettle::Settled:
            dead.Append(MarkLine(p.Number, TWipeMark::Done));
            break;
        case TSettle::NewlyKept:
            dead.Append(MarkLine(p.Number, TWipeMark::Kept));
            result.Kept.emplace_back(p.Entry.Original, keptAs);
            AddPartlyWiped(p.Entry.Device, p.Entry.Inode, keptAs);
            settled = false;
            break;
        case TSettle::StillKept:
            AddPartlyWiped(p.Entry.Device, p.Entry.Inode, keptAs);
            settled = false;
            break;
        case TSettle::Retry:
            settled = false;
            break;
        }
    }
    return settled;
}

} // namespace

TWipeRecord WipeJournalBegin(const TWipeEntry &entry, uint64_t &number) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHome.empty()) return TWipeRecord::NotKept;
    TProcessJournal &j = gJournal;
    if (j.Failed) return TWipeRecord::Failed;
    if (!j.File.IsOpen() && !j.File.Create(gHome, JournalPrefix, JournalSuffix, HeaderText)) {
        j.Failed = true;
        return TWipeRecord::Failed;
    }
    number = j.Next++;
    if (!j.File.Append(BeginLine(number, entry), true)) {
        // The line may stand whole in the journal: it is settled by the next start, which finds the file under its
        // own name.
        if (j.File.Broken()) j.Open[number] = {entry, false};
        return TWipeRecord::Failed;
    }
    j.Open[number] = {entry, false};
    return TWipeRecord::Recorded;
}

bool WipeJournalMark(uint64_t number, TWipeMark mark) {
    std::lock_guard<std::mutex> lock(gMutex);
    TProcessJournal &j = gJournal;
    auto it = j.Open.find(number);
    if (it == j.Open.end()) return false;
    // Done and Cut need no flush: a kill keeps what was written, and a mark lost with the power only makes the next
    // start look for a file that is gone.
    const bool flush = mark == TWipeMark::InPlace || mark == TWipeMark::Passes || mark == TWipeMark::Kept;
    const bool written = j.File.Append(MarkLine(number, mark), flush);
    if (mark == TWipeMark::InPlace) it->second.InPlace = true;
    if (mark == TWipeMark::Kept) {
        const TWipeEntry &e = it->second.Entry;
        gPartlyWiped.emplace(e.Device, e.Inode, it->second.InPlace ? e.Original : e.Working);
        ++j.Kept;
        j.Open.erase(it);
    } else if (mark == TWipeMark::Done && written) {
        j.Open.erase(it);
        if (j.Open.empty() && j.Kept == 0 && j.File.Size() > CompactAt) j.File.Compact();
    }
    return written;
}

bool IsPartlyWiped(uint64_t device, uint64_t inode, const std::string &path) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPartlyWiped.count({device, inode, platform::AbsolutePath(path)}) != 0;
}

std::string CurrentWipeJournal() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gJournal.File.Path();
}

void CloseWipeJournal() {
    std::lock_guard<std::mutex> lock(gMutex);
    gJournal.End();
}

TWipeRecovery StartWipeJournals(const std::string &settingsFile) {
    const std::string path = platform::AbsolutePath(settingsFile);
    const std::string home = path.substr(0, path.rfind('/') + 1);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (home != gHome) {
            gJournal.End();
            gJournal.Failed = false;
            gHome = home;
        }
    }
    return RecoverWipeJournals(home);
}

TWipeRecovery RecoverWipeJournals(const std::string &folder) {
    TWipeRecovery result;
    journal::TJournalScan scan =
        journal::ScanDeadJournals(folder, JournalPrefix, JournalSuffix, MaxJournal,
                                  [&](journal::TDeadJournal &dead) { return SettleJournal(dead, result); });
    result.Found = scan.Found;
    result.Removed = scan.Removed;
    return result;
}

std::vector<std::string> WipeRecoveryReport(const TWipeRecovery &recovery) {
    std::vector<std::string> lines;
    for (const auto &[original, where] : recovery.Kept)
        lines.push_back("The wipe of " + original + " was cut short; the file is kept as " + where + ".");
    return lines;
}
