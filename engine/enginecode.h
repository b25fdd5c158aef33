// The result of every operation of the engine and of whole-file processing inside the program: one code space, 0 for
// success, the crypt-file API's codes 1..27 and whole-file processing's 1100..1119 (EngineErrorText gives each its
// text). The C API (vltra/cryptfile.h) keeps its uint32_t codes; EngineCodeOf takes one over at that edge. The values
// are the codes themselves, so a code compares with and converts to a plain integer (reports, tests, the C API), but
// an integer becomes a code only by EngineCodeOf.
#pragma once

#include <cstdint>

#include "vltra/cryptfile.h"

enum TEngineCode : int {
    EngineOk = CRYPTFILE_OK,                              // "success"
    EngineFailed = CRYPTFILE_ERR_ERROR,                   // "error": a close or a driver release failed
    EngineDriverNotFound = CRYPTFILE_ERR_DRIVER_NOT_FOUND, // "cryptdriver not found"
    EngineDriverInvalid = CRYPTFILE_ERR_DRIVER_INVALID,   // "cryptdriver invalid"
    EngineOutOfMemory = CRYPTFILE_ERR_OUT_OF_MEMORY,      // "out of memory"
    EngineKeySetupFailed = CRYPTFILE_ERR_KEY_SETUP,       // "key setup failed"
    EngineFileNotFound = CRYPTFILE_ERR_FILE_NOT_FOUND,    // "file not found"
    EngineAccessDenied = CRYPTFILE_ERR_ACCESS_DENIED,     // "access denied" (also: locked by another)
    EngineReadOnly = CRYPTFILE_ERR_READONLY,              // "file is readonly": the medium is write-protected
    EngineDiskFull = CRYPTFILE_ERR_DISK_FULL,             // "disk full"
    EngineWeakKey = CRYPTFILE_ERR_WEAK_KEY,               // "weak key detected": a new salt may do
    EngineIoError = CRYPTFILE_ERR_IO,                     // "i/o error"
    EngineWrongDriver = CRYPTFILE_ERR_WRONG_DRIVER,       // "wrong cryptdriver": other block or init-data size
    EngineIsCryptFile = CRYPTFILE_IS_CRYPTFILE,           // an answer, not a failure: the file is a crypt file
    EngineNotEncrypted = CRYPTFILE_ERR_NOT_ENCRYPTED,     // "file is not encrypted"
    EngineWrongPassword = CRYPTFILE_ERR_WRONG_PASSWORD,   // "wrong password, keydisk or ZEPH driver"
    EngineUnsupportedVersion = CRYPTFILE_ERR_VERSION,     // "unsupported version"
    EngineTruncated = CRYPTFILE_ERR_TRUNCATED,            // "file truncated"
    EngineOpenFailed = CRYPTFILE_ERR_OPEN,                // "open error": any other reason
    EngineModeConflict = CRYPTFILE_ERR_MODE_CONFLICT,     // "mode conflict": never returned
    EngineTooLarge = CRYPTFILE_ERR_64BIT,                 // "no 64bit files supported": 4 GiB or more
    EngineInternal = CRYPTFILE_ERR_INTERNAL,              // "internal error": a bad mode or argument
    EngineEndOfData = CRYPTFILE_EOF,                      // an answer, not a failure: the data are read
    // The crypt-file additions: integrity tags and password hardening.
    EngineChanged = CRYPTFILE_ERR_CHANGED,                  // "file was changed after encryption"
    EngineBadExtension = CRYPTFILE_ERR_EXTENSION,           // "damaged header extension"
    EngineHardeningBounds = CRYPTFILE_ERR_HARDENING_BOUNDS, // "password hardening parameters out of bounds"
    EngineUntagged = CRYPTFILE_ERR_UNTAGGED,                // "file has no integrity tag": refused on request
    EngineNotHardened = CRYPTFILE_ERR_NOT_HARDENED,         // "file is not password-hardened"

    // Whole-file processing.
    FileErrRemoveFailed = 1100,      // "removing failed"
    FileErrCrc32 = 1101,             // "CRC32 error"
    FileErrRenameFailed = 1102,      // "renaming failed"
    FileErrTempDelete = 1103,        // "temporary file delete error"
    FileErrPathRestore = 1104,       // "path couldn't be restored" (also: unusable stored name)
    FileErrUnsupportedFormat = 1105, // "unsupported format"
    FileErrExists = 1106,            // "file already exists"
    FileErrNotCompressible = 1107,   // "file couldn't be compressed"
    FileErrAlreadyEncrypted = 1108,  // "already encrypted"
    FileErrUnrecognized = 1109,      // "unrecognized format (wrong cryptdriver?)"
    FileErrUserBreak = 1110,         // "user break"
    FileErrSourceChanged = 1111,     // "source changed while it was read"
    FileErrTooManyOpen = 1112,       // "too many open files": the process or the system ran out
    FileErrInUse = 1113,             // "in use by another run": another open holds the file's lock
    FileErrNameTooLong = 1114,       // "file name too long": more than the file system takes
    // A wipe that could not be done as asked (fileproc/wipe.h says where the file is then).
    FileErrLinksKeepData = 1115,     // "other names of this file keep its data: not wiped"
    FileErrWipeFailed = 1116,        // "wiping failed: the partly wiped file is kept"
    FileErrWrittenDuringWipe = 1117, // "written to during the wipe: the file is kept"
    FileErrPartlyWiped = 1118,       // "partly wiped by a run that was cut short: not encrypted"
    FileErrNoWipeJournal = 1119,     // "the wipe journal cannot be written: not wiped"
};

// A code of the C API (or of the engine's functions that implement it) as the program's code.
constexpr TEngineCode EngineCodeOf(uint32_t code) {
    return static_cast<TEngineCode>(code);
}
