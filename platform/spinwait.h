// Waiting for a thread that hands work over every few hundred microseconds: a short spin first. Put to sleep and woken
// for every hand-over, the two threads would spend more time on that (an interprocessor interrupt on a virtual
// machine) than the waiting itself takes. The spinning side then sleeps as usual, and the other one wakes it only
// when it does.
#pragma once

#include <chrono>

namespace platform {

inline constexpr std::chrono::microseconds HandOverSpin{300};

// Spins for up to spin while ready() is false; true when it became true.
template <class TReady> bool SpinFor(std::chrono::microseconds spin, TReady ready) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (unsigned i = 0;; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

} // namespace platform
