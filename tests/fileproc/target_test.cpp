// A run into a destination folder that may overwrite a file there: the existing file is replaced only by a complete
// result. A failure or a stop leaves it as it was, and leaves no working file behind (a full disk: in
// cryptengine_test.cpp, DiskFullGives9AndLeavesNothing).
#include "fileproctest.h"

using namespace fptest;

namespace {

class FileprocTarget : public TEngineTest {};

const TProgressFunc StopAtOnce = [](uint64_t, uint64_t, uint16_t) { return true; };

} // namespace

TEST_F(FileprocTarget, StoppedDecryptionKeepsTheFileItMayOverwrite) {
    TTempDir src, out;
    const std::string plain = src / "doc.txt";
    WriteFile(plain, Text(300 * 1024));
    auto e = EncryptCtx(plain);
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    WriteFile(out / "doc.txt", "the user's other copy");

    auto d = DecryptCtx(e.TargetFile, out.Path());
    d.Overwrite = true;
    EXPECT_EQ(DecryptFile(engine, d, StopAtOnce), 1110);
    EXPECT_EQ(ReadFile(out / "doc.txt"), "the user's other copy");
    EXPECT_EQ(List(out.Path()), std::vector<std::string>{"doc.txt"});
    EXPECT_TRUE(Exists(e.TargetFile));

    // Completed, the result replaces it.
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(ReadFile(out / "doc.txt"), Text(300 * 1024));
    EXPECT_EQ(List(out.Path()), std::vector<std::string>{"doc.txt"});
}

TEST_F(FileprocTarget, StoppedEncryptionKeepsTheFileItMayOverwrite) {
    TTempDir src, vault;
    const std::string plain = src / "a.bin";
    WriteFile(plain, RandomBytes(200 * 1024));
    WriteFile(vault / "a.bin.vta", "an older encrypted copy");
    auto e = EncryptCtx(plain, vault.Path());
    e.Overwrite = true;
    e.RemoveSource = true;
    EXPECT_EQ(EncryptFile(engine, e, StopAtOnce), 1110);
    EXPECT_EQ(ReadFile(vault / "a.bin.vta"), "an older encrypted copy");
    EXPECT_EQ(List(vault.Path()), std::vector<std::string>{"a.bin.vta"});
    EXPECT_EQ(ReadFile(plain), RandomBytes(200 * 1024));
}

TEST_F(FileprocTarget, DestinationThatIsTheSourceByAnotherPathIsRefused) {
    TTempDir dir;
    const std::string plain = dir / "a.txt";
    WriteFile(plain, "only copy");
    ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "alias").c_str()), 0);
    auto e = EncryptCtx(plain, dir / "alias");
    e.AddExtension = false;
    e.Overwrite = true;
    e.RemoveSource = true;
    EXPECT_EQ(EncryptFile(engine, e, {}), 7);
    EXPECT_EQ(ReadFile(plain), "only copy");

    // Decrypting a file whose stored name is its own name into its own folder, by another path.
    auto enc = EncryptCtx(plain, dir / "out");
    mkdir((dir / "out").c_str(), 0755);
    enc.AddExtension = false;
    ASSERT_EQ(EncryptFile(engine, enc, {}), 0);
    ASSERT_EQ(symlink((dir / "out").c_str(), (dir / "out-alias").c_str()), 0);
    auto d = DecryptCtx(dir / "out/a.txt", dir / "out-alias");
    d.Overwrite = true;
    d.RemoveSource = true;
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "only copy");
}
