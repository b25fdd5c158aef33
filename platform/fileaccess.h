// What a file grants beyond its owner: its permission bits with its POSIX access ACL, and the user.* extended
// attributes that travel with it. One place reads them from an open file and one applies them to another, so that an
// output never grants more than the file it came from.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Permission bits of an ACL entry.
inline constexpr unsigned AclRead = 4, AclWrite = 2, AclExecute = 1;

enum class TAclTag : uint8_t { Owner, User, OwningGroup, Group, Mask, Other };

// One entry of an access ACL. Id is the user of a User entry and the group of a Group entry.
struct TAclEntry {
    TAclTag Tag = TAclTag::Other;
    uint32_t Id = 0;
    unsigned Perms = 0; // AclRead | AclWrite | AclExecute
};

// What a file grants: its permission bits and, where they say less than the truth, its access ACL.
struct TAccessRights {
    unsigned Mode = 0;          // permission bits (0777) as stat gives them: with an ACL the group bits are its mask
    std::vector<TAclEntry> Acl; // every entry, when the ACL grants more than the mode alone can say; else empty

    bool HasAcl() const { return !Acl.empty(); }
    // The mask, or with no ACL the mode's group bits: the most any group-class entry is granted.
    unsigned MaskPerms() const;
    // What the owning group itself is granted (its own entry within the mask; the mode's group bits without an ACL).
    unsigned OwningGroupPerms() const;
    // The mode to give where the ACL cannot be kept: owner and others as they are, the group bits those of the
    // owning group's own entry, never the mask. Named users and groups lose their access rather than the whole
    // group gaining it.
    unsigned StrictMode() const;
    // Takes away every permission not in allowed (mode bits: ~umask, ~0222), from the mode and from every entry of
    // the class the bits stand for (the group bits limit every group-class entry).
    void Limit(unsigned allowed);
    // Lets the owner write (the read-only attribute cleared).
    void LetOwnerWrite();
};

// A user.* extended attribute: its full name ("user.xdg.origin.url") and value.
struct TUserAttribute {
    std::string Name;
    std::string Value;
};

// What travels from a file to the files made from it.
struct TFileAccess {
    TAccessRights Rights;
    std::vector<TUserAttribute> Attributes; // read only when asked for
};

// Reads the rights of the file fd is open on and, with withAttributes, its user.* attributes. A file system that
// keeps no ACLs gives the mode alone, one that keeps no extended attributes gives none: both are success. Any other
// failure is returned, with Rights.Mode holding only the owner's bits (the one reading that cannot grant too much)
// and Attributes those read so far.
TResult ReadFileAccess(int fd, TFileAccess &access, bool withAttributes);
// The rights of the entry path names (a final link followed), for checks made by path; failures as ReadFileAccess.
TResult ReadAccessRights(const std::string &path, TAccessRights &rights);

// What ApplyFileAccess managed to keep.
struct TAccessApplied {
    bool AclKept = false;        // the ACL (or with none, the plain mode as an ACL) is on the file
    bool AttributesKept = false; // every attribute was set (true when there were none)
};
// Gives the file fd is open on the user.* attributes of access (replacing those of the same names) and then exactly
// its rights: the ACL replaces whatever ACL the file has (one inherited from its folder's default ACL included), so
// it grants no more than access says. Where the file system keeps no ACLs or refuses this one, the file gets
// StrictMode() by fchmod instead. A file system that keeps no user.* attributes takes none, without failing. The
// result is that of the mode: the ACL's, or the fchmod's where it came to that (a file system without modes, vfat,
// may refuse; callers that only carry rights over may ignore it). Attributes that could not be set are only told
// through applied.
TResult ApplyFileAccess(int fd, const TFileAccess &access, TAccessApplied *applied = nullptr);

// The process's file mode creation mask, read without changing it (/proc/self/status; where that has no answer,
// umask() is set and put back at once).
unsigned ProcessUmask();

} // namespace platform
