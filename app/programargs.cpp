/*
 * Turns the arguments into one record in a single pass from left to right. Help, version and
 * errors return at once, and what was gathered before them stays in the record, so a caller has to
 * look at Start before it uses Decision or Objects.
 */
#include "app/programargs.h"

TProgramArgs ParseProgramArgs(const std::vector<std::string> &args) {
    TProgramArgs out;
    bool objectsOnly = false;
    for (const std::string &a : args) {
        // A lone "-" and an empty argument are too short to be switches and count as objects.
        if (objectsOnly || a.size() < 2 || a[0] != '-') {
            out.Objects.push_back(a);
            continue;
        }
        if (a == "--") {
            // From here on even "--help" or a second "--" is an object.
            objectsOnly = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            out.Start = TProgramStart::Help;
            return out;
        }
        if (a == "--version" || a == "-V") {
            out.Start = TProgramStart::Version;
            return out;
        }
        const int decision = a == "--encrypt" ? 0 : a == "--decrypt" ? 1 : a == "--wipe" ? 2 : -1;
        // Repeating the same switch is allowed. With "--encrypt --wipe", Decision is 0 when 2
        // arrives, so the second switch becomes Offending.
        if (decision < 0 || (out.Decision >= 0 && out.Decision != decision)) {
            out.Start = TProgramStart::UsageError;
            out.Offending = a;
            out.Error = decision < 0 ? "unknown option \"" + a +
                                           "\" (a file whose name begins with \"-\" goes after \"--\"); try "
                                           "\"vltra --help\""
                                     : "--encrypt, --decrypt and --wipe exclude each other";
            return out;
        }
        out.Decision = decision;
    }
    return out;
}

std::string ProgramUsage() {
    // ParseProgramArgs matches its switches separately, so a change to them has to be made here
    // too.
    return "usage: vltra [--encrypt | --decrypt | --wipe] [--] [FILE | FOLDER]...\n"
           "Opens the Vaultara window. Files and folders named are handed to it: without a switch it asks\n"
           "whether to encrypt, decrypt or wipe them (a single .vtj file is run as a job file); with a switch\n"
           "it goes straight to that operation, and without files it lets you choose them.\n"
           "  --encrypt      encrypt the files and folders named\n"
           "  --decrypt      decrypt them\n"
           "  --wipe         wipe them\n"
           "  --             every later argument is a file or folder, also one that begins with \"-\"\n"
           "  -h, --help     this text\n"
           "  -V, --version  the program's version\n"
           "The window library's own options (-platform, -style, ...) are accepted before \"--\".\n"
           "vltra-cli does the same work without windows; see vltra(1) and vltra-cli(1).\n";
}
