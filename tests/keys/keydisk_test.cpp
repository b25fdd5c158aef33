/*
 * Tests key files from both ends: reading one into a secure buffer, and making a new one from
 * keystrokes mixed with the random pool. The tests drive the real functions against temporary
 * folders, while a recording message object answers the questions from a queue and keeps each text
 * shown for comparison. The expected key disk data are computed here step by step, so the
 * generator is checked against a second implementation. The random pool, the keystroke buffer, the
 * fault hooks and HOME are shared by the whole process, so a test has to set or restore them
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "engine/randompool.h"
#include "hash/hash.h"
#include "keys/keydisk.h"
#include "platform/faults.h"
#include "settings/settings.h"
#include "settings/testsupport.h"

namespace {

// Copies by length, so zero bytes inside a key survive and a mismatch is compared over the whole
// key.
std::string Bytes(const TSecureBytes &b) {
    return std::string(reinterpret_cast<const char *>(b.data()), b.size());
}

TEST(KeyDiskReadTest, KeyFiles) {
    TTempFolder dir;
    const std::string tooBig = "The size of " + dir / "k" +
                               " exceeds max. size of 32,768 bytes.\r\n"
                               "This file can't be used as a keyfile.";
    const std::string cantOpen = "Can't open " + dir / "k" + ".\r\nPlease check your floppy drive.";
    // On success the content is also the expected key, byte for byte. The limit is inclusive:
    // 32768 bytes are read, 32769 are refused, and an empty file is a valid, empty key rather than
    // an error.
    struct {
        const char *name;
        std::optional<std::string> content; // nullopt: no file
        bool ok;
        std::string wantMessage;
    } cases[] = {
        {"empty file", "", true, ""},
        {"escapes are not parsed", "\\41", true, ""},
        {"largest", std::string(32768, '\x5A'), true, ""},
        {"one byte too many", std::string(32769, 'x'), false, tooBig},
        {"missing", std::nullopt, false, cantOpen},
    };
    for (const auto &c : cases) {
        // The cases share one path, so without this the "missing" case would find the file of the
        // case before it.
        std::filesystem::remove(dir / "k");
        if (c.content) WriteWholeFile(dir / "k", *c.content);
        // Starts out filled, so the comparison below shows that a failed read empties the key
        // instead of leaving the old one in place.
        TSecureBytes key("stale");
        TRecordingMessages messages;
        EXPECT_EQ(GetKeyDiskPassword(dir / "k", key, messages), c.ok) << c.name;
        EXPECT_EQ(Bytes(key), c.ok ? *c.content : "") << c.name;
        EXPECT_EQ(messages.Texts(),
                  c.wantMessage.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.wantMessage})
            << c.name;
        for (const auto &m : messages.Shown)
            EXPECT_EQ(m.Caption, "Error");
    }
    // The last case left nothing under this name, so a folder can take it; it gets the same
    // message as a missing file.
    std::filesystem::create_directory(dir / "k");
    TSecureBytes key;
    TRecordingMessages messages;
    EXPECT_FALSE(GetKeyDiskPassword(dir / "k", key, messages));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{cantOpen});
}

// The user's home folder, for one test.
class THome {
public:
    explicit THome(const std::string &folder) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An unset HOME stays nullopt, distinct from an empty one, so that the destructor can
        // unset it again.
        if (const char *old = getenv("HOME")) old_ = old;
        setenv("HOME", folder.c_str(), 1);
    }
    ~THome() {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

// The stored default names a floppy of the old system; here it is one fixed file in the home folder, and every
// other relative setting is taken against that folder, never against the working folder.
TEST(KeyDiskPathTest, SettingsNameFilesOfTheHomeFolder) {
    TTempFolder home;
    // Declared after the folder and so destroyed before it: HOME is put back while the folder
    // object still exists.
    THome user(home.Path());
    const std::string h = home / ""; // with its '/' (HOME may end in one, too)
    // The floppy name is matched whatever its case and gives the upper-case file name, as does an
    // empty setting; an absolute path passes through unchanged.
    const struct {
        const char *setting;
        std::string path;
    } cases[] = {
        {"A:\\VLTRA.DSK", h + "VLTRA.DSK"},
        {"a:\\vltra.dsk", h + "VLTRA.DSK"},
        {"", h + "VLTRA.DSK"},
        {"keys/mine.dsk", h + "keys/mine.dsk"},
        {"~/mine.dsk", h + "mine.dsk"},
        {"/media/key/K.DSK", "/media/key/K.DSK"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyDiskPath(c.setting), c.path) << c.setting;

    // Reading and creating go to that file and name it in full.
    TRecordingMessages messages;
    TSecureBytes key;
    EXPECT_FALSE(GetKeyDiskPassword(DefaultKeyFile, key, messages));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Can't open " + h + "VLTRA.DSK.\r\nPlease check your floppy drive."});
    WriteWholeFile(h + "VLTRA.DSK", "key bytes");
    EXPECT_TRUE(GetKeyDiskPassword(DefaultKeyFile, key, messages));
    EXPECT_EQ(Bytes(key), "key bytes");
    TRecordingMessages asked;
    // Refusing the first question ends the creation there, so one message is expected although the
    // file already exists and would otherwise bring up the overwriting question.
    asked.Answers = {false};
    EXPECT_FALSE(CreateKeyDisk(DefaultKeyFile, asked, [] { return true; }));
    ASSERT_EQ(asked.Shown.size(), 1u);
    EXPECT_EQ(asked.Shown[0].Text, "The program will now create the file " + h +
                                       "VLTRA.DSK with 2048 bytes of random data.\r\nDo you want to continue?");
}

// The shift register as the key disk uses it, written out independently.
uint32_t Lfsr32(uint32_t &state) {
    uint32_t result = 0;
    for (int i = 0; i < 32; ++i) {
        uint32_t bit = state & 1;
        // A set low bit applies the feedback and enters again at the top: state 1 becomes
        // (0x80000056 >> 1) | 0x80000000 = 0xC000002B. A state of 0 stays 0 and yields zeros.
        state = bit ? ((state ^ 0x80000057u) >> 1) | 0x80000000u : state >> 1;
        // The first bit out ends up as the highest bit of the word; from state 1 the first four
        // are 1, 1, 0, 1, the leading D of the value tested below.
        result = result << 1 | bit;
    }
    return result;
}

TEST(KeyDiskCreateTest, DataFollowsTheDigestsMixedWithThePool) {
    // Checks the helper itself against a known word and state first, since the expected data below
    // rest on it.
    uint32_t probe = 1;
    ASSERT_EQ(Lfsr32(probe), 0xD3250698u);
    ASSERT_EQ(probe, 0x15D0F6A9u);

    uint8_t strokes[KeyStrokeBytes];
    for (int i = 0; i < KeyStrokeBytes; ++i)
        strokes[i] = static_cast<uint8_t>(i % 2 ? 0 : 0x41); // 128 x "A"
    const char seed[] = "fixed seed";
    // The same seed is given again before MakeKeyDiskData, so the eight words drawn here are the
    // ones it will draw. Any other draw in between would shift them.
    SeedRandomPool(seed, sizeof seed);
    uint32_t mix[8];
    for (auto &m : mix)
        m = NextRandom32();

    std::string want;
    // Eight blocks of 64 words of 4 bytes make the 2048 bytes. Blocks 0 to 3 take the four words
    // of the first half's digest, 4 to 7 those of the second: block 5 starts from bytes 4 to 7 of
    // the second digest, XORed with mix[5].
    for (int block = 0; block < 8; ++block) {
        uint8_t digest[16];
        alignas(8) uint8_t ctx[MD5_CONTEXT_SIZE];
        MD5_init(ctx);
        MD5_update(ctx, strokes + (block < 4 ? 0 : 128), 128);
        MD5_final(digest, ctx);
        uint32_t state;
        std::memcpy(&state, digest + 4 * (block % 4), 4); // little-endian host
        state ^= mix[block];
        for (int i = 0; i < 64; ++i) {
            uint32_t w = Lfsr32(state);
            want.append(reinterpret_cast<const char *>(&w), 4);
        }
    }
    SeedRandomPool(seed, sizeof seed);
    TSecureBytes data;
    MakeKeyDiskData(strokes, data);
    EXPECT_EQ(Bytes(data), want);

    // The same keystrokes give another key disk next time.
    TSecureBytes again;
    // No reseeding here: the pool has moved on, so equal strokes meet other mixing words.
    MakeKeyDiskData(strokes, again);
    EXPECT_EQ(again.size(), 2048u);
    EXPECT_FALSE(again == data);
}

TEST(KeyDiskCreateTest, QuestionsAndResults) {
    const std::string attention = "ATTENTION! Keep this keydisk the same way as you keep your physical keys.\r\n"
                                  "If someone has access to the disk (or copies of it) one will be able to decrypt "
                                  "all your data!";
    // Answers are used up in the order of the questions. A completed run shows the first question,
    // the overwriting one if a file exists, and the closing warning: 2 messages for a new file, 3
    // for a replaced one.
    struct {
        const char *name;
        bool exists;
        std::deque<bool> answers;
        bool collects;
        bool failWrite;
        bool want;
        size_t wantShown;     // messages and questions
        std::string wantLast; // the last one
        bool wantNewContent;  // the file holds a new key disk
    } cases[] = {
        {"No to the first question", false, {false}, true, false, false, 1, "", false},
        {"seeding abandoned", false, {true}, false, false, false, 1, "", false},
        {"new file", false, {true}, true, false, true, 2, attention, true},
        {"No to overwriting",
         true,
         {true, false},
         true,
         false,
         false,
         2,
         "You're going to overwrite an existing keydisk.\r\nContinue anyway?",
         false},
        {"Yes to overwriting", true, {true, true}, true, false, true, 3, attention, true},
        {"disk full keeps the old key disk",
         true,
         {true, true},
         true,
         true,
         false,
         3,
         "File couldn't be created.",
         false},
    };
    for (const auto &c : cases) {
        TTempFolder dir;
        const std::string path = dir / "VLTRA.DSK";
        if (c.exists) WriteWholeFile(path, "old key disk");
        TRecordingMessages messages;
        messages.Answers = c.answers;
        int collected = 0;
        // Stands in for the user's typing: fills the stroke buffer afresh with 128 letters, even
        // when it then reports that the user gave up.
        auto collect = [&] {
            ++collected;
            ResetKeyStrokes();
            for (int i = 0; i < 128; ++i)
                AddKeyStroke(static_cast<uint16_t>(0x41 + i % 26));
            return c.collects;
        };
        // Armed after the old key disk is written and cleared right after the call, so the failure
        // hits the creation alone.
        if (c.failWrite) platform::FailNthWrite(1, ENOSPC);
        EXPECT_EQ(CreateKeyDisk(path, messages, collect), c.want) << c.name;
        platform::ClearFaults();
        // Has to stop the test on a mismatch, as the lines below index the first and last message.
        ASSERT_EQ(messages.Shown.size(), c.wantShown) << c.name;
        EXPECT_EQ(messages.Shown[0].Text, "The program will now create the file " + path +
                                              " with 2048 bytes of random data.\r\nDo you want to continue?");
        EXPECT_EQ(messages.Shown[0].Caption, "Create Keydisk");
        if (!c.wantLast.empty()) {
            EXPECT_EQ(messages.Shown.back().Text, c.wantLast) << c.name;
        }
        // Strokes are collected before the overwriting question: "No to overwriting" still counts
        // one collection.
        EXPECT_EQ(collected, c.answers.front() ? 1 : 0) << c.name;
        const bool present = std::filesystem::exists(path);
        if (c.wantNewContent) {
            EXPECT_EQ(std::filesystem::file_size(path), 2048u) << c.name;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0077, 0u) << "a key disk readable by others";
            EXPECT_EQ(KeyStrokeBuffer.ByteCount, 0u) << "keystrokes left behind";
        } else if (c.exists) {
            EXPECT_EQ(ReadWholeFile(path), "old key disk") << c.name;
        } else {
            EXPECT_FALSE(present) << c.name;
        }
        // Counts the folder's entries, so a working file left behind by a failed or refused
        // creation would show up.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), present ? 1 : 0) << c.name;
    }
}

TEST(KeyDiskCreateTest, UnwritableFolderSaysSo) {
    TRecordingMessages messages;
    EXPECT_FALSE(CreateKeyDisk("/nonexistent-folder/VLTRA.DSK", messages, [] { return true; }));
    // The missing folder comes to light after the first question has been put, unlike the names in
    // the next test, which are refused before any question.
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[1].Text, "File couldn't be created.");
    EXPECT_EQ(messages.Shown[1].Icon, TMessageIcon::None);
}

// A key file is a plain file: whatever else stands under its name is neither read nor replaced.
TEST(KeyDiskCreateTest, NamesThatAreNotFilesAreRefused) {
    TTempFolder dir;
    WriteWholeFile(dir / "target", "someone else's file");
    std::filesystem::create_directory(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did so
    // would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // This link leads to a perfectly readable file and is refused all the same; the dangling one
    // would let a creation that followed it make a file elsewhere.
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    for (const char *name : {"folder", "fifo", "link", "dangling", "/dev/null"}) {
        const std::string path = name[0] == '/' ? std::string(name) : dir / name;
        TSecureBytes key("stale");
        TRecordingMessages reading;
        EXPECT_FALSE(GetKeyDiskPassword(path, key, reading)) << name;
        EXPECT_EQ(reading.Texts(),
                  std::vector<std::string>{"Can't open " + path + ".\r\nPlease check your floppy drive."})
            << name;
        EXPECT_EQ(key.size(), 0u) << name;

        TRecordingMessages creating;
        int collected = 0;
        EXPECT_FALSE(CreateKeyDisk(path, creating, [&] { return ++collected, true; })) << name;
        EXPECT_EQ(creating.Texts(), std::vector<std::string>{"File couldn't be created."}) << name;
        EXPECT_EQ(collected, 0) << name << ": keystrokes asked for a key disk that cannot be written";
    }
    // Refusal must also leave things as they were: the link's target keeps its content, and link
    // and FIFO have not been replaced by plain files.
    EXPECT_EQ(ReadWholeFile(dir / "target"), "someone else's file");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

} // namespace
