// Whole-file encryption and decryption: one ordinary file becomes one encrypted file (".vta") and back, through the
// crypt-file API.  Results are the engine's codes (engine/enginecode.h, EngineErrorText); nothing throws.
// Each call has its own buffers and compressor; calls on several threads share only the bound driver, the random
// pool and the numbered-name counter, which lock themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "engine/enginecode.h"
#include "fileproc/durablebatch.h"
#include "fileproc/wipe.h"
#include "platform/result.h"
#include "vltra/cryptfile.h"

// The whole-file code of a failed file operation: 1112 when descriptors ran out, 1113 when another open holds the
// lock, 1114 for a name or path too long; otherwise engineCode, the engine's own code for it (EngineOpenError and
// its kin), so that the cause of a failure is not reported as something else.
TEngineCode WholeFileError(const platform::TResult &result, TEngineCode engineCode);

// Progress phases passed to TProgressFunc.
inline constexpr uint16_t ProgressEncrypting = 0;
inline constexpr uint16_t ProgressDecrypting = 1;
inline constexpr uint16_t ProgressWiping = 3;
// The key is being derived from the password (hardening): done and total are 0, and the call repeats until it ends.
inline constexpr uint16_t ProgressDeriving = 4;

// Progress callback: bytes done, bytes total, phase; returns true when the user asked to stop.  May be empty.
using TProgressFunc = std::function<bool(uint64_t done, uint64_t total, uint16_t phase)>;

// One bound driver and the file counters of a job.  Filled by OpenCryptEngine; Driver is null when binding failed.
struct TCryptEngine {
    TCryptDriver *Driver = nullptr;
    uint32_t EncryptAttempts = 0;
    uint32_t DecryptAttempts = 0;
    uint32_t EncryptedCount = 0;
    uint32_t DecryptedCount = 0;
    TWipePump MessagePump; // called between wipe passes while a source is wiped
};

class TRunHardening;

// What encryption adds to a file beyond the classic format, and what decryption accepts (vltra/cryptfile.h, its
// additions): the integrity tag and password hardening.
struct TCryptProtection {
    bool Tag = true;         // encryption: an integrity tag (false: the classic bytes, whose changes go unseen)
    bool Harden = false;     // encryption: the password hardened through Hardening (implies a tag)
    bool RequireTag = false; // decryption: a file without a tag is refused (26)
    // The run's hardening (fileproc/runhardening.h): required with Harden; when reading, the derivations of hardened
    // files are made and kept there (without it each hardened file costs a derivation of its own).
    TRunHardening *Hardening = nullptr;
};

// The locks of output names, shared by the files of a run that works on several at once: an existing target is
// checked and the output named under the lock of its name, so that two files of the run never take one name.
class TNameLocks {
public:
    std::mutex &For(const std::string &path);

private:
    std::mutex locks_[64];
};

// Parameters and results of one EncryptFile call.  Paths are UTF-8.  Password is a view of the caller's bytes
// (at most 65535); no copy is kept.  The record may be reused for a retry (e.g. CompressData cleared after 1107).
struct TVTFileEncryptCtx {
    std::span<const uint8_t> Password;
    std::string SourceFile;      // full path of the file to encrypt
    std::string TargetPath;      // destination folder; empty (after trimming blanks) means in place
    bool RemoveSource = false;   // remove the source after success also when a destination folder is given
    uint8_t WipeMethod = 0;      // 0 delete, 1 WipeSimple, 2 WipeDoD, 3 WipeSFS
    bool Rename = false;         // give the encrypted file a new name
    bool RandomRename = false;   // with Rename: 8 random characters instead of a numbered name
    std::string RenameFileName;  // with Rename: stem of numbered names
    std::string RenameFileExt;   // with Rename: extension of numbered names
    bool StorePathNames = false; // store the source path without its volume, not just the name
    bool CompressData = false;   // compress the data (LZSS)
    bool SkipEncrypted = false;  // refuse (1108) a source that already is an encrypted file
    bool Overwrite = false;      // an existing target may be replaced
    bool AddExtension = false;   // append ".vta" to the new name
    bool WriteProtect = false;   // make the encrypted file read-only
    // Put the source's user.* extended attributes on the encrypted file too, where they stand unencrypted.
    bool CopyUserAttributes = false;
    TCryptProtection Protection;
    uint64_t CompressedSize = 0; // out: bytes produced by compression so far
    std::string TargetFile;      // out: full path of the encrypted file (set before 1106 is returned)
    // An existing file at the target for which this answers true is never replaced, whatever Overwrite says: 1106
    // with ExistingKept set (a job's own inputs and outputs). May be empty.
    std::function<bool(const std::string &path)> KeepExisting;
    bool ExistingKept = false; // out
    bool OutputKept = false;   // out: the encrypted file was written and named (also when 1100 follows)
    // For a run over a selection: the folder (an open descriptor) the source is opened beneath by SourceName, no link
    // followed. -1: the source is SourceFile, opened beneath the folder its path names (a link under its name is
    // followed, and only the link removed). From the opening on, the source and its folder are reached through these
    // descriptors only; in place, the output is named there only while SourceFile's folder still leads to it (1111).
    int SourceFolder = -1;
    std::string SourceName;
    // out: the source had other names, which keep its data: its name was removed, nothing was wiped (a note of the
    // report, not a failure).
    bool LinksKept = false;
    // out: where a source whose wipe could not be done as asked stays (1116, 1117), empty otherwise.
    std::string KeptAs;
    // in/out: the number of a numbered name (Rename without RandomRename), -1 until drawn; drawn once, so that a
    // retry with the same record (after the question about an existing target) keeps the name it asked about.
    int64_t RenameNumber = -1;
    // A long source is read ahead and its ciphertext written behind, each on a helper thread; a run whose workers
    // keep the processors busy turns it off, and then a tag is hashed on the worker's thread too.
    bool Overlap = true;
    // A run over many files at once (all may stay unset):
    // The batch whose sync makes the output durable, with the others of the run (fileproc/durablebatch.h); null: the
    // output is made durable on its own before the call returns.
    TDurableBatch *Batch = nullptr;
    // Held while an existing target is checked against KeepExisting and the output named, so that two files of the
    // run never take one name; OutputNamed (may be empty) learns each output's device and inode then.
    TNameLocks *NamingLocks = nullptr;
    std::function<void(uint64_t device, uint64_t inode)> OutputNamed;
};

// Parameters and results of one DecryptFile call.
struct TVTFileDecryptCtx {
    std::span<const uint8_t> Password;
    std::string SourceFile;         // full path of the encrypted file
    std::string TargetPath;         // destination folder; empty (after trimming blanks) means in place
    bool RemoveSource = false;      // delete the encrypted file after success also when a destination folder is given
    bool IgnoreCRC32Errors = false; // do not compare the CRC-32
    bool RestorePathNames = false;  // recreate the stored path (below the destination) instead of only its file name
    bool Overwrite = false;         // an existing target may be replaced
    TCryptProtection Protection;    // RequireTag and Hardening
    uint64_t WrittenSize = 0;       // out: bytes written to the decrypted file
    bool Tagged = false;            // out: the file carries an integrity tag (so a success means it is unchanged)
    int64_t StoredSize = -1;        // out: data length from the stored-file header (compressed length if compressed)
    int64_t PlainSize = -1;         // out: the plain data's length (the header's file size), -1 until known
    std::string StoredName;         // out: the stored name as used; on 1106 the full path of the existing file
    std::function<bool(const std::string &path)> KeepExisting; // as in TVTFileEncryptCtx
    bool ExistingKept = false;                                 // out
    bool NameCleaned = false;          // out: control characters of the stored name were replaced by "_"
    bool DirectionCleaned = false;     // out: direction overrides and isolates of the stored name were replaced by "_"
    std::string OutputFile;            // out: full path of the decrypted file on success
    int SourceFolder = -1;             // as in TVTFileEncryptCtx
    std::string SourceName;            // as in TVTFileEncryptCtx
    TDurableBatch *Batch = nullptr;    // as in TVTFileEncryptCtx
    TNameLocks *NamingLocks = nullptr; // as in TVTFileEncryptCtx
    std::function<void(uint64_t device, uint64_t inode)> OutputNamed;
};

// EncryptFile and DecryptFile in the steps that a run over many files takes apart. EncryptFile and DecryptFile run
// them in this order; a run calls Open and Plan in the job's file order (numbered names and outputs that must not
// replace each other are decided there), Write on any thread, and once the output is named makes it durable, on its
// own (MakeDurable) or through its batch (Deferred: the batch's sync, then Remove). Each step returns 0 or the
// call's result; after a failure only the destructor is of use, which discards an output not yet named and leaves
// the source as it was. A step may throw std::bad_alloc, with the same effect. The record and the progress function
// must outlive the steps; one thread at a time.
class TWholeFileSteps {
public:
    virtual ~TWholeFileSteps() = default;
    // Opens and checks the source.
    virtual TEngineCode Open() = 0;
    // Chooses the output's name and folder and checks an existing file there.
    virtual TEngineCode Plan() = 0;
    // Writes the output, complete, into a working file (on the disk unless its batch makes it durable).
    virtual TEngineCode Write() = 0;
    // Gives the output its name.
    virtual TEngineCode Name() = 0;
    // The sync of the record's batch that the output joined (null: durable on its own): its data and name are on the
    // disk once the batch has synced it.
    virtual TDurableBatch::TTicket Ticket() const = 0;
    bool Deferred() const { return Ticket() != nullptr; }
    // Makes the name durable on its own (a sync of its folder); for an output of a batch, that the batch synced.
    virtual TEngineCode MakeDurable() = 0;
    // The batch could not make the output durable: the output stays, and so does the source. The call's result.
    virtual TEngineCode Undurable() = 0;
    // Removes the source (checked again to be the file read, unchanged) or wipes it, as asked.
    virtual TEngineCode Remove() = 0;
    // The folder the source was removed from, whose sync makes the removal durable; -1 when nothing was removed.
    virtual int RemovedFrom() const = 0;
    // The output's full path once planned (TargetFile, or the decrypted file's path).
    virtual const std::string &Target() const = 0;
};
std::unique_ptr<TWholeFileSteps> EncryptionSteps(TCryptEngine &engine, TVTFileEncryptCtx &ctx,
                                                 const TProgressFunc &progress);
std::unique_ptr<TWholeFileSteps> DecryptionSteps(TCryptEngine &engine, TVTFileDecryptCtx &ctx,
                                                 const TProgressFunc &progress);

// Binds the driver file (UTF-8 path) into engine and zeroes the counters.  Returns 0, or 2, 3, 4 (engine->Driver
// stays null); with why, a file the loader refused has the reason there (DriverLoadErrorText shows either).
TEngineCode OpenCryptEngine(const std::string &driverFile, TCryptEngine &engine, std::string *why = nullptr);

// Releases the bound driver; returns the result of CryptFile_DestroyWorkContext (0 or 1), or 21 when none is bound.
TEngineCode CloseCryptEngine(TCryptEngine &engine);

// Encrypts ctx.SourceFile.  The output is written into a working file without a name in the folder of its final
// name (a uniquely named one where the file system cannot do that), mode 0600, and named only when it is complete
// and on the disk; it then gets the source's permission bits.  At every moment the data are whole under the source's
// name or the output's: the output is flushed and named and its folder synced before the source is wiped or
// removed.  In place under the source's own name the output is renamed over it and the source's old data are wiped
// through a handle opened before the rename.  A source that will be removed is held under an exclusive lock from its
// opening to its removal; locked elsewhere it gives 1113.  A destination that is the source itself (by any path) gives
// 7.  Any failure before the output is named leaves the source untouched and no output; a source that could not be
// removed afterwards is kept beside the output (1100, with OutputKept set).  Besides the engine's codes: 20 for a
// source of 4 GiB or more, 1114 for a new name the folder cannot hold (over 255 bytes) and 18 for one that is not
// UTF-8, all before anything is created; 1111 when the source changes (size, modification or change time) while it
// is read; 1112 and 1113 as WholeFileError gives them. A source to be
// wiped goes as fileproc/wipe.h says: 1116 (a pass failed) and 1117 (written to during the wipe) keep it where KeptAs
// says; a source with other names is not wiped (LinksKept). 1118 refuses a source that a wipe journal names as
// partly wiped. 4 when memory runs out: nothing of the attempt is left behind. A source that changed after it was
// read and before its removal is kept beside the output (1111, OutputKept set). With CompressData, a file whose
// first 64 KiB grow when compressed is not compressed further (1107, CompressedSize the file's size), as one whose
// compressed total exceeds its size.
// The permission bits come with the source's access ACL (where the ACL cannot be kept, the mode without the mask:
// the owning group's own bits) and, with CopyUserAttributes, its user.* attributes, all before the output is named.
// The output carries an integrity tag unless Protection.Tag is off; with Protection.Harden its password is hardened
// through the run's hardening, whose derivation (told to progress meanwhile, 1110 when it asked to stop) comes first.
TEngineCode EncryptFile(TCryptEngine &engine, TVTFileEncryptCtx &ctx, const TProgressFunc &progress);

// Decrypts ctx.SourceFile, restoring name (or stored path, below the destination folder only), last-write time and
// read-only attribute, and checks the CRC-32.  A stored name that cannot be used safely (nothing left after dropping
// drive and network prefixes, ".", ".." and empty parts; a NUL; a part over 255 bytes or a path over 4095 bytes), or
// a stored path that would pass through a symbolic link, gives 1104.  The output goes to a working file as for
// encryption, gets the encrypted file's permission bits (read-only as stored) and is named before the encrypted file
// is removed; an encrypted file that will be removed is locked as a source of encryption is.  Any failure leaves no
// output.  It takes the encrypted file's access ACL with the permission bits, both within the process's umask, and
// its user.* attributes.  A tagged file is verified as it is read and its verdict given before the output is named:
// a file changed after encryption (also one whose stored layer no longer reads because of the change) gives 23,
// whatever IgnoreCRC32Errors says, and leaves no output.  Protection.RequireTag refuses an untagged file (26); a
// hardened file is read through the run's hardening (its derivation told to progress as for encryption).
TEngineCode DecryptFile(TCryptEngine &engine, TVTFileDecryptCtx &ctx, const TProgressFunc &progress);
