// One command of vltra-cli as data: its name, its usage, the table of the options it takes and the function that
// runs it. The parser (cli/cliargs.cpp) and the help read the tables; main only looks the command up and runs it.
#pragma once

#include <span>
#include <string>

#include "cli/cliargs.h"

// Whether an option takes a value.
enum class TOptionValue {
    None,     // a switch
    Required, // "--name VALUE" or "--name=VALUE"
    Inline,   // only as "--name=VALUE"; "--name" alone is the switch (--rename)
};

// Where an option of the general table may stand.
enum class TOptionPlace { AnyWhere, BeforeCommand, AfterCommand };

// One row of an argument table. Set records what the option says in the arguments (value is "" for a switch, and
// for an Inline option given without one); it returns false with a message for a value it does not take.
struct TCliOption {
    const char *Name; // "--target"
    char Short;       // 'q' for -q; 0 for none
    TOptionValue Value;
    bool (*Set)(TCliArgs &args, const std::string &value, std::string &error);
    const char *Help; // its lines of the usage text, "" for none (shown with the row before it)
    TOptionPlace Place = TOptionPlace::AfterCommand; // rows of the general table only
};

struct TCliCommandInfo {
    TCliCommand Id;
    const char *Name;                           // as typed: "encrypt", "run-job"
    const char *Listing;                        // its line in the list of commands
    const char *Usage;                          // the head of its help: the usage line and what it does
    std::span<const TCliOption *const> Options; // the options it takes, in the order its help lists them
    int MinPaths, MaxPaths;                     // MaxPaths -1: any number
    int (*Run)(const TCliArgs &args);           // the exit status
    bool OwnArguments = false; // takes the arguments after its name as they are (in Paths) and runs plain: no
                               // stop handlers, no random pool
};

// Every command, in the order the help lists them.
std::span<const TCliCommandInfo *const> CliCommands();
const TCliCommandInfo *FindCliCommand(TCliCommand id);
