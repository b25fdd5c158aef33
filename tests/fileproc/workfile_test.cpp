// The working file and what other users and other runs can do around it: names planted in a folder everyone may
// write to, permission bits through a round trip, sources locked by another run, outputs the run must keep.
#include "fileproctest.h"

#include "platform/faults.h"

using namespace fptest;

namespace {

class FileprocWorkFile : public TEngineTest {
protected:
    void TearDown() override { platform::ForceNamedWorkingFiles(false); }
};

unsigned ModeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t OwnerOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : 0;
}

// Another local user prepares the old fixed working name, and every name a guess could give, in a folder anyone may
// write to (0777, not sticky: the kernel's protected links do not step in): as a hard link and as a symbolic link to
// a file of theirs. In-place decryption and encryption, on the unnamed and the fallback working file, neither write
// into the victim nor hand the plaintext to that user.
TEST_F(FileprocWorkFile, NamesPreparedByAnotherUserAreNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    for (bool named : {false, true}) {
        for (bool hardLink : {true, false}) {
            SCOPED_TRACE(testing::Message() << "named " << named << ", hard link " << hardLink);
            platform::ForceNamedWorkingFiles(named);
            TTempDir dir;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
            const std::string victim = dir / "victim";
            WriteFile(victim, "the other user's file");
            ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
            const std::string plain = dir / "secret.txt";
            WriteFile(plain, "plaintext nobody may see");
            ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
            auto e = EncryptCtx(plain);
            ASSERT_EQ(EncryptFile(engine, e, {}), 0);

            int status = RunInChild([&] {
                if (!DropPrivileges()) return 90;
                const std::string planted = dir / "~!temp!~.$$$";
                return (hardLink ? link(victim.c_str(), planted.c_str()) : symlink(victim.c_str(), planted.c_str()));
            });
            if (hardLink && WIFEXITED(status) && WEXITSTATUS(status) != 0)
                GTEST_SKIP() << "hard links to another's file are refused here (fs.protected_hardlinks)";
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

            auto d = DecryptCtx(e.TargetFile);
            ASSERT_EQ(DecryptFile(engine, d, {}), 0);
            EXPECT_EQ(ReadFile(plain), "plaintext nobody may see");
            EXPECT_EQ(OwnerOf(plain), 0u);
            EXPECT_EQ(ModeOf(plain), 0600u);
            EXPECT_EQ(ReadFile(victim), "the other user's file");
            auto again = EncryptCtx(plain);
            again.WipeMethod = 1;
            ASSERT_EQ(EncryptFile(engine, again, {}), 0);
            EXPECT_EQ(ReadFile(victim), "the other user's file");
            EXPECT_EQ(OwnerOf(victim), 65534u);
            for (const std::string &name : List(dir.Path()))
                EXPECT_TRUE(name == "victim" || name == "secret.txt.vta" || name == "~!temp!~.$$$") << name;
        }
    }
}

// The encrypted file takes the source's permission bits (never set-id bits), the decrypted file the encrypted
// file's, with the stored read-only attribute on top; nothing is readable by others on the way.
TEST_F(FileprocWorkFile, ModesSurviveARoundTrip) {
    struct TCase {
        unsigned Mode;
        bool WriteProtect;
        unsigned Encrypted;
    } cases[] = {{0600, false, 0600}, {0640, false, 0640}, {0644, true, 0444}, {04755, false, 0755}};
    for (const TCase &c : cases) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::oct << c.Mode << (named ? " named" : " unnamed"));
            platform::ForceNamedWorkingFiles(named);
            TTempDir dir;
            const std::string plain = dir / "f";
            WriteFile(plain, "data");
            ASSERT_EQ(chmod(plain.c_str(), c.Mode), 0);
            auto e = EncryptCtx(plain);
            e.WriteProtect = c.WriteProtect;
            ASSERT_EQ(EncryptFile(engine, e, {}), 0);
            EXPECT_EQ(ModeOf(e.TargetFile), c.Encrypted);
            auto d = DecryptCtx(e.TargetFile);
            ASSERT_EQ(DecryptFile(engine, d, {}), 0);
            EXPECT_EQ(ModeOf(plain), c.Mode & 0777);
            EXPECT_EQ(ReadFile(plain), "data");
        }
    }
}

// Without the extension the output is renamed over the source, and the source's old data are wiped through the
// handle opened before the rename: the new file under the name is the encrypted one, whole.
TEST_F(FileprocWorkFile, SameNameOutputReplacesTheSourceAndTheOldDataAreWiped) {
    for (uint8_t method : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(method));
        TTempDir dir;
        const std::string plain = dir / "same";
        const std::string content = Text(100000);
        WriteFile(plain, content);
        ASSERT_EQ(chmod(plain.c_str(), 0400), 0); // read-only: cleared for the wipe
        // A descriptor of the same inode shows what happened to the old data.
        TWatch witness(plain);
        auto e = EncryptCtx(plain);
        e.AddExtension = false;
        e.Overwrite = true;
        e.WipeMethod = method;
        // Wiped and then cut to nothing (the last pass is seen as the cut begins).
        std::string lastPass;
        platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
            if (op == platform::TFaultOp::Truncate && lastPass.empty()) lastPass = witness.Read();
            return 0;
        });
        ASSERT_EQ(EncryptFile(engine, e, {}), 0);
        platform::ClearFaults();
        EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"same"}));
        const std::string old = witness.Read();
        if (method == 0) {
            EXPECT_EQ(old, content);
        } else {
            EXPECT_EQ(old, "");
            EXPECT_GE(lastPass.size(), content.size());
            EXPECT_EQ(lastPass.find("alpha"), std::string::npos) << "the old data are overwritten";
        }
        TTempDir out;
        auto d = DecryptCtx(plain, out.Path());
        ASSERT_EQ(DecryptFile(engine, d, {}), 0);
        EXPECT_EQ(ReadFile(out / "same"), content);
    }
}

// A source that another run holds (it will remove it) is refused with 7 and left alone, and so is an output name
// that another run holds; a source this run must keep is never replaced, whatever Overwrite says.
TEST_F(FileprocWorkFile, FilesHeldByAnotherRunOrKeptByThisOneAreLeftAlone) {
    TTempDir dir;
    const std::string plain = dir / "a";
    WriteFile(plain, "a data");
    {
        TLockHolder other(plain);
        ASSERT_TRUE(other.Locked());
        auto e = EncryptCtx(plain);
        EXPECT_EQ(EncryptFile(engine, e, {}), FileErrInUse);
        std::filesystem::create_directories(dir / "out");
        auto copy = EncryptCtx(plain, dir / "out");
        copy.RemoveSource = true;
        EXPECT_EQ(EncryptFile(engine, copy, {}), FileErrInUse);
        EXPECT_EQ(List(dir / "out"), std::vector<std::string>{});
    }
    EXPECT_EQ(ReadFile(plain), "a data");

    WriteFile(dir / "a.vta", "another run's source");
    {
        TLockHolder other(dir / "a.vta");
        ASSERT_TRUE(other.Locked());
        auto e = EncryptCtx(plain);
        e.Overwrite = true;
        EXPECT_EQ(EncryptFile(engine, e, {}), FileErrInUse);
    }
    EXPECT_EQ(ReadFile(dir / "a.vta"), "another run's source");

    auto e = EncryptCtx(plain);
    e.Overwrite = true;
    e.KeepExisting = [&](const std::string &path) { return path == dir / "a.vta"; };
    EXPECT_EQ(EncryptFile(engine, e, {}), FileErrExists);
    EXPECT_TRUE(e.ExistingKept);
    EXPECT_EQ(ReadFile(dir / "a.vta"), "another run's source");
    EXPECT_EQ(ReadFile(plain), "a data");
}

} // namespace
