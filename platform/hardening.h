// Keeping a program's secrets out of reach of core dumps and of other processes of the same user.
#pragma once

namespace platform {

// Makes the process not dumpable (prctl PR_SET_DUMPABLE 0: no core file, and other processes of the same user may
// neither trace it nor read its memory through /proc) and sets its core-file limit to 0, soft and hard. For the
// programs' main() only, before anything secret is in memory; never for the library or tests. True when both took.
bool DisableCoreDumps();

// Whether the heap has room to start with. With almost none, not even a bad_alloc can be thrown (the runtime finds no
// room for the exception object and aborts), so the programs ask once at start and say "out of memory" instead.
bool HeapHasRoom();

} // namespace platform
