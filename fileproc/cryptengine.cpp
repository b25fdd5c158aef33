#include "fileproc/cryptengine.h"

#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "fileproc/pathutil.h"
#include "fileproc/storedheader.h"
#include "fileproc/storedname.h"
#include "fileproc/storedstream.h"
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
#include <cstring>
#include <new>
#include <memory>
#include <sys/stat.h>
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
    TStoredStreamReader reader;
    if (TEngineCode r = reader.Open(std::move(handle), ctx.Password, engine.Driver)) return r;
    if (TEngineCode r = reader.ReadHeader()) return r;
    if (TEngineCode r = reader.ReadName()) return r;
    const TStoredFileHeader &header = reader.Header();
    const uint64_t fileSize = reader.PlainSize();

    std::string relative;
    if (!SafeStoredName(reader.StoredName(), ctx.RestorePathNames, relative, &ctx.NameCleaned, &ctx.DirectionCleaned))
        return FileErrPathRestore;
    const bool hasPath = relative.find('/') != std::string::npos;
    ctx.StoredSize = static_cast<int64_t>(reader.StoredLength());
    ctx.PlainSize = static_cast<int64_t>(fileSize);
    ctx.StoredName = relative;

    const std::string sourceFolder = FolderPart(ctx.SourceFile);
    const std::string base = inPlace ? sourceFolder : destFolder;
    const std::string finalName = base + relative;

    if (ctx.RestorePathNames && hasPath) {
        std::string relFolder = FolderPart(relative);
        if (!FolderChainIsSafe(base, relFolder) || !ForceFolders(base + relFolder)) return FileErrPathRestore;
    }
    // The stored name may lead back to the encrypted file itself (in place, or through a destination that is its
    // own folder): the output then replaces it, and it must not be deleted afterwards.
    const bool replacesSource = platform::SameEntry(finalName, ctx.SourceFile);
    if (platform::EntryExists(finalName)) {
        if (ctx.KeepExisting && !replacesSource && ctx.KeepExisting(finalName)) {
            ctx.StoredName = finalName;
            ctx.ExistingKept = true;
            return FileErrExists;
        }
        if (!ctx.Overwrite) {
            ctx.StoredName = finalName;
            return FileErrExists;
        }
    }

    // Decryption starts while the working file is created.
    if (TEngineCode r = reader.StartData()) return r;
    // Written into a working file without a name (or with a unique one) beside the final file, named only when
    // complete: a failure or a stop never costs an existing file of that name, and no plaintext is ever reachable
    // under a name someone else could have prepared.
    platform::TWorkingFile work;
    platform::TResult r = platform::TWorkingFile::Create(FolderPart(finalName), work, platform::OpenSequential);
    if (!r.Ok()) return WholeFileError(r, EngineCreateError(r));
    platform::TFile &out = work.File();

    TEngineCode result = EngineOk;
    ctx.WrittenSize = 0;
    while (result == EngineOk && reader.More()) {
        TPlainPiece piece;
        if ((result = reader.Next(piece)) != EngineOk) break;
        if (piece.Size > 0) {
            platform::TResult w = out.Write(piece.Data, piece.Size);
            if (!w.Ok()) {
                result = EngineWriteError(w);
                break;
            }
        }
        ctx.WrittenSize += piece.Size;
        if (piece.ChunkDone && Stop(progress, ctx.WrittenSize, fileSize, ProgressDecrypting)) result = FileErrUserBreak;
    }
    if (result == EngineOk) result = reader.Finish(ctx.IgnoreCRC32Errors ? TCrcCheck::Ignore : TCrcCheck::Compare);
    if (result == EngineOk) {
        platform::TResult s = out.Flush(); // on the disk before the encrypted file may go
        if (!s.Ok()) result = EngineWriteError(s);
    }
    if (result == EngineOk) out.SetTimes(header.LastWriteTime, header.LastWriteTime, header.LastWriteTime);
    reader.Close();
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
