// A driver file that others could change is never loaded, whichever way it is reached: the settings' driver check,
// the driver list's title and self test, and the engine's binding.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "common/acltools.h"
#include "engine/driverfile.h"
#include "engine/engine.h"
#include "settings/driverlist.h"
#include "settings/settings.h"
#include "settings/testsupport.h"

TEST(DriverTrust, RefusedEverywhereWithTheReason) {
    TTempFolder top;
    const std::string open = top / "open", driver = open + "/good.zph";
    std::filesystem::create_directory(open);
    std::filesystem::copy_file(SETTINGS_FAKE_DRIVER_DIR "good.zph", driver);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);

    EXPECT_EQ(GetDriverTitle(driver), "");
    TDriverInfo info;
    EXPECT_EQ(TestDriverFile(driver, info), DriverNotFound);
    uint32_t error = 0;
    EXPECT_EQ(CryptFile_CreateWorkContext(driver.c_str(), &error), nullptr);
    EXPECT_EQ(error, uint32_t(CRYPTFILE_ERR_DRIVER_NOT_FOUND));

    WriteWholeFile(top / "VLTRA.INI", "[ZEPH_Drivers]\nNumOfDrivers=1\nDriver#1=" + driver + "\n");
    TSettings settings;
    TRecordingMessages messages;
    LoadSettings(settings, top / "VLTRA.INI", TSettingsEnvironment{}, messages);
    EXPECT_EQ(settings.NumOfDrivers, 0);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Caption, "Startup Conflict");
    EXPECT_EQ(messages.Shown[0].Text, driver + " - driver loading error.\r\nrefused to load " + driver + ": " + open +
                                          " is writable by everyone.");

    // The same file in a folder of its own loads.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    EXPECT_EQ(GetDriverTitle(driver), "Fake Cipher");
}

// A driver that another account may write through its access ACL is refused the same way, and every place that
// reports the failed load gives the loader's reason instead of "driver not found"; the C API keeps its code.
TEST(DriverTrust, AnAclWriterIsRefusedAndNamedWhereverTheLoadFails) {
    TTempFolder top;
    const std::string driver = top / "good.zph";
    std::filesystem::copy_file(SETTINGS_FAKE_DRIVER_DIR "good.zph", driver);
    ASSERT_EQ(chmod(driver.c_str(), 0644), 0);
    ASSERT_TRUE(vtest::SetAcl(driver, "u:nobody:rw"));
    const std::string reason =
        "refused to load " + driver + ": " + driver + " is writable by user nobody through its ACL";

    EXPECT_EQ(GetDriverTitle(driver), "");
    uint32_t error = 0;
    std::string why;
    EXPECT_EQ(BindDriverFile(driver, error, why), nullptr);
    EXPECT_EQ(error, uint32_t(CRYPTFILE_ERR_DRIVER_NOT_FOUND));
    EXPECT_EQ(DriverLoadErrorText(int(error), why), reason);
    EXPECT_EQ(CryptFile_CreateWorkContext(driver.c_str(), &error), nullptr);
    EXPECT_EQ(error, uint32_t(CRYPTFILE_ERR_DRIVER_NOT_FOUND));

    TSettings settings;
    settings.NumOfDrivers = 1;
    settings.Driver[0] = driver;
    settings.DriverTitle[0] = "Fake Cipher";
    TRecordingMessages messages;
    EXPECT_EQ(TestDriver(settings, 0, messages), DriverNotFound);
    EXPECT_EQ(TestDriverList(settings, true, messages), 1);
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[0].Text, "\"Fake Cipher\" (" + driver + ") : " + reason);
    EXPECT_NE(messages.Shown[1].Text.find("\r\n1. \"Fake Cipher\" (" + driver + ") : " + reason + "\r\n"),
              std::string::npos)
        << messages.Shown[1].Text;

    // Without the entry it loads.
    ASSERT_EQ(system(("setfacl -b " + vtest::Quoted(driver)).c_str()), 0);
    EXPECT_EQ(GetDriverTitle(driver), "Fake Cipher");
}
