/*
 * Keeps salted password checks in two parallel arrays, so that a password entered again can be
 * recognised. GetHashList fills the arrays from the settings, PasswordInList and AddPasswordToList
 * work on them in memory, and additions reach the settings only through SetHashList. Hash2Str
 * writes the text form that Str2Hash reads back.
 */
#include "keys/autoconfirm.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/randompool.h"
#include "hash/hash.h"
#include "keys/securebytes.h"
#include "settings/settings.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

uint32_t PasswordToHash(const uint8_t *password, size_t length, uint32_t salt) {
    TSecureBytes joined;
    // Shifts fix the byte order on every machine: salt 0x11223344 is hashed as 44 33 22 11. Checks
    // already stored depend on this order.
    const uint8_t saltBytes[4] = {uint8_t(salt), uint8_t(salt >> 8), uint8_t(salt >> 16), uint8_t(salt >> 24)};
    joined.Append(saltBytes, 4);
    joined.Append(password, length);
    alignas(8) uint8_t context[MD5_CONTEXT_SIZE];
    uint8_t digest[MD5_DIGEST_SIZE];
    MD5_init(context);
    MD5_update(context, joined.data(), static_cast<uint32_t>(joined.size()));
    MD5_final(digest, context);
    uint32_t check = FoldDigest(digest);
    // A plain memset just before the return could be optimised away; explicit_bzero is not.
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(context, sizeof context);
    joined.Burn();
    return check;
}

uint32_t PasswordToHash(const TSecureBytes &password, uint32_t salt) {
    return PasswordToHash(password.data(), password.size(), salt);
}

std::string Hash2Str(uint32_t salt, uint32_t check) {
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", salt, check);
    return text;
}

bool Str2Hash(const std::string &text, uint32_t &salt, uint32_t &check) {
    if (text.size() != 16) return false;
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    if (first != 0 || last != 15) return false; // blanks trimmed away leave fewer than 16 digits
    uint32_t values[2] = {0, 0};
    for (size_t i = 0; i < 16; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        int d = HexDigit(c);
        if (d < 0) return false;
        // Digits 0 to 7 shift into values[0] and 8 to 15 into values[1]: "0000001A000000FF" gives
        // salt 0x1A and check 0xFF.
        values[i / 8] = values[i / 8] << 4 | static_cast<uint32_t>(d);
    }
    // Written only once all 16 digits have passed, so a failed parse leaves the caller's variables
    // unchanged.
    salt = values[0];
    check = values[1];
    return true;
}

bool THashList::PasswordInList(const TSecureBytes &password) const {
    // Every entry has its own salt, so the password is hashed again for each one until a check
    // matches.
    for (int i = 0; i < count_; ++i)
        if (PasswordToHash(password, salt_[i]) == check_[i]) return true;
    return false;
}

void THashList::AddPasswordToList(const TSecureBytes &password) {
    // At 128 entries the count drops to 127, the shift copies entry 126 over 127, and the
    // increment restores 128.
    if (count_ == MaxHashListEntries) count_ = MaxHashListEntries - 1;
    for (int i = count_; i > 0; --i) {
        salt_[i] = salt_[i - 1];
        check_[i] = check_[i - 1];
    }
    salt_[0] = NextRandom32();
    check_[0] = PasswordToHash(password, salt_[0]);
    ++count_;
}

void THashList::Clear() {
    count_ = 0;
    salt_.fill(0);
    check_.fill(0);
}

void THashList::GetHashList(const TSettings &settings) {
    Clear();
    int n = std::min<int>(std::max<int>(settings.NumOfPasswords, 0), MaxPasswords);
    for (int i = 0; i < n && count_ < MaxHashListEntries; ++i) {
        uint32_t salt = 0, check = 0;
        // An invalid entry does not advance count_, so the loaded entries stay contiguous and in
        // order.
        if (!Str2Hash(settings.PasswordCheck[i], salt, check)) continue;
        salt_[count_] = salt;
        check_[count_] = check;
        ++count_;
    }
}

void THashList::SetHashList(TSettings &settings) const {
    for (int i = 0; i < MaxPasswords; ++i)
        settings.PasswordCheck[i] = i < count_ ? Hash2Str(salt_[i], check_[i]) : std::string();
    settings.NumOfPasswords = count_;
}

void ClearPasswordList(TSettings &settings) {
    settings.NumOfPasswords = 0;
    for (auto &entry : settings.PasswordCheck)
        entry.clear();
}
