// Wiping on real files.  A descriptor taken before the wipe (TWatch) keeps the inode reachable, so that what each
// pass wrote can be read back (in the pump that runs between passes) after the wiped name is gone.
#include "fileproctest.h"

#include "common/unprivileged.h"

#include "engine/randompool.h"
#include "fileproc/wipe.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/volumes.h"

#include <map>
#include <memory>

using namespace fptest;

namespace {

class FileprocWipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRandomPool()); }
    // A file of size bytes, watched.
    std::string MakeWatched(const std::string &name, size_t size) {
        std::string path = dir / name;
        WriteFile(path, std::string(size, 'P'));
        watches[name] = std::make_unique<TWatch>(path);
        return path;
    }
    std::string Watched(const std::string &name) { return watches[name]->Read(); }
    uint32_t ClusterSize() {
        platform::TFreeSpace fs;
        return platform::GetFreeSpace(dir.Path(), fs).Ok() ? fs.ClusterSize() : 0;
    }
    TTempDir dir;
    std::map<std::string, std::unique_ptr<TWatch>> watches;
};

std::string Buffer(const uint8_t *b, size_t n) {
    return std::string(reinterpret_cast<const char *>(b), n);
}

// 32768 + 7232 bytes on 4096-byte clusters: one whole chunk and a tail of 8192 bytes, both from the pass buffer.
TEST_F(FileprocWipe, TailIsRoundedToTheCluster) {
    if (ClusterSize() != 4096) GTEST_SKIP() << "the test folder's clusters are " << ClusterSize() << " bytes, not 4096";
    TNoLeases reading;
    std::string path = MakeWatched("f", 32768 + 7232);
    const std::string b = Buffer(WipeBufferB(), WipeBufferSize);
    std::string written; // as it is when the file is cut before its removal
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        if (op == platform::TFaultOp::Truncate) written = Watched("f");
        return 0;
    });
    ASSERT_TRUE(WipeSimple(path));
    platform::ClearFaults();
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(written, b + b.substr(0, 8192));
    EXPECT_EQ(Watched("f"), "");
}

// Two DoD calls: the second's first pass is the complement of the first's; the third pass is buffer B.
TEST_F(FileprocWipe, DoDFirstPassesAreComplementary) {
    TNoLeases reading;
    std::string firstPass[2];
    for (int call = 0; call < 2; ++call) {
        std::string path = MakeWatched("d", 40000);
        int pumps = 0;
        std::string lastPass; // as it is when the file is cut before its removal
        platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
            if (op == platform::TFaultOp::Truncate) lastPass = Watched("d");
            return 0;
        });
        ASSERT_TRUE(WipeDoD(path, [&] {
            if (++pumps == 2) firstPass[call] = Watched("d");
        }));
        platform::ClearFaults();
        EXPECT_EQ(pumps, 3);
        EXPECT_FALSE(Exists(path));
        const std::string b = Buffer(WipeBufferB(), WipeBufferSize);
        EXPECT_EQ(lastPass.substr(0, WipeBufferSize), b);
    }
    ASSERT_EQ(firstPass[0].size(), firstPass[1].size());
    ASSERT_GE(firstPass[0].size(), 40000u);
    size_t notComplement = 0;
    for (size_t i = 0; i < firstPass[0].size(); ++i)
        notComplement += static_cast<uint8_t>(firstPass[0][i] ^ firstPass[1][i]) != 0xFF;
    EXPECT_EQ(notComplement, 0u);
    EXPECT_NE(firstPass[0].substr(0, 64), std::string(64, firstPass[0][0])); // random data, not a fill
}

// SFS: 35 passes, each writing its row of the table repeated.
TEST_F(FileprocWipe, SfsWritesTheTableRows) {
    static const uint8_t rows[35][3] = {
        {0xDB, 0x59, 0x56}, {0x66, 0xCC, 0xCD}, {0x60, 0x4E, 0x40}, {0x29, 0x64, 0x42}, {0x55, 0x55, 0x55},
        {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x00, 0x00, 0x00},
        {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44}, {0x55, 0x55, 0x55},
        {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99}, {0xAA, 0xAA, 0xAA},
        {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE}, {0xFF, 0xFF, 0xFF},
        {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB}, {0xB6, 0xDB, 0x6D},
        {0xDB, 0x6D, 0xB6}, {0xA7, 0x6F, 0x65}, {0x08, 0x3C, 0x39}, {0xA6, 0xA5, 0x80}, {0x5A, 0xC0, 0x23},
    };
    TNoLeases reading;
    std::string path = MakeWatched("s", 5000);
    std::vector<std::string> seen; // content before each pass, then after the last
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        if (op == platform::TFaultOp::Truncate) seen.push_back(Watched("s")); // the last pass, before the cut
        return 0;
    });
    ASSERT_TRUE(WipeSFS(path, [&] { seen.push_back(Watched("s")); }));
    platform::ClearFaults();
    ASSERT_EQ(seen.size(), 36u);
    for (int p = 0; p < 35; ++p) {
        SCOPED_TRACE(p + 1);
        const std::string &data = seen[p + 1];
        ASSERT_GE(data.size(), 5000u);
        for (size_t j = 0; j < data.size(); j += 997)
            ASSERT_EQ(static_cast<uint8_t>(data[j]), rows[p][j % 3]) << "offset " << j;
    }
}

// What happens besides overwriting: links, empty, read-only and locked files, and other kinds of entry.
TEST_F(FileprocWipe, LinksEmptyReadOnlyAndLockedFiles) {
    using TWipe = bool (*)(const std::string &, const TWipePump &);
    for (TWipe wipe : {TWipe(WipeSimple), TWipe(WipeDoD), TWipe(WipeSFS)}) {
        // A link is removed; its target keeps its content.
        WriteFile(dir / "target", "keep");
        ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
        EXPECT_TRUE(wipe(dir / "link", {}));
        EXPECT_FALSE(Exists(dir / "link"));
        EXPECT_EQ(ReadFile(dir / "target"), "keep");
        ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
        EXPECT_TRUE(wipe(dir / "dangling", {}));
        EXPECT_FALSE(Exists(dir / "dangling"));

        // Empty and read-only files are wiped and gone. The read-only one as a user whom its mode binds, in a
        // folder of that user's, beside a writable file that shows the folder is within reach.
        WriteFile(dir / "empty", "");
        EXPECT_TRUE(wipe(dir / "empty", {}));
        EXPECT_FALSE(Exists(dir / "empty"));
        TTempDir own;
        WriteFile(own / "rw", "writable");
        WriteFile(own / "ro", "read only");
        chmod((own / "ro").c_str(), 0444);
        vtest::GiveToNobody(own.Path());
        vtest::ExpectAsUser([&] {
            EXPECT_TRUE(wipe(own / "rw", {})) << "the control";
            ASSERT_NE(access((own / "ro").c_str(), W_OK), 0) << "the mode must refuse this user";
            EXPECT_TRUE(wipe(own / "ro", {}));
        });
        EXPECT_FALSE(Exists(own / "rw"));
        EXPECT_FALSE(Exists(own / "ro"));

        // A file another process holds cannot be opened without sharing: false, the file stays as it was.
        WriteFile(dir / "held", "held data");
        {
            TLockHolder lock(dir / "held");
            ASSERT_TRUE(lock.Locked());
            EXPECT_FALSE(wipe(dir / "held", {}));
        }
        EXPECT_EQ(ReadFile(dir / "held"), "held data");

        // Folders, FIFOs and missing names are refused without harm.
        mkdir((dir / "folder").c_str(), 0755);
        mkfifo((dir / "fifo").c_str(), 0644);
        EXPECT_FALSE(wipe(dir / "folder", {}));
        EXPECT_FALSE(wipe(dir / "fifo", {}));
        EXPECT_FALSE(wipe(dir / "missing", {}));
        EXPECT_TRUE(Exists(dir / "folder"));
        EXPECT_TRUE(Exists(dir / "fifo"));
        unlink((dir / "fifo").c_str());
        unlink((dir / "held").c_str());
    }
}

// A write failure fails every method, and the file is gone from its name all the same.  The sparse
// file of 4 GiB + 10 bytes shows that the real 64-bit size is used: with the low 32 bits it would be 10 bytes, one
// write.
TEST_F(FileprocWipe, WriteFailuresAndTheRealSize) {
    const std::string big = dir / "big";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 10), 0);
    close(fd);
    platform::FailNthWrite(40, ENOSPC);
    EXPECT_FALSE(WipeSimple(big));
    EXPECT_EQ(platform::FaultWriteCount(), 40u);
    platform::ClearFaults();
    EXPECT_FALSE(Exists(big));

    // A failure in the second pass and in the last one: each is a failed wipe, and the file is still removed.
    using TPathWipe = bool (*)(const std::string &, const TWipePump &);
    const struct {
        TPathWipe wipe;
        uint64_t passes;
    } methods[] = {{&WipeDoD, 3}, {&WipeSFS, 35}};
    for (const auto &m : methods) {
        WriteFile(dir / "small", std::string(100000, 's'));
        platform::SetFaultHook([](platform::TFaultOp, uint64_t, uint64_t) { return 0; });
        ASSERT_TRUE(m.wipe(dir / "small", {}));
        const uint64_t writes = platform::FaultWriteCount();
        platform::ClearFaults();
        ASSERT_EQ(writes % m.passes, 0u) << "every pass writes the same";
        const uint64_t perPass = writes / m.passes;
        for (uint64_t failing : {perPass + 1, writes}) {
            WriteFile(dir / "small", std::string(100000, 's'));
            platform::FailNthWrite(failing, EIO);
            EXPECT_FALSE(m.wipe(dir / "small", {})) << "failed write " << failing << " of " << writes;
            platform::ClearFaults();
            EXPECT_FALSE(Exists(dir / "small"));
        }
    }
}

// The method numbers in the forms that take them: the passes each writes, and what 0 and a number without a method
// do (through a handle nothing is written and the caller removes the file; beneath a folder the file stays).
TEST_F(FileprocWipe, MethodNumbers) {
    const struct {
        int method;
        uint64_t passes;
        bool atResult;
    } cases[] = {{0, 0, true}, {1, 1, true}, {2, 3, true}, {3, 35, true}, {4, 0, false}, {-1, 0, false}};
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    uint64_t perPass = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        WriteFile(dir / "held", std::string(100000, 'h'));
        platform::TFile file;
        ASSERT_TRUE(platform::TFile::OpenReadWrite(dir / "held", file).Ok());
        platform::SetFaultHook([](platform::TFaultOp, uint64_t, uint64_t) { return 0; });
        EXPECT_TRUE(WipeOpenFile(file, dir / "held", c.method));
        const uint64_t heldWrites = platform::FaultWriteCount();
        platform::ClearFaults();
        file.Close();
        if (c.method == 1) perPass = heldWrites;
        EXPECT_EQ(heldWrites, c.passes * perPass);

        WriteFile(dir / "at", std::string(100000, 'a'));
        platform::SetFaultHook([](platform::TFaultOp, uint64_t, uint64_t) { return 0; });
        EXPECT_EQ(WipeAt(folder, "at", dir / "at", c.method), c.atResult);
        const uint64_t atWrites = platform::FaultWriteCount();
        platform::ClearFaults();
        EXPECT_EQ(atWrites, c.passes * perPass);
        EXPECT_EQ(Exists(dir / "at"), !c.atResult);
        unlink((dir / "at").c_str());
        unlink((dir / "held").c_str());
    }
    EXPECT_GT(perPass, 0u);
    close(folder);
}

// Beneath a folder held open the removal makes the same checked steps as by path, so that a fault seen there (a
// failed rename, a kill before the delete) is seen here too; a link is deleted through the same check.
TEST_F(FileprocWipe, RemovalBeneathAFolderMakesTheSameSteps) {
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::vector<platform::TFaultOp> ops;
    std::vector<std::string> names; // as the last delete found them
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        ops.push_back(op);
        if (op == platform::TFaultOp::Delete) names = List(dir.Path());
        return 0;
    });
    WriteFile(dir / "a-long-name.txt", std::string(5000, 'x'));
    EXPECT_TRUE(WipeAt(folder, "a-long-name.txt", dir / "a-long-name.txt", 1));
    const std::vector<platform::TFaultOp> wiped = ops;
    const std::vector<std::string> deletedAs = names;
    ops.clear();
    ASSERT_EQ(symlink("nowhere", (dir / "link").c_str()), 0);
    EXPECT_TRUE(WipeAt(folder, "link", dir / "link", 1));
    platform::ClearFaults();
    close(folder);
    using platform::TFaultOp;
    ASSERT_GE(wiped.size(), 6u);
    EXPECT_EQ(std::vector<TFaultOp>(wiped.end() - 6, wiped.end()),
              (std::vector<TFaultOp>{TFaultOp::Truncate, TFaultOp::Sync, TFaultOp::Rename, TFaultOp::Rename,
                                     TFaultOp::Delete, TFaultOp::Sync}));
    EXPECT_EQ(ops, std::vector<TFaultOp>{TFaultOp::Delete});
    ASSERT_EQ(deletedAs.size(), 1u);
    EXPECT_EQ(deletedAs[0].size(), 1u) << "deleted under a one-character name";
    EXPECT_TRUE(List(dir.Path()).empty());
}

// Before the delete the file is cut to nothing, flushed, renamed to a random name of its own length and then to a
// one-character name, and the folder is flushed: neither size nor name stays behind. Through a handle (the form
// whole-file encryption uses) the same, and a file whose name is gone already is only cut.
TEST_F(FileprocWipe, RemovalHidesSizeAndName) {
    std::vector<std::pair<platform::TFaultOp, uint64_t>> ops; // operation and the written count so far
    std::vector<std::string> names;
    WriteFile(dir / "a-long-name.txt", std::string(5000, 'x'));
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        ops.emplace_back(op, 0);
        if (op == platform::TFaultOp::Rename || op == platform::TFaultOp::Delete) names = List(dir.Path());
        return 0;
    });
    EXPECT_TRUE(WipeSimple(dir / "a-long-name.txt"));
    platform::ClearFaults();
    std::vector<platform::TFaultOp> tail;
    for (size_t i = ops.size() >= 6 ? ops.size() - 6 : 0; i < ops.size(); ++i)
        tail.push_back(ops[i].first);
    using platform::TFaultOp;
    EXPECT_EQ(tail, (std::vector<TFaultOp>{TFaultOp::Truncate, TFaultOp::Sync, TFaultOp::Rename, TFaultOp::Rename,
                                           TFaultOp::Delete, TFaultOp::Sync}));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 1u) << "deleted under a one-character name";
    EXPECT_TRUE(List(dir.Path()).empty());

    WriteFile(dir / "held", std::string(5000, 'h'));
    ASSERT_EQ(link((dir / "held").c_str(), (dir / "second").c_str()), 0);
    platform::TFile file;
    ASSERT_TRUE(platform::TFile::OpenReadWrite(dir / "held", file).Ok());
    EXPECT_FALSE(WipeDoD(file, dir / "held")) << "never written through one of two names";
    EXPECT_TRUE(RemoveWipedFile(file, dir / "held"));
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"second"});
    EXPECT_EQ(ReadFile(dir / "second"), std::string(5000, 'h')) << "the other name keeps the data";
    ASSERT_EQ(rename((dir / "second").c_str(), (dir / "elsewhere").c_str()), 0);
    WriteFile(dir / "second", "a new file under the old name");
    EXPECT_TRUE(RemoveWipedFile(file, dir / "second"));
    EXPECT_EQ(ReadFile(dir / "second"), "a new file under the old name");
}

} // namespace

namespace {

using platform::TFaultOp;

// The only name in a folder; empty when there is not exactly one.
std::string OnlyName(const std::string &folder) {
    std::vector<std::string> names = List(folder);
    return names.size() == 1 ? names[0] : std::string();
}

// Before its first write the file has left its name for a working name, and the folder is on the disk; every pass's
// writes are followed by a sync before anything else happens.
TEST_F(FileprocWipe, RenamedFirstAndEveryPassReachesTheDiskBeforeTheNext) {
    const struct { int method, passes; } methods[] = {{1, 1}, {2, 3}, {3, 35}};
    for (const auto &m : methods) {
        SCOPED_TRACE(m.method);
        WriteFile(dir / "f.txt", std::string(100000, 'f'));
        std::vector<TFaultOp> ops;
        std::string atFirstWrite;
        platform::SetFaultHook([&](TFaultOp op, uint64_t, uint64_t) {
            if (op == TFaultOp::Write && ops.end() == std::find(ops.begin(), ops.end(), TFaultOp::Write))
                atFirstWrite = OnlyName(dir.Path());
            ops.push_back(op);
            return 0;
        });
        ASSERT_TRUE(WipeByMethod(dir / "f.txt", m.method));
        platform::ClearFaults();
        EXPECT_EQ(atFirstWrite.rfind("~!temp!~.wipe", 0), 0u) << "'" << atFirstWrite << "'";
        const auto firstWrite = std::find(ops.begin(), ops.end(), TFaultOp::Write);
        ASSERT_GE(firstWrite - ops.begin(), 2);
        EXPECT_EQ(std::vector<TFaultOp>(firstWrite - 2, firstWrite),
                  (std::vector<TFaultOp>{TFaultOp::Rename, TFaultOp::Sync}));
        int passes = 0;
        for (size_t i = 0; i < ops.size(); ++i) {
            if (ops[i] != TFaultOp::Write || (i + 1 < ops.size() && ops[i + 1] == TFaultOp::Write)) continue;
            ++passes;
            EXPECT_TRUE(i + 1 < ops.size() && ops[i + 1] == TFaultOp::Sync) << "the writes of pass " << passes;
        }
        EXPECT_EQ(passes, m.passes);
        EXPECT_TRUE(List(dir.Path()).empty());
    }
}

// Between the last rename and the delete someone takes the wiped file away and puts a file of theirs under its last
// name: the delete finds the name no longer leads to the wiped file and leaves the decoy alone.
TEST_F(FileprocWipe, TheDeleteChecksThatTheNameIsStillTheWipedFile) {
    WriteFile(dir / "f.txt", std::string(5000, 'f'));
    std::string decoy;
    platform::SetPointHook([&](platform::TFaultPoint point, uint64_t) {
        if (point != platform::TFaultPoint::WipeRenamed || OnlyName(dir.Path()).empty()) return 0;
        decoy = dir / OnlyName(dir.Path());
        rename(decoy.c_str(), (dir / "taken").c_str());
        WriteFile(decoy, "not the wiped file");
        return 0;
    });
    EXPECT_FALSE(WipeSimple(dir / "f.txt"));
    platform::ClearFaults();
    ASSERT_FALSE(decoy.empty());
    EXPECT_EQ(decoy.size(), (dir / "x").size()) << "the last name has one character";
    EXPECT_EQ(ReadFile(decoy), "not the wiped file");
    EXPECT_EQ(ReadFile(dir / "taken"), "") << "the wiped file, cut to nothing";
}

// A file with a second name keeps its data there, whichever form of the wipe is asked: only the name given goes.
TEST_F(FileprocWipe, AFileWithOtherNamesIsNeverWrittenThroughOne) {
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    mkdir((dir / "backup").c_str(), 0700);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        WriteFile(dir / "a", "the only copy");
        ASSERT_EQ(link((dir / "a").c_str(), (dir / "backup/a").c_str()), 0);
        if (form == 0) {
            TWipeOutcome w = WipePath(dir / "a", 2);
            EXPECT_EQ(w.Result, TWipeResult::Linked);
            EXPECT_TRUE(w.NameRemoved);
        } else if (form == 1) {
            EXPECT_EQ(WipeEntry(folder, "a", dir / "a", 3).Result, TWipeResult::Linked);
        } else {
            platform::TFile file;
            ASSERT_TRUE(platform::TFile::OpenReadWrite(dir / "a", file).Ok());
            EXPECT_FALSE(WipeSimple(file, dir / "a"));
            EXPECT_TRUE(RemoveWipedFile(file, dir / "a"));
        }
        EXPECT_FALSE(Exists(dir / "a"));
        EXPECT_EQ(ReadFile(dir / "backup/a"), "the only copy");
        unlink((dir / "backup/a").c_str());
    }
    close(folder);
}

// Someone writes the file while it is wiped: opens it (which breaks the wipe's write lease), appends or rewrites
// through a descriptor held from before (no lease can be had then: the size and times tell), or writes between the
// rename and the first pass. The file is kept with what was written, under its working name once a pass has begun,
// else back under its own name.
TEST_F(FileprocWipe, WritesByOthersDuringTheWipeKeepTheFile) {
    enum TWay { OpenedDuringPasses, AppendedDuringAPass, RewrittenBetweenPasses, WrittenBeforeThePasses };
    for (TWay way : {OpenedDuringPasses, AppendedDuringAPass, RewrittenBetweenPasses, WrittenBeforeThePasses}) {
        SCOPED_TRACE(way);
        const std::string path = dir / "f";
        WriteFile(path, std::string(100000, 'f'));
        const int held = way == OpenedDuringPasses ? -1 : open(path.c_str(), O_WRONLY | O_CLOEXEC);
        int pumps = 0;
        platform::SetPointHook([&](platform::TFaultPoint point, uint64_t pass) {
            if (way == AppendedDuringAPass && point == platform::TFaultPoint::WipePass && pass == 1) {
                EXPECT_EQ(pwrite(held, "appended", 8, 100000), 8);
            }
            return 0;
        });
        platform::SetFaultHook([&](TFaultOp op, uint64_t, uint64_t writes) {
            if (way == WrittenBeforeThePasses && op == TFaultOp::Sync && writes == 0) {
                usleep(20000); // a clock tick later, whatever the clock's resolution
                EXPECT_EQ(pwrite(held, "x", 1, 0), 1);
            }
            return 0;
        });
        TWipeOutcome w = WipePath(path, 2, [&] {
            if (++pumps != 2) return;
            if (way == OpenedDuringPasses) {
                const int fd = open((dir / OnlyName(dir.Path())).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                EXPECT_EQ(fd, -1) << "the lease holds the opener off";
                if (fd >= 0) close(fd);
            } else if (way == RewrittenBetweenPasses) {
                usleep(20000);
                EXPECT_EQ(pwrite(held, "x", 1, 0), 1);
            }
        });
        platform::ClearFaults();
        if (held >= 0) close(held);
        EXPECT_EQ(w.Result, TWipeResult::Changed);
        const std::string kept = way == WrittenBeforeThePasses ? path : dir / OnlyName(dir.Path());
        EXPECT_EQ(w.KeptAs, kept);
        EXPECT_EQ(List(dir.Path()).size(), 1u);
        const std::string content = ReadFile(kept);
        if (way == AppendedDuringAPass) {
            EXPECT_EQ(content.substr(100000), "appended");
        }
        if (way == WrittenBeforeThePasses) {
            EXPECT_TRUE(content == "x" + std::string(99999, 'f')) << "the data with what was written";
        }
        unlink(kept.c_str());
    }
}

// Without memory for the passes' buffers, or when the file is not in the state the caller read, nothing happens.
TEST_F(FileprocWipe, WithoutMemoryOrInAnotherStateTheFileIsLeftAsItWas) {
    const std::string path = dir / "f";
    WriteFile(path, "content");
    platform::SetPointHook([](platform::TFaultPoint point, uint64_t size) {
        return point == platform::TFaultPoint::Allocation && size >= (1u << 20) ? ENOMEM : 0;
    });
    EXPECT_EQ(WipePath(path, 1).Result, TWipeResult::OutOfMemory);
    platform::ClearFaults();
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"f"});
    EXPECT_EQ(ReadFile(path), "content");

    platform::TFileIdentity read;
    ASSERT_TRUE(platform::GetPathIdentity(path, read).Ok());
    read.Size += 1;
    TWipeRequest request;
    request.Expected = &read;
    EXPECT_EQ(WipePath(path, 3, {}, request).Result, TWipeResult::ChangedBefore);
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"f"});
    EXPECT_EQ(ReadFile(path), "content");
}

} // namespace
