/*
 * Finds a program along the search path and runs one to its end with its standard streams on
 * /dev/null. FindProgram yields a full path fit to be argv[0] of RunProgram, which does no
 * searching itself.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

std::string FindProgram(const std::string &name) {
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char *path = std::getenv("PATH");
    std::string folders = path && *path ? path : "";
    if (folders.empty()) {
        // The system's own default search path, as the shell uses without PATH.
        char standard[256] = {};
        // confstr returns the size it needs, terminator included, so a value above 256 means a
        // cut-off text and the fixed path is used.
        const size_t n = confstr(_CS_PATH, standard, sizeof standard);
        folders = n > 0 && n <= sizeof standard ? standard : "/bin:/usr/bin";
    }
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // For "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and 14 ends the loop.
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue; // never the current folder
        const std::string candidate = folder + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

TResult RunProgram(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty()) return ResultFromErrno(ENOENT);
    std::vector<char *> args;
    // The pointers lead into argv's own strings, which must stay unchanged until the spawn
    // returns.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int err = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return ResultFromErrno(err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return LastErrnoResult();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Success();
    // Exit status 3 gives 3; death by signal 9 gives 128 + 9 = 137, as shells report it.
    return TResult{TErrorClass::Other, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

} // namespace platform
