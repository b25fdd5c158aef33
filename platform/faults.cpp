/*
 * Counts the file operations reported to CheckFault and lets an installed hook fail one of them or
 * kill the process at it. Two hooks are kept side by side: gHook is asked by CheckFault with the
 * running counts, gPointHook by CheckPoint, which counts nothing. Arm and ArmPoints swap a hook
 * under gMutex and set its atomic flag, so that with nothing armed the checks return without
 * taking the lock. The switches for named working files and refused leases are separate flags that
 * ClearFaults leaves as they are.
 */
#include "platform/faults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<uint64_t> gOps{0};
std::atomic<uint64_t> gWrites{0};
std::atomic<bool> gNamedWorkingFiles{false};
std::atomic<bool> gNoLeases{false};
std::mutex gMutex;
TFaultHook gHook; // guarded by gMutex
std::atomic<bool> gPointsArmed{false};
TPointHook gPointHook; // guarded by gMutex

// SIGKILL cannot be caught, so no destructor or exit handler tidies up and the disk stays as a
// crash would leave it. 137 is 128 + 9, the status a shell gives for SIGKILL.
[[noreturn]] void Die() {
    raise(SIGKILL);
    _exit(137);
}

void Arm(TFaultHook hook) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHook = std::move(hook);
    gOps = 0;
    gWrites = 0;
    gArmed = static_cast<bool>(gHook);
}

// The first character must be a digit because strtoull itself would take blanks and a sign. A
// number may end at ':' so that "3:ENOSPC" gives 3; an overflow sets errno and is refused.
bool ParseCount(const char *text, uint64_t &value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno != 0 || (*end != '\0' && *end != ':')) return false;
    value = v;
    return true;
}

int ParseErrno(const char *text) {
    static const struct {
        const char *Name;
        int Value;
    } names[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS}, {"EACCES", EACCES}};
    for (const auto &n : names)
        if (strcmp(text, n.Name) == 0) return n.Value;
    // Text that is neither a listed name nor a positive number becomes EIO: "28" gives 28, "EPERM"
    // gives 0 from atoi and so EIO.
    int v = atoi(text);
    return v > 0 ? v : EIO;
}

// "KIND:N", such as "truncate:3".
bool ParseKindCount(const char *text, TFaultOp &op, uint64_t &value) {
    static const struct {
        const char *Name;
        TFaultOp Op;
    } kinds[] = {{"write", TFaultOp::Write},   {"truncate", TFaultOp::Truncate}, {"rename", TFaultOp::Rename},
                 {"delete", TFaultOp::Delete}, {"sync", TFaultOp::Sync},         {"link", TFaultOp::Link}};
    const char *colon = text != nullptr ? strchr(text, ':') : nullptr;
    if (colon == nullptr || !ParseCount(colon + 1, value) || value == 0) return false;
    for (const auto &k : kinds)
        if (strlen(k.Name) == static_cast<size_t>(colon - text) && strncmp(text, k.Name, colon - text) == 0) {
            op = k.Op;
            return true;
        }
    return false;
}

void ArmPoints(TPointHook hook) {
    std::lock_guard<std::mutex> lock(gMutex);
    gPointHook = std::move(hook);
    gPointsArmed = static_cast<bool>(gPointHook);
}

void ArmFromEnvironment() {
    if (const char *named = getenv("VLTRA_NAMED_WORKING_FILES"); named != nullptr && strcmp(named, "1") == 0)
        gNamedWorkingFiles = true;
    uint64_t n = 0;
    // The first variable that parses wins and the later ones are not looked at; an unset or
    // malformed one falls through to the next.
    if (ParseCount(getenv("VLTRA_FAULT_KILL_AFTER_WRITES"), n)) {
        KillAfterWrites(n);
    } else if (ParseCount(getenv("VLTRA_FAULT_KILL_AFTER_OPS"), n)) {
        Arm([n](TFaultOp, uint64_t index, uint64_t) { return index == n ? FaultKill : 0; });
    } else if (TFaultOp op; ParseKindCount(getenv("VLTRA_FAULT_KILL_AT"), op, n)) {
        // seen lives in the hook and counts only operations of kind op. It needs no atomic because
        // CheckFault runs the hook under gMutex.
        Arm([op, n, seen = uint64_t{0}](TFaultOp kind, uint64_t, uint64_t) mutable {
            return kind == op && ++seen == n ? FaultKill : 0;
        });
    } else if (const char *fail = getenv("VLTRA_FAULT_FAIL_WRITE"); ParseCount(fail, n)) {
        const char *colon = strchr(fail, ':');
        FailNthWrite(n, colon != nullptr ? ParseErrno(colon + 1) : EIO);
    }
}

} // namespace

void ArmFaultsFromEnvironment() {
    ArmFromEnvironment();
}

void SetFaultHook(TFaultHook hook) {
    Arm(std::move(hook));
}

void ClearFaults() {
    Arm(nullptr);
    ArmPoints(nullptr);
}

void SetPointHook(TPointHook hook) {
    ArmPoints(std::move(hook));
}

void ForceLeasesRefused(bool on) {
    gNoLeases = on;
}

bool LeasesRefusedForced() {
    return gNoLeases.load();
}

void FailNthWrite(uint64_t n, int err) {
    Arm([n, err](TFaultOp op, uint64_t, uint64_t writeIndex) {
        return op == TFaultOp::Write && writeIndex + 1 == n ? err : 0;
    });
}

void KillAfterWrites(uint64_t n) {
    // writeIndex counts from 0, so with n = 2 the writes 0 and 1 pass and the third, index 2, is
    // killed before it writes anything.
    Arm([n](TFaultOp op, uint64_t, uint64_t writeIndex) {
        return op == TFaultOp::Write && writeIndex == n ? FaultKill : 0;
    });
}

void ForceNamedWorkingFiles(bool on) {
    gNamedWorkingFiles = on;
}

bool NamedWorkingFilesForced() {
    return gNamedWorkingFiles.load();
}

uint64_t FaultWriteCount() {
    return gWrites.load();
}
uint64_t FaultOpCount() {
    return gOps.load();
}

int CheckFault(TFaultOp op) {
    // Counted before the armed test, so FaultOpCount and FaultWriteCount also work with no hook
    // installed.
    uint64_t index = gOps.fetch_add(1, std::memory_order_relaxed);
    uint64_t writeIndex = op == TFaultOp::Write ? gWrites.fetch_add(1, std::memory_order_relaxed)
                                                : gWrites.load(std::memory_order_relaxed);
    if (!gArmed.load(std::memory_order_relaxed)) return 0;
    int verdict;
    {
        // The hook runs under the lock, which is not recursive: a fault hook must not do checked
        // file work or arm anything itself.
        std::lock_guard<std::mutex> lock(gMutex);
        verdict = gHook ? gHook(op, index, writeIndex) : 0;
    }
    if (verdict == FaultKill) Die();
    return verdict;
}

int CheckPoint(TFaultPoint point, uint64_t argument) {
    if (!gPointsArmed.load(std::memory_order_relaxed)) return 0;
    TPointHook hook;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        hook = gPointHook;
    }
    // Called outside the lock: a hook may do file work of its own (put a decoy in place), which checks faults again.
    const int verdict = hook ? hook(point, argument) : 0;
    if (verdict == FaultKill) Die();
    return verdict;
}

} // namespace platform
