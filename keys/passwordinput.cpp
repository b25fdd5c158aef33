#include "keys/passwordinput.h"

#include "keys/password.h"
#include "keys/passwordsource.h"

const char *TPasswordInput::BadEscapeMessage(TPasswordDialogKind kind) {
    return kind == TPasswordDialogKind::Operation ? "Invalid binary definition in password."
                                                  : "Invalid binary definition \"\\xx\" in password.";
}

void TPasswordInput::Show(TPasswordMode mode, const TSettings &storedSettings) {
    mode_ = mode;
    held_.Burn();
    hashList_.GetHashList(storedSettings);
}

void TPasswordInput::Close(TSettings &storedSettings) const {
    hashList_.SetHashList(storedSettings);
}

TAcceptResult TPasswordInput::AcceptTyped(std::string_view text, bool fixConversionBug, bool autoConfirmation,
                                          TPasswordConfirmer &confirmer, TMessageHandler &messages) {
    if (text.empty()) {
        messages.ShowMessage("No password is given.", "Error", TMessageIcon::Error);
        return TAcceptResult::Rejected;
    }
    TSecureBytes bytes;
    if (!ParsePassword(text, fixConversionBug, bytes)) {
        messages.ShowMessage(BadEscapeMessage(kind_), "Error", TMessageIcon::Error);
        return TAcceptResult::Rejected;
    }
    if (mode_ == TPasswordMode::Encrypt) {
        std::string confirmText;
        bool confirmed = confirmer.AskConfirmation(confirmText);
        TSecureBytes confirmBytes;
        bool parsed = confirmed && ParsePassword(confirmText, fixConversionBug, confirmBytes);
        // Burned ahead of all the returns below, so no outcome leaves the second entry in memory.
        BurnString(confirmText);
        // Tested before parsed, which is also false after a cancel and would bring up the
        // bad-escape message.
        if (!confirmed) return TAcceptResult::ConfirmCancelled;
        if (!parsed) {
            messages.ShowMessage(BadEscapeMessage(kind_), "Error", TMessageIcon::Error);
            return TAcceptResult::Rejected;
        }
        // Bytes are compared, not texts, so "A" and "\41" count as equal.
        if (!(confirmBytes == bytes)) {
            messages.ShowMessage("Passwords are not equal.", "Error", TMessageIcon::Error);
            return TAcceptResult::Rejected;
        }
    }
    held_ = std::move(bytes);
    if (mode_ == TPasswordMode::Encrypt && autoConfirmation && !hashList_.PasswordInList(held_))
        hashList_.AddPasswordToList(held_);
    return TAcceptResult::Accepted;
}

bool TPasswordInput::CheckAutoConfirm(std::string_view candidate, bool fixConversionBug) {
    if (hashList_.Count() == 0) return false;
    TSecureBytes bytes;
    // A half-typed escape such as "ab\4" is simply no match yet, so no message is shown.
    if (!ParsePassword(candidate, fixConversionBug, bytes) || !hashList_.PasswordInList(bytes)) return false;
    held_ = std::move(bytes);
    return true;
}

bool TPasswordInput::AcceptKeyDisk(const std::string &keyFile, TMessageHandler &messages) {
    TSecureBytes key;
    if (!ReadSourcePassword(TPasswordSource::KeyDisk(keyFile), key, messages)) return false;
    held_ = std::move(key);
    return true;
}
