// Wipes cut short: a child killed at chosen steps through the fault seam, then the next start's recovery, then the
// run again. The data are never lost and never stand partly wiped under their name; the good encrypted file is
// never replaced by what is left of a wipe.
#include "fileproctest.h"

#include "fileproc/journalfile.h"
#include "fileproc/wipejournal.h"
#include "platform/faults.h"

using namespace fptest;

namespace {

class WipeJournal : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        platform::ClearFaults();
        mkdir(cfg.c_str(), 0700);
        StartWipeJournals(cfg + "VLTRA.INI");
    }
    void TearDown() override {
        platform::ClearFaults();
        CloseWipeJournal();
    }

    // Runs op in a child that arms its own faults first; true when the child was killed. This process's journal is
    // closed first: a child must not share its lock.
    bool Killed(const std::function<int()> &op) {
        CloseWipeJournal();
        const int status = RunInChild(op);
        if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(WIFEXITED(status)) << status;
        return false;
    }
    static void KillInPass(uint64_t pass) {
        platform::SetPointHook([pass](platform::TFaultPoint point, uint64_t p) {
            return point == platform::TFaultPoint::WipePass && p == pass ? platform::FaultKill : 0;
        });
    }
    // Encrypts path in place, adding ".vta", wiping with method.
    int Encrypt(const std::string &path, int method) {
        auto e = EncryptCtx(path);
        e.WipeMethod = static_cast<uint8_t>(method);
        e.Overwrite = true;
        return EncryptFile(engine, e, {});
    }
    // The journals a later start would find (this process's own ends first, as at its exit).
    std::vector<std::string> Journals() {
        CloseWipeJournal();
        return List(cfg);
    }
    static bool HoldsWorkingName(const std::string &folder) {
        for (const std::string &name : List(folder))
            if (platform::IsWorkingFileName(name)) return true;
        return false;
    }

    TTempDir t;
    std::string cfg = t / "cfg/";
    std::string dir = t / "data/";
    std::string doc = dir + "doc.bin";
    const std::string content = Text(150000);
};

// A kill in any pass of any method, encrypting or wiping: the file has left its name before the first pass, and the
// next start finishes the wipe (the encrypted file it stands for exists, or the user asked for the wipe itself).
// Encrypting the same name again then finds nothing and leaves the good encrypted file alone.
TEST_F(WipeJournal, KillInEachPassIsFinishedByTheNextStart) {
    const struct {
        int method;
        std::vector<uint64_t> passes;
    } methods[] = {{1, {1}}, {2, {1, 2, 3}}, {3, {1, 18, 35}}};
    for (bool encrypting : {true, false}) {
        for (const auto &m : methods) {
            for (uint64_t pass : m.passes) {
                SCOPED_TRACE(testing::Message() << (encrypting ? "encrypting" : "wiping") << ", method " << m.method
                                                << ", killed in pass " << pass);
                WriteFile(doc, content);
                ASSERT_TRUE(Killed([&] {
                    KillInPass(pass);
                    return encrypting ? Encrypt(doc, m.method) : WipePath(doc, m.method).Ok() ? 0 : 1;
                }));
                EXPECT_FALSE(Exists(doc)) << "no partly wiped data under the user's name";
                EXPECT_TRUE(HoldsWorkingName(dir));
                ASSERT_EQ(Journals().size(), 1u);

                TWipeRecovery r = RecoverWipeJournals(cfg);
                EXPECT_EQ(r.Finished, 1);
                EXPECT_TRUE(r.Kept.empty());
                EXPECT_TRUE(Journals().empty());
                EXPECT_EQ(List(dir), encrypting ? std::vector<std::string>{"doc.bin.vta"} : std::vector<std::string>{});
                if (!encrypting) continue;
                EXPECT_EQ(Encrypt(doc, m.method), CRYPTFILE_ERR_FILE_NOT_FOUND);
                EXPECT_TRUE(Decrypted(doc + ".vta") == content);
                unlink((doc + ".vta").c_str());
            }
        }
    }
}

// A kill before every modifying step of an encryption that wipes (a read-only source, DoD) and of a wipe of its own,
// then the next start, then the same encryption again: the data are whole under the source's name (with its mode)
// or in the encrypted file, nothing of the run is left over, and the run again never destroys the encrypted file.
TEST_F(WipeJournal, KillAtEveryStepAndTheRunAgainLoseNothing) {
    for (bool encrypting : {true, false}) {
        uint64_t n = 0;
        for (bool finished = false; !finished; ++n) {
            SCOPED_TRACE(testing::Message() << (encrypting ? "encrypting" : "wiping") << ", killed at operation " << n);
            WriteFile(doc, content);
            chmod(doc.c_str(), 0400);
            finished = !Killed([&] {
                platform::SetFaultHook(
                    [n](platform::TFaultOp, uint64_t index, uint64_t) { return index == n ? platform::FaultKill : 0; });
                return encrypting ? Encrypt(doc, 2) : WipePath(doc, 2).Ok() ? 0 : 1;
            });
            RecoverWipeJournals(cfg);
            EXPECT_TRUE(Journals().empty());
            EXPECT_FALSE(HoldsWorkingName(dir));
            struct stat st {};
            const bool sourceWhole = lstat(doc.c_str(), &st) == 0 && ReadFile(doc) == content;
            if (sourceWhole) {
                EXPECT_EQ(st.st_mode & 07777, 0400u);
            }
            if (!encrypting) {
                EXPECT_TRUE(sourceWhole || List(dir).empty());
                EXPECT_EQ(List(dir).size(), sourceWhole ? 1u : 0u);
                ASSERT_LT(n, 500u);
                continue;
            }
            EXPECT_TRUE(sourceWhole || Decrypted(doc + ".vta") == content);
            EXPECT_TRUE(sourceWhole || !Exists(doc));
            EXPECT_EQ(Encrypt(doc, 2), sourceWhole ? 0 : CRYPTFILE_ERR_FILE_NOT_FOUND);
            EXPECT_TRUE(Decrypted(doc + ".vta") == content);
            EXPECT_EQ(List(dir), std::vector<std::string>{"doc.bin.vta"});
            unlink((doc + ".vta").c_str());
            ASSERT_LT(n, 500u);
        }
        EXPECT_GT(n, 20u); // the kills hit many moments
    }
}

// A begun wipe whose encrypted file is gone: what is left stays where it is and is reported, once; while it stays
// there encrypting it is refused, and its journal stays. Once the user removes it, the journal goes too.
TEST_F(WipeJournal, PartlyWipedFileWithoutItsOutputIsKeptReportedAndNeverEncrypted) {
    WriteFile(doc, content);
    ASSERT_TRUE(Killed([&] {
        KillInPass(2);
        return Encrypt(doc, 2);
    }));
    unlink((doc + ".vta").c_str());
    TWipeRecovery r = RecoverWipeJournals(cfg);
    ASSERT_EQ(r.Kept.size(), 1u);
    EXPECT_EQ(r.Kept[0].first, doc);
    const std::string kept = r.Kept[0].second;
    EXPECT_EQ(List(dir), std::vector<std::string>{kept.substr(dir.size())});
    EXPECT_EQ(WipeRecoveryReport(r),
              std::vector<std::string>{"The wipe of " + doc + " was cut short; the file is kept as " + kept + "."});
    EXPECT_EQ(Encrypt(kept, 0), FileErrPartlyWiped);
    EXPECT_EQ(List(dir), std::vector<std::string>{kept.substr(dir.size())});

    r = RecoverWipeJournals(cfg);
    EXPECT_TRUE(r.Kept.empty()) << "reported once";
    EXPECT_EQ(Journals().size(), 1u);
    unlink(kept.c_str());
    r = RecoverWipeJournals(cfg);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_TRUE(Journals().empty());
}

// Where the file system cannot rename without replacing, the wipe runs under the user's name and the journal says
// so: after a kill the next start finishes it while the encrypted file exists, else keeps it, and encrypting the
// partly wiped file under its own name is refused.
TEST_F(WipeJournal, InPlaceWhereTheFileSystemCannotRenameWithoutReplacing) {
    for (bool outputStays : {true, false}) {
        SCOPED_TRACE(outputStays ? "the encrypted file stays" : "the encrypted file is gone");
        WriteFile(doc, content);
        ASSERT_TRUE(Killed([&] {
            platform::SetFaultHook([](platform::TFaultOp op, uint64_t, uint64_t) {
                return op == platform::TFaultOp::Rename ? EINVAL : 0;
            });
            KillInPass(2);
            return Encrypt(doc, 2);
        }));
        ASSERT_TRUE(Exists(doc));
        EXPECT_FALSE(ReadFile(doc) == content) << "partly wiped";
        if (!outputStays) unlink((doc + ".vta").c_str());
        TWipeRecovery r = RecoverWipeJournals(cfg);
        if (outputStays) {
            EXPECT_EQ(r.Finished, 1);
            EXPECT_EQ(List(dir), std::vector<std::string>{"doc.bin.vta"});
            unlink((doc + ".vta").c_str());
            continue;
        }
        EXPECT_EQ(r.Kept, (std::vector<std::pair<std::string, std::string>>{{doc, doc}}));
        EXPECT_EQ(Encrypt(doc, 2), FileErrPartlyWiped);
        EXPECT_EQ(List(dir), std::vector<std::string>{"doc.bin"});
    }
}

// Only journals of dead processes that are fully ours are acted on, and only on the recorded inode: a live
// process's journal, one that someone else may write or that belongs to another user, a line whose CRC does not
// match, a name that is not a working name beside the original, a file that is not the inode recorded.
TEST_F(WipeJournal, OnlyDeadJournalsFullyOursAreActedOn) {
    const std::string working = dir + "~!temp!~.wipe000000000001";
    struct stat st {};
    auto make = [&] {
        WriteFile(working, content);
        lstat(working.c_str(), &st);
    };
    auto journalOf = [&](const std::string &workingName, uint64_t inode) {
        return "VLTRA wipe journal 1\n" +
               journal::WithCrc("begin 1 " + std::to_string(st.st_dev) + " " + std::to_string(inode) + " 420 1 0 0 " +
                                journal::Hex(workingName) + " " + journal::Hex(doc) + " -") +
               journal::WithCrc("pass 1");
    };
    make();
    std::string badCrc = journalOf(working, st.st_ino);
    badCrc[badCrc.size() - 3] ^= 1;
    const struct {
        const char *what;
        std::string text;
        unsigned mode;
        bool foreign, acted;
    } cases[] = {
        {"a line without its CRC", badCrc, 0600, false, false},
        {"writable by others", journalOf(working, st.st_ino), 0666, false, false},
        {"another user's", journalOf(working, st.st_ino), 0600, true, false},
        {"not a working name", journalOf(dir + "plain.bin", st.st_ino), 0600, false, false},
        {"another folder", journalOf(t / "~!temp!~.wipe000000000001", st.st_ino), 0600, false, false},
        {"another inode", journalOf(working, st.st_ino + 1), 0600, false, false},
        {"fully ours", journalOf(working, st.st_ino), 0600, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string journal = cfg + "vltra-wipe-test.journal";
        WriteFile(journal, c.text);
        chmod(journal.c_str(), c.mode);
        if (c.foreign) {
            ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
        }
        RecoverWipeJournals(cfg);
        EXPECT_EQ(!Exists(working), c.acted);
        if (!c.acted) {
            EXPECT_TRUE(ReadFile(working) == content) << "left alone";
        }
        unlink(journal.c_str());
    }

    // A live process's journal (this one's) is left alone too; once that process is gone it is acted on.
    make();
    TWipeEntry entry;
    entry.Device = st.st_dev;
    entry.Inode = st.st_ino;
    entry.Method = 1;
    entry.Working = working;
    entry.Original = doc;
    uint64_t number = 0;
    ASSERT_EQ(WipeJournalBegin(entry, number), TWipeRecord::Recorded);
    ASSERT_TRUE(WipeJournalMark(number, TWipeMark::Passes));
    EXPECT_EQ(RecoverWipeJournals(cfg).Found, 0);
    EXPECT_TRUE(ReadFile(working) == content);
    const std::string journal = CurrentWipeJournal();
    const std::string text = ReadFile(journal);
    CloseWipeJournal(); // an entry is open: the journal stays
    ASSERT_EQ(ReadFile(journal), text);
    EXPECT_EQ(RecoverWipeJournals(cfg).Finished, 1);
    EXPECT_TRUE(List(dir).empty());
    EXPECT_TRUE(Journals().empty());
}

// Where no journal can be kept (its folder cannot be made), nothing is wiped.
TEST_F(WipeJournal, WithoutAPlaceForTheJournalNothingIsWiped) {
    WriteFile(t / "not-a-folder", "");
    StartWipeJournals(t / "not-a-folder/VLTRA.INI");
    WriteFile(doc, content);
    EXPECT_EQ(WipePath(doc, 1).Result, TWipeResult::NoJournal);
    EXPECT_EQ(Encrypt(doc, 1), FileErrNoWipeJournal);
    EXPECT_TRUE(ReadFile(doc) == content);
    EXPECT_EQ(List(dir), (std::vector<std::string>{"doc.bin", "doc.bin.vta"}));
}

} // namespace
