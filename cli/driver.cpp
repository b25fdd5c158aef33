#include "cli/driver.h"

#include "app/work.h"

std::string CliDriverFile(const std::string &driver) {
    if (driver.find('/') != std::string::npos) return AgainstCurrentFolder(driver);
    const std::string ext = ".zph";
    if (driver.size() >= ext.size() && driver.compare(driver.size() - ext.size(), ext.size(), ext) == 0) return driver;
    return driver + ext;
}
