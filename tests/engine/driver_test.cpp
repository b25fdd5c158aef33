// Binding and releasing cipher drivers, with small drivers built for these tests.
#include "enginetest.h"

#include "platform/loader.h"

#include <cstring>

using namespace enginetest;

namespace {

// Binds cipher driver libraries by path, releases them again, and checks the error code, the
// returned pointer and whether the library stays loaded. A table of drivers feeds one
// parameterised test, in which refused drivers must leave as little behind as released ones. The
// tests after it look at the copied info block, at names without a folder, at two bindings of one
// library and at the texts of the error codes. Several of them use the same toy driver, so each
// must release what it bound before the next asks whether that library is loaded.
struct TBindCase {
    // File name in the folder of test drivers. The part before the first dot also becomes the
    // test's name, so it must be unique and hold just letters, digits and underscores.
    const char *Driver;
    uint32_t Error;
};

class DriverBindTest : public ::testing::TestWithParam<TBindCase> {};

TEST_P(DriverBindTest, BindsOrRefusesAndLeavesNothingLoaded) {
    const TBindCase &c = GetParam();
    const std::string path = TestDriver(c.Driver);
    // None of the cases expects 99, so a call that leaves the code unset fails the comparison
    // below.
    uint32_t error = 99;
    TCryptDriver *driver = CryptFile_CreateWorkContext(path.c_str(), &error);
    EXPECT_EQ(error, c.Error);
    if (c.Error == 0) {
        ASSERT_NE(driver, nullptr);
        EXPECT_TRUE(platform::IsLibraryLoaded(path));
        EXPECT_EQ(driver->BufferSize, 65536u);
        EXPECT_EQ(CryptFile_DestroyWorkContext(driver), 0u);
    } else {
        EXPECT_EQ(driver, nullptr);
    }
    // Reached from both branches: a bound driver was released just above, while a refused one must
    // have been unloaded by the failed call itself, since the caller got nothing to release.
    EXPECT_FALSE(platform::IsLibraryLoaded(path));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverBindTest,
                         ::testing::Values(TBindCase{"toy.zph", 0}, TBindCase{"bad_noord7.zph", 3},
                                           TBindCase{"bad_selftest.zph", 3}, TBindCase{"bad_info.zph", 3},
                                           TBindCase{"bad_block0.zph", 3}, TBindCase{"missing.zph", 2},
                                           TBindCase{"notalibrary.zph", 2}),
                         [](const auto &info) {
                             std::string name = info.param.Driver;
                             return name.substr(0, name.find('.'));
                         });

TEST(DriverBind, CopiesExactlyTheInfoBlockOfADriverWithALongerOne) {
    TBoundDriver bound(TestDriver("toy.zph"));
    ASSERT_NE(bound.Driver, nullptr);
    const TDriverInfo &info = bound.Driver->Info;
    EXPECT_EQ(info.InfoBlockSize, sizeof(TDriverInfo));
    EXPECT_STREQ(info.Description, "Toy test driver");
    EXPECT_EQ(info.BlockSize, 8);
    EXPECT_EQ(info.KeySize, 16);
    EXPECT_EQ(info.HashesKey, 0);
    EXPECT_EQ(info.InitDataSize, 8);

    // The bound entry point fills what it is asked for and nothing after it (the toy keeps 8 more bytes).
    uint8_t room[sizeof(TDriverInfo) + 16];
    // The fill shows overruns: the 16 spare bytes are more than the 8 extra ones the toy keeps, so
    // a copy of its whole block would still land inside this array.
    std::memset(room, 0xA5, sizeof room);
    const uint16_t want = sizeof(TDriverInfo);
    std::memcpy(room, &want, sizeof want);
    ASSERT_EQ(bound.Driver->GetDriverInfo(reinterpret_cast<TDriverInfo *>(room)), 0u);
    EXPECT_EQ(std::memcmp(room, &info, sizeof info), 0);
    for (size_t i = sizeof(TDriverInfo); i < sizeof room; ++i)
        EXPECT_EQ(room[i], 0xA5) << "byte " << i;
}

TEST(DriverBind, BareNameIsNotLookedUpOnTheLoaderPath) {
    // "libc.so.6" is on every loader path; a bare name is only looked for in the program and driver folders.
    uint32_t error = 99;
    EXPECT_EQ(CryptFile_CreateWorkContext("libc.so.6", &error), nullptr);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(CryptFile_CreateWorkContext(nullptr, &error), nullptr);
    EXPECT_EQ(error, 2u);
}

TEST(DriverBind, OneDriverServesSeveralBindingsAndReleases) {
    const std::string path = TestDriver("toy.zph");
    TCryptDriver *a = CryptFile_CreateWorkContext(path.c_str(), nullptr);
    TCryptDriver *b = CryptFile_CreateWorkContext(path.c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CryptFile_DestroyWorkContext(a), 0u);
    // The first release must not unload the library, because b still uses it.
    EXPECT_TRUE(platform::IsLibraryLoaded(path));
    EXPECT_EQ(CryptFile_DestroyWorkContext(b), 0u);
    EXPECT_FALSE(platform::IsLibraryLoaded(path));
}

TEST(EngineErrors, TextsOfTheTableAndUnknownCodes) {
    // Beside the known codes stand neighbours without a text, such as 22, 28 and 1099, so a
    // shifted table entry shows.
    const std::pair<int, const char *> cases[] = {
        {0, "success"},
        {3, "cryptdriver invalid"},
        {15, "wrong password, keydisk or ZEPH driver"},
        {19, "mode conflict"},
        {21, "internal error"},
        {1100, "removing failed"},
        {1109, "unrecognized format (wrong cryptdriver?)"},
        {1110, "user break"},
        {13, "unknown error"},
        {22, "unknown error"},
        {23, "file was changed after encryption"},
        {24, "damaged header extension"},
        {25, "password hardening parameters out of bounds"},
        {26, "file has no integrity tag"},
        {27, "file is not password-hardened"},
        {28, "unknown error"},
        {1099, "unknown error"},
        {1111, "source changed while it was read"},
        {1112, "too many open files"},
        {1113, "in use by another run"},
        {1114, "file name too long"},
        {-1, "unknown error"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_STREQ(EngineErrorText(code), text) << code;
}

} // namespace
