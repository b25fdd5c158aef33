// Slack and free-space clearing over the platform's files and volumes.
#include "jobs/diskclear.h"

#include <algorithm>
#include <vector>

#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "platform/files.h"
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

bool ClearFileSlack(const std::string &path) {
    uint32_t attributes = platform::GetAttributes(path);
    if (attributes == platform::InvalidAttributes) return false;
    if (!platform::SetAttributes(path, platform::AttrNormal)) return false;
    auto restore = [&] { platform::SetAttributes(path, attributes); };

    uint64_t cluster = ClusterSizeOf(path);
    platform::TFile file;
    if (!platform::TFile::OpenReadWrite(path, file, platform::OpenWriteThrough)) {
        restore();
        return false;
    }
    uint64_t creation = 0, access = 0, write = 0;
    bool haveTimes = file.GetTimes(creation, access, write).Ok();
    uint64_t size = 0;
    bool result = file.Size(size).Ok();
    uint64_t slack = cluster - size % cluster;
    if (result && slack != cluster) {
        if (!file.Seek(size)) {
            result = false;
        } else {
            std::vector<uint8_t> zeros(slack, 0);
            result = file.Write(zeros.data(), zeros.size()).Ok();
            file.Flush();
            if (!file.Seek(size) || !file.Truncate(size)) result = false;
        }
    }
    if (haveTimes) file.SetTimes(creation, access, write);
    file.Flush();
    if (!file.Close()) result = false;
    restore();
    return result;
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

std::string DiskClearQuestion(const TDiskClearInfo &info) {
    std::string size;
    if (info.FreeSpace != -1)
        size = " (" + FormatThousands(SizeToFixed(static_cast<uint64_t>(info.FreeSpace))) + " bytes)";
    return "Fill the free space of " + info.MountPoint + size +
           " to clear it? Other programs may find the drive full until it ends.";
}

std::string DiskClearCreateFailedText(const TDiskClearInfo &info) {
    return "Can't create the temporary file \"" + info.TempFile + "\"";
}

TDiskClearResult FillEmptyDiskSpace(TDiskClearInfo &info, TDiskClearMonitor &monitor) {
    // An old fill file (or a link planted under its name) is removed by its name, never written through. The new
    // one has no name where the file system allows it, so that a crash leaves nothing filling the drive; elsewhere
    // it is created exclusively under its name. Unbuffered and write-through so that the blocks reach the medium
    // rather than the cache.
    platform::TEntryInfo old;
    if (platform::GetEntryInfo(info.TempFile, old).Ok() && !old.IsFolder) platform::DeleteFile(info.TempFile);
    const size_t slash = info.TempFile.rfind('/');
    platform::TWorkingFile fill;
    if (!platform::TWorkingFile::Create(info.TempFile.substr(0, slash + 1), fill,
                                        platform::OpenWriteThrough | platform::OpenUnbuffered,
                                        info.TempFile.substr(slash + 1)))
        return DiskClearCreateFailed;
    platform::TFile &file = fill.File();

    platform::TAlignedBuffer block(DiskClearBlockSize);
    auto *words = reinterpret_cast<uint32_t *>(block.Data());
    for (uint32_t i = 0; i < DiskClearBlockSize / 4; ++i)
        words[i] = NextRandom32();

    bool stopped = false;
    info.Written = 0;
    for (uint64_t pass = 1;; ++pass) {
        if (monitor.Poll(info.Written, pass % 3 == 1)) {
            stopped = true;
            break;
        }
        uint64_t n = DiskClearBlockSize;
        if (!file.Write(block.Data(), DiskClearBlockSize)) {
            // The disk is full (or the write failed): fill what is left in one smaller write, whatever its result.
            int64_t left = FreeBytesOf(info.TempFile);
            if (left > 0) {
                // A failed write may have stopped part-way; go on at the end of what reached the file.
                uint64_t end = 0;
                if (file.Size(end)) file.Seek(end);
                file.Write(block.Data(), std::min<uint64_t>(static_cast<uint64_t>(left), DiskClearBlockSize));
            }
            n = 0;
        }
        info.Written += static_cast<int64_t>(n);
        if (n != DiskClearBlockSize) break;
    }
    file.Flush();
    fill.Discard(); // closed, and removed when it has a name
    return stopped ? DiskClearStopped : DiskClearFinished;
}
