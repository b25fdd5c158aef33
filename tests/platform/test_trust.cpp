// Which library files the loader agrees to run: the file and every folder above it must be out of others' reach.
#include "platform/loader.h"
#include "platform/trust.h"

#include "common/acltools.h"
#include "platform/testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

constexpr uid_t Nobody = 65534;

gid_t GroupOf(const char *name) {
    const struct group *g = getgrnam(name);
    return g ? g->gr_gid : gid_t(-1);
}

// The probe library placed in a fresh folder "d" of a temporary folder; setup then changes what the case needs.
struct TCase {
    const char *Name;
    bool Loads;
    std::function<void(const std::string &dir, const std::string &file)> Setup;
};

} // namespace

TEST(PlatformTrust, LoadsOnlyFilesOutOfOthersReach) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users and groups";
    const gid_t nogroup = GroupOf("nogroup");
    ASSERT_NE(nogroup, gid_t(-1));
    const TCase cases[] = {
        {"plain copy", true, [](auto &, auto &) {}},
        {"file writable by everyone", false, [](auto &, auto &f) { chmod(f.c_str(), 0666); }},
        {"file writable by the owner's primary group", true,
         [](auto &, auto &f) { chmod(f.c_str(), 0664), (void)chown(f.c_str(), 0, 0); }},
        {"file writable by another group", false,
         [&](auto &, auto &f) { chmod(f.c_str(), 0664), (void)chown(f.c_str(), 0, nogroup); }},
        {"file of another user", false, [](auto &, auto &f) { (void)chown(f.c_str(), Nobody, Nobody); }},
        {"folder writable by everyone", false, [](auto &d, auto &) { chmod(d.c_str(), 0777); }},
        {"sticky folder writable by everyone", true, [](auto &d, auto &) { chmod(d.c_str(), 01777); }},
        // The sticky bit keeps others from replacing a folder's entries, not from writing into a file.
        {"file writable by everyone in a sticky folder", false,
         [](auto &d, auto &f) { chmod(d.c_str(), 01777), chmod(f.c_str(), 0666); }},
        {"sticky file writable by everyone", false, [](auto &, auto &f) { chmod(f.c_str(), 01666); }},
        {"folder of another user", false, [](auto &d, auto &) { (void)chown(d.c_str(), Nobody, Nobody); }},
        {"folder above the driver's folder writable by everyone", false,
         [](auto &d, auto &) { chmod(d.substr(0, d.rfind('/')).c_str(), 0777); }},
        {"folder writable by another group", false,
         [&](auto &d, auto &) { chmod(d.c_str(), 0775), (void)chown(d.c_str(), 0, nogroup); }},
    };
    for (const TCase &c : cases) {
        testutil::TTempDir top;
        const std::string dir = top / "d", file = dir + "/probe.zph";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::filesystem::copy_file(VLTRA_LOADER_PROBE, file);
        chmod(file.c_str(), 0644);
        c.Setup(dir, file);
        TLibrary library;
        const TResult r = library.Load(file);
        EXPECT_EQ(r.Ok(), c.Loads) << c.Name << ": " << library.ErrorText();
        if (!c.Loads) {
            EXPECT_EQ(r.Class, TErrorClass::AccessDenied) << c.Name;
            EXPECT_NE(library.ErrorText().find("refused to load " + file), std::string::npos) << c.Name;
            EXPECT_FALSE(IsLibraryLoaded(file)) << c.Name;
        }
    }
}

TEST(PlatformTrust, ChecksWhereALinkLeads) {
    testutil::TTempDir top;
    const std::string safe = top / "safe", open = top / "open";
    ASSERT_EQ(mkdir(safe.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    std::filesystem::copy_file(VLTRA_LOADER_PROBE, safe + "/probe.zph");
    std::filesystem::copy_file(VLTRA_LOADER_PROBE, open + "/probe.zph");
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(symlink((safe + "/probe.zph").c_str(), (open + "/to-safe.zph").c_str()), 0);
    ASSERT_EQ(symlink((open + "/probe.zph").c_str(), (safe + "/to-open.zph").c_str()), 0);

    std::string resolved, why;
    // A link in an open folder is checked, and loaded, as the file it names; the name itself can change later
    // without effect because the resolved path is what gets loaded.
    EXPECT_TRUE(CheckTrustedFile(open + "/to-safe.zph", resolved, why)) << why;
    EXPECT_EQ(resolved, std::filesystem::canonical(safe + "/probe.zph").string());
    EXPECT_FALSE(CheckTrustedFile(safe + "/to-open.zph", resolved, why));
    EXPECT_NE(why.find("is writable by everyone"), std::string::npos) << why;
    EXPECT_EQ(CheckTrustedFile(top / "missing.zph", resolved, why).Class, TErrorClass::NotFound);
    // A folder is not a library.
    EXPECT_FALSE(CheckTrustedFile(safe, resolved, why));
}

// An access ACL entry that lets another account write the file, or a folder above it, refuses it; entries that the
// mask or the owning group's own bits keep from writing do not (the mode then shows the mask in its group bits).
// Each verdict is held against the kernel: nobody can write where the file is refused, and cannot where it loads.
TEST(PlatformTrust, AclEntriesThatLetAnotherAccountWriteRefuseTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users and groups";
    const gid_t nogroup = GroupOf("nogroup");
    ASSERT_NE(nogroup, gid_t(-1));
    const struct {
        const char *name;
        bool folder;         // the ACL is on the folder "d", else on the file
        bool ownedByNogroup; // the entry's owning group is nogroup instead of root
        const char *acl;     // setfacl entries
        const char *refusal; // what the reason says after the entry's path; nullptr when it loads
    } cases[] = {
        {"file writable by a named user", false, false, "u:nobody:rw", " is writable by user nobody through its ACL"},
        {"folder writable by a named user", true, false, "u:nobody:rwx", " is writable by user nobody through its ACL"},
        {"file writable by a named group", false, false, "g:nogroup:rw",
         " is writable by group nogroup through its ACL"},
        {"file readable by a named user", false, false, "u:nobody:r", nullptr},
        {"named writer held back by the mask", false, false, "u:nobody:rw,m::r", nullptr},
        {"mask with write, owning group without", false, true, "g::r,u:root:rw", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TTempDir top;
        const std::string dir = top / "d", file = dir + "/probe.zph";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::filesystem::copy_file(VLTRA_LOADER_PROBE, file);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        vtest::LetNobodyReach(dir);
        const std::string target = c.folder ? dir : file;
        if (c.ownedByNogroup) {
            ASSERT_EQ(chown(target.c_str(), 0, nogroup), 0);
        }
        ASSERT_TRUE(vtest::SetAcl(target, c.acl));

        TLibrary library;
        EXPECT_EQ(library.Load(file).Ok(), c.refusal == nullptr) << library.ErrorText();
        if (c.refusal != nullptr) {
            EXPECT_EQ(library.ErrorText(), "refused to load " + file + ": " + target + c.refusal);
        }
        const int wrote = vtest::RunUnprivileged([&] {
            const int fd = c.folder ? open((dir + "/planted").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)
                                    : open(file.c_str(), O_WRONLY);
            return fd >= 0 ? 0 : 1;
        });
        EXPECT_EQ(wrote == 0, c.refusal != nullptr) << "what the kernel lets nobody do";
    }
}

TEST(PlatformTrust, APrimaryGroupSharedWithOtherAccountsIsNotTheOwners) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to nobody";
    const struct passwd *nobody = getpwuid(Nobody);
    ASSERT_NE(nobody, nullptr);
    // nobody's primary group, nogroup, is also the primary group of other accounts (sync, _apt on Debian).
    testutil::TTempDir top;
    ASSERT_EQ(chmod(top.Path().c_str(), 0755), 0);
    const std::string shared = top / "shared.zph", own = top / "own.zph";
    for (const std::string &file : {shared, own}) {
        std::filesystem::copy_file(VLTRA_LOADER_PROBE, file);
        ASSERT_EQ(chown(file.c_str(), Nobody, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
    ASSERT_EQ(chmod(own.c_str(), 0644), 0);
    const int status = vtest::RunUnprivileged([&] {
        std::string resolved, why;
        if (!CheckTrustedFile(own, resolved, why)) return 2;
        const TResult r = CheckTrustedFile(shared, resolved, why);
        return !r && r.Class == TErrorClass::AccessDenied && why.find("is writable by its group") != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}

// A group named as its account and without members is still shared when another account has it as its primary
// group: that account writes with it. So is one that lists another member. The account list is replaced in a
// private mount namespace, so the machine's own accounts are untouched.
TEST(PlatformTrust, AGroupThatIsAnotherAccountsPrimaryGroupIsNotPrivate) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    constexpr uid_t Alice = 4242;
    testutil::TTempDir top;
    ASSERT_EQ(chmod(top.Path().c_str(), 0755), 0);
    const std::string file = top / "own.zph", passwd = top / "passwd", group = top / "group";
    std::filesystem::copy_file(VLTRA_LOADER_PROBE, file);
    ASSERT_EQ(chown(file.c_str(), Alice, Alice), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    const struct {
        const char *accounts;
        bool trusted;
        const char *groups = "alice:x:4242:\n";
    } cases[] = {{"alice:x:4242:4242::/nonexistent:/bin/false\n", true},
                 {"alice:x:4242:4242::/nonexistent:/bin/false\nbob:x:4243:4242::/nonexistent:/bin/false\n", false},
                 {"alice:x:4242:4242::/nonexistent:/bin/false\nbob:x:4243:4243::/nonexistent:/bin/false\n", false,
                  "alice:x:4242:bob\nbob:x:4243:\n"},
                 {"alice:x:4242:4242::/nonexistent:/bin/false\n", true, "alice:x:4242:alice\n"}};
    for (const auto &c : cases) {
        testutil::WriteText(passwd, c.accounts);
        testutil::WriteText(group, c.groups);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
                mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                _exit(77);
            if (setgroups(0, nullptr) != 0 || setresgid(Alice, Alice, Alice) != 0 ||
                setresuid(Alice, Alice, Alice) != 0)
                _exit(78);
            std::string resolved, why;
            const bool trusted = CheckTrustedFile(file, resolved, why).Ok();
            _exit(trusted == c.trusted && (trusted || why.find("is writable by its group") != std::string::npos) ? 0
                                                                                                                 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.accounts << c.groups;
    }
}
