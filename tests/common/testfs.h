// What every test folder needs from the file system: a temporary folder, whole-file reads and writes, a small tmpfs,
// and a piece of code run as an unprivileged user (root ignores file modes).
#pragma once

#include <errno.h>
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vtest {

// A fresh folder "<base>/vltra-<tag>-XXXXXX", removed with everything in it (read-only entries included) when the
// object goes away. Path() ends in "/" when trailingSlash is set; operator/ joins either way.
class TTempDir {
public:
    explicit TTempDir(const std::string &tag = "test", bool trailingSlash = false, const std::string &base = "/tmp") {
        std::string name = base + "/vltra-" + tag + "-XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) return;
        root_ = buf.data();
        path_ = trailingSlash ? root_ + "/" : root_;
    }
    ~TTempDir() {
        if (root_.empty()) return;
        std::error_code ec;
        // Give back write permission everywhere first, so that read-only folders can be emptied.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(root_, ec);
    }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;
    bool Valid() const { return !root_.empty(); }
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &rel) const { return root_ + "/" + rel; }

private:
    std::string root_, path_;
};

// Writes content as the whole file, creating its folders.
inline void WriteFile(const std::string &path, const std::string &content) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True for any entry, a dangling link included.
inline bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A tmpfs mounted on where (created when missing) for the life of the object. Mounting needs root: Mounted() tells
// whether it worked and Problem() why not, the message of a test's skip. type "ramfs" gives a memory file system
// that keeps neither ACLs nor extended attributes (and takes no size).
class TTmpfsMount {
public:
    explicit TTmpfsMount(const std::string &where, const std::string &options = "size=4m",
                         const std::string &type = "tmpfs")
        : path_(where) {
        if (geteuid() != 0) {
            problem_ = "mounting a " + type + " needs root";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(where, ec);
        mounted_ = mount(type.c_str(), where.c_str(), type.c_str(), 0, options.c_str()) == 0;
        if (!mounted_) problem_ = type + " cannot be mounted here: " + strerror(errno);
    }
    ~TTmpfsMount() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    TTmpfsMount(const TTmpfsMount &) = delete;
    TTmpfsMount &operator=(const TTmpfsMount &) = delete;
    bool Mounted() const { return mounted_; }
    const std::string &Problem() const { return problem_; }
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }
    // Mounts it again with other flags (MS_RDONLY, say).
    bool Remount(unsigned long flags) {
        return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
    }

private:
    std::string path_, problem_;
    bool mounted_ = false;
};

// A file system of type (ext4, btrfs) made in an image file of size ("16M") and mounted through a loop device on
// folder (created when missing) for the life of the object. Root only: Mounted() tells whether it worked.
class TLoopMount {
public:
    TLoopMount(const std::string &image, const std::string &folder, const std::string &type, const char *size)
        : folder_(folder) {
        if (geteuid() != 0) return;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string make = "truncate -s " + std::string(size) + " '" + image + "' && mkfs." + type +
                                 (type == "btrfs" ? " -q -f '" : " -q -F '") + image + "' >/dev/null 2>&1";
        mounted_ = std::system(make.c_str()) == 0 &&
                   std::system(("mount -o loop '" + image + "' '" + folder + "' 2>/dev/null").c_str()) == 0;
    }
    ~TLoopMount() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    TLoopMount(const TLoopMount &) = delete;
    TLoopMount &operator=(const TLoopMount &) = delete;
    bool Mounted() const { return mounted_; }
    const std::string &Path() const { return folder_; }
    std::string operator/(const std::string &rel) const { return folder_ + "/" + rel; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// The user an unprivileged body runs as when the suite runs as root.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NogroupGid = 65534;
// The exit status of a child that could not drop its privileges.
constexpr int CannotDrop = 99;

// Lets the user nobody reach path and every folder above it (search permission for others), so that an unprivileged
// body can work there. Modes are changed only where that permission is missing.
inline void LetNobodyReach(const std::string &path) {
    for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH) == 0)
            chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
}

// Hands path (a file or a folder tree) to nobody, so that an unprivileged body owns it as a user owns their files.
inline void GiveToNobody(const std::string &path) {
    (void)!lchown(path.c_str(), NobodyUid, NogroupGid);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            (void)!lchown(it->path().c_str(), NobodyUid, NogroupGid);
}

// Runs body in a forked child, as nobody/nogroup when running as root, else as is. Returns the child's exit status
// (body's result), CannotDrop when it could not drop its privileges, -1 when it did not exit normally.
inline int RunUnprivileged(const std::function<int()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(NogroupGid) != 0 || setuid(NobodyUid) != 0 || geteuid() == 0))
            _exit(CannotDrop);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shell prefix that runs a command as nobody when running as root (empty otherwise).
inline std::string UnprivilegedPrefix() {
    return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
}

} // namespace vtest
