// info: what each file is; with a password also what verify says.
#include <cstdio>
#include <iostream>

#include "app/work.h"
#include "cli/commands/commands.h"
#include "cli/commands/reader.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/terminal.h"
#include "engine/cryptinfo.h"
#include "engine/engine.h"
#include "engine/textfuncs.h"
#include "jobs/printable.h"

namespace {

constexpr const TCliOption *InfoOptions[] = {&PasswordFileOption, &PasswordFdOption, &PasswordEnvOption,
                                             &KeyFileOption,      &DriverOption,     &RequireTagOption};

// What the header's extension area carries: the integrity tag, password hardening, or why it cannot be read.
std::string ProtectionText(const TCryptFileFacts &facts) {
    std::string text;
    // A non-zero code returns at once, so the tag and hardening fields are looked at only when the
    // extension area was read without error.
    if (facts.ExtensionCode != 0) {
        text = ", header extension unreadable (";
        text += EngineErrorText(static_cast<int>(facts.ExtensionCode));
        text += ")";
        return text;
    }
    const TExtensionInfo &ext = facts.Extension;
    text = ext.Tagged ? ", integrity tag: present"
                      : ", integrity tag: none (written by an older program or without a tag)";
    if (!ext.Hardened) return text;
    // Only n == 1 takes the singular words: 1 gives "1 pass, " and 3 gives "3 passes, ". The
    // separators and the closing bracket are part of the words passed in.
    const auto count = [&text](uint32_t n, const char *one, const char *more) {
        text += std::to_string(n);
        text += n == 1 ? one : more;
    };
    text += ", password hardened (Argon2id, ";
    text += FormatThousands(SizeToFixed(ext.Hardening.MemoryKiB));
    text += " KiB, ";
    count(ext.Hardening.Passes, " pass, ", " passes, ");
    count(ext.Hardening.Lanes, " lane)", " lanes)");
    return text;
}

// Two reads can be made of a file: CryptFileReadFacts for the header facts, which needs no key,
// and TReader::Read for the content when a password source is given. A file that fails does not
// end the loop, and once status is ExitErrors no later file sets it back.
int Info(const TCliArgs &args) {
    // A password that would have to be typed counts as none, so plain info never prompts. This
    // source is asked only whether it is typed; Open builds its own one with the loaded settings.
    const bool withPassword = !PasswordSourceOf(args, true).Typed();
    TReader reader;
    if (withPassword && !reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    int status = ExitOk;
    for (const std::string &p : args.Paths) {
        const std::string path = AgainstCurrentFolder(p);
        TCryptFileFacts facts;
        const uint32_t code = CryptFileReadFacts(path, facts);
        // A plain file is a valid answer for info, so the status stays as it is; the other codes
        // below count as errors.
        if (code == CRYPTFILE_ERR_NOT_ENCRYPTED) {
            std::cout << PrintableName(p) << ": not encrypted" << std::endl;
            continue;
        }
        if (code != CRYPTFILE_IS_CRYPTFILE) {
            Warn(p + ": can't be read (" + EngineErrorText(static_cast<int>(code)) + ")");
            status = ExitErrors;
            continue;
        }
        char version[16];
        // The low byte is the part before the point and the next byte the two-digit part after it:
        // 0x0A04 prints as 4.10. The longest result, 255.255, fits the buffer.
        snprintf(version, sizeof version, "%u.%02u", facts.Version & 0xFF, (facts.Version >> 8) & 0xFF);
        std::string line = PrintableName(p) + ": encrypted, header version " + version + ", data size " +
                           FormatThousands(SizeToFixed(facts.DataSize)) + " bytes, block size " +
                           std::to_string(facts.BlockSize) + ", IV size " + std::to_string(facts.InitDataSize) +
                           ", file size " + FormatThousands(SizeToFixed(facts.FileSize)) + " bytes" +
                           ProtectionText(facts);
        if (withPassword) {
            TStoredFileFacts stored;
            // The sink is empty, so the content is checked and goes nowhere. When the read fails,
            // the header facts gathered above are still printed, with the engine's error text
            // after them.
            const int r = reader.Read(path, stored, {});
            if (r == 0) {
                line += "; ok (" + VerifiedText(stored) + ")";
            } else {
                line += std::string("; ") + EngineErrorText(r);
                status = ExitErrors;
            }
        }
        std::cout << line << std::endl;
    }
    return status;
}

} // namespace

const TCliCommandInfo InfoCommand{
    TCliCommand::Info,
    "info",
    "  info FILE...              what the files are\n",
    "usage: vltra-cli [--settings FILE] info [OPTIONS] FILE...\n"
    "Tells whether each file is an encrypted file, its sizes, whether it carries an\n"
    "integrity tag and whether its password is hardened; with a password also what\n"
    "verify says.\n",
    InfoOptions,
    1,
    -1,
    Info,
};
