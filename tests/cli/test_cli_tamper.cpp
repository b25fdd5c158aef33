// vltra-cli and files changed after encryption: decrypt, verify and cat report every change of the shared table
// and leave nothing written (cat says that what it wrote is not to be trusted); untagged files, the fixed vectors
// among them, read with one note; info tells what a file carries; derive-password gives the password an older
// program opens a hardened file with.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <map>

#include "common/tamper.h"
#include "keys/password.h"
#include "platform/utf.h"
#include "vltra/cryptfile.h"

using namespace clitest;

namespace {

const std::map<int, std::string> Texts = {{17, "file truncated"},
                                          {23, "file was changed after encryption"},
                                          {24, "damaged header extension"},
                                          {26, "file has no integrity tag"}};

class CliTamper : public ::testing::Test {
protected:
    void SetUp() override {
        Settings({"heron.zph", "merlin.zph", "avocet.zph"});
        for (int i = 0; plain.size() < 200000; ++i)
            plain += "line " + std::to_string(i) + " of the only copy\n";
    }

    // The driver list, the first one active; hardening as cheap as the readers allow (the tests count what
    // happens, not how long it takes).
    void Settings(const std::vector<std::string> &drivers) {
        std::string ini = "[StaticOpts]\nHardeningMemory=256\nHardeningPasses=1\nHardeningLanes=1\n"
                          "[ZEPH_Drivers]\nNumOfDrivers=" +
                          std::to_string(drivers.size()) + "\n";
        for (size_t i = 0; i < drivers.size(); ++i)
            ini += "Driver#" + std::to_string(i + 1) + "=" + drivers[i] + "\n";
        Write(settings, ini);
    }

    // The line of text that starts with start, without its end; "" when there is none.
    static std::string LineOf(const std::string &text, const std::string &start) {
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind(start, 0) == 0) return line;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return "";
    }

    TRun Run(std::vector<std::string> args, const std::string &stdinText) {
        args.insert(args.begin(), {"--settings", settings});
        return clitest::Run(
            TLaunch{.args = std::move(args), .stdinText = stdinText, .outFile = t / "out", .errFile = t / "err"});
    }
    TRun Run(std::vector<std::string> args) { return Run(std::move(args), "pw\n"); }
    // folder/name, holding the plain text, encrypted in place with driver; its encrypted bytes.
    std::string Encrypt(const std::string &folder, const std::string &name, const std::string &driver, bool harden) {
        fs::create_directories(folder);
        Write(folder + "/" + name, plain);
        std::vector<std::string> args{"encrypt", "--password-file", "-", "--driver", driver, "--wipe-method", "delete"};
        if (harden) args.push_back("--harden");
        args.push_back(folder + "/" + name);
        TRun r = Run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return Read(folder + "/" + name + ".vta");
    }

    TTemp t;
    std::string settings = t / "VLTRA.INI";
    std::string plain;
};

TEST_F(CliTamper, DecryptVerifyAndCatReportEveryChangeAndKeepNothing) {
    for (const tamper::TTampering &c : tamper::Tamperings) {
        SCOPED_TRACE(c.Name);
        const std::string dir = t / ("case" + std::to_string(&c - tamper::Tamperings));
        tamper::TOriginal original{plain, 10, Encrypt(dir + "/other", "other.txt", c.Driver, c.Hardened)};
        std::string bytes = Encrypt(dir, "letter.txt", c.Driver, c.Hardened);
        c.Apply(bytes, original);
        const std::string file = dir + "/letter.txt.vta";
        Write(file, bytes);
        const std::string &text = Texts.at(c.Code);
        std::vector<std::string> strict;
        if (c.RequireTag) strict.push_back("--require-tag");
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end() - 1, strict.begin(), strict.end());
            return Run(args);
        };

        TRun decrypted = with({"decrypt", "--password-file", "-", "--ignore-crc", file});
        EXPECT_EQ(decrypted.status, 1);
        EXPECT_NE(decrypted.err.find(" - " + text), std::string::npos) << decrypted.out << decrypted.err;
        EXPECT_TRUE(Read(file) == bytes) << "the encrypted file stays as it was";
        std::vector<std::string> left;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"letter.txt.vta"}) << "nothing written beside it";

        TRun verified = with({"verify", "--password-file", "-", file});
        EXPECT_EQ(verified.status, 1);
        EXPECT_NE(verified.err.find("letter.txt.vta: " + text), std::string::npos) << verified.err;

        TRun shown = with({"cat", "--password-file", "-", file});
        EXPECT_EQ(shown.status, 1);
        EXPECT_NE(shown.err.find(text), std::string::npos) << shown.err;
        if (c.Code == 23) {
            EXPECT_NE(shown.err.find("the data already written are not to be trusted"), std::string::npos) << shown.err;
        }
    }
}

// Files without a tag (an older program's, or the classic bytes asked for) read as before, with one note for the
// run; refused when tags are required. info tells what each file carries.
TEST_F(CliTamper, UntaggedFilesReadWithOneNoteAndInfoTellsWhatAFileCarries) {
    // The fixed vectors, each in a folder of its own (they store the same name).
    const std::string vectors = t / "vectors";
    for (const char *v : {"kestrel-stored", "kestrel-compressed", "heron-stored", "heron-compressed"}) {
        fs::create_directories(vectors + "/" + v);
        fs::copy_file(std::string(VLTRA_SOURCE_DIR) + "/tests/vectors/" + v + ".vta", vectors + "/" + v + "/f.vta");
    }
    Settings({"heron.zph", "merlin.zph", "avocet.zph", "kestrel.zph"});
    const std::string vectorPassword = "fixed \\01 vector\n";
    TRun refused = Run({"decrypt", "--password-file", "-", "--require-tag", vectors}, vectorPassword);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("file has no integrity tag"), std::string::npos) << refused.err;
    EXPECT_TRUE(Exists(vectors + "/heron-stored/f.vta"));

    TRun verified = Run({"verify", "--password-file", "-", vectors + "/heron-stored/f.vta"}, vectorPassword);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("driver heron.zph; no integrity tag: changes cannot be detected)"), std::string::npos)
        << verified.out;

    TRun decrypted = Run({"decrypt", "--password-file", "-", "--driver", "kestrel", vectors}, vectorPassword);
    EXPECT_EQ(decrypted.status, 0) << decrypted.out << decrypted.err;
    const std::string note = "Note: 4 files had no integrity tag: changes cannot be detected (written by an older "
                             "program or without a tag).\n";
    const size_t at = decrypted.out.find(note);
    EXPECT_NE(at, std::string::npos) << decrypted.out;
    EXPECT_EQ(decrypted.out.find("integrity tag", at + note.size()), std::string::npos) << "one note, not one a file";
    EXPECT_NE(decrypted.out.find("All 4 files decrypted (1 note above)."), std::string::npos) << decrypted.out;
    EXPECT_TRUE(Exists(vectors + "/heron-stored/Grüße € plain.txt"));

    // The classic bytes on request; a tagged file, and a hardened one with its parameters.
    Encrypt(t / "info", "classic.txt", "heron", false);
    fs::rename(t / "info/classic.txt.vta", t / "info/tagged.vta");
    Write(t / "info/classic.txt", plain);
    TRun classic =
        Run({"encrypt", "--password-file", "-", "--no-tag", "--wipe-method", "delete", t / "info/classic.txt"});
    EXPECT_EQ(classic.status, 0) << classic.err;
    Encrypt(t / "info", "hardened.txt", "heron", true);
    TRun info = Run({"info", t / "info/classic.txt.vta", t / "info/tagged.vta", t / "info/hardened.txt.vta"});
    EXPECT_EQ(info.status, 0) << info.err;
    const auto ends = [](const std::string &line, const std::string &end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    const std::string none = ", integrity tag: none (written by an older program or without a tag)";
    EXPECT_TRUE(ends(LineOf(info.out, t / "info/classic.txt.vta: encrypted"), none)) << info.out;
    EXPECT_TRUE(ends(LineOf(info.out, t / "info/tagged.vta: encrypted"), ", integrity tag: present")) << info.out;
    EXPECT_TRUE(ends(LineOf(info.out, t / "info/hardened.txt.vta: encrypted"),
                     ", integrity tag: present, password hardened (Argon2id, 256 KiB, 1 pass, 1 lane)"))
        << info.out;
    TRun infoRead = Run({"info", "--password-file", "-", t / "info/classic.txt.vta"});
    EXPECT_TRUE(ends(LineOf(infoRead.out, t / "info/classic.txt.vta: encrypted"),
                     ", driver heron.zph; no integrity tag: changes cannot be detected)"))
        << infoRead.out;
}

// A hardened file written with another driver of the list is found as any file is: the derivation is made once, and
// every driver tried on the file takes it from there.
TEST_F(CliTamper, AHardenedFileOfAnotherListedDriverIsFound) {
    Settings({"heron.zph", "osprey.zph"});
    Encrypt(t / "o", "letter.txt", "osprey", true);
    TRun decrypted = Run({"decrypt", "--password-file", "-", "--verbose", t / "o/letter.txt.vta"});
    EXPECT_EQ(decrypted.status, 0) << decrypted.out << decrypted.err;
    EXPECT_NE(decrypted.out.find("read with the driver osprey.zph"), std::string::npos) << decrypted.out;
    EXPECT_TRUE(Read(t / "o/letter.txt") == plain);
}

// The password an older program opens a hardened file with: "\xx" text that the classic parser turns into the
// 32 bytes the classic exports take.
TEST_F(CliTamper, DerivedPasswordOpensAHardenedFileThroughTheClassicParser) {
    Encrypt(t / "h", "letter.txt", "heron", true);
    const std::string file = t / "h/letter.txt.vta";
    TRun refused = Run({"derive-password", "--password-file", "-", file});
    EXPECT_EQ(refused.status, 2) << "not to a file without --force";
    EXPECT_EQ(refused.out, "");
    TRun wrong = Run({"derive-password", "--force", "--password-file", "-", file}, "not it\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.out, "");

    TRun derived = Run({"derive-password", "--force", "--password-file", "-", file});
    ASSERT_EQ(derived.status, 0) << derived.err;
    EXPECT_NE(derived.err.find("opens every file of the run that wrote"), std::string::npos) << derived.err;
    ASSERT_EQ(derived.out.size(), 97u) << derived.out;
    TSecureBytes key;
    ASSERT_TRUE(ParsePassword(derived.out.substr(0, 96), true, key));
    ASSERT_EQ(key.size(), 32u);

    uint32_t error = 0;
    TCryptDriver *heron = CryptFile_CreateWorkContext((std::string(VLTRA_BIN_DIR) + "/heron.zph").c_str(), &error);
    ASSERT_NE(heron, nullptr) << error;
    const std::u16string name = platform::Utf8ToUtf16(file);
    TCryptFile *typed = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, "pw", 2, heron, &error);
    EXPECT_EQ(typed, nullptr);
    EXPECT_EQ(error, uint32_t(CRYPTFILE_ERR_WRONG_PASSWORD)) << "the typed password opens it only through hardening";
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, key.data(), 32, heron, &error);
    ASSERT_NE(f, nullptr) << error;
    std::string stream(300000, '\0');
    uint32_t got = 0;
    EXPECT_EQ(CryptFile_Read(stream.data(), uint32_t(stream.size()), f, &got), uint32_t(CRYPTFILE_EOF));
    stream.resize(got);
    EXPECT_EQ(got, 29 + 20 + plain.size() + 4);
    EXPECT_TRUE(stream.substr(49, plain.size()) == plain);
    CryptFile_Close(f);
    CryptFile_DestroyWorkContext(heron);

    Encrypt(t / "h", "plain.txt", "heron", false);
    TRun unhardened = Run({"derive-password", "--force", "--password-file", "-", t / "h/plain.txt.vta"});
    EXPECT_EQ(unhardened.status, 1);
    EXPECT_NE(unhardened.err.find("file is not password-hardened"), std::string::npos) << unhardened.err;
}

} // namespace
