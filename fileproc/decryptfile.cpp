// DecryptFile in its steps: open the encrypted file and read what it stores about itself, plan the output's name,
// write the data into a working file, name the output, make the name durable, remove the encrypted file. From the
// opening on, the encrypted file and the folders are reached through descriptors only.
#include "fileproc/cryptengine.h"

#include "engine/engine.h"
#include "fileproc/durablebatch.h"
#include "fileproc/pathutil.h"
#include "fileproc/storedname.h"
#include "fileproc/storedstream.h"
#include "fileproc/wholefile.h"
#include "platform/fileaccess.h"
#include "platform/fsops.h"
#include "platform/utf.h"

#include <new>

using namespace wholefile;

namespace {

// One call of DecryptFile, from the opening of the encrypted file to its removal, in the steps of TWholeFileSteps.
// Nothing is shared between calls.
class TDecryption final : public TWholeFileSteps {
public:
    TDecryption(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress)
        : Engine_(engine), Ctx_(ctx), Progress_(progress) {}

    // Opens the encrypted file (held under the lock of no sharing when it will be removed), its crypt layer with the
    // password, and reads the stored-file header and the stored name, which must be one that can be used safely.
    TEngineCode Open() override;
    // The output's folder (the stored path's folders made beneath the destination when they are restored) and name,
    // and whether an existing file there may be replaced.
    TEngineCode Plan() override;
    // The data, written into a working file without a name, checked against the CRC-32 unless told otherwise,
    // flushed (unless its batch syncs it), with the stored time and the encrypted file's rights. The encrypted file
    // must not have changed.
    TEngineCode Write() override;
    // Gives the output its name.
    TEngineCode Name() override;
    TDurableBatch::TTicket Ticket() const override { return Ticket_; }
    // Syncs the output's folder, so that the name survives a crash: only then may the encrypted file go.
    TEngineCode MakeDurable() override;
    TEngineCode Undurable() override;
    // Deletes the encrypted file, as asked (an encrypted file is never wiped).
    TEngineCode Remove() override;
    int RemovedFrom() const override { return RemovedFrom_; }
    const std::string &Target() const override { return FinalName_; }

private:
    TEngineCode OpenOutputFolder(const std::string &base, const std::string &relative);
    TEngineCode WriteData(platform::TFile &out);
    void ApplyAccess(platform::TFile &out);

    TCryptEngine &Engine_;
    TVTFileDecryptCtx &Ctx_;
    const TProgressFunc Progress_;
    TSource Source_;
    TStoredStreamReader Reader_;
    TOutputFolder Output_;
    std::string DestFolder_; // the destination with a trailing '/', empty in place
    bool InPlace_ = false;
    bool Removes_ = false;
    // The stored name leads back to the encrypted file itself (in place, or through a destination that is its own
    // folder): the output replaces it, and it must not be deleted afterwards.
    bool ReplacesSource_ = false;
    std::string FinalName_; // the output's full path
    std::string LeafName_;  // its name in Output_
    platform::TWorkingFile Work_;
    TDurableBatch::TTicket Ticket_; // the batch that makes the output durable
    int RemovedFrom_ = -1;
};

TEngineCode TDecryption::Open() {
    ++Engine_.DecryptAttempts;
    Ctx_.StoredSize = -1;
    Ctx_.PlainSize = -1;
    Ctx_.StoredName.clear();
    Ctx_.OutputFile.clear();
    Ctx_.ExistingKept = false;
    Ctx_.Tagged = false;
    if (!Engine_.Driver || Ctx_.Password.size() > 0xFFFF) return EngineInternal;
    // Names that are not UTF-8 cannot be reported as the crypt-file API names files.
    if (!platform::IsValidUtf8(Ctx_.SourceFile)) return EngineOpenFailed;
    DestFolder_ = TrimBlanks(Ctx_.TargetPath);
    InPlace_ = DestFolder_.empty();
    if (!InPlace_ && DestFolder_.back() != '/') DestFolder_ += '/';
    Removes_ = Ctx_.RemoveSource || InPlace_;

    // An encrypted file that this run will remove is held without sharing until it is gone (another run: 1113).
    if (TEngineCode r = Source_.Find(Ctx_.SourceFolder, Ctx_.SourceName, Ctx_.SourceFile)) return r;
    const uint32_t lock = Removes_ ? uint32_t(platform::OpenLockExclusive) : 0u;
    if (TEngineCode r = Source_.Open(platform::OpenSequential | lock)) return r;
    if (!Source_.FolderStillNamed()) return FileErrSourceChanged;
    platform::TFile handle;
    if (platform::TResult r = Source_.File.Duplicate(handle); !r) return WholeFileError(r, EngineOpenError(r));
    if (TEngineCode r = Reader_.Open(std::move(handle), Ctx_.Password, Engine_.Driver, Ctx_.Protection, Progress_))
        return r;
    Ctx_.Tagged = Reader_.Tagged();
    // A stored layer that does not read may be a change of the file: the tag then says so.
    if (TEngineCode r = Reader_.ReadHeader()) return Reader_.Explain(r);
    return Reader_.Explain(Reader_.ReadName());
}

TEngineCode TDecryption::Plan() {
    std::string relative;
    if (!SafeStoredName(Reader_.StoredName(), Ctx_.RestorePathNames, relative, &Ctx_.NameCleaned,
                        &Ctx_.DirectionCleaned))
        return Reader_.Explain(FileErrPathRestore);
    Ctx_.StoredSize = static_cast<int64_t>(Reader_.StoredLength());
    Ctx_.PlainSize = static_cast<int64_t>(Reader_.PlainSize());
    Ctx_.StoredName = relative;

    const std::string base = InPlace_ ? FolderPart(Ctx_.SourceFile) : DestFolder_;
    FinalName_ = base + relative;
    LeafName_ = NamePart(relative);
    if (TEngineCode r = OpenOutputFolder(base, relative)) return r;

    platform::TFileIdentity existing, target;
    const bool exists = platform::GetPathIdentityAt(Output_.Fd, LeafName_, existing).Ok();
    ReplacesSource_ = exists && platform::GetTargetIdentityAt(Output_.Fd, LeafName_, target).Ok() &&
                      target.SameFile(Source_.Before);
    if (exists) {
        if (Ctx_.KeepExisting && !ReplacesSource_ && Ctx_.KeepExisting(FinalName_)) {
            Ctx_.StoredName = FinalName_;
            Ctx_.ExistingKept = true;
            return FileErrExists;
        }
        if (!Ctx_.Overwrite) {
            Ctx_.StoredName = FinalName_;
            return FileErrExists;
        }
    }
    return EngineOk;
}

// The folder the output goes to: the encrypted file's own or the destination, and below it the folders of a stored
// path that is restored, made where missing; a stored path never passes through a link (1104).
TEngineCode TDecryption::OpenOutputFolder(const std::string &base, const std::string &relative) {
    const bool restoresPath = Ctx_.RestorePathNames && relative.find('/') != std::string::npos;
    if (!restoresPath) {
        if (InPlace_) {
            Output_.Fd = Source_.Folder;
            return EngineOk;
        }
        return Output_.OpenDestination(DestFolder_);
    }
    // The destination itself is made too when it is missing.
    platform::TFd baseFolder;
    const int baseFd = InPlace_ ? Source_.Folder : -1;
    if (baseFd < 0 &&
        (!ForceFolders(base) || !platform::OpenNamedFolder(base, baseFolder, platform::TLastLink::Follow)))
        return FileErrPathRestore;
    std::string folders = FolderPart(relative);
    folders.pop_back(); // the trailing '/'
    if (!platform::MakeFoldersBeneath(baseFd >= 0 ? baseFd : baseFolder.Get(), folders, Output_.Own))
        return FileErrPathRestore;
    Output_.Fd = Output_.Own.Get();
    return EngineOk;
}

TEngineCode TDecryption::Write() {
    // A batch makes the output durable with the others (joined before the first write), unless its file system wants
    // a sync per file; an output that replaces the encrypted file by a rename has its data on the disk first.
    if (Ctx_.Batch) Ticket_ = Ctx_.Batch->Join(Output_.Fd);
    const bool flush = !Ticket_ || ReplacesSource_;
    // Decryption starts while the working file is created.
    if (TEngineCode r = Reader_.StartData()) return r;
    // Written into a working file without a name (or with a unique one) beside the final file, named only when
    // complete: a failure or a stop never costs an existing file of that name, and no plaintext is ever reachable
    // under a name someone else could have prepared.
    platform::TResult created = platform::TWorkingFile::CreateAt(Output_.Fd, Work_, platform::OpenSequential);
    if (!created.Ok()) return WholeFileError(created, EngineCreateError(created));
    platform::TFile &out = Work_.File();

    TEngineCode result = WriteData(out);
    if (result == EngineOk && flush) {
        platform::TResult s = out.Flush(); // on the disk before the encrypted file may go
        if (!s.Ok()) result = EngineWriteError(s);
    }
    const uint64_t time = Reader_.Header().LastWriteTime;
    if (result == EngineOk) out.SetTimes(time, time, time);
    Reader_.Close();
    platform::TFileIdentity after;
    if (result == EngineOk && (!Source_.File.Identity(after).Ok() || !after.Unchanged(Source_.Before)))
        result = FileErrSourceChanged;
    if (result != EngineOk) {
        Work_.Discard();
        return result;
    }
    ApplyAccess(out);
    return EngineOk;
}

// The plain data piece by piece, with progress after each chunk of the stream, and at the end the integrity tag's
// verdict and the CRC-32: the working file is named only after both.
TEngineCode TDecryption::WriteData(platform::TFile &out) {
    const uint64_t plainSize = Reader_.PlainSize();
    Ctx_.WrittenSize = 0;
    while (Reader_.More()) {
        TPlainPiece piece;
        if (TEngineCode r = Reader_.Next(piece)) return Reader_.Explain(r);
        if (piece.Size > 0) {
            if (platform::TResult w = out.Write(piece.Data, piece.Size); !w) return EngineWriteError(w);
        }
        Ctx_.WrittenSize += piece.Size;
        if (piece.ChunkDone && Stop(Progress_, Ctx_.WrittenSize, plainSize, ProgressDecrypting))
            return FileErrUserBreak;
    }
    return Reader_.Finish(Ctx_.IgnoreCRC32Errors ? TCrcCheck::Ignore : TCrcCheck::Compare);
}

// The encrypted file's permission bits, access ACL and user.* attributes, with the stored read-only attribute on top;
// never wider than the umask: an encrypted file is often shared on purpose, its plain text should not be.
void TDecryption::ApplyAccess(platform::TFile &out) {
    platform::TFileAccess access;
    platform::ReadFileAccess(Source_.File.Fd(), access, true);
    if (Reader_.Header().Attributes & platform::AttrReadOnly)
        access.Rights.Limit(~0222u);
    else
        access.Rights.LetOwnerWrite();
    access.Rights.Limit(~platform::ProcessUmask());
    platform::ApplyFileAccess(out.Fd(), access);
}

TEngineCode TDecryption::Name() {
    // The decrypted file takes its final name before the encrypted one is removed, while the encrypted file's folder
    // is still the one its path names.
    if ((InPlace_ || Removes_) && !Source_.FolderStillNamed()) return FileErrSourceChanged;
    // Files of the run are named one at a time: a file another one of them has put under this name since the plan
    // is kept as any file of the run is.
    std::unique_lock<std::mutex> naming;
    if (Ctx_.NamingLocks) {
        naming = std::unique_lock<std::mutex>(Ctx_.NamingLocks->For(Target()));
        platform::TFileIdentity existing;
        if (Ctx_.KeepExisting && !ReplacesSource_ &&
            platform::GetPathIdentityAt(Output_.Fd, LeafName_, existing).Ok() && Ctx_.KeepExisting(FinalName_)) {
            Ctx_.StoredName = FinalName_;
            Ctx_.ExistingKept = true;
            return FileErrExists;
        }
    }
    platform::TFileIdentity output;
    if (Ctx_.OutputNamed) Work_.File().Identity(output);
    const platform::TResult named = Work_.NameAt(LeafName_, Ctx_.Overwrite || ReplacesSource_, &Source_.File);
    if (named.Ok()) {
        if (Ctx_.OutputNamed) Ctx_.OutputNamed(output.Device, output.Inode);
        if (Ticket_) Work_.Discard(); // its sync goes through the batch's descriptor
        return EngineOk;
    }
    const TEngineCode code = NamingFailure(named);
    if (code == FileErrExists) Ctx_.StoredName = FinalName_; // created meanwhile by someone else
    return code;
}

TEngineCode TDecryption::MakeDurable() {
    // Named, but the folder sync failed: the name may not survive a crash, so the encrypted file stays.
    if (!Ticket_ && !platform::SyncFolderFd(Output_.Fd).Ok()) return Undurable();
    Work_.Discard();
    Ctx_.OutputFile = FinalName_;
    return EngineOk;
}

TEngineCode TDecryption::Undurable() {
    Work_.Discard();
    return Removes_ && !ReplacesSource_ ? FileErrRemoveFailed : EngineIoError;
}

TEngineCode TDecryption::Remove() {
    if (Removes_ && !ReplacesSource_) {
        // The encrypted file as it was read: one written to since (the window is a whole batch long) stays.
        platform::TFileIdentity now;
        if (!Source_.File.Identity(now).Ok() || !now.Unchanged(Source_.Before)) return FileErrSourceChanged;
        if (Source_.RemoveName())
            RemovedFrom_ = Source_.Folder;
        else if (InPlace_)
            return FileErrRemoveFailed;
    }
    ++Engine_.DecryptedCount;
    return EngineOk;
}

TEngineCode DecryptOne(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress) {
    TDecryption run(engine, ctx, progress);
    if (TEngineCode r = run.Open()) return r;
    if (TEngineCode r = run.Plan()) return r;
    if (TEngineCode r = run.Write()) return r;
    if (TEngineCode r = run.Name()) return r;
    if (TEngineCode r = run.MakeDurable()) return r;
    return run.Remove();
}

} // namespace

std::unique_ptr<TWholeFileSteps> DecryptionSteps(TCryptEngine &engine, TVTFileDecryptCtx &ctx,
                                                 const TProgressFunc &progress) {
    return std::make_unique<TDecryption>(engine, ctx, progress);
}

TEngineCode DecryptFile(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress) {
    try {
        return DecryptOne(engine, ctx, progress);
    } catch (const std::bad_alloc &) {
        return EngineOutOfMemory; // the unwinding has closed and discarded what the attempt held
    }
}
