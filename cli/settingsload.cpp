/*
 * Finds the settings file of a run and loads it, with the temporary and current folders as its
 * environment. Journals of earlier work are settled first, under the same settings file name, and
 * the wipe recovery lines are shown as warnings.
 */
#include "cli/settingsload.h"

#include "app/work.h"
#include "cli/output.h"
#include "fileproc/wipejournal.h"
#include "jobs/slackjournal.h"
#include "platform/fsops.h"

std::string CliSettingsFile(const TCliArgs &args) {
    // An empty --settings value counts as not given.
    return args.SettingsFile.empty() ? SettingsFileName() : AgainstCurrentFolder(args.SettingsFile);
}

void SettleEarlierWork(const std::string &settingsFile) {
    StartSlackJournals(settingsFile);
    for (const std::string &line : WipeRecoveryReport(StartWipeJournals(settingsFile)))
        Warn(line);
}

void LoadCliSettings(const TCliArgs &args, TSettings &settings, TMessageHandler &messages) {
    TSettingsEnvironment env;
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    const std::string file = CliSettingsFile(args);
    SettleEarlierWork(file);
    LoadSettings(settings, file, env, messages);
}
