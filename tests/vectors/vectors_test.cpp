// The fixed vectors: files encrypted once and kept in the tree. A change of the format that moves encryption and
// decryption together passes every round trip, but not these.
#include <gtest/gtest.h>

#include "common/testfs.h"
#include "vltra/cryptfile.h"
#include "vectors.h"

using namespace vectors;

namespace {

class FixedVectors : public ::testing::TestWithParam<TVector> {
protected:
    void SetUp() override {
        const std::string driver = std::string(VLTRA_BIN_DIR) + "/" + GetParam().Driver;
        ASSERT_EQ(OpenCryptEngine(driver, engine), 0) << driver;
    }
    void TearDown() override {
        if (engine.Driver) CloseCryptEngine(engine);
    }
    std::string Vector() const { return VectorFolder() + GetParam().File; }

    TCryptEngine engine;
    vtest::TTempDir dir{"vectors"};
};

TEST_P(FixedVectors, DecryptToThePlainFileWithItsNameTimeAndAttributes) {
    const TVector &v = GetParam();
    const std::string plain = vtest::ReadFile(VectorFolder() + "plain.txt");
    ASSERT_EQ(plain.size(), 6185u) << "plain.txt must stay as it was made";
    const std::string copy = dir / v.File;
    std::filesystem::copy_file(Vector(), copy);
    const std::string before = vtest::ReadFile(copy);

    TVTFileDecryptCtx d;
    d.Password = PasswordBytes();
    d.SourceFile = copy;
    d.TargetPath = dir / "out";
    std::filesystem::create_directory(dir / "out");
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(d.StoredName, SourceName);
    EXPECT_EQ(d.WrittenSize, plain.size());
    if (v.Compressed) {
        EXPECT_LT(d.StoredSize, static_cast<int64_t>(plain.size()) * 3 / 4) << "the data is stored compressed";
    } else {
        EXPECT_EQ(d.StoredSize, static_cast<int64_t>(plain.size()));
    }
    const std::string out = dir / ("out/" + SourceName);
    EXPECT_TRUE(vtest::ReadFile(out) == plain) << "the decrypted bytes differ from plain.txt";
    struct stat st {};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, SourceTime.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, SourceTime.tv_nsec);
    EXPECT_EQ((st.st_mode & 0222) == 0, v.ReadOnly);
    EXPECT_TRUE(vtest::ReadFile(copy) == before) << "the encrypted file is kept unchanged";

    // Any other password is refused by the key check.
    const std::string wrong = "fixed \x01 vectoR";
    d.Password = {reinterpret_cast<const uint8_t *>(wrong.data()), wrong.size()};
    d.Overwrite = true;
    EXPECT_EQ(DecryptFile(engine, d, {}), CRYPTFILE_ERR_WRONG_PASSWORD);
}

INSTANTIATE_TEST_SUITE_P(Vectors, FixedVectors, ::testing::ValuesIn(Vectors), [](const auto &info) {
    std::string name = info.param.File;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Stored data makes encryption a function of the source and the random input: the same seed gives the same bytes.
// (Compressed vectors are checked by decryption only: any stream the decoder reads back is a valid encoding.)
TEST(FixedVectorsEncryption, StoredVectorsAreWhatEncryptionWrites) {
    for (const TVector &v : Vectors) {
        if (v.Compressed) continue;
        SCOPED_TRACE(v.File);
        TCryptEngine engine;
        ASSERT_EQ(OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/" + v.Driver, engine), 0) << v.Driver;
        vtest::TTempDir dir("vectors");
        std::filesystem::create_directory(dir / "out");
        TVTFileEncryptCtx e;
        EXPECT_EQ(EncryptVector(v, engine, dir.Path(), dir / "out", e), 0);
        CloseCryptEngine(engine);
        const std::string made = vtest::ReadFile(e.TargetFile), kept = vtest::ReadFile(VectorFolder() + v.File);
        EXPECT_EQ(made.size(), kept.size());
        size_t first = 0;
        while (first < made.size() && first < kept.size() && made[first] == kept[first])
            ++first;
        EXPECT_EQ(first, std::max(made.size(), kept.size())) << "the first byte that differs";
    }
}

} // namespace
