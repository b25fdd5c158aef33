// Clearing the places where deleted data survives: the slack at the end of a file's last cluster, and the free
// space of a volume (filled through one temporary file "VLTRA.CLR" that is deleted again however the fill ends).
#pragma once

#include <cstdint>
#include <string>

#include "jobs/jobtypes.h"

inline constexpr const char *DiskClearFileName = "VLTRA.CLR";
inline constexpr uint32_t DiskClearBlockSize = 262144; // 256 KB of random words, written again and again
inline constexpr uint32_t FallbackClusterSize = 512;

// Why ClearFileSlack failed.
enum class TSlackFailure {
    None,
    File,    // the file could not be opened without sharing (missing, locked, a link), or a write failed
    Journal, // the run's journal could not be written (in SlackJournalFolder): the file was left untouched
};

// Overwrites the slack of a file (from its end to the end of its last cluster) with zero bytes and leaves length,
// content, times and attributes as they were. Uses the real 64-bit size. A symbolic link is never followed.
// False when the file cannot be opened without sharing (missing, locked, a link) or a write fails; the attributes
// are restored on every path after they were cleared. Inside a TSlackRun a file is recorded in the run's journal
// before it grows (slackjournal.h); a file that cannot be recorded there is left untouched (false). why, when given,
// says which.
bool ClearFileSlack(const std::string &path, TSlackFailure *why = nullptr);
// The same for name beneath the folder dirFd is open on, never following a link and never leaving that folder (for a
// run over a selection); path is the file's full name, for the journal and the volume's cluster size.
bool ClearFileSlackAt(int dirFd, const std::string &name, const std::string &path, TSlackFailure *why = nullptr);

// Outcome of a free-space fill.
enum TDiskClearResult : int {
    DiskClearFinished = 0,     // the disk filled up
    DiskClearStopped = 1,      // the monitor asked to stop
    DiskClearCreateFailed = 2, // the temporary file could not be created, or memory for the fill ran out
                               // (TDiskClearInfo::OutOfMemory); nothing was written
    DiskClearIncomplete = 3,   // the fill ended, but Unreached bytes of free space could not be written
};

// What the clearer window shows.
struct TDiskClearInfo {
    std::string TempFile;   // folder + "VLTRA.CLR"
    int64_t FreeSpace = -1; // free bytes of the volume at the start, -1 when unknown
    std::string Suffix;     // " of <free> bytes", or " bytes" when the free space is unknown
    std::string Caption;    // "Clearing empty disk space (<mount point>)", or without the part in brackets
    std::string MountPoint; // the volume's mount point, or the folder when its volume is unknown
    int64_t Written = 0;      // bytes written so far; at the end, the bytes that reached the file
    int64_t Unreached = -1;   // at the end of a fill not stopped: the free bytes left that no write could reach
    bool OutOfMemory = false; // DiskClearCreateFailed because the fill block could not be had
};

// Prepares info for folder (a folder of the volume to clear) without touching the disk.
void PrepareDiskClear(const std::string &folder, TDiskClearInfo &info);
// Fills the free space of the volume of folder with random data through info.TempFile, polling monitor before each
// block, then flushes, closes and deletes the temporary file (also when stopped). When a block no longer fits, the
// rest is filled with writes of half the size and less, down to the volume's block size; what stays free after that
// is Unreached (DiskClearIncomplete when not 0). info must come from PrepareDiskClear.
TDiskClearResult FillEmptyDiskSpace(TDiskClearInfo &info, TDiskClearMonitor &monitor);
// The progress text: FormatThousands(written) + info.Suffix.
std::string DiskClearProgressText(const TDiskClearInfo &info);
// The text a fill that was not stopped ends with: "Finished.", and when free space stayed out of reach,
// "Finished. <n> bytes could not be reached.".
std::string DiskClearEndText(const TDiskClearInfo &info);
// The question before a fill: "Fill the free space of <mount point> (<free> bytes) to clear it? Other programs may
// find the drive full until it ends.", without the part in brackets when the free space is unknown.
std::string DiskClearQuestion(const TDiskClearInfo &info);
// The message when the temporary file cannot be created, and its caption.
std::string DiskClearCreateFailedText(const TDiskClearInfo &info);
inline constexpr const char *DiskClearCreateFailedCaption = "Can't create the temporary file \"";
