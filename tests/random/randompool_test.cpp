/*
 * Pins the exact output of the random pool by seeding it with "abc", whose SHA-1 is well known,
 * and checks the wipe buffers, the shift register and the keystroke buffer beside it. All of these
 * are state shared by the whole process, so a test that expects exact values first resets what it
 * uses, and the order of its draws is part of the expectation. Two further tests leave out the
 * fixed seed and require that separate processes, started together or forked, draw different
 * bytes. One of them runs the random_draw program, which must lie in VLTRA_TEST_DIR.
 */
#include "engine/randompool.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d, read as little-endian words 0..4.
constexpr uint32_t AbcWord[4] = {0x363e99a9u, 0x6a810647u, 0x71253ebau, 0x6cc25078u};

// Discards whatever earlier tests left in the pool. The next four draws are then AbcWord[3] down
// to AbcWord[0].
void SeedAbc() {
    SeedRandomPool("abc", 3);
}

// The top byte is cast before the shift because a uint8_t is promoted to int, where a byte of 0x80
// or more would reach the sign bit. The bytes 78 50 c2 6c give 0x6cc25078.
uint32_t Le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// The digest has five words, but the fifth is not handed out: the fifth draw already comes from
// the hash of the first 16 bytes.
TEST(RandomPool, HandsOutWordsThreeToZeroThenRehashesFirstSixteenBytes) {
    SeedAbc();
    for (int w = 3; w >= 0; --w)
        EXPECT_EQ(NextRandom32(), AbcWord[w]) << "word " << w;

    uint8_t first[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>("abc"), 3, first);
    uint8_t second[SHA_DIGEST_LENGTH];
    SHA1(first, 16, second); // only P[0..15], not all 20 bytes
    EXPECT_EQ(NextRandom32(), Le32(second + 12));
    EXPECT_EQ(NextRandom32(), Le32(second + 8));
}

TEST(RandomPool, FillRandomStoresWordsLittleEndianAndTheTailBackwards) {
    SeedAbc();
    // Eleven bytes are two whole words and a tail of three. The four extra bytes keep the 0xEE
    // pattern and show a write past the end.
    uint8_t buf[11 + 4];
    std::memset(buf, 0xEE, sizeof buf);
    FillRandom(buf, 11);
    const uint8_t expected[11] = {
        0x78, 0x50, 0xc2, 0x6c, // word 3
        0xba, 0x3e, 0x25, 0x71, // word 2
        0x81, 0x06, 0x47,       // word 1 = 0x6a810647: low byte 0x47 last, then 0x06, then 0x81
    };
    EXPECT_EQ(0, std::memcmp(buf, expected, 11));
    for (size_t i = 11; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], 0xEE) << "wrote past the end at " << i;
    EXPECT_EQ(NextRandom32(), AbcWord[0]) << "a tail takes exactly one word";
}

TEST(RandomPool, FillRandomTakesOneWordPerStartedFourBytes) {
    struct {
        uint32_t count;
        int wordsTaken;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}};
    for (auto c : cases) {
        SeedAbc();
        // The extra byte guards the end and gives data() a real buffer when count is 0.
        std::vector<uint8_t> buf(c.count + 1, 0xEE);
        FillRandom(buf.data(), c.count);
        EXPECT_EQ(buf[c.count], 0xEE) << c.count;
        // The next word shows how many were used: 5 bytes take words 3 and 2, so AbcWord[1]
        // follows. Cases may take three words at most, or the index falls below 0.
        EXPECT_EQ(NextRandom32(), AbcWord[3 - c.wordsTaken]) << c.count;
    }
}

TEST(RandomPool, WipeBuffersDrawAlternatelyAndAreAligned) {
    SeedAbc();
    FillWipeBuffers();
    const uint8_t *a = WipeBufferA();
    const uint8_t *b = WipeBufferB();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, 0u);
    // Words 3 and 1 go to buffer A, words 2 and 0 to buffer B, so the buffers are filled in step
    // and not one after the other.
    EXPECT_EQ(Le32(a), AbcWord[3]);
    EXPECT_EQ(Le32(b), AbcWord[2]);
    EXPECT_EQ(Le32(a + 4), AbcWord[1]);
    EXPECT_EQ(Le32(b + 4), AbcWord[0]);
    EXPECT_NE(0, std::memcmp(a, b, WipeBufferSize));
    EXPECT_NE(0, std::memcmp(a, a + WipeBufferSize / 2, WipeBufferSize / 2)) << "buffer repeats itself";
}

TEST(ShiftRegister, KnownSequences) {
    // State 0 is a fixed point: it yields 0 and stays 0, so a caller must set another state to get
    // a sequence.
    struct {
        uint32_t state, result, after;
    } cases[] = {
        {1, 0xD3250698u, 0x15D0F6A9u},
        {0, 0, 0},
    };
    for (auto c : cases) {
        SetLfsrState(c.state);
        EXPECT_EQ(NextLfsr32(), c.result) << std::hex << c.state;
        EXPECT_EQ(LfsrState(), c.after) << std::hex << c.state;
    }
    // The state runs on between calls.
    SetLfsrState(1);
    NextLfsr32();
    uint32_t second = NextLfsr32();
    // This is the state that one call leaves after starting from 1, so the next result must equal
    // the second call above.
    SetLfsrState(0x15D0F6A9u);
    EXPECT_EQ(NextLfsr32(), second);
}

TEST(KeyStrokes, FillsAfter128KeysLowByteFirst) {
    ResetKeyStrokes();
    for (uint32_t i = 0; i < KeyStrokesNeeded; ++i) {
        // Key i has 0x41 as its low byte and i as its high byte. The last, 127, is 0x7F41 and ends
        // up as 0x41 at 254 and 127 at 255.
        bool full = AddKeyStroke(uint16_t(0x0100 * i + 0x41));
        EXPECT_EQ(full, i == KeyStrokesNeeded - 1) << "key " << i;
    }
    EXPECT_EQ(KeyStrokeBuffer.ByteCount, 256u);
    EXPECT_EQ(KeyStrokeBuffer.KeyCount, 128u);
    EXPECT_EQ(KeyStrokeBuffer.Data[0], 0x41);
    EXPECT_EQ(KeyStrokeBuffer.Data[1], 0x00);
    EXPECT_EQ(KeyStrokeBuffer.Data[254], 0x41);
    EXPECT_EQ(KeyStrokeBuffer.Data[255], 127);

    // The extra key is reported as full but not stored, so the counts stay at 256 bytes and 128
    // keys.
    EXPECT_TRUE(AddKeyStroke(0xFFFF)) << "a full buffer stays full";
    EXPECT_EQ(KeyStrokeBuffer.ByteCount, 256u);
    EXPECT_EQ(KeyStrokeBuffer.KeyCount, 128u);

    ResetKeyStrokes();
    EXPECT_FALSE(AddKeyStroke(0x20));
    EXPECT_EQ(KeyStrokeBuffer.ByteCount, 2u);

    ClearKeyStrokes();
    EXPECT_EQ(KeyStrokeBuffer.ByteCount, 0u);
    for (uint8_t b : KeyStrokeBuffer.Data)
        ASSERT_EQ(b, 0);
}

// Starts the drawing program twice at once in the same folder and returns what each printed.
std::array<std::string, 2> DrawInTwoProcesses() {
    std::string program = std::string(VLTRA_TEST_DIR) + "/random_draw";
    std::array<std::string, 2> out;
    pid_t pids[2];
    int fds[2];
    // Both children are started before either is read, so that they seed their pools at nearly the
    // same time.
    for (int i = 0; i < 2; ++i) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) ADD_FAILURE() << "pipe";
        pids[i] = fork();
        if (pids[i] == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl fails. _exit keeps the child from running on as a second
            // copy of the test program.
            _exit(127);
        }
        // While the parent holds the write end, read would never report the end of the output.
        close(pipeFds[1]);
        fds[i] = pipeFds[0];
    }
    for (int i = 0; i < 2; ++i) {
        char buf[256];
        ssize_t n;
        while ((n = read(fds[i], buf, sizeof buf)) > 0)
            out[i].append(buf, size_t(n));
        close(fds[i]);
        int status = 0;
        waitpid(pids[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    return out;
}

TEST(RandomPool, TwoProcessesStartedTogetherDrawDifferentBytes) {
    auto out = DrawInTwoProcesses();
    // 32 bytes as two hex digits each, plus the newline.
    ASSERT_EQ(out[0].size(), 65u) << out[0];
    ASSERT_EQ(out[1].size(), 65u) << out[1];
    EXPECT_NE(out[0], out[1]);
}

} // namespace

TEST(RandomPool, ForkedChildDrawsOtherBytesThanItsParent) {
    // Seeding before the fork gives both processes the same pool, so without a reseed in one of
    // them they would draw equal bytes.
    EnsureRandomPool();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        uint8_t child[32];
        FillRandom(child, sizeof child);
        _exit(write(fds[1], child, sizeof child) == sizeof child ? 0 : 1);
    }
    uint8_t parent[32], child[32];
    FillRandom(parent, sizeof parent);
    // One read is enough, as 32 bytes fit into a pipe in a single piece.
    ASSERT_EQ(read(fds[0], child, sizeof child), ssize_t(sizeof child));
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(0, std::memcmp(parent, child, sizeof parent));
}
