/*
 * Checks the remembered-password list from the bottom up: the salted hash, the text form of one
 * entry, the list itself, and its path through TSettings into the saved settings file. The later
 * tests lean on the earlier ones, since they build expected entries with PasswordToHash and
 * Hash2Str. A list goes out with SetHashList and comes back with GetHashList, and lookups hash the
 * candidate again with the salt of an entry. Each test makes its own list and settings, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "keys/autoconfirm.h"
#include "keys/keydisk.h"
#include "keys/password.h"
#include "keys/passwordinput.h"
#include "settings/settings.h"
#include "settings/testsupport.h"

namespace {

TEST(AutoConfirmTest, PasswordToHashKnownAnswers) {
    // The third password needs the constructor with a length: from the bare literal the string
    // would end at the leading zero byte and repeat the empty case.
    struct {
        std::string password;
        uint32_t salt, want;
    } cases[] = {
        {"abc", 0x12345678u, 0x54749d47u},
        {"", 0u, 0xc90832f0u},
        {std::string("\0\xff", 2), 0xDEADBEEFu, 0x1a942efbu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PasswordToHash(TSecureBytes(c.password), c.salt), c.want) << c.password;
}

TEST(AutoConfirmTest, EntryText) {
    // Salt first, then check, each padded to eight digits: 0x1 becomes 00000001 and 0xABCDEF
    // becomes 00ABCDEF.
    EXPECT_EQ(Hash2Str(0x1u, 0xABCDEFu), "0000000100ABCDEF");
    EXPECT_EQ(Hash2Str(0xFFFFFFFFu, 0u), "FFFFFFFF00000000");
    // Both letter cases are read, but the text must be exactly 16 hex digits. The blank and the
    // minus sign are there because strtoul-style parsing would accept them at the start of a
    // number.
    struct {
        const char *text;
        bool ok;
        uint32_t salt, check;
    } cases[] = {
        {"0123456789ABCDEF", true, 0x01234567u, 0x89ABCDEFu},
        {"0123456789abcdef", true, 0x01234567u, 0x89ABCDEFu},
        {"0123456789ABCDE", false, 0, 0},
        {"0123456789ABCDEF0", false, 0, 0},
        {"0123456789ABCDEG", false, 0, 0},
        {" 123456789ABCDEF", false, 0, 0},
        {"01234567-9ABCDEF", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t salt = 7, check = 7;
        EXPECT_EQ(Str2Hash(c.text, salt, check), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(salt, c.salt) << c.text;
            EXPECT_EQ(check, c.check) << c.text;
        }
    }
}

TSecureBytes Numbered(int i) {
    std::string text = "p";
    text += std::to_string(i);
    return TSecureBytes(text);
}

TEST(AutoConfirmTest, ListKeepsTheNewest128) {
    THashList list;
    EXPECT_FALSE(list.PasswordInList(TSecureBytes("p0")));
    // The bound is inclusive, so 129 passwords, p0 to p128, go into 128 places.
    for (int i = 0; i <= MaxHashListEntries; ++i)
        list.AddPasswordToList(Numbered(i));
    EXPECT_EQ(list.Count(), MaxHashListEntries);
    EXPECT_FALSE(list.PasswordInList(TSecureBytes("p0"))) << "the oldest should have fallen out";
    EXPECT_TRUE(list.PasswordInList(TSecureBytes("p1")));
    EXPECT_TRUE(list.PasswordInList(TSecureBytes("p128")));
    EXPECT_FALSE(list.PasswordInList(TSecureBytes("p129")));
    // Entry 0 is the newest, and each entry checks out with its own salt.
    EXPECT_EQ(list.Check(0), PasswordToHash(TSecureBytes("p128"), list.Salt(0)));
    // Entry i holds p(128 - i), so the last entry, 127, is p1.
    EXPECT_EQ(list.Check(127), PasswordToHash(TSecureBytes("p1"), list.Salt(127)));
    EXPECT_NE(list.Salt(0), list.Salt(1));

    TSettings s;
    list.SetHashList(s);
    EXPECT_EQ(s.NumOfPasswords, 128);
    THashList back;
    back.GetHashList(s);
    EXPECT_EQ(back.Count(), 128);
    EXPECT_TRUE(back.PasswordInList(TSecureBytes("p64")));
    // The second list still held 128 entries, so a count of 0 after reloading shows that
    // GetHashList replaces the contents instead of appending.
    ClearPasswordList(s);
    back.GetHashList(s);
    EXPECT_EQ(back.Count(), 0);
    EXPECT_TRUE(s.PasswordCheck[0].empty());
}

TEST(AutoConfirmTest, InvalidEntriesAreSkippedAndDisappear) {
    TSettings s;
    s.NumOfPasswords = 4;
    // Slot 0 is one digit short and slot 2 starts with a non-hex letter; slots 1 and 3 are valid.
    s.PasswordCheck[0] = "0123456789ABCDE";
    s.PasswordCheck[1] = Hash2Str(5, PasswordToHash(TSecureBytes("kept"), 5));
    s.PasswordCheck[2] = "G123456789ABCDEF";
    s.PasswordCheck[3] = "fedcba9876543210";
    THashList list;
    list.GetHashList(s);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.PasswordInList(TSecureBytes("kept")));
    // Saving closes the gaps: the entry from slot 3 moves to slot 1, now in upper case, and the
    // slots past the new count are blanked so no old text stays behind.
    list.SetHashList(s);
    EXPECT_EQ(s.NumOfPasswords, 2);
    EXPECT_EQ(s.PasswordCheck[1], "FEDCBA9876543210");
    EXPECT_TRUE(s.PasswordCheck[2].empty());
    EXPECT_TRUE(s.PasswordCheck[3].empty());
}

// Plays the user who types the password a second time; Text must be set to the typed password
// beforehand for the two to agree.
class TYes : public TPasswordConfirmer {
public:
    std::string Text;
    bool AskConfirmation(std::string &text) override {
        text = Text;
        return true;
    }
};

TEST(AutoConfirmTest, NoSecretReachesTheSettingsFile) {
    TTempFolder dir;
    // The typed text holds the escapes \26 and \33, hex codes for & and 3, so the password in use
    // differs from what was typed; both forms are searched for below.
    const std::string typed = "Tr0ub4dor\\26\\33";
    TSettings stored;
    SetDefaultSettings(stored, 1024, 768, "/tmp/", "/");
    TRecordingMessages messages;
    TYes confirmer;
    confirmer.Text = typed;
    TPasswordInput input(TPasswordDialogKind::Operation);
    input.Show(TPasswordMode::Encrypt, stored);
    ASSERT_EQ(input.AcceptTyped(typed, true, true, confirmer, messages), TAcceptResult::Accepted);
    // Key data never joins the list.
    WriteWholeFile(dir / "key.dsk", "KEYFILEBYTES");
    ASSERT_TRUE(input.AcceptKeyDisk(dir / "key.dsk", messages));
    input.Close(stored);
    // The path of the key file may be saved, its contents may not.
    stored.KeyFile = dir / "key.dsk";
    ASSERT_TRUE(SaveSettings(stored, dir / "VLTRA.INI", "/", messages));
    const std::string saved = ReadWholeFile(dir / "VLTRA.INI");
    for (const std::string secret : {"Tr0ub4dor", "Tr0ub4dor&3", "KEYFILEBYTES", "54723075"})
        EXPECT_EQ(saved.find(secret), std::string::npos) << secret;
    // These positive checks keep the search above from passing merely because nothing was saved.
    EXPECT_EQ(stored.NumOfPasswords, 1);
    EXPECT_NE(saved.find("NumOfPasswords=1\n"), std::string::npos);
    // Numbering in the file starts at 1, while the array starts at 0.
    EXPECT_NE(saved.find("Password#1=" + stored.PasswordCheck[0] + "\n"), std::string::npos);
}

} // namespace
