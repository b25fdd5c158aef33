// How many threads work on the files of one drive when nothing else is chosen.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The processors this process may run on (its affinity mask), at least 1.
int ProcessorCount();

// The default for work on files of device (a device number as TFileId holds it): ProcessorCount() up to 8; 1 when
// the drive behind device reports itself rotational, where several threads would make its head seek between them.
// A device without a block device behind it (tmpfs, network and FUSE file systems, btrfs's anonymous numbers) counts
// as not rotational. sysfsRoot is for tests.
int DefaultWorkers(uint64_t device, const std::string &sysfsRoot = "/sys");

// The default for listing folders: ProcessorCount() up to 8 on any drive. A listing's reads are small and mostly
// served from the cache, so that even a rotating disk gains from several (the file work above keeps one there).
int DefaultSearchThreads();

} // namespace platform
