// The auto-confirmation list: for each remembered password a random 32-bit salt and the 32-bit check
// FoldDigest(MD5(salt || password)); no password is ever stored. Entry 0 is the newest; at most 128 entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct TSettings;
class TSecureBytes;

constexpr int MaxHashListEntries = 128;

// FoldDigest(MD5(the four salt bytes, low byte first, then the password)); the joined bytes are burned.
uint32_t PasswordToHash(const uint8_t *password, size_t length, uint32_t salt);
uint32_t PasswordToHash(const TSecureBytes &password, uint32_t salt);

// 16 upper-case hexadecimal digits: salt, then check value.
std::string Hash2Str(uint32_t salt, uint32_t check);
// Exactly 16 characters (counted before trimming), then trimmed and upper-cased, every one a hexadecimal digit.
bool Str2Hash(const std::string &text, uint32_t &salt, uint32_t &check);

// The working copy of a password dialog.
class THashList {
public:
    int Count() const { return count_; }
    uint32_t Salt(int i) const { return salt_[i]; }
    uint32_t Check(int i) const { return check_[i]; }

    // True when some entry's check matches the password with its salt.
    bool PasswordInList(const TSecureBytes &password) const;
    // Pushes a new entry 0 with a fresh salt from the random pool; the oldest falls out of a full list.
    void AddPasswordToList(const TSecureBytes &password);
    void Clear();

    // From NumOfPasswords and PasswordCheck of settings; invalid entries are skipped silently.
    void GetHashList(const TSettings &settings);
    // Back into settings: the entries, NumOfPasswords, and the rest of PasswordCheck emptied.
    void SetHashList(TSettings &settings) const;

private:
    int count_ = 0;
    std::array<uint32_t, MaxHashListEntries> salt_{};
    std::array<uint32_t, MaxHashListEntries> check_{};
};

// Clear Password List (options dialog): empties the list of settings.
void ClearPasswordList(TSettings &settings);
