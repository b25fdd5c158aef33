/*
 * Turns the argument list into one TCliArgs record and builds the usage and error texts, driven by
 * the option tables the commands supply. ParseCliArgs reads from left to right: until a command
 * name is found only general options that may stand there are accepted, afterwards the general
 * table is searched first and the command's own table second. A matching row stores its value in
 * the record through its Set function. Checks between options and the path count come after the
 * loop, so help, version and a command with its own arguments return before them.
 */
#include "cli/cliargs.h"

#include "cli/command.h"
#include "cli/commands/commands.h"
#include "cli/options.h"

#include <optional>

namespace {

// Lookups by name, by id and by option walk this array, so a command left out of it can neither be
// typed nor get its own help.
constexpr const TCliCommandInfo *Commands[] = {
    &EncryptCommand,     &DecryptCommand,       &WipeCommand,      &DeslackCommand, &ClearFreeSpaceCommand,
    &RunJobCommand,      &VerifyCommand,        &CatCommand,       &InfoCommand,    &DerivePasswordCommand,
    &TestDriversCommand, &CreateKeyDiskCommand, &FileTypesCommand,
};

const TCliCommandInfo *CommandNamed(const std::string &name) {
    for (const TCliCommandInfo *item : Commands)
        if (name == item->Name) return item;
    return nullptr;
}

// The row of table named name ("--target") or, for a name of one letter ("-q"), with that short form.
const TCliOption *Row(std::span<const TCliOption *const> table, const std::string &name) {
    // A short form is compared with its dash still on, so name[1] is the letter. A row whose Short
    // is 0 is found by its full name only.
    for (const TCliOption *row : table)
        if (name == row->Name || (name.size() == 2 && row->Short != 0 && name[1] == row->Short)) return row;
    return nullptr;
}

// Meant for rows of the general table; rows of a command's own table are not asked for their
// place.
bool Taken(const TCliOption *row, TOptionPlace place) {
    return row->Place == TOptionPlace::AnyWhere || row->Place == place;
}

// Whether any command takes the option: refused as not applying (or standing before the command) rather than
// unknown.
bool AnyCommandTakes(const std::string &name) {
    // This only picks the wording of an error. Misplaced general options don't get here, since
    // take finds and refuses them earlier.
    for (const TCliCommandInfo *item : Commands)
        if (Row(item->Options, name)) return true;
    return false;
}

// A negative MaxPaths removes the upper limit. With limits 1 and 1, two paths fail on 2 <= 1 and
// get the "exactly one path" message; with 1 and -1, a count of 0 fails on 0 >= 1 and gets "no
// path given".
bool CountPaths(const TCliCommandInfo &item, size_t count, std::string &error) {
    const auto n = static_cast<int>(count);
    if (n >= item.MinPaths && (item.MaxPaths < 0 || n <= item.MaxPaths)) return true;
    if (item.MaxPaths == 0)
        error = std::string(item.Name) + " takes no path";
    else if (item.MinPaths == 1 && item.MaxPaths == 1)
        error = "this command takes exactly one path";
    else
        error = "no path given";
    return false;
}

} // namespace

std::span<const TCliCommandInfo *const> CliCommands() {
    return Commands;
}

const TCliCommandInfo *FindCliCommand(TCliCommand id) {
    for (const TCliCommandInfo *item : Commands)
        if (item->Id == id) return item;
    return nullptr;
}

std::string CliTryHelp(TCliCommand command) {
    const TCliCommandInfo *item = FindCliCommand(command);
    // An id without a row drops the name, which leaves the general "Try 'vltra-cli --help'."
    return std::string("Try 'vltra-cli ") + (item ? std::string(item->Name) + " " : "") + "--help'.\n";
}

const char *CliCommandName(TCliCommand command) {
    const TCliCommandInfo *item = FindCliCommand(command);
    return item ? item->Name : "";
}

std::string CliUsage(TCliCommand command) {
    const std::string tail = "Run \"man vltra-cli\" for the details, the exit statuses and examples.\n";
    const TCliCommandInfo *item = FindCliCommand(command);
    // A command with its own arguments answers --help itself, so here it gets the general text, as
    // an unknown id does.
    if (item && !item->OwnArguments) {
        std::string text = item->Usage;
        if (!item->Options.empty()) text += "options:\n";
        for (const TCliOption *row : item->Options)
            text += row->Help;
        return text + tail;
    }
    std::string text = "usage: vltra-cli [--settings FILE] COMMAND [OPTIONS] ARGUMENTS\n"
                       "commands:\n";
    for (const TCliCommandInfo *each : Commands)
        text += each->Listing;
    return text +
           "options:\n"
           "  --settings FILE          the settings file (before the command)\n"
           "  -h, --help               this text; after a command, that command's options\n"
           "  -V, --version            program, engine and format versions\n"
           "exit status: 0 every file processed, 1 a file failed or was not processed, 2 usage or setup\n"
           "failure, 130 stopped\n" +
           tail;
}

// After a false return, out keeps what was read up to the error; Command is already set if its
// name came first, so a caller can still point to that command's help.
bool ParseCliArgs(const std::vector<std::string> &args, TCliArgs &out, std::string &error) {
    out = TCliArgs{};
    const TCliCommandInfo *item = nullptr;
    bool endOfOptions = false;
    size_t i = 0;
    // One option, "--name" or "-x", with the value that came after "=": a row that wants a value and got none takes
    // the next argument.
    auto take = [&](const std::string &name, const std::optional<std::string> &attached) {
        const TOptionPlace place = item ? TOptionPlace::AfterCommand : TOptionPlace::BeforeCommand;
        // The general table wins over a command's row of the same name, and a general option in
        // the wrong place ends in an error instead of falling through to the command's table.
        const TCliOption *row = Row(GeneralOptions(), name);
        if (row && !Taken(row, place)) {
            error = item ? name + " goes before the command" : "option " + name + " before the command";
            return false;
        }
        if (!row && item) row = Row(item->Options, name);
        if (!row) {
            // "--force cat x" ends with "before the command", because cat takes the option but no
            // command has been named yet.
            error = !AnyCommandTakes(name) ? "unknown option " + name
                    : item                 ? "option " + name + " does not apply to this command"
                                           : "option " + name + " before the command";
            return false;
        }
        std::string value;
        // "--name=" attaches an empty value, which is not the same as no value: a Required row
        // then receives "" and leaves the next argument alone.
        if (attached) {
            if (row->Value == TOptionValue::None) {
                error = name + " takes no value";
                return false;
            }
            value = *attached;
        } else if (row->Value == TOptionValue::Required) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // This advances the loop's own index, so the value isn't read again as an option or
            // path. It is taken whatever it looks like, even with a leading dash.
            value = args[++i];
        }
        return row->Set(out, value, error);
    };
    for (; i < args.size(); ++i) {
        const std::string &a = args[i];
        // An empty argument and a lone "-" count as words, so they become a command name or a
        // path, never an option.
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            if (item) {
                out.Paths.push_back(a);
                continue;
            }
            item = CommandNamed(a);
            // A command that takes its own arguments is not one after "--" (it would be a path).
            if (!item || (item->OwnArguments && endOfOptions)) {
                error = "unknown command \"" + a + "\"";
                return false;
            }
            out.Command = item->Id;
            if (item->OwnArguments) {
                // Its own arguments, as they are; the general options before it stand.
                out.Paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
                // Returning here skips the checks after the loop, so the command has to check its
                // own arguments, including their number and a --help among them.
                return true;
            }
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        // "--name=VALUE" carries its value; "-qv" is "-q -v".
        if (a.rfind("--", 0) == 0) {
            // The split is at the first "=", so "--name=a=b" gives the value "a=b".
            const size_t eq = a.find('=');
            if (!take(a.substr(0, eq), eq == std::string::npos ? std::nullopt : std::optional(a.substr(eq + 1))))
                return false;
        } else {
            for (size_t k = 1; k < a.size(); ++k) {
                const std::string name = std::string("-") + a[k];
                // This lookup only finds out whether the letter wants a value; take searches again
                // and reports unknown or misplaced letters. In "-qj4" the q is handled alone and j
                // gets "4"; in "-j 4" the letter is last, so take fetches the next argument.
                const TCliOption *row = Row(GeneralOptions(), name);
                if (!row && item) row = Row(item->Options, name);
                // "-j4": a letter that takes a value takes the rest of the argument.
                if (row && row->Value == TOptionValue::Required && k + 1 < a.size()) {
                    if (!take(name, a.substr(k + 1))) return false;
                    break;
                }
                if (!take(name, std::nullopt)) return false;
            }
        }
        // Help and version end the reading: nothing after them is checked.
        if (out.Help || out.Version) return true;
    }
    // Reached when the line held nothing but options; --help and --version have returned by now
    // and so work without a command.
    if (!item) {
        error = "no command";
        return false;
    }
    // Counts the password sources given. Descriptor 0 is a valid choice, so -1 marks "not given"
    // and the test is >= 0: --password-fd 0 together with a key file makes 2 and is refused.
    if (int(!out.PasswordFile.empty()) + int(!out.KeyFile.empty()) + int(out.PasswordFd >= 0) +
            int(!out.PasswordEnv.empty()) >
        1) {
        error = "--password-file, --password-fd, --password-env and --key-file exclude each other";
        return false;
    }
    if (out.Quiet && out.Verbose) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    return CountPaths(*item, out.Paths.size(), error);
}
