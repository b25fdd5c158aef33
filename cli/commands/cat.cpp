// cat: decrypts one file to standard output, writing nothing to disk.
#include <cstdio>

#include "app/work.h"
#include "cli/commands/commands.h"
#include "cli/commands/reader.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "engine/engine.h"

namespace {

const TCliOption ForceOption{"--force", 0, TOptionValue::None, SetSwitch<&TCliArgs::Force>,
                             "  --force                write to a terminal too\n"};

constexpr const TCliOption *CatOptions[] = {&PasswordFileOption, &PasswordFdOption, &PasswordEnvOption, &KeyFileOption,
                                            &DriverOption,       &RequireTagOption, &ForceOption};

// Streams the decrypted data to standard output as it is read, then sorts out the result. The
// order of the checks matters: a failed write is reported before r is looked at, so the input file
// isn't blamed for an output that could not be written.
int Cat(const TCliArgs &args) {
    if (StdoutIsTerminal() && !args.Force) {
        Warn("standard output is a terminal: redirect it, or give --force to show the data there");
        return ExitSetup;
    }
    TReader reader;
    // A stop request while the reader opens is reported as stopped, not as a setup failure.
    if (!reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    TStoredFileFacts facts;
    bool writeFailed = false;
    const int r = reader.Read(AgainstCurrentFolder(args.Paths[0]), facts, [&](const uint8_t *data, size_t size) {
        if (StopRequested()) return false;
        // The flag outlives the callback, so a short write can be told from a stop request, which
        // also returns false.
        writeFailed = std::fwrite(data, 1, size, stdout) != size;
        return !writeFailed;
    });
    // Standard output is buffered, so the last bytes may fail only here, for example on a full
    // disk; without this test a cut-off output would end with ExitOk.
    if (std::fflush(stdout) != 0) writeFailed = true;
    if (writeFailed) {
        Warn("can't write to standard output");
        return ExitErrors;
    }
    if (r == FileErrCrc32) {
        Warn(args.Paths[0] + ": CRC32 error: the data written is damaged");
        return ExitErrors;
    }
    // The verdict comes at the end: what has gone out already was changed by someone.
    if (r == EngineChanged) {
        Warn(args.Paths[0] + ": " + EngineErrorText(r) + ": the data already written are not to be trusted");
        return ExitErrors;
    }
    if (r != 0) {
        // A read ended by a stop request gets the stop status without an error message. If the
        // read completed with 0, a late request no longer changes the result.
        if (StopRequested()) return ExitStopped;
        Warn(args.Paths[0] + ": " + EngineErrorText(r));
        return ExitErrors;
    }
    return ExitOk;
}

} // namespace

// The path limits of 1 and 1 are what let Cat use args.Paths[0] without a check.
const TCliCommandInfo CatCommand{
    TCliCommand::Cat,
    "cat",
    "  cat FILE.vta              decrypt one file to standard output\n",
    "usage: vltra-cli [--settings FILE] cat [OPTIONS] FILE.vta\n"
    "Decrypts one file to standard output, writing nothing to disk. The integrity tag's\n"
    "verdict comes after the data: a file changed after encryption, or a CRC-32\n"
    "mismatch, gives exit status 1, and what was written is not to be trusted.\n",
    CatOptions,
    1,
    1,
    Cat,
};
