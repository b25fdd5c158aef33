/*
 * Turns the driver name a user typed into a file name and checks that a bare name resolves to an
 * existing file. The check uses the same conversion before it asks the resolver, so both agree on
 * the suffix.
 */
#include "cli/driver.h"

#include <vector>

#include "app/work.h"
#include "cli/output.h"
#include "engine/driverfile.h"
#include "platform/fsops.h"

std::string CliDriverFile(const std::string &driver) {
    if (driver.find('/') != std::string::npos) return AgainstCurrentFolder(driver);
    const std::string ext = ".zph";
    // The length test comes first: for "ab" the subtraction would wrap round and compare would
    // throw.
    if (driver.size() >= ext.size() && driver.compare(driver.size() - ext.size(), ext.size(), ext) == 0) return driver;
    return driver + ext;
}

bool DriverNameInstalled(const std::string &driver) {
    // A path is the user's own file: loading it says what is wrong with it.
    if (driver.find('/') != std::string::npos || platform::FileExists(ResolveDriverFile(CliDriverFile(driver))))
        return true;
    const std::vector<std::string> installed = InstalledDriverNames();
    std::string names;
    for (const std::string &name : installed)
        names += (names.empty() ? "" : ", ") + name;
    Warn("no driver named \"" + driver + "\" is installed" +
         (installed.empty() ? "; no driver is installed" : " (installed: " + names + ")"));
    return false;
}
