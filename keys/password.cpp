#include "keys/password.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "keys/keydisk.h"

void BurnString(std::string &s) {
    // Past size() the buffer may still hold older, longer contents.
    s.resize(s.capacity());
    explicit_bzero(s.data(), s.size());
    s.clear();
}

TSecureBytes::TSecureBytes(const void *data, size_t size) {
    Assign(data, size);
}

TSecureBytes::TSecureBytes(std::string_view text) {
    Assign(text.data(), text.size());
}

TSecureBytes::TSecureBytes(const TSecureBytes &other) {
    Assign(other.data_, other.size_);
}

TSecureBytes::TSecureBytes(TSecureBytes &&other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

TSecureBytes &TSecureBytes::operator=(const TSecureBytes &other) {
    if (this != &other) Assign(other.data_, other.size_);
    return *this;
}

TSecureBytes &TSecureBytes::operator=(TSecureBytes &&other) noexcept {
    if (this != &other) {
        Burn();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

TSecureBytes::~TSecureBytes() {
    Burn();
}

void TSecureBytes::Burn() {
    if (data_) {
        explicit_bzero(data_, capacity_);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void TSecureBytes::Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    size_t newCapacity = capacity_ ? capacity_ : 32;
    while (newCapacity < capacity)
        newCapacity *= 2;
    auto *fresh = static_cast<uint8_t *>(std::calloc(1, newCapacity));
    if (!fresh) throw std::bad_alloc();
    if (size_) std::memcpy(fresh, data_, size_);
    if (data_) {
        explicit_bzero(data_, capacity_);
        std::free(data_);
    }
    data_ = fresh;
    capacity_ = newCapacity;
}

void TSecureBytes::Assign(const void *data, size_t size) {
    if (data_ && data == data_) {
        if (size < size_) explicit_bzero(data_ + size, size_ - size);
        size_ = size;
        return;
    }
    if (data_) explicit_bzero(data_, capacity_);
    size_ = 0;
    Append(data, size);
}

void TSecureBytes::Append(const void *data, size_t size) {
    if (size == 0) return;
    Reserve(size_ + size);
    std::memmove(data_ + size_, data, size);
    size_ += size;
}

void TSecureBytes::PushBack(uint8_t byte) {
    Append(&byte, 1);
}

void TSecureBytes::Resize(size_t size) {
    if (size > size_) {
        Reserve(size);
        std::memset(data_ + size_, 0, size - size_);
    } else if (data_) {
        explicit_bzero(data_ + size, size_ - size);
    }
    size_ = size;
}

bool TSecureBytes::operator==(const TSecureBytes &other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}

namespace {

// The value of one escape digit; A-F keep their old, unfixed values when fixConversionBug is off.
int EscapeDigit(char c, bool fixConversionBug) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'F') return fixConversionBug ? c - 'A' + 10 : c - '0' + 10;
    return -1;
}

} // namespace

bool ParsePassword(std::string_view text, bool fixConversionBug, TSecureBytes &bytes) {
    bytes.Burn();
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '\\') {
            bytes.PushBack(static_cast<uint8_t>(c));
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.PushBack('\\');
            i += 2;
            continue;
        }
        if (i + 2 >= text.size()) {
            bytes.Burn();
            return false;
        }
        unsigned acc = 0;
        for (size_t k = 1; k <= 2; ++k) {
            int d = EscapeDigit(text[i + k], fixConversionBug);
            if (d < 0) {
                bytes.Burn();
                return false;
            }
            acc = ((acc << 4) & 0xFF) | static_cast<unsigned>(d);
            acc &= 0xFF;
        }
        bytes.PushBack(static_cast<uint8_t>(acc));
        i += 3;
    }
    return true;
}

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
        BurnString(confirmText);
        if (!confirmed) return TAcceptResult::ConfirmCancelled;
        if (!parsed) {
            messages.ShowMessage(BadEscapeMessage(kind_), "Error", TMessageIcon::Error);
            return TAcceptResult::Rejected;
        }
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
    if (!ParsePassword(candidate, fixConversionBug, bytes) || !hashList_.PasswordInList(bytes)) return false;
    held_ = std::move(bytes);
    return true;
}

bool TPasswordInput::AcceptKeyDisk(const std::string &keyFile, TMessageHandler &messages) {
    TSecureBytes key;
    if (!GetKeyDiskPassword(keyFile, key, messages)) return false;
    held_ = std::move(key);
    return true;
}
