// The rows of the argument tables that more than one command shares, and the general table that every command takes.
#pragma once

#include <span>

#include "cli/command.h"

// The general table: --help, --version, --quiet, --verbose anywhere, --settings before the command, --yes after it.
std::span<const TCliOption *const> GeneralOptions();

extern const TCliOption QuietOption, VerboseOption, YesOption;
// --password-file, --password-fd, --password-env, --key-file.
extern const TCliOption PasswordFileOption, PasswordFdOption, PasswordEnvOption, KeyFileOption;
extern const TCliOption DriverOption;
// --require-tag: the commands that read encrypted files refuse those without an integrity tag.
extern const TCliOption RequireTagOption;
// The options of a run over a selection: --exclude, --log-all, --save-job, --report, --jobs.
extern const TCliOption ExcludeOption, LogAllOption, SaveJobOption, ReportOption, JobsOption;
// The most files a run may work on at once.
inline constexpr int MostJobs = 64;

// A row's Set for an option whose value is a path or a name kept as it is.
template <std::string TCliArgs::*Field> bool SetText(TCliArgs &args, const std::string &value, std::string &) {
    args.*Field = value;
    return true;
}
// A row's Set for a switch.
template <bool TCliArgs::*Field> bool SetSwitch(TCliArgs &args, const std::string &, std::string &) {
    args.*Field = true;
    return true;
}
