// Crash safety: in-place encryption with wiping, and in-place decryption, in a child killed with SIGKILL before each
// modifying file operation in turn (through the platform's fault seam).  After every kill the data is recoverable.
#include "fileproctest.h"

#include "platform/faults.h"

#include <optional>

using namespace fptest;

namespace {

class FileprocCrash : public TEngineTest {
protected:
    // Runs op in a child that dies before its (n+1)th modifying operation; true when the child finished instead.
    bool RunKilledAt(uint64_t n, const std::function<int()> &op) {
        int status = RunInChild([&] {
            platform::SetFaultHook(
                [n](platform::TFaultOp, uint64_t index, uint64_t) { return index == n ? platform::FaultKill : 0; });
            return op();
        });
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
            return false;
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return true;
    }

    // The content a (possibly working) encrypted file decrypts to, or nullopt.
    std::optional<std::string> DecryptsTo(const std::string &path) {
        if (!Exists(path)) return std::nullopt;
        TTempDir out;
        auto d = DecryptCtx(path, out.Path());
        d.Overwrite = true;
        if (DecryptFile(engine, d, {}) != 0) return std::nullopt;
        auto names = List(out.Path());
        if (names.size() != 1) return std::nullopt;
        return ReadFile(out / names[0]);
    }
};

// Every kill leaves the data whole under the source's own name or under the output's final name (never only in a
// working file): with and without ".vta" (the output then replaces the source by a rename and the old data are
// wiped through a handle), with the unnamed working file and with its named fallback.
TEST_F(FileprocCrash, InPlaceEncryptionWithWipingSurvivesAKillAtEveryStep) {
    const std::string content = Text(1100000); // many crypt chunks and more than one wipe write per pass
    struct TCase {
        bool Compress, AddExtension, Named;
        uint8_t Wipe;
    };
    const TCase cases[] = {{false, true, false, 2}, {true, true, false, 2},  {false, false, false, 2},
                           {false, true, true, 2},  {false, false, true, 1}, {false, true, false, 0}};
    for (const TCase &c : cases) {
        const std::string output = c.AddExtension ? "a.txt.vta" : "a.txt";
        uint64_t n = 0;
        for (bool finished = false; !finished; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "compress " << c.Compress << ", extension " << c.AddExtension << ", named " << c.Named
                         << ", wipe " << int(c.Wipe) << ", killed before operation " << n);
            TTempDir dir;
            const std::string plain = dir / "a.txt";
            WriteFile(plain, content);
            finished = RunKilledAt(n, [&] {
                platform::ForceNamedWorkingFiles(c.Named);
                auto e = EncryptCtx(plain);
                e.WipeMethod = c.Wipe;
                e.CompressData = c.Compress;
                e.AddExtension = c.AddExtension;
                e.Overwrite = !c.AddExtension;
                return EncryptFile(engine, e, {});
            });
            bool sourceIntact = Exists(plain) && ReadFile(plain) == content;
            EXPECT_TRUE(sourceIntact || DecryptsTo(dir / output) == content);
            if (finished) {
                EXPECT_EQ(List(dir.Path()), std::vector<std::string>{output});
                EXPECT_EQ(DecryptsTo(dir / output), content);
            }
            ASSERT_LT(n, 1000u);
        }
        EXPECT_GT(n, c.Compress ? 8u : 20u); // the kills really hit many moments
    }
}

TEST_F(FileprocCrash, InPlaceDecryptionSurvivesAKillAtEveryStep) {
    const std::string content = RandomBytes(150000, 9);
    TTempDir master;
    WriteFile(master / "a.txt", content);
    auto e = EncryptCtx(master / "a.txt");
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);
    const std::string cipher = ReadFile(e.TargetFile);

    for (bool named : {false, true}) {
        uint64_t n = 0;
        for (bool finished = false; !finished; ++n) {
            SCOPED_TRACE(testing::Message() << "named " << named << ", killed before operation " << n);
            TTempDir dir;
            WriteFile(dir / "a.txt.vta", cipher);
            finished = RunKilledAt(n, [&] {
                platform::ForceNamedWorkingFiles(named);
                auto d = DecryptCtx(dir / "a.txt.vta");
                return DecryptFile(engine, d, {});
            });
            bool recovered = (Exists(dir / "a.txt") && ReadFile(dir / "a.txt") == content) ||
                             (Exists(dir / "a.txt.vta") && ReadFile(dir / "a.txt.vta") == cipher);
            EXPECT_TRUE(recovered);
            if (finished) {
                EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.txt"});
            }
            ASSERT_LT(n, 1000u);
        }
        EXPECT_GT(n, 5u);
    }
}

} // namespace
