// Whole folder trees and links, walked through open folders (never by path below the start, never through a
// symbolic link) and kept to one mount: removing a tree, copying a tree, copying a link as a link.
#pragma once

#include "platform/files.h"
#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace platform {

// Where an entry lies among the mounts (statx, a final link not followed).
struct TMountPlace {
    uint64_t MountId = 0;     // the mount's id (STATX_MNT_ID), or the device number where the kernel has no ids
    bool IsMountRoot = false; // the entry is the root of a mount (a volume root, "/", a bind mount's target)
};
TResult GetMountPlace(const std::string &path, TMountPlace &place);

// path resolved through every link (realpath); where it does not exist, made absolute and cleaned lexically. Without
// a trailing '/' except for "/" itself.
std::string ResolvedPath(const std::string &path);

// Called between entries of a long tree operation (a window processes its events there).
using TTreePump = std::function<void()>;

// What RemoveTree did.
struct TTreeRemoval {
    uint64_t Removed = 0;    // entries removed, the folder itself included
    uint64_t Failed = 0;     // entries that could not be removed (each folder left behind counts too)
    uint64_t MountsLeft = 0; // folders on another mount found inside, left alone (also counted in Failed)
    TResult FirstError;      // the first failure
    bool Ok() const { return Failed == 0; }
};

// What a tree copy read from its source: each entry's identity as the copy saw it (a regular file's taken from the
// open file before its first read), so that a move removes only what it copied unchanged.
struct TTreeCopy {
    std::map<std::pair<uint64_t, uint64_t>, TFileIdentity> Entries; // by device and inode
    void Add(const TFileIdentity &identity) { Entries[{identity.Device, identity.Inode}] = identity; }
    // A folder needs only to be one that was copied (its times change as its entries go); anything else must be
    // unchanged since it was read.
    bool Covers(const TFileIdentity &now) const;
};

// Removes folder with everything below it. Links are removed as links, never followed (a link as folder itself
// is refused); a folder that is on another mount than folder is not entered and counts as a failure; a folder that
// changes between its listing and its opening is not entered either. Failures never stop the removal of the rest.
// With only, an entry is removed only when only covers it as it is now: whatever was made or changed since the copy
// read it stays (counted as a failure with EBUSY), and so does every folder above it. A file's record is brought up to
// date as its other links go.
TTreeRemoval RemoveTree(const std::string &folder, const TTreePump &pump = {}, TTreeCopy *only = nullptr);

// Makes a link at to with the same target as the link from (the link is copied, never followed). It is made under a
// working name beside to and renamed to to: with replace over an existing entry, else failing with EEXIST.
TResult CopyLink(const std::string &from, const std::string &to, bool replace);

// Copies the folder from (not a link) with everything below it to the new name to (which must not exist: EEXIST):
// folders and regular files keep their mode bits and modification times, links are copied as links; a FIFO, socket
// or device gives EINVAL and a folder on another mount EBUSY. The copy is made under a working name beside to, each
// file flushed, and renamed to to only when complete; on failure nothing of it is left.
// With copied, each source entry copied is recorded there.
TResult CopyTree(const std::string &from, const std::string &to, const TTreePump &pump = {},
                 TTreeCopy *copied = nullptr);

} // namespace platform
