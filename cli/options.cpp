/*
 * Holds the option rows that commands share and the setters that check a value and store it in
 * TCliArgs. A row ties an option's spelling to its setter; a setter that refuses a value fills
 * error and returns false before it touches args, so the earlier value stays. Paths and names are
 * stored as typed and are resolved later by the code that uses them.
 */
#include "cli/options.h"

namespace {

bool SetHelp(TCliArgs &args, const std::string &, std::string &) {
    args.Help = true;
    return true;
}

bool SetVersion(TCliArgs &args, const std::string &, std::string &) {
    args.Version = true;
    return true;
}

bool SetPasswordFd(TCliArgs &args, const std::string &value, std::string &error) {
    // At most nine digits keeps the value at or below 999999999, which fits a 32-bit int, so stoi
    // cannot throw. Allowing digits only also refuses a sign or a space. 0 is accepted and means
    // standard input, for which main turns questions off.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        error = "--password-fd takes a descriptor number";
        return false;
    }
    args.PasswordFd = std::stoi(value);
    return true;
}

bool SetPasswordEnv(TCliArgs &args, const std::string &value, std::string &error) {
    if (value.empty()) {
        error = "--password-env takes a variable name";
        return false;
    }
    args.PasswordEnv = value;
    return true;
}

bool SetExclude(TCliArgs &args, const std::string &value, std::string &error) {
    // The mask is built from zero, so a second call replaces the earlier letters instead of adding
    // to them. "rh" gives 0x01 | 0x02 = 0x03, "rr" stays 0x01, and an empty value gives 0.
    int mask = 0;
    for (char c : value) {
        switch (c) {
        case 'r':
            mask |= 0x01;
            break;
        case 'h':
            mask |= 0x02;
            break;
        case 's':
            mask |= 0x04;
            break;
        case 'a':
            mask |= 0x20;
            break;
        default:
            error = "--exclude takes the letters r, h, s and a";
            return false;
        }
    }
    args.Exclude = mask;
    return true;
}

bool SetJobs(TCliArgs &args, const std::string &value, std::string &error) {
    // The order of the tests matters: stoi runs only on one or two digits, so it cannot throw. "0"
    // and "65" fail the range test, "100" already fails on length, and "08" passes as 8. A
    // MostJobs above 99 would need a longer length limit here.
    if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) < 1 || std::stoi(value) > MostJobs) {
        error = "--jobs takes a number of files from 1 to " + std::to_string(MostJobs);
        return false;
    }
    args.Jobs = std::stoi(value);
    return true;
}

const TCliOption HelpOption{"--help", 'h', TOptionValue::None, SetHelp, "", TOptionPlace::AnyWhere};
const TCliOption VersionOption{"--version", 'V', TOptionValue::None, SetVersion, "", TOptionPlace::AnyWhere};
const TCliOption SettingsOption{
    "--settings", 0, TOptionValue::Required, SetText<&TCliArgs::SettingsFile>, "", TOptionPlace::BeforeCommand};

// Only addresses are stored, so the array is a compile-time constant and does not depend on the
// rows being initialised first. The header's extern declarations let it name rows defined further
// down.
constexpr const TCliOption *General[] = {&HelpOption,    &VersionOption,  &QuietOption,
                                         &VerboseOption, &SettingsOption, &YesOption};

} // namespace

std::span<const TCliOption *const> GeneralOptions() {
    return General;
}

// A const object at namespace scope has internal linkage by default; the extern declaration in the
// header is what lets other sources use these rows, so a new shared row needs one too.
const TCliOption QuietOption{"--quiet",
                             'q',
                             TOptionValue::None,
                             SetSwitch<&TCliArgs::Quiet>,
                             "  -q, --quiet            print only errors\n",
                             TOptionPlace::AnyWhere};
const TCliOption VerboseOption{"--verbose",
                               'v',
                               TOptionValue::None,
                               SetSwitch<&TCliArgs::Verbose>,
                               "  -v, --verbose          one line per file (as --log-all)\n",
                               TOptionPlace::AnyWhere};
const TCliOption YesOption{
    "--yes", 0, TOptionValue::None, SetSwitch<&TCliArgs::Yes>,
    "  --yes                  answer every question Yes (All where All is offered: Overwrite All)\n"};

// "-" is stored like a file name; main checks for it to turn questions off, and PasswordSourceOf
// changes it to descriptor 0.
const TCliOption PasswordFileOption{
    "--password-file", 0, TOptionValue::Required, SetText<&TCliArgs::PasswordFile>,
    "  --password-file FILE   the password as typed into a password box (first line, \"\\xx\" escapes, at\n"
    "                         most 32,000 characters); FILE may be a named pipe or <(command); FILE -\n"
    "                         reads the first line of standard input (no questions are then asked)\n"};
const TCliOption PasswordFdOption{"--password-fd", 0, TOptionValue::Required, SetPasswordFd,
                                  "  --password-fd N        the same, read from the open file descriptor N\n"};
const TCliOption PasswordEnvOption{
    "--password-env", 0, TOptionValue::Required, SetPasswordEnv,
    "  --password-env NAME    the same, from the environment variable NAME (weaker: other processes of the\n"
    "                         same user can read a process's environment)\n"};
const TCliOption KeyFileOption{"--key-file", 0, TOptionValue::Required, SetText<&TCliArgs::KeyFile>,
                               "  --key-file FILE        the file's raw bytes are the key (1 to 32768 bytes)\n"};
const TCliOption DriverOption{
    "--driver", 0, TOptionValue::Required, SetText<&TCliArgs::Driver>,
    "  --driver NAME|FILE     cipher driver (default: the settings' active driver); a bare name, with or\n"
    "                         without .zph, is looked up in the program folder, then the installed driver\n"
    "                         folder; a name with a / is a path\n"};
const TCliOption RequireTagOption{"--require-tag", 0, TOptionValue::None, SetSwitch<&TCliArgs::RequireTag>,
                                  "  --require-tag          refuse files without an integrity tag\n"};

const TCliOption ExcludeOption{
    "--exclude", 0, TOptionValue::Required, SetExclude,
    "  --exclude LETTERS      any of r h s a: files with those attributes are left out of folder searches\n"};
const TCliOption LogAllOption{"--log-all", 0, TOptionValue::None, SetSwitch<&TCliArgs::LogAll>,
                              "  --log-all              report every file, not only failures\n"};
const TCliOption SaveJobOption{"--save-job", 0, TOptionValue::Required, SetText<&TCliArgs::SaveJob>,
                               "  --save-job FILE        append the finished job to a job file\n"};
// The 8 in the help text concerns the default; an explicit N may go up to MostJobs, which SetJobs
// enforces.
const TCliOption JobsOption{
    "--jobs", 'j', TOptionValue::Required, SetJobs,
    "  -j, --jobs N           files worked on at once (default: the processors up to 8, one on a\n"
    "                         rotational disk; the settings' Workers when it names a number)\n"};
const TCliOption ReportOption{"--report", 0, TOptionValue::Required, SetText<&TCliArgs::Report>,
                              "  --report FILE          save the report\n"};
