// The list of installed cipher drivers: where driver files are found, their self test, the reports of Test Driver
// and Test All Drivers, and adding and removing drivers on a copy of the settings. Every query loads the driver
// file and unloads it again; nothing stays loaded.
#pragma once

#include <string>

#include "settings/settings.h"
#include "vltra/zeph.h"

// Self-test status of a driver file.
enum : int {
    DriverSelfTestSucceeded = 0,
    DriverNotFound = 1,
    DriverStructureInvalid = 2,
    DriverSelfTestFailed = 3,
};

// Folders that bare driver names are looked up in: the program folder first, then the installed driver folder.
// Defaults: the folder of the running program and the install folder; tests point them elsewhere ("" = none).
void SetDriverFolders(const std::string &programFolder, const std::string &installFolder);
std::string DriverProgramFolder(); // with a trailing "/"

// The full path of a listed driver: a name with a "/" is taken as it is; a bare name is the first existing file
// of that name in the program folder, then the install folder; when none exists, the program folder's path.
std::string ResolveDriverFile(const std::string &driverFile);
// How a chosen driver file is listed: its bare name when it lies in the program folder (folders compared without
// regard to letter case), its full path otherwise.
std::string DriverListName(const std::string &fullPath);

// Loads the file, binds ordinals 1 and 2, reads the information block (sizeof(TDriverInfo) bytes) and, when that
// call succeeds, runs the self test on a scratch context. A failing information call gives DriverStructureInvalid.
int TestDriverFile(const std::string &driverFile, TDriverInfo &info);
// "selftest succeeded", "driver not found", "driver structure invalid", "selftest failed", else "unknown error".
std::string DriverStatusText(int status);

// Self-tests every listed driver. With failures: the numbered report under the caption "Test finished" (warning);
// without: "All drivers passed the selftest successfully." only when reportSuccess is set. Returns the failures.
int TestDriverList(const TSettings &settings, bool reportSuccess, TMessageHandler &messages);

// Test Driver: tests entry index of settings and shows the result with its driver details under the caption
// "Test Driver" (warning icon unless it passed). Returns the status.
int TestDriver(const TSettings &settings, int index, TMessageHandler &messages);
// The text that TestDriver shows.
std::string TestDriverText(const std::string &title, const std::string &driverFile, int status,
                           const TDriverInfo &info);

// Add Driver, step 1: false, with "The list is full! ..." shown, when the list holds MaxDrivers already. Call it
// before the file dialog opens.
bool CanAddDriver(const TSettings &settings, TMessageHandler &messages);
// Add Driver after the file dialog: reads the chosen file's title (error message when it is not a valid driver),
// asks about an equal title already listed, then appends title and list name to settings. Returns the new entry's
// index, or -1 when nothing was added.
int AddDriver(TSettings &settings, const std::string &chosenFile, TMessageHandler &messages);
// Removes entry index; later entries move up, NumOfDrivers shrinks, the freed last entry is emptied.
// ActiveDriverIndex is not touched (the options dialog stores the selected entry itself).
void RemoveDriver(TSettings &settings, int index);
