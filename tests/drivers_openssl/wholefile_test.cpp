// Whole-file encryption with the OpenSSL cipher drivers: a file encrypted with one driver and decrypted with another
// of the same block and initialisation-data sizes passes the password check and fails in the inner layer (1109),
// leaving no output; decrypted with its own driver it comes back unchanged.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testfs.h"
#include "fileproc/cryptengine.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path &path) {
    return vtest::ReadFile(path.string());
}

TEST(OpenSslDriverWholeFile, WrongDriverOfEqualSizesFailsInTheInnerLayer) {
    vtest::TTempDir temp("wholefile");
    ASSERT_TRUE(temp.Valid());
    const fs::path dir = temp.Path();
    std::string content;
    // Each line is 23 characters plus its number, 79890 bytes in all.
    for (int i = 0; i < 3000; ++i)
        content += "line " + std::to_string(i) + " of the only copy\n";
    const std::string password = "s3cret";
    const std::vector<uint8_t> pw(password.begin(), password.end());

    // The first three drivers have 16-byte blocks and the last two 1-byte blocks. Wrong pairs stay
    // within one group, because drivers of different sizes would already be told apart by the
    // sizes in the file header and the inner layer would not be reached.
    struct TCase {
        const char *Writer;
        const char *Reader;
        int Result;
    } cases[] = {
        {"heron", "heron", 0},
        {"heron", "osprey", FileErrUnrecognized},
        {"osprey", "plover", FileErrUnrecognized},
        {"plover", "heron", FileErrUnrecognized},
        {"merlin", "merlin", 0},
        {"merlin", "avocet", FileErrUnrecognized},
        {"avocet", "merlin", FileErrUnrecognized},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Writer) + " -> " + c.Reader);
        // A folder of its own for each case, so that an output left by one case cannot satisfy or
        // spoil the checks of the next.
        const fs::path work = dir / std::to_string(n++);
        fs::create_directories(work / "enc");
        fs::create_directories(work / "dec");
        const fs::path source = work / "letter.txt";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before EncryptFile reads it.
        std::ofstream(source, std::ios::binary) << content;

        TCryptEngine writer, reader;
        ASSERT_EQ(OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/" + c.Writer + ".zph", writer), 0);
        ASSERT_EQ(OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/" + c.Reader + ".zph", reader), 0);

        TVTFileEncryptCtx enc;
        enc.Password = pw;
        enc.SourceFile = source.string();
        enc.TargetPath = (work / "enc").string();
        enc.AddExtension = true;
        enc.CompressData = true;
        ASSERT_EQ(EncryptFile(writer, enc, {}), 0);
        // EncryptFile fills in TargetFile. Decryption takes the name from there, so the test need
        // not know how the extension is added.
        ASSERT_TRUE(fs::exists(enc.TargetFile));
        EXPECT_EQ(ReadText(source), content); // the source stays: a destination folder was given

        TVTFileDecryptCtx dec;
        dec.Password = pw;
        dec.SourceFile = enc.TargetFile;
        dec.TargetPath = (work / "dec").string();
        EXPECT_EQ(DecryptFile(reader, dec, {}), c.Result);
        // The original name letter.txt has to come back, although the encrypted file was given
        // another one.
        if (c.Result == 0) {
            EXPECT_EQ(ReadText(work / "dec" / "letter.txt"), content);
        } else {
            EXPECT_TRUE(fs::is_empty(work / "dec")) << "no output after a failed decryption";
        }
        EXPECT_TRUE(fs::exists(enc.TargetFile)) << "the encrypted file stays";
        EXPECT_EQ(CloseCryptEngine(writer), 0);
        EXPECT_EQ(CloseCryptEngine(reader), 0);
    }
}

} // namespace
