// Password bytes and their handling: a byte buffer that is overwritten when released, BurnString, the "\xx"
// escape parser, and TPasswordInput, the password side of a password dialog (held password, acceptance of a typed
// password, auto-confirmation while typing, key disk) that both password dialogs drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keys/autoconfirm.h"
#include "settings/messages.h"
#include "settings/settings.h"

// Overwrites every byte of s with zero, then empties it.
void BurnString(std::string &s);

// A byte string for secrets: every buffer it ever used is overwritten with zeros (explicit_bzero) before it is
// freed or reused, also when it grows, is assigned or moved from.
class TSecureBytes {
public:
    TSecureBytes() = default;
    TSecureBytes(const void *data, size_t size);
    explicit TSecureBytes(std::string_view text);
    TSecureBytes(const TSecureBytes &other);
    TSecureBytes(TSecureBytes &&other) noexcept;
    TSecureBytes &operator=(const TSecureBytes &other);
    TSecureBytes &operator=(TSecureBytes &&other) noexcept;
    ~TSecureBytes();

    const uint8_t *data() const { return data_; }
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t operator[](size_t i) const { return data_[i]; }

    void Assign(const void *data, size_t size);
    void Append(const void *data, size_t size);
    void PushBack(uint8_t byte);
    // Sets the size; new bytes are zero.
    void Resize(size_t size);
    // Overwrites the content with zeros and empties it (the buffer is freed).
    void Burn();

    // Same length and every byte equal.
    bool operator==(const TSecureBytes &other) const;

private:
    void Reserve(size_t capacity);
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Parses a typed password: "\\" gives one backslash, "\xx" (two hexadecimal digits, either case) one byte, other
// characters their bytes. fixConversionBug off keeps the old value of the letters A-F (0x1B-0x20). On failure
// (a lone or short escape, a non-hexadecimal digit) bytes is burned and the result is false.
bool ParsePassword(std::string_view text, bool fixConversionBug, TSecureBytes &bytes);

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
    // OK with the key disk switch on: the key file's bytes become the held password (GetKeyDiskPassword).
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
