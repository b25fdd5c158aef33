// Fault injection for tests: make the Nth modifying file operation fail or kill the process there.
//
// Every TFile::Write, TFile::SetEnd/Truncate, TFile::Flush, RenameFile, DeleteFile, SyncFolder and the link that
// names a working file (TWorkingFile::Commit) passes through one check. When nothing is armed the check is a single relaxed atomic load. A test program may arm it from its
// environment by calling ArmFaultsFromEnvironment; the shipped programs never do, so these variables do nothing to
// them:
//   VLTRA_FAULT_KILL_AFTER_WRITES=N   the process raises SIGKILL at the write that follows N completed writes
//   VLTRA_FAULT_KILL_AFTER_OPS=N      the same, counting every checked operation (writes, truncates, renames,
//                                     deletes, syncs, links)
//   VLTRA_FAULT_KILL_AT=OP:N          SIGKILL at the Nth operation of one kind (counted from 1), OP one of write,
//                                     truncate, rename, delete, sync, link: a chosen step of each file is reached
//                                     whatever came before it
//   VLTRA_NAMED_WORKING_FILES=1       working files take the named fallback even where they could be unnamed
//   VLTRA_FAULT_FAIL_WRITE=N[:ERR]    the Nth write (counted from 1) fails with errno ERR (a number or one of
//                                     EIO, ENOSPC, EDQUOT, EROFS, EACCES; default EIO); later writes succeed
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Sync is a flush of a file's data (TFile::Flush) or of a folder (SyncFolder): tests can see where data is made
// durable relative to the writes, renames and deletes around it.
enum class TFaultOp : int { Write = 0, Truncate, Rename, Delete, Sync, Link };

// Decides the fate of one modifying operation: op is its kind, index counts operations of every kind from 0 and
// writeIndex counts writes only from 0 (for non-writes it is the number of writes so far). Return 0 to let the
// operation run, an errno to make it fail with that errno (nothing is done), or FaultKill to raise SIGKILL.
using TFaultHook = std::function<int(TFaultOp op, uint64_t index, uint64_t writeIndex)>;
inline constexpr int FaultKill = -1;

// Installs a process-wide hook (replacing any other, resetting the counters); an empty function removes it.
void SetFaultHook(TFaultHook hook);
// Removes the hook and any arming from the environment; counters restart at 0.
void ClearFaults();
// The Nth write from now (counted from 1) fails with err; later writes succeed. Replaces the hook.
void FailNthWrite(uint64_t n, int err);
// After n more completed writes, the next write raises SIGKILL (n = 0: the very next write). Replaces the hook.
void KillAfterWrites(uint64_t n);
// Counters since the last arming (or process start): writes and all modifying operations that were checked.
uint64_t FaultWriteCount();
uint64_t FaultOpCount();

// Arms from the variables above (for test programs and the children they start; never called by the product).
void ArmFaultsFromEnvironment();

// Makes every working file (TWorkingFile) take the uniquely named fallback, as on a file system without O_TMPFILE.
void ForceNamedWorkingFiles(bool on);
bool NamedWorkingFilesForced();

// Internal: the check the file operations make. Returns 0 to proceed or an errno; may not return (SIGKILL).
int CheckFault(TFaultOp op);

// Points: moments that are not modifying operations (they are not counted above), where a test may act, fail a step
// or kill the process: a wipe's passes and last rename, and allocations that can fail for their size.
enum class TFaultPoint : int {
    WipePass = 0, // a wipe pass has made its first write, or found nothing to write (argument: the pass, from 1)
    WipeRenamed,  // a wipe has given the file its last name; the check that the name is still the file, and the
                  // delete, come next
    Allocation,   // a buffer is about to be allocated (argument: its size in bytes); an errno fails the allocation
    FolderRead,   // a folder listing is about to read more entries (argument: the reads of this folder so far, from
                  // 0); an errno fails that read, as a folder that cannot be read on
};
// Decides the fate of a point: 0 goes on, an errno fails it (where the point can fail), FaultKill raises SIGKILL.
using TPointHook = std::function<int(TFaultPoint point, uint64_t argument)>;
// Installs a process-wide point hook (replacing any other); an empty function removes it. ClearFaults removes it too.
void SetPointHook(TPointHook hook);
// Internal: the check at a point. Returns 0 or an errno; may not return (SIGKILL).
int CheckPoint(TFaultPoint point, uint64_t argument = 0);

// Makes write leases refused (EINVAL), as on a file system without them. Process-wide; ClearFaults keeps it.
void ForceLeasesRefused(bool on);
bool LeasesRefusedForced();

} // namespace platform
