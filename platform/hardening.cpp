#include "platform/hardening.h"

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

bool DisableCoreDumps() {
    bool ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const struct rlimit none = {0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0 && ok;
}

bool HeapHasRoom() {
    // Room for the runtime to throw and for the first steps of a run (settings, password, loading the driver, which
    // would otherwise fail as if it were missing); what runs out later is reported per file.
    void *probe = std::malloc(size_t(1) << 20);
    std::free(probe);
    return probe != nullptr;
}

} // namespace platform
