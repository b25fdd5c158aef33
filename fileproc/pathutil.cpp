/*
 * Path and folder helpers over the platform layer. ForceFolders tests each leading part through
 * FolderExists, which cleans its argument with TrimBlanks first. Only RandomName keeps state
 * between calls.
 */
#include "fileproc/pathutil.h"

#include "platform/fsops.h"
#include "platform/volumes.h"

#include <chrono>
#include <mutex>
#include <random>
#include <vector>

std::string TrimBlanks(const std::string &s) {
    size_t b = 0, e = s.size();
    // Without the cast, bytes above 127 would be negative where char is signed and UTF-8 letters
    // would be trimmed as blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

namespace {} // namespace

std::string PathWithoutDrive(const std::string &path) {
    if (path.size() <= 2) return path;
    if (path[0] != '/') return path;
    platform::TVolume volume;
    // The character after the mount point must end a component: "/mnt/a" is no prefix of
    // "/mnt/ab/x", which falls through and loses just its "/".
    if (platform::VolumeOfPath(path, volume).Ok() && volume.MountPoint != "/" &&
        path.compare(0, volume.MountPoint.size(), volume.MountPoint) == 0 &&
        (path.size() == volume.MountPoint.size() || path[volume.MountPoint.size()] == '/')) {
        std::string rest = path.substr(volume.MountPoint.size());
        if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        return rest;
    }
    return path.substr(1);
}

std::string RandomName(int n) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once from the clock; names only need to differ, not to be unpredictable.
    static std::mt19937 generator(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    static std::mutex lock;
    // The generator is shared by all callers and its draws change it, so they run under the lock.
    std::lock_guard<std::mutex> guard(lock);
    // Both bounds are inclusive: 62 characters, indices 0 to 61, never the terminating zero.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string name;
    for (int i = 0; i < n; ++i)
        name += alphabet[pick(generator)];
    return name;
}

bool FolderExists(const std::string &path) {
    std::string p = TrimBlanks(path);
    if (p.empty()) return false;
    if (p.back() == '/') p.pop_back();
    if (p.empty()) return true; // the root of the file system, the "bare drive"
    return platform::FolderExists(p);
}

bool ForceFolders(const std::string &path) {
    if (path.empty()) return true;
    std::string p = path;
    if (p.back() != '/') p += '/';
    // Every leading part that ends in '/', shortest first.
    std::vector<size_t> ends;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == '/') ends.push_back(i + 1);
    size_t first = 0; // index into ends of the first part that may need creating
    // Longest part first: for "/a/b/c" with "/a" present, "/a/" matches at k = 2 and creation
    // starts at "/a/b/".
    for (size_t k = ends.size(); k > 0; --k) {
        if (FolderExists(p.substr(0, ends[k - 1]))) {
            first = k;
            break;
        }
    }
    for (size_t k = first; k < ends.size(); ++k) {
        std::string part = p.substr(0, ends[k]);
        if (FolderExists(part)) continue;
        // A failed creation is accepted if the folder exists by now, for instance because another
        // process made it in between.
        if (!platform::CreateFolder(part).Ok() && !FolderExists(part)) return false;
    }
    return true;
}
