// ACLs through their extended attribute, "system.posix_acl_access", in the kernel's layout (linux/posix_acl.h,
// linux/posix_acl_xattr.h): the kernel keeps mode and ACL in step, so one read and one write carry both.
#include "platform/fileaccess.h"

#include "platform/byteorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char *AclAttribute = "system.posix_acl_access";
constexpr size_t HeaderBytes = sizeof(posix_acl_xattr_header);
constexpr size_t EntryBytes = sizeof(posix_acl_xattr_entry);

// What a file system without ACLs or extended attributes answers (ENOTSUP is EOPNOTSUPP on Linux).
bool NotKept(int err) {
    return err == EOPNOTSUPP || err == ENOTTY || err == ENOSYS;
}

bool IsGroupClass(TAclTag tag) {
    return tag == TAclTag::User || tag == TAclTag::OwningGroup || tag == TAclTag::Group || tag == TAclTag::Mask;
}

// The kernel's tags, in the order it wants the entries.
constexpr struct {
    unsigned Kernel;
    TAclTag Tag;
} Tags[] = {{ACL_USER_OBJ, TAclTag::Owner}, {ACL_USER, TAclTag::User}, {ACL_GROUP_OBJ, TAclTag::OwningGroup},
            {ACL_GROUP, TAclTag::Group},    {ACL_MASK, TAclTag::Mask}, {ACL_OTHER, TAclTag::Other}};

bool TagFromKernel(unsigned kernel, TAclTag &out) {
    for (const auto &t : Tags)
        if (t.Kernel == kernel) {
            out = t.Tag;
            return true;
        }
    return false;
}

unsigned TagToKernel(TAclTag tag) {
    for (const auto &t : Tags)
        if (t.Tag == tag) return t.Kernel;
    return ACL_OTHER;
}

// The attribute's value, read through get (fgetxattr or getxattr) with room grown as needed; an errno or 0.
template <typename Get> int ReadValue(Get get, std::string &value) {
    value.assign(256, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t n = get(value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return errno;
        n = get(nullptr, 0); // the size it has now
        if (n < 0) return errno;
        value.assign(static_cast<size_t>(n) + 64, '\0');
    }
    return ERANGE;
}

// Parses the attribute into rights (whose Mode is already set). An ACL that says no more than the mode leaves Acl
// empty. EINVAL for a layout we do not know.
int ParseAcl(const std::string &value, TAccessRights &rights) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(value.data());
    if (value.size() < HeaderBytes || (value.size() - HeaderBytes) % EntryBytes != 0 ||
        LoadLE32(bytes) != POSIX_ACL_XATTR_VERSION)
        return EINVAL;
    std::vector<TAclEntry> entries;
    bool extended = false;
    for (size_t at = HeaderBytes; at < value.size(); at += EntryBytes) {
        TAclEntry e;
        if (!TagFromKernel(static_cast<unsigned>(LoadLE(bytes + at, 2)), e.Tag)) return EINVAL;
        e.Perms = static_cast<unsigned>(LoadLE(bytes + at + 2, 2)) & 7u;
        e.Id = LoadLE32(bytes + at + 4);
        if (e.Tag != TAclTag::Owner && e.Tag != TAclTag::OwningGroup && e.Tag != TAclTag::Other) extended = true;
        entries.push_back(e);
    }
    if (extended) rights.Acl = std::move(entries);
    return 0;
}

std::string SerialiseAcl(const std::vector<TAclEntry> &acl) {
    // The kernel wants the entries ordered by tag, and users and groups by id.
    std::vector<TAclEntry> sorted = acl;
    std::sort(sorted.begin(), sorted.end(), [](const TAclEntry &a, const TAclEntry &b) {
        const unsigned ta = TagToKernel(a.Tag), tb = TagToKernel(b.Tag);
        return ta != tb ? ta < tb : a.Id < b.Id;
    });
    std::string value(HeaderBytes + EntryBytes * sorted.size(), '\0');
    auto *bytes = reinterpret_cast<uint8_t *>(value.data());
    StoreLE32(bytes, POSIX_ACL_XATTR_VERSION);
    size_t at = HeaderBytes;
    for (const TAclEntry &e : sorted) {
        const bool named = e.Tag == TAclTag::User || e.Tag == TAclTag::Group;
        StoreLE(bytes + at, TagToKernel(e.Tag), 2);
        StoreLE(bytes + at + 2, e.Perms & 7u, 2);
        StoreLE32(bytes + at + 4, named ? e.Id : static_cast<uint32_t>(ACL_UNDEFINED_ID));
        at += EntryBytes;
    }
    return value;
}

// The ACL that says what the mode says, for a file that must lose an ACL it has.
std::vector<TAclEntry> MinimalAcl(unsigned mode) {
    return {{TAclTag::Owner, 0, (mode >> 6) & 7u},
            {TAclTag::OwningGroup, 0, (mode >> 3) & 7u},
            {TAclTag::Other, 0, mode & 7u}};
}

// The rights of a file whose stat is st and whose ACL attribute getAcl reads; on failure only the owner's bits.
template <typename Get> int ReadRights(const struct stat &st, Get getAcl, TAccessRights &rights) {
    rights.Mode = st.st_mode & 0777u;
    std::string value;
    int err = ReadValue(getAcl, value);
    if (err == 0) err = ParseAcl(value, rights);
    if (err == ENODATA || NotKept(err)) return 0; // no ACL beyond the mode, or none kept here
    if (err != 0) {
        rights.Acl.clear();
        rights.Mode &= 0700u;
    }
    return err;
}

int ReadAttributes(int fd, std::vector<TUserAttribute> &attributes) {
    std::string names;
    if (int err = ReadValue([fd](char *b, size_t n) { return flistxattr(fd, b, n); }, names); err != 0)
        return NotKept(err) ? 0 : err;
    for (size_t at = 0; at < names.size();) {
        const size_t end = names.find('\0', at);
        const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.rfind("user.", 0) != 0) continue;
        TUserAttribute a;
        a.Name = name;
        const int err =
            ReadValue([fd, &name](char *b, size_t n) { return fgetxattr(fd, name.c_str(), b, n); }, a.Value);
        if (err == ENODATA) continue; // removed meanwhile
        if (err != 0) return err;
        attributes.push_back(std::move(a));
    }
    return 0;
}

} // namespace

unsigned TAccessRights::MaskPerms() const {
    for (const TAclEntry &e : Acl)
        if (e.Tag == TAclTag::Mask) return e.Perms;
    return (Mode >> 3) & 7u;
}

unsigned TAccessRights::OwningGroupPerms() const {
    for (const TAclEntry &e : Acl)
        if (e.Tag == TAclTag::OwningGroup) return e.Perms & MaskPerms();
    return (Mode >> 3) & 7u;
}

unsigned TAccessRights::StrictMode() const {
    return (Mode & 0707u) | (OwningGroupPerms() << 3);
}

void TAccessRights::Limit(unsigned allowed) {
    Mode &= allowed & 0777u;
    for (TAclEntry &e : Acl) {
        if (e.Tag == TAclTag::Owner)
            e.Perms &= (allowed >> 6) & 7u;
        else if (e.Tag == TAclTag::Other)
            e.Perms &= allowed & 7u;
        else if (IsGroupClass(e.Tag))
            e.Perms &= (allowed >> 3) & 7u;
    }
}

void TAccessRights::LetOwnerWrite() {
    Mode |= 0200u;
    for (TAclEntry &e : Acl)
        if (e.Tag == TAclTag::Owner) e.Perms |= AclWrite;
}

TResult ReadFileAccess(int fd, TFileAccess &access, bool withAttributes) {
    access = TFileAccess{};
    struct stat st;
    if (fstat(fd, &st) != 0) return LastErrnoResult();
    int err = ReadRights(
        st, [fd](char *b, size_t n) { return fgetxattr(fd, AclAttribute, b, n); }, access.Rights);
    if (err == 0 && withAttributes && (err = ReadAttributes(fd, access.Attributes)) != 0) access.Rights.Mode &= 0700u;
    return ResultFromErrno(err);
}

TResult ReadAccessRights(const std::string &path, TAccessRights &rights) {
    rights = TAccessRights{};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return LastErrnoResult();
    return ResultFromErrno(ReadRights(
        st, [&path](char *b, size_t n) { return getxattr(path.c_str(), AclAttribute, b, n); }, rights));
}

TResult ApplyFileAccess(int fd, const TFileAccess &access, TAccessApplied *applied) {
    TAccessApplied done;
    done.AttributesKept = true;
    for (const TUserAttribute &a : access.Attributes) {
        if (fsetxattr(fd, a.Name.c_str(), a.Value.data(), a.Value.size(), 0) == 0) continue;
        done.AttributesKept = false;
        // tmpfs before Linux 6.6 refuses user.* with EPERM: nothing more will be taken.
        if (NotKept(errno) || errno == EPERM) break;
    }
    const TAccessRights &rights = access.Rights;
    if (!rights.HasAcl() && fgetxattr(fd, AclAttribute, nullptr, 0) < 0 && (errno == ENODATA || NotKept(errno))) {
        // Nothing to take away: the mode alone says it all (and a write of the ACL would cost a journal transaction).
        done.AclKept = errno == ENODATA;
        if (applied != nullptr) *applied = done;
        return fchmod(fd, rights.Mode) == 0 ? Success() : LastErrnoResult();
    }
    const std::string value = SerialiseAcl(rights.HasAcl() ? rights.Acl : MinimalAcl(rights.Mode));
    done.AclKept = fsetxattr(fd, AclAttribute, value.data(), value.size(), 0) == 0;
    TResult r = Success();
    if (!done.AclKept && fchmod(fd, rights.StrictMode()) != 0) r = LastErrnoResult();
    if (applied != nullptr) *applied = done;
    return r;
}

unsigned ProcessUmask() {
    if (FILE *status = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, status) != nullptr)
            found = std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &mask) == 1;
        fclose(status);
        if (found) return mask & 0777u;
    }
    const mode_t mask = umask(077);
    umask(mask);
    return mask & 0777u;
}

} // namespace platform
