// Helpers of the job tests: temporary folders, small files, running a piece of code with dropped privileges.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace testutil {

// A fresh folder under /tmp, removed with everything in it when the object goes away.
class TTempDir {
public:
    TTempDir() {
        char name[] = "/tmp/vltra-jobs-XXXXXX";
        path_ = mkdtemp(name);
        path_ += "/";
    }
    ~TTempDir() {
        std::error_code ec;
        // Give back write permission everywhere first, so that read-only folders can be emptied.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + rel; }

private:
    std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void MakeDir(const std::string &path) {
    std::filesystem::create_directories(path);
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs body in a child process as user nobody when running as root (root ignores file modes), else as is. Returns
// the child's exit status (body's result), or -1 when it did not exit normally.
inline int RunUnprivileged(const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testutil
