/*
 * Derives default thread counts from the processors this process may use, and cuts file work to
 * one thread on a rotational disk.
 */
#include "platform/workers.h"

#include "platform/wipereach.h"

#include <sched.h>
#include <sys/sysmacros.h>

#include <algorithm>

namespace platform {

namespace {
constexpr int MaxDefaultWorkers = 8;
}

int ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

int DefaultWorkers(uint64_t device, const std::string &sysfsRoot) {
    const auto dev = static_cast<dev_t>(device);
    // Only a definite 1 forces one worker; an unknown drive (-1) is treated like solid-state (0).
    if (major(dev) != 0 && BlockDeviceRotational(major(dev), minor(dev), sysfsRoot) == 1) return 1;
    return std::min(ProcessorCount(), MaxDefaultWorkers);
}

int DefaultSearchThreads() {
    return std::min(ProcessorCount(), MaxDefaultWorkers);
}

} // namespace platform
