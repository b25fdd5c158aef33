// Wiping: overwrite a file's content on the medium, then delete it.  Each method takes a UTF-8 path and returns true
// on success.  A symbolic link is removed without touching its target; a link is never followed.  Sizes are 64-bit.
// Writes cover whole 32 KiB chunks plus the tail rounded up to the cluster size, unbuffered (O_DIRECT where the file
// system allows it) and write-through when the volume's free-space figures are known; each pass ends with a flush.
#pragma once

#include <functional>
#include <string>

// Called between passes (and after every chunk of WipeSimple) so that a window program can process its events.
using TWipePump = std::function<void()>;

// One pass with WipeBufferB, then delete.  True only when every write and the close succeeded and the file is gone.
bool WipeSimple(const std::string &path, const TWipePump &pump = {});

// Three passes: WipeBufferA, then WipeBufferA complemented (it stays so: the next call's first pass writes the
// complement of this call's first pass), then WipeBufferB.  A failed pass ends the passes.  True when the delete
// succeeded.
bool WipeDoD(const std::string &path, const TWipePump &pump = {});

// 35 passes with the fixed 3-byte patterns; a failed pass ends the passes.  True when the delete succeeded.
bool WipeSFS(const std::string &path, const TWipePump &pump = {});
