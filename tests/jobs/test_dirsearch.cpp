// Directory search: the walk, its pattern and exclusion rules, failures voiding a search, and the container order.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

#include "jobs/dirsearch.h"
#include "platform/beneath.h"
#include "platform/dirlist.h"
#include "platform/faults.h"
#include "platform/wildcard.h"
#include "common/unprivileged.h"
#include "testutil.h"

using testutil::MakeDir;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Restarts the iteration and follows NextFile until it returns the empty string, the end mark.
// Order and duplicates are kept, so two results can be compared element by element; any earlier
// position in s is lost.
std::vector<std::string> All(TDirSearch &s) {
    std::vector<std::string> paths;
    for (std::string p = s.FirstFile(); !p.empty(); p = s.NextFile())
        paths.push_back(p);
    return paths;
}

// root must end in a slash, or the names left after cutting it would start with one. The set drops
// order and merges duplicates, which is why callers also check FileCount where the number of files
// matters.
std::set<std::string> Relative(const std::vector<std::string> &paths, const std::string &root) {
    std::set<std::string> out;
    for (const auto &p : paths) {
        EXPECT_EQ(p.compare(0, root.size(), root), 0) << p;
        out.insert(p.substr(root.size()));
    }
    return out;
}

// a.txt(1) b.dat(22) .hidden(3) sub/c.txt(4) sub/deep/d.txt(5) .hid/e.txt(6) x.txt/f.txt(7) x.txt/g.dat(8)
void MakeTree(const TTempDir &t) {
    // Each file has its own length, so a size taken from the wrong entry shows up. The lengths add
    // up to 56.
    WriteFile(t / "a.txt", "1");
    WriteFile(t / "b.dat", std::string(22, 'b'));
    WriteFile(t / ".hidden", "333");
    WriteFile(t / "sub/c.txt", "4444");
    WriteFile(t / "sub/deep/d.txt", "55555");
    WriteFile(t / ".hid/e.txt", "666666");
    WriteFile(t / "x.txt/f.txt", "7777777");
    WriteFile(t / "x.txt/g.dat", "88888888");
    // Adds to the folder count but to no file count. Its empty listing must not void a search of
    // the whole tree.
    MakeDir(t / "empty");
}

} // namespace

TEST(DirSearch, WholeTreeWithAndWithoutTrailingSlash) {
    TTempDir t;
    MakeTree(t);
    std::string root = t.Path();
    // The second pass cuts the last character, the slash. FolderName(0) must still equal root, so
    // the search has to put the slash back itself.
    for (const std::string &arg : {root, root.substr(0, root.size() - 1)}) {
        TDirSearch s;
        ASSERT_TRUE(s.Search(arg, 0, true)) << arg;
        EXPECT_EQ(s.FileCount(), 8);
        EXPECT_EQ(s.FolderCount(), 5); // sub, sub/deep, .hid, x.txt, empty
        EXPECT_EQ(s.TotalSize(), 1 + 22 + 3 + 4 + 5 + 6 + 7 + 8);
        EXPECT_EQ(s.FolderName(0), root);
        auto paths = All(s);
        EXPECT_EQ(Relative(paths, root),
                  (std::set<std::string>{"a.txt", "b.dat", ".hidden", "sub/c.txt", "sub/deep/d.txt", ".hid/e.txt",
                                         "x.txt/f.txt", "x.txt/g.dat"}));
        // Depth first: the files of one folder's subtree come together.
        auto first = std::find(paths.begin(), paths.end(), root + "x.txt/f.txt") - paths.begin();
        auto second = std::find(paths.begin(), paths.end(), root + "x.txt/g.dat") - paths.begin();
        // The order inside x.txt is up to the listing, so only the distance counts: the two files
        // must be neighbours, with nothing from another folder between them.
        EXPECT_EQ(std::abs(first - second), 1);
        // Asking again after the end is allowed and keeps giving the empty string, with a current
        // size of 0.
        EXPECT_EQ(s.NextFile(), "");
        EXPECT_EQ(s.CurrentSize(), 0);
    }
}

// CurrentSize belongs to the path returned last, so it is read before the next NextFile. As the
// sizes in the tree all differ, being one file ahead or behind would fail.
TEST(DirSearch, SizesFollowTheIteration) {
    TTempDir t;
    MakeTree(t);
    TDirSearch s;
    ASSERT_TRUE(s.Search(t.Path(), 0, true));
    for (std::string p = s.FirstFile(); !p.empty(); p = s.NextFile())
        EXPECT_EQ(s.CurrentSize(), static_cast<int64_t>(std::filesystem::file_size(p))) << p;
}

TEST(DirSearch, PatternAppliesAtEveryLevel) {
    TTempDir t;
    MakeTree(t);
    WriteFile(t / "UPPER.TXT", "u");
    TDirSearch s;
    ASSERT_TRUE(s.Search(t / "*.txt", 0, true));
    // Only x.txt is entered; its own listing matches f.txt. Letter case does not matter.
    EXPECT_EQ(Relative(All(s), t.Path()), (std::set<std::string>{"a.txt", "UPPER.TXT", "x.txt/f.txt"}));
    EXPECT_EQ(s.FolderCount(), 1);
}

TEST(DirSearch, FailuresVoidTheSearch) {
    TTempDir t;
    MakeTree(t);
    WriteFile(t / "only.dat/z.txt", "z"); // entered by *.dat, but nothing in it matches
    TDirSearch s;
    // A search that succeeds first fills the object, so the zeros checked below prove that a
    // failed search clears the old results.
    ASSERT_TRUE(s.Search(t.Path(), 0, true));
    EXPECT_FALSE(s.Search(t / "missing", 0, true)) << "a missing folder";
    EXPECT_EQ(s.FileCount(), 0);
    EXPECT_EQ(s.TotalSize(), 0);
    EXPECT_EQ(s.FirstFile(), "");
    EXPECT_FALSE(s.Search(t / "*.nomatch", 0, true)) << "a first listing that matches nothing";
    // b.dat matches at the top, yet one entered folder without a match is enough to fail the whole
    // search and drop b.dat too.
    EXPECT_FALSE(s.Search(t / "*.dat", 0, true)) << "a subfolder listing that matches nothing";
    EXPECT_EQ(s.FileCount(), 0);

    ASSERT_TRUE(s.Search(t.Path(), 0, true));
    // Unlike the failures above, an empty path is turned down before anything is cleared. The 9
    // files are the 8 of the tree plus only.dat/z.txt.
    EXPECT_FALSE(s.Search("", 0, true));
    EXPECT_EQ(s.FileCount(), 9) << "an empty path leaves the object as it was";
}

// A folder that cannot be read (no permission, a path too long to open by name, no descriptor left) is left out and
// named with its cause; everything else of the tree is found.
TEST(DirSearch, UnreadableFoldersAreLeftOutAndNamed) {
    TTempDir t;
    MakeTree(t);
    chmod(t.Path().c_str(), 0755);
    for (const char *d : {"sub", "sub/deep", ".hid", "x.txt", "empty"})
        chmod((t / d).c_str(), 0755);
    chmod((t / "sub/deep").c_str(), 0);
    std::string root = t.Path();
    int status = testutil::RunUnprivileged([&] {
        TDirSearch s;
        if (!s.Search(root, 0, true)) return 1;
        if (s.FileCount() != 7 || s.TotalSize() != 1 + 22 + 3 + 4 + 6 + 7 + 8) return 2;
        const auto &unread = s.UnreadFolders();
        if (unread.size() != 1 || unread[0].Path != root + "sub/deep/" || unread[0].Result.Errno != EACCES) return 3;
        TDirSearchContainer c;
        if (!c.AddSearch(root + "sub/deep", 0, true) && c.UnreadFolders().size() == 1 &&
            c.UnreadFolders()[0].Path == root + "sub/deep/")
            return 0; // the start folder itself, unreadable: named too, nothing kept
        return 4;
    });
    EXPECT_EQ(status, 0);
    chmod((t / "sub/deep").c_str(), 0755);

    // Out of descriptors below the first levels: the walk holds one per level.
    WriteFile(t / "sub/deep/er/est/z.txt", "z");
    status = testutil::RunUnprivileged([&] {
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        int lowest = 0;
        while (lowest < 64 && fcntl(lowest, F_GETFD) != -1)
            ++lowest;
        limit.rlim_cur = static_cast<rlim_t>(lowest + 3); // the start folder, sub and sub/deep
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        // On the calling thread alone: with no descriptor left, UBSan's type check of a new thread fails (it probes
        // memory through a pipe), whatever the search does.
        TSearchOptions options;
        options.Threads = 1;
        TDirSearch s;
        if (!s.Search(root, 0, true, options)) return 2;
        const auto &unread = s.UnreadFolders();
        if (unread.size() != 1 || unread[0].Path != root + "sub/deep/er/" || unread[0].Result.Errno != EMFILE) return 3;
        return s.FileCount() == 8 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(DirSearch, ExclusionMaskAndRecursion) {
    TTempDir t;
    MakeTree(t);
    TDirSearch s;
    ASSERT_TRUE(s.Search(t.Path(), faHidden, true));
    // The hidden file is left out, the hidden folder is still searched.
    auto rel = Relative(All(s), t.Path());
    EXPECT_EQ(rel.count(".hidden"), 0u);
    EXPECT_EQ(rel.count(".hid/e.txt"), 1u);
    EXPECT_EQ(s.FileCount(), 7);

    // With every attribute bit in the mask no file is left, but the folders are still walked and
    // counted. The search succeeds, so true does not mean that there is at least one file.
    ASSERT_TRUE(s.Search(t.Path(), 0xFFFFFFFFu, true));
    EXPECT_EQ(s.FileCount(), 0);
    EXPECT_EQ(s.FolderCount(), 5);

    // Without recursion the subfolders are neither entered nor counted.
    ASSERT_TRUE(s.Search(t.Path(), 0, false));
    EXPECT_EQ(Relative(All(s), t.Path()), (std::set<std::string>{"a.txt", "b.dat", ".hidden"}));
    EXPECT_EQ(s.FolderCount(), 0);
}

TEST(DirSearch, SameResultWhetherOrNotTheListingGivesEntryTypes) {
    TTempDir t;
    MakeTree(t);
    WriteFile(t / ".ro/r.txt", "r");
    chmod((t / ".ro").c_str(), 0555); // a hidden, read-only folder is still searched
    std::vector<std::string> paths[2];
    // Runs the same search twice, first with the entry types from the listing, then with them
    // ignored, so that the walk has to find out by other means what is a folder.
    for (bool ignoreTypes : {false, true}) {
        platform::IgnoreListedTypes(ignoreTypes);
        TDirSearch s;
        bool ok = s.Search(t.Path(), faReadOnly | faHidden, true);
        // Reset before the assertion, because a failing ASSERT_TRUE leaves the test at once and
        // the setting would stay on for later tests.
        platform::IgnoreListedTypes(false);
        ASSERT_TRUE(ok);
        // The five folders of MakeTree plus .ro.
        EXPECT_EQ(s.FolderCount(), 6);
        paths[ignoreTypes] = All(s);
    }
    // Compares the vectors, not sets: the order must be the same too.
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_EQ(Relative(paths[1], t.Path()).count(".ro/r.txt"), 1u);
    EXPECT_EQ(Relative(paths[1], t.Path()).count(".hidden"), 0u);
}

TEST(DirSearch, FolderPathsTooLongToOpenAreLeftOutAndNamed) {
    // A chain of 200-character folders with one file at the bottom, built and removed relative to each parent (the
    // deep paths are too long for path-based helpers).
    TTempDir t;
    const std::string name(200, 'd');
    for (auto [depth, ok] : {std::pair{15, true}, {25, false}}) {
        std::vector<int> fds{open(t.Path().c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0);
            fds.push_back(openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        }
        close(openat(fds.back(), "f", O_CREAT | O_WRONLY, 0644));
        TDirSearch s;
        EXPECT_TRUE(s.Search(t.Path(), 0, true)) << depth;
        EXPECT_EQ(s.FileCount(), ok ? 1 : 0) << depth;
        if (ok) {
            EXPECT_TRUE(std::filesystem::exists(s.FirstFile()));
            EXPECT_TRUE(s.UnreadFolders().empty());
        } else {
            ASSERT_EQ(s.UnreadFolders().size(), 1u);
            EXPECT_TRUE(s.UnreadFolders()[0].Result.IsNameTooLong());
            EXPECT_GE(s.UnreadFolders()[0].Path.size(), 4096u - 1) << "the first folder too long to open by name";
        }
        unlinkat(fds.back(), "f", 0);
        for (int i = depth; i > 0; --i) {
            close(fds[i]);
            ASSERT_EQ(unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR), 0);
        }
        close(fds[0]);
    }
}

TEST(DirSearch, LinksAreSystemEntriesAndNeverEntered) {
    TTempDir t;
    WriteFile(t / "loop/file", "x");
    ASSERT_EQ(symlink(t.Path().c_str(), (t / "loop/up").c_str()), 0); // a loop back to the top
    ASSERT_EQ(symlink("nowhere", (t / "dangling").c_str()), 0);
    TDirSearch s;
    ASSERT_TRUE(s.Search(t.Path(), 0, true));
    // Both links are listed like files, even the one whose target does not exist. Entering loop/up
    // would lead back to the top and list loop/file again under a longer path.
    EXPECT_EQ(Relative(All(s), t.Path()), (std::set<std::string>{"loop/file", "loop/up", "dangling"}));
    // The links drop out under faSysFile, so that is the attribute they carry.
    ASSERT_TRUE(s.Search(t.Path(), faSysFile, true));
    EXPECT_EQ(Relative(All(s), t.Path()), (std::set<std::string>{"loop/file"}));
}

TEST(DirSearch, SizesAreSixtyFourBit) {
    TTempDir t;
    int fd = open((t / "big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 * 2^30 + 3 is 5368709123. Cut to 32 bits it would become 1073741827, so a narrow size
    // field anywhere on the way would fail the checks.
    ASSERT_EQ(ftruncate(fd, (int64_t{5} << 30) + 3), 0); // sparse: no space used
    close(fd);
    TDirSearch s;
    ASSERT_TRUE(s.Search(t.Path(), 0, true));
    EXPECT_EQ(s.TotalSize(), (int64_t{5} << 30) + 3);
    TDirSearchContainer c;
    ASSERT_TRUE(c.AddFile(t / "big"));
    ASSERT_TRUE(c.AddSearch(t.Path(), 0, true));
    // The same file is counted twice, once as a single file and once through the search: the
    // container does not look for duplicates.
    EXPECT_EQ(c.TotalSize(), 2 * ((int64_t{5} << 30) + 3));
}

TEST(DirSearchContainer, IteratesSearchesThenSingleFiles) {
    TTempDir t;
    WriteFile(t / "A/A1", "1");
    WriteFile(t / "A/A2", "22");
    WriteFile(t / "B/B1", "333");
    WriteFile(t / "x", "4444");
    WriteFile(t / "y", "55555");
    MakeDir(t / "E");

    TDirSearchContainer c;
    // Iterating an empty container is allowed and ends at once.
    EXPECT_EQ(c.FirstFile(), "");
    ASSERT_TRUE(c.AddSearch(t / "A", 0, true));
    EXPECT_FALSE(c.AddSearch(t / "E", 0, true)) << "an empty folder is not kept";
    EXPECT_FALSE(c.AddSearch(t / "missing", 0, true));
    ASSERT_TRUE(c.AddSearch(t / "B", 0, true));
    ASSERT_TRUE(c.AddFile(t / "x"));
    ASSERT_TRUE(c.AddFile(t / "y"));
    EXPECT_EQ(c.SearchCount(), 2);
    // Two files from A, one from B and the two single files. Their sizes are 1 to 5 bytes, 15 in
    // total, and the two refused searches add nothing.
    EXPECT_EQ(c.FileCount(), 5);
    EXPECT_EQ(c.TotalSize(), 15);

    std::vector<std::pair<std::string, int64_t>> got;
    for (std::string p = c.FirstFile(); !p.empty(); p = c.NextFile())
        got.emplace_back(p, c.CurrentSize());
    ASSERT_EQ(got.size(), 5u);
    // The order of the files within A depends on the listing, so the first two are compared as a
    // set. From the third on the position is fixed by the order of adding.
    std::set<std::string> a = {got[0].first, got[1].first};
    EXPECT_EQ(a, (std::set<std::string>{t / "A/A1", t / "A/A2"}));
    EXPECT_EQ(got[2], std::make_pair(t / "B/B1", int64_t{3}));
    EXPECT_EQ(got[3], std::make_pair(t / "x", int64_t{4}));
    EXPECT_EQ(got[4], std::make_pair(t / "y", int64_t{5}));
    EXPECT_EQ(c.NextFile(), "");
    EXPECT_EQ(c.CurrentSize(), 0);
    // A second iteration gives the same sequence.
    EXPECT_EQ(c.FirstFile(), got[0].first);
}

TEST(DirSearchContainer, AddFileRefusesWhatCannotBeRead) {
    TTempDir t;
    WriteFile(t / "locked", "abc");
    MakeDir(t / "folder");
    TDirSearchContainer c;
    EXPECT_FALSE(c.AddFile(t / "folder"));
    EXPECT_FALSE(c.AddFile(t / "missing"));
    EXPECT_FALSE(c.AddFile(""));
    int fd = open((t / "locked").c_str(), O_RDWR);
    // flock locks belong to the open file, not to the process, so this lock also stands against
    // the descriptor that AddFile opens in the same process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0); // held without read sharing
    EXPECT_FALSE(c.AddFile(t / "locked"));
    // Closing the descriptor releases the lock, which lets the last AddFile succeed on the same
    // path.
    close(fd);
    EXPECT_EQ(c.FileCount(), 0);
    EXPECT_EQ(c.TotalSize(), 0);
    EXPECT_TRUE(c.AddFile(t / "locked"));
}

namespace {

// Device and inode together identify a folder whatever its name, so a different folder moved to
// the same path gets a different identity. stat follows links, so the path should lead to the real
// folder.
platform::TFileId IdOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Reads at most 64 bytes, enough for the short texts used here. A failed open gives the error
// number in angle brackets, which equals none of the file contents and shows the cause in the
// failure message. With O_NOFOLLOW a link under that name fails instead of being read.
std::string ReadAt(int folder, const std::string &name) {
    int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return "<" + std::to_string(errno) + ">";
    std::string text(64, '\0');
    ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// sel/ is the selection: sel/mine.txt sel/d/a.txt sel/d/e/b.txt sel/g/c.txt; out/ lies outside it with the same
// names (out/a.txt, out/e/b.txt), so that a followed link would go unnoticed by name.
struct TSelection {
    // Must stay before sel, whose initializer uses it; members are initialized in the order of
    // their declaration.
    TTempDir t;
    std::string sel = t / "sel/";
    TSelection() {
        // The files inside hold their own short texts and those in out hold "outside", so the
        // content tells which one was really opened.
        WriteFile(sel + "mine.txt", "mine");
        WriteFile(sel + "d/a.txt", "a");
        WriteFile(sel + "d/e/b.txt", "b");
        WriteFile(sel + "g/c.txt", "c");
        WriteFile(t / "out/a.txt", "outside");
        WriteFile(t / "out/e/b.txt", "outside");
    }
    // d becomes a link to out (the listed d kept as d.listed).
    void SwapDForALink() const {
        ASSERT_EQ(rename((sel + "d").c_str(), (sel + "d.listed").c_str()), 0);
        // The target is relative to sel/, where the link lies, so it leads to t/out.
        ASSERT_EQ(symlink("../out", (sel + "d").c_str()), 0);
    }
    // Reads out/ by path, so a test that has moved out elsewhere must put it back before calling
    // this.
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(ReadFile(t / "out/a.txt"), "outside");
        EXPECT_EQ(ReadFile(t / "out/e/b.txt"), "outside");
    }
};

// Runs each test twice: false uses openat2, true the fallback that does without it. Both must give
// the same results and the same error numbers.
class DirSearchBeneath : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform::ForceBeneathFallback(GetParam());
        // A skip in SetUp keeps the test body from running, but TearDown still runs and undoes the
        // setting.
        if (!GetParam() && !platform::BeneathUsesOpenat2()) GTEST_SKIP() << "the kernel refuses openat2";
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, so none may stay installed once
        // the test is over.
        platform::SetBeneathHook(nullptr);
        platform::ForceBeneathFallback(false);
    }
};

} // namespace

TEST_P(DirSearchBeneath, ListedIdentitiesMatchAndEveryFileOpensBeneathItsFolder) {
    TSelection s;
    TDirSearchContainer c;
    ASSERT_TRUE(c.AddSearch(s.sel, 0, true));
    ASSERT_TRUE(c.AddFile(s.t / "out/a.txt")); // a single file: its folder is opened by path
    ASSERT_EQ(c.SearchCount(), 1);
    TDirSearch search;
    ASSERT_TRUE(search.Search(s.sel, 0, true));
    ASSERT_EQ(search.FolderCount(), 3);
    // The upper bound is included because index 0 is the searched folder itself, with an empty
    // relative name, and the subfolders d, d/e and g follow as 1 to 3.
    for (int32_t f = 0; f <= search.FolderCount(); ++f)
        EXPECT_EQ(search.FolderId(f), IdOf(s.sel + search.RelativeFolder(f))) << search.RelativeFolder(f);
    EXPECT_EQ(search.RelativeFolder(0), "");

    int files = 0;
    for (std::string p = c.FirstFile(); !p.empty(); p = c.NextFile(), ++files) {
        platform::TFd folder;
        std::string name;
        ASSERT_TRUE(c.OpenCurrentFolder(folder, name)) << p;
        EXPECT_EQ(p.substr(p.rfind('/') + 1), name);
        // Reads the file once through the folder's descriptor and once by its full path; equal
        // contents show that the folder opened is the one the path names.
        EXPECT_EQ(ReadAt(folder.Get(), name), ReadFile(p)) << p;
    }
    // Four files of the selection and the single file from out.
    EXPECT_EQ(files, 5);
    platform::TFd folder;
    std::string name;
    EXPECT_EQ(c.OpenCurrentFolder(folder, name).Errno, EINVAL) << "no file is current after the end";
}

TEST_P(DirSearchBeneath, FolderSwappedForALinkDuringTheWalkIsRefused) {
    TSelection s;
    // The swap comes at the walk's open of d: after sel was listed, before d is entered.
    platform::SetBeneathHook([&](int, const std::string &path, uint64_t) {
        // The hook sees the path relative to the searched folder, hence plain "d". d/e is not a
        // match, so its opening would not swap again.
        if (path == "d") s.SwapDForALink();
    });
    TDirSearchContainer c;
    EXPECT_FALSE(c.AddSearch(s.sel, 0, true));
    EXPECT_EQ(c.FileCount(), 0) << "nothing of the selection, nothing of out";
    EXPECT_EQ(c.FirstFile(), "");
    EXPECT_TRUE(c.NamedLinks().empty()) << "d was not named by the user";
    s.ExpectOutsideUntouched();
}

TEST_P(DirSearchBeneath, FolderSwappedAfterTheListingIsRefusedWhenTheRunOpensIt) {
    TSelection s;
    TDirSearchContainer c;
    // Listed only once. Each case below iterates this same listing, so the folder identities being
    // compared date from before any swap.
    ASSERT_TRUE(c.AddSearch(s.sel, 0, true));
    struct TCase {
        const char *Swap; // what d becomes once the listing is done
        int Errno;
    } cases[] = {{"link", ELOOP}, {"other folder", ESTALE}, {"link at the open", ELOOP}, {"none", 0}};
    for (const auto &k : cases) {
        std::string swap = k.Swap;
        if (swap == "link") s.SwapDForALink();
        if (swap == "other folder") {
            ASSERT_EQ(rename((s.sel + "d").c_str(), (s.sel + "d.listed").c_str()), 0);
            // Every path in the listing still exists after this, with out's files behind it. Only
            // the identity recorded for d can tell the difference, hence ESTALE and not ELOOP.
            ASSERT_EQ(rename((s.t / "out").c_str(), (s.sel + "d").c_str()), 0); // the same names, moved in
        }
        bool swapped = false;
        if (swap == "link at the open")
            platform::SetBeneathHook([&](int, const std::string &path, uint64_t) {
                // d is opened once for a.txt and again for e/b.txt. Without the flag the second
                // opening would rename the link over d.listed.
                if (path == "d" && !swapped) s.SwapDForALink(); // as the run opens the folders of a file in d
                swapped = swapped || path == "d";
            });
        int opened = 0, refused = 0;
        for (std::string p = c.FirstFile(); !p.empty(); p = c.NextFile()) {
            platform::TFd folder;
            std::string name;
            platform::TResult r = c.OpenCurrentFolder(folder, name);
            bool inD = p.find("/sel/d/") != std::string::npos;
            // mine.txt and g/c.txt must open in every case: a swapped folder costs only its own
            // files.
            EXPECT_EQ(r.Errno, inD ? k.Errno : 0) << k.Swap << ": " << p;
            if (r) {
                // For files in d the expected text is written out, because ReadFile(p) follows
                // links and could itself return the outside text.
                EXPECT_EQ(ReadAt(folder.Get(), name), inD ? (name == "a.txt" ? "a" : "b") : ReadFile(p)) << p;
                ++opened;
            } else {
                ++refused;
            }
        }
        EXPECT_EQ(opened + refused, 4);
        // d holds two of the four files, so a refused d means exactly two refusals.
        EXPECT_EQ(refused, k.Errno == 0 ? 0 : 2) << k.Swap;
        // Put the listed d back.
        platform::SetBeneathHook(nullptr);
        // out goes back first, as ExpectOutsideUntouched reads it at its old place. The unlink
        // below then finds no d and its result is ignored; in the link cases it removes the link.
        if (swap == "other folder") {
            ASSERT_EQ(rename((s.sel + "d").c_str(), (s.t / "out").c_str()), 0);
        }
        if (swap != "none") {
            unlink((s.sel + "d").c_str());
            ASSERT_EQ(rename((s.sel + "d.listed").c_str(), (s.sel + "d").c_str()), 0);
        }
        s.ExpectOutsideUntouched();
    }
}

TEST_P(DirSearchBeneath, NamedLinksAreReportedAndNeverFollowed) {
    TSelection s;
    ASSERT_EQ(symlink("../out", (s.sel + "lndir").c_str()), 0);
    ASSERT_EQ(symlink(".", (s.sel + "self").c_str()), 0);
    ASSERT_EQ(symlink("../out/a.txt", (s.sel + "lnfile").c_str()), 0);
    ASSERT_EQ(symlink(s.sel.c_str(), (s.t / "home").c_str()), 0); // a link earlier in a named path is fine
    TDirSearchContainer c;
    EXPECT_FALSE(c.AddSearch(s.sel + "lndir", 0, true));
    // A trailing slash would normally make the system follow the link, so the named link has to be
    // recognized in spite of it.
    EXPECT_FALSE(c.AddSearch(s.sel + "self/", 0, true));
    // AddFile returns true for a link, but the link goes only into NamedLinks: it is missing from
    // the paths and from the FileCount of 2 below.
    EXPECT_TRUE(c.AddFile(s.sel + "lnfile"));
    EXPECT_TRUE(c.AddSearch(s.t / "home/g", 0, true));
    EXPECT_TRUE(c.AddSearch(s.t / "home/*.txt", 0, true)) << "the folder part of a pattern is not the named item";
    ASSERT_EQ(c.NamedLinks().size(), 3u);
    EXPECT_EQ(c.NamedLinks()[0].Path, s.sel + "lndir");
    EXPECT_TRUE(c.NamedLinks()[0].AsFolder);
    EXPECT_EQ(c.NamedLinks()[1].Path, s.sel + "self/");
    EXPECT_TRUE(c.NamedLinks()[1].AsFolder);
    EXPECT_EQ(c.NamedLinks()[2].Path, s.sel + "lnfile");
    EXPECT_FALSE(c.NamedLinks()[2].AsFolder);
    std::vector<std::string> paths;
    for (std::string p = c.FirstFile(); !p.empty(); p = c.NextFile())
        paths.push_back(p);
    // The searches come in the order they were added. In sel, *.txt matches only mine.txt; lnfile,
    // d and g do not match.
    EXPECT_EQ(paths, (std::vector<std::string>{s.t / "home/g/c.txt", s.t / "home/mine.txt"}));
    EXPECT_EQ(c.FileCount(), 2);
    // A single file named through a link earlier in its path opens; swapped for a link later, it is refused.
    TDirSearchContainer single;
    ASSERT_TRUE(single.AddFile(s.t / "home/mine.txt"));
    ASSERT_EQ(single.FirstFile(), s.t / "home/mine.txt");
    platform::TFd folder, file;
    std::string name;
    ASSERT_TRUE(single.OpenCurrentFolder(folder, name));
    EXPECT_EQ(name, "mine.txt");
    ASSERT_EQ(rename((s.sel + "mine.txt").c_str(), (s.sel + "mine.listed").c_str()), 0);
    ASSERT_EQ(symlink("../out/a.txt", (s.sel + "mine.txt").c_str()), 0);
    // The folder was opened before the swap and stays valid, but the name is looked up now.
    // Followed with O_RDWR, the link would open out/a.txt for writing.
    EXPECT_EQ(platform::OpenBeneath(folder.Get(), name, O_RDWR, file).Errno, ELOOP);
    s.ExpectOutsideUntouched();

    TDirSearch search;
    EXPECT_FALSE(search.Search(s.sel + "self", 0, true));
    EXPECT_TRUE(search.IsNamedLink());
    // The flag describes the latest search only, so a search of a real folder clears it.
    EXPECT_TRUE(search.Search(s.sel + "d", 0, true));
    EXPECT_FALSE(search.IsNamedLink());
}

// testing::Bool() gives false, then true; the function turns them into readable suffixes for the
// test names.
INSTANTIATE_TEST_SUITE_P(BothWays, DirSearchBeneath, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Fallback" : "Openat2"; });

// The search on several threads: the same files in the same order, the same totals and the same folders left out as
// on one thread, which in turn is the order of a plain recursive walk of the listings.
namespace {

// Everything a search gives, comparable and printable.
struct TFound {
    bool Ok = false;
    bool Stopped = false;
    int32_t FolderCount = 0;
    int64_t TotalSize = 0;
    std::vector<std::string> Files;   // "path size", in iteration order
    std::vector<std::string> Folders; // "relative folder <- parent", in index order
    std::vector<std::string> Unread;  // "path errno"
    bool operator==(const TFound &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TFound &f) {
    out << (f.Ok ? "ok" : "failed") << (f.Stopped ? " stopped" : "") << ", " << f.Files.size() << " files, "
        << f.FolderCount << " folders, " << f.TotalSize << " bytes";
    for (const auto &u : f.Unread)
        out << "\n  unread " << u;
    return out;
}

TFound Find(const std::string &path, uint32_t mask, int threads, std::function<bool()> stop = {}) {
    TDirSearch s;
    TSearchOptions options;
    options.Threads = threads;
    options.Stop = std::move(stop);
    TFound f;
    f.Ok = s.Search(path, mask, true, options);
    f.Stopped = s.WasStopped();
    f.FolderCount = s.FolderCount();
    f.TotalSize = s.TotalSize();
    for (std::string p = s.FirstFile(); !p.empty(); p = s.NextFile())
        f.Files.push_back(p + " " + std::to_string(s.CurrentSize()));
    EXPECT_EQ(s.FileCount(), static_cast<int32_t>(f.Files.size()));
    for (int32_t i = 1; i <= s.FolderCount(); ++i) {
        EXPECT_EQ(s.FolderId(i), IdOf(s.FolderName(0) + s.RelativeFolder(i))) << s.RelativeFolder(i);
        f.Folders.push_back(s.RelativeFolder(i) + " <- " + std::to_string(s.FolderParent(i)));
    }
    for (const auto &u : s.UnreadFolders())
        f.Unread.push_back(u.Path + " " + std::to_string(u.Result.Errno));
    return f;
}

// The order a recursive walk of the listings gives (readdir order, each subfolder entered where it is listed),
// with the attribute rules of the search: the reference the search must match.
void ReferenceWalk(const std::filesystem::path &dir, const std::string &pattern, uint32_t mask,
                   std::vector<std::string> &files) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!platform::MatchesMask(name, pattern)) continue;
        const fs::file_status st = e.symlink_status();
        if (fs::is_directory(st)) {
            ReferenceWalk(e.path(), pattern, mask, files);
            continue;
        }
        uint32_t attributes = name[0] == '.' ? faHidden : 0;
        attributes |= fs::is_regular_file(st) ? faArchive : faSysFile;
        if (fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none)
            attributes |= faReadOnly;
        // A link's size is its target's length, as lstat gives it.
        const size_t size = fs::is_regular_file(st) ? e.file_size()
                            : fs::is_symlink(st)    ? fs::read_symlink(e.path()).string().size()
                                                    : 0;
        if ((attributes & mask) == 0) files.push_back(e.path().string() + " " + std::to_string(size));
    }
}

// n folders below dir, each with files and, every seventh, folders of its own: a tree whose files and folders
// interleave in the listings, with enough folders to keep several threads busy.
void MakeWide(const std::string &dir, int n, int depth) {
    for (int i = 0; i < n; ++i) {
        const std::string d = dir + "w" + std::to_string(i) + "/";
        MakeDir(d);
        for (int f = 0; f < i % 5; ++f)
            WriteFile(d + "f" + std::to_string(f), std::string(static_cast<size_t>(i + f), 'x'));
        WriteFile(dir + "file" + std::to_string(i), std::to_string(i));
        if (depth > 0 && i % 7 == 0) MakeWide(d, 9, depth - 1);
    }
}

struct TTreeCase {
    const char *Name;
    std::function<void(const std::string &root)> Make;
    std::string Pattern; // "" for the whole folder
    uint32_t Mask;
    bool Ok;
};

std::vector<TTreeCase> TreeCases() {
    return {
        {"deep",
         [](const std::string &root) {
             std::string d = root;
             for (int level = 0; level < 40; ++level) {
                 WriteFile(d + "a" + std::to_string(level), std::string(static_cast<size_t>(level), 'a'));
                 if (level % 10 == 5) MakeWide(d, 12, 1);
                 d += "level" + std::to_string(level) + "/";
                 MakeDir(d);
             }
             WriteFile(d + "bottom", "b");
         },
         "", 0, true},
        {"wide", [](const std::string &root) { MakeWide(root, 300, 2); }, "", 0, true},
        {"pattern *.txt at every level",
         [](const std::string &root) {
             for (int i = 0; i < 40; ++i) {
                 const std::string d = root + "d" + std::to_string(i) + ".txt/";
                 WriteFile(d + "in.txt", "in");
                 WriteFile(d + "out.dat", "out");
                 WriteFile(d + "sub.txt/deep.TXT", "deep");
                 WriteFile(root + "skipped" + std::to_string(i) + "/x.txt", "never entered");
                 WriteFile(root + "top" + std::to_string(i) + ".txt", "top");
             }
         },
         "*.txt", 0, true},
        {"attribute filter",
         [](const std::string &root) {
             MakeWide(root, 60, 1);
             for (int i = 0; i < 60; ++i) {
                 const std::string d = root + "w" + std::to_string(i) + "/";
                 WriteFile(d + ".hidden", "h");
                 WriteFile(d + "ro", "r");
                 chmod((d + "ro").c_str(), 0444);
                 EXPECT_EQ(symlink("ro", (d + "link").c_str()), 0);
                 mkfifo((d + "fifo").c_str(), 0600);
                 WriteFile(d + ".hid/in-hidden-folder", "i");
             }
         },
         "", faReadOnly | faHidden | faSysFile, true},
        {"links and fifos kept without a mask",
         [](const std::string &root) {
             for (int i = 0; i < 30; ++i) {
                 const std::string d = root + "d" + std::to_string(i) + "/";
                 WriteFile(d + "f", "f");
                 EXPECT_EQ(symlink("..", (d + "up").c_str()), 0);
                 EXPECT_EQ(symlink("nowhere", (d + "dangling").c_str()), 0);
                 mkfifo((d + "fifo").c_str(), 0600);
             }
         },
         "", 0, true},
        {"a subfolder listing that matches nothing",
         [](const std::string &root) {
             MakeWide(root, 50, 1);
             for (int i = 0; i < 20; ++i)
                 WriteFile(root + "d" + std::to_string(i) + ".dat/ok.dat", "ok");
             WriteFile(root + "late.dat/z.txt", "z");
         },
         "*.dat", 0, false},
    };
}

} // namespace

TEST(DirSearchThreads, OrderTotalsAndFoldersLeftOutDoNotDependOnThreads) {
    for (const TTreeCase &c : TreeCases()) {
        TTempDir t;
        c.Make(t.Path());
        const std::string path = c.Pattern.empty() ? t.Path() : t / c.Pattern;
        const TFound one = Find(path, c.Mask, 1);
        EXPECT_EQ(one.Ok, c.Ok) << c.Name << ": " << one;
        if (c.Ok) {
            std::vector<std::string> reference;
            ReferenceWalk(t.Path(), c.Pattern.empty() ? "*" : c.Pattern, c.Mask, reference);
            EXPECT_EQ(one.Files, reference) << c.Name;
            EXPECT_GT(one.Files.size(), 20u) << c.Name;
        } else {
            EXPECT_EQ(one, TFound{}) << c.Name << ": a void search is empty";
        }
        for (int threads : {2, 8, 0}) {
            for (int round = 0; round < 3; ++round) // timing differs from run to run; the result may not
                EXPECT_EQ(Find(path, c.Mask, threads), one) << c.Name << ", " << threads << " threads";
        }
    }
}

// Unreadable folders at several depths: one without any permission (not opened) and one that can be listed but
// whose entries cannot be looked up (no search permission: the listing fails at its first file, its folders
// listed before that are met but cannot be opened).
TEST(DirSearchThreads, UnreadableFoldersAreTheSameOnAnyNumberOfThreads) {
    TTempDir t;
    MakeWide(t.Path(), 120, 2);
    const std::string root = t.Path();
    chmod(root.c_str(), 0755);
    std::vector<std::string> closed = {"w3/", "w7/w0/", "w14/w7/w0/", "w63/"};
    std::vector<std::string> listOnly = {"w21/", "w70/w7/"};
    for (const auto &d : closed)
        chmod((root + d).c_str(), 0);
    for (const auto &d : listOnly)
        chmod((root + d).c_str(), 0444);
    vtest::ExpectAsUser([&] {
        const TFound one = Find(root, 0, 1);
        ASSERT_TRUE(one.Ok) << one;
        std::set<std::string> named;
        for (const auto &u : one.Unread)
            named.insert(u.substr(root.size(), u.find(' ') - root.size()));
        for (const auto &d : closed)
            EXPECT_EQ(named.count(d), 1u) << d << " " << one;
        for (const auto &d : listOnly)
            EXPECT_EQ(named.count(d), 1u) << d << " " << one;
        EXPECT_GT(one.Files.size(), 300u);
        for (int threads : {2, 8})
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(Find(root, 0, threads), one) << threads << " threads";
    });
    for (const auto &d : closed)
        chmod((root + d).c_str(), 0755);
    for (const auto &d : listOnly)
        chmod((root + d).c_str(), 0755);
}

// Short of descriptors, the threads' own use of them must not change which folder is left out: the same folders as
// on one thread, which holds one per level.
TEST(DirSearchThreads, DescriptorShortageLeavesOutWhatOneThreadLeavesOut) {
    TTempDir t;
    MakeWide(t.Path(), 40, 1);
    WriteFile(t / "sub/deep/er/est/z.txt", "z");
    const std::string root = t.Path();
    chmod(root.c_str(), 0755);
    int status = testutil::RunUnprivileged([&] {
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        int lowest = 0;
        while (lowest < 64 && fcntl(lowest, F_GETFD) != -1)
            ++lowest;
        limit.rlim_cur = static_cast<rlim_t>(lowest + 3);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
        const TFound one = Find(root, 0, 1);
        if (!one.Ok || one.Unread.empty()) return 2;
        for (int threads : {2, 8})
            if (!(Find(root, 0, threads) == one)) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(DirSearchThreads, FolderSwappedForALinkVoidsTheSearchOnAnyNumberOfThreads) {
    for (int threads : {1, 2, 8}) {
        TSelection s;
        MakeWide(s.sel + "d/", 30, 1);
        MakeWide(s.sel, 30, 1);
        platform::SetBeneathHook([&](int, const std::string &path, uint64_t) {
            if (path == "d") s.SwapDForALink();
        });
        const TFound found = Find(s.sel, 0, threads);
        platform::SetBeneathHook(nullptr);
        EXPECT_EQ(found, TFound{}) << threads << " threads";
        s.ExpectOutsideUntouched();
    }
}

TEST(DirSearchThreads, StopRequestEndsTheSearchEmpty) {
    TTempDir t;
    MakeWide(t.Path(), 100, 1);
    const TFound whole = Find(t.Path(), 0, 1);
    for (int threads : {1, 8}) {
        int asked = 0;
        const TFound stopped = Find(t.Path(), 0, threads, [&] { return ++asked == 5; });
        EXPECT_EQ(asked, 5) << "asked after each folder, not after the stop";
        TFound expected;
        expected.Stopped = true;
        EXPECT_EQ(stopped, expected) << threads << " threads";
        EXPECT_EQ(Find(t.Path(), 0, threads, [] { return false; }), whole) << threads << " threads";
    }
}

// A listing that fails part-way (the folder's second read fails, here in every folder) keeps the entries read before
// it, the subfolders among them walked, and names the folder; the same on any number of threads.
TEST(DirSearchThreads, AListingThatFailsPartWayKeepsWhatCameBefore) {
    TTempDir t;
    for (int i = 0; i < 3000; ++i) // more than one read of the listing holds
        WriteFile(t / ("big/file" + std::to_string(i)), "x");
    MakeWide(t / "big/", 20, 1);
    MakeWide(t.Path(), 20, 1);
    platform::SetPointHook([](platform::TFaultPoint point, uint64_t reads) {
        return point == platform::TFaultPoint::FolderRead && reads == 1 ? EIO : 0;
    });
    const TFound one = Find(t.Path(), 0, 1);
    std::vector<TFound> more;
    for (int threads : {2, 8})
        more.push_back(Find(t.Path(), 0, threads));
    platform::SetPointHook(nullptr);

    ASSERT_TRUE(one.Ok);
    const auto inBig = std::count_if(one.Files.begin(), one.Files.end(), [&](const std::string &f) {
        return f.rfind(t / "big/file", 0) == 0;
    });
    EXPECT_GT(inBig, 0) << "the entries of the first read";
    EXPECT_LT(inBig, 3000) << "none of those after the failed read";
    EXPECT_EQ(one.Unread.size(), static_cast<size_t>(one.FolderCount + 1)) << "every folder named";
    EXPECT_EQ(std::count(one.Unread.begin(), one.Unread.end(), t / "big/ " + std::to_string(EIO)), 1);
    for (const TFound &f : more)
        EXPECT_EQ(f, one);
}
