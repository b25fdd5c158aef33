// Journals of slack-clearing runs and their recovery after a kill.
#include "jobs/slackjournal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "fileproc/crc32.h"
#include "fileproc/pathutil.h"
#include "platform/dirlist.h"
#include "platform/filestatus.h"
#include "platform/fsops.h"

namespace {

constexpr const char *HeaderText = "VLTRA slack journal 1\n";
constexpr uint64_t MaxGrowth = 64ull << 20;  // more than any cluster; a larger gap is not ours
constexpr uint64_t MaxJournal = 64ull << 20; // a journal larger than this is not read
constexpr uint64_t CompactAt = 64 << 10;     // an idle journal is cut back to its header beyond this

std::string gHome;               // folder of the journals, with a trailing '/'; empty: none are kept
TSlackRun *gInnermost = nullptr; // the innermost live run
uint64_t gNameCounter = 0;

std::string Hex8(uint32_t v) {
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

uint32_t LineCrc(const std::string &text) {
    return Crc32Final(Crc32Update(text.data(), text.size(), Crc32Start));
}

std::string WithCrc(const std::string &text) {
    return text + " " + Hex8(LineCrc(text)) + "\n";
}

std::string HexOf(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string &hex, std::string &out) {
    out.clear();
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

bool ParseUnsigned(const std::string &text, uint64_t &value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool ParseSeconds(const std::string &text, time_t &value) {
    bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? text.substr(1) : text, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX))
        return false;
    value = negative ? -static_cast<time_t>(magnitude) : static_cast<time_t>(magnitude);
    return true;
}

std::vector<std::string> Split(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t space = text.find(' ', start);
        parts.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) return parts;
        start = space + 1;
    }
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
    const std::string header = HeaderText;
    // Empty, or a header the kill cut short: nothing was recorded.
    if (data.size() < header.size()) return header.compare(0, data.size(), data) == 0;
    if (data.compare(0, header.size(), header) != 0) return false;
    size_t pos = header.size();
    for (;;) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) return true; // the rest (if any) is a write cut short
        std::string line = data.substr(pos, nl - pos);
        pos = nl + 1;
        size_t space = line.rfind(' ');
        if (space == std::string::npos || line.size() - space - 1 != 8) return false;
        std::string text = line.substr(0, space);
        if (line.substr(space + 1) != Hex8(LineCrc(text))) return false;
        std::vector<std::string> fields = Split(text);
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

bool ReadAll(platform::TFile &file, uint64_t size, std::string &data) {
    data.assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (!file.Read(data.data(), data.size(), got)) return false;
    data.resize(got);
    return true;
}

bool IsJournalName(const std::string &name) {
    const std::string prefix = SlackJournalPrefix, suffix = SlackJournalSuffix;
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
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
                       std::to_string(e.Modify.tv_nsec) + " " + std::to_string(e.Mode & 07777) + " " + HexOf(e.Path);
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
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    std::vector<platform::TDirEntry> names;
    platform::ListFolder(dir, names);
    for (const platform::TDirEntry &name : names) {
        if (name.IsFolder || name.IsLink || !IsJournalName(name.Name)) continue;
        const std::string path = dir + name.Name;
        platform::TFile journal;
        // A live run holds its journal's lock: such a journal is passed by.
        if (!platform::TFile::OpenReadWrite(path, journal)) continue;
        platform::TFileStatus st;
        if (!platform::GetFileStatus(journal, st) || st.Links == 0) continue; // just removed by another start
        ++result.Found;
        std::string data;
        std::vector<TParsedEntry> entries;
        if (st.Owner != platform::CurrentUserId() || (st.Mode & 022) != 0 || st.Links != 1 || st.Size > MaxJournal ||
            !ReadAll(journal, st.Size, data) || !ParseJournal(data, entries)) {
            ++result.Kept;
            continue;
        }
        bool retry = false;
        for (const TParsedEntry &e : entries) {
            if (e.Done) continue;
            TSettle settle = RecoverEntry(e.Entry);
            if (settle == TSettle::Restored) ++result.Restored;
            if (settle == TSettle::Retry) retry = true;
        }
        platform::TFileStatus named;
        if (retry || !platform::GetPathStatus(path, named) || !named.SameFile(st) || !platform::DeleteFile(path)) {
            ++result.Kept;
            continue;
        }
        ++result.Removed;
    }
    return result;
}

TSlackRun::TSlackRun() : outer_(gInnermost) {
    gInnermost = this;
}

TSlackRun::~TSlackRun() {
    gInnermost = outer_;
    if (!file_.IsOpen()) return;
    // Removed while its lock is held, so that no start takes it up in between; a journal with an open entry stays
    // for the next start to settle.
    platform::TFileStatus mine, named;
    if (pending_ == 0 && platform::GetFileStatus(file_, mine) && platform::GetPathStatus(path_, named) &&
        mine.SameFile(named))
        platform::DeleteFile(path_);
    file_.Close();
}

bool TSlackRun::Open() {
    if (failed_ || gHome.empty()) return false;
    ForceFolders(gHome);
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        char unique[64];
        snprintf(unique, sizeof unique, "%x-%llx-%llx", platform::CurrentProcessId(),
                 static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                 static_cast<unsigned long long>(++gNameCounter));
        std::string path = gHome + SlackJournalPrefix + unique + SlackJournalSuffix;
        platform::TFile file;
        platform::TResult r = platform::TFile::CreateNew(path, file, platform::OpenNoFlags, 0600);
        if (!r) {
            if (r.Errno == EEXIST || r.IsSharingViolation()) continue;
            break;
        }
        // Another start may have taken it up, found it empty and removed it between its creation and our lock.
        platform::TFileStatus st;
        if (!platform::GetFileStatus(file, st) || st.Links == 0) continue;
        file_ = std::move(file);
        path_ = path;
        end_ = 0;
        if (Append(HeaderText, true)) return true;
        platform::DeleteFile(path_);
        file_.Close();
        break;
    }
    failed_ = true;
    return false;
}

bool TSlackRun::Append(const std::string &line, bool flush) {
    if (file_.Seek(end_) && file_.Write(line.data(), line.size()) && (!flush || file_.Flush())) {
        end_ += line.size();
        return true;
    }
    // Take back what part of the line got written, so that the next line does not land behind a fragment; when
    // even that fails the journal takes no more lines.
    if (!file_.Truncate(end_)) failed_ = true;
    return false;
}

TSlackRecord TSlackRun::Begin(const TSlackEntry &entry, uint64_t &number) {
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
    TSlackRun *run = gInnermost;
    if (run == nullptr || !run->file_.IsOpen() || run->failed_) return;
    // Not flushed: a kill keeps what was written, and a done mark lost with the power only leads the next start to
    // find the file at its size with the times and mode it already has.
    if (!run->Append(SlackDoneLine(number), false)) return;
    if (--run->pending_ == 0 && run->end_ > CompactAt && run->file_.Truncate(std::string(HeaderText).size()))
        run->end_ = std::string(HeaderText).size();
}

std::string TSlackRun::CurrentJournal() {
    return gInnermost != nullptr ? gInnermost->path_ : std::string();
}
