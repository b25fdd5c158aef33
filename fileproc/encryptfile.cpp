// EncryptFile in its steps: open and check the source, plan the output's name, write the stream into a working file,
// name the output, make the name durable, remove or wipe the source. From the opening on, the source and the
// folders are reached through descriptors only.
#include "fileproc/cryptengine.h"

#include "engine/engine.h"
#include "fileproc/crc32.h"
#include "fileproc/durablebatch.h"
#include "fileproc/lzss.h"
#include "fileproc/pathutil.h"
#include "fileproc/runhardening.h"
#include "fileproc/storedheader.h"
#include "fileproc/storedname.h"
#include "fileproc/wholefile.h"
#include "fileproc/wipe.h"
#include "fileproc/wipejournal.h"
#include "platform/fileaccess.h"
#include "platform/bufferpool.h"
#include "platform/fsops.h"
#include "platform/helperthread.h"
#include "platform/spinwait.h"
#include "platform/utf.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

using namespace wholefile;

namespace {

constexpr uint64_t FormatSizeLimit = uint64_t(1) << 32; // the format's sizes are 32-bit
constexpr size_t MaxNameBytes = 255;                    // longest file name the usual Linux file systems take
constexpr uint64_t IncompressibleProbe = 65536;         // the start whose growth gives compression up

// Numbered names count up from 0 for the life of the process.
std::atomic<uint32_t> RenameCounter{0};

// The compressor of the calling thread, kept for its next file: its state is reset by every stream's first chunk.
thread_local std::unique_ptr<TLzssEncoder> spareEncoder;

// The chunk read from the source and, when compressing, the encoder and its output.
struct TBuffers {
    explicit TBuffers(bool compress) : Input(ChunkSize), Packed(compress ? LzssOutputSize : 0) {
        if (!compress) return;
        Encoder = std::move(spareEncoder);
        if (!Encoder) Encoder.reset(new (std::nothrow) TLzssEncoder);
    }
    ~TBuffers() {
        if (Encoder) spareEncoder = std::move(Encoder);
    }
    TBuffers(const TBuffers &) = delete;
    TBuffers &operator=(const TBuffers &) = delete;
    bool Ok(bool compress) const { return Input.Data() && Packed.Data() && (!compress || Encoder); }
    platform::TAlignedBuffer Input;
    platform::TAlignedBuffer Packed;
    std::unique_ptr<TLzssEncoder> Encoder;
};

// The source read ahead of the cipher: a helper reads it in blocks of whole chunks, and takes their CRC-32, while the
// caller compresses and encrypts the chunks before; the caller gets every chunk in order with the code of what its
// read met, exactly as reading on its own would give them. Each side spins a little before it sleeps (blocks come
// every few hundred microseconds). The source's handle is the helper's until Stop.
class TReadAhead {
public:
    static constexpr uint64_t MinimumChunks = 16; // below 512 KiB a thread costs more than it saves

    TReadAhead() = default;
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;
    ~TReadAhead() { Stop(); }

    // Reads size bytes of file and shows that nothing follows. False when no helper or memory could be had: the
    // caller reads on its own.
    bool Start(platform::TFile &file, uint64_t size) {
        file_ = &file;
        size_ = size;
        platform::TBlockPool *pool = platform::TBlockPool::OfThisThread();
        for (TBlock &b : blocks_) {
            b.Data = platform::TPooledBytes(pool, size_t(ChunksPerBlock) * ChunkSize, platform::DirectAlignment, false);
            if (!b.Data) return false;
        }
        return reader_.Start(platform::THelperKind::ReadAhead, [this] { Read(); });
    }
    // The next chunk of want bytes (as the caller's own loop would ask for it): 0 and its bytes, valid until the next
    // call, or the code of its failed read (11, or 1111 when the source shrank or grew).
    TEngineCode Next(const uint8_t *&data, uint32_t want) {
        if (want == 0) return EngineOk; // the end of a source of whole chunks: its last block said all
        if (taken_ > 0 && offset_ == 0) Release(blocks_[(taken_ - 1) % Blocks]); // done with the block before
        TBlock &block = blocks_[taken_ % Blocks];
        Await(block, true, callerSleeps_);
        if (block.Failure != 0) return block.Failure;
        data = block.Data.get() + offset_;
        offset_ += want;
        if (offset_ >= block.Bytes) {
            offset_ = 0;
            ++taken_;
        }
        return EngineOk;
    }
    // The CRC-32 of everything read, once the last chunk was taken.
    uint32_t Crc() const { return crc_; }
    void Stop() {
        if (!reader_.Joinable()) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            stopping_.store(true);
        }
        changed_.notify_all();
        reader_.Join();
    }

private:
    static constexpr uint32_t ChunksPerBlock = 8; // 256 KiB a read
    static constexpr size_t Blocks = 4;
    struct TBlock {
        platform::TPooledBytes Data;
        uint64_t Bytes = 0;
        TEngineCode Failure = EngineOk;
        std::atomic<bool> Full{false};
    };

    // Waits until block is full (or empty), spinning first; sleeping tells the other side to wake this one.
    void Await(TBlock &block, bool full, bool &sleeps) {
        auto ready = [&] { return block.Full.load(std::memory_order_acquire) == full || stopping_.load(); };
        if (platform::SpinFor(platform::HandOverSpin, ready)) return;
        std::unique_lock<std::mutex> lock(lock_);
        sleeps = true;
        changed_.wait(lock, ready);
        sleeps = false;
    }
    void Set(TBlock &block, bool full, const bool &otherSleeps) {
        std::lock_guard<std::mutex> lock(lock_);
        block.Full.store(full, std::memory_order_release);
        if (otherSleeps) changed_.notify_all();
    }
    void Release(TBlock &block) { Set(block, false, readerSleeps_); }

    void Read() {
        uint32_t crc = Crc32Start;
        for (uint64_t done = 0, index = 0;; ++index) {
            TBlock &block = blocks_[index % Blocks];
            Await(block, false, readerSleeps_);
            if (stopping_.load()) return;
            // The first block is short, so that the cipher starts soon.
            const uint64_t want =
                std::min<uint64_t>(size_ - done, uint64_t(index == 0 ? 2 : ChunksPerBlock) * ChunkSize);
            size_t got = 0;
            TEngineCode failure = EngineOk;
            if (want > 0 && !file_->Read(block.Data.get(), want, got).Ok())
                failure = EngineIoError;
            else if (got < want)
                failure = FileErrSourceChanged; // shrunk
            done += got;
            const bool last = failure != EngineOk || done == size_;
            if (failure == EngineOk && last) {
                uint8_t probe;
                size_t extra = 0;
                if (!file_->Read(&probe, 1, extra).Ok())
                    failure = EngineIoError;
                else if (extra != 0)
                    failure = FileErrSourceChanged; // grown
            }
            if (failure == EngineOk) crc = Crc32Update(block.Data.get(), got, crc);
            block.Bytes = want;
            block.Failure = failure;
            if (last) crc_ = crc;
            Set(block, true, callerSleeps_);
            if (last) return;
        }
    }

    platform::TFile *file_ = nullptr;
    uint64_t size_ = 0;
    TBlock blocks_[Blocks];
    platform::THelperTask reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool readerSleeps_ = false, callerSleeps_ = false; // with the lock
    uint64_t taken_ = 0;                               // blocks the caller has finished
    uint64_t offset_ = 0;                              // where the caller is in the current block
    uint32_t crc_ = Crc32Start;
    std::atomic<bool> stopping_{false};
};

// One call of EncryptFile, from the opening of its source to the source's removal, in the steps of TWholeFileSteps.
// Nothing is shared between calls.
class TEncryption final : public TWholeFileSteps {
public:
    TEncryption(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress)
        : Engine_(engine), Ctx_(ctx), Progress_(progress) {}

    // Opens the source (held under the lock of no sharing when it will be removed) and checks that it may be
    // encrypted: a regular file, not already encrypted when so asked, not left partly wiped, below 4 GiB.
    TEngineCode Open() override;
    // The output's name and folder, and whether an existing file there may be replaced.
    TEngineCode Plan() override;
    // The encrypted stream, written into a working file without a name, complete and (unless its batch syncs it)
    // flushed, with the source's rights. The source must not have changed meanwhile.
    TEngineCode Write() override;
    // Gives the output its name (over the source's own in place without a new name).
    TEngineCode Name() override;
    TDurableBatch::TTicket Ticket() const override { return Ticket_; }
    // Syncs the output's folder, so that the name survives a crash: only then may the source go.
    TEngineCode MakeDurable() override;
    TEngineCode Undurable() override;
    // Deletes or wipes the source, as asked.
    TEngineCode Remove() override;
    int RemovedFrom() const override { return RemovedFrom_; }
    const std::string &Target() const override { return Ctx_.TargetFile; }

private:
    std::string NewName();
    TEngineCode CheckExistingTarget();
    TEngineCode WriteData(TCryptFile *out, TBuffers &buffers);
    TEngineCode ReadChunk(uint8_t *buffer, uint32_t want, bool last);
    bool SourceUnchanged();
    bool WipeUnderOutput();
    TEngineCode WipeSource(bool &removed);

    TCryptEngine &Engine_;
    TVTFileEncryptCtx &Ctx_;
    const TProgressFunc Progress_;
    TSource Source_;
    TOutputFolder Output_;
    std::string DestFolder_; // the destination with a trailing '/', empty in place
    bool InPlace_ = false;
    bool Removes_ = false;
    bool IsLink_ = false;   // a source named by a path that is a link: read through it, only the link removed
    bool SameName_ = false; // in place under the source's own name: the output replaces the source by a rename
    bool UserBreak_ = false;
    uint32_t Attributes_ = 0;
    uint64_t WriteTime_ = 0;
    std::string NewName_;
    std::u16string StoredName_;
    platform::TWorkingFile Work_;
    platform::TFile WipeHandle_; // SameName_ with wiping: the source's data, reachable after the rename
    platform::TFileIdentity OutputId_;
    TDurableBatch::TTicket Ticket_; // the batch that makes the output durable
    int RemovedFrom_ = -1;
};

TEngineCode TEncryption::Open() {
    ++Engine_.EncryptAttempts;
    Ctx_.ExistingKept = false;
    Ctx_.LinksKept = false;
    Ctx_.KeptAs.clear();
    Ctx_.OutputKept = false;
    if (!Engine_.Driver || Ctx_.Password.size() > 0xFFFF || Ctx_.WipeMethod > 3) return EngineInternal;
    DestFolder_ = TrimBlanks(Ctx_.TargetPath);
    InPlace_ = DestFolder_.empty();
    if (!InPlace_ && DestFolder_.back() != '/') DestFolder_ += '/';
    Removes_ = Ctx_.RemoveSource || InPlace_;

    if (TEngineCode r = Source_.Find(Ctx_.SourceFolder, Ctx_.SourceName, Ctx_.SourceFile)) return r;
    // Only regular files (or links to them) are read: a FIFO would block, a device would never end.
    platform::TFileIdentity entry;
    if (platform::GetPathIdentityAt(Source_.Folder, Source_.Name, entry).Ok() && !S_ISREG(entry.Mode) &&
        !S_ISLNK(entry.Mode))
        return S_ISDIR(entry.Mode) ? EngineAccessDenied : EngineOpenFailed;
    if (TEngineCode r = Source_.Open(platform::OpenSequential)) return r;
    IsLink_ = Source_.NameIsLink();
    if (Ctx_.SkipEncrypted) {
        uint8_t header[CryptFileHeaderSize];
        size_t got = 0;
        const bool read = Source_.File.Read(header, sizeof header, got).Ok();
        if (read && got == sizeof header && platform::LoadLE32(header) == CryptFileMagic)
            return FileErrAlreadyEncrypted;
        if (!Source_.File.Seek(0)) return EngineIoError;
    }
    // A source that this run will remove is held without sharing from here until it is gone: another run finds it
    // locked (1113) and leaves it alone.
    if (Removes_) {
        if (platform::TResult r = Source_.File.LockExclusive(); !r) return WholeFileError(r, EngineOpenError(r));
    }
    if (!Source_.FolderStillNamed()) return FileErrSourceChanged;
    const platform::TFileIdentity &before = Source_.Before;
    WriteTime_ = platform::TimespecToFileTime(before.Modified);
    // What is left of a wipe cut short is no user's data: encrypted, it would take the place of the real output.
    if (IsPartlyWiped(before.Device, before.Inode, Ctx_.SourceFile)) return FileErrPartlyWiped;
    // The format holds 32-bit sizes: refuse before anything is created, written or removed.
    if (before.Size >= FormatSizeLimit) return EngineTooLarge;
    Attributes_ = platform::AttributesFromMode(Source_.Name, before.Mode);
    return EngineOk;
}

std::string TEncryption::NewName() {
    std::string name;
    if (Ctx_.Rename && Ctx_.RandomRename)
        name = RandomName(8);
    else if (Ctx_.Rename) {
        if (Ctx_.RenameNumber < 0) Ctx_.RenameNumber = RenameCounter++;
        name = Ctx_.RenameFileName + "(" + std::to_string(Ctx_.RenameNumber) + ")." + Ctx_.RenameFileExt;
    } else
        name = Source_.Name;
    if (Ctx_.AddExtension) name += ".vta";
    return name;
}

TEngineCode TEncryption::Plan() {
    NewName_ = NewName();
    Ctx_.TargetFile = (InPlace_ ? FolderPart(Ctx_.SourceFile) : DestFolder_) + NewName_;
    // A name the folder cannot hold would only fail when the output is named.
    if (NewName_.size() > MaxNameBytes) return FileErrNameTooLong;
    if (NewName_.empty() || NewName_.find('/') != std::string::npos || !platform::IsValidUtf8(Ctx_.TargetFile))
        return EngineOpenFailed;

    StoredName_ = EncodeStoredName(Ctx_.StorePathNames ? PathWithoutDrive(Ctx_.SourceFile) : NamePart(Ctx_.SourceFile));
    if (StoredName_.size() > 0xFFFF) return EngineOpenFailed;
    // The whole stream (header, name, data, CRC) must fit the format's 32-bit size, and it must fit stored: a
    // compressed attempt that grows is retried without compression, which would only fail at its end.
    if (StoredHeaderSize + 2 * uint64_t(StoredName_.size()) + Source_.Before.Size + 4 >= FormatSizeLimit)
        return EngineTooLarge;

    SameName_ = InPlace_ && NewName_ == Source_.Name;
    if (InPlace_)
        Output_.Fd = Source_.Folder;
    else if (TEngineCode r = Output_.OpenDestination(DestFolder_))
        return r;
    return CheckExistingTarget();
}

TEngineCode TEncryption::CheckExistingTarget() {
    platform::TFileIdentity existing, target;
    const bool exists = platform::GetPathIdentityAt(Output_.Fd, NewName_, existing).Ok();
    // The target is the source when it leads to the file held, by whatever name or link.
    const bool isSource =
        exists && platform::GetTargetIdentityAt(Output_.Fd, NewName_, target).Ok() && target.SameFile(Source_.Before);
    if (exists) {
        if (Ctx_.KeepExisting && !isSource && Ctx_.KeepExisting(Ctx_.TargetFile)) {
            Ctx_.ExistingKept = true;
            return FileErrExists;
        }
        if (!Ctx_.Overwrite) return FileErrExists;
    }
    // A destination that is the source itself, by whatever path, would be replaced by its own encrypted form.
    if (!InPlace_ && isSource) return EngineAccessDenied;
    return EngineOk;
}

TEngineCode TEncryption::Write() {
    // Every buffer is had before anything is created: without memory nothing happens to the file.
    TBuffers buffers(Ctx_.CompressData);
    if (!buffers.Ok(Ctx_.CompressData)) return EngineOutOfMemory;
    // The run's derivation before anything is created, off this thread (the first file of a run waits for it).
    const TCryptProtection &protection = Ctx_.Protection;
    if (protection.Harden && !protection.Hardening) return EngineInternal;
    if (protection.Harden) {
        if (TEngineCode r = protection.Hardening->PrepareWriting(Ctx_.Password, Progress_)) return r;
    }
    // A batch makes the output durable with the others, unless its file system wants a sync per file; it is joined
    // before the first write. An output that replaces its source by a rename has its data on the disk first all
    // the same.
    if (Ctx_.Batch) Ticket_ = Ctx_.Batch->Join(Output_.Fd);
    const bool flush = !Ticket_ || SameName_;

    // The output is written into a working file that has no name (or a unique one) until it is complete.
    platform::TResult r = platform::TWorkingFile::CreateAt(Output_.Fd, Work_, platform::OpenSequential);
    platform::TFile cryptHandle;
    if (r.Ok()) r = Work_.File().Duplicate(cryptHandle);
    if (!r.Ok()) return WholeFileError(r, EngineCreateError(r));
    uint32_t error = 0;
    const TCryptFileOptions options{sizeof(TCryptFileOptions),
                                    (protection.Tag ? CRYPTFILE_OPT_TAG : 0u) |
                                        (protection.Harden ? CRYPTFILE_OPT_HARDEN : 0u),
                                    protection.Harden ? protection.Hardening->Context() : nullptr};
    TCryptFile *out =
        CryptFileOpenHandleEx(std::move(cryptHandle), CRYPTFILE_MODE_WRITE, Ctx_.Password.data(),
                              static_cast<uint16_t>(Ctx_.Password.size()), Engine_.Driver, &options, &error);
    if (!out) return EngineCodeOf(error);
    // Closed exactly once on every way out, an exception's included.
    struct TCloser {
        TCryptFile *&File;
        ~TCloser() {
            if (File) CryptFile_Close(File);
        }
    } closer{out};

    TEngineCode result = WriteData(out, buffers);
    // Closing flushes the output to the disk (the same file as the working file's handle), unless the batch does.
    const uint32_t drained = CryptFileDrain(out);
    const TEngineCode closed = EngineCodeOf(CryptFileClose(out, flush));
    out = nullptr;
    if (result == EngineOk && drained != 0) result = EngineCodeOf(drained);
    if (result == EngineOk) result = closed;
    // Rewritten in place by another program while it was read (same size): the output mixes old and new bytes.
    platform::TFileIdentity after;
    if (result == EngineOk && (!Source_.File.Identity(after).Ok() || !after.Unchanged(Source_.Before)))
        result = FileErrSourceChanged;
    if (result != EngineOk) {
        Work_.Discard(); // unnamed: gone with its handle; named fallback: removed
        return result;
    }

    // The source's permission bits (no set-id bits) and access ACL; the working file was private until now and
    // gets them before it has a name. Where the ACL is lost the strict mode stands, never the mask.
    platform::TFileAccess access;
    platform::ReadFileAccess(Source_.File.Fd(), access, Ctx_.CopyUserAttributes);
    if (Ctx_.WriteProtect) access.Rights.Limit(~0222u);
    platform::ApplyFileAccess(Work_.File().Fd(), access);
    return EngineOk;
}

// The stored-file header, the name, the data chunk by chunk (compressed when asked) and the CRC-32. A long source is
// read ahead and its ciphertext written behind, each on a helper, so that the cipher keeps this thread busy.
TEngineCode TEncryption::WriteData(TCryptFile *out, TBuffers &buffers) {
    const uint64_t size = Source_.Before.Size;
    uint8_t *input = buffers.Input.Data();

    TStoredFileHeader header;
    header.LastWriteTime = WriteTime_;
    header.Attributes = Attributes_;
    header.FileSize = size;
    header.NameLength = static_cast<uint16_t>(StoredName_.size());
    header.Compressed = Ctx_.CompressData ? 1 : 0;
    std::vector<uint8_t> lead(StoredHeaderSize + 2 * StoredName_.size());
    SerialiseStoredHeader(header, lead.data());
    for (size_t i = 0; i < StoredName_.size(); ++i)
        platform::StoreLE(&lead[StoredHeaderSize + 2 * i], StoredName_[i], 2);
    if (TEngineCode r = EngineCodeOf(Cryptfile_Write(lead.data(), static_cast<uint32_t>(lead.size()), out))) return r;

    std::unique_ptr<TReadAhead> ahead;
    if (Ctx_.Overlap && (size + ChunkSize - 1) / ChunkSize >= TReadAhead::MinimumChunks) {
        ahead = std::make_unique<TReadAhead>();
        if (!ahead->Start(Source_.File, size)) ahead.reset(); // read here
        CryptFileWriteBehind(out);                            // or written here
    } else if (!Ctx_.Overlap) {
        CryptFileHashHere(out);
    }
    uint32_t crc = Crc32Start;
    if (Ctx_.CompressData) Ctx_.CompressedSize = 0;
    for (uint64_t done = 0;;) {
        // Exactly the size recorded in the header is read; a file that changes meanwhile fails rather than being
        // stored in a form that does not match its header (its source would then be removed).
        const uint32_t want = static_cast<uint32_t>(size - done < ChunkSize ? size - done : ChunkSize);
        const bool last = want < ChunkSize;
        const uint8_t *data = input;
        if (ahead) {
            if (TEngineCode r = ahead->Next(data, want)) return r;
        } else {
            if (TEngineCode r = ReadChunk(input, want, last)) return r;
            crc = Crc32Update(input, want, crc);
        }
        uint32_t length = want;
        if (Ctx_.CompressData) {
            const uint32_t flags = (done == 0 ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0);
            length = buffers.Encoder->CompressChunk(data, buffers.Packed.Data(), want, flags);
            data = buffers.Packed.Data();
            Ctx_.CompressedSize += length;
            if (Ctx_.CompressedSize > size) return FileErrNotCompressible;
            // A start that grows tells what the rest will do: stored, it is read once more rather than compressed
            // to the end first.
            if (done + want >= IncompressibleProbe && done < IncompressibleProbe && Ctx_.CompressedSize > done + want) {
                Ctx_.CompressedSize = size; // reported as not compressed at all
                return FileErrNotCompressible;
            }
        }
        if (length > 0) {
            if (TEngineCode r = EngineCodeOf(Cryptfile_Write(data, length, out))) return r;
        }
        done += want;
        if (Stop(Progress_, done, size, ProgressEncrypting)) return FileErrUserBreak;
        if (last) break;
    }
    if (ahead) {
        ahead->Stop();
        crc = ahead->Crc();
    }
    uint8_t crcBytes[4];
    platform::StoreLE(crcBytes, Crc32Final(crc), 4);
    return EngineCodeOf(Cryptfile_Write(crcBytes, 4, out));
}

// Reads want bytes of the source; the last chunk also shows that nothing follows it.
TEngineCode TEncryption::ReadChunk(uint8_t *buffer, uint32_t want, bool last) {
    size_t got = 0;
    if (want > 0 && !Source_.File.Read(buffer, want, got).Ok()) return EngineIoError;
    if (got < want) return FileErrSourceChanged; // shrunk
    if (!last) return EngineOk;
    uint8_t probe;
    size_t extra = 0;
    if (!Source_.File.Read(&probe, 1, extra).Ok()) return EngineIoError;
    return extra != 0 ? FileErrSourceChanged : EngineOk; // grown
}

TEngineCode TEncryption::Name() {
    // Outputs and removals are reported by path: the folder must still be the one that path names.
    if ((InPlace_ || Removes_) && !Source_.FolderStillNamed()) return FileErrSourceChanged; // the output is discarded
    // Files of the run are named one at a time: a file another one of them has put under this name since the plan
    // is kept as any file of the run is.
    std::unique_lock<std::mutex> naming;
    if (Ctx_.NamingLocks) {
        naming = std::unique_lock<std::mutex>(Ctx_.NamingLocks->For(Target()));
        platform::TFileIdentity existing, target;
        const bool exists = platform::GetPathIdentityAt(Output_.Fd, NewName_, existing).Ok();
        const bool isSource = exists && platform::GetTargetIdentityAt(Output_.Fd, NewName_, target).Ok() &&
                              target.SameFile(Source_.Before);
        if (Ctx_.KeepExisting && exists && !isSource && Ctx_.KeepExisting(Ctx_.TargetFile)) {
            Ctx_.ExistingKept = true;
            return FileErrExists;
        }
    }
    // A source with other names keeps its data there: it is never written through this one.
    if (SameName_ && Ctx_.WipeMethod != 0 && !IsLink_ && Source_.Before.Links <= 1) {
        // Opened for writing while the name still leads to the source: after the rename only this handle does.
        platform::SetAttributesOf(Source_.File.Fd(), platform::AttrNormal);
        if (!platform::TFile::OpenSameForWritingAt(Source_.Folder, Source_.Name, Source_.File, WipeHandle_).Ok()) {
            Source_.File.SetMode(Source_.Before.Mode);
            return FileErrRemoveFailed; // the source is intact; the output is discarded
        }
    }
    Work_.File().Identity(OutputId_);
    const platform::TResult named = Work_.NameAt(NewName_, Ctx_.Overwrite || SameName_, &Source_.File);
    Ctx_.OutputKept = Work_.Named();
    if (!named.Ok()) {
        if (WipeHandle_.IsOpen()) Source_.File.SetMode(Source_.Before.Mode);
        return NamingFailure(named);
    }
    if (Ctx_.OutputNamed) Ctx_.OutputNamed(OutputId_.Device, OutputId_.Inode);
    // An output of a batch needs its working file no more: its sync goes through the batch's descriptor.
    if (Ticket_) Work_.Discard();
    return EngineOk;
}

TEngineCode TEncryption::MakeDurable() {
    // Named, but the folder sync failed: the name may not survive a crash, so the source is neither removed nor wiped.
    if (!Ticket_ && !platform::SyncFolderFd(Output_.Fd).Ok()) return Undurable();
    Work_.Discard();
    return EngineOk;
}

TEngineCode TEncryption::Undurable() {
    Work_.Discard();
    WipeHandle_.Close();
    return Removes_ ? FileErrRemoveFailed : EngineIoError;
}

// The source as it was read: a write since (the window is a whole batch long) keeps it.
bool TEncryption::SourceUnchanged() {
    platform::TFileIdentity now;
    return Source_.File.Identity(now).Ok() && now.Unchanged(Source_.Before);
}

TEngineCode TEncryption::Remove() {
    const uint64_t size = Source_.Before.Size;
    bool removed = true;
    TEngineCode wipeCode = EngineOk; // a wipe that went wrong in a way the report must tell, also with a destination
    if (SameName_) {
        removed = WipeUnderOutput();
    } else if (Removes_ && !IsLink_ && !SourceUnchanged()) {
        Source_.File.Close();
        return FileErrSourceChanged; // kept beside its output
    } else if (Removes_ && (IsLink_ || Ctx_.WipeMethod == 0)) {
        removed = Source_.RemoveName(); // a link itself, never its target
        if (removed) RemovedFrom_ = Source_.Folder;
    } else if (Removes_) {
        if (Stop(Progress_, size, size, ProgressWiping)) UserBreak_ = true;
        wipeCode = WipeSource(removed);
    }
    Source_.File.Close();
    if (wipeCode != EngineOk) return UserBreak_ ? FileErrUserBreak : wipeCode;
    // Both files are kept when the source could not be removed: nothing is lost.
    if (!removed && InPlace_) return UserBreak_ ? FileErrUserBreak : FileErrRemoveFailed;
    ++Engine_.EncryptedCount;
    return UserBreak_ ? FileErrUserBreak : EngineOk;
}

// The rename has replaced the source's name; its data are reached through the handle opened before it only, unless
// a name was made for it meanwhile. True unless a wipe through it failed.
bool TEncryption::WipeUnderOutput() {
    const uint64_t size = Source_.Before.Size;
    bool wiped = true;
    platform::TFileIdentity unnamed;
    if (WipeHandle_.IsOpen() && WipeHandle_.Identity(unnamed).Ok() && unnamed.Links == 0) {
        if (Stop(Progress_, size, size, ProgressWiping)) UserBreak_ = true;
        wiped = WipeOpenFile(WipeHandle_, Ctx_.TargetFile, Ctx_.WipeMethod, Engine_.MessagePump);
        RemoveWipedFileAt(WipeHandle_, Source_.Folder, Source_.Name); // its name is gone already: only cut
    } else if (Ctx_.WipeMethod != 0 && !IsLink_) {
        Ctx_.LinksKept = true;
    }
    WipeHandle_.Close();
    return wiped;
}

// Wipes the source while it is as it was read, never under its own name; the journal records the output that stands
// for it. removed: it is gone (or only its name, other names keeping its data). 0, or the code of a wipe that went
// wrong in a way the report must tell (KeptAs says where the file is); a source left as it was is not such a case.
TEngineCode TEncryption::WipeSource(bool &removed) {
    TWipeRequest request;
    request.Held = &Source_.File;
    request.Expected = &Source_.Before;
    request.OutputFile = platform::AbsolutePath(Ctx_.TargetFile);
    request.OutputDevice = OutputId_.Device;
    request.OutputInode = OutputId_.Inode;
    const TWipeOutcome wiped =
        WipeEntry(Source_.Folder, Source_.Name, Ctx_.SourceFile, Ctx_.WipeMethod, Engine_.MessagePump, request);
    Ctx_.KeptAs = wiped.KeptAs;
    Ctx_.LinksKept = wiped.Result == TWipeResult::Linked;
    removed = wiped.Ok() || (wiped.Result == TWipeResult::Linked && wiped.NameRemoved);
    if (removed || wiped.Result == TWipeResult::NotWiped || wiped.Result == TWipeResult::Linked) return EngineOk;
    return WipeOutcomeCode(wiped);
}

TEngineCode EncryptOne(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress) {
    TEncryption run(engine, ctx, progress);
    if (TEngineCode r = run.Open()) return r;
    if (TEngineCode r = run.Plan()) return r;
    if (TEngineCode r = run.Write()) return r;
    if (TEngineCode r = run.Name()) return r;
    if (TEngineCode r = run.MakeDurable()) return r;
    return run.Remove();
}

} // namespace

std::unique_ptr<TWholeFileSteps> EncryptionSteps(TCryptEngine &engine, TVTFileEncryptCtx &ctx,
                                                 const TProgressFunc &progress) {
    return std::make_unique<TEncryption>(engine, ctx, progress);
}

TEngineCode EncryptFile(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress) {
    // Results are codes, never exceptions: memory that runs out anywhere is this file's failure, and every file and
    // handle of the attempt goes with the unwinding.
    try {
        return EncryptOne(engine, ctx, progress);
    } catch (const std::bad_alloc &) {
        return EngineOutOfMemory;
    }
}
