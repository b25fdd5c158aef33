/*
 * Answers small questions about the machine and the running program through libc and kernel calls,
 * and keeps nothing between calls. The folder functions build on one another: the path of the
 * executable gives the program folder, and joining a configured relative way to it gives the
 * installed folders, while the home folder is the fallback for the configuration folder. An
 * unknown folder travels through these chains as an empty string. Raising the descriptor limit
 * changes the process itself, so it belongs before the limit is read.
 */
#include "platform/sysinfo.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#ifndef VLTRA_DRIVER_DIR_FROM_BIN
#define VLTRA_DRIVER_DIR_FROM_BIN "../lib/vltra"
#endif
#ifndef VLTRA_DATA_DIR_FROM_BIN
#define VLTRA_DATA_DIR_FROM_BIN "../share/vltra"
#endif

namespace platform {
namespace {

// An empty folder stays empty, so an unknown folder never turns into "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// folder (absolute) joined with a relative way from it, ".." and "." taken out: "/usr/bin/" and "../lib/vltra" give
// "/usr/lib/vltra/".
std::string JoinFolder(const std::string &folder, const std::string &way) {
    // Without this an unknown program folder would give "/lib/vltra/", which looks like a valid
    // answer.
    if (folder.empty()) return std::string();
    std::vector<std::string> parts;
    const std::string whole = folder + "/" + way;
    size_t start = 0;
    // A text ending in '/' leaves start equal to the size: one last empty part is cut and dropped,
    // then start passes the size and the loop ends.
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string joined = "/";
    for (const std::string &part : parts)
        joined += part + "/";
    return joined;
}

// A missing file and an empty one both give an empty string, which is what makes GetSystemInfo try
// its second path.
std::string ReadSmallFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string ParseOsReleasePrettyName(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        std::string out;
        char quote = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            char c = value[i];
            // Only the kind of quote that opened a part closes it: it's within double quotes keeps
            // its apostrophe.
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
                // The character after a backslash is taken as it is, except inside single quotes;
                // a backslash at the very end is kept.
                out += value[++i];
            } else {
                out += c;
            }
        }
        return out;
    }
    return std::string();
}

TSystemInfo GetSystemInfo() {
    TSystemInfo info;
    struct utsname u;
    if (uname(&u) == 0) {
        info.SysName = u.sysname;
        info.NodeName = u.nodename;
        info.Release = u.release;
        info.Version = u.version;
        info.Machine = u.machine;
    }
    std::string text = ReadSmallFile("/etc/os-release");
    if (text.empty()) text = ReadSmallFile("/usr/lib/os-release");
    info.PrettyName = ParseOsReleasePrettyName(text);
    return info;
}

TLocalTime GetLocalTime() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    TLocalTime local;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    local.Year = t.tm_year + 1900;
    local.Month = t.tm_mon + 1;
    local.Day = t.tm_mday;
    local.Hour = t.tm_hour;
    local.Minute = t.tm_min;
    local.Second = t.tm_sec;
    local.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    local.DayOfWeek = t.tm_wday;
    return local;
}

int DescriptorLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    // The cap also keeps the value within int.
    return limit.rlim_cur > 1048576 ? 1048576 : static_cast<int>(limit.rlim_cur);
}

void RaiseDescriptorLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // A hard limit of 4096 gives 4096, one of 524288 gives 65536. A soft limit already above that
    // is left alone.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 65536 ? 65536 : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

uint64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

TResult GetRandomBytes(void *buffer, size_t len) {
    auto *p = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(p + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastErrnoResult();
        }
        done += static_cast<size_t>(n);
    }
    return Success();
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink cuts a long path silently and adds no terminating zero. A completely filled
        // buffer may therefore hold a cut path, and the read is repeated with twice the room.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string InstalledDriverFolder(const std::string &programFolder) {
    return JoinFolder(programFolder, VLTRA_DRIVER_DIR_FROM_BIN);
}

std::string InstalledDataFolder(const std::string &programFolder) {
    return JoinFolder(programFolder, VLTRA_DATA_DIR_FROM_BIN);
}

std::string DriverFolder() {
    return InstalledDriverFolder(ProgramFolder());
}

std::string HomeFolder() {
    std::string base;
    const char *home = getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        base = home;
    } else {
        struct passwd pw, *found = nullptr;
        std::vector<char> buffer(16384);
        // A user without an entry gives 0 with found null, so both are checked.
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/')
            base = found->pw_dir;
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string ConfigFolder() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return WithSlash(xdg) + "vltra/";
    const std::string base = HomeFolder();
    if (base.empty()) return std::string(); // never fall back to a shared folder such as /tmp
    return WithSlash(base) + ".config/vltra/";
}

bool IsFolderWritable(const std::string &folder) {
    struct stat st;
    // stat follows links, so a link to a folder counts. The answer holds only for this moment;
    // creating the file can still fail.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace platform
