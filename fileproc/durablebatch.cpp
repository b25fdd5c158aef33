/*
 * Groups outputs by device under shared tickets, so that one sync decides for all of them. Join
 * hands out a device's current ticket; Sync retires the current tickets and answers for those it
 * is given, in their order.
 */
#include "fileproc/durablebatch.h"

#include "platform/files.h"
#include "platform/fsops.h"

TDurableBatch::TTicket TDurableBatch::Join(int folderFd) {
    platform::TFileId folder;
    if (!platform::IdentityOf(folderFd, folder)) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    if (perFile_.count(folder.Device) != 0) return nullptr;
    if (auto it = current_.find(folder.Device); it != current_.end()) return it->second;
    if (platform::SyncsPerFile(folderFd)) {
        perFile_.insert(folder.Device);
        return nullptr;
    }
    auto epoch = std::make_shared<TEpoch>();
    epoch->Device = folder.Device;
    if (!platform::ReopenFolder(folderFd, epoch->Fd)) return nullptr; // out of descriptors: this file on its own
    // Stored only once its descriptor is open, so a failed reopen leaves no entry and the next
    // Join tries again.
    current_[folder.Device] = epoch;
    return epoch;
}

std::vector<bool> TDurableBatch::Sync(const std::vector<TTicket> &tickets) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        current_.clear(); // outputs joining from now on sync through a descriptor opened after this sync
    }
    std::set<TEpoch *> synced;
    for (const TTicket &ticket : tickets) {
        // Tickets A, A, null, B cause two syncs.
        if (!ticket || !synced.insert(ticket.get()).second) continue;
        // Failed is never cleared: a later successful sync cannot vouch for writes lost earlier.
        if (!platform::SyncFileSystemFd(ticket->Fd.Get())) ticket->Failed = true;
    }
    std::vector<bool> durable;
    durable.reserve(tickets.size());
    for (const TTicket &ticket : tickets)
        durable.push_back(ticket && !ticket->Failed);
    return durable;
}

void TDurableBatch::SyncFolders(const std::vector<int> &folderFds) {
    std::set<std::pair<uint64_t, uint64_t>> synced;
    for (int fd : folderFds) {
        platform::TFileId id;
        // Inode numbers are unique only within a device, hence the pair.
        if (fd < 0 || !platform::IdentityOf(fd, id) || !synced.insert({id.Device, id.Inode}).second) continue;
        platform::SyncFolderFd(fd);
    }
}
