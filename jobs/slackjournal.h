// Slack clearing that survives a kill. Clearing a file's slack grows the file to the end of its last cluster for a
// moment; a run killed then would leave it grown, with zero bytes at its end and new times. So every run keeps a
// journal of its own, locked (flock) while the run lives, in the folder of the settings file: before a file grows,
// its device, inode, name, size, times and mode are appended and flushed; when the file is back, the entry is
// marked done. At start the programs put back the files of journals whose run has died (their lock is free) and
// remove those journals.
//
// Journal layout (text, one record a line, each line ending in its CRC-32 as 8 hexadecimal digits):
//   VLTRA slack journal 1
//   begin N DEV INO SIZE GROWN ASEC ANSEC MSEC MNSEC MODE PATH-IN-HEX CRC
//   done N CRC
// A last line without its line break is a write the kill cut short; it is ignored (the file had not grown yet).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "fileproc/journalfile.h"

// One file that is about to grow.
struct TSlackEntry {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;  // the size to go back to
    uint64_t Grown = 0; // the size while the slack is written (more than Size)
    struct timespec Access = {0, 0};
    struct timespec Modify = {0, 0};
    unsigned Mode = 0; // permission bits before the read-only attribute was cleared
    std::string Path;  // absolute
};

// The record lines, as the journal holds them (with their line break).
std::string SlackJournalHeader();
std::string SlackBeginLine(uint64_t number, const TSlackEntry &entry);
std::string SlackDoneLine(uint64_t number);
// Journal files are named this prefix, a unique part and this suffix.
inline constexpr const char *SlackJournalPrefix = "vltra-slack-";
inline constexpr const char *SlackJournalSuffix = ".journal";

// Makes the folder of settingsFile the home of the journals of this process's runs and recovers the journals there
// whose run has died. Called once at the start of each program, before any work runs.
void StartSlackJournals(const std::string &settingsFile);
// The home of the journals (ending in "/"), where a run must be able to write before it clears any slack; empty when
// none is set.
std::string SlackJournalFolder();

// What a recovery did.
struct TSlackRecovery {
    int Found = 0;    // journals whose lock was free
    int Removed = 0;  // of them removed after their files were settled
    int Restored = 0; // files put back to their size (and times and mode)
    int Kept = 0;     // journals left as they are: foreign, unreadable, or a file that could not be reached now
};

// Recovers the journals in folder whose lock is free. A journal is acted on only when it is a regular file of this
// user that no one else may write, and every complete line of it parses and carries its CRC; an entry changes a
// file only when the name still leads (without following a link) to the recorded device and inode, the file is
// between its recorded size and its grown size, and every byte past the recorded size is zero. Such a file is cut
// back and gets its times and mode again; a file at its recorded size gets its times and mode again. A journal is
// removed once every entry is settled; one whose file is locked by another program or cannot be written now stays
// for the next start, and one that does not parse is left alone.
TSlackRecovery RecoverSlackJournals(const std::string &folder);

// How an entry was recorded.
enum class TSlackRecord {
    NotKept,  // no run is open or no home is set (a library caller): nothing recorded, go on without
    Recorded, // appended and flushed
    Failed,   // the journal could not be created or written: the file must not grow
};

// The scope of one run. While one lives, ClearFileSlack records the files it grows in a journal of the run's own,
// created at the first such file; the end of the scope removes the journal, or leaves it for the next start when an
// entry stayed open (a file that could not be cut back). Scopes nest: the innermost one keeps the journal. Scopes are
// made and ended on one thread; the workers of its run record their entries through Begin and Done at once.
class TSlackRun {
public:
    TSlackRun();
    ~TSlackRun();
    TSlackRun(const TSlackRun &) = delete;
    TSlackRun &operator=(const TSlackRun &) = delete;

    // Used by ClearFileSlack on the innermost live scope.
    static TSlackRecord Begin(const TSlackEntry &entry, uint64_t &number);
    static void Done(uint64_t number);
    // The journal file of the innermost live scope, empty when none was created (for tests).
    static std::string CurrentJournal();

private:
    bool Open();
    bool Append(const std::string &line, bool flush);

    TSlackRun *outer_;
    journal::TJournalFile file_;
    uint64_t next_ = 1;    // number of the next entry
    uint64_t pending_ = 0; // entries begun and not done
    bool failed_ = false;  // creating the journal failed once: not tried again in this run
};
