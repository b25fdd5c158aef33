/*
 * Checks how typed password text turns into bytes, how the buffers holding those bytes are copied
 * and wiped, and how a password dialog accepts, confirms and remembers an entry. Tables of cases
 * drive the parser and the accept step, while a scripted confirmer and a message recorder take the
 * place of the user. A TSettings object carries the remembered list from one dialog to the next:
 * Show reads it and Close writes it back, so an entry reaches another dialog only in that order.
 */
#include <gtest/gtest.h>

#include <optional>

#include "keys/password.h"
#include "keys/passwordinput.h"
#include "settings/testsupport.h"

namespace {

// Passes the size explicitly, so a password holding a zero byte compares in full instead of ending
// at that byte.
std::string Bytes(const TSecureBytes &b) {
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

TEST(ParsePasswordTest, EscapesUnderBothConversionSettings) {
    using namespace std::string_literals;
    // The two columns differ only where an escape has a letter digit. The unfixed bytes match a
    // letter A counted as 27 instead of 10, with the high digit shifted, cut to a byte and ORed
    // with the low one: "\AB" gives 0xB0 | 0x1C = 0xBC, and "\FF" gives 0x00 | 0x20 = 0x20.
    // Decimal digits come out the same either way.
    struct {
        const char *text;
        std::optional<std::string> fixed, unfixed; // nullopt: rejected
    } cases[] = {
        {"plain", "plain", "plain"},
        {"ab\\\\c", "ab\\c", "ab\\c"},
        {"x\\41y", "xAy", "xAy"},
        {"\\00", "\0"s, "\0"s},
        {"\\AB", "\xAB", "\xBC"},
        {"\\ab", "\xAB", "\xBC"},
        {"\\A0", "\xA0", "\xB0"},
        {"\\0A", "\x0A", "\x1B"},
        {"\\FF", "\xFF", "\x20"},
        {"\\99\\10", "\x99\x10", "\x99\x10"},
        {"\\\\41", "\\41", "\\41"},
        {"", "", ""},
        {"abc\\", std::nullopt, std::nullopt},
        {"abc\\4", std::nullopt, std::nullopt},
        {"\\g1", std::nullopt, std::nullopt},
        {"\\1g", std::nullopt, std::nullopt},
        {"\\4\\", std::nullopt, std::nullopt},
        {"ok\\41\\zz", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        for (bool fix : {true, false}) {
            const auto &want = fix ? c.fixed : c.unfixed;
            // Starts with old content, so a parse that appends, or one that fails without emptying
            // the buffer, is noticed.
            TSecureBytes bytes("left over");
            bool ok = ParsePassword(c.text, fix, bytes);
            EXPECT_EQ(ok, want.has_value()) << c.text << " fix=" << fix;
            // A rejected text must leave nothing behind, even when valid parts came first as in
            // "ok\41\zz".
            EXPECT_EQ(Bytes(bytes), want.value_or("")) << c.text << " fix=" << fix;
        }
    }
}

TEST(SecretsTest, BurnStringAndSecureBytes) {
    std::string s(100, 'x');
    // Taken before the burn, because afterwards the string reports size 0 and no longer leads to
    // the 100 bytes to be inspected. The check needs BurnString to keep the storage.
    const char *buffer = s.data();
    BurnString(s);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(std::string(buffer, 100), std::string(100, '\0'));

    TSecureBytes a("secret");
    // The copy must own its bytes: appending to b may not show in a.
    TSecureBytes b = a;
    b.PushBack('!');
    EXPECT_EQ(Bytes(a), "secret");
    EXPECT_FALSE(a == b);
    // Cuts "secret!" from 7 bytes back to 6, after which equality must look at the remaining bytes
    // only.
    b.Resize(6);
    EXPECT_TRUE(a == b);
    TSecureBytes c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(Bytes(c), "secret");
    // Enough appends to outgrow the first allocation several times. The 6 bytes already there make
    // 1006 in all, and the last index, 1005, holds 999 reduced to a byte, 231.
    for (int i = 0; i < 1000; ++i)
        c.PushBack(static_cast<uint8_t>(i));
    EXPECT_EQ(c.size(), 1006u);
    EXPECT_EQ(c[1005], static_cast<uint8_t>(999));
    c.Burn();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.data(), nullptr);
}

// A confirmation dialog that answers with a given text, or is cancelled.
class TScriptedConfirmer : public TPasswordConfirmer {
public:
    // No value means the user cancels, which differs from an empty string given as the answer.
    std::optional<std::string> Answer;
    // Counted before the cancel check, so a cancelled dialog counts as asked.
    int Calls = 0;
    bool AskConfirmation(std::string &text) override {
        ++Calls;
        if (!Answer) return false;
        text = *Answer;
        return true;
    }
};

TEST(PasswordInputTest, AcceptingATypedPassword) {
    struct {
        const char *name;
        // Chooses the wording of the bad escape message: only the JobAndView rows expect the "\xx"
        // part.
        TPasswordDialogKind kind;
        TPasswordMode mode;
        const char *text;
        std::optional<std::string> confirmation;
        bool autoConfirm;
        TAcceptResult want;
        std::string wantMessage; // "" for none
        std::string wantHeld;
        // Becomes 1 only for a password accepted in Encrypt mode with autoConfirm on; Decrypt and
        // View neither ask nor list.
        int wantListed;
        int wantConfirmCalls;
    } cases[] = {
        {"empty", TPasswordDialogKind::Operation, TPasswordMode::Encrypt, "", "", true, TAcceptResult::Rejected,
         "No password is given.", "", 0, 0},
        {"bad escape, operation dialog", TPasswordDialogKind::Operation, TPasswordMode::Decrypt, "\\zz", "", true,
         TAcceptResult::Rejected, "Invalid binary definition in password.", "", 0, 0},
        {"bad escape, job dialog", TPasswordDialogKind::JobAndView, TPasswordMode::View, "a\\", "", true,
         TAcceptResult::Rejected, "Invalid binary definition \"\\xx\" in password.", "", 0, 0},
        {"escape confirmed by its character", TPasswordDialogKind::Operation, TPasswordMode::Encrypt, "\\41", "A", true,
         TAcceptResult::Accepted, "", "A", 1, 1},
        {"letter case differs", TPasswordDialogKind::Operation, TPasswordMode::Encrypt, "abc", "ABC", true,
         TAcceptResult::Rejected, "Passwords are not equal.", "", 0, 1},
        {"confirmation longer", TPasswordDialogKind::JobAndView, TPasswordMode::Encrypt, "abc", "abcd", true,
         TAcceptResult::Rejected, "Passwords are not equal.", "", 0, 1},
        {"bad escape in the confirmation", TPasswordDialogKind::JobAndView, TPasswordMode::Encrypt, "abc", "ab\\c",
         true, TAcceptResult::Rejected, "Invalid binary definition \"\\xx\" in password.", "", 0, 1},
        {"confirmation cancelled", TPasswordDialogKind::Operation, TPasswordMode::Encrypt, "abc", std::nullopt, true,
         TAcceptResult::ConfirmCancelled, "", "", 0, 1},
        {"encrypt without auto confirmation", TPasswordDialogKind::Operation, TPasswordMode::Encrypt, "abc", "abc",
         false, TAcceptResult::Accepted, "", "abc", 0, 1},
        {"decrypt: no confirmation, not listed", TPasswordDialogKind::Operation, TPasswordMode::Decrypt, "abc",
         std::nullopt, true, TAcceptResult::Accepted, "", "abc", 0, 0},
        {"view: no confirmation, not listed", TPasswordDialogKind::JobAndView, TPasswordMode::View, "\\00",
         std::nullopt, true, TAcceptResult::Accepted, "", std::string(1, '\0'), 0, 0},
    };
    for (const auto &c : cases) {
        // New settings and a new input for each row keep the list count from carrying over.
        TSettings stored;
        TPasswordInput input(c.kind);
        input.Show(c.mode, stored);
        TScriptedConfirmer confirmer;
        confirmer.Answer = c.confirmation;
        TRecordingMessages messages;
        EXPECT_EQ(input.AcceptTyped(c.text, true, c.autoConfirm, confirmer, messages), c.want) << c.name;
        // Compares the whole list, so a second message fails the row too, and a cancelled
        // confirmation must stay silent.
        EXPECT_EQ(messages.Texts(),
                  c.wantMessage.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.wantMessage})
            << c.name;
        for (const auto &m : messages.Shown) {
            EXPECT_EQ(m.Caption, "Error");
            EXPECT_EQ(m.Icon, TMessageIcon::Error);
        }
        EXPECT_EQ(Bytes(input.GetPassword()), c.wantHeld) << c.name;
        EXPECT_EQ(input.HashList().Count(), c.wantListed) << c.name;
        EXPECT_EQ(confirmer.Calls, c.wantConfirmCalls) << c.name;
    }
}

TEST(PasswordInputTest, RememberedPasswordIsRecognisedOnItsLastCharacter) {
    TSettings stored;
    TScriptedConfirmer confirmer;
    TRecordingMessages messages;
    {
        TPasswordInput first(TPasswordDialogKind::Operation);
        first.Show(TPasswordMode::Encrypt, stored);
        // \63 is the character c, so the confirmation matches by its bytes although its text
        // differs.
        confirmer.Answer = "se\\63ret";
        ASSERT_EQ(first.AcceptTyped("secret", true, true, confirmer, messages), TAcceptResult::Accepted);
        // Accepting it again does not list it twice.
        first.Show(TPasswordMode::Encrypt, stored);
        confirmer.Answer = "secret";
        ASSERT_EQ(first.AcceptTyped("secret", true, true, confirmer, messages), TAcceptResult::Accepted);
        EXPECT_EQ(first.HashList().Count(), 1);
        // Writes the list to stored; the second dialog below knows the entry only from there.
        first.Close(stored);
    }
    EXPECT_EQ(stored.NumOfPasswords, 1);

    // The other dialog sees the entry at its next showing.
    TPasswordInput input(TPasswordDialogKind::JobAndView);
    input.Show(TPasswordMode::Encrypt, stored);
    const std::string typed = "secret";
    // Tries "s" up to "secre"; a proper prefix must neither match nor leave a password held.
    for (size_t n = 0; n + 1 < typed.size(); ++n)
        EXPECT_FALSE(input.CheckAutoConfirm(typed.substr(0, n + 1), true)) << n;
    EXPECT_TRUE(input.GetPassword().empty());
    EXPECT_TRUE(input.CheckAutoConfirm(typed, true));
    EXPECT_EQ(Bytes(input.GetPassword()), "secret");
    // Spelled with an escape it is the same bytes.
    input.Show(TPasswordMode::Decrypt, stored);
    // \74 is the character t, so the parsed bytes equal the remembered ones.
    EXPECT_TRUE(input.CheckAutoConfirm("secre\\74", true));
    // A character inserted in the middle: the candidate is the text with the key appended.
    input.Show(TPasswordMode::Encrypt, stored);
    EXPECT_FALSE(input.CheckAutoConfirm("secxret", true));
    // The lone backslash at the end makes the text unparsable, which has to count as no match.
    EXPECT_FALSE(input.CheckAutoConfirm("secret\\", true));
    EXPECT_TRUE(input.GetPassword().empty());
    input.ClearPassword();
    EXPECT_TRUE(input.GetPassword().empty());
}

TEST(PasswordInputTest, ShowEmptiesTheHeldPasswordAndReloadsTheList) {
    TSettings stored;
    TPasswordInput input(TPasswordDialogKind::Operation);
    input.Show(TPasswordMode::Decrypt, stored);
    TScriptedConfirmer confirmer;
    TRecordingMessages messages;
    ASSERT_EQ(input.AcceptTyped("pw", true, true, confirmer, messages), TAcceptResult::Accepted);
    // Changes the settings behind the open dialog's back; only the next Show may pick this up.
    stored.NumOfPasswords = 2;
    stored.PasswordCheck[0] = "0123456789ABCDEF";
    // Malformed on purpose: loading drops it, so the count is 1 although the settings claim 2.
    stored.PasswordCheck[1] = "not an entry";
    input.Show(TPasswordMode::Encrypt, stored);
    EXPECT_TRUE(input.GetPassword().empty());
    EXPECT_EQ(input.HashList().Count(), 1);
    input.Close(stored);
    EXPECT_EQ(stored.NumOfPasswords, 1);
    // Close must also empty the slot past the new count, or the dropped text would stay in the
    // settings.
    EXPECT_TRUE(stored.PasswordCheck[1].empty());
}

} // namespace
