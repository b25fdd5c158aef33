// Slack and free-space clearing over the platform's files and volumes.
#include "jobs/diskclear.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "jobs/slackjournal.h"
#include "platform/files.h"
#include "platform/filestatus.h"
#include "platform/fsops.h"
#include "platform/volumes.h"

namespace {

uint32_t ClusterSizeOf(const std::string &path) {
    platform::TFreeSpace space;
    if (!platform::GetFreeSpace(path, space) || space.ClusterSize() == 0) return FallbackClusterSize;
    return space.ClusterSize();
}

int64_t FreeBytesOf(const std::string &path) {
    platform::TFreeSpace space;
    if (!platform::GetFreeSpace(path, space)) return -1;
    return static_cast<int64_t>(space.FreeBytes);
}

} // namespace

namespace {

// Where the file to clear is looked up: by its path, or by name beneath a folder held open (dirFd >= 0), where no
// link is followed and the folder is never left.
struct TSlackPlace {
    const std::string &path;
    int dirFd = -1;
    const std::string *name = nullptr;

    bool Status(platform::TFileStatus &status) const {
        if (dirFd < 0) return platform::GetPathStatus(path, status).Ok();
        struct stat st;
        if (fstatat(dirFd, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        status.Device = static_cast<uint64_t>(st.st_dev);
        status.Inode = static_cast<uint64_t>(st.st_ino);
        status.Links = static_cast<uint64_t>(st.st_nlink);
        status.Owner = st.st_uid;
        status.Mode = st.st_mode;
        status.Size = static_cast<uint64_t>(st.st_size);
        status.Access = st.st_atim;
        status.Modify = st.st_mtim;
        return true;
    }
    // The attributes (the mode, beneath a folder) to put back at the end.
    uint32_t Saved(const platform::TFileStatus &status) const {
        return dirFd < 0 ? platform::GetAttributes(path) : status.Mode & 07777;
    }
    bool Restore(uint32_t saved) const {
        if (dirFd < 0) return platform::SetAttributes(path, saved).Ok();
        platform::TFileStatus now;
        if (!Status(now) || !now.IsRegular()) return false;
        return (now.Mode & 07777) == saved || fchmodat(dirFd, name->c_str(), saved, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool MakeWritable(const platform::TFileStatus &status) const {
        if (dirFd < 0) return platform::SetAttributes(path, platform::AttrNormal).Ok();
        return (status.Mode & S_IWUSR) != 0 ||
               fchmodat(dirFd, name->c_str(), (status.Mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool Open(platform::TFile &file) const {
        if (dirFd < 0) return platform::TFile::OpenReadWrite(path, file, platform::OpenWriteThrough).Ok();
        return platform::TFile::OpenReadWriteAt(dirFd, *name, file, platform::OpenWriteThrough).Ok();
    }
};

bool ClearSlack(const TSlackPlace &place, TSlackFailure &why) {
    why = TSlackFailure::File;
    const std::string &path = place.path;
    platform::TFileStatus before;
    if (!place.Status(before) || !before.IsRegular()) return false; // a link is never followed
    uint32_t attributes = place.Saved(before);
    if (attributes == platform::InvalidAttributes) return false;
    uint64_t cluster = ClusterSizeOf(path);
    uint64_t slack = cluster - before.Size % cluster;
    bool grows = slack != cluster;

    // The file is recorded before it can grow, so that a kill while it is longer can be undone at the next start.
    TSlackEntry entry;
    entry.Device = before.Device;
    entry.Inode = before.Inode;
    entry.Size = before.Size;
    entry.Grown = before.Size + slack;
    entry.Access = before.Access;
    entry.Modify = before.Modify;
    entry.Mode = before.Mode & 07777;
    entry.Path = platform::AbsolutePath(path);
    uint64_t number = 0;
    TSlackRecord record = grows ? TSlackRun::Begin(entry, number) : TSlackRecord::NotKept;
    if (record == TSlackRecord::Failed) {
        why = TSlackFailure::Journal;
        return false;
    }
    bool back = true; // the file is at its own size again (else its entry stays open)

    bool result = place.MakeWritable(before);
    platform::TFile file;
    if (result && !place.Open(file)) result = false;
    platform::TFileStatus opened;
    // What was recorded must be what is open: another file put under the name in between is left alone.
    bool same =
        result && platform::GetFileStatus(file, opened) && opened.SameFile(before) && opened.Size == before.Size;
    if (!same) result = false;
    if (result && grows) {
        if (!file.Seek(before.Size)) {
            result = false;
        } else {
            std::vector<uint8_t> zeros(slack, 0);
            result = file.Write(zeros.data(), zeros.size()).Ok();
            file.Flush();
            if (!file.Truncate(before.Size)) {
                result = false;
                back = false;
            }
        }
    }
    if (same) {
        if (!platform::SetFileTimesExact(file, opened.Access, opened.Modify)) back = false;
        file.Flush();
        if (!file.Close()) result = false;
    }
    if (!place.Restore(attributes)) back = false;
    if (record == TSlackRecord::Recorded && back) TSlackRun::Done(number);
    if (result) why = TSlackFailure::None;
    return result;
}

} // namespace

bool ClearFileSlack(const std::string &path, TSlackFailure *why) {
    TSlackFailure failure;
    const bool ok = ClearSlack(TSlackPlace{path}, failure);
    if (why) *why = failure;
    return ok;
}

bool ClearFileSlackAt(int dirFd, const std::string &name, const std::string &path, TSlackFailure *why) {
    TSlackFailure failure;
    const bool ok = ClearSlack(TSlackPlace{path, dirFd, &name}, failure);
    if (why) *why = failure;
    return ok;
}

void PrepareDiskClear(const std::string &folder, TDiskClearInfo &info) {
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    info.TempFile = dir + DiskClearFileName;
    info.Written = 0;
    info.FreeSpace = FreeBytesOf(dir);
    platform::TVolume mounted;
    info.MountPoint = platform::VolumeOfPath(dir, mounted) ? mounted.MountPoint : dir;
    if (info.FreeSpace != -1) {
        info.Suffix = " of " + FormatThousands(SizeToFixed(static_cast<uint64_t>(info.FreeSpace))) + " bytes";
        platform::TVolume volume;
        if (platform::VolumeOfPath(dir, volume))
            info.Caption = "Clearing empty disk space (" + volume.MountPoint + ")";
        else
            info.Caption = "Clearing empty disk space";
    } else {
        info.Suffix = " bytes";
        info.Caption = "Clearing empty disk space";
    }
}

std::string DiskClearProgressText(const TDiskClearInfo &info) {
    return FormatThousands(SizeToFixed(static_cast<uint64_t>(std::max<int64_t>(info.Written, 0)))) + info.Suffix;
}

std::string DiskClearEndText(const TDiskClearInfo &info) {
    if (info.Unreached <= 0) return "Finished.";
    return "Finished. " + FormatThousands(SizeToFixed(static_cast<uint64_t>(info.Unreached))) +
           " bytes could not be reached.";
}

std::string DiskClearQuestion(const TDiskClearInfo &info) {
    std::string size;
    if (info.FreeSpace != -1)
        size = " (" + FormatThousands(SizeToFixed(static_cast<uint64_t>(info.FreeSpace))) + " bytes)";
    return "Fill the free space of " + info.MountPoint + size +
           " to clear it? Other programs may find the drive full until it ends.";
}

std::string DiskClearCreateFailedText(const TDiskClearInfo &info) {
    if (info.OutOfMemory) return "Can't clear the free space: out of memory";
    return "Can't create the temporary file \"" + info.TempFile + "\"";
}

TDiskClearResult FillEmptyDiskSpace(TDiskClearInfo &info, TDiskClearMonitor &monitor) {
    // An old fill file (or a link planted under its name) is removed by its name, never written through. The new
    // one has no name where the file system allows it, so that a crash leaves nothing filling the drive; elsewhere
    // it is created exclusively under its name. Unbuffered and write-through so that the blocks reach the medium
    // rather than the cache.
    // The block comes first: without it nothing is created.
    platform::TAlignedBuffer block(DiskClearBlockSize);
    info.OutOfMemory = block.Data() == nullptr;
    if (info.OutOfMemory) return DiskClearCreateFailed;
    platform::TEntryInfo old;
    if (platform::GetEntryInfo(info.TempFile, old).Ok() && !old.IsFolder) platform::DeleteFile(info.TempFile);
    const size_t slash = info.TempFile.rfind('/');
    const std::string folder = info.TempFile.substr(0, slash + 1); // the fill may have no name to ask by
    platform::TWorkingFile fill;
    if (!platform::TWorkingFile::Create(folder, fill, platform::OpenWriteThrough | platform::OpenUnbuffered,
                                        info.TempFile.substr(slash + 1)))
        return DiskClearCreateFailed;
    platform::TFile &file = fill.File();

    auto *words = reinterpret_cast<uint32_t *>(block.Data());
    for (uint32_t i = 0; i < DiskClearBlockSize / 4; ++i)
        words[i] = NextRandom32();

    bool stopped = false;
    info.Written = 0;
    info.Unreached = -1;
    for (uint64_t pass = 1;; ++pass) {
        if (monitor.Poll(info.Written, pass % 3 == 1)) {
            stopped = true;
            break;
        }
        if (!file.Write(block.Data(), DiskClearBlockSize)) break; // the disk is full, or the write failed
        info.Written += DiskClearBlockSize;
    }
    if (!stopped) {
        // The last free space is smaller than a block: halve the writes down to the volume's block size, each from
        // the end of what reached the file (a failed write may have stopped part-way).
        const uint32_t unit = std::min<uint32_t>(ClusterSizeOf(folder), DiskClearBlockSize);
        for (uint32_t chunk = DiskClearBlockSize / 2; chunk >= unit;) {
            uint64_t end = 0;
            if (!file.Size(end) || !file.Seek(end)) break;
            if (!file.Write(block.Data(), chunk)) chunk = chunk > unit ? std::max(chunk / 2, unit) : 0;
        }
    }
    file.Flush();
    uint64_t reached = 0;
    if (file.Size(reached)) info.Written = static_cast<int64_t>(reached);
    // Measured while the fill still holds its space: what is free now, no write could reach.
    if (!stopped) info.Unreached = std::max<int64_t>(FreeBytesOf(folder), 0);
    fill.Discard(); // closed, and removed when it has a name
    if (stopped) return DiskClearStopped;
    return info.Unreached > 0 ? DiskClearIncomplete : DiskClearFinished;
}
