// The settings of a vltra-cli run: the file --settings names or the usual one, read after the work that a killed
// run left begun has been settled.
#pragma once

#include <string>

#include "cli/cliargs.h"
#include "settings/messages.h"
#include "settings/settings.h"

// The settings file of the run: --settings (taken against the current folder) or SettingsFileName().
std::string CliSettingsFile(const TCliArgs &args);
// Settles what a killed run left begun, before any work: a slack clearing is undone, a wipe is finished (a file that
// stays partly wiped is named).
void SettleEarlierWork(const std::string &settingsFile);
// SettleEarlierWork, then the settings; messages shows what the driver check at load finds.
void LoadCliSettings(const TCliArgs &args, TSettings &settings, TMessageHandler &messages);
