// file-types install|remove: the desktop's file-type association without the window program. It takes its own
// arguments; the exit status is 0 done, 1 the association failed (the reason on the standard error), 2 a usage
// error.
#include <iostream>

#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "platform/sysinfo.h"
#include "settings/filetypes.h"

namespace {

// Paths holds everything after the command name, unparsed, while Quiet can only come from an
// option given before that name.
int FileTypes(const TCliArgs &parsed) {
    const std::vector<std::string> &args = parsed.Paths;
    const bool quiet = parsed.Quiet;
    // The parser does not act on --help after this command's name, so it is answered here.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: vltra-cli [--settings FILE] file-types install|remove\n"
                     "  install  associates .vta and .vtj files with the window program vltra of this folder\n"
                     "           (shared-mime-info package, desktop entry, icons, mimeapps.list defaults) and\n"
                     "           adds the right-click actions of the file managers present (Nautilus scripts,\n"
                     "           Thunar custom actions, a Dolphin service menu); entries of your own stay\n"
                     "  remove   takes that association away again\n";
        return ExitOk;
    }
    // The size is tested first, so args[0] is not read from an empty list. Extra words are refused
    // as well: "install --quiet" has two arguments and is a usage error.
    if (args.size() != 1 || (args[0] != "install" && args[0] != "remove")) {
        std::cerr << "vltra-cli: file-types needs install or remove\n" << CliTryHelp(TCliCommand::FileTypes);
        return ExitSetup;
    }
    const bool install = args[0] == "install";
    const TFileTypePlaces places = FileTypePlacesFromEnvironment();
    const TFileTypeOutcome outcome =
        install ? InstallFileTypes(platform::ProgramFolder(), places) : RemoveFileTypes(places);
    // The lists are printed before Ok is checked, so a failed run still shows the files, edits and
    // tools recorded in the outcome. Quiet drops these lines but not the error below.
    if (!quiet) {
        for (const std::string &file : outcome.Files)
            std::cout << (install ? "wrote " : "removed ") << file << "\n";
        for (const std::string &file : outcome.Edited)
            std::cout << "updated " << file << "\n";
        for (const std::string &kept : outcome.Kept)
            std::cout << "kept " << kept << "\n";
        for (const std::string &tool : outcome.Tools)
            std::cout << "ran " << tool << "\n";
    }
    if (!outcome.Ok) {
        std::cerr << "vltra-cli: " << outcome.Error << "\n";
        return ExitErrors;
    }
    // Finding nothing to remove counts as success: the note is printed, and the status stays
    // ExitOk.
    if (!install && outcome.Files.empty() && !quiet) std::cout << "no file type association was installed\n";
    return ExitOk;
}

} // namespace

// The final true sets OwnArguments. The parser then returns before counting paths, so the limits 0
// and -1 are not applied, and the empty usage text is not shown because CliUsage gives the general
// help instead.
const TCliCommandInfo FileTypesCommand{
    TCliCommand::FileTypes,
    "file-types",
    "  file-types install|remove register the .vta and .vtj file types with the desktop\n",
    "",
    {},
    0,
    -1,
    FileTypes,
    true,
};
