// File-system operations: attributes, times, delete, rename, copy, folders and directory listing.
#include "platform/dirlist.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using testutil::ReadText;
using testutil::TTempDir;
using testutil::WriteText;

// Runs the file-system layer against real entries and checks what it reports and what it leaves on
// disk. Apart from the pure time conversion, the tests build their entries in a TTempDir with
// plain POSIX calls or WriteText, call the layer, then look at the outcome through stat, ReadText
// or a fresh listing. ASSERT guards steps that later lines depend on, while EXPECT lets a test
// carry on to its remaining checks. The current folder and the IgnoreListedTypes switch outlive a
// single call, so tests that change them set them back. Cases that need a second volume or another
// user skip themselves without root.
TEST(PlatformFileTime, ConvertsBothWays) {
    struct TCase {
        time_t Sec;
        long Nsec;
        uint64_t FileTime;
    } cases[] = {
        {0, 0, 116444736000000000ull}, // the Unix epoch
        {-11644473600, 0, 0},          // 1601-01-01
        {1000000000, 123456700, 126444736001234567ull},
        {4102444800, 0, 157469184000000000ull}, // 2100-01-01, past 32-bit time_t
    };
    for (const auto &c : cases) {
        // A file time counts 100 ns ticks from 1601. 1000000000 s is 10000000000000000 ticks and
        // 123456700 ns is 1234567 more; added to the epoch's 116444736000000000 they give
        // 126444736001234567. The nanoseconds in the table are multiples of 100, so the way back
        // loses nothing.
        timespec ts{c.Sec, c.Nsec};
        EXPECT_EQ(TimespecToFileTime(ts), c.FileTime);
        timespec back = FileTimeToTimespec(c.FileTime);
        EXPECT_EQ(back.tv_sec, c.Sec);
        EXPECT_EQ(back.tv_nsec, c.Nsec);
    }
    // The result is unsigned, so an earlier moment is clamped to 0 instead of wrapping to a huge
    // value. It stands outside the table because 0 converts back to 1601-01-01, not to this input.
    EXPECT_EQ(TimespecToFileTime({-11644473601, 0}), 0u); // before 1601
}

TEST(PlatformAttributes, MappedFromTheEntry) {
    TTempDir dir;
    WriteText(dir / "plain", "x");
    WriteText(dir / ".hidden", "x");
    WriteText(dir / "locked", "x");
    chmod((dir / "locked").c_str(), 0444);
    mkdir((dir / "folder").c_str(), 0755);
    mkdir((dir / ".hiddenfolder").c_str(), 0755);
    // The target is relative to the folder holding the link, so it resolves to the plain file
    // beside it. The expected AttrSystem without AttrArchive shows that the link itself is judged,
    // not its target.
    symlink("plain", (dir / "link").c_str());
    mkfifo((dir / "fifo").c_str(), 0600);
    struct TCase {
        const char *Name;
        uint32_t Attributes;
    } cases[] = {
        {"plain", AttrArchive},
        {".hidden", AttrArchive | AttrHidden},
        {"locked", AttrArchive | AttrReadOnly},
        {"folder", AttrDirectory},
        {".hiddenfolder", AttrDirectory | AttrHidden},
        {"link", AttrSystem},
        {"fifo", AttrSystem},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetAttributes(dir / c.Name), c.Attributes) << c.Name;
    // A missing entry has its own return value, so callers must compare with InvalidAttributes
    // before testing single bits.
    EXPECT_EQ(GetAttributes(dir / "missing"), InvalidAttributes);
}

TEST(PlatformAttributes, ReadOnlyRoundTripsOthersIgnored) {
    TTempDir dir;
    std::string path = dir / "f";
    WriteText(path, "x");
    // Group write is set at the start to show that clearing read-only does not restore the old
    // mode: 0664 becomes 0444 and then 0644, because only the owner's write bit returns.
    chmod(path.c_str(), 0664);
    // Only the read-only bit has an effect. The hidden and system bits are accepted without an
    // error, yet do not show up when the attributes are read back.
    ASSERT_TRUE(SetAttributes(path, AttrReadOnly | AttrArchive | AttrHidden | AttrSystem));
    EXPECT_EQ(GetAttributes(path), AttrReadOnly | AttrArchive);
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u); // every write bit gone
    ASSERT_TRUE(SetAttributes(path, AttrNormal));
    EXPECT_EQ(GetAttributes(path), AttrArchive);
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // the owner may write again

    // A link is left alone, and so is its target.
    std::string link = dir / "l";
    symlink(path.c_str(), link.c_str());
    ASSERT_TRUE(SetAttributes(link, AttrReadOnly));
    // The target is read, not the link: had the mode change followed the link, AttrReadOnly would
    // appear here.
    EXPECT_EQ(GetAttributes(path), AttrArchive);
    EXPECT_EQ(SetAttributes(dir / "missing", 0).Class, TErrorClass::NotFound);
}

TEST(PlatformFileTimes, RoundTripByPathAndHandle) {
    TTempDir dir;
    std::string path = dir / "t";
    WriteText(path, "x");
    const uint64_t access = 132000000001234567ull, write = 131000000007654321ull; // 100 ns precision
    // The creation time of 1 is passed to show that it is ignored without failing the call. The
    // file's content must not be read before the access time is checked, as a read may move that
    // time on.
    ASSERT_TRUE(SetFileTimes(path, 1, access, write));
    uint64_t c = 0, a = 0, w = 0;
    ASSERT_TRUE(GetFileTimes(path, c, a, w));
    EXPECT_EQ(a, access);
    EXPECT_EQ(w, write);
    EXPECT_NE(c, 1u); // creation cannot be set

    // 0 leaves a time alone.
    TFile file;
    ASSERT_TRUE(TFile::OpenReadWrite(path, file));
    // 10000000 ticks of 100 ns are one second, so the new write time differs clearly from the one
    // set by path, while the access time must still be the earlier value.
    ASSERT_TRUE(file.SetTimes(0, 0, write + 10000000));
    ASSERT_TRUE(file.GetTimes(c, a, w));
    EXPECT_EQ(a, access);
    EXPECT_EQ(w, write + 10000000);
}

TEST(PlatformFsOps, DeleteRemovesALinkNotItsTarget) {
    TTempDir dir;
    WriteText(dir / "target", "keep");
    symlink((dir / "target").c_str(), (dir / "link").c_str());
    ASSERT_TRUE(DeleteFile(dir / "link"));
    EXPECT_FALSE(EntryExists(dir / "link"));
    EXPECT_EQ(ReadText(dir / "target"), "keep");
    mkdir((dir / "sub").c_str(), 0755);
    // A folder is refused with EISDIR even when it is empty; RemoveFolder is the call for those.
    EXPECT_EQ(DeleteFile(dir / "sub").Errno, EISDIR);
    EXPECT_EQ(DeleteFile(dir / "missing").Class, TErrorClass::NotFound);
}

TEST(PlatformFsOps, ExistenceChecks) {
    TTempDir dir;
    WriteText(dir / "f", "");
    mkdir((dir / "d").c_str(), 0755);
    symlink("d", (dir / "dl").c_str());
    symlink("nowhere", (dir / "dangling").c_str());
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir / "d"));
    EXPECT_TRUE(FolderExists(dir / "d"));
    // The folder check follows links, so a link to a folder counts as a folder. The file check
    // below accepts a link whose target does not exist, so a true result does not promise that the
    // file can be opened.
    EXPECT_TRUE(FolderExists(dir / "dl"));
    EXPECT_TRUE(FileExists(dir / "dangling"));
    EXPECT_FALSE(FolderExists(dir / "f"));
    EXPECT_FALSE(EntryExists(dir / "none"));
}

TEST(PlatformFsOps, RenameWithAndWithoutReplace) {
    TTempDir dir;
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    // The last argument permits replacing. Without it a taken target name gives EEXIST, and both
    // files must keep their content.
    TResult r = RenameFile(dir / "a", dir / "b", false);
    EXPECT_EQ(r.Errno, EEXIST);
    EXPECT_EQ(ReadText(dir / "a"), "A");
    EXPECT_EQ(ReadText(dir / "b"), "B");
    ASSERT_TRUE(RenameFile(dir / "a", dir / "c", false));
    EXPECT_EQ(ReadText(dir / "c"), "A");
    // "c" holds "A" since the rename before, so reading "A" from "b" proves that the old "B" was
    // replaced.
    ASSERT_TRUE(RenameFile(dir / "c", dir / "b", true));
    EXPECT_EQ(ReadText(dir / "b"), "A");
    EXPECT_FALSE(EntryExists(dir / "c"));
}

TEST(PlatformFsOps, MoveWithinAndAcrossVolumes) {
    TTempDir dir;
    WriteText(dir / "a", "A");
    WriteText(dir / "taken", "T");
    // MoveFile has no replace argument: a taken name is refused, as with RenameFile given false.
    EXPECT_EQ(MoveFile(dir / "a", dir / "taken").Errno, EEXIST);
    EXPECT_EQ(ReadText(dir / "taken"), "T");
    ASSERT_TRUE(MoveFile(dir / "a", dir / "b"));
    EXPECT_FALSE(EntryExists(dir / "a"));

    // A mounted tmpfs is a different volume, where a plain rename fails with EXDEV and the file
    // has to be carried over by content. The checks above stay on one volume and have already run
    // when the mount is not possible.
    testutil::TScratchMount other("tmpfs", "size=1m");
    if (!other.Ok()) GTEST_SKIP() << "moving across volumes needs root to mount a tmpfs";
    // 0604 is a mode that a newly created file would hardly get by default, so finding it on the
    // other side shows that the mode was carried over.
    chmod((dir / "b").c_str(), 0604);
    ASSERT_TRUE(MoveFile(dir / "b", other / "b"));
    EXPECT_FALSE(EntryExists(dir / "b"));
    EXPECT_EQ(ReadText(other / "b"), "A");
    struct stat st;
    stat((other / "b").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    // Too big for the other volume: the source stays and nothing is left there.
    WriteText(dir / "big", std::string(2 * 1024 * 1024, 'x'));
    // 2 MiB cannot fit on a volume of 1 MiB, so the move fails after it has started to need space.
    // The source may go only once the whole copy exists.
    TResult full = MoveFile(dir / "big", other / "big");
    EXPECT_EQ(full.Class, TErrorClass::DiskFull);
    EXPECT_EQ(ReadText(dir / "big").size(), 2u * 1024 * 1024);
    std::vector<TDirEntry> left;
    ASSERT_TRUE(ListFolder(other.Path(), left));
    EXPECT_EQ(left.size(), 1u); // just "b"

    mkdir((dir / "folder").c_str(), 0755);
    // Only files are carried across volumes. A folder gets the EXDEV of the rename back and stays
    // where it was, so the caller has to move its contents itself.
    EXPECT_EQ(MoveFile(dir / "folder", other / "folder").Errno, EXDEV);
    EXPECT_TRUE(FolderExists(dir / "folder"));
}

TEST(PlatformFsOps, AbsolutePathIsCleanedLexically) {
    TTempDir dir;
    std::string before = GetCurrentFolder();
    // Relative inputs are resolved against the current folder, which belongs to the whole process.
    // The loop uses EXPECT so that a mismatch still reaches the line that sets the old folder
    // back.
    ASSERT_TRUE(SetCurrentFolder(dir.Path()));
    // The names need not exist, since only the text is worked on. "./sub/../b" drops "." and lets
    // ".." cancel "sub", leaving "b". A path ending in a slash, "." or ".." names a folder and
    // keeps a final slash, so "/x/y/.." gives "/x/". Further ".." at the root are dropped:
    // "/../../etc" gives "/etc".
    struct TCase {
        std::string In, Out;
    } cases[] = {
        {"a.txt", dir.Path() + "/a.txt"}, {"./sub/../b", dir.Path() + "/b"},
        {"sub/", dir.Path() + "/sub/"},   {".", dir.Path() + "/"},
        {"/x//y/./z", "/x/y/z"},          {"/x/y/..", "/x/"},
        {"/../../etc", "/etc"},           {"/", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AbsolutePath(c.In), c.Out) << c.In;
    ASSERT_TRUE(SetCurrentFolder(before));
}

TEST(PlatformFsOps, FoldersCurrentAndTemp) {
    TTempDir dir;
    std::string sub = dir / "sub";
    ASSERT_TRUE(CreateFolder(sub));
    EXPECT_EQ(CreateFolder(sub).Errno, EEXIST);
    // Missing parents are not created on the way, so a nested path has to be built one level at a
    // time.
    EXPECT_EQ(CreateFolder(dir / "no/such").Class, TErrorClass::NotFound);
    ASSERT_TRUE(SyncFolder(sub));
    // "file" does not exist: only the folder part of the path has to be there.
    ASSERT_TRUE(SyncParentFolder(sub + "/file"));

    std::string before = GetCurrentFolder();
    ASSERT_TRUE(SetCurrentFolder(sub));
    // The current folder comes back with a final slash although it was set without one, so a file
    // name can be appended directly.
    EXPECT_EQ(GetCurrentFolder(), sub + "/");
    ASSERT_TRUE(SetCurrentFolder(before));

    WriteText(sub + "/x", "");
    // Removal is not recursive. The folder has to be emptied first, and the refused call leaves it
    // in place for the second attempt.
    EXPECT_EQ(RemoveFolder(sub).Errno, ENOTEMPTY);
    unlink((sub + "/x").c_str());
    ASSERT_TRUE(RemoveFolder(sub));

    std::string temp = TempFolder();
    EXPECT_EQ(temp.back(), '/');
    EXPECT_TRUE(FolderExists(temp));
}

TEST(PlatformFsOps, CopyFileKeepsContentModeAndTime) {
    TTempDir dir;
    // The extra 17 bytes make the size uneven, so a copy working in blocks has to handle a short
    // last one. The i * 7 pattern changes from byte to byte, which a run of equal bytes would not.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    WriteText(dir / "src", data);
    chmod((dir / "src").c_str(), 0640);
    // This has to follow WriteText, since writing would move the time on. The two zeros leave
    // creation and access time alone.
    ASSERT_TRUE(SetFileTimes(dir / "src", 0, 0, 130000000000000000ull));

    ASSERT_TRUE(CopyFile(dir / "src", dir / "dst", true));
    EXPECT_EQ(ReadText(dir / "dst"), data);
    struct stat st;
    stat((dir / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    uint64_t c, a, w;
    GetFileTimes(dir / "dst", c, a, w);
    EXPECT_EQ(w, 130000000000000000ull);

    WriteText(dir / "other", "other");
    // True as the last argument means that an existing target is an error, the reverse of the flag
    // RenameFile takes.
    EXPECT_EQ(CopyFile(dir / "src", dir / "other", true).Errno, EEXIST);
    EXPECT_EQ(ReadText(dir / "other"), "other");

    // Replacing a link under the target name replaces the link, not what it points to.
    symlink((dir / "other").c_str(), (dir / "linkdst").c_str());
    ASSERT_TRUE(CopyFile(dir / "src", dir / "linkdst", false));
    EXPECT_EQ(ReadText(dir / "other"), "other");
    // AttrArchive instead of AttrSystem shows that the name now holds a regular file and no longer
    // a link.
    EXPECT_EQ(GetAttributes(dir / "linkdst"), AttrArchive);

    // No temporary copies are left behind.
    std::vector<TDirEntry> entries;
    ASSERT_TRUE(ListFolder(dir.Path(), entries));
    // The four are "src", "dst", "other" and "linkdst"; the refused copy must not have added a
    // fifth.
    EXPECT_EQ(entries.size(), 4u);
}

TEST(PlatformDirList, ListsEveryEntryButDotAndDotDot) {
    TTempDir dir;
    WriteText(dir / "a.txt", "12345");
    WriteText(dir / ".hidden", "");
    mkdir((dir / "sub").c_str(), 0755);
    symlink("sub", (dir / "link").c_str());
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = dir / "sock";
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
    // Binding creates an entry that is neither file, folder nor link. The entry outlives the
    // socket, so closing the descriptor does not take it away.
    bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);

    std::vector<TDirEntry> entries;
    ASSERT_TRUE(ListFolder(dir.Path(), entries));
    close(sock);
    std::map<std::string, TDirEntry> byName;
    for (const auto &e : entries)
        byName[e.Name] = e;
    // The five are "a.txt", ".hidden", "sub", "link" and "sock". With "." or ".." listed the count
    // would be higher.
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName.count("."), 0u);
    EXPECT_EQ(byName["a.txt"].Size, 5u);
    EXPECT_EQ(byName["a.txt"].Attributes, AttrArchive);
    EXPECT_EQ(byName[".hidden"].Attributes, AttrArchive | AttrHidden);
    EXPECT_TRUE(byName["sub"].IsFolder);
    EXPECT_EQ(byName["sub"].Attributes, AttrDirectory);
    EXPECT_TRUE(byName["link"].IsLink);
    // Unlike FolderExists, a listing does not follow links, so code that descends by IsFolder does
    // not enter a linked folder.
    EXPECT_FALSE(byName["link"].IsFolder);
    EXPECT_EQ(byName["sock"].Attributes, AttrSystem);
    EXPECT_NE(byName["a.txt"].WriteTime, 0u);
}

TEST(PlatformDirList, FailureIsNotTheEnd) {
    TTempDir dir;
    std::vector<TDirEntry> entries;
    EXPECT_EQ(ListFolder(dir / "missing", entries).Class, TErrorClass::NotFound);
    WriteText(dir / "file", "");
    EXPECT_EQ(ListFolder(dir / "file", entries).Class, TErrorClass::NotFound); // ENOTDIR
    TDirReader empty;
    ASSERT_TRUE(empty.Open(dir.Path() + "/"));
    TDirEntry e;
    bool atEnd = false;
    // Next succeeds both when it delivers an entry and when the folder is exhausted; atEnd tells
    // the two apart. The entry may be used only if the call succeeded and atEnd is false.
    ASSERT_TRUE(empty.Next(e, atEnd));
    EXPECT_FALSE(atEnd); // "file"
    ASSERT_TRUE(empty.Next(e, atEnd));
    EXPECT_TRUE(atEnd);
}

TEST(PlatformDirList, FolderSizedBeyondOneReadIsListedOnce) {
    // Long names make the listing span many kernel reads; every entry must come exactly once.
    TTempDir dir;
    // Each name has 101 to 104 characters, so 2000 of them come to more than 200000 bytes of names
    // alone.
    const std::string stem(100, 'n');
    for (int i = 0; i < 2000; ++i)
        WriteText(dir / (stem + std::to_string(i)), "");
    std::vector<TDirEntry> entries;
    ASSERT_TRUE(ListFolder(dir.Path(), entries));
    std::map<std::string, int> seen;
    for (const auto &e : entries)
        ++seen[e.Name];
    // The two counts catch different errors: the number of distinct names falls if an entry is
    // lost, while the length of the list rises if one comes twice.
    ASSERT_EQ(seen.size(), 2000u);
    EXPECT_EQ(entries.size(), 2000u);
    EXPECT_EQ(seen.count(stem + "1999"), 1u);
}

namespace {

// Reads from the reader's current position to the end, so the reader must be freshly opened. A
// failing Next also ends the loop, but leaves atEnd false, which the check after the loop reports;
// the entries read so far are still returned.
std::map<std::string, TDirEntry> ListAt(TDirReader &reader, TFolderDetail detail) {
    std::map<std::string, TDirEntry> byName;
    TDirEntry e;
    bool atEnd = false;
    while (reader.Next(e, atEnd, detail) && !atEnd)
        byName[e.Name] = e;
    EXPECT_TRUE(atEnd);
    return byName;
}

} // namespace

TEST(PlatformDirList, TypeOnlySkipsFolderDetailsButNothingElse) {
    TTempDir dir;
    WriteText(dir / "a.txt", "12345");
    mkdir((dir / "sub").c_str(), 0555); // read-only: only a full listing can tell
    mkdir((dir / ".hid").c_str(), 0755);
    symlink("sub", (dir / "link").c_str());
    // The first pass takes entry types from the listing itself, the second acts as if the file
    // system supplied none. The results have to agree except for the folder details.
    for (bool ignoreTypes : {false, true}) {
        IgnoreListedTypes(ignoreTypes);
        TDirReader reader;
        ASSERT_TRUE(reader.Open(dir.Path()));
        auto fast = ListAt(reader, TFolderDetail::TypeOnly);
        // The first listing has used up the reader, so it is opened again to start from the
        // beginning.
        ASSERT_TRUE(reader.Open(dir.Path()));
        auto full = ListAt(reader, TFolderDetail::Full);
        // Reset before the checks, because a failing ASSERT leaves the test at once and would keep
        // the switch on for later tests.
        IgnoreListedTypes(false);
        ASSERT_EQ(fast.size(), 4u) << ignoreTypes;
        for (const char *name : {"a.txt", "link"}) {
            EXPECT_EQ(fast[name].Attributes, full[name].Attributes) << name;
            EXPECT_EQ(fast[name].Size, full[name].Size) << name;
            EXPECT_EQ(fast[name].WriteTime, full[name].WriteTime) << name;
            EXPECT_EQ(fast[name].IsLink, full[name].IsLink) << name;
            EXPECT_FALSE(fast[name].IsFolder) << name;
        }
        EXPECT_TRUE(fast["sub"].IsFolder);
        EXPECT_TRUE(fast[".hid"].IsFolder);
        EXPECT_EQ(full["sub"].Attributes, AttrDirectory | AttrReadOnly);
        if (ignoreTypes) {
            // Without types from the listing every folder is lstat'ed: full details.
            EXPECT_EQ(fast["sub"].Attributes, full["sub"].Attributes);
            EXPECT_EQ(fast["sub"].WriteTime, full["sub"].WriteTime);
        } else {
            EXPECT_EQ(fast["sub"].Attributes, AttrDirectory);
            // With TypeOnly a write time of 0 means "not read", and the read-only state of "sub"
            // is missing too. AttrHidden is still set for ".hid", since the name alone decides it.
            EXPECT_EQ(fast["sub"].WriteTime, 0u);
            EXPECT_EQ(fast[".hid"].Attributes, AttrDirectory | AttrHidden);
        }
    }
}

TEST(PlatformDirList, OpenAtStaysInsideAndNeverFollowsLinks) {
    TTempDir dir;
    mkdir((dir / "top").c_str(), 0755);
    mkdir((dir / "top/sub").c_str(), 0755);
    WriteText(dir / "top/sub/f", "x");
    WriteText(dir / "top/file", "");
    mkdir((dir / "elsewhere").c_str(), 0755);
    symlink((dir / "elsewhere").c_str(), (dir / "top/link").c_str());

    TDirReader top;
    ASSERT_TRUE(top.Open(dir / "top"));
    // Relative to the open folder: renaming its path afterwards changes nothing.
    ASSERT_EQ(rename((dir / "top").c_str(), (dir / "moved").c_str()), 0);
    TDirReader sub;
    // The path "top/sub" no longer exists, so this can only succeed by going through the folder
    // that is already open.
    ASSERT_TRUE(sub.OpenAt(top, "sub"));
    TDirEntry e;
    bool atEnd = false;
    ASSERT_TRUE(sub.Next(e, atEnd));
    ASSERT_FALSE(atEnd);
    EXPECT_EQ(e.Name, "f");

    // A link to a folder fails as a link (ELOOP) or as a non-folder (ENOTDIR), depending on the kernel.
    struct TCase {
        const char *Name;
        std::vector<int> Errnos;
    } cases[] = {{"link", {ELOOP, ENOTDIR}}, {"file", {ENOTDIR}}, {"missing", {ENOENT}}};
    for (const auto &c : cases) {
        int err = sub.OpenAt(top, c.Name).Errno;
        EXPECT_NE(std::find(c.Errnos.begin(), c.Errnos.end(), err), c.Errnos.end()) << c.Name << ": " << err;
        // On the first round "sub" is still open from the listing above, so this also shows that a
        // failed OpenAt closes the reader instead of leaving it on the old folder.
        EXPECT_FALSE(sub.IsOpen()) << c.Name;
    }
    TDirReader closed;
    EXPECT_FALSE(sub.OpenAt(closed, "sub"));
}

TEST(PlatformDirList, AccessDeniedForAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "drops privileges in a child; needs root";
    TTempDir dir;
    std::string closed = dir / "closed";
    mkdir(closed.c_str(), 0700);
    // Others must be able to pass through the temporary folder, so that the refusal comes from the
    // 0700 of "closed" and not from its parent.
    chmod(dir.Path().c_str(), 0755);
    // The lister runs as nobody in a child; its exit code is the error class it got.
    int status = testutil::InChild([&] {
        // The group has to change first, as the right to do so is gone once the user is. Exit code
        // 99 keeps a failed switch apart from the error classes, and _exit ends the child without
        // running the cleanup that belongs to the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        std::vector<TDirEntry> entries;
        _exit(static_cast<int>(ListFolder(closed, entries).Class));
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TErrorClass::AccessDenied));
}
