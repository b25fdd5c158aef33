// Tagged files changed after encryption, at the whole-file level: decryption in place reports each change of the
// shared table and writes nothing (the encrypted file stays as it is), and the viewer makes no copy. An untagged
// file still reads, and says that it carried no tag.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/tamper.h"
#include "common/testfs.h"
#include "engine/keyhardening.h"
#include "fileproc/cryptengine.h"
#include "fileproc/runhardening.h"
#include "jobs/viewfolder.h"

namespace {

namespace fs = std::filesystem;

const std::string Password = "s3cret";
const std::span<const uint8_t> Key(reinterpret_cast<const uint8_t *>(Password.data()), Password.size());
constexpr THardeningParams Quick{256, 1, 1};

class WholeFileTamper : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *driver : {"heron", "merlin", "avocet"})
            ASSERT_EQ(OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/" + driver + ".zph", Engines[driver]), 0);
        ASSERT_EQ(TRunHardening::Create(Quick, Writing), 0);
        ASSERT_EQ(TRunHardening::Create(Quick, Reading), 0);
        // Long enough for the helpers that read ahead, and for a flip in their part of the stream.
        for (int i = 0; Plain.size() < 700000; ++i)
            Plain += "line " + std::to_string(i) + " of the only copy\n";
    }
    void TearDown() override {
        for (auto &[name, engine] : Engines)
            CloseCryptEngine(engine);
    }

    // folder/name encrypted in place with driver; its encrypted bytes.
    std::string Encrypt(const std::string &driver, const std::string &folder, const std::string &name, bool harden) {
        vtest::WriteFile(folder + "/" + name, Plain);
        TVTFileEncryptCtx e;
        e.Password = Key;
        e.SourceFile = folder + "/" + name;
        e.AddExtension = true;
        e.Protection.Harden = harden;
        e.Protection.Hardening = Writing.get();
        EXPECT_EQ(EncryptFile(Engines[driver], e, {}), 0);
        return vtest::ReadFile(e.TargetFile);
    }

    std::map<std::string, TCryptEngine> Engines;
    std::unique_ptr<TRunHardening> Writing, Reading;
    std::string Plain;
};

TEST_F(WholeFileTamper, EveryChangeIsReportedAndNothingIsWrittenOut) {
    vtest::TTempDir temp("tamper");
    for (const tamper::TTampering &c : tamper::Tamperings) {
        SCOPED_TRACE(c.Name);
        const fs::path dir = temp / std::to_string(&c - tamper::Tamperings);
        fs::create_directories(dir / "other");
        fs::create_directories(dir / "view");
        tamper::TOriginal original{Plain, 10, Encrypt(c.Driver, dir / "other", "other.txt", c.Hardened)};
        std::string bytes = Encrypt(c.Driver, dir, "letter.txt", c.Hardened);
        c.Apply(bytes, original);
        const std::string encrypted = dir / "letter.txt.vta";
        vtest::WriteFile(encrypted, bytes);

        TVTFileDecryptCtx d;
        d.Password = Key;
        d.SourceFile = encrypted;
        d.IgnoreCRC32Errors = true; // no help against a tag
        d.Protection.RequireTag = c.RequireTag;
        d.Protection.Hardening = Reading.get();
        EXPECT_EQ(DecryptFile(Engines[c.Driver], d, {}), c.Code);
        EXPECT_TRUE(vtest::ReadFile(encrypted) == bytes) << "the encrypted file stays as it was";
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"letter.txt.vta"}) << "nothing written beside it";

        TViewFolder folders;
        std::string copy;
        EXPECT_EQ(DecryptForView(Engines[c.Driver], Key, encrypted, dir / "view", folders, copy, nullptr, d.Protection),
                  c.Code);
        EXPECT_EQ(copy, "");
        for (const auto &entry : fs::recursive_directory_iterator(dir / "view"))
            EXPECT_FALSE(entry.is_regular_file() && entry.path().filename().string().rfind("letter", 0) == 0)
                << entry.path();
        folders.Remove(0);
    }
}

// A file without its tag record is what an older program wrote: it reads as before (unless refused), and says so.
TEST_F(WholeFileTamper, AStrippedTagReadsAsAnUntaggedFile) {
    vtest::TTempDir dir("tamper");
    std::string bytes = Encrypt("heron", dir.Path(), "letter.txt", false);
    tamper::CutArea(bytes, tamper::Header, tamper::HeaderSize(bytes) - tamper::Header);
    vtest::WriteFile(dir / "letter.txt.vta", bytes);
    TVTFileDecryptCtx d;
    d.Password = Key;
    d.SourceFile = dir / "letter.txt.vta";
    d.Protection.Hardening = Reading.get();
    ASSERT_EQ(DecryptFile(Engines["heron"], d, {}), 0);
    EXPECT_FALSE(d.Tagged);
    EXPECT_TRUE(vtest::ReadFile(dir / "letter.txt") == Plain);

    Encrypt("heron", dir.Path(), "letter.txt", false);
    d.SourceFile = dir / "letter.txt.vta";
    ASSERT_EQ(DecryptFile(Engines["heron"], d, {}), 0);
    EXPECT_TRUE(d.Tagged);
}

} // namespace
