// verify: decrypts to nowhere and checks password, format and CRC-32; one line per file.
#include <iostream>

#include "app/work.h"
#include "cli/commands/commands.h"
#include "cli/commands/reader.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "engine/engine.h"
#include "jobs/printable.h"

namespace {

constexpr const TCliOption *VerifyOptions[] = {&PasswordFileOption, &PasswordFdOption, &PasswordEnvOption,
                                               &KeyFileOption,      &DriverOption,     &RequireTagOption,
                                               &QuietOption,        &VerboseOption};

// One reader serves all the files, so the settings, the driver and the password are taken once,
// before the first file. A file that fails does not keep the next ones from being checked.
int Verify(const TCliArgs &args) {
    TReader reader;
    if (!reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    int status = ExitOk;
    for (const std::string &p : args.Paths) {
        TStoredFileFacts facts;
        // With an empty sink the file is still read to its end, which the checks need, but the
        // decrypted data goes nowhere.
        const int r = reader.Read(AgainstCurrentFolder(p), facts, {});
        // Failures are reported even with --quiet, which drops only the ok lines. The status stays
        // ExitErrors when later files are good.
        if (r != 0) {
            Warn(p + ": " + EngineErrorText(r));
            status = ExitErrors;
        } else if (!args.Quiet) {
            std::cout << PrintableName(p) << ": ok (" << VerifiedText(facts) << ")" << std::endl;
        }
    }
    return status;
}

} // namespace

const TCliCommandInfo VerifyCommand{
    TCliCommand::Verify,
    "verify",
    "  verify FILE.vta...        check password, format, integrity tag and CRC-32, writing nothing\n",
    "usage: vltra-cli [--settings FILE] verify [OPTIONS] FILE.vta...\n"
    "Decrypts to nowhere and checks password, format, integrity tag and CRC-32; one line\n"
    "per file (a file without a tag is read, but its changes cannot be detected).\n"
    "Nothing is written. Exit status 0 when every file is good, 1 otherwise.\n",
    VerifyOptions,
    1,
    -1,
    Verify,
};
