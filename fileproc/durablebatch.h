// Outputs made durable together. A run writes and names the outputs of many files, one sync of each file system then
// makes all of them durable, and only after it are their sources removed: a crash at any moment leaves each file's
// data under its source's name or under its output's. An output joins before its first write, because a file
// system's sync reports only the errors of writes made after the descriptor it is given was opened; an error keeps
// the source of every file that joined that descriptor.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/beneath.h"

class TDurableBatch {
public:
    // One file system's part: the descriptor its sync goes through, opened at the first Join after a Sync.
    struct TEpoch {
        platform::TFd Fd;
        uint64_t Device = 0;
        bool Failed = false; // its sync failed once: what joined it may not be on the disk
    };
    using TTicket = std::shared_ptr<TEpoch>;

    TDurableBatch() = default;
    TDurableBatch(const TDurableBatch &) = delete;
    TDurableBatch &operator=(const TDurableBatch &) = delete;

    // Called before an output's first write into the folder folderFd (any thread): the ticket of the sync that will
    // make it durable, or null when that file system needs a sync per file (network, FUSE) or no descriptor is left.
    TTicket Join(int folderFd);
    // Syncs the file system of each ticket, once per descriptor: false for a ticket whose descriptor's sync failed,
    // now or before. Later Joins open new descriptors. One caller at a time.
    std::vector<bool> Sync(const std::vector<TTicket> &tickets);
    // Syncs the folders of folderFds, each folder once however many descriptors name it: the removals of the sources
    // of a batch. What fails is only a removal's durability, which loses nothing.
    static void SyncFolders(const std::vector<int> &folderFds);

private:
    std::mutex lock_;
    std::map<uint64_t, TTicket> current_; // by device, since the last Sync
    std::set<uint64_t> perFile_;          // devices whose files are synced one by one
};
