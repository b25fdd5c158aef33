// Whether a file may be loaded as code: loading a library runs it, so it and every folder above it must be out of
// reach of anyone but root and the running user.
#pragma once

#include "platform/result.h"

#include <string>

namespace platform {

// Checks the file that path resolves to (links followed) and every folder above it: each must belong to root or to
// the effective user, must not be writable by others (a sticky folder excepted, folders only) and may be group
// writable only when its group is its owner's private group (the owner's primary group, named as the owner, with
// no other member: a primary group that other accounts share lets them write too). An access ACL is read for what
// each entry grants: the owning group's own entry (not the mask the mode shows), and no named user but the owner,
// root or the running user, and no named group but the owner's private one, may write. On success resolved holds the
// checked real path, which is the one to load. On failure why names the entry and the reason; the class is NotFound when the file
// does not exist, AccessDenied (errno EPERM) when it is not trusted.
TResult CheckTrustedFile(const std::string &path, std::string &resolved, std::string &why);

// The same rule for a folder that path resolves to (a link to it followed only if trusted: a folder reached through
// it can receive files we write): the folder itself may be writable by others only when it is sticky. why reads
// "refused to follow PATH: REASON".
TResult CheckTrustedFolder(const std::string &path, std::string &resolved, std::string &why);

} // namespace platform
