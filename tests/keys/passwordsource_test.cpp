// The one reader of password sources: each gives the bytes a password box would, and each failure its message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "keys/passwordsource.h"
#include "settings/testsupport.h"

namespace {

// The explicit length keeps zero bytes in the comparison, since the buffer is not read as a
// terminated string.
std::string Bytes(const TSecureBytes &b) {
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

// Each row fills one field of a fresh source, reads it once, and checks the result, the bytes and
// the messages together.
TEST(PasswordSource, EverySourceGivesTheBytesOfAPasswordBox) {
    TTempFolder dir;
    const std::string badEscape = "Invalid binary definition in password.";
    enum TKind { KeyFile, PasswordFile, Descriptor, Environment };
    struct {
        const char *name;
        TKind kind;
        std::optional<std::string> content; // nullopt: no file, no variable
        bool fixConversionBug;
        bool ok;
        std::string bytes;   // the password when ok
        std::string message; // the message otherwise
    } cases[] = {
        {"a key file is raw bytes", KeyFile, "\\41\n", true, true, "\\41\n", ""},
        {"an empty key file is no password", KeyFile, "", true, true, "", ""},
        {"a missing key file", KeyFile, std::nullopt, true, false, "",
         "Can't open " + dir / "src" + ".\r\nPlease check your floppy drive."},
        {"a password file gives its first line, escapes parsed", PasswordFile, "pa\\73s\r\nsecond\n", true, true,
         "pass", ""},
        {"the letters of an escape under the old conversion", PasswordFile, "\\AB\n", false, true, "\xBC", ""},
        {"an empty first line", PasswordFile, "\nsecond\n", true, false, "", "No password is given."},
        {"a bad escape", PasswordFile, "\\g1\n", true, false, "", badEscape},
        {"a missing password file", PasswordFile, std::nullopt, true, false, "",
         "can't read the password file " + dir / "src" + ": not found (No such file or directory)"},
        {"a descriptor", Descriptor, "fd\\41\n", true, true, "fdA", ""},
        {"a variable gives its whole value", Environment, "env\\5C\\5C", true, true, "env\\\\", ""},
        {"an unset variable", Environment, std::nullopt, true, false, "",
         "the environment variable VLTRA_TEST_PW is not set"},
    };
    // The rows share one file path and one variable name, so both are removed first; otherwise a
    // "missing" row would find what an earlier row left.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "src");
        unsetenv("VLTRA_TEST_PW");
        TPasswordSource source;
        // Only the \AB row turns this off: there the letters A and B count as 11 and 12 instead of
        // 10 and 11, so 11 * 16 + 12 gives 0xBC, not 0xAB.
        source.FixConversionBug = c.fixConversionBug;
        // -1 marks a row that opened no pipe, which the close at the end of the loop relies on.
        int pipeEnds[2] = {-1, -1};
        switch (c.kind) {
        case KeyFile:
        case PasswordFile:
            // Empty content still creates a file, which is how an empty key file (success, no
            // bytes) differs from a missing one (failure).
            if (c.content) WriteWholeFile(dir / "src", *c.content);
            (c.kind == KeyFile ? source.KeyFile : source.PasswordFile) = dir / "src";
            break;
        case Descriptor:
            ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
            // Nobody reads yet, so the content must fit in the pipe's buffer or this write would
            // block.
            ASSERT_EQ(write(pipeEnds[1], c.content->data(), c.content->size()), ssize_t(c.content->size()));
            // With the write end left open, a reader waiting for the end of the data would never
            // see it.
            close(pipeEnds[1]);
            source.PasswordFd = pipeEnds[0];
            break;
        case Environment:
            if (c.content) setenv("VLTRA_TEST_PW", c.content->c_str(), 1);
            source.PasswordEnv = "VLTRA_TEST_PW";
            break;
        }
        // Starts non-empty so that a failing row proves the old password is cleared, not merely
        // left untouched.
        TSecureBytes password("stale");
        TRecordingMessages messages;
        EXPECT_EQ(ReadSourcePassword(source, password, messages), c.ok);
        EXPECT_EQ(Bytes(password), c.ok ? c.bytes : "");
        // A failure gives exactly one message and a success none, not even for the empty key file.
        EXPECT_EQ(messages.Texts(), c.ok ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        for (const auto &m : messages.Shown)
            EXPECT_EQ(m.Caption, "Error");
        if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    }
    unsetenv("VLTRA_TEST_PW");
}

} // namespace
