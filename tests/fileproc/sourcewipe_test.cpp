// Encryption that wipes its source, where the wipe cannot be done as asked: a source with other names, a source
// written to after it was read, a pass that fails, memory that runs out. The encrypted file is always whole; the
// source's data are never lost, and the result says where they are.
#include "fileproctest.h"

#include "fileproc/wipe.h"
#include "platform/faults.h"

using namespace fptest;

namespace {

class FileprocSourceWipe : public TEngineTest {
protected:
    void TearDown() override { platform::ClearFaults(); }
    int Encrypt(const std::string &path, bool addExtension, bool compress = false) {
        ctx = EncryptCtx(path);
        ctx.WipeMethod = 2;
        ctx.AddExtension = addExtension;
        ctx.Overwrite = true;
        ctx.CompressData = compress;
        return EncryptFile(engine, ctx, {});
    }
    TVTFileEncryptCtx ctx;
    TTempDir dir;
    const std::string content = Text(120000);
};

// A source with a second name is encrypted and its name removed; nothing is written through it, so the other name
// keeps the data. Also where the output takes the source's own name and the wipe would go through a handle.
TEST_F(FileprocSourceWipe, OtherNamesKeepTheDataAndTheResultSaysSo) {
    for (bool addExtension : {true, false}) {
        SCOPED_TRACE(addExtension ? "a.bin.vta" : "the output under the source's name");
        WriteFile(dir / "a.bin", content);
        mkdir((dir / "backup").c_str(), 0700);
        ASSERT_EQ(link((dir / "a.bin").c_str(), (dir / "backup/a.bin").c_str()), 0);
        EXPECT_EQ(Encrypt(dir / "a.bin", addExtension), 0);
        EXPECT_TRUE(ctx.LinksKept);
        EXPECT_TRUE(ReadFile(dir / "backup/a.bin") == content);
        const std::string output = addExtension ? "a.bin.vta" : "a.bin";
        EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{output, "backup"}));
        EXPECT_TRUE(Decrypted(dir / output) == content);
        unlink((dir / output).c_str());
        unlink((dir / "backup/a.bin").c_str());
    }
}

// Written to between the reading and the wipe: the source stays under its name with what was written (1111); a pass
// that fails keeps the partly wiped source under its working name, which the result gives (1116). The encrypted
// file is whole either way.
TEST_F(FileprocSourceWipe, ChangedBeforeTheWipeOrAFailedPassKeepTheSource) {
    const std::string source = dir / "a.bin";
    WriteFile(source, content);
    const int held = open(source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        if (op == platform::TFaultOp::Link) {
            usleep(20000); // a clock tick later, whatever the clock's resolution
            EXPECT_EQ(pwrite(held, "new", 3, 0), 3);
        }
        return 0;
    });
    EXPECT_EQ(Encrypt(source, true), FileErrSourceChanged);
    platform::ClearFaults();
    close(held);
    EXPECT_TRUE(ReadFile(source) == "new" + content.substr(3));
    EXPECT_TRUE(Decrypted(source + ".vta") == content);
    unlink((source + ".vta").c_str());

    WriteFile(source, content);
    platform::SetPointHook([](platform::TFaultPoint point, uint64_t pass) {
        return point == platform::TFaultPoint::WipePass && pass == 2 ? EIO : 0;
    });
    EXPECT_EQ(Encrypt(source, true), FileErrWipeFailed);
    platform::ClearFaults();
    EXPECT_FALSE(Exists(source));
    ASSERT_EQ(ctx.KeptAs.rfind(dir / "~!temp!~.wipe", 0), 0u) << ctx.KeptAs;
    EXPECT_TRUE(Exists(ctx.KeptAs));
    EXPECT_EQ(WipeResultText(FileErrWipeFailed, ctx.KeptAs),
              "wiping failed: the partly wiped file is kept as " + ctx.KeptAs);
    EXPECT_TRUE(Decrypted(source + ".vta") == content);
}

// Every allocation that can fail for its size fails in turn: the result is success or "out of memory", and with
// "out of memory" the source is whole under its name (an encrypted file made before the wipe's buffers failed is
// whole too).
TEST_F(FileprocSourceWipe, OutOfMemoryAtEachAllocationLeavesTheSourceWhole) {
    const std::string source = dir / "a.bin";
    int failures = 0;
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        WriteFile(source, content);
        uint64_t seen = 0;
        platform::SetPointHook([&](platform::TFaultPoint point, uint64_t) {
            return point == platform::TFaultPoint::Allocation && ++seen == n ? ENOMEM : 0;
        });
        const int r = Encrypt(source, true, true);
        platform::ClearFaults();
        if (seen < n) {
            EXPECT_EQ(r, 0);
            break;
        }
        ASSERT_EQ(r, CRYPTFILE_ERR_OUT_OF_MEMORY);
        ++failures;
        EXPECT_TRUE(ReadFile(source) == content);
        if (Exists(source + ".vta")) {
            EXPECT_TRUE(Decrypted(source + ".vta") == content);
            unlink((source + ".vta").c_str());
        }
        EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.bin"});
        ASSERT_LT(n, 50u);
    }
    EXPECT_GE(failures, 3) << "the encryption's buffers and the wipe's";
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(Decrypted(source + ".vta") == content);
}

} // namespace
