// The journal files of runs that a kill may cut short, and the scan of dead runs' journals at start.
#include "fileproc/journalfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "fileproc/crc32.h"
#include "fileproc/pathutil.h"
#include "platform/dirlist.h"
#include "platform/filestatus.h"
#include "platform/fsops.h"

namespace journal {
namespace {

// Pads with zeros to 8 digits, so 0x1f gives 0000001f; the ninth byte of the buffer is the
// terminator. ParseLines relies on this fixed width.
std::string Hex8(uint32_t v) {
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

uint32_t LineCrc(const std::string &text) {
    return Crc32Final(Crc32Update(text.data(), text.size(), Crc32Start));
}

// Upper-case digits give -1 too, so FromHex takes only the form that Hex writes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The result has at least one part: empty text gives one empty string, and two spaces in a row
// give an empty part between them.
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

// Data is trimmed to the count Read reports, so a short read still returns true with less than
// size bytes.
bool ReadAll(platform::TFile &file, uint64_t size, std::string &data) {
    data.assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (!file.Read(data.data(), data.size(), got)) return false;
    data.resize(got);
    return true;
}

// The strict size test demands at least one character between prefix and suffix and keeps the two
// from overlapping.
bool IsJournalName(const std::string &name, const std::string &prefix, const std::string &suffix) {
    return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Sets apart names made by one process even when the clock returns the same value twice.
std::atomic<uint64_t> gNameCounter{0};

} // namespace

// Text may contain spaces, as ParseLines splits off the CRC at the last one, but no line break,
// which would end the line early.
std::string WithCrc(const std::string &text) {
    return text + " " + Hex8(LineCrc(text)) + "\n";
}

std::string Hex(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    // The unsigned type matters: a byte above 0x7f held in a signed char would give a negative
    // index into digits.
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// On false, out may hold the bytes decoded before the bad digit.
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
        // Tests for overflow before multiplying. With value 1844674407370955161, a last digit 5
        // passes and gives UINT64_MAX; with 6 the bound drops to 1844674407370955160 and the
        // number is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// On false, lines may still hold those read before the bad one, so the result must be checked
// first.
bool ParseLines(const std::string &data, const std::string &header, std::vector<std::vector<std::string>> &lines) {
    lines.clear();
    if (data.size() < header.size()) return header.compare(0, data.size(), data) == 0;
    if (data.compare(0, header.size(), header) != 0) return false;
    size_t pos = header.size();
    for (;;) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string::npos) return true; // the rest (if any) is a write cut short
        std::string line = data.substr(pos, nl - pos);
        pos = nl + 1;
        // For "a b 1234abcd" the last space is at 3, which leaves 12 - 3 - 1 = 8 digits and the
        // text "a b". An empty line has no space and fails the whole journal.
        size_t space = line.rfind(' ');
        if (space == std::string::npos || line.size() - space - 1 != 8) return false;
        std::string text = line.substr(0, space);
        if (line.substr(space + 1) != Hex8(LineCrc(text))) return false;
        lines.push_back(Split(text));
    }
}

bool TJournalFile::Create(const std::string &home, const std::string &prefix, const std::string &suffix,
                          const std::string &header) {
    Close();
    ForceFolders(home);
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        char unique[64];
        snprintf(unique, sizeof unique, "%x-%llx-%llx", platform::CurrentProcessId(),
                 static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                 static_cast<unsigned long long>(++gNameCounter));
        std::string path = home + prefix + unique + suffix;
        platform::TFile file;
        platform::TResult r = platform::TFile::CreateNew(path, file, platform::OpenNoFlags, 0600);
        if (!r) {
            // The name is taken or the file is held by another: the next attempt gets a new name,
            // since the counter has moved on. Other errors end the search at once.
            if (r.Errno == EEXIST || r.IsSharingViolation()) continue;
            return false;
        }
        // Another start may have taken it up, found it empty and removed it between its creation and our lock.
        platform::TFileStatus st;
        if (!platform::GetFileStatus(file, st) || st.Links == 0) continue;
        File_ = std::move(file);
        Path_ = path;
        // Append writes at End_ and refuses when Broken_ is set, so both are set before the header
        // goes in.
        End_ = 0;
        Broken_ = false;
        if (Append(header, true)) {
            HeaderSize_ = End_;
            return true;
        }
        // Deletion comes before Close, which clears Path_.
        platform::DeleteFile(Path_);
        Close();
        return false;
    }
    return false;
}

bool TJournalFile::Append(const std::string &line, bool flush) {
    if (!File_.IsOpen() || Broken_) return false;
    // End_ moves only after the write and any requested flush succeed, so it marks the end of the
    // last accepted line. If a 40-byte line fails at End_ 120, the file is cut back to 120.
    if (File_.Seek(End_) && File_.Write(line.data(), line.size()) && (!flush || File_.Flush())) {
        End_ += line.size();
        return true;
    }
    if (!File_.Truncate(End_)) Broken_ = true;
    return false;
}

// If the cut fails, End_ stays and later lines go behind the old ones.
void TJournalFile::Compact() {
    if (File_.IsOpen() && !Broken_ && End_ > HeaderSize_ && File_.Truncate(HeaderSize_)) End_ = HeaderSize_;
}

void TJournalFile::Remove() {
    platform::TFileStatus mine, named;
    if (File_.IsOpen() && platform::GetFileStatus(File_, mine) && platform::GetPathStatus(Path_, named) &&
        mine.SameFile(named))
        platform::DeleteFile(Path_);
    Close();
}

void TJournalFile::Close() {
    File_.Close();
    Path_.clear();
    End_ = HeaderSize_ = 0;
    Broken_ = false;
}

// File is kept by reference and must outlive this object. For "H\nab\ncd" the last line break is
// at 4, so End_ is 5 and "cd" counts as cut short.
TDeadJournal::TDeadJournal(platform::TFile &file, std::string data) : File_(file), Data_(std::move(data)) {
    const size_t nl = Data_.rfind('\n');
    End_ = nl == std::string::npos ? 0 : nl + 1;
}

bool TDeadJournal::Append(const std::string &line) {
    // Truncating at End_ also drops what an earlier failed Append left. Data_ is not updated, so
    // Data() keeps returning the content as first read.
    if (!File_.Truncate(End_) || !File_.Seek(End_) || !File_.Write(line.data(), line.size()) || !File_.Flush())
        return false;
    End_ += line.size();
    return true;
}

TJournalScan ScanDeadJournals(const std::string &folder, const std::string &prefix, const std::string &suffix,
                              uint64_t maxSize, const std::function<bool(TDeadJournal &journal)> &settle) {
    TJournalScan result;
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    std::vector<platform::TDirEntry> names;
    platform::ListFolder(dir, names);
    for (const platform::TDirEntry &name : names) {
        if (name.IsFolder || name.IsLink || !IsJournalName(name.Name, prefix, suffix)) continue;
        const std::string path = dir + name.Name;
        platform::TFile file;
        // A live run holds its journal's lock: such a journal is passed by.
        if (!platform::TFile::OpenReadWrite(path, file)) continue;
        platform::TFileStatus st;
        if (!platform::GetFileStatus(file, st) || st.Links == 0) continue; // just removed by another start
        // Counted only after the skips above, so Found equals Removed plus Kept.
        ++result.Found;
        std::string data;
        // The status comes from the open file, not its path. Mask 022 covers write permission for
        // group and others: 0600 passes, 0664 does not. Size is tested before ReadAll, which
        // allocates that many bytes.
        if (st.Owner != platform::CurrentUserId() || (st.Mode & 022) != 0 || st.Links != 1 || st.Size > maxSize ||
            !ReadAll(file, st.Size, data)) {
            ++result.Kept;
            continue;
        }
        TDeadJournal journal(file, std::move(data));
        platform::TFileStatus named;
        // The order matters: the file is deleted only once settle agrees and the path still names
        // the file that was read. When a later step fails, the settled journal stays and may be
        // given to settle again at another start, so settling must bear repetition.
        if (!settle(journal) || !platform::GetPathStatus(path, named) || !named.SameFile(st) ||
            !platform::DeleteFile(path)) {
            ++result.Kept;
            continue;
        }
        ++result.Removed;
    }
    return result;
}

} // namespace journal
