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
