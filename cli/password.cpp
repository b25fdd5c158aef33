#include "cli/password.h"

#include <iostream>

#include "cli/asker.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "keys/passwordinput.h"

namespace {

// The second entry of a new password, on the terminal; false at the end of input or a stop.
class TTerminalConfirmer : public TPasswordConfirmer {
public:
    bool AskConfirmation(std::string &text) override {
        TSecureBytes again;
        if (!ReadSecretLine("Enter the password a second time: ", again)) return false;
        text.assign(reinterpret_cast<const char *>(again.data()), again.size());
        return true;
    }
};

// Typed on the terminal until a password is accepted, the confirmation is cancelled or input ends.
bool AskOnTerminal(const TPasswordSource &source, bool encrypting, TSecureBytes &password) {
    if (!IsInteractive()) {
        Warn("no password: give --password-file, --password-fd, --password-env or --key-file, or run on a terminal");
        return false;
    }
    TPasswordInput input(TPasswordDialogKind::Operation);
    input.Show(encrypting ? TPasswordMode::Encrypt : TPasswordMode::Decrypt, TSettings{});
    TTerminalConfirmer confirmer;
    TCliMessages messages(false);
    for (;;) {
        TSecureBytes text;
        if (!ReadSecretLine("Password: ", text)) return false;
        const std::string_view typed(reinterpret_cast<const char *>(text.data()), text.size());
        switch (input.AcceptTyped(typed, source.FixConversionBug, false, confirmer, messages)) {
        case TAcceptResult::Accepted:
            password = input.GetPassword();
            return true;
        case TAcceptResult::ConfirmCancelled:
            return false;
        case TAcceptResult::Rejected:
            break;
        }
    }
}

} // namespace

TPasswordSource PasswordSourceOf(const TCliArgs &args, bool fixConversionBug) {
    TPasswordSource source{args.PasswordFile, args.PasswordFd, args.PasswordEnv, args.KeyFile, fixConversionBug};
    if (source.PasswordFile == "-") {
        source.PasswordFile.clear();
        source.PasswordFd = 0;
    }
    return source;
}

bool GetPassword(const TPasswordSource &source, bool encrypting, TSecureBytes &password) {
    password.Burn();
    if (source.Typed()) return AskOnTerminal(source, encrypting, password);
    // A key file or a password file is one entry, with nothing to confirm.
    TCliMessages messages(false);
    if (!ReadSourcePassword(source, password, messages, StopRequested)) return false;
    // An empty key file would be no key at all.
    if (password.empty()) {
        Warn("the key file " + source.KeyFile + " is empty: a key file holds 1 to 32768 bytes");
        return false;
    }
    return true;
}

void TCliPasswordDialog::ShowModal() {
    held_.Burn();
    if (source_.Typed() && IsInteractive())
        std::cerr << (mode_ == 0 ? "Password for an encryption job:" : "Password for a decryption job:") << std::endl;
    // A descriptor or standard input gives one line: read once, it serves every job.
    if (!source_.Typed() && read_) {
        held_ = kept_;
        return;
    }
    if (!::GetPassword(source_, mode_ == 0, held_)) held_.Burn();
    if (!source_.Typed()) {
        read_ = true;
        kept_ = held_;
    }
}
