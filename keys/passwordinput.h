// TPasswordInput, the password side of a password dialog (held password, acceptance of a typed password,
// auto-confirmation while typing, key disk) that both password dialogs and vltra-cli drive.
#pragma once

#include <string>
#include <string_view>

#include "keys/autoconfirm.h"
#include "keys/securebytes.h"
#include "settings/messages.h"
#include "settings/settings.h"

constexpr int OperationDialogPasswordLimit = 32000;
constexpr int JobDialogPasswordLimit = 2048;

// Work modes of the password dialogs.
enum class TPasswordMode { Encrypt = 0, Decrypt = 1, View = 2 };
// Which dialog: it decides the text of the bad-escape message.
enum class TPasswordDialogKind { Operation, JobAndView };

// Asks for the password a second time (the confirmation dialog). False when cancelled; the text is then ignored.
// The implementation empties its box afterwards; the caller burns the text it receives.
class TPasswordConfirmer {
public:
    virtual ~TPasswordConfirmer() = default;
    virtual bool AskConfirmation(std::string &text) = 0;
};

// Result of accepting a typed password.
enum class TAcceptResult {
    Accepted,         // the bytes are held; the dialog closes
    Rejected,         // a message was shown; empty and focus the password box, the dialog stays open
    ConfirmCancelled, // the confirmation was cancelled; the dialog stays open with its text
};

// The password side of one password dialog. The dialog calls Show when it is shown (the held password is emptied
// and the auto-confirmation list refreshed from storedSettings) and Close when it closes in any way (the list is
// written back); the accepting functions set the held password only on success.
class TPasswordInput {
public:
    explicit TPasswordInput(TPasswordDialogKind kind) : kind_(kind) {}
    ~TPasswordInput() { held_.Burn(); }
    TPasswordInput(const TPasswordInput &) = delete;
    TPasswordInput &operator=(const TPasswordInput &) = delete;

    void Show(TPasswordMode mode, const TSettings &storedSettings);
    void Close(TSettings &storedSettings) const;
    TPasswordMode Mode() const { return mode_; }

    // Typed password (Enter, or OK without key disk): empty -> "No password is given."; bad escape -> the dialog's
    // message; in encrypt mode the confirmation, compared byte for byte ("Passwords are not equal."); then held,
    // and in encrypt mode with autoConfirmation on, added to the list unless it is already there.
    TAcceptResult AcceptTyped(std::string_view text, bool fixConversionBug, bool autoConfirmation,
                              TPasswordConfirmer &confirmer, TMessageHandler &messages);
    // A key press with auto-confirmation on: candidate is the box's text with the typed character appended. True
    // when it parses and is in the list; it is then held and the dialog finishes with the auto-confirmed kind.
    bool CheckAutoConfirm(std::string_view candidate, bool fixConversionBug);
    // OK with the key disk switch on: the key file's bytes become the held password (ReadSourcePassword).
    bool AcceptKeyDisk(const std::string &keyFile, TMessageHandler &messages);

    // The held password; empty means cancelled or not entered.
    const TSecureBytes &GetPassword() const { return held_; }
    // Cancel, ClearPassword: burns the held password.
    void ClearPassword() { held_.Burn(); }

    THashList &HashList() { return hashList_; }
    const THashList &HashList() const { return hashList_; }

    static const char *BadEscapeMessage(TPasswordDialogKind kind);

private:
    TPasswordDialogKind kind_;
    TPasswordMode mode_ = TPasswordMode::Encrypt;
    TSecureBytes held_;
    THashList hashList_;
};
