#include "fileproc/cryptengine.h"

#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "fileproc/pathutil.h"
#include "fileproc/storedheader.h"
#include "fileproc/storedname.h"
#include "fileproc/wipe.h"
#include "fileproc/wipejournal.h"
#include "engine/driverfile.h"
#include "engine/engine.h"
#include "platform/beneath.h"
#include "platform/fileaccess.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/utf.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <memory>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t ChunkSize = 32768;
constexpr uint64_t FormatSizeLimit = uint64_t(1) << 32; // the format's sizes are 32-bit
constexpr size_t MaxNameBytes = 255;                    // longest file name the usual Linux file systems take

// Numbered names count up from 0 for the life of the process.
std::atomic<uint32_t> RenameCounter{0};

// The folder part of a path, up to and including the last '/'; empty when there is none.
std::string FolderPart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The crypt-file API takes UTF-16 names; a name that is not valid UTF-8 cannot cross it unchanged.
bool ApiName(const std::string &path, std::u16string &name) {
    if (!platform::IsValidUtf8(path)) return false;
    name = platform::Utf8ToUtf16(path);
    return true;
}

// True when the first 35 bytes of path carry the crypt-file magic (what CryptFile_IsCryptFile answers 13 for).
bool HasCryptFileMagic(const std::string &path) {
    platform::TFile file;
    if (!platform::TFile::OpenRead(path, file, platform::OpenNoFlags).Ok()) return false;
    uint8_t header[CryptFileHeaderSize];
    size_t got = 0;
    if (!file.Read(header, sizeof header, got).Ok() || got < sizeof header) return false;
    return platform::LoadLE32(header) == CryptFileMagic;
}

// The source of a run over a selection is opened beneath its folder, never through a link; else by its path.
platform::TResult OpenSource(int folder, const std::string &name, const std::string &path, platform::TFile &file,
                             uint32_t flags) {
    return folder >= 0 ? platform::TFile::OpenReadAt(folder, name, file, flags)
                       : platform::TFile::OpenRead(path, file, flags);
}

// True when folderPath (the folder part of the source's path) still leads to the folder the source was opened
// beneath: outputs and removals go by path, and must not reach a folder put there since (a link to elsewhere).
bool FolderStillThere(int folder, const std::string &folderPath) {
    if (folder < 0) return true;
    struct stat held, named;
    return fstat(folder, &held) == 0 && stat(folderPath.empty() ? "." : folderPath.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool Stop(const TProgressFunc &progress, uint64_t done, uint64_t total, uint16_t phase) {
    return progress && progress(done, total, phase);
}

} // namespace

TEngineCode WholeFileError(const platform::TResult &result, TEngineCode engineCode) {
    if (result.IsDescriptorShortage()) return FileErrTooManyOpen;
    if (result.IsSharingViolation()) return FileErrInUse;
    if (result.IsNameTooLong()) return FileErrNameTooLong;
    return engineCode;
}

TEngineCode OpenCryptEngine(const std::string &driverFile, TCryptEngine &engine, std::string *why) {
    engine.EncryptAttempts = engine.DecryptAttempts = engine.EncryptedCount = engine.DecryptedCount = 0;
    uint32_t error = 0;
    std::string reason;
    engine.Driver = BindDriverFile(driverFile, error, reason);
    if (why != nullptr) *why = std::move(reason);
    if (!engine.Driver) return error ? EngineCodeOf(error) : EngineDriverNotFound;
    return EngineOk;
}

TEngineCode CloseCryptEngine(TCryptEngine &engine) {
    if (!engine.Driver) return EngineInternal;
    uint32_t r = CryptFile_DestroyWorkContext(engine.Driver);
    if (r == 0) engine.Driver = nullptr;
    return EngineCodeOf(r);
}

namespace {

TEngineCode EncryptOne(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress) {
    ++engine.EncryptAttempts;
    ctx.ExistingKept = false;
    ctx.LinksKept = false;
    ctx.KeptAs.clear();
    ctx.OutputKept = false;
    if (!engine.Driver || ctx.Password.size() > 0xFFFF || ctx.WipeMethod > 3) return EngineInternal;

    if (ctx.SkipEncrypted && HasCryptFileMagic(ctx.SourceFile)) return FileErrAlreadyEncrypted;

    // Only regular files (or links to them) are read: a FIFO would block, a device would never end.
    platform::TEntryInfo entry;
    if (platform::GetEntryInfo(ctx.SourceFile, entry).Ok() && !entry.IsRegular && !entry.IsLink)
        return entry.IsFolder ? EngineAccessDenied : EngineOpenFailed;

    std::string destFolder = TrimBlanks(ctx.TargetPath);
    const bool inPlace = destFolder.empty();
    if (!inPlace && destFolder.back() != '/') destFolder += '/';
    const bool removes = ctx.RemoveSource || inPlace;

    // A source that this run will remove is held without sharing from here until it is gone: another run finds it
    // locked (7) and leaves it alone.
    platform::TFile source;
    platform::TResult r = OpenSource(ctx.SourceFolder, ctx.SourceName, ctx.SourceFile, source,
                                     platform::OpenSequential | (removes ? uint32_t(platform::OpenLockExclusive) : 0u));
    if (!r.Ok()) return WholeFileError(r, EngineOpenError(r));
    if (ctx.SourceFolder >= 0) entry.IsLink = false; // opened beneath its folder: never a link
    if (!FolderStillThere(ctx.SourceFolder, FolderPart(ctx.SourceFile))) return FileErrSourceChanged;
    platform::TFileIdentity before;
    uint64_t creationTime = 0, accessTime = 0, writeTime = 0;
    if (!source.Identity(before).Ok() || !source.GetTimes(creationTime, accessTime, writeTime).Ok())
        return EngineIoError;
    const uint64_t size = before.Size;
    // What is left of a wipe cut short is no user's data: encrypted, it would take the place of the real output.
    if (IsPartlyWiped(before.Device, before.Inode, ctx.SourceFile)) return FileErrPartlyWiped;
    // The format holds 32-bit sizes: refuse before anything is created, written or removed.
    if (size >= FormatSizeLimit) return EngineTooLarge;
    uint32_t attributes = platform::GetAttributes(ctx.SourceFile);
    if (attributes == platform::InvalidAttributes) attributes = platform::AttrArchive;

    std::string newName;
    if (ctx.Rename && ctx.RandomRename)
        newName = RandomName(8);
    else if (ctx.Rename)
        newName = ctx.RenameFileName + "(" + std::to_string(RenameCounter++) + ")." + ctx.RenameFileExt;
    else
        newName = NamePart(ctx.SourceFile);
    if (ctx.AddExtension) newName += ".vta";

    const std::string sourceFolder = FolderPart(ctx.SourceFile);
    const std::string outputFolder = inPlace ? sourceFolder : destFolder;
    ctx.TargetFile = outputFolder + newName;

    // A name the folder cannot hold would only fail when the output is named.
    if (newName.size() > MaxNameBytes) return FileErrNameTooLong;
    if (newName.empty() || newName.find('/') != std::string::npos || !platform::IsValidUtf8(ctx.TargetFile))
        return EngineOpenFailed;

    std::u16string storedName =
        EncodeStoredName(ctx.StorePathNames ? PathWithoutDrive(ctx.SourceFile) : NamePart(ctx.SourceFile));
    if (storedName.size() > 0xFFFF) return EngineOpenFailed;
    // The whole stream (header, name, data, CRC) must fit the format's 32-bit size, and it must fit stored: a
    // compressed attempt that grows is retried without compression, which would only fail at its end.
    if (StoredHeaderSize + 2 * uint64_t(storedName.size()) + size + 4 >= FormatSizeLimit) return EngineTooLarge;

    // In place under the source's own name (no extension added): the output is renamed over the source.
    const bool sameName = inPlace && newName == NamePart(ctx.SourceFile);
    if (platform::EntryExists(ctx.TargetFile)) {
        if (ctx.KeepExisting && !platform::SameEntry(ctx.TargetFile, ctx.SourceFile) &&
            ctx.KeepExisting(ctx.TargetFile)) {
            ctx.ExistingKept = true;
            return FileErrExists;
        }
        if (!ctx.Overwrite) return FileErrExists;
    }
    // A destination that is the source itself, by whatever path, would be replaced by its own encrypted form.
    if (!inPlace && platform::SameEntry(ctx.TargetFile, ctx.SourceFile)) return EngineAccessDenied;

    // Every buffer is had before anything is created: without memory nothing happens to the file.
    platform::TAlignedBuffer input(ChunkSize);
    platform::TAlignedBuffer packed(ctx.CompressData ? LzssOutputSize : 0);
    std::unique_ptr<TLzssEncoder> encoder(ctx.CompressData ? new (std::nothrow) TLzssEncoder : nullptr);
    if (input.Data() == nullptr || packed.Data() == nullptr || (ctx.CompressData && !encoder))
        return EngineOutOfMemory;

    // The output is written into a working file that has no name (or a unique one) until it is complete.
    platform::TWorkingFile work;
    r = platform::TWorkingFile::Create(outputFolder, work, platform::OpenSequential);
    platform::TFile cryptHandle;
    if (r.Ok()) r = work.File().Duplicate(cryptHandle);
    if (!r.Ok()) return WholeFileError(r, EngineCreateError(r));
    uint32_t error = 0;
    TCryptFile *out = CryptFileOpenHandle(std::move(cryptHandle), CRYPTFILE_MODE_WRITE, ctx.Password.data(),
                                          static_cast<uint16_t>(ctx.Password.size()), engine.Driver, &error);
    if (!out) return EngineCodeOf(error);
    // Closed exactly once on every way out, an exception's included.
    struct TCloser {
        TCryptFile *&File;
        ~TCloser() {
            if (File) CryptFile_Close(File);
        }
    } closer{out};

    TStoredFileHeader header;
    header.LastWriteTime = writeTime;
    header.Attributes = attributes;
    header.FileSize = size;
    header.NameLength = static_cast<uint16_t>(storedName.size());
    header.Compressed = ctx.CompressData ? 1 : 0;
    uint8_t headerBytes[StoredHeaderSize];
    SerialiseStoredHeader(header, headerBytes);
    std::vector<uint8_t> nameBytes(storedName.size() * 2);
    for (size_t i = 0; i < storedName.size(); ++i)
        platform::StoreLE(&nameBytes[2 * i], storedName[i], 2);

    TEngineCode result = EngineCodeOf(Cryptfile_Write(headerBytes, sizeof headerBytes, out));
    if (result == 0 && !nameBytes.empty())
        result = EngineCodeOf(Cryptfile_Write(nameBytes.data(), static_cast<uint32_t>(nameBytes.size()), out));

    bool userBreak = false;
    uint32_t crc = Crc32Start;
    if (ctx.CompressData) ctx.CompressedSize = 0;
    uint64_t done = 0;
    bool first = true;
    while (result == 0) {
        // Exactly the size recorded in the header is read; a file that changes meanwhile fails rather than being
        // stored in a form that does not match its header (its source would then be removed).
        uint32_t want = static_cast<uint32_t>(size - done < ChunkSize ? size - done : ChunkSize);
        size_t got = 0;
        if (want > 0 && !source.Read(input.Data(), want, got).Ok()) {
            result = EngineIoError;
            break;
        }
        if (got < want) {
            result = FileErrSourceChanged; // shrunk
            break;
        }
        const bool last = want < ChunkSize;
        if (last) {
            uint8_t probe;
            size_t extra = 0;
            if (!source.Read(&probe, 1, extra).Ok()) {
                result = EngineIoError;
                break;
            }
            if (extra != 0) {
                result = FileErrSourceChanged; // grown
                break;
            }
        }
        crc = Crc32Update(input.Data(), want, crc);
        const uint8_t *data = input.Data();
        uint32_t length = want;
        if (ctx.CompressData) {
            uint32_t flags = (first ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0);
            length = encoder->CompressChunk(input.Data(), packed.Data(), want, flags);
            data = packed.Data();
            ctx.CompressedSize += length;
            if (ctx.CompressedSize > size) {
                result = FileErrNotCompressible;
                break;
            }
        }
        first = false;
        if (length > 0) result = EngineCodeOf(Cryptfile_Write(data, length, out));
        if (result != 0) break;
        done += want;
        if (Stop(progress, done, size, ProgressEncrypting)) {
            userBreak = true;
            break;
        }
        if (last) break;
    }
    if (result == 0 && !userBreak) {
        uint8_t crcBytes[4];
        platform::StoreLE(crcBytes, Crc32Final(crc), 4);
        result = EngineCodeOf(Cryptfile_Write(crcBytes, 4, out));
    }
    // Closing flushes the output to the disk (the same file as the working file's handle).
    TEngineCode closeResult = EngineCodeOf(CryptFile_Close(out));
    out = nullptr;
    if (result == 0 && !userBreak) result = closeResult;
    // Rewritten in place by another program while it was read (same size): the output mixes old and new bytes.
    platform::TFileIdentity after;
    if (result == 0 && !userBreak && (!source.Identity(after).Ok() || !after.Unchanged(before)))
        result = FileErrSourceChanged;

    if (result != 0 || userBreak) {
        work.Discard(); // unnamed: gone with its handle; named fallback: removed
        return userBreak ? FileErrUserBreak : result;
    }

    // The source's permission bits (no set-id bits) and access ACL; the working file was private until now and
    // gets them before it has a name. Where the ACL is lost the strict mode stands, never the mask.
    platform::TFileAccess access;
    platform::ReadFileAccess(source.Fd(), access, ctx.CopyUserAttributes);
    if (ctx.WriteProtect) access.Rights.Limit(~0222u);
    platform::ApplyFileAccess(work.File().Fd(), access);

    // The output takes its name (and the folder is synced) before the source may go.
    if ((inPlace || removes) && !FolderStillThere(ctx.SourceFolder, sourceFolder))
        return FileErrSourceChanged; // the output is discarded
    platform::TFile wipeHandle;
    // A source with other names keeps its data there: it is never written through this one.
    const bool linked = before.Links > 1;
    if (sameName && ctx.WipeMethod != 0 && !entry.IsLink && !linked) {
        // Opened for writing while the name still leads to the source: after the rename only this handle does.
        platform::SetAttributes(ctx.SourceFile, platform::AttrNormal);
        if (!platform::TFile::OpenSameForWriting(ctx.SourceFile, source, wipeHandle).Ok()) {
            platform::SetAttributes(ctx.SourceFile, attributes & platform::AttrReadOnly);
            return FileErrRemoveFailed; // the source is intact; the output is discarded
        }
    }
    platform::TFileIdentity output;
    work.File().Identity(output);
    platform::TResult named = work.Commit(ctx.TargetFile, ctx.Overwrite || sameName, &source);
    ctx.OutputKept = work.Named();
    // Named, but the folder sync failed: the name may not survive a crash, so the source is neither removed nor wiped.
    if (!named.Ok() && work.Named()) return removes ? FileErrRemoveFailed : EngineIoError;
    if (!named.Ok()) {
        if (wipeHandle.IsOpen()) platform::SetAttributes(ctx.SourceFile, attributes & platform::AttrReadOnly);
        if (named.Errno == EEXIST) return FileErrExists; // created meanwhile by someone else
        if (named.Class == platform::TErrorClass::AccessDenied) // held
            return WholeFileError(named, EngineAccessDenied);
        return FileErrRenameFailed;
    }
    work.Discard();

    bool removed = true;
    TEngineCode wipeCode = EngineOk; // a wipe that went wrong in a way the report must tell, also with a destination folder
    if (sameName) {
        // The rename has replaced the source's name; its data are reached through the handle only, unless a name
        // was made for it meanwhile.
        platform::TFileIdentity unnamed;
        if (wipeHandle.IsOpen() && wipeHandle.Identity(unnamed).Ok() && unnamed.Links == 0) {
            if (Stop(progress, size, size, ProgressWiping)) userBreak = true;
            removed = WipeOpenFile(wipeHandle, ctx.TargetFile, ctx.WipeMethod, engine.MessagePump);
            RemoveWipedFile(wipeHandle, ctx.SourceFile); // its name is gone already: only cut
        } else if (ctx.WipeMethod != 0 && !entry.IsLink) {
            ctx.LinksKept = true;
        }
        wipeHandle.Close();
    } else if (removes) {
        if (entry.IsLink) {
            removed = platform::DeleteFile(ctx.SourceFile).Ok(); // the link itself, never its target
        } else if (ctx.WipeMethod == 0) {
            // Only while the name still leads to the file read (never a file put there since).
            removed = source.IsNamedBy(ctx.SourceFile);
            if (removed) platform::SetAttributes(ctx.SourceFile, platform::AttrNormal);
            removed = removed && platform::DeleteFile(ctx.SourceFile).Ok();
        } else {
            if (Stop(progress, size, size, ProgressWiping)) userBreak = true;
            // Wiped only while it is as it was read, and never under its own name; the journal records the output
            // that stands for it.
            TWipeRequest request;
            request.Held = &source;
            request.Expected = &before;
            request.OutputFile = platform::AbsolutePath(ctx.TargetFile);
            request.OutputDevice = output.Device;
            request.OutputInode = output.Inode;
            platform::TFd folder;
            int folderFd = ctx.SourceFolder;
            if (folderFd < 0 && platform::OpenNamedFolder(sourceFolder.empty() ? "." : sourceFolder, folder,
                                                          platform::TLastLink::Follow))
                folderFd = folder.Get();
            TWipeOutcome wiped;
            if (folderFd >= 0)
                wiped = WipeEntry(folderFd, NamePart(ctx.SourceFile), ctx.SourceFile, ctx.WipeMethod,
                                  engine.MessagePump, request);
            ctx.KeptAs = wiped.KeptAs;
            removed = wiped.Ok() || (wiped.Result == TWipeResult::Linked && wiped.NameRemoved);
            ctx.LinksKept = wiped.Result == TWipeResult::Linked;
            if (!removed && wiped.Result != TWipeResult::NotWiped && wiped.Result != TWipeResult::Linked)
                wipeCode = WipeOutcomeCode(wiped);
        }
    }
    source.Close();
    if (wipeCode != 0) return userBreak ? FileErrUserBreak : wipeCode;
    // Both files are kept when the source could not be removed: nothing is lost.
    if (!removed && inPlace) return userBreak ? FileErrUserBreak : FileErrRemoveFailed;
    ++engine.EncryptedCount;
    return userBreak ? FileErrUserBreak : EngineOk;
}

} // namespace

TEngineCode EncryptFile(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress) {
    // Results are codes, never exceptions: memory that runs out anywhere is this file's failure, and every file and
    // handle of the attempt goes with the unwinding.
    try {
        return EncryptOne(engine, ctx, progress);
    } catch (const std::bad_alloc &) {
        return EngineOutOfMemory;
    }
}

namespace {

// Reads exactly count bytes from the crypt stream: 0, or 11, or 17 when the stream ends early.
TEngineCode ReadExactly(TCryptFile *file, void *target, uint32_t count) {
    if (count == 0) return EngineOk;
    uint32_t got = 0;
    uint32_t r = CryptFile_Read(target, count, file, &got);
    if (r == EngineIoError) return EngineIoError;
    if ((r != 0 && r != EngineEndOfData) || got < count) return EngineTruncated;
    return EngineOk;
}

// Hands out the data of a crypt stream chunk by chunk, in order, each with the code ReadExactly gives for it.  For a
// long stream helper threads read and decrypt ahead, several chunks per request, so that the driver's work overlaps
// the caller's checksum, writes and progress calls; the caller keeps every file change and callback on its own
// thread, in the same order as a plain loop.  The helpers stop after the first failed chunk.  While they run the
// crypt file is theirs: the caller touches it again only after Stop().
//
// Two helpers: a fetcher reads the ciphertext of whole requests into blocks and the decrypter decrypts them in place,
// so that the decrypter does nothing but the driver's work.  Split reading needs requests that start on a cipher
// block boundary, so the first request is longer by lead bytes (the part of a block the crypt file holds decrypted
// from reading the header) and every later one starts lead bytes after its first chunk; the decrypter copies those
// bytes from the end of the block before into the head room of each block.  The first request, and a last one that
// ends inside a cipher block, go through CryptFile_Read on the decrypter.
class TChunkReader {
public:
    TChunkReader() = default;
    TChunkReader(const TChunkReader &) = delete;
    TChunkReader &operator=(const TChunkReader &) = delete;
    ~TChunkReader() { Stop(); }

    void Start(TCryptFile *file, uint64_t length, uint32_t blockSize, uint32_t lead) {
        File = file;
        Length = length;
        BlockSize = blockSize ? blockSize : 1;
        Chunks = (length + ChunkSize - 1) / ChunkSize;
        if (Chunks >= AheadMinimum) {
            Lead = lead < BlockSize ? lead : 0;
            Tail.reset(new uint8_t[Lead + 1]);
            try {
                Decrypter = std::thread([this] { Decrypt(); });
                Ahead = true;
                return;
            } catch (const std::system_error &) {
                // no thread to be had: read on this one
            }
            Lead = 0;
        }
        Single.reset(new uint8_t[ChunkSize]);
    }

    // The next chunk: 0 with its bytes (ChunkSize of them, the last one fewer), or the code of the failed read.  The
    // bytes stay valid until the next call.
    TEngineCode Next(const uint8_t *&data, uint32_t &count) {
        if (!Ahead) {
            count = CountOf(Taken++);
            data = Single.get();
            return ReadExactly(File, Single.get(), count);
        }
        if (!Decrypter.joinable()) return EngineInternal; // after Stop()
        if (!Current || Offset == Current->Count) {
            std::unique_lock<std::mutex> lock(Lock);
            if (Current) {
                Spare.push_back(std::move(Current));
                Freed.notify_all();
            }
            Ready.wait(lock, [&] { return !Filled.empty() || Finished; });
            if (Filled.empty()) return EngineInternal; // asked past the end, or the helpers had no memory
            Current = std::move(Filled.front());
            Filled.pop_front();
            Offset = 0;
        }
        const uint64_t index = Offset++;
        data = Current->Data.get() + (Lead + Begin(Current->First + index) - RequestBegin(Current->First));
        count = CountOf(Current->First + index);
        return Offset == Current->Count ? Current->Failure : EngineOk;
    }

    // Ends the helpers (each finishes the read or decryption it is in); the crypt file is the caller's again.
    void Stop() {
        if (!Decrypter.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        Freed.notify_all();
        Fetched.notify_all();
        Decrypter.join();
        if (Fetcher.joinable()) Fetcher.join();
    }

private:
    // Requests of 256 KiB: whole driver buffers go straight into them.  Spare blocks are reused last-freed first,
    // so that while the caller keeps up the helpers work in memory that is still in the cache; more blocks are only
    // taken while the caller is held up (replacing a large old target, say).
    static constexpr uint64_t Request = 8;
    static constexpr size_t MaxBlocks = 64;      // 16 MiB ahead at most
    static constexpr uint64_t AheadMinimum = 16; // below 512 KiB a thread costs more than it saves

    struct TBlock {
        std::unique_ptr<uint8_t[]> Data;
        uint64_t First = 0; // index of its first chunk
        uint64_t Count = 0; // chunks handed out from it, a failed one last
        TEngineCode Failure = EngineOk;    // the failed chunk's code
    };

    // Where chunk index starts in the stream; Begin(Chunks) is its length.
    uint64_t Begin(uint64_t index) const { return std::min(index * ChunkSize, Length); }
    uint32_t CountOf(uint64_t index) const { return static_cast<uint32_t>(Begin(index + 1) - Begin(index)); }
    // Where the request for the block of chunk first starts in the stream; its bytes go to Data + Lead.
    uint64_t RequestBegin(uint64_t first) const { return first == 0 ? 0 : std::min(Begin(first) + Lead, Length); }
    uint64_t RequestChunks(uint64_t first) const { return std::min(Request, Chunks - first); }
    uint32_t RequestBytes(uint64_t first) const {
        return static_cast<uint32_t>(RequestBegin(first + Request) - RequestBegin(first));
    }

    // A block to fill: a spare one, a new one while below the limit, else one the caller gives back.  False when
    // stopping, or when not one block could be had.
    bool TakeBlock(std::unique_ptr<TBlock> &block) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(Lock);
                Freed.wait(lock, [&] { return Stopping || !Spare.empty() || Blocks < Limit; });
                if (Stopping) return false;
                if (!Spare.empty()) {
                    block = std::move(Spare.back());
                    Spare.pop_back();
                    return true;
                }
                ++Blocks;
            }
            block.reset(new (std::nothrow) TBlock);
            if (block) block->Data.reset(new (std::nothrow) uint8_t[Request * ChunkSize + 2 * Lead]);
            if (block && block->Data) return true;
            // Out of memory: go on with the blocks there are.
            block.reset();
            std::lock_guard<std::mutex> lock(Lock);
            Limit = --Blocks;
            if (Blocks == 0) return false;
        }
    }

    // What ReadExactly would have said chunk by chunk: the chunks delivered whole are good, the one where delivery
    // stopped carries the failure.
    void Settle(TBlock &block, uint64_t first, uint32_t code, uint32_t got, uint32_t bytes) const {
        const uint64_t n = RequestChunks(first);
        block.First = first;
        block.Failure = EngineOk;
        if (code == EngineIoError)
            block.Failure = EngineIoError;
        else if ((code != 0 && code != EngineEndOfData) || got < bytes)
            block.Failure = code == EngineInternal ? EngineInternal : EngineTruncated;
        uint64_t whole = 0;
        while (whole < n - 1 && Begin(first + whole + 1) <= RequestBegin(first) + got)
            ++whole;
        block.Count = block.Failure ? whole + 1 : n;
    }

    // Hands a decrypted block to the caller; true when it was the last one.
    bool Deliver(std::unique_ptr<TBlock> block) {
        const bool last = block->Failure != 0 || block->First + block->Count == Chunks;
        std::lock_guard<std::mutex> lock(Lock);
        Filled.push_back(std::move(block));
        Ready.notify_one();
        return last;
    }

    void Decrypt() {
        // Requests from fetchFrom up to fetchEnd come from the fetcher: those that end on a cipher block boundary
        // (CryptFile_Read keeps the part of a block it decrypts beyond what it delivers).
        uint64_t fetchFrom = Chunks, fetchEnd = Chunks;
        for (uint64_t first = 0; first < Chunks; first += Request) {
            std::unique_ptr<TBlock> block;
            if (first >= fetchFrom && first < fetchEnd) {
                std::unique_lock<std::mutex> lock(Lock);
                Fetched.wait(lock, [&] { return Stopping || !Raw.empty() || FetcherDone; });
                if (Stopping || Raw.empty()) break; // or the fetcher had no memory
                block = std::move(Raw.front());
                Raw.pop_front();
                lock.unlock();
                if (block->Failure == 0) CryptFileDecryptCipher(File, block->Data.get() + Lead, RequestBytes(first));
            } else {
                if (!TakeBlock(block)) break;
                const uint32_t bytes = RequestBytes(first);
                uint32_t got = 0;
                const uint32_t r = bytes ? CryptFile_Read(block->Data.get() + Lead, bytes, File, &got) : 0;
                Settle(*block, first, r, got, bytes);
            }
            const bool failed = block->Failure != 0;
            if (Lead > 0 && !failed) {
                // The head of this block's first chunk came with the request before.
                if (first > 0) std::memcpy(block->Data.get(), Tail.get(), Lead);
                const uint32_t bytes = RequestBytes(first);
                if (bytes >= Lead) std::memcpy(Tail.get(), block->Data.get() + bytes, Lead);
            }
            if (Deliver(std::move(block))) break;
            if (first == 0 && !failed && CryptFileCipherReady(File)) StartFetcher(fetchFrom, fetchEnd);
        }
        std::lock_guard<std::mutex> lock(Lock);
        Finished = true;
        Ready.notify_one();
    }

    void StartFetcher(uint64_t &fetchFrom, uint64_t &fetchEnd) {
        // Only the last requests can end inside a cipher block (the last one, and the one before when the last
        // is shorter than the lead).
        uint64_t end = Request;
        while (end < Chunks && RequestBytes(end) % BlockSize == 0)
            end += Request;
        end = std::min(end, Chunks);
        if (end <= Request) return;
        try {
            Fetcher = std::thread([this, end] { Fetch(end); });
        } catch (const std::system_error &) {
            return; // the decrypter reads on its own
        }
        fetchFrom = Request;
        fetchEnd = end;
    }

    void Fetch(uint64_t end) {
        for (uint64_t first = Request; first < end; first += Request) {
            std::unique_ptr<TBlock> block;
            if (!TakeBlock(block)) break;
            const uint32_t bytes = RequestBytes(first);
            const uint32_t r = CryptFileReadCipher(File, block->Data.get() + Lead, bytes);
            Settle(*block, first, r, r == 0 ? bytes : 0, bytes);
            const bool failed = block->Failure != 0;
            std::lock_guard<std::mutex> lock(Lock);
            Raw.push_back(std::move(block));
            Fetched.notify_one();
            if (failed) break;
        }
        std::lock_guard<std::mutex> lock(Lock);
        FetcherDone = true;
        Fetched.notify_one();
    }

    TCryptFile *File = nullptr;
    bool Ahead = false;
    uint64_t Length = 0, Chunks = 0, Taken = 0;
    uint32_t Lead = 0, BlockSize = 1;
    std::unique_ptr<uint8_t[]> Tail;   // the last Lead bytes of the block the decrypter finished last
    std::unique_ptr<uint8_t[]> Single; // without the helpers
    std::unique_ptr<TBlock> Current;   // the caller's block, Offset chunks of it handed out
    uint64_t Offset = 0;
    std::thread Decrypter, Fetcher;
    std::mutex Lock;
    std::condition_variable Ready, Freed, Fetched;
    std::deque<std::unique_ptr<TBlock>> Raw;    // read by the fetcher, in order
    std::deque<std::unique_ptr<TBlock>> Filled; // decrypted, in order
    std::vector<std::unique_ptr<TBlock>> Spare; // given back, reused last first
    size_t Blocks = 0, Limit = MaxBlocks;       // allocated by the helpers, and how many they may have
    bool Stopping = false, Finished = false, FetcherDone = false;
};

bool entryIsLink(const std::string &path) {
    platform::TEntryInfo info;
    return platform::GetEntryInfo(path, info).Ok() && info.IsLink;
}

// No component of folder below base may be a symbolic link: a stored path must not lead out of the destination.
bool FolderChainIsSafe(const std::string &base, const std::string &relativeFolder) {
    std::string path = base;
    size_t start = 0;
    while (start < relativeFolder.size()) {
        size_t slash = relativeFolder.find('/', start);
        if (slash == std::string::npos) slash = relativeFolder.size();
        path += relativeFolder.substr(start, slash - start);
        platform::TEntryInfo info;
        if (!platform::GetEntryInfo(path, info).Ok())
            return true; // the rest does not exist yet and will be created as real folders
        if (info.IsLink || !info.IsFolder) return false;
        path += '/';
        start = slash + 1;
    }
    return true;
}

} // namespace

namespace {

TEngineCode DecryptOne(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress) {
    ++engine.DecryptAttempts;
    ctx.StoredSize = -1;
    ctx.PlainSize = -1;
    ctx.StoredName.clear();
    ctx.OutputFile.clear();
    ctx.ExistingKept = false;
    if (!engine.Driver || ctx.Password.size() > 0xFFFF) return EngineInternal;
    std::u16string source16;
    if (!ApiName(ctx.SourceFile, source16)) return EngineOpenFailed;

    std::string destFolder = TrimBlanks(ctx.TargetPath);
    const bool inPlace = destFolder.empty();
    if (!inPlace && destFolder.back() != '/') destFolder += '/';
    const bool removes = ctx.RemoveSource || inPlace;

    // An encrypted file that this run will remove is held without sharing until it is gone (another run: 7).
    platform::TFile holder, handle;
    platform::TResult opened =
        OpenSource(ctx.SourceFolder, ctx.SourceName, ctx.SourceFile, holder,
                   platform::OpenSequential | (removes ? uint32_t(platform::OpenLockExclusive) : 0u));
    if (opened.Ok() && !FolderStillThere(ctx.SourceFolder, FolderPart(ctx.SourceFile))) return FileErrSourceChanged;
    platform::TFileIdentity before;
    if (opened.Ok()) opened = holder.Identity(before);
    if (opened.Ok()) opened = holder.Duplicate(handle);
    if (!opened.Ok()) return WholeFileError(opened, EngineOpenError(opened));
    uint32_t error = 0;
    TCryptFile *in = CryptFileOpenHandle(std::move(handle), CRYPTFILE_MODE_READ, ctx.Password.data(),
                                         static_cast<uint16_t>(ctx.Password.size()), engine.Driver, &error);
    if (!in) return EngineCodeOf(error);
    // Closes the crypt file exactly once on every path out.
    struct TCloser {
        TCryptFile *&File;
        ~TCloser() {
            if (File) CryptFile_Close(File);
        }
    } closer{in};
    TChunkReader reader; // declared after the closer: it ends before the crypt file is closed
    auto fail = [&](TEngineCode code) {
        reader.Stop();
        CryptFile_Close(in);
        in = nullptr;
        return code;
    };

    uint32_t low = 0, high = 0;
    CryptFile_GetFileSize(in, &low, &high);
    const uint64_t streamLength = low;
    if (streamLength < StoredHeaderSize) return fail(EngineTruncated);

    uint8_t headerBytes[StoredHeaderSize];
    if (TEngineCode r = ReadExactly(in, headerBytes, StoredHeaderSize)) return fail(r);
    TStoredFileHeader header = ParseStoredHeader(headerBytes);
    if (header.Magic != StoredMagic) return fail(FileErrUnrecognized);
    if (header.Version == 0 || header.HeaderSize < StoredHeaderSize) return fail(FileErrUnsupportedFormat);
    for (uint32_t extra = header.HeaderSize - StoredHeaderSize; extra > 0;) {
        uint8_t skip[256];
        uint32_t n = extra < sizeof skip ? extra : static_cast<uint32_t>(sizeof skip);
        if (TEngineCode r = ReadExactly(in, skip, n)) return fail(r);
        extra -= n;
    }
    const bool compressed = header.Compressed == 1;
    const uint64_t fileSize = header.FileSize & 0xFFFFFFFFu; // only the low half is used
    int64_t dataLength = static_cast<int64_t>(fileSize);
    if (compressed) {
        dataLength = static_cast<int64_t>(streamLength) - header.HeaderSize - 2 * int64_t(header.NameLength) - 4;
        if (dataLength < 0) return fail(EngineTruncated);
    }
    std::vector<uint8_t> nameBytes(2 * size_t(header.NameLength));
    if (TEngineCode r = ReadExactly(in, nameBytes.data(), static_cast<uint32_t>(nameBytes.size()))) return fail(r);
    std::u16string storedName(header.NameLength, u'\0');
    for (size_t i = 0; i < storedName.size(); ++i)
        storedName[i] = static_cast<char16_t>(platform::LoadLE(&nameBytes[2 * i], 2));

    std::string relative;
    if (!SafeStoredName(storedName, ctx.RestorePathNames, relative, &ctx.NameCleaned, &ctx.DirectionCleaned))
        return fail(FileErrPathRestore);
    const bool hasPath = relative.find('/') != std::string::npos;
    ctx.StoredSize = dataLength;
    ctx.PlainSize = static_cast<int64_t>(fileSize);
    ctx.StoredName = relative;

    const std::string sourceFolder = FolderPart(ctx.SourceFile);
    const std::string base = inPlace ? sourceFolder : destFolder;
    const std::string finalName = base + relative;

    if (ctx.RestorePathNames && hasPath) {
        std::string relFolder = FolderPart(relative);
        if (!FolderChainIsSafe(base, relFolder) || !ForceFolders(base + relFolder)) return fail(FileErrPathRestore);
    }
    // The stored name may lead back to the encrypted file itself (in place, or through a destination that is its
    // own folder): the output then replaces it, and it must not be deleted afterwards.
    const bool replacesSource = platform::SameEntry(finalName, ctx.SourceFile);
    if (platform::EntryExists(finalName)) {
        if (ctx.KeepExisting && !replacesSource && ctx.KeepExisting(finalName)) {
            ctx.StoredName = finalName;
            ctx.ExistingKept = true;
            return fail(FileErrExists);
        }
        if (!ctx.Overwrite) {
            ctx.StoredName = finalName;
            return fail(FileErrExists);
        }
    }

    // Decryption starts while the working file is created.
    const uint32_t block = engine.Driver->Info.BlockSize;
    const uint64_t dataStart = header.HeaderSize + nameBytes.size();
    reader.Start(in, static_cast<uint64_t>(dataLength), block, block > 1 ? (block - dataStart % block) % block : 0);
    // Written into a working file without a name (or with a unique one) beside the final file, named only when
    // complete: a failure or a stop never costs an existing file of that name, and no plaintext is ever reachable
    // under a name someone else could have prepared.
    platform::TWorkingFile work;
    platform::TResult r = platform::TWorkingFile::Create(FolderPart(finalName), work, platform::OpenSequential);
    if (!r.Ok()) return fail(WholeFileError(r, EngineCreateError(r)));
    platform::TFile &out = work.File();

    TEngineCode result = EngineOk;
    ctx.WrittenSize = 0;
    uint32_t crc = Crc32Start;
    platform::TAlignedBuffer plain(compressed ? LzssOutputSize : 0);
    std::unique_ptr<TLzssDecoder> decoder(compressed ? new (std::nothrow) TLzssDecoder : nullptr);
    if (plain.Data() == nullptr || (compressed && !decoder)) {
        work.Discard();
        return fail(EngineOutOfMemory);
    }
    bool first = true;
    for (uint64_t left = static_cast<uint64_t>(dataLength); left > 0 && result == 0;) {
        const uint8_t *chunk = nullptr;
        uint32_t n = 0;
        if ((result = reader.Next(chunk, n)) != 0) break;
        left -= n;
        if (compressed) {
            uint32_t flags = (first ? LzssFirstChunk : 0) | (left == 0 ? LzssLastChunk : 0);
            uint32_t more = 0;
            do {
                uint32_t produced = decoder->DecompressChunk(chunk, plain.Data(), n, &more, flags, LzssOutputSize);
                flags &= ~LzssFirstChunk;
                crc = Crc32Update(plain.Data(), produced, crc);
                if (produced > 0) {
                    platform::TResult w = out.Write(plain.Data(), produced);
                    if (!w.Ok()) {
                        result = EngineWriteError(w);
                        break;
                    }
                }
                ctx.WrittenSize += produced;
            } while (more);
        } else {
            crc = Crc32Update(chunk, n, crc);
            platform::TResult w = out.Write(chunk, n);
            if (!w.Ok())
                result = EngineWriteError(w);
            else
                ctx.WrittenSize += n;
        }
        first = false;
        if (result == 0 && Stop(progress, ctx.WrittenSize, fileSize, ProgressDecrypting)) result = FileErrUserBreak;
    }
    reader.Stop();
    if (result == 0) {
        uint8_t crcBytes[4];
        result = ReadExactly(in, crcBytes, 4);
        if (result == 0 && !ctx.IgnoreCRC32Errors && platform::LoadLE(crcBytes, 4) != Crc32Final(crc))
            result = FileErrCrc32;
    }
    if (result == 0) {
        platform::TResult s = out.Flush(); // on the disk before the encrypted file may go
        if (!s.Ok()) result = EngineWriteError(s);
    }
    if (result == 0) out.SetTimes(header.LastWriteTime, header.LastWriteTime, header.LastWriteTime);
    CryptFile_Close(in);
    in = nullptr;
    platform::TFileIdentity after;
    if (result == 0 && (!holder.Identity(after).Ok() || !after.Unchanged(before))) result = FileErrSourceChanged;
    if (result != 0) {
        work.Discard();
        return result;
    }
    // The encrypted file's permission bits, access ACL and user.* attributes, with the stored read-only attribute on
    // top; never wider than the umask: an encrypted file is often shared on purpose, its plain text should not be.
    platform::TFileAccess access;
    platform::ReadFileAccess(holder.Fd(), access, true);
    if (header.Attributes & platform::AttrReadOnly)
        access.Rights.Limit(~0222u);
    else
        access.Rights.LetOwnerWrite();
    access.Rights.Limit(~platform::ProcessUmask());
    platform::ApplyFileAccess(out.Fd(), access);

    // The decrypted file takes its final name before the encrypted one is removed.
    if ((inPlace || removes) && !FolderStillThere(ctx.SourceFolder, sourceFolder)) return FileErrSourceChanged;
    platform::TResult named = work.Commit(finalName, ctx.Overwrite || replacesSource, &holder);
    if (!named.Ok() && work.Named()) {
        // Named, but the folder sync failed: the name may not survive a crash, so the source stays.
        return removes && !replacesSource ? FileErrRemoveFailed : EngineIoError;
    }
    if (!named.Ok()) {
        if (named.Errno == EEXIST) {
            ctx.StoredName = finalName;
            return FileErrExists; // created meanwhile by someone else
        }
        if (named.Class == platform::TErrorClass::AccessDenied) // held
            return WholeFileError(named, EngineAccessDenied);
        return FileErrRenameFailed;
    }
    work.Discard();
    ctx.OutputFile = finalName;

    if (removes && !replacesSource) {
        // Only while the name still leads to the file read (never a file put there since).
        bool removed = holder.IsNamedBy(ctx.SourceFile) || (ctx.SourceFolder < 0 && entryIsLink(ctx.SourceFile));
        if (removed) platform::SetAttributes(ctx.SourceFile, platform::AttrNormal);
        removed = removed && platform::DeleteFile(ctx.SourceFile).Ok();
        if (!removed && inPlace) return FileErrRemoveFailed;
    }
    ++engine.DecryptedCount;
    return EngineOk;
}

} // namespace

TEngineCode DecryptFile(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress) {
    try {
        return DecryptOne(engine, ctx, progress);
    } catch (const std::bad_alloc &) {
        return EngineOutOfMemory; // the unwinding has closed and discarded what the attempt held
    }
}
