// Binding and releasing cipher drivers.
#include "engine/engine.h"
#include "engine/driverfile.h"

#include "platform/dirlist.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"

#include <cstring>
#include <new>
#include <set>
#include <string.h>

namespace {

void SetError(uint32_t *error, uint32_t code) {
    if (error) *error = code;
}

// A driver's information call, given room to spare: a faulty driver that writes past the block it was asked for
// lands in the slack, not on our stack.
bool QueryDriverInfo(TGetDriverInfoFunc getInfo, TDriverInfo &info) {
    // The driver gets a zeroed, 8-byte aligned block with 256 bytes of slack behind it. The answer
    // is copied out afterwards, so info is written only when the call returns 0.
    alignas(8) uint8_t room[sizeof(TDriverInfo) + 256] = {};
    TDriverInfo request{};
    request.InfoBlockSize = sizeof(TDriverInfo);
    std::memcpy(room, &request, sizeof request);
    if (getInfo(reinterpret_cast<TDriverInfo *>(room)) != 0) return false;
    std::memcpy(&info, room, sizeof info);
    // The driver may have changed the size field; it is set back so that the kept copy states its
    // real size.
    info.InfoBlockSize = sizeof(TDriverInfo);
    return true;
}

} // namespace

namespace {

struct TDriverFolders {
    bool Set = false;
    std::string Program;
    std::string Install;
};

// Looks the default folders up on first use and keeps them. The reference lets SetDriverFolders
// change the same object that ResolveDriverFile reads.
TDriverFolders &Folders() {
    static TDriverFolders folders;
    if (!folders.Set) {
        folders.Program = platform::ProgramFolder();
        folders.Install = platform::DriverFolder();
        folders.Set = true;
    }
    return folders;
}

// An empty folder stays empty, since it stands for no folder; a slash would turn it into the root.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

void SetDriverFolders(const std::string &programFolder, const std::string &installFolder) {
    TDriverFolders &f = Folders();
    f.Program = WithSlash(programFolder);
    f.Install = WithSlash(installFolder);
    f.Set = true;
}

std::string DriverProgramFolder() {
    return Folders().Program;
}

// Example: with folders /a/ and /b/ and x.so only in /b/, the name x.so gives /b/x.so; when
// neither has it, /a/x.so. The name ./x.so comes back unchanged.
std::string ResolveDriverFile(const std::string &driverFile) {
    if (driverFile.empty() || driverFile.find('/') != std::string::npos) return driverFile;
    const TDriverFolders &f = Folders();
    for (const std::string *folder : {&f.Program, &f.Install}) {
        if (folder->empty()) continue;
        // Plain joining, so the folder must already end in a slash. WithSlash sees to that for
        // folders given to SetDriverFolders; the defaults are used as the platform returns them.
        std::string candidate = *folder + driverFile;
        if (platform::FileExists(candidate)) return candidate;
    }
    // A path that names no file, so that loading fails: a bare name must never reach the loader's own search.
    return (f.Program.empty() ? std::string("/nonexistent/") : f.Program) + driverFile;
}

std::vector<std::string> InstalledDriverNames() {
    const std::string ext = ".zph";
    std::set<std::string> names;
    const TDriverFolders &f = Folders();
    for (const std::string *folder : {&f.Program, &f.Install}) {
        // A folder that cannot be listed (nothing installed there) names no driver.
        std::vector<platform::TDirEntry> entries;
        if (folder->empty() || !platform::ListFolder(*folder, entries)) continue;
        for (const platform::TDirEntry &entry : entries)
            if (!entry.IsFolder && entry.Name.size() > ext.size() &&
                entry.Name.compare(entry.Name.size() - ext.size(), ext.size(), ext) == 0)
                names.insert(entry.Name.substr(0, entry.Name.size() - ext.size()));
    }
    return {names.begin(), names.end()};
}

namespace {

// Loads a driver file; on a refusal (a file others could change, a folder that cannot be searched) why says which
// entry and what is wrong with it.
platform::TResult LoadDriverLibrary(const std::string &path, platform::TLibrary &library, std::string *why) {
    platform::TResult r = library.Load(path);
    if (why != nullptr) *why = r.Class == platform::TErrorClass::AccessDenied ? library.ErrorText() : std::string();
    return r;
}

} // namespace

std::string DriverLoadErrorText(int code, const std::string &why) {
    return why.empty() ? std::string(EngineErrorText(code)) : why;
}

int TestDriverFile(const std::string &driverFile, TDriverInfo &info, std::string *why) {
    info = TDriverInfo{};
    if (why != nullptr) why->clear();
    if (driverFile.empty()) return DriverNotFound;
    platform::TLibrary library;
    if (!LoadDriverLibrary(ResolveDriverFile(driverFile), library, why)) return DriverNotFound;
    auto getInfo = reinterpret_cast<TGetDriverInfoFunc>(library.BindOrdinal(1));
    auto selfTest = reinterpret_cast<TSelfTestFunc>(library.BindOrdinal(2));
    int status = DriverStructureInvalid;
    if (getInfo && selfTest) {
        info.InfoBlockSize = sizeof(TDriverInfo);
        if (getInfo(&info) == 0) {
            size_t size = info.ContextSize ? info.ContextSize : 1;
            auto *context = new (std::nothrow) uint8_t[size]();
            if (!context) {
                status = DriverSelfTestFailed;
            } else {
                status = selfTest(context) == 0 ? DriverSelfTestSucceeded : DriverSelfTestFailed;
                explicit_bzero(context, size);
                delete[] context;
            }
        }
        // The title points into the library, which is unloaded below.
        info.Description = nullptr;
    }
    library.Unload();
    return status;
}

std::string DriverFileTitle(const std::string &driverFile, const std::string &unknownTitle) {
    if (driverFile.empty()) return "";
    platform::TLibrary library;
    if (!library.Load(ResolveDriverFile(driverFile))) return "";
    auto getInfo = reinterpret_cast<TGetDriverInfoFunc>(library.BindOrdinal(1));
    std::string title;
    if (getInfo) {
        TDriverInfo info{};
        info.InfoBlockSize = sizeof(TDriverInfo);
        if (getInfo(&info) == 0) {
            // Copied before the library goes: the text belongs to the driver.
            title = info.Description ? std::string(info.Description) : std::string();
            if (title.empty()) title = unknownTitle;
        }
    }
    library.Unload();
    return title;
}

extern "C" TCryptDriver *CryptFile_CreateWorkContext(const char *driverFile, uint32_t *error) {
    if (!driverFile) {
        SetError(error, CRYPTFILE_ERR_DRIVER_NOT_FOUND);
        return nullptr;
    }
    uint32_t code = 0;
    std::string why;
    TCryptDriver *driver = BindDriverFile(driverFile, code, why);
    SetError(error, code);
    return driver;
}

TCryptDriver *BindDriverFile(const std::string &driverFile, uint32_t &error, std::string &why) {
    why.clear();
    const std::string path = ResolveDriverFile(driverFile);
    platform::TLibrary library;
    if (path.empty() || !LoadDriverLibrary(path, library, &why)) {
        error = CRYPTFILE_ERR_DRIVER_NOT_FOUND;
        return nullptr;
    }
    // From here on a failure unloads the library as `library` goes out of scope.
    void *entries[ZEPH_ORDINAL_COUNT];
    for (int n = 1; n <= ZEPH_ORDINAL_COUNT; ++n) {
        entries[n - 1] = library.BindOrdinal(n);
        if (!entries[n - 1]) {
            error = CRYPTFILE_ERR_DRIVER_INVALID;
            return nullptr;
        }
    }
    auto getInfo = reinterpret_cast<TGetDriverInfoFunc>(entries[0]);
    auto selfTest = reinterpret_cast<TSelfTestFunc>(entries[1]);
    TDriverInfo info{};
    // A block size of 0 would make every chunk empty; such a driver cannot serve.
    if (!QueryDriverInfo(getInfo, info) || info.BlockSize == 0) {
        error = CRYPTFILE_ERR_DRIVER_INVALID;
        return nullptr;
    }
    auto *driver = new (std::nothrow) TCryptDriver{};
    if (!driver) {
        error = CRYPTFILE_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    const size_t scratchSize = info.ContextSize > 0 ? info.ContextSize : 1;
    auto *scratch = new (std::nothrow) uint8_t[scratchSize]();
    if (!scratch) {
        delete driver;
        error = CRYPTFILE_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    const uint32_t tested = selfTest(scratch);
    explicit_bzero(scratch, scratchSize);
    delete[] scratch;
    if (tested == 1) {
        delete driver;
        error = CRYPTFILE_ERR_DRIVER_INVALID;
        return nullptr;
    }
    driver->Library = std::move(library);
    driver->GetDriverInfo = getInfo;
    driver->SelfTest = selfTest;
    driver->CreateWorkContext = reinterpret_cast<TCreateWorkContextFunc>(entries[2]);
    driver->ResetWorkContext = reinterpret_cast<TResetWorkContextFunc>(entries[3]);
    driver->DestroyWorkContext = reinterpret_cast<TDestroyWorkContextFunc>(entries[4]);
    driver->EncryptBuffer = reinterpret_cast<TEncryptBufferFunc>(entries[5]);
    driver->DecryptBuffer = reinterpret_cast<TDecryptBufferFunc>(entries[6]);
    driver->BufferSize = EngineBufferSize;
    driver->Info = info;
    error = CRYPTFILE_OK;
    return driver;
}

extern "C" uint32_t CryptFile_DestroyWorkContext(TCryptDriver *driver) {
    if (!driver) return CRYPTFILE_ERR_INTERNAL;
    // When unloading fails, the record is neither cleared nor freed.
    if (!driver->Library.Unload()) return CRYPTFILE_ERR_ERROR;
    // The destructor runs by hand so that the bytes can be cleared before the memory is released;
    // a plain delete after the clearing would run it on zeroed bytes. Only Library needs one, the
    // other fields being plain data, so a new field with a destructor would have to be destroyed
    // here as well.
    driver->Library.~TLibrary();
    explicit_bzero(static_cast<void *>(driver), sizeof *driver);
    ::operator delete(static_cast<void *>(driver));
    return CRYPTFILE_OK;
}
