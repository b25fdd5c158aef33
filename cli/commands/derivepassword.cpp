// derive-password: the password P' of a hardened file as "\xx" text, which any reader of the classic format takes as
// the file's password (with FixConversionBug on, the default).
#include <cstdio>
#include <iostream>
#include <string.h>

#include "app/work.h"
#include "cli/asker.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/settingsload.h"
#include "cli/terminal.h"
#include "engine/cryptinfo.h"
#include "engine/engine.h"
#include "engine/keyhardening.h"
#include "jobs/printable.h"

namespace {

const TCliOption ForceOption{"--force", 0, TOptionValue::None, SetSwitch<&TCliArgs::Force>,
                             "  --force                write it also where standard output is no terminal\n"};

constexpr const TCliOption *DeriveOptions[] = {&PasswordFileOption, &PasswordFdOption, &PasswordEnvOption,
                                               &KeyFileOption, &ForceOption};

// Checks the output first, then the file, and only then asks for the password, so a run that can't
// succeed fails before anyone types a secret. The password and the derived bytes are wiped as soon
// as the next step no longer needs them.
int DerivePassword(const TCliArgs &args) {
    // The text opens the file for anyone who reads it: to a terminal only, unless asked.
    if (!StdoutIsTerminal() && !args.Force) {
        Warn("standard output is not a terminal: the derived password opens the file, give --force to write it "
             "there");
        return ExitSetup;
    }
    // The parser has made sure of exactly one path. Messages use the name as typed, file access
    // the resolved path.
    const std::string &named = args.Paths[0];
    const std::string path = AgainstCurrentFolder(named);
    const auto failed = [&named](uint32_t code) {
        Warn(named + ": " + EngineErrorText(static_cast<int>(code)));
        return ExitErrors;
    };
    // Nothing is asked of a file that has no hardened password.
    TCryptFileFacts facts;
    // Three outcomes are folded into one code: the file's own result, then that of its extension,
    // then whether hardening is set. Only a readable extension with Hardened set goes on.
    uint32_t code = CryptFileReadFacts(path, facts);
    if (code == CRYPTFILE_IS_CRYPTFILE) code = facts.ExtensionCode;
    if (code == CRYPTFILE_OK && !facts.Extension.Hardened) code = CRYPTFILE_ERR_NOT_HARDENED;
    if (code != CRYPTFILE_OK) return failed(code);
    // The second argument is quiet, so ShowMessage prints nothing while the settings load.
    TCliMessages messages(args.Yes, true);
    TSettings settings;
    // The settings must be loaded before the password is fetched, because FixConversionBug is
    // passed on to the password source.
    LoadCliSettings(args, settings, messages);
    TSecureBytes password;
    if (!GetPassword(PasswordSourceOf(args, settings.FixConversionBug), false, password))
        return StopRequested() ? ExitStopped : ExitSetup;

    platform::TFile handle;
    if (platform::TResult opened = platform::TFile::OpenRead(path, handle, platform::OpenNoFlags); !opened)
        return failed(EngineOpenError(opened));
    uint8_t derived[DerivedPasswordSize];
    code = CryptFileDerivePassword(handle, password.data(), static_cast<uint16_t>(password.size()), nullptr, derived);
    // Burned before code is looked at, so the error return below is covered too.
    password.Burn();
    if (code != CRYPTFILE_OK) return failed(code);
    std::string text = DerivedPasswordText(derived);
    // A plain memset could be optimized away here, since derived is not read again; explicit_bzero
    // is not removed.
    explicit_bzero(derived, sizeof derived);
    Warn("warning: this password opens every file of the run that wrote " + named +
         ", since they share its hardening salt; keep it as you keep the password");
    // This is the only text the function itself sends to std::cout, so it must stay free of labels
    // for a reader that takes it as the password.
    std::cout << text << std::endl;
    // The text is a second form of the same secret and is wiped once it has been printed.
    BurnString(text);
    return ExitOk;
}

} // namespace

const TCliCommandInfo DerivePasswordCommand{
    TCliCommand::DerivePassword,
    "derive-password",
    "  derive-password FILE.vta  the password of a hardened file for an older program\n",
    "usage: vltra-cli [--settings FILE] derive-password [OPTIONS] FILE.vta\n"
    "Derives the hardened password of FILE.vta from its password and prints it as\n"
    "\"\\xx\" text, which an older program takes as the file's password (its binary\n"
    "passwords fixed, the default). It opens every file of the run that wrote FILE.vta.\n"
    "Written to a terminal only, unless --force.\n",
    DeriveOptions,
    1,
    1,
    DerivePassword,
};
