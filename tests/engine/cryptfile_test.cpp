// The crypt-file API on real files: round trips through the chunk logic, the header checks, key handling, and every
// failure path releasing what it took.
#include "enginetest.h"

#include "platform/faults.h"
#include "platform/files.h"

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>

using namespace enginetest;

namespace {

// Fixed header length. The offsets poked further down follow from it: magic at 0, header size at
// 4, version at 6, data size at 8, init data size at 16, block size at 18, salt at 20 to 30 and
// key check at 31 to 34. The driver's init data and then the cipher blocks follow.
constexpr uint32_t HeaderBytes = 35;

// Asks the driver for the key it was last set up with. RTLD_NOLOAD yields a handle only if the
// library is already loaded, so the answer comes from the instance the engine uses and not from a
// fresh copy. If it is not loaded, the result is 0 and key keeps its old content.
uint32_t LastKeyOf(const std::string &driverPath, TBytes &key) {
    void *handle = dlopen(driverPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return 0;
    auto lastKey = reinterpret_cast<uint32_t (*)(uint8_t *, uint32_t)>(dlsym(handle, "toy_LastKey"));
    // Larger than the longest key material, 11 salt bytes plus a 65535-byte password, so the
    // driver's copy is not cut here.
    key.assign(70000, 0);
    const uint32_t n = lastKey ? lastKey(key.data(), static_cast<uint32_t>(key.size())) : 0;
    key.resize(n);
    // Gives back only the reference taken by dlopen above; the engine's own reference keeps the
    // driver loaded.
    dlclose(handle);
    return n;
}

// Copies no more than the file holds into a zeroed header, so a file shorter than the header reads
// as zeros in the fields it lacks instead of running past the buffer.
TCryptFileHeader HeaderOf(const TBytes &file) {
    TCryptFileHeader header{};
    std::memcpy(&header, file.data(), std::min(file.size(), sizeof header));
    return header;
}

// ---- Round trips with every driver at hand (the toy and kestrel) ----

class CryptFileRoundTrip : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Checked before loading, so that a driver that was not built is reported by its path and
        // not as a load error.
        ASSERT_EQ(access(GetParam().c_str(), F_OK), 0) << GetParam() << " is not built";
        bound = std::make_unique<TBoundDriver>(GetParam());
        ASSERT_NE(bound->Driver, nullptr) << "error " << bound->Error;
    }
    TCryptDriver *Driver() { return bound->Driver; }
    uint32_t Block() { return Driver()->Info.BlockSize; }
    uint32_t InitData() { return Driver()->Info.InitDataSize; }
    // Rounds up to whole cipher blocks, since the last block is padded. With 8-byte blocks, 65537
    // becomes 65544, 65536 stays as it is and 0 stays 0, so an empty stream has no padding block.
    uint64_t CipherBytes(uint64_t plain) { return (plain + Block() - 1) / Block() * Block(); }

    TTempDir dir;
    std::unique_ptr<TBoundDriver> bound;
};

TEST_P(CryptFileRoundTrip, SizesAndRequestPatternsDeliverExactlyTheData) {
    struct TCase {
        size_t Size;
        std::vector<uint32_t> Requests;
    };
    // The sizes lie on and around the block size and the 65536-byte chunk, where an off-by-one
    // would show. The requests end just before, on or after a chunk boundary, and 1u << 20 asks
    // for more than the file holds.
    const TCase cases[] = {
        {0, {1}},
        {1, {1}},
        {7, {3}},
        {8, {8}},
        {65535, {65535}},
        {65536, {65536}},
        {65537, {65537}},
        {65537, {1u << 20}},
        {65537, {1}},
        {65537, {7, 13, 4096}},
        {65537, {65536, 1}},
        {65537, {65535, 3}},
        {65537, {8, 65536}},
        {200003, {70000, 9}},
    };
    for (const TCase &c : cases) {
        const std::string path = dir.File("f.vta");
        const TBytes data = Pattern(c.Size, static_cast<uint32_t>(c.Size));
        ASSERT_EQ(WriteCryptFile(path, data, "password", Driver()), 0u) << c.Size;
        // The stored length depends on the data size only. For 65537 bytes and 8-byte blocks the
        // cipher part is 65544 bytes, 7 of them padding that the read below must not return.
        EXPECT_EQ(ReadAll(path).size(), HeaderBytes + InitData() + CipherBytes(c.Size)) << c.Size;
        TBytes back;
        ASSERT_EQ(ReadCryptFile(path, "password", Driver(), back, c.Requests), 0u) << c.Size;
        EXPECT_TRUE(back == data) << "size " << c.Size << ", first request " << c.Requests[0];
    }
}

TEST_P(CryptFileRoundTrip, WritePatternsGiveTheSameStream) {
    // Pieces that leave bytes pending across chunk boundaries, and pieces larger than a chunk.
    const std::vector<std::vector<uint32_t>> patterns = {{1}, {7, 13, 4096}, {65535, 3}, {65536}, {65537}, {140000}};
    const TBytes data = Pattern(140000, 5);
    for (const auto &pieces : patterns) {
        const std::string path = dir.File("w.vta");
        ASSERT_EQ(WriteCryptFile(path, data, "pw", Driver(), pieces), 0u) << pieces[0];
        // Padding may be added only at close. If a 7-byte piece were padded to a block when
        // written, the file would grow with the number of pieces and this size would not match.
        EXPECT_EQ(ReadAll(path).size(), HeaderBytes + InitData() + CipherBytes(data.size())) << pieces[0];
        TBytes back;
        // 4093 is odd, so these requests drift across block and chunk boundaries wherever the
        // pieces were cut while writing.
        ASSERT_EQ(ReadCryptFile(path, "pw", Driver(), back, {4093}), 0u) << pieces[0];
        EXPECT_TRUE(back == data) << "first piece " << pieces[0];
    }
}

TEST_P(CryptFileRoundTrip, EmptyStreamIsHeaderAndInitDataOnly) {
    const std::string path = dir.File("empty.vta");
    ASSERT_EQ(WriteCryptFile(path, {}, "", Driver()), 0u);
    const TBytes file = ReadAll(path);
    ASSERT_EQ(file.size(), HeaderBytes + InitData());
    const TCryptFileHeader header = HeaderOf(file);
    EXPECT_EQ(uint32_t(header.Magic), 0x92190824u);
    EXPECT_EQ(uint16_t(header.HeaderSize), 35);
    EXPECT_EQ(uint16_t(header.Version), 0x0101);
    EXPECT_EQ(uint64_t(header.DataSize), 0u);
    EXPECT_EQ(uint32_t(header.BlockSize), Block());
    EXPECT_EQ(uint32_t(header.InitDataSize), InitData());
    // The key check covers the salt and the password, so an empty password has one too and is
    // verified like any other.
    EXPECT_EQ(uint32_t(header.KeyCheck), ComputeKeyCheck(header.Salt, "", 0));

    // Output variables start at values the calls are not expected to give, here 99 and 9, so a
    // check that passes also proves that the call stored its result.
    uint32_t error = 99;
    const std::u16string name = U16(path);
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, "", 0, Driver(), &error);
    ASSERT_NE(f, nullptr) << error;
    uint32_t low = 9, high = 9, got = 9;
    CryptFile_GetFileSize(f, &low, &high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0u);
    uint8_t byte;
    // Code 22 reports that fewer bytes were left than requested. On an empty stream the first read
    // already gives it, with a count of 0.
    EXPECT_EQ(CryptFile_Read(&byte, 1, f, &got), 22u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CryptFile_Close(f), 0u);
}

// Follows the size of the working file during writing. Full chunks leave the buffer as soon as
// they are complete, while the remainder, the real header and the final name come only with the
// close.
TEST_P(CryptFileRoundTrip, WritesWholeChunksAtOnceAndTheRestAtClose) {
    const std::string path = dir.File("chunks.vta");
    const TBytes data = Pattern(65537);
    uint32_t error = 99;
    const std::u16string name = U16(path);
    // The working file under its fallback name, so that what has reached it so far can be read.
    platform::ForceNamedWorkingFiles(true);
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "k", 1, Driver(), &error);
    // Switched off right after the open, which has already chosen the kind of working file, so
    // that later opens in the process get the usual kind again.
    platform::ForceNamedWorkingFiles(false);
    ASSERT_NE(f, nullptr) << error;
    std::string working;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path))
        if (entry.path().filename().string().rfind("~!temp!~.", 0) == 0) working = entry.path().string();
    ASSERT_FALSE(working.empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no name before the file is complete";
    uint32_t low = 9, high = 9;
    CryptFile_GetFileSize(f, &low, &high);
    EXPECT_EQ(low, 0u);
    // Several small writes, then one that completes the chunk.
    ASSERT_EQ(Cryptfile_Write(data.data(), 100, f), 0u);
    // A write of no bytes succeeds and must not disturb the 100 bytes already pending.
    ASSERT_EQ(Cryptfile_Write(data.data() + 100, 0, f), 0u);
    // 100 + 65437 is 65537, one byte more than a chunk: the chunk goes out and a single byte stays
    // pending until the close.
    ASSERT_EQ(Cryptfile_Write(data.data() + 100, 65437, f), 0u);
    // The largest whole number of blocks that fits into 65536 bytes. For 8-byte and 16-byte blocks
    // this is 65536 itself.
    const uint32_t chunk = Block() * (65536 / Block());
    EXPECT_EQ(ReadAll(working).size(), HeaderBytes + InitData() + chunk);
    // Not closed yet: the header is still zeros, so the file is not taken for encrypted.
    const TBytes early = ReadAll(working);
    EXPECT_TRUE(std::all_of(early.begin(), early.begin() + HeaderBytes, [](uint8_t b) { return b == 0; }));
    ASSERT_EQ(CryptFile_Close(f), 0u);
    EXPECT_NE(access(working.c_str(), F_OK), 0) << "renamed to its name";
    EXPECT_EQ(ReadAll(path).size(), HeaderBytes + InitData() + CipherBytes(65537));
    // The header stores the plain length and not the padded one; a reader needs it to know where
    // the padding starts.
    EXPECT_EQ(uint64_t(HeaderOf(ReadAll(path)).DataSize), 65537u);
}

TEST_P(CryptFileRoundTrip, ReadPastTheEndDeliversTheRestThenNothing) {
    const std::string path = dir.File("end.vta");
    const TBytes data = Pattern(20);
    ASSERT_EQ(WriteCryptFile(path, data, "pw", Driver()), 0u);
    uint32_t error = 99, got = 99, low = 0, high = 9;
    const std::u16string name = U16(path);
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, "pw", 2, Driver(), &error);
    ASSERT_NE(f, nullptr) << error;
    CryptFile_GetFileSize(f, &low, &high);
    EXPECT_EQ(low, 20u);
    EXPECT_EQ(high, 0u);
    // The fill value marks bytes that were not written to, which lets the check of buffer[20]
    // below catch padding that slips through.
    TBytes buffer(64, 0xEE);
    EXPECT_EQ(CryptFile_Read(buffer.data(), 15, f, &got), 0u);
    EXPECT_EQ(got, 15u);
    // Only 20 - 15 = 5 bytes are left for a request of 10. They are delivered along with code 22,
    // so a caller has to use the count even when the result is not 0.
    EXPECT_EQ(CryptFile_Read(buffer.data() + 15, 10, f, &got), 22u);
    EXPECT_EQ(got, 5u);
    EXPECT_TRUE(TBytes(buffer.begin(), buffer.begin() + 20) == data);
    EXPECT_EQ(buffer[20], 0xEE) << "padding must not be delivered";
    EXPECT_EQ(CryptFile_Read(buffer.data(), 10, f, &got), 22u);
    EXPECT_EQ(got, 0u);
    // Asking for nothing is not a read past the end, so it succeeds even here.
    EXPECT_EQ(CryptFile_Read(buffer.data(), 0, f, &got), 0u);
    EXPECT_EQ(CryptFile_Close(f), 0u);
}

// Every write draws a new salt. As the key and the key check both depend on it, equal data under
// an equal password must still differ in all three places compared below.
TEST_P(CryptFileRoundTrip, SamePasswordGivesDifferentSaltsAndCiphertext) {
    const TBytes data = Pattern(64);
    ASSERT_EQ(WriteCryptFile(dir.File("a.vta"), data, "same", Driver()), 0u);
    ASSERT_EQ(WriteCryptFile(dir.File("b.vta"), data, "same", Driver()), 0u);
    const TBytes a = ReadAll(dir.File("a.vta")), b = ReadAll(dir.File("b.vta"));
    const TCryptFileHeader ha = HeaderOf(a), hb = HeaderOf(b);
    EXPECT_NE(std::memcmp(ha.Salt, hb.Salt, 11), 0);
    EXPECT_NE(uint32_t(ha.KeyCheck), uint32_t(hb.KeyCheck));
    // Starts after the 35 header bytes, because the salts alone would make the whole files differ.
    EXPECT_FALSE(TBytes(a.begin() + 35, a.end()) == TBytes(b.begin() + 35, b.end()));
}

TEST_P(CryptFileRoundTrip, WrongPasswordIsRefusedAndTheFileUnchanged) {
    const std::string path = dir.File("pw.vta");
    ASSERT_EQ(WriteCryptFile(path, Pattern(100), "right", Driver()), 0u);
    const TBytes before = ReadAll(path);
    TBytes back;
    // A missing last letter and a trailing space are included: the password counts byte for byte,
    // with no trimming and no match on a prefix.
    for (const char *wrong : {"wrong", "", "righ", "right "})
        EXPECT_EQ(ReadCryptFile(path, wrong, Driver(), back), 15u) << wrong;
    EXPECT_TRUE(ReadAll(path) == before);
}

// The name function relies on the order of the values: index 0 is the toy and anything else is
// called kestrel. A third driver needs its own name here, because the test library rejects
// duplicate names.
INSTANTIATE_TEST_SUITE_P(Drivers, CryptFileRoundTrip,
                         ::testing::Values(TestDriver("toy.zph"), std::string(VLTRA_BIN_DIR) + "/kestrel.zph"),
                         [](const auto &info) { return info.index == 0 ? "toy" : "kestrel"; });

// ---- The toy driver for what does not depend on the cipher ----

class CryptFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(toy.Driver, nullptr) << toy.Error; }
    // Runs even when an ASSERT leaves the test body early, so a fault that is still armed cannot
    // hit the next test.
    void TearDown() override { platform::ClearFaults(); }
    // Writes to the same path every time, so a second call in one test replaces the first file. It
    // uses EXPECT because ASSERT returns without a value and does not compile in a function that
    // returns one.
    std::string Made(const TBytes &data, const std::string &password = "pw") {
        const std::string path = dir.File("made.vta");
        EXPECT_EQ(WriteCryptFile(path, data, password, toy.Driver), 0u);
        return path;
    }
    // Opens and closes at once and returns the open's code. A successful open for writing is
    // therefore not without effect: the close puts an empty encrypted file under that name.
    uint32_t OpenError(const std::string &path, uint8_t mode, const std::string &password, TCryptDriver *driver) {
        uint32_t error = 99;
        const std::u16string name = U16(path);
        TCryptFile *f =
            CryptFile_Open(name.c_str(), mode, password.data(), static_cast<uint16_t>(password.size()), driver, &error);
        if (f) CryptFile_Close(f);
        return error;
    }

    TTempDir dir;
    TBoundDriver toy{TestDriver("toy.zph")};
};

TEST_F(CryptFileTest, HeaderChecksInOrder) {
    const TBytes data = Pattern(1000);
    const TBytes good = ReadAll(Made(data));
    struct TCase {
        const char *Name;
        std::function<void(TBytes &)> Change;
        // The code expected from the whole read, not only from the open. With 0 the data must also
        // come back unchanged.
        uint32_t OpenError;
    };
    auto setU16 = [](TBytes &f, size_t at, uint16_t v) { std::memcpy(f.data() + at, &v, 2); };
    // Where two fields are broken at once, the code shows which check comes first: version (16)
    // and oversized data (20) both win over the key check (15). Only the high byte of the version
    // refuses, so 0x01FF passes and 0x0201 does not. Setting byte 12 adds 2^32 to the data size.
    const TCase cases[] = {
        {"unchanged", [](TBytes &) {}, 0},
        {"all-zero header", [](TBytes &f) { std::fill(f.begin(), f.begin() + 35, 0); }, 14},
        {"wrong magic", [](TBytes &f) { f[3] ^= 0x40; }, 14},
        {"ten bytes", [](TBytes &f) { f.resize(10); }, 14},
        {"34 bytes", [](TBytes &f) { f.resize(34); }, 14},
        {"version 0x0201", [&](TBytes &f) { setU16(f, 6, 0x0201); }, 16},
        {"version 0x01FF", [&](TBytes &f) { setU16(f, 6, 0x01FF); }, 0},
        {"version 0x0000", [&](TBytes &f) { setU16(f, 6, 0x0000); }, 0},
        {"newer version before the key check", [&](TBytes &f) { setU16(f, 6, 0x0201), f[31] ^= 1; }, 16},
        {"64-bit size", [](TBytes &f) { f[12] = 1; }, 20},
        {"64-bit size before the key check", [](TBytes &f) { f[15] = 0x80, f[31] ^= 1; }, 20},
        {"key check", [](TBytes &f) { f[34] ^= 0x01; }, 15},
        {"salt", [](TBytes &f) { f[20] ^= 0x01; }, 15},
        {"block size", [&](TBytes &f) { setU16(f, 18, 16); }, 12},
        {"init data size", [&](TBytes &f) { setU16(f, 16, 4); }, 12},
        {"header size 40, five extra bytes",
         [&](TBytes &f) {
             // A larger header size is accepted: the reader skips to offset 40 for the init data.
             // The five bytes must really be inserted, or the init data and ciphertext would be
             // read from the wrong place.
             setU16(f, 4, 40);
             f.insert(f.begin() + 35, {1, 2, 3, 4, 5});
         },
         0},
        {"extra header bytes missing", [&](TBytes &f) { setU16(f, 4, 40), f.resize(38); }, 17},
        {"init data cut short", [](TBytes &f) { f.resize(35 + 4); }, 17},
    };
    for (const TCase &c : cases) {
        // A fresh copy for every case, so the changes do not add up.
        TBytes file = good;
        c.Change(file);
        const std::string path = dir.File("changed.vta");
        WriteAll(path, file);
        TBytes back;
        const uint32_t result = ReadCryptFile(path, "pw", toy.Driver, back);
        EXPECT_EQ(result, c.OpenError) << c.Name;
        if (c.OpenError == 0) {
            EXPECT_TRUE(back == data) << c.Name;
        }
        EXPECT_TRUE(ReadAll(path) == file) << c.Name << ": a reader must not change the file";
    }
}

TEST_F(CryptFileTest, ShortCiphertextIsReportedTruncated) {
    TBytes file = ReadAll(Made(Pattern(70000)));
    // Leaves the first chunk whole and only 16 bytes of the second, while the header still
    // promises 70000. The first request of 65536 can be met, and the next one runs into the cut.
    file.resize(35 + 8 + 65536 + 16);
    WriteAll(dir.File("cut.vta"), file);
    TBytes back;
    EXPECT_EQ(ReadCryptFile(dir.File("cut.vta"), "pw", toy.Driver, back, {65536, 100}), 17u);
    // Now the cut lies inside the first chunk and inside a block, as 100 is not a multiple of 8.
    file.resize(35 + 8 + 100);
    WriteAll(dir.File("cut.vta"), file);
    EXPECT_EQ(ReadCryptFile(dir.File("cut.vta"), "pw", toy.Driver, back, {1u << 20}), 17u);
}

// Bad arguments give 21 before the disk is touched, which the two access checks confirm. The last
// three calls have valid arguments and fail on the path: 6 for a missing file to read, 18 for a
// missing folder or a folder in place of the file.
TEST_F(CryptFileTest, OpenArgumentErrors) {
    const std::string fresh = dir.File("never.vta");
    uint32_t error = 99;
    const std::u16string name = U16(fresh);
    EXPECT_EQ(CryptFile_Open(name.c_str(), 2, "pw", 2, toy.Driver, &error), nullptr);
    EXPECT_EQ(error, 21u);
    EXPECT_EQ(access(fresh.c_str(), F_OK), -1) << "mode 2 must not touch the file";
    EXPECT_EQ(CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, nullptr, &error), nullptr);
    EXPECT_EQ(error, 21u);
    EXPECT_EQ(CryptFile_Open(nullptr, CRYPTFILE_MODE_READ, "pw", 2, toy.Driver, &error), nullptr);
    EXPECT_EQ(error, 21u);
    EXPECT_EQ(CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, nullptr, 2, toy.Driver, &error), nullptr);
    EXPECT_EQ(error, 21u);
    EXPECT_EQ(access(fresh.c_str(), F_OK), -1);

    EXPECT_EQ(OpenError(fresh, CRYPTFILE_MODE_READ, "pw", toy.Driver), 6u);
    EXPECT_EQ(OpenError(dir.File("no/such/folder.vta"), CRYPTFILE_MODE_WRITE, "pw", toy.Driver), 18u);
    EXPECT_EQ(OpenError(dir.Path, CRYPTFILE_MODE_WRITE, "pw", toy.Driver), 18u);
}

TEST_F(CryptFileTest, ReadAndWriteRefuseTheOtherMode) {
    const std::string path = Made(Pattern(10));
    uint32_t error = 99, got = 9;
    const std::u16string name = U16(path);
    TCryptFile *reading = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, "pw", 2, toy.Driver, &error);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(Cryptfile_Write("x", 1, reading), 21u);
    EXPECT_EQ(CryptFile_Close(reading), 0u);
    TCryptFile *writing = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, toy.Driver, &error);
    ASSERT_NE(writing, nullptr);
    uint8_t byte;
    EXPECT_EQ(CryptFile_Read(&byte, 1, writing, &got), 21u);
    // The count was 9 before the call: a refused read still sets it to 0, so a caller that ignores
    // the code does not use stale bytes.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CryptFile_Close(writing), 0u);
    EXPECT_EQ(CryptFile_Close(nullptr), 21u);
    EXPECT_EQ(Cryptfile_Write("x", 1, nullptr), 21u);
}

// Recognition needs a full header's length and the magic, nothing more: the file with zeros in its
// size fields still gives 13. The version is stored only for a recognised file, otherwise the
// caller's 0xEEEE stays.
TEST_F(CryptFileTest, IsCryptFile) {
    const std::string encrypted = Made(Pattern(5));
    WriteAll(dir.File("ten"), TBytes(10, 0x24));
    WriteAll(dir.File("zeros"), TBytes(35, 0));
    TBytes magicOnly(35, 0);
    // The magic 0x92190824 as it lies in the file, lowest byte first. The version bytes below
    // follow the same order, so 0x34, 0x12 reads as 0x1234.
    const uint8_t magic[] = {0x24, 0x08, 0x19, 0x92};
    std::memcpy(magicOnly.data(), magic, 4);
    magicOnly[6] = 0x34, magicOnly[7] = 0x12;
    WriteAll(dir.File("magic"), magicOnly);
    struct TCase {
        std::string Path;
        uint32_t Result;
        uint16_t Version;
    };
    const TCase cases[] = {
        {encrypted, 13, 0x0101},         {dir.File("ten"), 14, 0xEEEE},    {dir.File("zeros"), 14, 0xEEEE},
        {dir.File("magic"), 13, 0x1234}, {dir.File("missing"), 6, 0xEEEE},
    };
    for (const TCase &c : cases) {
        uint16_t version = 0xEEEE;
        const std::u16string name = U16(c.Path);
        EXPECT_EQ(CryptFile_IsCryptFile(name.c_str(), &version), c.Result) << c.Path;
        EXPECT_EQ(version, c.Version) << c.Path;
    }
    EXPECT_EQ(CryptFile_IsCryptFile(nullptr, nullptr), 21u);
}

TEST_F(CryptFileTest, UnicodeNamesRoundTrip) {
    const std::u16string name = U16(dir.Path) + u"/\u00e4\u20ac\U0001F512.vta";
    uint32_t error = 99;
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "", 0, toy.Driver, &error);
    ASSERT_NE(f, nullptr) << error;
    ASSERT_EQ(CryptFile_Close(f), 0u);
    // The same name in UTF-8. The last character takes a surrogate pair in UTF-16 but must become
    // one four-byte sequence, not two encoded halves.
    EXPECT_EQ(access((dir.Path + "/\xc3\xa4\xe2\x82\xac\xf0\x9f\x94\x92.vta").c_str(), F_OK), 0);
    EXPECT_EQ(CryptFile_IsCryptFile(name.c_str(), nullptr), 13u);

    // An unpaired surrogate names nothing: refused rather than turned into some other name.
    const std::u16string broken = U16(dir.Path) + u"/x\xD800y.vta";
    EXPECT_EQ(OpenError(std::string(), 0, "", toy.Driver), 6u);
    uint32_t err = 99;
    EXPECT_EQ(CryptFile_Open(broken.c_str(), CRYPTFILE_MODE_WRITE, "", 0, toy.Driver, &err), nullptr);
    EXPECT_EQ(err, 18u);
    EXPECT_EQ(CryptFile_Open(broken.c_str(), CRYPTFILE_MODE_READ, "", 0, toy.Driver, &err), nullptr);
    EXPECT_EQ(err, 18u);
    // This call reports an unusable name as 11, while the opens above give 18 for it.
    EXPECT_EQ(CryptFile_IsCryptFile(broken.c_str(), nullptr), 11u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.Path))
        ++entries;
    EXPECT_EQ(entries, 1u) << "only the first file may exist";
}

// ---- What the driver is given ----

TEST_F(CryptFileTest, DriverGetsExpandedKeyOrSaltThenPassword) {
    TBoundDriver hashing(TestDriver("toy_hash.zph"));
    ASSERT_NE(hashing.Driver, nullptr);
    // The empty password leaves the salt alone as material. The second one has a zero byte inside
    // and needs the explicit length 3, so it fails if the password is handled as a C string. The
    // third is too long for a one-byte length.
    for (const std::string &password : {std::string(), std::string("p\0w", 3), std::string(300, 'z')}) {
        for (TBoundDriver *bound : {&toy, &hashing}) {
            const std::string driverPath = bound == &toy ? TestDriver("toy.zph") : TestDriver("toy_hash.zph");
            const std::string path = dir.File("key.vta");
            ASSERT_EQ(WriteCryptFile(path, Pattern(33), password, bound->Driver), 0u);
            const TCryptFileHeader header = HeaderOf(ReadAll(path));
            // The key material is the 11 salt bytes followed by the password. The toy driver gets
            // it expanded to 16 bytes by ExpandKey, the hashing driver gets it as it is.
            TBytes material(header.Salt, header.Salt + 11);
            material.insert(material.end(), password.begin(), password.end());
            TBytes expected = material;
            if (bound == &toy) {
                expected.assign(16, 0);
                ExpandKey(material.data(), static_cast<uint32_t>(material.size()), expected.data(), 16);
            }
            TBytes key;
            LastKeyOf(driverPath, key);
            EXPECT_TRUE(key == expected) << driverPath << " writing, password length " << password.size();
            TBytes back;
            ASSERT_EQ(ReadCryptFile(path, password, bound->Driver, back), 0u);
            // Asked again because the read set the key up anew, this time from the salt stored in
            // the file; both directions must arrive at the same key.
            LastKeyOf(driverPath, key);
            EXPECT_TRUE(key == expected) << driverPath << " reading, password length " << password.size();
        }
    }
}

TEST_F(CryptFileTest, LongestPasswordWorksUnlessTheDriverCannotTakeTheMaterial) {
    // 65535 is the largest length that the 16-bit password length of the open can carry. The toy
    // driver copes with it because its key is expanded to 16 bytes whatever the material's length.
    const std::string longest(65535, 'L');
    const std::string path = dir.File("long.vta");
    ASSERT_EQ(WriteCryptFile(path, Pattern(99), longest, toy.Driver), 0u);
    TBytes back;
    EXPECT_EQ(ReadCryptFile(path, longest, toy.Driver, back), 0u);
    // One letter shorter and otherwise equal, so this is refused only if the full length enters
    // the key check.
    EXPECT_EQ(ReadCryptFile(path, longest.substr(1), toy.Driver, back), 15u);

    // 11 + 65535 bytes of material do not fit the driver's 16-bit key length: refused, not cut.
    TBoundDriver hashing(TestDriver("toy_hash.zph"));
    ASSERT_NE(hashing.Driver, nullptr);
    EXPECT_EQ(OpenError(dir.File("hl.vta"), CRYPTFILE_MODE_WRITE, longest, hashing.Driver), 5u);
    EXPECT_EQ(access(dir.File("hl.vta").c_str(), F_OK), -1);
    // Dropping 11 characters leaves 65524, and with the salt exactly 65535 bytes: the longest
    // material that still fits.
    EXPECT_EQ(OpenError(dir.File("hl.vta"), CRYPTFILE_MODE_WRITE, longest.substr(11), hashing.Driver), 0u);
}

TEST_F(CryptFileTest, WeakKeyAndKeySetupFailure) {
    TBoundDriver weak(TestDriver("toy_weak.zph")), failing(TestDriver("toy_keyfail.zph"));
    ASSERT_NE(weak.Driver, nullptr);
    ASSERT_NE(failing.Driver, nullptr);
    const TBytes data = Pattern(500);
    const std::string path = Made(data);
    // Writing refuses a weak key before anything exists on disk; reading an existing file accepts it.
    EXPECT_EQ(OpenError(dir.File("weak.vta"), CRYPTFILE_MODE_WRITE, "pw", weak.Driver), 10u);
    EXPECT_EQ(access(dir.File("weak.vta").c_str(), F_OK), -1);
    TBytes back;
    // The file was written with the plain toy driver. The weak one differs in its verdict on the
    // key and not in the cipher, so the data must come back.
    EXPECT_EQ(ReadCryptFile(path, "pw", weak.Driver, back), 0u);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(OpenError(dir.File("fail.vta"), CRYPTFILE_MODE_WRITE, "pw", failing.Driver), 5u);
    EXPECT_EQ(access(dir.File("fail.vta").c_str(), F_OK), -1);
    EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_READ, "pw", failing.Driver), 5u);
}

TEST_F(CryptFileTest, WrongDriverOfOtherSizes) {
    TBoundDriver wide(TestDriver("toy_block16.zph"));
    ASSERT_NE(wide.Driver, nullptr);
    const std::string path = Made(Pattern(40));
    EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_READ, "pw", wide.Driver), 12u);
    // And the 16-byte driver's own files round-trip with their own block size.
    const TBytes data = Pattern(65537);
    ASSERT_EQ(WriteCryptFile(dir.File("w.vta"), data, "pw", wide.Driver), 0u);
    // 16 bytes of init data, one full chunk, and one 16-byte block for the single byte left over.
    EXPECT_EQ(ReadAll(dir.File("w.vta")).size(), 35u + 16 + 65536 + 16);
    TBytes back;
    ASSERT_EQ(ReadCryptFile(dir.File("w.vta"), "pw", wide.Driver, back, {5, 65536}), 0u);
    EXPECT_TRUE(back == data);
}

// ---- Failures on the way to the disk ----

TEST_F(CryptFileTest, FailedHeaderWriteDeletesTheCreatedFile) {
    for (const int err : {ENOSPC, EIO}) {
        const std::string path = dir.File("full.vta");
        // The first write is the one that puts the zero header into the new file, so the open
        // itself fails. A full disk is told apart as 9, other write errors give 11.
        platform::FailNthWrite(1, err);
        EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_WRITE, "pw", toy.Driver), err == ENOSPC ? 9u : 11u);
        platform::ClearFaults();
        EXPECT_EQ(access(path.c_str(), F_OK), -1) << err;
    }
}

TEST_F(CryptFileTest, FailedDataOrHeaderWriteLeavesAFileNotTakenForEncrypted) {
    struct TCase {
        uint64_t FailingWrite; // counted from the open's first write
        int Err;
        uint32_t WriteResult, CloseResult;
    };
    // Writes: zero header, init data, the 65536-byte chunk, the last block at close, the header at close.  After a
    // failed data write the close must not write a header that makes the short file look complete.
    const TCase cases[] = {{3, ENOSPC, 9, 11}, {3, EIO, 11, 11}, {4, ENOSPC, 0, 11}, {5, EIO, 0, 11}};
    for (const TCase &c : cases) {
        const std::string path = dir.File("broken.vta");
        const std::u16string name = U16(path);
        uint32_t error = 99;
        platform::FailNthWrite(c.FailingWrite, c.Err);
        TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, toy.Driver, &error);
        ASSERT_NE(f, nullptr) << error;
        // One chunk plus 4 bytes: the chunk is written at once and the 4 bytes leave a last block
        // for the close, which makes the write numbers in the table come out.
        const TBytes data = Pattern(65540);
        EXPECT_EQ(Cryptfile_Write(data.data(), static_cast<uint32_t>(data.size()), f), c.WriteResult) << c.FailingWrite;
        if (c.WriteResult != 0) {
            EXPECT_EQ(Cryptfile_Write(data.data(), 8, f), 11u) << "no appending after a hole";
        }
        // Must come before ClearFaults, because the faults on writes 4 and 5 strike during the
        // close.
        const uint32_t closed = CryptFile_Close(f);
        platform::ClearFaults();
        EXPECT_EQ(closed, c.CloseResult) << c.FailingWrite;
        EXPECT_EQ(CryptFile_IsCryptFile(name.c_str(), nullptr), 6u) << "nothing named: " << c.FailingWrite;
        for (const auto &entry : std::filesystem::directory_iterator(dir.Path))
            EXPECT_NE(entry.path().filename().string().rfind("~!temp!~.", 0), 0u) << c.FailingWrite;
    }
}

// The name is the promise that the file is whole: its data reach the disk before it takes the name, whether it
// is linked or renamed there and whether or not an old file stands under the name. A folder sync after the naming
// does not make up for it.
TEST_F(CryptFileTest, CloseSyncsTheDataBeforeItNamesTheFile) {
    for (const bool namedWork : {false, true}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(std::string(namedWork ? "named" : "unnamed") + " working file, " +
                         (replacing ? "over an old file" : "new name"));
            platform::ForceNamedWorkingFiles(namedWork);
            const std::string path = dir.File("durable.vta");
            // The path is the same in all four rounds, so the file of the previous round has to
            // go, or the rounds for a new name would replace an old file too.
            std::filesystem::remove(path);
            if (replacing) WriteAll(path, Pattern(20));
            std::vector<platform::TFaultOp> ops;
            // The hook only records the order of the operations; returning 0 lets them proceed.
            platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
                ops.push_back(op);
                return 0;
            });
            const uint32_t written = WriteCryptFile(path, Pattern(70000), "pw", toy.Driver);
            // Both settings are reset before the first ASSERT, which could otherwise leave the
            // test with the hook still pointing at local variables.
            platform::ClearFaults();
            platform::ForceNamedWorkingFiles(false);
            ASSERT_EQ(written, 0u);
            const auto naming = std::find_if(ops.begin(), ops.end(), [](platform::TFaultOp op) {
                return op == platform::TFaultOp::Link || op == platform::TFaultOp::Rename;
            });
            ASSERT_NE(naming, ops.end()) << "the file never took its name";
            // Searches backwards from the naming, which gives the last write before it and ignores
            // writes that come after.
            const auto lastWrite = std::find(std::make_reverse_iterator(naming), ops.rend(), platform::TFaultOp::Write);
            ASSERT_NE(lastWrite, ops.rend());
            // base() of the reverse iterator points just behind that write, so only operations
            // between it and the naming count. In Write, Sync, Write, Link the sync comes too
            // early and the result is false.
            const bool synced = std::find(lastWrite.base(), naming, platform::TFaultOp::Sync) != naming;
            EXPECT_TRUE(synced) << "no sync between the last write and the naming";
            TBytes back;
            EXPECT_EQ(ReadCryptFile(path, "pw", toy.Driver, back), 0u);
            EXPECT_TRUE(back == Pattern(70000));
        }
    }
}

TEST_F(CryptFileTest, FullAndReadOnlyFileSystems) {
    // 96k has room for the first 65536-byte chunk but not for the second, so the disk fills in the
    // middle of the write. Mounting may not be permitted where the test runs, in which case the
    // test is skipped.
    vtest::TTmpfsMount small(dir.File("small"), "size=96k");
    if (!small.Mounted()) GTEST_SKIP() << small.Problem();
    // Fill the disk while writing: the write reports it, and close does not make the short file look complete.
    const std::string path = small.Path() + "/big.vta";
    const std::u16string name = U16(path);
    uint32_t error = 99;
    TCryptFile *f = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, toy.Driver, &error);
    ASSERT_NE(f, nullptr) << error;
    const TBytes data = Pattern(200000);
    EXPECT_EQ(Cryptfile_Write(data.data(), static_cast<uint32_t>(data.size()), f), 9u);
    EXPECT_EQ(CryptFile_Close(f), 11u);
    EXPECT_EQ(CryptFile_IsCryptFile(name.c_str(), nullptr), 6u) << "the short file never takes the name";
    // With no room left at all even the open fails, and leaves no file behind.
    WriteAll(small.Path() + "/filler", Pattern(200000));
    const std::string second = small.Path() + "/second.vta";
    const uint32_t openError = OpenError(second, CRYPTFILE_MODE_WRITE, "pw", toy.Driver);
    EXPECT_EQ(openError, 9u);
    EXPECT_EQ(access(second.c_str(), F_OK), -1);

    // Frees the space for the copy below. The second remove finds no file, as the failed write
    // never got its name, and that is not an error.
    std::filesystem::remove(small.Path() + "/filler");
    std::filesystem::remove(path);
    const std::string kept = Made(Pattern(10));
    // Has to be in place before the remount, since nothing can be added to the file system
    // afterwards.
    std::filesystem::copy_file(kept, small.Path() + "/kept.vta");
    ASSERT_TRUE(small.Remount(MS_RDONLY));
    EXPECT_EQ(OpenError(small.Path() + "/new.vta", CRYPTFILE_MODE_WRITE, "pw", toy.Driver), 8u);
    EXPECT_EQ(OpenError(small.Path() + "/kept.vta", CRYPTFILE_MODE_READ, "pw", toy.Driver), 0u);
}

TEST_F(CryptFileTest, ReplacingAFileHeldByAnotherOpenIsRefusedAndCutsNothing) {
    const std::string path = Made(Pattern(300));
    const TBytes before = ReadAll(path);
    {
        platform::TFile holder;
        ASSERT_TRUE(platform::TFile::OpenReadWrite(path, holder));
        // A holder with write access shuts out writers and readers alike; the read-only holder in
        // the next block shuts out only the writer. Both locks end with their block, before the
        // content is compared.
        EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_WRITE, "pw", toy.Driver), 7u);
        EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_READ, "pw", toy.Driver), 7u);
    }
    EXPECT_TRUE(ReadAll(path) == before);
    {
        platform::TFile reader;
        ASSERT_TRUE(platform::TFile::OpenRead(path, reader));
        EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_READ, "pw", toy.Driver), 0u) << "readers share";
        EXPECT_EQ(OpenError(path, CRYPTFILE_MODE_WRITE, "pw", toy.Driver), 7u);
    }
    EXPECT_TRUE(ReadAll(path) == before);
}

TEST_F(CryptFileTest, WritingNeverGoesThroughASymbolicLink) {
    const std::string target = dir.File("precious");
    WriteAll(target, Pattern(50));
    const std::string link = dir.File("link.vta");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(WriteCryptFile(link, Pattern(10), "pw", toy.Driver), 0u);
    EXPECT_TRUE(ReadAll(target) == Pattern(50));
    struct stat st;
    // lstat looks at the name itself. stat would follow a link that was still there and report the
    // regular file behind it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(CryptFileTest, ManyFilesOpenAtOnceOnOneDriver) {
    constexpr int Count = 5;
    TCryptFile *files[Count];
    uint32_t error = 99;
    for (int i = 0; i < Count; ++i) {
        const std::u16string name = U16(dir.File("m" + std::to_string(i)));
        files[i] = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, toy.Driver, &error);
        ASSERT_NE(files[i], nullptr);
    }
    // Interleaved writes must not mix up the files' states.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < Count; ++i) {
            // The seed differs for every file and round, for example 21 for file 2 in round 1, so
            // a piece that ends up in the wrong file shows. Three pieces make 90000 bytes, which
            // takes each file over a chunk boundary while the others have bytes pending.
            const TBytes piece = Pattern(30000, i * 10 + round);
            ASSERT_EQ(Cryptfile_Write(piece.data(), 30000, files[i]), 0u);
        }
    for (TCryptFile *f : files)
        ASSERT_EQ(CryptFile_Close(f), 0u);
    for (int i = 0; i < Count; ++i) {
        TBytes expected, back;
        for (int round = 0; round < 3; ++round) {
            const TBytes piece = Pattern(30000, i * 10 + round);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(ReadCryptFile(dir.File("m" + std::to_string(i)), "pw", toy.Driver, back), 0u);
        EXPECT_TRUE(back == expected) << i;
    }
}

TEST(CryptFileApi, VersionIsTheEngineVersion) {
    EXPECT_EQ(CryptFile_GetVersion(), 0x00050101u);
}

} // namespace
