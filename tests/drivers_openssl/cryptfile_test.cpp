// The OpenSSL cipher drivers through the crypt-file API (libcryptfile.so): binding, files written and read back, and
// what happens when a file is read with another driver.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/testfs.h"
#include "drivers_openssl/zephdriver.h"
#include "vltra/cryptfile.h"

namespace vltra::test {
namespace {

using TBytes = std::vector<uint8_t>;

const char kPassword[] = "correct horse battery staple";

class TTempDir : public vtest::TTempDir {
public:
    TTempDir() : vtest::TTempDir("drivers") {}
    std::string File(const std::string &name) const { return *this / name; }
};

std::u16string Utf16(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

TBytes ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A driver bound by the engine; released at the end of the scope.
struct TBound {
    explicit TBound(const std::string &path) { Driver = CryptFile_CreateWorkContext(path.c_str(), &Error); }
    ~TBound() {
        if (Driver != nullptr) {
            EXPECT_EQ(CryptFile_DestroyWorkContext(Driver), 0u);
        }
    }
    TCryptDriver *Driver = nullptr;
    uint32_t Error = 99;
};

void WriteCryptFile(const std::string &path, TCryptDriver *driver, const TBytes &data) {
    uint32_t error = 99;
    TCryptFile *f =
        CryptFile_Open(Utf16(path).c_str(), CRYPTFILE_MODE_WRITE, kPassword, sizeof kPassword - 1, driver, &error);
    ASSERT_NE(f, nullptr) << "open for writing: " << error;
    // Odd pieces, so that the engine's buffer holds partial blocks between calls.
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 7) {
        piece = std::min(piece, data.size() - at);
        ASSERT_EQ(Cryptfile_Write(data.data() + at, static_cast<uint32_t>(piece), f), 0u);
    }
    ASSERT_EQ(CryptFile_Close(f), 0u);
}

// Opens for reading and reads everything; the open error when the open fails.
uint32_t ReadCryptFile(const std::string &path, TCryptDriver *driver, TBytes &data) {
    uint32_t error = 99;
    TCryptFile *f =
        CryptFile_Open(Utf16(path).c_str(), CRYPTFILE_MODE_READ, kPassword, sizeof kPassword - 1, driver, &error);
    if (f == nullptr) return error;
    uint32_t low = 0, high = 1;
    CryptFile_GetFileSize(f, &low, &high);
    data.assign(size_t{low} + 1, 0);
    uint32_t delivered = 0;
    const uint32_t result = CryptFile_Read(data.data(), low + 1, f, &delivered);
    data.resize(low);
    EXPECT_EQ(result, 22u); // one byte more than the file holds: the end is reached
    EXPECT_EQ(delivered, low);
    EXPECT_EQ(CryptFile_Close(f), 0u);
    return 0;
}

class OpenSslDriverFile : public ::testing::TestWithParam<TDriverCase> {};

TEST_P(OpenSslDriverFile, FilesWrittenAreReadBack) {
    TTempDir dir;
    ASSERT_TRUE(dir.Valid());
    TBound bound(DriverPath(GetParam()));
    ASSERT_NE(bound.Driver, nullptr) << "bind: " << bound.Error;
    ASSERT_EQ(bound.Error, 0u);

    std::mt19937 gen(23);
    const uint32_t block = GetParam().BlockSize;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536 + 17}, size_t{200000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        TBytes data(size);
        for (auto &b : data)
            b = static_cast<uint8_t>(gen());
        const std::string path = dir.File("f" + std::to_string(size) + ".vta");
        WriteCryptFile(path, bound.Driver, data);

        // Header, 16 bytes of initialisation data, the data padded to whole blocks; no plaintext on disk.
        const TBytes raw = ReadAll(path);
        ASSERT_EQ(raw.size(), 35 + 16 + (size + block - 1) / block * block);
        if (size >= 64) {
            EXPECT_EQ(std::search(raw.begin(), raw.end(), data.begin(), data.begin() + 64), raw.end());
        }

        TBytes back;
        ASSERT_EQ(ReadCryptFile(path, bound.Driver, back), 0u);
        EXPECT_EQ(back, data);
    }
}

TEST_P(OpenSslDriverFile, ACorruptSelfTestIsRefusedAtBinding) {
    TBound bound(CorruptDriverPath(GetParam()));
    EXPECT_EQ(bound.Driver, nullptr);
    EXPECT_EQ(bound.Error, 3u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OpenSslDriverFile, ::testing::ValuesIn(AllDrivers()),
                         [](const ::testing::TestParamInfo<TDriverCase> &info) { return info.param.File; });

// A file does not name its driver: another driver of the same block and initialisation-data sizes passes the key
// check and delivers other bytes (the inner layer then fails); one with other sizes is refused with 12.
TEST(OpenSslDriverFileCross, AnotherDriverReadsOtherBytesOrIsRefused) {
    TTempDir dir;
    ASSERT_TRUE(dir.Valid());
    struct TCase {
        const char *Writer;
        const char *Reader;
        uint32_t OpenResult;
    } cases[] = {
        {"heron", "osprey", 0},  {"osprey", "plover", 0}, {"plover", "heron", 0},   {"merlin", "avocet", 0},
        {"avocet", "merlin", 0}, {"heron", "merlin", 12}, {"avocet", "osprey", 12},
    };
    TBytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 251);
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Writer) + " -> " + c.Reader);
        TBound writer(std::string(VLTRA_BIN_DIR) + "/" + c.Writer + ".zph");
        TBound reader(std::string(VLTRA_BIN_DIR) + "/" + c.Reader + ".zph");
        ASSERT_NE(writer.Driver, nullptr);
        ASSERT_NE(reader.Driver, nullptr);
        const std::string path = dir.File(std::string(c.Writer) + "-" + c.Reader + ".vta");
        WriteCryptFile(path, writer.Driver, data);
        TBytes back;
        ASSERT_EQ(ReadCryptFile(path, reader.Driver, back), c.OpenResult);
        if (c.OpenResult == 0) {
            ASSERT_EQ(back.size(), data.size());
            EXPECT_NE(back, data);
        }
    }
}

} // namespace
} // namespace vltra::test
