// Long files, where decryption reads ahead while the chunks already decrypted are checked and written: contents,
// sizes and progress come out in order, and a failure in the middle (damaged data, a file cut short, a stop, a
// failed write) gives its usual code, stops the writes and progress at once and leaves nothing behind.
#include "fileproctest.h"

#include "platform/faults.h"

#include <chrono>
#include <thread>

using namespace fptest;

namespace {

constexpr uint64_t Chunk = 32768;

class FileprocLongFile : public TEngineTest {
protected:
    struct TProgressLog {
        std::vector<uint64_t> done;
        bool allDecrypting = true;
    };

    // Progress that records every call, stalls once early on (the reader then fills its ring and waits) and asks to
    // stop at call stopAt (counted from 1; 0: never).
    TProgressFunc Recorder(TProgressLog &log, size_t stopAt = 0) {
        return [&log, stopAt](uint64_t done, uint64_t, uint16_t phase) {
            log.done.push_back(done);
            log.allDecrypting = log.allDecrypting && phase == ProgressDecrypting;
            if (log.done.size() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return log.done.size() == stopAt;
        };
    }

    // Encrypts content (as dir/name) to dir/name.vta and returns its path.
    std::string Encrypted(const TTempDir &dir, const std::string &content, bool compress,
                          const std::string &name = "p.bin") {
        WriteFile(dir / name, content);
        auto e = EncryptCtx(dir / name);
        e.CompressData = compress;
        EXPECT_EQ(EncryptFile(engine, e, {}), 0);
        return e.TargetFile;
    }
};

// The data starts 29 + 2 x (name length) bytes into the crypt stream, so the name decides how far into a cipher
// block it starts: "p.bin" one byte before a block boundary, "ab" seven.
TEST_F(FileprocLongFile, RoundTripsAcrossTheReadAheadSizes) {
    struct {
        uint64_t size;
        bool compress;
        const char *name;
    } cases[] = {{16 * Chunk - 1, false, "p.bin"},
                 {16 * Chunk, false, "p.bin"},
                 {16 * Chunk + 1, true, "p.bin"},
                 {(5 << 20) + 3, false, "p.bin"},
                 {(5 << 20) + 3, false, "ab"},
                 {(2 << 20) + 1, false, "p.bin"}, // the last request holds nothing but what the one before brought
                 {(2 << 20) + 5, false, "ab"},
                 {(2 << 20) - 5, false, "ab"},
                 {(3 << 20) + 5, true, "p.bin"},
                 {(3 << 20) + 5, true, "ab"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " compress " << c.compress << " name " << c.name);
        TTempDir dir, out;
        const std::string content = c.compress ? Text(c.size) : RandomBytes(c.size, 3);
        const std::string cipher = Encrypted(dir, content, c.compress, c.name);

        TProgressLog log;
        auto d = DecryptCtx(cipher, out.Path());
        ASSERT_EQ(DecryptFile(engine, d, Recorder(log)), 0);
        EXPECT_EQ(ReadFile(out / c.name), content);
        EXPECT_EQ(d.WrittenSize, c.size);
        EXPECT_TRUE(log.allDecrypting);
        ASSERT_FALSE(log.done.empty());
        EXPECT_EQ(log.done.back(), c.size);
        EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));
        if (!c.compress) { // one call per chunk, in order
            ASSERT_EQ(log.done.size(), (c.size + Chunk - 1) / Chunk);
            for (size_t i = 0; i + 1 < log.done.size(); ++i)
                ASSERT_EQ(log.done[i], (i + 1) * Chunk);
        }
    }
}

TEST_F(FileprocLongFile, FailureInTheMiddleStopsAtOnceAndLeavesNothing) {
    const uint64_t size = (5 << 20) + 3;
    const std::string content = RandomBytes(size, 4);
    TTempDir master;
    const std::string cipher = ReadFile(Encrypted(master, content, false));

    enum TFault { Damaged, CutShort, Stopped, WriteFails };
    struct {
        const char *what;
        TFault fault;
        int code;
    } cases[] = {
        {"a byte of the middle flipped", Damaged, EngineChanged},
        {"the encrypted file cut to 3 MiB", CutShort, 17},
        {"stop asked at the 40th chunk", Stopped, FileErrUserBreak},
        {"the 40th write fails with ENOSPC", WriteFails, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir, out;
        std::string bytes = cipher;
        if (c.fault == Damaged) bytes[bytes.size() / 2] ^= 0x10;
        if (c.fault == CutShort) bytes.resize(3 << 20);
        WriteFile(dir / "p.bin.vta", bytes);

        TProgressLog log;
        auto d = DecryptCtx(dir / "p.bin.vta", out.Path());
        if (c.fault == WriteFails) platform::FailNthWrite(40, ENOSPC);
        EXPECT_EQ(DecryptFile(engine, d, Recorder(log, c.fault == Stopped ? 40 : 0)), c.code);
        const uint64_t writes = platform::FaultWriteCount();
        platform::ClearFaults();

        EXPECT_TRUE(List(out.Path()).empty());
        EXPECT_EQ(ReadFile(dir / "p.bin.vta"), bytes);
        if (c.fault == Stopped) {
            EXPECT_EQ(log.done.size(), 40u);
        }
        if (c.fault == WriteFails) {
            EXPECT_EQ(writes, 40u); // nothing written after the failure
            EXPECT_EQ(log.done.size(), 39u);
        }
        if (c.fault == CutShort) {
            EXPECT_LE(log.done.size(), (3u << 20) / Chunk);
        }
    }
}

} // namespace
