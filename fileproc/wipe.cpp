#include "fileproc/wipe.h"

#include "engine/randompool.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/volumes.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t ChunkSize = 32768;

// The 35 rows of the SFS method: passes 5 to 31 are Gutmann's fixed patterns, the others fixed triples.
constexpr uint8_t SfsPatterns[35][3] = {
    {0xDB, 0x59, 0x56}, {0x66, 0xCC, 0xCD}, {0x60, 0x4E, 0x40}, {0x29, 0x64, 0x42}, {0x55, 0x55, 0x55},
    {0xAA, 0xAA, 0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x00, 0x00, 0x00},
    {0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}, {0x33, 0x33, 0x33}, {0x44, 0x44, 0x44}, {0x55, 0x55, 0x55},
    {0x66, 0x66, 0x66}, {0x77, 0x77, 0x77}, {0x88, 0x88, 0x88}, {0x99, 0x99, 0x99}, {0xAA, 0xAA, 0xAA},
    {0xBB, 0xBB, 0xBB}, {0xCC, 0xCC, 0xCC}, {0xDD, 0xDD, 0xDD}, {0xEE, 0xEE, 0xEE}, {0xFF, 0xFF, 0xFF},
    {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB}, {0xB6, 0xDB, 0x6D},
    {0xDB, 0x6D, 0xB6}, {0xA7, 0x6F, 0x65}, {0x08, 0x3C, 0x39}, {0xA6, 0xA5, 0x80}, {0x5A, 0xC0, 0x23},
};

// What the preparation found out about the file to wipe.
struct TWipePlan {
    uint64_t Chunks = 0;    // whole 32 KiB chunks
    uint32_t Tail = 0;      // the rest, rounded up to the cluster size
    uint32_t OpenFlags = 0; // unbuffered, plus write-through when the volume answered
};

enum class TPrepare { Ready, Failed, WasLink };

// Whole chunks, and the tail rounded up to the volume's cluster (512 bytes when the volume does not answer).
void MakePlan(const std::string &path, uint64_t size, TWipePlan &plan) {
    uint32_t unit = 512;
    plan.OpenFlags = platform::OpenUnbuffered;
    platform::TFreeSpace space;
    if (platform::GetFreeSpace(path, space).Ok() && space.ClusterSize() > 0) {
        unit = space.ClusterSize();
        plan.OpenFlags |= platform::OpenWriteThrough;
    }
    plan.Chunks = size / ChunkSize;
    uint64_t rest = size % ChunkSize;
    plan.Tail = static_cast<uint32_t>((rest + unit - 1) / unit * unit);
}

// Clears the attributes, measures the file with the real 64-bit size and decides the write pattern.  A symbolic link
// is removed on the spot (its target is never touched); anything but a regular file is refused.
TPrepare Prepare(const std::string &path, TWipePlan &plan, bool &linkRemoved) {
    platform::TEntryInfo info;
    if (!platform::GetEntryInfo(path, info).Ok()) return TPrepare::Failed;
    if (info.IsLink) {
        linkRemoved = platform::DeleteFile(path).Ok();
        return TPrepare::WasLink;
    }
    if (!info.IsRegular) return TPrepare::Failed; // never write into a device, FIFO or folder
    platform::SetAttributes(path, platform::AttrNormal);

    platform::TFile file;
    if (!platform::TFile::OpenReadWrite(path, file).Ok()) return TPrepare::Failed;
    uint64_t size = 0;
    if (!file.Size(size).Ok()) {
        file.Close();
        return TPrepare::Failed;
    }
    if (!file.Close().Ok()) return TPrepare::Failed;

    MakePlan(path, size, plan);
    return TPrepare::Ready;
}

// Whole chunks go to the disk several at a time: the bytes on the medium are the same as with one write per chunk,
// but an unbuffered, write-through disk then sees large requests instead of a round trip per 32 KiB.
constexpr uint32_t ChunksPerWrite = 32;

// The writes of one pass from the start of an open file: the whole chunks from buffer, then the tail from its start
// (the tail may exceed one buffer when the cluster is larger than 32 KiB), then a flush. group is scratch space of
// ChunksPerWrite chunks.
bool WriteChunks(platform::TFile &file, const TWipePlan &plan, const uint8_t *buffer, platform::TAlignedBuffer &group,
                 const TWipePump *chunkPump) {
    if (!file.Seek(0).Ok()) return false;
    const uint64_t perWrite = plan.Chunks < ChunksPerWrite ? plan.Chunks : ChunksPerWrite;
    for (uint64_t i = 0; i < perWrite; ++i)
        memcpy(group.Data() + i * ChunkSize, buffer, ChunkSize);
    bool ok = true;
    for (uint64_t left = plan.Chunks; ok && left > 0;) {
        uint64_t n = left < perWrite ? left : perWrite;
        ok = file.Write(group.Data(), n * ChunkSize).Ok();
        left -= n;
        if (chunkPump && *chunkPump) (*chunkPump)();
    }
    for (uint32_t left = plan.Tail; ok && left > 0;) {
        uint32_t n = left < ChunkSize ? left : ChunkSize;
        ok = file.Write(buffer, n).Ok();
        left -= n;
    }
    return ok && file.Flush().Ok();
}

// The buffer of DoD pass p (1..3); pass 2 complements WipeBufferA in place, and it stays so.
const uint8_t *DodBuffer(int p) {
    if (p == 3) return WipeBufferB();
    if (p == 2) {
        uint32_t *words = reinterpret_cast<uint32_t *>(WipeBufferA());
        for (uint32_t i = 0; i < WipeBufferSize / 4; ++i)
            words[i] = ~words[i];
    }
    return WipeBufferA();
}

void FillSfsPattern(uint8_t *b, int p) {
    for (uint32_t j = 0; j < ChunkSize; ++j)
        b[j] = SfsPatterns[p][j % 3];
}

// The plan for a file held open; false when it is not a regular file or cannot be measured.
bool PlanOpenFile(platform::TFile &file, const std::string &path, TWipePlan &plan) {
    platform::TFileIdentity id;
    if (!file.Identity(id).Ok() || !S_ISREG(id.Mode)) return false;
    MakePlan(path, id.Size, plan);
    file.SetUnbuffered();
    EnsureRandomPool();
    return true;
}

void Pump(const TWipePump &pump) {
    if (pump) pump();
}

// The opening of every wipe: true with plan filled when there is a file to overwrite; otherwise false with result
// the wipe's outcome (a link is removed itself and its target left alone).
bool Start(const std::string &path, TWipePlan &plan, bool &result) {
    bool linkRemoved = false;
    switch (Prepare(path, plan, linkRemoved)) {
    case TPrepare::WasLink:
        result = linkRemoved;
        return false;
    case TPrepare::Failed:
        result = false;
        return false;
    case TPrepare::Ready:
        break;
    }
    EnsureRandomPool();
    return true;
}

std::string RandomLetters(size_t n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(n, 'a');
    for (char &c : s)
        c = letters[NextRandom32() % 62];
    return s;
}

// Renames path within its folder to a free name of the given length; the new path, or path when it stays. path is
// relative to the folder dirFd is open on (AT_FDCWD: a path as usual).
std::string RenameTo(int dirFd, const std::string &path, size_t length) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string to = folder + RandomLetters(length);
        if (to == path) continue;
        platform::TResult r = platform::RenameNoReplaceAt(dirFd, path, to);
        if (r) return to;
        if (r.Errno != EEXIST) break; // the file system cannot rename without replacing: keep the name
    }
    return path;
}

// The end of every wipe: cut, flush, two renames, delete, folder flush.
bool Finish(platform::TFile *file, const std::string &path) {
    if (file != nullptr) {
        file->Truncate(0);
        file->Flush();
    } else {
        platform::TFile handle;
        if (platform::TFile::OpenReadWrite(path, handle).Ok()) {
            handle.Truncate(0);
            handle.Flush();
            handle.Close();
        }
    }
    const size_t slash = path.rfind('/');
    const size_t length = path.size() - (slash == std::string::npos ? 0 : slash + 1);
    std::string now = RenameTo(AT_FDCWD, path, length);
    now = RenameTo(AT_FDCWD, now, 1);
    bool deleted = platform::DeleteFile(now).Ok();
    platform::SyncParentFolder(now);
    return deleted;
}

} // namespace

bool RemoveWipedFile(platform::TFile &file, const std::string &path) {
    if (!file.IsNamedBy(path)) {
        file.Truncate(0);
        file.Flush();
        return !platform::EntryExists(path) || !file.IsNamedBy(path);
    }
    return Finish(&file, path);
}

namespace {

bool SimplePasses(platform::TFile &file, const TWipePlan &plan, const TWipePump &pump) {
    platform::TAlignedBuffer group(size_t(ChunksPerWrite) * ChunkSize);
    return WriteChunks(file, plan, WipeBufferB(), group, &pump);
}

bool DodPasses(platform::TFile &file, const TWipePlan &plan, const TWipePump &pump) {
    platform::TAlignedBuffer group(size_t(ChunksPerWrite) * ChunkSize);
    for (int p = 1; p <= 3; ++p) {
        Pump(pump);
        if (!WriteChunks(file, plan, DodBuffer(p), group, nullptr)) return false;
    }
    return true;
}

bool SfsPasses(platform::TFile &file, const TWipePlan &plan, const TWipePump &pump) {
    platform::TAlignedBuffer pattern(ChunkSize);
    platform::TAlignedBuffer group(size_t(ChunksPerWrite) * ChunkSize);
    for (int p = 0; p < 35; ++p) {
        Pump(pump);
        FillSfsPattern(pattern.Data(), p);
        if (!WriteChunks(file, plan, pattern.Data(), group, nullptr)) return false;
    }
    return true;
}

using TPasses = bool (*)(platform::TFile &, const TWipePlan &, const TWipePump &);

// The passes of each wiping method by its number; 0 has none (the file is only deleted).
constexpr TPasses MethodPasses[] = {nullptr, &SimplePasses, &DodPasses, &SfsPasses};

// False for a method without a number above; else passes is its passes.
bool PassesOf(int method, TPasses &passes) {
    if (method < 0 || method >= static_cast<int>(std::size(MethodPasses))) return false;
    passes = MethodPasses[method];
    return true;
}

bool WipeOpenWith(platform::TFile &file, const std::string &path, const TWipePump &pump, TPasses passes) {
    TWipePlan plan;
    return PlanOpenFile(file, path, plan) && passes(file, plan, pump);
}

// A wipe by path: the file is opened once, without sharing, and held from the first pass to its removal, so that no
// other run can take it between passes. A file that cannot be opened for writing is left alone (false).
bool WipePath(const std::string &path, const TWipePump &pump, TPasses passes) {
    TWipePlan plan;
    bool result = false;
    if (!Start(path, plan, result)) return result;
    platform::TFile file;
    if (!platform::TFile::OpenReadWrite(path, file, plan.OpenFlags).Ok()) return false;
    const bool written = passes(file, plan, pump);
    const bool removed = Finish(&file, path);
    const bool closed = file.Close().Ok();
    return written && removed && closed;
}

// The end of a wipe in a folder held open: as Finish, with every name taken relative to that folder. The renames and
// the deletion go ahead only while name still leads to the file wiped.
bool FinishAt(platform::TFile &file, int dirFd, const std::string &name) {
    file.Truncate(0);
    file.Flush();
    auto namesFile = [&](const std::string &n) {
        platform::TFileIdentity held;
        struct stat st;
        return file.Identity(held).Ok() && fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               static_cast<uint64_t>(st.st_dev) == held.Device && static_cast<uint64_t>(st.st_ino) == held.Inode;
    };
    if (!namesFile(name)) return false;
    std::string now = RenameTo(dirFd, name, name.size());
    now = RenameTo(dirFd, now, 1);
    const bool deleted = namesFile(now) && platform::DeleteAt(dirFd, now).Ok();
    platform::SyncFolderFd(dirFd);
    return deleted;
}

bool WipeAtWith(int dirFd, const std::string &name, const std::string &path, const TWipePump &pump, TPasses passes) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return platform::DeleteAt(dirFd, name).Ok(); // the link itself, never its target
    // Never write into a device, FIFO or folder.
    if (!S_ISREG(st.st_mode)) return false;
    if (passes == nullptr) return platform::DeleteAt(dirFd, name).Ok();
    // Made writable for its owner as the path forms do, by name within the folder and never through a link.
    if ((st.st_mode & S_IWUSR) == 0 &&
        fchmodat(dirFd, name.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0) {
        // Left as it is: the open for writing below fails and says why.
    }
    TWipePlan plan;
    MakePlan(path, 0, plan);
    platform::TFile file;
    if (!platform::TFile::OpenReadWriteAt(dirFd, name, file, plan.OpenFlags).Ok()) return false;
    uint64_t size = 0;
    if (!file.Size(size).Ok()) return false;
    MakePlan(path, size, plan);
    EnsureRandomPool();
    const bool written = passes(file, plan, pump);
    const bool removed = FinishAt(file, dirFd, name);
    const bool closed = file.Close().Ok();
    return written && removed && closed;
}

} // namespace

bool WipeAt(int dirFd, const std::string &name, const std::string &path, int method, const TWipePump &pump) {
    TPasses passes = nullptr;
    return PassesOf(method, passes) && WipeAtWith(dirFd, name, path, pump, passes);
}

bool WipeByMethod(const std::string &path, int method, const TWipePump &pump) {
    TPasses passes = nullptr;
    if (!PassesOf(method, passes)) return false;
    return passes == nullptr ? platform::DeleteFile(path).Ok() : WipePath(path, pump, passes);
}

bool WipeOpenFile(platform::TFile &file, const std::string &path, int method, const TWipePump &pump) {
    TPasses passes = nullptr;
    if (!PassesOf(method, passes) || passes == nullptr) return true; // nothing to write: the caller removes the file
    return WipeOpenWith(file, path, pump, passes);
}

bool WipeSimple(const std::string &path, const TWipePump &pump) {
    return WipePath(path, pump, &SimplePasses);
}

bool WipeDoD(const std::string &path, const TWipePump &pump) {
    return WipePath(path, pump, &DodPasses);
}

bool WipeSFS(const std::string &path, const TWipePump &pump) {
    return WipePath(path, pump, &SfsPasses);
}

bool WipeSimple(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, &SimplePasses);
}

bool WipeDoD(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, &DodPasses);
}

bool WipeSFS(platform::TFile &file, const std::string &path, const TWipePump &pump) {
    return WipeOpenWith(file, path, pump, &SfsPasses);
}
