// What a running program is writing: its working files have no name (or a unique one), so they are found through
// the process's open descriptors.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace clitest {

// The size of the largest file that process pid holds open in folder under no name (O_TMPFILE), or under one of the
// working names ("~!temp!~.*", "VLTRA.CLR"); -1 when it holds none.
inline int64_t WorkingFileSize(pid_t pid, std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    int64_t best = -1;
    DIR *dir = opendir(fds.c_str());
    if (dir == nullptr) return -1;
    while (dirent *e = readdir(dir)) {
        char target[4096];
        ssize_t n = readlink((fds + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        std::string t(target);
        if (t.compare(0, folder.size(), folder) != 0) continue;
        std::string name = t.substr(folder.size());
        bool unnamed = name.size() > 10 && name.compare(name.size() - 10, 10, " (deleted)") == 0 && name[0] == '#';
        if (!unnamed && name.rfind("~!temp!~.", 0) != 0 && name != "VLTRA.CLR") continue;
        struct stat st;
        if (stat((fds + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > best) best = st.st_size;
    }
    closedir(dir);
    return best;
}

// True when folder holds an entry under a working name ("~!temp!~.*").
inline bool HoldsWorkingName(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent *e = readdir(dir))
        if (std::string(e->d_name).rfind("~!temp!~.", 0) == 0) found = true;
    closedir(dir);
    return found;
}

} // namespace clitest
