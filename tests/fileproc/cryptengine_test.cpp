// Whole-file encryption and decryption through the real kestrel driver on real files.
#include "fileproctest.h"

#include "common/unprivileged.h"

#include "fileproc/crc32.h"
#include "fileproc/pathutil.h"
#include "platform/faults.h"

#include <sys/time.h>

using namespace fptest;

namespace {

constexpr time_t PastTime = 1000000000; // 2001-09-09, whole seconds

void SetMTime(const std::string &path, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat Stat(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

class FileprocCrypt : public TEngineTest {
protected:
    // Writes an encrypted file whose inner stream is exactly inner (for malformed and hostile cases).
    void WriteCryptStream(const std::string &path, const std::string &inner) {
        std::u16string name16(path.begin(), path.end());
        uint32_t err = 0;
        TCryptFile *f = CryptFile_Open(name16.c_str(), CRYPTFILE_MODE_WRITE, password.data(),
                                       static_cast<uint16_t>(password.size()), engine.Driver, &err);
        ASSERT_NE(f, nullptr) << err;
        if (!inner.empty()) {
            ASSERT_EQ(Cryptfile_Write(inner.data(), static_cast<uint32_t>(inner.size()), f), 0u);
        }
        ASSERT_EQ(CryptFile_Close(f), 0u);
    }

    // An inner stream: stored-file header, name, stored data and its CRC.
    static std::string Inner(const std::u16string &name, const std::string &data, uint8_t version = 1,
                             uint32_t magic = 0x75191114) {
        std::string s;
        auto put = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                s += static_cast<char>(v >> (8 * i));
        };
        put(magic, 4);
        put(29, 1);
        put(version, 1);
        put(0x01C0000000000000ull, 8);
        put(0x20, 4);
        put(data.size(), 8);
        put(name.size(), 2);
        put(0, 1);
        for (char16_t c : name)
            put(c, 2);
        s += data;
        put(Crc32Final(Crc32Update(data.data(), data.size(), Crc32Start)), 4);
        return s;
    }
};

// In place there and back, stored and compressed, across chunk boundaries: the name gains and loses ".vta", the
// content, last-write time and read-only attribute come back, and no working file stays behind.
TEST_F(FileprocCrypt, InPlaceRoundTripKeepsContentTimeAndAttributes) {
    struct {
        size_t size;
        bool compress;
        bool readOnly;
    } cases[] = {{0, false, false},   {0, true, false},      {1, false, true},     {32768, false, false},
                 {32768, true, true}, {100003, true, false}, {200000, false, true}};
    // As a user whom the read-only mode binds (root ignores it), in folders of that user's; the writable cases show
    // that the folders are within reach.
    vtest::ExpectAsUser([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " compress " << c.compress);
            TTempDir dir;
            const std::string plain = dir / "a.txt";
            const std::string content = c.compress ? Text(c.size) : RandomBytes(c.size);
            WriteFile(plain, content);
            SetMTime(plain, PastTime);
            if (c.readOnly) {
                chmod(plain.c_str(), 0444);
                ASSERT_NE(access(plain.c_str(), W_OK), 0) << "the mode must refuse this user";
            }

            auto e = EncryptCtx(plain);
            if (c.readOnly) e.WipeMethod = 1; // a read-only source is wiped all the same
            e.CompressData = c.compress;
            ASSERT_EQ(EncryptFile(engine, e, {}), 0);
            EXPECT_EQ(e.TargetFile, dir / "a.txt.vta");
            EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt.vta"});
            if (c.compress && c.size > 1000) {
                EXPECT_LT(e.CompressedSize, c.size / 2);
            }
            if (c.size == 0 && !c.compress) { // 35 + 39 (the tag's area) + 8 + (29 + 10 + 4 padded to 48)
                EXPECT_EQ(Stat(e.TargetFile).st_size, 35 + 39 + 8 + 48);
            }

            auto d = DecryptCtx(e.TargetFile);
            ASSERT_EQ(DecryptFile(engine, d, {}), 0);
            EXPECT_EQ(d.StoredName, "a.txt");
            EXPECT_EQ(d.WrittenSize, c.size);
            EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt"});
            EXPECT_EQ(ReadFile(plain), content);
            struct stat st = Stat(plain);
            EXPECT_EQ(st.st_mtim.tv_sec, PastTime);
            EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly);
        }
    });
}

// Incompressible data: 1107 as soon as compression grows past the size, nothing left behind, and the same record
// with compression switched off succeeds.
TEST_F(FileprocCrypt, IncompressibleDataFailsCleanlyAndRetriesStored) {
    TTempDir dir;
    const std::string plain = dir / "noise.bin";
    const std::string content = RandomBytes(150000);
    WriteFile(plain, content);
    auto e = EncryptCtx(plain);
    e.CompressData = true;
    int calls = 0;
    EXPECT_EQ(EncryptFile(engine, e, [&](uint64_t, uint64_t, uint16_t) { return ++calls, false; }), 1107);
    EXPECT_LT(calls, 5); // stopped at the first chunk that overflowed, not at the end
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"noise.bin"});
    EXPECT_EQ(ReadFile(plain), content);

    e.CompressData = false;
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    auto d = DecryptCtx(e.TargetFile);
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(ReadFile(plain), content);
}

// Failures that must leave the source as it was and create nothing.
TEST_F(FileprocCrypt, FailuresLeaveSourceAndCreateNothing) {
    TTempDir dir;
    const std::string plain = dir / "a.txt";
    const std::string content = Text(70000);
    WriteFile(plain, content);

    { // user break after the first chunk
        auto e = EncryptCtx(plain);
        EXPECT_EQ(EncryptFile(engine, e, [](uint64_t, uint64_t, uint16_t) { return true; }), 1110);
    }
    { // a source that grows while it is read would not match its stored size
        auto e = EncryptCtx(plain);
        bool grown = false;
        EXPECT_EQ(EncryptFile(engine, e,
                              [&](uint64_t, uint64_t, uint16_t) {
                                  if (!grown) std::ofstream(plain, std::ios::app) << "more";
                                  grown = true;
                                  return false;
                              }),
                  FileErrSourceChanged);
        WriteFile(plain, content);
    }
    { // rewritten in place by another program, same size: the output would mix old and new bytes
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}}; // so that the rewrite surely shows
        ASSERT_EQ(utimensat(AT_FDCWD, plain.c_str(), old, 0), 0);
        auto e = EncryptCtx(plain);
        e.WipeMethod = 1;
        bool rewritten = false;
        EXPECT_EQ(EncryptFile(engine, e,
                              [&](uint64_t, uint64_t, uint16_t) {
                                  if (!rewritten) {
                                      int fd = open(plain.c_str(), O_WRONLY);
                                      EXPECT_EQ(pwrite(fd, "X", 1, 40000), 1);
                                      close(fd);
                                  }
                                  rewritten = true;
                                  return false;
                              }),
                  FileErrSourceChanged);
        EXPECT_EQ(ReadFile(plain).substr(40001), content.substr(40001)) << "kept, not wiped";
        EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt"});
        WriteFile(plain, content);
    }
    { // locked by another process
        TLockHolder lock(plain);
        ASSERT_TRUE(lock.Locked());
        auto e = EncryptCtx(plain);
        EXPECT_EQ(EncryptFile(engine, e, {}), FileErrInUse);
    }
    { // a destination that is the source itself is refused, not cut while it is read
        auto e = EncryptCtx(plain, dir.Path());
        e.AddExtension = false;
        e.Overwrite = true;
        EXPECT_EQ(EncryptFile(engine, e, {}), 7);
    }
    { // missing source
        auto e = EncryptCtx(dir / "missing.txt");
        EXPECT_EQ(EncryptFile(engine, e, {}), 6);
    }
    { // already encrypted, when asked to skip those
        TTempDir other;
        auto e = EncryptCtx(plain, other.Path());
        ASSERT_EQ(EncryptFile(engine, e, {}), 0);
        auto again = EncryptCtx(e.TargetFile, dir.Path());
        again.SkipEncrypted = true;
        EXPECT_EQ(EncryptFile(engine, again, {}), 1108);
    }
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(plain), content);
}

// A source of 4 GiB or more does not fit the format: refused with 20 before anything exists (sparse file).
TEST_F(FileprocCrypt, SourceOf4GiBIsRefusedBeforeAnythingIsCreated) {
    TTempDir dir;
    const std::string big = dir / "big.img";
    {
        int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 5), 0);
        close(fd);
    }
    auto e = EncryptCtx(big);
    e.WipeMethod = 1;
    EXPECT_EQ(EncryptFile(engine, e, {}), 20);
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"big.img"});
    EXPECT_EQ(Stat(big).st_size, (off_t(1) << 32) + 5);
}

TEST_F(FileprocCrypt, WrongPasswordCreatesNothing) {
    TTempDir dir, out;
    const std::string plain = dir / "a.txt";
    WriteFile(plain, "content");
    auto e = EncryptCtx(plain);
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    const std::string wrong = "not the password";
    for (const std::string &target : {std::string(), out.Path()}) {
        auto d = DecryptCtx(e.TargetFile, target);
        d.Password = Bytes(wrong);
        EXPECT_EQ(DecryptFile(engine, d, {}), 15);
        EXPECT_EQ(d.StoredSize, -1);
    }
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt.vta"});
    EXPECT_TRUE(List(out.Path()).empty());
}

// Stored paths come back below the chosen folder, written directly (no working file), and "Overwrite" off protects
// existing files on both sides.
TEST_F(FileprocCrypt, StoredPathsAndExistingTargets) {
    TTempDir src, vault, restore;
    const std::string plain = src / "docs/sub/a.txt";
    WriteFile(plain, "paths");
    auto e = EncryptCtx(plain, vault.Path());
    e.StorePathNames = true;
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    EXPECT_EQ(e.TargetFile, vault / "a.txt.vta");
    EXPECT_EQ(ReadFile(plain), "paths"); // a destination folder keeps the source unless asked

    // Again without Overwrite: 1106 naming the existing file, which stays as it was.
    const std::string firstCipher = ReadFile(e.TargetFile);
    auto again = EncryptCtx(plain, vault.Path());
    EXPECT_EQ(EncryptFile(engine, again, {}), 1106);
    EXPECT_EQ(again.TargetFile, vault / "a.txt.vta");
    EXPECT_EQ(ReadFile(e.TargetFile), firstCipher);

    // In place with restored path: the folders appear below the encrypted file's folder.
    const std::string stored = PathWithoutDrive(plain);
    auto d = DecryptCtx(e.TargetFile);
    d.RestorePathNames = true;
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(d.StoredName, stored);
    EXPECT_EQ(ReadFile(vault / stored), "paths");
    EXPECT_FALSE(Exists(e.TargetFile));
    for (const std::string &name : List(vault.Path()))
        EXPECT_NE(name.rfind("~!temp!~", 0), 0u) << name;

    // Decrypting to a folder that has the file already: 1106 with its full path.
    auto e2 = EncryptCtx(plain, vault.Path());
    ASSERT_EQ(EncryptFile(engine, e2, {}), 0);
    WriteFile(restore / "a.txt", "keep me");
    auto d2 = DecryptCtx(e2.TargetFile, restore.Path());
    EXPECT_EQ(DecryptFile(engine, d2, {}), 1106);
    EXPECT_EQ(d2.StoredName, restore / "a.txt");
    EXPECT_EQ(ReadFile(restore / "a.txt"), "keep me");
    d2.Overwrite = true;
    d2.RemoveSource = true;
    ASSERT_EQ(DecryptFile(engine, d2, {}), 0);
    EXPECT_EQ(ReadFile(restore / "a.txt"), "paths");
    EXPECT_FALSE(Exists(e2.TargetFile));
}

// Numbered names count up within the process; random names are 8 letters and digits.
TEST_F(FileprocCrypt, NewNames) {
    TTempDir dir, out;
    WriteFile(dir / "a.txt", "a");
    std::set<std::string> numbered;
    for (int i = 0; i < 2; ++i) {
        auto e = EncryptCtx(dir / "a.txt", out.Path());
        e.Rename = true;
        e.RenameFileName = "FILE";
        e.RenameFileExt = "DAT";
        e.AddExtension = false;
        ASSERT_EQ(EncryptFile(engine, e, {}), 0);
        numbered.insert(e.TargetFile.substr(out.Path().size()));
    }
    ASSERT_EQ(numbered.size(), 2u);
    int first = std::stoi(numbered.begin()->substr(5));
    EXPECT_EQ(numbered, (std::set<std::string>{"FILE(" + std::to_string(first) + ").DAT",
                                               "FILE(" + std::to_string(first + 1) + ").DAT"}));

    auto r = EncryptCtx(dir / "a.txt", out.Path());
    r.Rename = r.RandomRename = true;
    ASSERT_EQ(EncryptFile(engine, r, {}), 0);
    std::string name = r.TargetFile.substr(out.Path().size());
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name.substr(8), ".vta");
    EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 8, [](char c) { return isalnum(c); }));
}

// Inner layers that are broken: the right code and no output at all.
TEST_F(FileprocCrypt, MalformedInnerLayer) {
    std::string good = Inner(u"x.txt", "data");
    std::string badCrc = good;
    badCrc.back() ^= 1;
    struct {
        const char *what;
        std::string inner;
        int code;
    } cases[] = {
        {"shorter than a header", std::string(20, 'x'), 17},
        {"wrong magic", Inner(u"x.txt", "data", 1, 0x12345678), 1109},
        {"version 0", Inner(u"x.txt", "data", 0), 1105},
        {"data cut short", good.substr(0, good.size() - 6), 17},
        {"crc mismatch", badCrc, 1101},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        WriteCryptStream(dir / "f.vta", c.inner);
        auto d = DecryptCtx(dir / "f.vta");
        EXPECT_EQ(DecryptFile(engine, d, {}), c.code);
        EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"f.vta"});
    }
    TTempDir dir; // a version above 1 is read, and a CRC error can be ignored
    WriteCryptStream(dir / "f.vta", badCrc);
    auto d = DecryptCtx(dir / "f.vta");
    d.IgnoreCRC32Errors = true;
    EXPECT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(ReadFile(dir / "x.txt"), "data");
}

// A stored name is outside input: whatever it says, nothing is written outside the destination folder.
TEST_F(FileprocCrypt, HostileStoredNamesStayInsideTheDestination) {
    struct {
        std::u16string stored;
        bool restore;
        const char *expected; // relative output path, or null for 1104
    } cases[] = {
        {u"..\\..\\escape.txt", true, "escape.txt"},
        {u"/etc/cron.d/x", true, "etc/cron.d/x"},
        {u"C:\\Users\\a.txt", true, "Users/a.txt"},
        {u"\\\\server\\share\\d\\a.txt", true, "d/a.txt"},
        {u"dir\\..\\..\\a.txt", false, "a.txt"},
        {u"..", false, nullptr},
        {u"dir\\", false, nullptr},
        {u"", true, nullptr},
        {std::u16string(u"a\0b", 3), true, nullptr},
        {std::u16string(300, u'n'), true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TTempDir outer;
        const std::string vault = outer / "vault/";
        mkdir(vault.c_str(), 0755);
        WriteCryptStream(vault + "f.vta", Inner(c.stored, "payload"));
        auto d = DecryptCtx(vault + "f.vta");
        d.RestorePathNames = c.restore;
        int r = DecryptFile(engine, d, {});
        if (!c.expected) {
            EXPECT_EQ(r, 1104);
            EXPECT_EQ(List(vault), std::vector<std::string>{"f.vta"});
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(ReadFile(vault + c.expected), "payload");
        }
        EXPECT_EQ(List(outer.Path()), std::vector<std::string>{"vault"});
    }

    // A symbolic link inside the destination does not lead the stored path out of it.
    TTempDir outer, elsewhere;
    const std::string vault = outer / "vault/";
    mkdir(vault.c_str(), 0755);
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), (vault + "dir").c_str()), 0);
    WriteCryptStream(vault + "f.vta", Inner(u"dir\\x.txt", "payload"));
    auto d = DecryptCtx(vault + "f.vta");
    d.RestorePathNames = true;
    EXPECT_EQ(DecryptFile(engine, d, {}), 1104);
    EXPECT_TRUE(List(elsewhere.Path()).empty());
}

// In place, a stored name equal to the encrypted file's own name replaces it (with Overwrite) instead of losing the
// decrypted file to the removal of the source.
TEST_F(FileprocCrypt, InPlaceDecryptionOntoTheEncryptedFilesOwnName) {
    TTempDir dir;
    WriteCryptStream(dir / "same.vta", Inner(u"same.vta", "inner data"));
    auto d = DecryptCtx(dir / "same.vta");
    EXPECT_EQ(DecryptFile(engine, d, {}), 1106);
    d.Overwrite = true;
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"same.vta"});
    EXPECT_EQ(ReadFile(dir / "same.vta"), "inner data");
}

// A file under the old fixed working name (left by an older run, or planted) is somebody's data: in-place work
// never writes, moves or replaces it.
TEST_F(FileprocCrypt, FileUnderTheOldWorkingNameIsLeftAlone) {
    TTempDir dir, out;
    WriteCryptStream(dir / "~!temp!~.$$$", Inner(u"precious.txt", "only copy"));
    const std::string before = ReadFile(dir / "~!temp!~.$$$");
    WriteFile(dir / "b.txt", "b");
    auto e = EncryptCtx(dir / "b.txt");
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"b.txt.vta", "~!temp!~.$$$"}));
    EXPECT_EQ(ReadFile(dir / "~!temp!~.$$$"), before);
    auto d = DecryptCtx(dir / "b.txt.vta");
    ASSERT_EQ(DecryptFile(engine, d, {}), 0);
    EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"b.txt", "~!temp!~.$$$"}));
    EXPECT_EQ(ReadFile(dir / "~!temp!~.$$$"), before);
}

// A disk that fills up during encryption: 9, the source intact, no output, and an older encrypted file that the run
// may overwrite as it was (a 1 MiB tmpfs mounted here).
TEST_F(FileprocCrypt, DiskFullGives9AndLeavesNothing) {
    struct {
        const char *name;
        bool inPlace; // the source on the small disk, else beside it and encrypted into it
        size_t size;
        uint32_t seed;
        uint8_t wipeMethod;
        bool removeSource;
        size_t olderSize; // an older encrypted file of this size in the way (0: none)
    } cases[] = {
        {"in place, wiping", true, 600 * 1024, 1, 2, false, 0},
        {"from elsewhere, removing the source", false, 2 * 1024 * 1024, 5, 0, true, 0},
        {"from elsewhere, more than the whole disk over an older file", false, 1200 * 1024, 4, 0, false, 300 * 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        vtest::TTmpfsMount small(dir / "small", "size=1m");
        if (!small.Mounted()) GTEST_SKIP() << small.Problem();
        const std::string source = c.inPlace ? small / "f.bin" : dir / "f.bin";
        const std::string content = RandomBytes(c.size, c.seed);
        WriteFile(source, content);
        const std::string older = RandomBytes(c.olderSize, 3);
        if (c.olderSize != 0) WriteFile(small / "f.bin.vta", older);

        auto e = EncryptCtx(source, c.inPlace ? "" : small.Path());
        e.WipeMethod = c.wipeMethod;
        e.RemoveSource = c.removeSource;
        e.Overwrite = c.olderSize != 0;
        EXPECT_EQ(EncryptFile(engine, e, {}), 9);
        EXPECT_EQ(ReadFile(source), content);
        std::vector<std::string> left;
        if (c.inPlace) left.push_back("f.bin");
        if (c.olderSize != 0) left.push_back("f.bin.vta");
        EXPECT_EQ(List(small.Path()), left);
        if (c.olderSize != 0) {
            EXPECT_EQ(ReadFile(small / "f.bin.vta"), older);
        }
    }
}

// A folder this process may not write: the codes of a refused create, and nothing changes.
TEST_F(FileprocCrypt, FolderWithoutWritePermission) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges in a child";
    TTempDir dir, out, closed;
    chmod(dir.Path().c_str(), 0755);
    chmod(closed.Path().c_str(), 0755);
    WriteFile(dir / "a.txt", "readable");
    chmod((dir / "a.txt").c_str(), 0644);
    auto e = EncryptCtx(dir / "a.txt", out.Path());
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    chmod(out.Path().c_str(), 0755);
    chmod(e.TargetFile.c_str(), 0644);
    const auto before = List(dir.Path());

    int status = RunInChild([&] {
        if (!DropPrivileges()) return 100;
        auto ec = EncryptCtx(dir / "a.txt"); // in place: the working file cannot be created
        int r1 = EncryptFile(engine, ec, {});
        auto dc = DecryptCtx(e.TargetFile, closed.Path()); // the output cannot be created
        int r2 = DecryptFile(engine, dc, {});
        return (r1 == 7 ? 1 : 0) | (r2 == 7 ? 2 : 0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(List(dir.Path()), before);
    EXPECT_TRUE(List(closed.Path()).empty());
    EXPECT_EQ(ReadFile(dir / "a.txt"), "readable");
}

// A file named by its path, its folder swapped for another one of that name while the file is worked on in place:
// the work goes on with the folder it opened, so nothing reaches the folder that now stands under the path, and since
// the results would name the output by a path that leads elsewhere, the call gives 1111 and the source stays whole.
TEST_F(FileprocCrypt, AFolderSwappedDuringTheWorkNeverReceivesTheOutput) {
    const std::string content = Text(70000);
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encryption" : "decryption");
        TTempDir dir;
        mkdir((dir / "sub").c_str(), 0755);
        WriteFile(dir / "sub/a.txt", content);
        std::string source = dir / "sub/a.txt";
        if (!encrypt) {
            auto e = EncryptCtx(source);
            ASSERT_EQ(EncryptFile(engine, e, {}), 0);
            source = e.TargetFile;
        }
        const std::string name = source.substr(source.rfind('/') + 1), before = ReadFile(source);
        bool swapped = false;
        auto swap = [&](uint64_t, uint64_t, uint16_t) {
            if (!swapped) {
                EXPECT_EQ(rename((dir / "sub").c_str(), (dir / "sub.old").c_str()), 0);
                mkdir((dir / "sub").c_str(), 0755);
                WriteFile(dir / "sub/planted.txt", "someone else's");
            }
            swapped = true;
            return false;
        };
        TEngineCode r;
        if (encrypt) {
            auto e = EncryptCtx(source);
            r = EncryptFile(engine, e, swap);
        } else {
            auto d = DecryptCtx(source);
            r = DecryptFile(engine, d, swap);
        }
        ASSERT_TRUE(swapped);
        EXPECT_EQ(r, FileErrSourceChanged);
        EXPECT_EQ(List(dir / "sub"), std::vector<std::string>{"planted.txt"});
        EXPECT_EQ(List(dir / "sub.old"), std::vector<std::string>{name});
        EXPECT_TRUE(ReadFile(dir / "sub.old/" + name) == before);
    }
}

} // namespace
