// Journals of runs whose steps a kill may cut short (slack clearing, wiping). Every run keeps one of its own in a
// home folder (the folder of the settings file), a text file locked (flock) while the run lives; each line ends in
// its CRC-32 as 8 hexadecimal digits, and a last line without its line break is a write the kill cut short. At the
// next start the journals whose lock is free, their run dead, are taken up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace journal {

// A journal line: text, a space, the CRC-32 of text as 8 hexadecimal digits, a line break.
std::string WithCrc(const std::string &text);
// Bytes as lower-case hexadecimal digits, and back (false for anything else).
std::string Hex(const std::string &bytes);
bool FromHex(const std::string &hex, std::string &bytes);
// A decimal number without sign that fits 64 bits.
bool ParseUnsigned(const std::string &text, uint64_t &value);

// The complete lines of data that follow header, each checked against its CRC and split at spaces. Data shorter
// than header that begins as header does (the header's write cut short) holds no lines. False when data is not a
// journal of that header or a complete line does not carry its CRC: such a journal is not acted on.
bool ParseLines(const std::string &data, const std::string &header, std::vector<std::vector<std::string>> &lines);

// One run's journal file. Move-only; Close leaves the file as it is.
class TJournalFile {
public:
    // Creates a new journal in home (created when missing) named prefix, a unique part and suffix, exclusively and
    // 0600, locked, and writes header (flushed). False when none could be made.
    bool Create(const std::string &home, const std::string &prefix, const std::string &suffix,
                const std::string &header);
    // Appends line, flushed when asked. A line that fails is taken back, so that the next one does not land behind
    // a fragment; when even that fails the journal is Broken and takes no more lines.
    bool Append(const std::string &line, bool flush);
    // Cuts the journal back to its header (a run with nothing open whose journal has grown).
    void Compact();
    // Removes the file while its lock is held (so that no start takes it up in between), only while its name still
    // leads to it, and closes it.
    void Remove();
    void Close();
    bool IsOpen() const { return File_.IsOpen(); }
    bool Broken() const { return Broken_; }
    uint64_t Size() const { return End_; }
    const std::string &Path() const { return Path_; }

private:
    platform::TFile File_;
    std::string Path_;
    uint64_t HeaderSize_ = 0;
    uint64_t End_ = 0;
    bool Broken_ = false;
};

// What a scan of a home folder found.
struct TJournalScan {
    int Found = 0;   // journals whose lock was free
    int Removed = 0; // of them removed, every entry settled
    int Kept = 0;    // left as they are: not ours, unreadable, or an entry to settle at a later start
};

// A journal of a dead run while a start settles it: its content, and lines appended behind its last complete line.
class TDeadJournal {
public:
    TDeadJournal(platform::TFile &file, std::string data);
    const std::string &Data() const { return Data_; }
    // Appends line (flushed); a last line the kill cut short is cut off first.
    bool Append(const std::string &line);

private:
    platform::TFile &File_;
    std::string Data_;
    uint64_t End_ = 0; // the end of the last complete line
};

// Takes up every journal in folder named prefix…suffix whose lock is free, holding its lock meanwhile. A journal is
// given to settle only when it is a regular file of this user that no one else may write, with one name and at most
// maxSize bytes; settle returns true when every entry is settled: the journal is then removed.
TJournalScan ScanDeadJournals(const std::string &folder, const std::string &prefix, const std::string &suffix,
                              uint64_t maxSize, const std::function<bool(TDeadJournal &journal)> &settle);

} // namespace journal
