/*
 * Applies two process-wide settings; the core limit is still set when the first call fails.
 */
#include "platform/hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

bool DisableCoreDumps() {
    bool ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const struct rlimit none = {0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0 && ok;
}

} // namespace platform
