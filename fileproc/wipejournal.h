// Wipes that survive a kill. A file to be wiped is first renamed to a random working name in its folder, so that no
// partly wiped data ever stands under a user's name; a journal tells the next start where it went. Each process
// keeps one journal (journalfile.h), created at its first wipe in the folder of the settings file and locked while
// the process lives; its entry for a file is flushed before the rename, and the journal is removed when the process
// ends with nothing open. At the next start of either program the journals of dead processes are taken up, acting
// only on the recorded inode: a file whose passes had not begun goes back under its name; one whose passes had begun
// is wiped to the end and removed when its output (the encrypted file recorded with it) still exists, or when it had
// none (a wipe the user asked for); otherwise it stays under its working name and is reported.
//
// Journal layout (names as hexadecimal bytes, "-" for none):
//   VLTRA wipe journal 1
//   begin N DEV INO MODE METHOD ODEV OINO WORKING ORIGINAL OUTPUT
//   inplace N   the file system cannot rename without replacing: the file is wiped under ORIGINAL
//   pass N      the passes begin (flushed before the first write)
//   kept N      the file stays partly wiped, under WORKING (ORIGINAL in place), and has been reported
//   cut N       the file was cut to nothing: its data are gone, whatever name it stands under now
//   done N      the file is gone, or back under its name
// A journal holding kept entries stays after its process: a later run refuses to encrypt a file it names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One file about to be wiped.
struct TWipeEntry {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    unsigned Mode = 0; // permission bits before the wipe made the file writable
    int Method = 0;    // 1, 2, 3: WipeSimple, WipeDoD, WipeSFS
    // The encrypted file that stands for this one (the output of its encryption); Output empty: none, the wipe is
    // one the user asked for.
    uint64_t OutputDevice = 0;
    uint64_t OutputInode = 0;
    std::string Working, Original, Output; // absolute paths
};

// The marks an entry gets as its wipe goes on.
enum class TWipeMark { InPlace, Passes, Kept, Cut, Done };

// How an entry was recorded.
enum class TWipeRecord {
    NotKept,  // no home for journals is set (a library caller, a test): nothing recorded, go on without
    Recorded, // appended and flushed
    Failed,   // the journal could not be created or written: the file must not be wiped
};

// Appends an entry to this process's journal (creating the journal at the first one); number identifies it for
// the marks. Safe from several threads.
TWipeRecord WipeJournalBegin(const TWipeEntry &entry, uint64_t &number);
// Appends a mark (InPlace, Passes and Kept flushed, so that a kill or power loss cannot lose them). A Kept entry's
// file is from now on one that EncryptFile refuses. False when it could not be written.
bool WipeJournalMark(uint64_t number, TWipeMark mark);
// True when a journal of this or an earlier run names the file at path (device and inode) as partly wiped.
bool IsPartlyWiped(uint64_t device, uint64_t inode, const std::string &path);
// The journal file of this process, empty while none exists (for tests).
std::string CurrentWipeJournal();

// What a recovery did.
struct TWipeRecovery {
    int Found = 0;       // journals whose lock was free
    int Removed = 0;     // of them removed, every entry settled
    int RenamedBack = 0; // files whose passes had not begun, back under their names
    int Finished = 0;    // begun wipes finished
    // Files that stay partly wiped, newly found: the name they had and where they are now.
    std::vector<std::pair<std::string, std::string>> Kept;
};

// Makes the folder of settingsFile the home of this process's wipe journal (closing one kept elsewhere so far) and
// recovers the journals there whose process has died. Called once at the start of each program, before any work.
TWipeRecovery StartWipeJournals(const std::string &settingsFile);
// Recovers the journals in folder whose lock is free, as StartWipeJournals does, without changing the home.
TWipeRecovery RecoverWipeJournals(const std::string &folder);
// The lines a front end shows for a recovery: one for each file kept (nothing when all went well).
std::vector<std::string> WipeRecoveryReport(const TWipeRecovery &recovery);
// Ends this process's journal as the end of the process would: removed when nothing is open, else left for the next
// start (for tests; the program's exit does it).
void CloseWipeJournal();
