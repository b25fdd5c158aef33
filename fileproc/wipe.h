// Wiping: overwrite a file's content on the medium, then delete it.  Each method takes a UTF-8 path and returns true
// on success.  A symbolic link is removed without touching its target; a link is never followed.  Sizes are 64-bit.
// Writes cover whole 32 KiB chunks plus the tail rounded up to the cluster size (512 bytes when the volume's figures
// are unknown), unbuffered (O_DIRECT where the file system allows it) and write-through (O_DSYNC) when the volume's
// free-space figures are known; each pass ends with a flush.  The file is opened once without sharing and held until
// it is removed, so that no other run takes it between passes.  Devices, FIFOs and folders are refused (false).
#pragma once

#include <functional>
#include <string>

// Called before every pass of WipeDoD and WipeSFS, and during WipeSimple's pass after every write (whole chunks go
// out up to 32 at a time, 1 MiB), so that a window program can process its events.
using TWipePump = std::function<void()>;

// Every method ends, whatever its passes did, by removing the file so that neither its size nor its name stays in the
// folder: truncated to 0 bytes and flushed, renamed to a random name of the same length and then to a one-character
// name (never replacing anything; not renamed where the file system cannot rename that way), deleted, and the
// folder flushed.

// One pass with WipeBufferB, then delete.  True only when every write and the close succeeded and the file is gone.
bool WipeSimple(const std::string &path, const TWipePump &pump = {});

// Three passes: WipeBufferA, then WipeBufferA complemented (it stays so: the next call's first pass writes the
// complement of this call's first pass), then WipeBufferB.  A failed pass ends the passes.  True when every pass
// succeeded and the file is gone (it is removed after a failed pass too).
bool WipeDoD(const std::string &path, const TWipePump &pump = {});

// 35 passes with the fixed 3-byte patterns; a failed pass ends the passes.  True as for WipeDoD.
bool WipeSFS(const std::string &path, const TWipePump &pump = {});

// A wipe of name beneath the folder dirFd is open on, for a run that must not leave its selection: the file is opened
// relative to that folder without following any link, and renamed and deleted there (a link under name is removed
// itself, as above). method 0 only deletes; 1, 2, 3 are WipeSimple, WipeDoD and WipeSFS. path is the file's full
// name, for the volume's cluster size only. The result is as for the path forms.
bool WipeAt(int dirFd, const std::string &name, const std::string &path, int method, const TWipePump &pump = {});

// A wipe of path by its method number: 0 deletes it as DeleteFile does; 1, 2, 3 are WipeSimple, WipeDoD and WipeSFS.
// Any other method leaves the file (false).
bool WipeByMethod(const std::string &path, int method, const TWipePump &pump = {});

namespace platform {
class TFile;
}

// The same methods through a file the caller holds open for writing (and then removes itself): each pass starts at
// the beginning, writes unbuffered where the file system allows it, and ends with fdatasync. path names the file or
// its folder, for the volume's cluster size. True when every pass was written and flushed.
bool WipeSimple(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
bool WipeDoD(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
bool WipeSFS(platform::TFile &file, const std::string &path, const TWipePump &pump = {});
// The same by method number: 1, 2, 3 as above; 0 and any other method write nothing (true).
bool WipeOpenFile(platform::TFile &file, const std::string &path, int method, const TWipePump &pump = {});

// Removes a file just wiped through file as the path forms remove theirs: truncated and flushed through the handle;
// when path still names it, renamed twice, deleted and its folder flushed (a file whose name is already gone is only
// truncated). True when the name is gone.
bool RemoveWipedFile(platform::TFile &file, const std::string &path);
