// The readers of an encrypted file's stream: decryption of a job, the viewer's decryption and the reading of verify,
// cat and info. They find another driver of the list the same way, and read the stream the same way.
#include <gtest/gtest.h>

#include "app/driverdetect.h"
#include "app/storedfile.h"
#include "engine/driverfile.h"
#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "fileproc/storedheader.h"
#include "jobs/jobfixtures.h"
#include "jobs/testutil.h"
#include "jobs/viewfolder.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// The list's detector, counting the times a reader turned to it.
class TCountingFinder : public TDriverFinder {
public:
    TCountingFinder(const std::vector<std::string> &drivers, const std::string &chosen) : Detector(drivers, chosen) {}
    TCryptEngine *FindDriver(const std::string &file, std::span<const uint8_t> password,
                             const TCryptProtection &protection, std::string &driverFile) override {
        ++Calls;
        return Detector.FindDriver(file, password, protection, driverFile);
    }
    TDriverDetector Detector;
    int Calls = 0;
};

class AppStoredFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRandomPool());
        SetDriverFolders(VLTRA_BIN_DIR, "");
        ASSERT_EQ(OpenCryptEngine(KestrelPath(), kestrel), 0);
    }
    void TearDown() override { CloseCryptEngine(kestrel); }

    // Encrypts t/name (content) in place with driver; the encrypted file's path.
    std::string Encrypt(const std::string &name, const std::string &content, const std::string &driver) {
        WriteFile(t / name, content);
        TCryptEngine engine;
        EXPECT_EQ(OpenCryptEngine(ResolveDriverFile(driver), engine), 0) << driver;
        TVTFileEncryptCtx ctx;
        ctx.Password = password;
        ctx.SourceFile = t / name;
        ctx.AddExtension = true;
        EXPECT_EQ(EncryptFile(engine, ctx, {}), 0);
        CloseCryptEngine(engine);
        return ctx.TargetFile;
    }

    // Writes an encrypted file (kestrel, the fixture's password) whose stream is a stored-file header of headerSize
    // bytes, the name "n.txt", plain as stored or compressed data, and the data's CRC-32, or a wrong one.
    std::string WriteStream(const std::string &name, const std::string &plain, bool compressed, uint8_t headerSize,
                            bool rightCrc) {
        std::string data = plain;
        if (compressed) {
            TLzssEncoder encoder;
            std::vector<uint8_t> out(LzssMaxOutput(LzssChunkSize));
            data.clear();
            for (size_t at = 0; at == 0 || at < plain.size(); at += LzssChunkSize) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(LzssChunkSize, plain.size() - at));
                const uint32_t flags = (at == 0 ? LzssFirstChunk : 0) | (at + n >= plain.size() ? LzssLastChunk : 0);
                data.append(reinterpret_cast<const char *>(out.data()),
                            encoder.CompressChunk(plain.data() + at, out.data(), n, flags));
            }
        }
        TStoredFileHeader header;
        header.HeaderSize = headerSize;
        header.LastWriteTime = 0x01D0000000000000ull;
        header.Attributes = 0x20;
        header.FileSize = plain.size();
        header.NameLength = 5;
        header.Compressed = compressed ? 1 : 0;
        std::string stream(StoredHeaderSize, '\0');
        SerialiseStoredHeader(header, reinterpret_cast<uint8_t *>(stream.data()));
        stream += std::string(headerSize - StoredHeaderSize, 'x');
        for (char c : std::string("n.txt"))
            stream += std::string{c, '\0'};
        stream += data;
        uint32_t crc = Crc32Final(Crc32Update(plain.data(), plain.size(), Crc32Start));
        if (!rightCrc) crc ^= 0x00010000u;
        for (int i = 0; i < 4; ++i)
            stream += static_cast<char>(crc >> (8 * i));

        const std::string path = t / name;
        const std::u16string path16(path.begin(), path.end());
        uint32_t error = 0;
        TCryptFile *file = CryptFile_Open(path16.c_str(), CRYPTFILE_MODE_WRITE, password.data(),
                                          static_cast<uint16_t>(password.size()), kestrel.Driver, &error);
        EXPECT_NE(file, nullptr) << error;
        if (!file) return path;
        EXPECT_EQ(Cryptfile_Write(stream.data(), static_cast<uint32_t>(stream.size()), file), 0u);
        EXPECT_EQ(CryptFile_Close(file), 0u);
        return path;
    }

    TCryptEngine kestrel;
    std::span<const uint8_t> password{reinterpret_cast<const uint8_t *>("pw"), 2};
    TTempDir t;
};

} // namespace

// A file of another driver of the list (a stream cipher: other sizes than the chosen kestrel): decryption in a job,
// the viewer and verify each turn to the finder once, after the chosen driver failed, and read the file with the
// driver it gives. With a wrong password none of them turns to it: the key check does not depend on the driver.
TEST_F(AppStoredFile, EveryReaderFallsBackToTheListThroughTheFinderOnce) {
    const std::string merlin = ResolveDriverFile("merlin.zph");
    ASSERT_TRUE(Exists(merlin)) << "merlin.zph is built with the tests";
    const std::string encrypted = Encrypt("f", "written with merlin", "merlin.zph");
    const std::vector<std::string> list{"kestrel.zph", "merlin.zph"};

    for (const bool rightPassword : {true, false}) {
        SCOPED_TRACE(rightPassword ? "right password" : "wrong password");
        const TEngineCode expected = rightPassword ? EngineOk : EngineWrongPassword;
        const int expectedCalls = rightPassword ? 1 : 0;
        const char *typed = rightPassword ? "pw" : "not it";

        { // a job's decryption, into a folder of its own
            TCountingFinder finder(list, KestrelPath());
            TTestAsker asker;
            TTestCallback callback;
            TSettings settings = DefaultTestSettings();
            settings.LogAll = true;
            settings.RemoveSourceFiles = false;
            testutil::MakeDir(t / "out");
            TVaultJob job(asker);
            job.DriverFinder = &finder;
            ASSERT_EQ(job.Setup(TJobMode::Decrypt, Pw(typed), KestrelPath(), t / "out", &settings, {encrypted}, {}),
                      TSetupResult::Ready);
            job.Execute(callback);
            EXPECT_EQ(finder.Calls, expectedCalls);
            EXPECT_EQ(job.Errors, rightPassword ? 0 : 1);
            if (rightPassword) {
                EXPECT_EQ(ReadFile(t / "out/f"), "written with merlin");
                EXPECT_NE(job.Messages[2].find("; read with the driver merlin.zph"), std::string::npos)
                    << job.Messages[2];
            }
        }
        { // the viewer
            TCountingFinder finder(list, KestrelPath());
            TViewFolder folders;
            testutil::MakeDir(t / "view");
            std::string copy;
            const std::string typedPassword = typed;
            const std::span<const uint8_t> key(reinterpret_cast<const uint8_t *>(typedPassword.data()),
                                               typedPassword.size());
            EXPECT_EQ(DecryptForView(kestrel, key, encrypted, t / "view", folders, copy, &finder), expected);
            EXPECT_EQ(finder.Calls, expectedCalls);
            if (rightPassword) {
                EXPECT_EQ(ReadFile(copy), "written with merlin");
            }
            folders.Remove(0);
        }
        { // verify and cat
            TCountingFinder finder(list, KestrelPath());
            TStoredFileFacts facts;
            std::string data;
            const std::string typedPassword = typed;
            const std::span<const uint8_t> key(reinterpret_cast<const uint8_t *>(typedPassword.data()),
                                               typedPassword.size());
            EXPECT_EQ(ReadStoredFileFindingDriver(kestrel, KestrelPath(), &finder, encrypted, key, facts,
                                                  [&](const uint8_t *bytes, size_t size) {
                                                      data.append(reinterpret_cast<const char *>(bytes), size);
                                                      return true;
                                                  }),
                      expected);
            EXPECT_EQ(finder.Calls, expectedCalls);
            EXPECT_EQ(facts.DriverFile, rightPassword ? merlin : KestrelPath());
            EXPECT_EQ(data, rightPassword ? "written with merlin" : "");
        }
    }
}

// Decryption and the reading of verify and cat go through one reader of the stream: stored and compressed data (a
// long stored stream read ahead by helpers, compressed chunks that decode in several pieces), a header with bytes
// beyond the 29 known, the same data either way. They differ only in the CRC-32 check: decryption passes over a wrong
// CRC when told to ignore CRC errors, verify and cat always report it (after the data have gone out).
TEST_F(AppStoredFile, ReadingAndDecryptionShareTheStreamAndDifferOnlyInTheCrcCheck) {
    std::string plain;
    for (int i = 0; plain.size() < 600000; ++i)
        plain += "line " + std::to_string(i % 977) + " of a text that compresses well\n";
    const struct {
        const char *name;
        bool compressed;
        uint8_t headerSize;
        bool rightCrc;
    } cases[] = {
        {"stored", false, 29, true},           {"stored, wrong CRC", false, 29, false},
        {"compressed", true, 32, true},        {"compressed, wrong CRC", true, 29, false},
        {"stored, long header", false, 40, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encrypted = WriteStream("f.vta", plain, c.compressed, c.headerSize, c.rightCrc);
        const TEngineCode expected = c.rightCrc ? EngineOk : FileErrCrc32;

        TStoredFileFacts facts;
        std::string shown;
        EXPECT_EQ(ReadStoredFile(kestrel, encrypted, password, facts,
                                 [&](const uint8_t *bytes, size_t size) {
                                     shown.append(reinterpret_cast<const char *>(bytes), size);
                                     return true;
                                 }),
                  expected);
        EXPECT_TRUE(shown == plain) << shown.size() << " bytes shown";
        EXPECT_EQ(facts.Name, "n.txt");
        EXPECT_EQ(facts.FileSize, plain.size());
        EXPECT_EQ(facts.Compressed, c.compressed);

        for (const bool ignore : {false, true}) {
            SCOPED_TRACE(ignore ? "ignoring CRC errors" : "checking the CRC");
            TVTFileDecryptCtx ctx;
            ctx.Password = password;
            ctx.SourceFile = encrypted;
            ctx.TargetPath = t / "out";
            ctx.IgnoreCRC32Errors = ignore;
            testutil::MakeDir(t / "out");
            EXPECT_EQ(DecryptFile(kestrel, ctx, {}), ignore ? EngineOk : expected);
            EXPECT_EQ(ctx.StoredName, "n.txt");
            if (ignore || c.rightCrc) {
                EXPECT_TRUE(ReadFile(t / "out/n.txt") == plain);
            } else {
                EXPECT_FALSE(Exists(t / "out/n.txt")) << "no output for a CRC error";
            }
            std::filesystem::remove_all(t / "out");
        }
        std::filesystem::remove(encrypted);
    }
}
