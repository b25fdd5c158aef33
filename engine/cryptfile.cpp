// The crypt-file API: the outer layer of encrypted files read and written as byte streams.
#include "engine/engine.h"
#include "engine/randompool.h"

#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h>

// One open crypt file.  Allocated as a single block: this record, then the driver's work context, then the data
// buffer; the whole block is overwritten with zeros when it is released.
struct TCryptFile {
    platform::TFile File;
    uint32_t DataSize; // reading: the plain length from the header; writing: 0
    uint8_t Mode;      // CRYPTFILE_MODE_READ or CRYPTFILE_MODE_WRITE
    TCryptDriver *Driver;
    uint8_t *Buffer;
    void *Context;
    size_t BlockBytes; // size of the whole block
    uint8_t Salt[SaltSize];
    uint32_t KeyCheck;
    uint32_t Pending;  // reading: decrypted bytes not yet delivered; writing: plain bytes not yet encrypted
    uint32_t Position; // reading: plain bytes delivered; writing: plain bytes taken so far, pending ones excluded
    bool WriteFailed;  // a data write failed: the file lacks data, so close must not make it look complete
    // Opened for writing by name: the data go to a working file that takes the name (replacing an old file) only
    // when it is complete.  Empty Target: written into a handle the caller owns and names.
    platform::TWorkingFile Work;
    std::string Target;
};

namespace {

constexpr size_t BlockAlign = 64;
constexpr uint64_t MaxDataSize = 0xFFFFFFFFu;

constexpr size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

void SetError(uint32_t *error, uint32_t code) {
    if (error) *error = code;
}

uint32_t ChunkSize(const TCryptDriver *driver) {
    const uint32_t block = driver->Info.BlockSize;
    return block * (driver->BufferSize / block);
}

uint64_t RoundToBlock(uint64_t n, uint32_t block) {
    return (n + block - 1) / block * block;
}

TCryptFile *AllocateFile(TCryptDriver *driver) {
    const size_t fixed = RoundUp(sizeof(TCryptFile), BlockAlign);
    const size_t context = RoundUp(driver->Info.ContextSize > 0 ? driver->Info.ContextSize : 1, BlockAlign);
    const size_t total = fixed + context + driver->BufferSize;
    void *block = ::operator new(total, std::align_val_t(BlockAlign), std::nothrow);
    if (!block) return nullptr;
    std::memset(block, 0, total);
    auto *file = new (block) TCryptFile{};
    file->Driver = driver;
    file->Context = static_cast<uint8_t *>(block) + fixed;
    file->Buffer = static_cast<uint8_t *>(block) + fixed + context;
    file->BlockBytes = total;
    return file;
}

// Overwrites the whole block (record, work context, buffer) and frees it.  The handle must be closed already.
void ReleaseFile(TCryptFile *file) {
    const size_t total = file->BlockBytes;
    file->~TCryptFile();
    explicit_bzero(static_cast<void *>(file), total);
    ::operator delete(static_cast<void *>(file), std::align_val_t(BlockAlign));
}

// The mode a file written by name gets: that of the regular file it replaces, else what a new file would get
// (0666 less the umask, read from /proc so that the process-wide umask is never changed).
unsigned ReplacementMode(const std::string &path) {
    platform::TEntryInfo info;
    if (platform::GetEntryInfo(path, info).Ok() && info.IsRegular) return info.Mode & 0777;
    unsigned mask = 022;
    platform::TFile status;
    if (platform::TFile::OpenRead("/proc/self/status", status, platform::OpenNoFlags).Ok()) {
        char text[4096];
        size_t got = 0;
        if (status.Read(text, sizeof text - 1, got).Ok()) {
            text[got] = '\0';
            if (const char *line = strstr(text, "\nUmask:"))
                mask = static_cast<unsigned>(strtoul(line + 7, nullptr, 8));
        }
    }
    return 0666 & ~mask;
}

// Reads exactly len bytes: 0, 11 on a failed read, 17 when the file ends first.
uint32_t ReadExact(platform::TFile &file, void *buffer, size_t len) {
    size_t got = 0;
    if (!file.Read(buffer, len, got)) return CRYPTFILE_ERR_IO;
    return got == len ? CRYPTFILE_OK : CRYPTFILE_ERR_TRUNCATED;
}

// The UTF-8 path of a UTF-16 name.  False for a name with an unpaired surrogate, which names no file we could create
// or find faithfully (converting it would silently change the name).
bool NameToPath(const char16_t *fileName, std::string &path) {
    const std::u16string_view name(fileName);
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF)
            ++i;
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    path = platform::Utf16ToUtf8(name);
    return true;
}

// Builds the driver key for this file's salt and password and creates the work context in the given mode with the
// data buffer as initialisation data.  Returns the driver's result (0, 2, 3, ...) or a negative value when memory
// ran out or the key would not fit the interface's 16-bit length.  The key is overwritten before returning.
int CreateContext(TCryptFile *file, const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength,
                  uint16_t mode) {
    TDriverKey key;
    const TDriverInfo &info = file->Driver->Info;
    if (!key.Build(info, salt, password, passwordLength)) return -CRYPTFILE_ERR_OUT_OF_MEMORY;
    if (key.Length() > 0xFFFF) return -CRYPTFILE_ERR_KEY_SETUP;
    const uint32_t result =
        file->Driver->CreateWorkContext(file->Context, key.Data(), static_cast<uint16_t>(key.Length()), mode,
                                        file->Buffer, FillRandomCallback, nullptr);
    key.Burn();
    return static_cast<int>(result);
}

TCryptFile *OpenReadingOn(platform::TFile &handle, const void *password, uint16_t passwordLength, TCryptDriver *driver,
                          uint32_t *error) {
    TCryptFileHeader header{};
    if (ReadExact(handle, &header, sizeof header) != CRYPTFILE_OK || header.Magic != CryptFileMagic) {
        SetError(error, CRYPTFILE_ERR_NOT_ENCRYPTED);
        return nullptr;
    }
    if ((header.Version >> 8) > (EngineFileVersion >> 8)) {
        SetError(error, CRYPTFILE_ERR_VERSION);
        return nullptr;
    }
    if ((header.DataSize >> 32) != 0) {
        SetError(error, CRYPTFILE_ERR_64BIT);
        return nullptr;
    }
    if (ComputeKeyCheck(header.Salt, password, passwordLength) != header.KeyCheck) {
        SetError(error, CRYPTFILE_ERR_WRONG_PASSWORD);
        return nullptr;
    }
    if (header.BlockSize != driver->Info.BlockSize || header.InitDataSize != driver->Info.InitDataSize) {
        SetError(error, CRYPTFILE_ERR_WRONG_DRIVER);
        return nullptr;
    }
    TCryptFile *file = AllocateFile(driver);
    if (!file) {
        SetError(error, CRYPTFILE_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    uint32_t code = CRYPTFILE_OK;
    if (header.HeaderSize > CryptFileHeaderSize)
        code = ReadExact(handle, file->Buffer, header.HeaderSize - CryptFileHeaderSize);
    if (code == CRYPTFILE_OK && header.InitDataSize > 0) code = ReadExact(handle, file->Buffer, header.InitDataSize);
    if (code == CRYPTFILE_OK) {
        const int result = CreateContext(file, header.Salt, password, passwordLength, ZEPH_MODE_DECRYPT);
        if (result < 0)
            code = static_cast<uint32_t>(-result);
        else if (result == ZEPH_KEY_SETUP_FAILED)
            code = CRYPTFILE_ERR_KEY_SETUP;
        // A weak key does not matter when the file already exists.
    }
    if (code != CRYPTFILE_OK) {
        ReleaseFile(file);
        SetError(error, code);
        return nullptr;
    }
    file->File = std::move(handle);
    file->DataSize = static_cast<uint32_t>(header.DataSize);
    file->Mode = CRYPTFILE_MODE_READ;
    file->Pending = 0;
    file->Position = 0;
    explicit_bzero(file->Buffer, driver->BufferSize);
    SetError(error, CRYPTFILE_OK);
    return file;
}

TCryptFile *OpenForReading(const char16_t *fileName, const void *password, uint16_t passwordLength,
                           TCryptDriver *driver, uint32_t *error) {
    std::string path;
    if (!NameToPath(fileName, path)) {
        SetError(error, CRYPTFILE_ERR_OPEN);
        return nullptr;
    }
    platform::TFile handle;
    const platform::TResult opened = platform::TFile::OpenRead(path, handle, platform::OpenSequential);
    if (!opened) {
        SetError(error, EngineOpenError(opened));
        return nullptr;
    }
    return OpenReadingOn(handle, password, passwordLength, driver, error);
}

// Opens for writing into handle, or, when handle is null, into a working file in the folder of the name.
TCryptFile *OpenForWriting(const char16_t *fileName, platform::TFile *handle, const void *password,
                           uint16_t passwordLength, TCryptDriver *driver, uint32_t *error) {
    TCryptFile *file = AllocateFile(driver);
    if (!file) {
        SetError(error, CRYPTFILE_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (!EnsureRandomPool()) {
        ReleaseFile(file);
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    FillRandom(file->Salt, SaltSize);
    file->KeyCheck = ComputeKeyCheck(file->Salt, password, passwordLength);
    const int result = CreateContext(file, file->Salt, password, passwordLength, ZEPH_MODE_ENCRYPT);
    uint32_t code = CRYPTFILE_OK;
    if (result < 0)
        code = static_cast<uint32_t>(-result);
    else if (result == ZEPH_KEY_SETUP_FAILED)
        code = CRYPTFILE_ERR_KEY_SETUP;
    else if (result == ZEPH_WEAK_KEY)
        code = CRYPTFILE_ERR_WEAK_KEY;
    if (code != CRYPTFILE_OK) {
        ReleaseFile(file);
        SetError(error, code);
        return nullptr;
    }
    if (handle != nullptr) {
        file->File = std::move(*handle);
    } else {
        std::string path;
        if (!NameToPath(fileName, path) || path.empty() || path.back() == '/') {
            ReleaseFile(file);
            SetError(error, CRYPTFILE_ERR_OPEN);
            return nullptr;
        }
        // A folder under the name cannot be replaced; a file another open holds is not replaced either.
        platform::TEntryInfo existing;
        if (platform::GetEntryInfo(path, existing).Ok() && existing.IsFolder) {
            ReleaseFile(file);
            SetError(error, CRYPTFILE_ERR_OPEN);
            return nullptr;
        }
        if (const platform::TResult held = platform::TFile::CheckReplaceable(path); !held) {
            ReleaseFile(file);
            SetError(error, EngineCreateError(held));
            return nullptr;
        }
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        platform::TResult created = platform::TWorkingFile::Create(folder, file->Work, platform::OpenSequential);
        if (created) created = file->Work.File().Duplicate(file->File);
        if (!created) {
            ReleaseFile(file);
            SetError(error, EngineCreateError(created));
            return nullptr;
        }
        file->Target = path;
    }
    const uint8_t zeroHeader[CryptFileHeaderSize] = {};
    platform::TResult written = file->File.Write(zeroHeader, sizeof zeroHeader);
    if (written && driver->Info.InitDataSize > 0) written = file->File.Write(file->Buffer, driver->Info.InitDataSize);
    if (!written) {
        file->File.Close();
        ReleaseFile(file);
        SetError(error, EngineWriteError(written));
        return nullptr;
    }
    file->DataSize = 0;
    file->Mode = CRYPTFILE_MODE_WRITE;
    file->Pending = 0;
    file->Position = 0;
    SetError(error, CRYPTFILE_OK);
    return file;
}

} // namespace

TEngineCode EngineOpenError(const platform::TResult &result) {
    switch (result.Class) {
    case platform::TErrorClass::NotFound:
        return EngineFileNotFound;
    case platform::TErrorClass::AccessDenied:
        return EngineAccessDenied;
    default:
        return EngineOpenFailed;
    }
}

TEngineCode EngineCreateError(const platform::TResult &result) {
    switch (result.Class) {
    case platform::TErrorClass::AccessDenied:
        return EngineAccessDenied;
    case platform::TErrorClass::WriteProtected:
        return EngineReadOnly;
    case platform::TErrorClass::DiskFull:
        return EngineDiskFull;
    default:
        return EngineOpenFailed;
    }
}

TEngineCode EngineWriteError(const platform::TResult &result) {
    return result.Class == platform::TErrorClass::DiskFull ? EngineDiskFull : EngineIoError;
}

extern "C" uint32_t CryptFile_GetVersion(void) {
    return EngineVersion;
}

extern "C" TCryptFile *CryptFile_Open(const char16_t *fileName, uint8_t mode, const void *password,
                                      uint16_t passwordLength, TCryptDriver *driver, uint32_t *error) {
    if ((mode != CRYPTFILE_MODE_READ && mode != CRYPTFILE_MODE_WRITE) || !fileName || !driver ||
        (!password && passwordLength > 0)) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    if (mode == CRYPTFILE_MODE_READ) return OpenForReading(fileName, password, passwordLength, driver, error);
    return OpenForWriting(fileName, nullptr, password, passwordLength, driver, error);
}

TCryptFile *CryptFileOpenHandle(platform::TFile &&handle, uint8_t mode, const void *password, uint16_t passwordLength,
                                TCryptDriver *driver, uint32_t *error) {
    if ((mode != CRYPTFILE_MODE_READ && mode != CRYPTFILE_MODE_WRITE) || !handle.IsOpen() || !driver ||
        (!password && passwordLength > 0)) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    platform::TFile taken = std::move(handle);
    if (mode == CRYPTFILE_MODE_READ) return OpenReadingOn(taken, password, passwordLength, driver, error);
    return OpenForWriting(nullptr, &taken, password, passwordLength, driver, error);
}

extern "C" uint32_t Cryptfile_Write(const void *source, uint32_t count, TCryptFile *file) {
    if (!file || file->Mode != CRYPTFILE_MODE_WRITE || (!source && count > 0)) return CRYPTFILE_ERR_INTERNAL;
    if (count == 0) return CRYPTFILE_OK;
    // After a failed write the stream has a hole: nothing more may be appended.
    if (file->WriteFailed) return CRYPTFILE_ERR_IO;
    if (uint64_t(file->Position) + file->Pending + count > MaxDataSize) return CRYPTFILE_ERR_64BIT;
    const TCryptDriver *driver = file->Driver;
    const uint32_t chunk = ChunkSize(driver);
    const auto *data = static_cast<const uint8_t *>(source);
    uint32_t left = count;
    while (uint64_t(file->Pending) + left >= chunk) {
        const uint32_t take = chunk - file->Pending;
        if (file->Pending == 0) {
            // Encrypt straight from the caller's bytes into the buffer: saves a copy.
            driver->EncryptBuffer(file->Context, data, file->Buffer, chunk);
        } else {
            std::memcpy(file->Buffer + file->Pending, data, take);
            driver->EncryptBuffer(file->Context, file->Buffer, file->Buffer, chunk);
        }
        data += take;
        left -= take;
        const platform::TResult written = file->File.Write(file->Buffer, chunk);
        if (!written) {
            file->WriteFailed = true;
            return EngineWriteError(written);
        }
        file->Pending = 0;
        file->Position += chunk;
    }
    std::memcpy(file->Buffer + file->Pending, data, left);
    file->Pending += left;
    return CRYPTFILE_OK;
}

extern "C" uint32_t CryptFile_Read(void *target, uint32_t count, TCryptFile *file, uint32_t *delivered) {
    if (delivered) *delivered = 0;
    if (!file || file->Mode != CRYPTFILE_MODE_READ || (!target && count > 0)) return CRYPTFILE_ERR_INTERNAL;
    if (count == 0) return CRYPTFILE_OK;
    if (file->Position >= file->DataSize) return CRYPTFILE_EOF;
    uint32_t result = CRYPTFILE_OK;
    const uint32_t remaining = file->DataSize - file->Position;
    if (count > remaining) {
        result = CRYPTFILE_EOF;
        count = remaining;
    }
    const TCryptDriver *driver = file->Driver;
    const uint32_t block = driver->Info.BlockSize;
    const uint32_t chunk = ChunkSize(driver);
    auto *out = static_cast<uint8_t *>(target);
    uint32_t done = 0;
    if (file->Pending > 0) {
        const uint32_t serve = std::min(file->Pending, count);
        std::memcpy(out, file->Buffer, serve);
        file->Pending -= serve;
        if (file->Pending > 0) std::memmove(file->Buffer, file->Buffer + serve, file->Pending);
        done = serve;
    }
    uint32_t code = CRYPTFILE_OK;
    while (code == CRYPTFILE_OK && count - done >= chunk) {
        code = ReadExact(file->File, file->Buffer, chunk);
        if (code == CRYPTFILE_OK) {
            driver->DecryptBuffer(file->Context, file->Buffer, out + done, chunk, nullptr);
            done += chunk;
        }
    }
    if (code == CRYPTFILE_OK && count > done) {
        const uint32_t rest = count - done;
        const uint32_t padded = static_cast<uint32_t>(RoundToBlock(rest, block));
        code = ReadExact(file->File, file->Buffer, padded);
        if (code == CRYPTFILE_OK) {
            driver->DecryptBuffer(file->Context, file->Buffer, file->Buffer, padded, nullptr);
            std::memcpy(out + done, file->Buffer, rest);
            std::memmove(file->Buffer, file->Buffer + rest, padded - rest);
            file->Pending = padded - rest;
            done += rest;
        }
    }
    file->Position += done;
    if (delivered) *delivered = done;
    return code != CRYPTFILE_OK ? code : result;
}

bool CryptFileCipherReady(const TCryptFile *file) {
    return file && file->Mode == CRYPTFILE_MODE_READ && file->Pending == 0 &&
           file->Position % file->Driver->Info.BlockSize == 0;
}

uint32_t CryptFileReadCipher(TCryptFile *file, void *target, uint32_t count) {
    if (!CryptFileCipherReady(file) || !target || count % file->Driver->Info.BlockSize != 0 ||
        count > file->DataSize - file->Position)
        return CRYPTFILE_ERR_INTERNAL;
    if (count == 0) return CRYPTFILE_OK;
    const uint32_t code = ReadExact(file->File, target, count);
    if (code == CRYPTFILE_OK) file->Position += count;
    return code;
}

void CryptFileDecryptCipher(TCryptFile *file, void *data, uint32_t count) {
    if (count > 0) file->Driver->DecryptBuffer(file->Context, data, data, count, nullptr);
}

extern "C" uint32_t CryptFile_Close(TCryptFile *file) {
    if (!file) return CRYPTFILE_ERR_INTERNAL;
    uint32_t code = CRYPTFILE_OK;
    if (file->Mode == CRYPTFILE_MODE_WRITE) {
        const TCryptDriver *driver = file->Driver;
        platform::TResult written;
        if (file->WriteFailed)
            written = platform::ResultFromErrno(EIO);
        else if (file->Pending > 0) {
            const uint32_t padded = static_cast<uint32_t>(RoundToBlock(file->Pending, driver->Info.BlockSize));
            std::memset(file->Buffer + file->Pending, 0, padded - file->Pending);
            file->Position += file->Pending;
            file->Pending = 0;
            driver->EncryptBuffer(file->Context, file->Buffer, file->Buffer, padded);
            written = file->File.Write(file->Buffer, padded);
        }
        if (written) {
            TCryptFileHeader header{};
            header.Magic = CryptFileMagic;
            header.HeaderSize = CryptFileHeaderSize;
            header.Version = EngineFileVersion;
            header.DataSize = file->Position;
            header.InitDataSize = driver->Info.InitDataSize;
            header.BlockSize = driver->Info.BlockSize;
            std::memcpy(header.Salt, file->Salt, SaltSize);
            header.KeyCheck = file->KeyCheck;
            written = file->File.Seek(0);
            if (written) written = file->File.Write(&header, sizeof header);
            // The caller typically renames the file into place and removes its source next: the data has to be
            // on the disk before that.
            if (written) written = file->File.Flush();
        }
        if (!written) code = CRYPTFILE_ERR_IO;
    }
    if (!file->File.Close() && code == CRYPTFILE_OK) code = CRYPTFILE_ERR_ERROR;
    if (file->Work.IsOpen()) {
        // Named only when complete: an old file under the name stays whole until then and is never written
        // through; a failed write leaves nothing behind.
        if (code == CRYPTFILE_OK) {
            file->Work.File().SetMode(ReplacementMode(file->Target));
            const platform::TResult named = file->Work.Commit(file->Target, true);
            if (!named)
                code = named.Class == platform::TErrorClass::AccessDenied ? CRYPTFILE_ERR_ACCESS_DENIED
                                                                          : CRYPTFILE_ERR_ERROR;
        }
        file->Work.Discard();
    }
    ReleaseFile(file);
    return code;
}

extern "C" void CryptFile_GetFileSize(TCryptFile *file, uint32_t *low, uint32_t *high) {
    if (low) *low = file ? file->DataSize : 0;
    if (high) *high = 0;
}

extern "C" uint32_t CryptFile_IsCryptFile(const char16_t *fileName, uint16_t *version) {
    if (!fileName) return CRYPTFILE_ERR_INTERNAL;
    std::string path;
    if (!NameToPath(fileName, path)) return CRYPTFILE_ERR_IO;
    platform::TFile handle;
    const platform::TResult opened = platform::TFile::OpenRead(path, handle, platform::OpenNoFlags);
    if (!opened)
        return opened.Class == platform::TErrorClass::NotFound ? CRYPTFILE_ERR_FILE_NOT_FOUND : CRYPTFILE_ERR_IO;
    TCryptFileHeader header{};
    const uint32_t code = ReadExact(handle, &header, sizeof header);
    handle.Close();
    if (code == CRYPTFILE_ERR_TRUNCATED) return CRYPTFILE_ERR_NOT_ENCRYPTED;
    if (code != CRYPTFILE_OK) return CRYPTFILE_ERR_ERROR;
    if (header.Magic != CryptFileMagic) return CRYPTFILE_ERR_NOT_ENCRYPTED;
    if (version) *version = header.Version;
    return CRYPTFILE_IS_CRYPTFILE;
}
