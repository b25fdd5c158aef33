// Journals of slack-clearing runs and their recovery after a kill.
#include "jobs/slackjournal.h"

#include <mutex>

#include <cerrno>
#include <vector>

#include "fileproc/journalfile.h"
#include "platform/filestatus.h"
#include "platform/fsops.h"

namespace {

constexpr const char *HeaderText = "VLTRA slack journal 1\n";
constexpr uint64_t MaxGrowth = 64ull << 20;  // more than any cluster; a larger gap is not ours
constexpr uint64_t MaxJournal = 64ull << 20; // a journal larger than this is not read
constexpr uint64_t CompactAt = 64 << 10;     // an idle journal is cut back to its header beyond this

std::string gHome;               // folder of the journals, with a trailing '/'; empty: none are kept
TSlackRun *gInnermost = nullptr; // the innermost live run
std::mutex gEntries;             // the workers of a run clear slack at once: one entry at a time

using journal::FromHex;
using journal::ParseUnsigned;
using journal::WithCrc;

bool ParseSeconds(const std::string &text, time_t &value) {
    bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX))
        return false;
    value = negative ? -static_cast<time_t>(magnitude) : static_cast<time_t>(magnitude);
    return true;
}

struct TParsedEntry {
    uint64_t Number = 0;
    TSlackEntry Entry;
    bool Done = false;
};

bool ParseBegin(const std::vector<std::string> &f, TParsedEntry &out) {
    if (f.size() != 12 || f[0] != "begin") return false;
    TSlackEntry &e = out.Entry;
    uint64_t ansec = 0, mnsec = 0, mode = 0;
    if (!ParseUnsigned(f[1], out.Number) || !ParseUnsigned(f[2], e.Device) || !ParseUnsigned(f[3], e.Inode) ||
        !ParseUnsigned(f[4], e.Size) || !ParseUnsigned(f[5], e.Grown) || !ParseSeconds(f[6], e.Access.tv_sec) ||
        !ParseUnsigned(f[7], ansec) || !ParseSeconds(f[8], e.Modify.tv_sec) || !ParseUnsigned(f[9], mnsec) ||
        !ParseUnsigned(f[10], mode) || !FromHex(f[11], e.Path))
        return false;
    if (ansec >= 1000000000 || mnsec >= 1000000000 || mode > 07777) return false;
    if (e.Grown <= e.Size || e.Grown - e.Size > MaxGrowth || e.Size > static_cast<uint64_t>(INT64_MAX)) return false;
    if (e.Path.empty() || e.Path[0] != '/' || e.Path.find('\0') != std::string::npos) return false;
    e.Access.tv_nsec = static_cast<long>(ansec);
    e.Modify.tv_nsec = static_cast<long>(mnsec);
    e.Mode = static_cast<unsigned>(mode);
    return true;
}

// Parses a whole journal. False when any complete line is not one of ours: such a journal is not acted on.
bool ParseJournal(const std::string &data, std::vector<TParsedEntry> &entries) {
    entries.clear();
    std::vector<std::vector<std::string>> lines;
    if (!journal::ParseLines(data, HeaderText, lines)) return false;
    for (const std::vector<std::string> &fields : lines) {
        if (fields[0] == "begin") {
            TParsedEntry e;
            if (!ParseBegin(fields, e)) return false;
            for (const TParsedEntry &other : entries)
                if (other.Number == e.Number) return false;
            entries.push_back(e);
        } else if (fields[0] == "done" && fields.size() == 2) {
            uint64_t number = 0;
            if (!ParseUnsigned(fields[1], number)) return false;
            bool found = false;
            for (TParsedEntry &e : entries)
                if (e.Number == number && !e.Done) found = e.Done = true;
            if (!found) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool SameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

enum class TSettle { Settled, Restored, Retry };

// True when the folder part of path exists: a missing file in an existing folder is gone for good, while a missing
// folder may be a volume that is not mounted now.
bool FolderOfPathExists(const std::string &path) {
    size_t slash = path.rfind('/');
    return platform::FolderExists(slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool TailIsZero(platform::TFile &file, uint64_t from, uint64_t to) {
    if (!file.Seek(from)) return false;
    std::vector<uint8_t> buffer(64 << 10);
    for (uint64_t left = to - from; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), got = 0;
        if (!file.Read(buffer.data(), want, got) || got != want) return false;
        for (size_t i = 0; i < got; ++i)
            if (buffer[i] != 0) return false;
        left -= got;
    }
    return true;
}

TSettle RecoverEntry(const TSlackEntry &e) {
    platform::TFile file;
    platform::TResult r = platform::TFile::OpenReadWrite(e.Path, file);
    if (!r) {
        if (r.IsSharingViolation()) return TSettle::Retry; // in use by another program now
        if (r.Class == platform::TErrorClass::NotFound)
            return FolderOfPathExists(e.Path) ? TSettle::Settled : TSettle::Retry;
        // A link (ELOOP), not a regular file, or not writable: its read-only attribute was never cleared, so it
        // never grew. A read-only volume or a missing medium may be back later.
        if (r.Class == platform::TErrorClass::AccessDenied || r.Errno == EISDIR || r.Errno == EINVAL)
            return TSettle::Settled;
        return TSettle::Retry;
    }
    platform::TFileStatus st;
    if (!platform::GetFileStatus(file, st)) return TSettle::Retry;
    if (!st.IsRegular() || st.Device != e.Device || st.Inode != e.Inode) return TSettle::Settled;
    if (st.Size < e.Size || st.Size > e.Grown) return TSettle::Settled; // changed since: not ours to touch
    bool grown = st.Size > e.Size;
    platform::KeepAccessTime(file); // a file left alone keeps even its access time
    if (grown) {
        if (!TailIsZero(file, e.Size, st.Size)) return TSettle::Settled;
        if (!file.Truncate(e.Size)) return TSettle::Retry;
    }
    if (grown || !SameTime(st.Access, e.Access) || !SameTime(st.Modify, e.Modify))
        if (!platform::SetFileTimesExact(file, e.Access, e.Modify)) return TSettle::Retry;
    if ((st.Mode & 07777) != e.Mode && !platform::SetFileMode(file, e.Mode)) return TSettle::Retry;
    if (grown && !file.Flush()) return TSettle::Retry;
    if (!file.Close()) return TSettle::Retry;
    return grown ? TSettle::Restored : TSettle::Settled;
}

// Settles every open entry of a dead run's journal; false when one must wait for a later start, or the journal is
// not one of ours.
bool SettleJournal(const std::string &data, TSlackRecovery &result) {
    std::vector<TParsedEntry> entries;
    if (!ParseJournal(data, entries)) return false;
    bool retry = false;
    for (const TParsedEntry &e : entries) {
        if (e.Done) continue;
        TSettle settle = RecoverEntry(e.Entry);
        if (settle == TSettle::Restored) ++result.Restored;
        if (settle == TSettle::Retry) retry = true;
    }
    return !retry;
}

} // namespace

std::string SlackJournalHeader() {
    return HeaderText;
}

std::string SlackBeginLine(uint64_t number, const TSlackEntry &e) {
    std::string text = "begin " + std::to_string(number) + " " + std::to_string(e.Device) + " " +
                       std::to_string(e.Inode) + " " + std::to_string(e.Size) + " " + std::to_string(e.Grown) + " " +
                       std::to_string(static_cast<int64_t>(e.Access.tv_sec)) + " " + std::to_string(e.Access.tv_nsec) +
                       " " + std::to_string(static_cast<int64_t>(e.Modify.tv_sec)) + " " +
                       std::to_string(e.Modify.tv_nsec) + " " + std::to_string(e.Mode & 07777) + " " +
                       journal::Hex(e.Path);
    return WithCrc(text);
}

std::string SlackDoneLine(uint64_t number) {
    return WithCrc("done " + std::to_string(number));
}

void StartSlackJournals(const std::string &settingsFile) {
    std::string path = platform::AbsolutePath(settingsFile);
    gHome = path.substr(0, path.rfind('/') + 1);
    RecoverSlackJournals(gHome);
}

std::string SlackJournalFolder() {
    return gHome;
}

TSlackRecovery RecoverSlackJournals(const std::string &folder) {
    TSlackRecovery result;
    journal::TJournalScan scan =
        journal::ScanDeadJournals(folder, SlackJournalPrefix, SlackJournalSuffix, MaxJournal,
                                  [&](journal::TDeadJournal &dead) { return SettleJournal(dead.Data(), result); });
    result.Found = scan.Found;
    result.Removed = scan.Removed;
    result.Kept = scan.Kept;
    return result;
}

TSlackRun::TSlackRun() : outer_(gInnermost) {
    gInnermost = this;
}

TSlackRun::~TSlackRun() {
    gInnermost = outer_;
    if (!file_.IsOpen()) return;
    // A journal with an open entry stays for the next start to settle.
    if (pending_ == 0)
        file_.Remove();
    else
        file_.Close();
}

bool TSlackRun::Open() {
    if (failed_ || gHome.empty()) return false;
    if (file_.Create(gHome, SlackJournalPrefix, SlackJournalSuffix, HeaderText)) return true;
    failed_ = true;
    return false;
}

bool TSlackRun::Append(const std::string &line, bool flush) {
    if (file_.Append(line, flush)) return true;
    // When even taking the line back failed, the journal takes no more lines.
    if (file_.Broken()) failed_ = true;
    return false;
}

TSlackRecord TSlackRun::Begin(const TSlackEntry &entry, uint64_t &number) {
    std::lock_guard<std::mutex> guard(gEntries);
    TSlackRun *run = gInnermost;
    if (run == nullptr || gHome.empty()) return TSlackRecord::NotKept;
    if (run->failed_ || (!run->file_.IsOpen() && !run->Open())) return TSlackRecord::Failed;
    number = run->next_++;
    if (run->Append(SlackBeginLine(number, entry), true)) {
        ++run->pending_;
        return TSlackRecord::Recorded;
    }
    if (run->failed_) ++run->pending_; // the line may be whole in the journal: keep the journal for the next start
    return TSlackRecord::Failed;
}

void TSlackRun::Done(uint64_t number) {
    std::lock_guard<std::mutex> guard(gEntries);
    TSlackRun *run = gInnermost;
    if (run == nullptr || !run->file_.IsOpen() || run->failed_) return;
    // Not flushed: a kill keeps what was written, and a done mark lost with the power only leads the next start to
    // find the file at its size with the times and mode it already has.
    if (!run->Append(SlackDoneLine(number), false)) return;
    if (--run->pending_ == 0 && run->file_.Size() > CompactAt) run->file_.Compact();
}

std::string TSlackRun::CurrentJournal() {
    std::lock_guard<std::mutex> guard(gEntries);
    return gInnermost != nullptr ? gInnermost->file_.Path() : std::string();
}
