// test-drivers: the self test of every driver of the settings' list.
#include <iostream>

#include "cli/asker.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/settingsload.h"
#include "engine/driverfile.h"
#include "jobs/printable.h"
#include "settings/driverlist.h"

namespace {

// Tests the drivers in the order of the list and goes on after a failure, so that each one gets
// its line. No password is needed.
int TestDrivers(const TCliArgs &args) {
    TCliMessages messages(false);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    int failures = 0;
    for (int i = 0; i < settings.NumOfDrivers; ++i) {
        TDriverInfo info{};
        std::string why;
        // Anything but DriverSelfTestSucceeded counts as a failure, a driver that cannot be loaded
        // included; why adds the reason to the status text.
        int status = TestDriverFile(settings.Driver[i], info, &why);
        if (status != DriverSelfTestSucceeded) ++failures;
        std::cout << PrintableName(settings.Driver[i]) << ": "
                  << (settings.DriverTitle[i].empty() ? "" : PrintableName(settings.DriverTitle[i]) + ": ")
                  << PrintableName(DriverStatusText(status, why)) << std::endl;
    }
    if (settings.NumOfDrivers == 0) std::cout << "no drivers listed" << std::endl;
    // The whole "or" is the condition of the choice: an empty list gives ExitErrors too, since
    // nothing was tested.
    return failures > 0 || settings.NumOfDrivers == 0 ? ExitErrors : ExitOk;
}

} // namespace

const TCliCommandInfo TestDriversCommand{
    TCliCommand::TestDrivers,
    "test-drivers",
    "  test-drivers              self-test the settings' drivers\n",
    "usage: vltra-cli [--settings FILE] test-drivers\n"
    "Self-tests every driver of the settings' list.\n",
    {},
    0,
    0,
    TestDrivers,
};
