// The list of installed cipher drivers: the reports of Test Driver and Test All Drivers, and adding and removing
// drivers on a copy of the settings. Finding, testing and naming a driver file is the engine's (engine/driverfile.h).
#pragma once

#include <string>

#include "engine/driverfile.h"
#include "settings/settings.h"
#include "vltra/zeph.h"

// How a chosen driver file is listed: its bare name when it lies in the program folder (folders compared without
// regard to letter case), its full path otherwise.
std::string DriverListName(const std::string &fullPath);

// "selftest succeeded", "driver not found", "driver structure invalid", "selftest failed", else "unknown error". A
// driver the loader refused (why from TestDriverFile) is shown by the reason instead of "driver not found".
std::string DriverStatusText(int status, const std::string &why = std::string());

// Self-tests every listed driver. With failures: the numbered report under the caption "Test finished" (warning);
// without: "All drivers passed the selftest successfully." only when reportSuccess is set. Returns the failures.
int TestDriverList(const TSettings &settings, bool reportSuccess, TMessageHandler &messages);

// Test Driver: tests entry index of settings and shows the result with its driver details under the caption
// "Test Driver" (warning icon unless it passed). Returns the status.
int TestDriver(const TSettings &settings, int index, TMessageHandler &messages);
// The text that TestDriver shows; for a weak driver the key size says how many bits of key its bytes give, and the
// warning follows the details.
std::string TestDriverText(const std::string &title, const std::string &driverFile, int status,
                           const TDriverInfo &info, const std::string &why = std::string());

// A driver whose key is far weaker than its information block suggests, known by its file name.
struct TWeakDriver {
    const char *File; // the driver file's name, without folder
    const char *Name; // how the warning names it
    int KeyBits;      // the bits of key it really uses
};
// The weak driver that driverFile (a bare name or a path) is, or null: kestrel, which builds each of its three DES
// keys from the top bits of seven key bytes only (about 21 bits of key in all).
const TWeakDriver *WeakDriverOf(const std::string &driverFile);
// "kestrel protects with about 21 bits of key: use it only to read old files"; "" for a driver not known as weak.
// Reading files with such a driver needs no warning: it is what the driver is kept for.
std::string WeakDriverWarning(const std::string &driverFile);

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
