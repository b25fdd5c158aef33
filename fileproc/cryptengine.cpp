// The engine of a job and the code of a failed file operation; the two whole-file operations are in
// encryptfile.cpp and decryptfile.cpp.
#include "fileproc/cryptengine.h"

#include "engine/driverfile.h"
#include "engine/engine.h"

#include <iterator>

// Turns failed file operations into result codes, binds and releases a job's driver, and picks the
// mutex that guards an output name.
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
    // A null driver with error 0 must still count as a failure, so it becomes
    // EngineDriverNotFound.
    if (!engine.Driver) return error ? EngineCodeOf(error) : EngineDriverNotFound;
    return EngineOk;
}

TEngineCode CloseCryptEngine(TCryptEngine &engine) {
    if (!engine.Driver) return EngineInternal;
    uint32_t r = CryptFile_DestroyWorkContext(engine.Driver);
    // Cleared only on success: after a failure the driver stays bound and the close can be
    // repeated.
    if (r == 0) engine.Driver = nullptr;
    return EngineCodeOf(r);
}

std::mutex &TNameLocks::For(const std::string &path) {
    // Different paths may hash to one mutex, so a thread holding one must not lock a second.
    return locks_[std::hash<std::string>{}(path) % std::size(locks_)];
}
