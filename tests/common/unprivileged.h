// GoogleTest assertions made by a user whom file modes bind: root ignores them, so a test of a refused permission
// that runs as root proves nothing.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "common/testfs.h"

namespace vtest {

// Runs body in a child as nobody when running as root (as is otherwise). The child prints its own failures; they
// fail the calling test here. The folders body works in must be within the user's reach (GiveToNobody).
inline void ExpectAsUser(const std::function<void()> &body) {
    const int status = RunUnprivileged([&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_NE(status, CannotDrop) << "could not drop privileges";
    EXPECT_EQ(status, 0) << "the unprivileged part failed (its failures are shown above)";
}

} // namespace vtest
