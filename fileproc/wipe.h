// Wiping: overwrite a file's content on the medium, then delete it.  Each method takes a UTF-8 path and returns true
// on success.  A symbolic link is removed without touching its target; a link is never followed.  Sizes are 64-bit.
// Writes cover whole 32 KiB chunks plus the tail rounded up to the cluster size (512 bytes when the volume's figures
// are unknown), unbuffered (O_DIRECT where the file system allows it) and write-through (O_DSYNC) when the volume's
// free-space figures are known; each pass ends with a flush.  The file is opened once without sharing and held until
// it is removed, so that no other run takes it between passes.  Devices, FIFOs and folders are refused (false).
//
// Before its first pass the file is renamed to a random working name in its folder ("~!temp!~.wipe…", never
// replacing anything) and the folder is flushed, so that partly wiped data never stand under the user's name, even
// after a power loss; the wipe journal (wipejournal.h) tells the next start where it went. Where the file system
// cannot rename without replacing, the file is wiped under its own name and the journal says so. A file with more
// than one name (hard links) is never written through one of them: that name alone is removed, the data stay with
// the others. While the passes run nobody else may write the file unseen: a write lease is held where the kernel
// grants one (it breaks when anyone opens the file), else the size and times are compared between the wipe's own
// writes; a file written to meanwhile, like one whose pass failed, is kept (under its working name once a pass has
// begun, else under its own) and the outcome says where.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/enginecode.h"

// Called before every pass of WipeDoD and WipeSFS, and during WipeSimple's pass after every write (whole chunks go
// out up to 32 at a time, 1 MiB), so that a window program can process its events.
using TWipePump = std::function<void()>;

namespace platform {
class TFile;
struct TFileIdentity;
} // namespace platform

// How a wipe ended.
enum class TWipeResult {
    Wiped,         // overwritten and gone (a link: removed itself, its target untouched)
    NotWiped,      // left as it was under its own name: missing, not a regular file, held by another program, not
                   // writable or not renamable, an unknown method
    Linked,        // other names keep its data: not written; this name removed (NameRemoved)
    OutOfMemory,   // no buffers for the passes: left as it was
    NoJournal,     // the wipe journal could not be written: left as it was
    ChangedBefore, // not in the state the caller expected (TWipeRequest::Expected): left as it was
    Changed,       // written to by someone else during the wipe: kept, at KeptAs
    Failed,        // a pass failed (a write or a flush): the partly wiped file is kept at KeptAs
};

struct TWipeOutcome {
    TWipeResult Result = TWipeResult::NotWiped;
    std::string KeptAs;       // Changed, Failed: the full path the file stands under now
    bool NameRemoved = false; // Linked: the name given is gone
    bool Ok() const { return Result == TWipeResult::Wiped; }
};

// The engine's result code for an outcome (fileproc/cryptengine.h): 0 wiped, 1100 not wiped, 1115 other names keep
// its data, 4 out of memory, 1119 no journal, 1111 changed before, 1117 written to during the wipe, 1116 wiping
// failed.
TEngineCode WipeOutcomeCode(const TWipeOutcome &outcome);
// The report text of a result code, with where the file is kept when keptAs is not empty: "wiping failed: the
// partly wiped file is kept as /a/~!temp!~.wipe0123456789ab".
std::string WipeResultText(TEngineCode code, const std::string &keptAs);

// What the caller knows of the file it wipes.
struct TWipeRequest {
    // The caller's own handle of the file, whose lock covers it until the wipe has its own: closed by the wipe
    // before its passes (a write lease is granted only while no other descriptor of the file is open).
    platform::TFile *Held = nullptr;
    // The state the file must still be in (the one encryption read): otherwise ChangedBefore, nothing done.
    const platform::TFileIdentity *Expected = nullptr;
    // The encrypted file that stands for this one: after a kill, the next start finishes the wipe only while it
    // exists. Empty for a wipe the user asked for.
    std::string OutputFile;
    uint64_t OutputDevice = 0;
    uint64_t OutputInode = 0;
};

// Every method ends, once its passes are through, by removing the file so that neither its size nor its name stays
// in the folder: truncated to 0 bytes and flushed, renamed to a random name of the same length and then to a
// one-character name (never replacing anything; not renamed where the file system cannot rename that way), deleted
// while that name still leads to it, and the folder flushed.

// One pass with WipeBufferB, then delete.  True only when the pass and the removal succeeded.
bool WipeSimple(const std::string &path, const TWipePump &pump = {});

// Three passes: WipeBufferA, then WipeBufferA complemented (it stays so: the next call's first pass writes the
// complement of this call's first pass), then WipeBufferB. Each thread has a copy of WipeBufferA of its own, so that
// wipes on several threads at once keep that alternation each.  A failed pass ends the passes (the file is kept, see
// above).  True when every pass succeeded and the file is gone.
bool WipeDoD(const std::string &path, const TWipePump &pump = {});

// 35 passes with the fixed 3-byte patterns; a failed pass ends the passes.  True as for WipeDoD.
bool WipeSFS(const std::string &path, const TWipePump &pump = {});

// A wipe of path by its method number, with its outcome: 0 deletes it as DeleteFile does; 1, 2, 3 are WipeSimple,
// WipeDoD and WipeSFS; any other method leaves the file (NotWiped).
TWipeOutcome WipePath(const std::string &path, int method, const TWipePump &pump = {},
                      const TWipeRequest &request = {});

// A wipe of name beneath the folder dirFd is open on (for reading: it is flushed), for a run that must not leave its
// selection: the file is opened relative to that folder without following any link, and renamed and deleted there
// (a link under name is removed itself, as above). Methods as for WipePath. path is the file's full name, for the
// journal and the volume's cluster size.
TWipeOutcome WipeEntry(int dirFd, const std::string &name, const std::string &path, int method,
                       const TWipePump &pump = {}, const TWipeRequest &request = {});
// The same, true when wiped.
bool WipeAt(int dirFd, const std::string &name, const std::string &path, int method, const TWipePump &pump = {});

// A wipe of path by its method number: 0 deletes it as DeleteFile does; 1, 2, 3 are WipeSimple, WipeDoD and WipeSFS.
// Any other method leaves the file (false).
bool WipeByMethod(const std::string &path, int method, const TWipePump &pump = {});

// The same methods through a file the caller holds open for writing (and then removes itself): each pass starts at
// the beginning, writes unbuffered where the file system allows it, and ends with fdatasync. path names the file or
// its folder, for the volume's cluster size. True when every pass was written and flushed. A file with more than one
// name is not written (false).
bool WipeSimple(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
bool WipeDoD(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
bool WipeSFS(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
// The same by method number: 1, 2, 3 as above; 0 and any other method write nothing (true).
bool WipeOpenFile(platform::TFile &file, const std::string &path, int method, const TWipePump &pump = {});

// Removes a file just wiped through file as the path forms remove theirs: truncated and flushed through the handle;
// when path still names it, renamed twice, deleted and its folder flushed (a file whose name is already gone is only
// truncated). A file that has names besides path is never truncated: only path is removed. True when the name is
// gone.
bool RemoveWipedFile(platform::TFile &file, const std::string &path);
// The same for name in the folder dirFd is open on.
bool RemoveWipedFileAt(platform::TFile &file, int dirFd, const std::string &name);
