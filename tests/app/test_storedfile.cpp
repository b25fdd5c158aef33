// The readers of an encrypted file's stream: decryption of a job, the viewer's decryption and the reading of verify,
// cat and info. They find another driver of the list the same way, and read the stream the same way.
#include <gtest/gtest.h>

#include "app/driverdetect.h"
#include "app/storedfile.h"
#include "engine/driverfile.h"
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
                             std::string &driverFile) override {
        ++Calls;
        return Detector.FindDriver(file, password, driverFile);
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
            ASSERT_EQ(job.Setup(JobDecrypt, Pw(typed), KestrelPath(), t / "out", &settings, {encrypted}, {}),
                      SetupReady);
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
