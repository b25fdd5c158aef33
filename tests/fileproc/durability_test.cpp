// The order in which whole-file processing makes its output durable: the output is flushed to the disk before the
// source it replaces is deleted, so a power cut can never leave neither.
#include "fileproctest.h"

#include "platform/faults.h"

using namespace fptest;
using platform::TFaultOp;

namespace {

class FileprocDurability : public TEngineTest {
protected:
    std::vector<TFaultOp> Record(const std::function<void()> &body) {
        std::vector<TFaultOp> ops;
        platform::SetFaultHook([&](TFaultOp op, uint64_t, uint64_t) {
            ops.push_back(op);
            return 0;
        });
        body();
        platform::ClearFaults();
        return ops;
    }

    // True when a sync stands between the last write before the first delete and that delete.
    static bool SyncedBeforeDelete(const std::vector<TFaultOp> &ops) {
        const auto del = std::find(ops.begin(), ops.end(), TFaultOp::Delete);
        if (del == ops.end()) return false;
        auto lastWrite = std::find(std::make_reverse_iterator(del), ops.rend(), TFaultOp::Write);
        if (lastWrite == ops.rend()) return false;
        return std::find(lastWrite.base(), del, TFaultOp::Sync) != del;
    }
};

} // namespace

TEST_F(FileprocDurability, OutputReachesTheDiskBeforeTheSourceGoes) {
    TTempDir dir;
    const std::string plain = dir / "a.txt";
    WriteFile(plain, Text(100 * 1024));
    auto e = EncryptCtx(plain);
    e.WipeMethod = 0; // deleted, so that the only writes before the delete are the output's
    int result = -1;
    const auto encrypting = Record([&] { result = EncryptFile(engine, e, {}); });
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(SyncedBeforeDelete(encrypting));

    auto d = DecryptCtx(e.TargetFile);
    const auto decrypting = Record([&] { result = DecryptFile(engine, d, {}); });
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(SyncedBeforeDelete(decrypting));
    EXPECT_EQ(ReadFile(plain), Text(100 * 1024));
}

// The folder sync after the output takes its name fails: the output is there under its name, so the run reports the
// source kept, never a failed rename, and the source is kept whole.
TEST_F(FileprocDurability, AFailedFolderSyncAfterTheNamingKeepsTheSourceAndIsNoFailedRename) {
    for (bool namedWork : {false, true}) {
        SCOPED_TRACE(namedWork ? "named working file" : "unnamed working file");
        platform::ForceNamedWorkingFiles(namedWork);
        TTempDir dir;
        const std::string plain = dir / "a.txt";
        WriteFile(plain, Text(10 * 1024));
        // The first sync after the link or rename that names the output.
        auto failSyncAfterNaming = [] {
            bool naming = false, failed = false;
            platform::SetFaultHook([naming, failed](TFaultOp op, uint64_t, uint64_t) mutable {
                if (op == TFaultOp::Link || op == TFaultOp::Rename) naming = true;
                if (op != TFaultOp::Sync || !naming || failed) return 0;
                failed = true;
                return EIO;
            });
        };
        auto e = EncryptCtx(plain);
        e.WipeMethod = 0;
        failSyncAfterNaming();
        int result = EncryptFile(engine, e, {});
        platform::ClearFaults();
        EXPECT_EQ(result, FileErrRemoveFailed);
        EXPECT_EQ(ReadFile(plain), Text(10 * 1024));
        const std::string encrypted = plain + ".vta";
        ASSERT_TRUE(Exists(encrypted));

        ASSERT_EQ(unlink(plain.c_str()), 0);
        auto d = DecryptCtx(encrypted);
        failSyncAfterNaming();
        result = DecryptFile(engine, d, {});
        platform::ClearFaults();
        EXPECT_EQ(result, FileErrRemoveFailed);
        EXPECT_EQ(ReadFile(plain), Text(10 * 1024));
        EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"a.txt", "a.txt.vta"}));
    }
    platform::ForceNamedWorkingFiles(false);
}

// A rename over an existing name that the file system refuses (some network file systems do while the target is
// held open): "renaming failed", the source and the file that was to be replaced intact, no working name left.
TEST_F(FileprocDurability, ARefusedRenameOverAnExistingNameKeepsEverything) {
    auto failFirstRename = [] {
        bool failed = false;
        platform::SetFaultHook([failed](TFaultOp op, uint64_t, uint64_t) mutable {
            if (op != TFaultOp::Rename || failed) return 0;
            failed = true;
            return EBUSY;
        });
    };
    for (bool namedWork : {false, true}) {
        for (int wipe : {0, 1}) {
            SCOPED_TRACE(std::string(namedWork ? "named" : "unnamed") + " working file, wipe method " +
                         std::to_string(wipe));
            platform::ForceNamedWorkingFiles(namedWork);
            TTempDir dir;
            const std::string plain = dir / "a.txt";
            WriteFile(plain, Text(10 * 1024));
            // Encrypted in place under its own name: the output replaces the source by a rename.
            auto e = EncryptCtx(plain);
            e.AddExtension = false;
            e.Overwrite = true;
            e.WipeMethod = wipe;
            failFirstRename();
            EXPECT_EQ(EncryptFile(engine, e, {}), FileErrRenameFailed);
            platform::ClearFaults();
            EXPECT_EQ(ReadFile(plain), Text(10 * 1024));
            EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"a.txt"}));

            // Decrypted over an existing file of the stored name.
            e.AddExtension = true;
            e.Overwrite = false;
            e.WipeMethod = 0;
            ASSERT_EQ(EncryptFile(engine, e, {}), 0);
            WriteFile(plain, "older");
            auto d = DecryptCtx(plain + ".vta");
            d.Overwrite = true;
            failFirstRename();
            EXPECT_EQ(DecryptFile(engine, d, {}), FileErrRenameFailed);
            platform::ClearFaults();
            EXPECT_EQ(ReadFile(plain), "older");
            EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"a.txt", "a.txt.vta"}));
        }
    }
    platform::ForceNamedWorkingFiles(false);
}
