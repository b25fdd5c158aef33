// The window program's command line: a few switches, then the objects (files and folders) to work on.
//
//   vltra [--encrypt | --decrypt | --wipe] [--] [OBJECT...]
//
// Every argument that is not a switch is an object; "--" ends the switches, so that a file named like one stays an
// object. Without an operation switch the objects go to the decision dialog (a single ".vtj" runs as a job file);
// with one they go straight to that operation. --help and --version print and end the program; any other argument
// that starts with "-" before "--" is a usage error.
#pragma once

#include <string>
#include <vector>

enum class TProgramStart {
    Window,    // open the main window with Decision and Objects
    Help,      // print ProgramUsage() and end
    Version,   // print the version and end
    UsageError // print Error (one line) and end with status 2
};

struct TProgramArgs {
    TProgramStart Start = TProgramStart::Window;
    // The operation a switch asked for, numbered as the decision dialog's choices: 0 encrypt, 1 decrypt, 2 wipe;
    // -1 when none was given (the decision dialog asks).
    int Decision = -1;
    std::vector<std::string> Objects; // as given, in order
    std::string Error;                // with UsageError: what is wrong, one line without the program's name
    std::string Offending;            // with UsageError: the argument it is about
};

// Parses argv[1..]. Stops at the first usage error, --help or --version.
TProgramArgs ParseProgramArgs(const std::vector<std::string> &args);

// The text of --help.
std::string ProgramUsage();
