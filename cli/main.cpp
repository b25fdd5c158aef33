// vltra-cli: the job runner, job files, free-space clearing and the settings without windows, for terminals and
// scripts. This reads the command line and runs the command it names (cli/commands/).
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "cli/command.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "engine/randompool.h"
#include "jobs/printable.h"
#include "platform/hardening.h"
#include "platform/sysinfo.h"
#ifdef VLTRA_FAULTS_FROM_ENVIRONMENT
#include "platform/faults.h"
#endif

namespace {

// The program without its last guard.
int Main(int argc, char **argv) {
    TCliArgs args;
    std::string error;
    if (!ParseCliArgs(std::vector<std::string>(argv + 1, argv + argc), args, error)) {
        std::cerr << "vltra-cli: " << PrintableName(error) << "\n" << CliTryHelp(args.Command);
        return ExitSetup;
    }
    if (args.Help) {
        std::cout << CliUsage(args.Command);
        return ExitOk;
    }
    if (args.Version) return PrintVersion();
    const TCliCommandInfo &command = *FindCliCommand(args.Command);
    if (command.OwnArguments) return command.Run(args);
    // A password on standard input leaves no terminal to answer questions on.
    if (args.PasswordFile == "-" || args.PasswordFd == 0) NoQuestions();
    InstallStopHandlers();
    if (!EnsureRandomPool()) {
        Warn("the kernel's random source cannot be read");
        return ExitSetup;
    }
    return command.Run(args);
}

} // namespace

int main(int argc, char **argv) {
#ifdef VLTRA_FAULTS_FROM_ENVIRONMENT
    platform::ArmFaultsFromEnvironment(); // a copy built for the tests only; vltra-cli itself never arms the seam
#endif
    platform::DisableCoreDumps(); // passwords must not end up in a core file
    platform::RaiseDescriptorLimit(); // a run's batch holds a source or two per file until its sync
    // The engine answers "out of memory" for a file; memory that runs out anywhere else ends the program with a
    // message instead of an abort.
    if (!platform::HeapHasRoom()) {
        std::fputs("vltra-cli: out of memory\n", stderr);
        return ExitErrors;
    }
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        ClearProgressLine();
        std::fputs("vltra-cli: out of memory\n", stderr);
        return ExitErrors;
    }
}
