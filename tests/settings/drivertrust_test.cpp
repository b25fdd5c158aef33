// A driver file that others could change is never loaded, whichever way it is reached: the settings' driver check,
// the driver list's title and self test, and the engine's binding.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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
