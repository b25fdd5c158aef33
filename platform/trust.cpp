#include "platform/trust.h"

#include "platform/fileaccess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// True when an account other than uid has gid as its primary group: it writes with that group without being
// listed as a member. The account list is walked under a lock, since its position is shared by the process.
bool OtherAccountHasPrimaryGroup(uid_t uid, gid_t gid) {
    static std::mutex walking;
    const std::lock_guard<std::mutex> hold(walking);
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    bool other = false;
    setpwent();
    for (;;) {
        const int err = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err == ENOENT || (err == 0 && found == nullptr)) break; // the end of the list
        if (err != 0) {
            other = true; // the list cannot be read to its end: nobody can be ruled out
            break;
        }
        if (found->pw_gid == gid && found->pw_uid != uid) {
            other = true;
            break;
        }
    }
    endpwent();
    return other;
}

// True when the group gid is uid's own private group: its primary group, named as the account, with no member
// besides it and no other account's primary group. A group shared with other accounts ("users", "nogroup") lets them
// write too.
bool IsPrivateGroupOf(uid_t uid, gid_t gid) {
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (found->pw_gid != gid || found->pw_name == nullptr) return false;
    const std::string user = found->pw_name;
    struct group groupEntry;
    struct group *group = nullptr;
    std::vector<char> groupBuffer(65536);
    if (getgrgid_r(gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &group) != 0 || group == nullptr)
        return false;
    if (group->gr_name == nullptr || user != group->gr_name) return false;
    for (char **member = group->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (user != *member) return false;
    return !OtherAccountHasPrimaryGroup(uid, gid);
}

std::string UserName(uid_t uid) {
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    struct group entry;
    struct group *found = nullptr;
    std::vector<char> buffer(65536);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->gr_name)
        return found->gr_name;
    return std::to_string(gid);
}

// Empty when no named entry of the ACL lets anyone write but the owner, root and the running user (who may own such
// files anyway), or a group other than the owner's private one; else the reason. The mask bounds every such entry.
std::string AclDistrust(const std::string &path, const struct stat &st, const TAccessRights &rights) {
    const unsigned mask = rights.MaskPerms();
    for (const TAclEntry &e : rights.Acl) {
        if ((e.Perms & mask & AclWrite) == 0) continue;
        if (e.Tag == TAclTag::User && e.Id != st.st_uid && e.Id != 0 && e.Id != geteuid())
            return path + " is writable by user " + UserName(e.Id) + " through its ACL";
        if (e.Tag == TAclTag::Group && !IsPrivateGroupOf(st.st_uid, e.Id))
            return path + " is writable by group " + GroupName(e.Id) + " through its ACL";
    }
    return {};
}

// Empty when the entry may hold code we load, else the reason.
std::string Distrust(const std::string &path, const struct stat &st, bool folder) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return path + " belongs to another user";
    if (!folder && !S_ISREG(st.st_mode)) return path + " is not a regular file";
    if ((st.st_mode & S_IWOTH) && !(folder && (st.st_mode & S_ISVTX))) return path + " is writable by everyone";
    // With an ACL the mode's group bits are its mask: the owning group's own entry says what that group may do.
    TAccessRights rights;
    if (!ReadAccessRights(path, rights)) return path + " has an ACL that cannot be read";
    const bool groupWrites =
        rights.HasAcl() ? (rights.OwningGroupPerms() & AclWrite) != 0 : (st.st_mode & S_IWGRP) != 0;
    if (groupWrites && !IsPrivateGroupOf(st.st_uid, st.st_gid)) return path + " is writable by its group";
    return AclDistrust(path, st, rights);
}

// The walk of CheckTrustedFile and CheckTrustedFolder: the entry path resolves to (a file or a folder), then every
// folder above it.
TResult CheckTrusted(const std::string &path, bool isFolder, const char *refused, std::string &resolved,
                     std::string &why) {
    resolved.clear();
    why.clear();
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) {
        const int err = errno;
        why = path + " cannot be found";
        return ResultFromErrno(err == ENOTDIR ? ENOENT : err);
    }
    std::string current = real;
    bool folder = isFolder;
    for (;;) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) {
            why = current + " cannot be examined";
            return LastErrnoResult();
        }
        std::string reason = Distrust(current, st, folder);
        if (!reason.empty()) {
            why = refused + path + ": " + reason;
            return ResultFromErrno(EPERM);
        }
        if (current == "/") break;
        const size_t slash = current.rfind('/');
        current = slash == 0 ? std::string("/") : current.substr(0, slash);
        folder = true;
    }
    resolved = real;
    return Success();
}

} // namespace

TResult CheckTrustedFile(const std::string &path, std::string &resolved, std::string &why) {
    return CheckTrusted(path, false, "refused to load ", resolved, why);
}

TResult CheckTrustedFolder(const std::string &path, std::string &resolved, std::string &why) {
    return CheckTrusted(path, true, "refused to follow ", resolved, why);
}

} // namespace platform
