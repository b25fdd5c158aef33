// The crypt-file API: the outer layer of encrypted files read and written as byte streams.
#include "engine/engine.h"
#include "engine/extension.h"
#include "engine/integritytag.h"
#include "engine/keyhardening.h"
#include "engine/randompool.h"

#include "platform/bufferpool.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/helperthread.h"
#include "platform/spinwait.h"
#include "platform/utf.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string.h>
#include <system_error>
#include <thread>
#include <vector>

// Whole chunks of ciphertext written on a helper thread, in order, while the caller encrypts the next ones; a tagged
// file's ciphertext is hashed for its tag there too. Chunks go over one at a time, so that the caller waits for
// little more than one chunk at the end, and each side spins a little before it sleeps, so that the two threads
// seldom wake each other. The file's handle and tag are the helper's until Drain.
class TWriteBehind {
public:
    static constexpr uint32_t Slots = 16;
    static constexpr uint32_t ChunksPerSlot = 1;
    TWriteBehind() = default;
    TWriteBehind(const TWriteBehind &) = delete;
    TWriteBehind &operator=(const TWriteBehind &) = delete;
    ~TWriteBehind() {
        Stop();
        if (ring_) platform::GiveBlock(ring_, RingBytes(), 64);
    }

    bool Start(platform::TFile *file, TTagStream *tag, uint32_t chunk) {
        file_ = file;
        tag_ = tag;
        chunk_ = chunk;
        slotBytes_ = size_t(ChunksPerSlot) * chunk;
        ring_ = static_cast<uint8_t *>(platform::TBlockPool::OfThisThread()
                                           ? platform::TBlockPool::OfThisThread()->Take(RingBytes(), 64, false)
                                           : platform::TakeBlock(RingBytes(), 64));
        if (!ring_) return false;
        return writer_.Start(platform::THelperKind::WriteBehind, [this] { Run(); });
    }
    // Where the next chunk is encrypted to: waits for a free slot when the current one is full. Null once a write
    // has failed.
    uint8_t *Slot() {
        if (fill_ == 0) WaitFor([&] { return failure_.load() != 0 || queued_.load() < Slots; });
        if (failure_.load() != 0) return nullptr;
        return ring_ + size_t(next_ % Slots) * slotBytes_ + fill_;
    }
    // Adds the chunk Slot gave to its slot; a full slot goes to the writer.
    void Queue(uint32_t count) {
        fill_ += count;
        if (fill_ + count > slotBytes_) HandOver();
    }
    // Waits until every chunk is written: 0, or the first failure's code (9 or 11).
    uint32_t Drain() {
        if (fill_ > 0 && failure_.load() == 0) HandOver();
        WaitFor([&] { return failure_.load() != 0 || queued_.load() == 0; });
        return failure_.load();
    }
    uint32_t Failure() const { return failure_.load(); }

private:
    size_t RingBytes() const { return size_t(Slots) * slotBytes_; }
    // The caller's wait for the writer.
    template <class TReady> void WaitFor(TReady ready) {
        if (platform::SpinFor(platform::HandOverSpin, ready)) return;
        std::unique_lock<std::mutex> lock(lock_);
        callerSleeps_ = true;
        freed_.wait(lock, ready);
        callerSleeps_ = false;
    }
    void HandOver() {
        std::lock_guard<std::mutex> lock(lock_);
        counts_.push_back(fill_);
        fill_ = 0;
        ++next_;
        queued_.fetch_add(1);
        if (writerSleeps_) work_.notify_one();
    }
    void Run() {
        uint64_t written = 0;
        for (;;) {
            platform::SpinFor(platform::HandOverSpin, [&] { return stopping_.load() || queued_.load() > 0; });
            std::unique_lock<std::mutex> lock(lock_);
            writerSleeps_ = true;
            work_.wait(lock, [&] { return stopping_.load() || !counts_.empty(); });
            writerSleeps_ = false;
            if (stopping_.load()) return;
            const size_t count = counts_.front();
            counts_.pop_front();
            lock.unlock();
            const uint8_t *data = ring_ + size_t(written % Slots) * slotBytes_;
            // One write a chunk, as without the helper: the same writes reach the file.
            uint32_t code = 0;
            for (size_t done = 0; code == 0 && done < count; done += chunk_) {
                const size_t piece = std::min<size_t>(chunk_, count - done);
                const platform::TResult w = file_->Write(data + done, piece);
                if (!w) code = static_cast<uint32_t>(EngineWriteError(w));
            }
            if (code == 0 && tag_ && !tag_->Hash(data, count)) code = CRYPTFILE_ERR_IO;
            ++written;
            lock.lock();
            if (code != 0) failure_.store(code);
            queued_.fetch_sub(1);
            if (callerSleeps_) freed_.notify_one();
            if (code != 0) return;
        }
    }
    void Stop() {
        if (!writer_.Joinable()) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            stopping_.store(true);
        }
        work_.notify_all();
        writer_.Join();
    }

    platform::TFile *file_ = nullptr;
    TTagStream *tag_ = nullptr;
    size_t chunk_ = 0;
    size_t slotBytes_ = 0;
    uint8_t *ring_ = nullptr;
    platform::THelperTask writer_;
    std::mutex lock_;
    std::condition_variable work_, freed_;
    std::deque<size_t> counts_;       // the slots handed over, with their bytes
    std::atomic<uint32_t> queued_{0}; // handed over, not yet written
    std::atomic<uint32_t> failure_{0};
    std::atomic<bool> stopping_{false};
    bool writerSleeps_ = false, callerSleeps_ = false; // with the lock
    uint64_t next_ = 0;                                // the slot being filled (the caller's)
    size_t fill_ = 0;                                  // bytes in it
};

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
    uint32_t Pending;      // reading: decrypted bytes not yet delivered; writing: plain bytes not yet encrypted
    uint32_t Position;     // reading: plain bytes delivered; writing: plain bytes taken so far, pending ones excluded
    bool WriteFailed;      // a data write failed: the file lacks data, so close must not make it look complete
    uint32_t WriteFailure; // the code of that failure (9 or 11)
    // Writing with CryptFileWriteBehind: whole chunks of ciphertext go to the disk on a helper thread.
    std::unique_ptr<TWriteBehind> Behind;
    // Opened for writing by name: the data go to a working file that takes the name (replacing an old file) only
    // when it is complete.  Empty Target: written into a handle the caller owns and names.
    platform::TWorkingFile Work;
    std::string Target;
    // Opened with CryptFile_OpenEx: the extension area read, a tag checked or written.
    bool Extended;
    uint32_t Protection; // CRYPTFILE_PROT_*
    THardeningParams Hardening;
    std::unique_ptr<TTagStream> Tag; // a tagged file: its ciphertext goes through here
    std::vector<uint8_t> Area;       // writing: the extension area, its tag filled in at close
    size_t TagOffset;
    // Reading a tagged file: the stored tag and header, how much ciphertext there is and has been read, the first
    // failed read, and the verdict once given.
    uint8_t StoredTag[TagSize];
    TCryptFileHeader Header;
    uint64_t CipherTotal;
    uint64_t CipherRead;
    uint32_t ReadFailure;
    bool Finished;
    uint32_t Verdict;
};

namespace {

constexpr size_t BlockAlign = 64;
constexpr uint64_t MaxDataSize = 0xFFFFFFFFu;
constexpr uint32_t KnownOptions = CRYPTFILE_OPT_TAG | CRYPTFILE_OPT_HARDEN | CRYPTFILE_OPT_REQUIRE_TAG;

// How an open was asked for: the classic open (nothing of the extension area), or CryptFile_OpenEx with its flags.
struct TOpenSettings {
    bool Extended = false;
    uint32_t Flags = 0;
    TCryptHardening *Hardening = nullptr;
};

const TOpenSettings ClassicOpen{};

// False for options the engine cannot honour: a Size that does not cover Flags or exceeds the record, an unknown
// flag, or hardening without a context.
bool TakeOptions(const TCryptFileOptions *options, uint8_t mode, TOpenSettings &settings) {
    settings = TOpenSettings{};
    settings.Extended = true;
    if (!options) return true;
    constexpr size_t withFlags = offsetof(TCryptFileOptions, Flags) + sizeof options->Flags;
    constexpr size_t withHardening = offsetof(TCryptFileOptions, Hardening) + sizeof options->Hardening;
    if (options->Size < withFlags || options->Size > sizeof(TCryptFileOptions)) return false;
    settings.Flags = options->Flags;
    if (options->Size >= withHardening) settings.Hardening = options->Hardening;
    if (settings.Flags & ~KnownOptions) return false;
    return !(mode == CRYPTFILE_MODE_WRITE && (settings.Flags & CRYPTFILE_OPT_HARDEN) && !settings.Hardening);
}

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
    // The block of the file this thread closed last, where it fits: a run opens one file after another.
    void *block = platform::TakeBlock(total, BlockAlign);
    if (!block) return nullptr;
    auto *file = new (block) TCryptFile{};
    file->Driver = driver;
    file->Context = static_cast<uint8_t *>(block) + fixed;
    file->Buffer = static_cast<uint8_t *>(block) + fixed + context;
    file->BlockBytes = total;
    return file;
}

// Overwrites the whole block (record, work context, buffer) and gives it back.  The handle must be closed already.
void ReleaseFile(TCryptFile *file) {
    const size_t total = file->BlockBytes;
    file->~TCryptFile();
    explicit_bzero(static_cast<void *>(file), total);
    platform::GiveBlock(static_cast<void *>(file), total, BlockAlign);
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

// The header and extension area of a file to read, checked as far as they can be without a password: 0, or 14, 16,
// 20, 11 or 17 (the area could not be read) or 24.  The area is read only for an open that uses it.
uint32_t ReadHeaderAndArea(platform::TFile &handle, bool withArea, TCryptFileHeader &header, std::vector<uint8_t> &area,
                           TExtensionInfo &ext) {
    if (ReadExact(handle, &header, sizeof header) != CRYPTFILE_OK || header.Magic != CryptFileMagic)
        return CRYPTFILE_ERR_NOT_ENCRYPTED;
    if ((header.Version >> 8) > (EngineFileVersion >> 8)) return CRYPTFILE_ERR_VERSION;
    if ((header.DataSize >> 32) != 0) return CRYPTFILE_ERR_64BIT;
    if (!withArea) return CRYPTFILE_OK;
    // The classic reader takes a HeaderSize below 35 as 35; none was ever written, and here it would hide an area.
    if (header.HeaderSize < CryptFileHeaderSize) return CRYPTFILE_ERR_EXTENSION;
    if (header.HeaderSize == CryptFileHeaderSize) return CRYPTFILE_OK;
    area.resize(header.HeaderSize - CryptFileHeaderSize);
    if (const uint32_t code = ReadExact(handle, area.data(), area.size())) return code;
    return ParseExtensionArea(area.data(), area.size(), ext);
}

// P' of a hardened file, through the context's cache when there is one.
uint32_t DeriveFor(const TExtensionInfo &ext, const void *password, uint16_t passwordLength, TCryptHardening *hardening,
                   uint8_t derived[DerivedPasswordSize]) {
    return hardening ? hardening->Derive(password, passwordLength, ext.HardeningSalt, ext.Hardening, derived)
                     : DeriveHardenedPassword(password, passwordLength, ext.HardeningSalt, ext.Hardening, derived);
}

// Keys the tag of a new or opened file and takes in what precedes the ciphertext.  0 or 4.
uint32_t StartTag(TCryptFile *file, const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength,
                  const std::vector<uint8_t> &area, size_t tagOffset, const uint8_t *initData) {
    file->Tag.reset(new (std::nothrow) TTagStream);
    if (!file->Tag) return CRYPTFILE_ERR_OUT_OF_MEMORY;
    std::vector<uint8_t> zeroed = area;
    std::memset(zeroed.data() + tagOffset, 0, TagSize);
    file->Tag->AddClear(zeroed.data(), zeroed.size());
    file->Tag->AddClear(initData, file->Driver->Info.InitDataSize);
    uint8_t key[32];
    const bool keyed = TagKey(salt, password, passwordLength, key) && file->Tag->Start(key);
    explicit_bzero(key, sizeof key);
    return keyed ? CRYPTFILE_OK : CRYPTFILE_ERR_OUT_OF_MEMORY;
}

TCryptFile *OpenReadingOn(platform::TFile &handle, const void *password, uint16_t passwordLength, TCryptDriver *driver,
                          const TOpenSettings &settings, uint32_t *error) {
    TCryptFileHeader header{};
    std::vector<uint8_t> area;
    TExtensionInfo ext;
    uint32_t code = ReadHeaderAndArea(handle, settings.Extended, header, area, ext);
    if (code == CRYPTFILE_OK && ext.Hardened && !ext.Tagged) code = CRYPTFILE_ERR_CHANGED; // the tag was stripped
    if (code == CRYPTFILE_OK && !ext.Tagged && (settings.Flags & CRYPTFILE_OPT_REQUIRE_TAG))
        code = CRYPTFILE_ERR_UNTAGGED;
    // A hardened file's key check and keys come from P', never from the typed password.
    uint8_t derived[DerivedPasswordSize] = {};
    const void *key = password;
    uint16_t keyLength = passwordLength;
    if (code == CRYPTFILE_OK && ext.Hardened) {
        code = DeriveFor(ext, password, passwordLength, settings.Hardening, derived);
        key = derived;
        keyLength = DerivedPasswordSize;
    }
    auto fail = [&](uint32_t failure) -> TCryptFile * {
        explicit_bzero(derived, sizeof derived);
        SetError(error, failure);
        return nullptr;
    };
    if (code != CRYPTFILE_OK) return fail(code);
    if (ComputeKeyCheck(header.Salt, key, keyLength) != header.KeyCheck) return fail(CRYPTFILE_ERR_WRONG_PASSWORD);
    if (header.BlockSize != driver->Info.BlockSize || header.InitDataSize != driver->Info.InitDataSize)
        return fail(CRYPTFILE_ERR_WRONG_DRIVER);
    TCryptFile *file = AllocateFile(driver);
    if (!file) return fail(CRYPTFILE_ERR_OUT_OF_MEMORY);
    // The classic open skips the extra bytes unread.
    if (!settings.Extended && header.HeaderSize > CryptFileHeaderSize)
        code = ReadExact(handle, file->Buffer, header.HeaderSize - CryptFileHeaderSize);
    if (code == CRYPTFILE_OK && header.InitDataSize > 0) code = ReadExact(handle, file->Buffer, header.InitDataSize);
    if (code == CRYPTFILE_OK && ext.Tagged)
        code = StartTag(file, header.Salt, key, keyLength, area, ext.TagOffset, file->Buffer);
    if (code == CRYPTFILE_OK) {
        const int result = CreateContext(file, header.Salt, key, keyLength, ZEPH_MODE_DECRYPT);
        if (result < 0)
            code = static_cast<uint32_t>(-result);
        else if (result == ZEPH_KEY_SETUP_FAILED)
            code = CRYPTFILE_ERR_KEY_SETUP;
        // A weak key does not matter when the file already exists.
    }
    if (code != CRYPTFILE_OK) {
        ReleaseFile(file);
        return fail(code);
    }
    explicit_bzero(derived, sizeof derived);
    file->File = std::move(handle);
    file->DataSize = static_cast<uint32_t>(header.DataSize);
    file->Mode = CRYPTFILE_MODE_READ;
    file->Pending = 0;
    file->Position = 0;
    file->Extended = settings.Extended;
    file->Protection = (ext.Tagged ? CRYPTFILE_PROT_TAGGED : 0) | (ext.Hardened ? CRYPTFILE_PROT_HARDENED : 0) |
                       (!area.empty() && !ext.Ours ? CRYPTFILE_PROT_FOREIGN : 0);
    file->Hardening = ext.Hardening;
    std::memcpy(file->StoredTag, ext.Tag, TagSize);
    file->Header = header;
    file->CipherTotal = RoundToBlock(header.DataSize, header.BlockSize);
    explicit_bzero(file->Buffer, driver->BufferSize);
    SetError(error, CRYPTFILE_OK);
    return file;
}

TCryptFile *OpenForReading(const char16_t *fileName, const void *password, uint16_t passwordLength,
                           TCryptDriver *driver, const TOpenSettings &settings, uint32_t *error) {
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
    return OpenReadingOn(handle, password, passwordLength, driver, settings, error);
}

// Opens for writing into handle, or, when handle is null, into a working file in the folder of the name.
TCryptFile *OpenForWriting(const char16_t *fileName, platform::TFile *handle, const void *password,
                           uint16_t passwordLength, TCryptDriver *driver, const TOpenSettings &settings,
                           uint32_t *error) {
    const bool hardened = (settings.Flags & CRYPTFILE_OPT_HARDEN) != 0;
    const bool tagged = hardened || (settings.Flags & CRYPTFILE_OPT_TAG) != 0;
    // A hardened file is keyed by P' alone; the run's context derives it once for all its files.
    uint8_t derived[DerivedPasswordSize] = {};
    const void *key = password;
    uint16_t keyLength = passwordLength;
    if (hardened) {
        TCryptHardening &hardening = *settings.Hardening;
        if (const uint32_t code =
                hardening.Derive(password, passwordLength, hardening.Salt(), hardening.Params(), derived)) {
            SetError(error, code);
            return nullptr;
        }
        key = derived;
        keyLength = DerivedPasswordSize;
    }
    struct TBurn {
        uint8_t *Bytes;
        ~TBurn() { explicit_bzero(Bytes, DerivedPasswordSize); }
    } burn{derived};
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
    file->KeyCheck = ComputeKeyCheck(file->Salt, key, keyLength);
    const int result = CreateContext(file, file->Salt, key, keyLength, ZEPH_MODE_ENCRYPT);
    uint32_t code = CRYPTFILE_OK;
    if (result < 0)
        code = static_cast<uint32_t>(-result);
    else if (result == ZEPH_KEY_SETUP_FAILED)
        code = CRYPTFILE_ERR_KEY_SETUP;
    else if (result == ZEPH_WEAK_KEY)
        code = CRYPTFILE_ERR_WEAK_KEY;
    if (code == CRYPTFILE_OK && tagged) {
        const TCryptHardening *hardening = hardened ? settings.Hardening : nullptr;
        file->Area = BuildExtensionArea(hardening ? &hardening->Params() : nullptr,
                                        hardening ? hardening->Salt() : nullptr, file->TagOffset);
        code = StartTag(file, file->Salt, key, keyLength, file->Area, file->TagOffset, file->Buffer);
        file->Protection = CRYPTFILE_PROT_TAGGED | (hardened ? CRYPTFILE_PROT_HARDENED : 0);
        if (hardened) file->Hardening = settings.Hardening->Params();
    }
    if (code != CRYPTFILE_OK) {
        ReleaseFile(file);
        SetError(error, code);
        return nullptr;
    }
    file->Extended = settings.Extended;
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
    // Zeros where header and extension area go: until the close writes them the file is not recognised.
    const std::vector<uint8_t> zeroHeader(CryptFileHeaderSize + file->Area.size(), 0);
    platform::TResult written = file->File.Write(zeroHeader.data(), zeroHeader.size());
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

namespace {

bool OpenArgumentsValid(uint8_t mode, const void *password, uint16_t passwordLength, TCryptDriver *driver) {
    return (mode == CRYPTFILE_MODE_READ || mode == CRYPTFILE_MODE_WRITE) && driver && (password || passwordLength == 0);
}

TCryptFile *OpenByName(const char16_t *fileName, uint8_t mode, const void *password, uint16_t passwordLength,
                       TCryptDriver *driver, const TOpenSettings &settings, uint32_t *error) {
    if (mode == CRYPTFILE_MODE_READ) return OpenForReading(fileName, password, passwordLength, driver, settings, error);
    return OpenForWriting(fileName, nullptr, password, passwordLength, driver, settings, error);
}

TCryptFile *OpenOnHandle(platform::TFile &&handle, uint8_t mode, const void *password, uint16_t passwordLength,
                         TCryptDriver *driver, const TOpenSettings &settings, uint32_t *error) {
    platform::TFile taken = std::move(handle);
    if (mode == CRYPTFILE_MODE_READ) return OpenReadingOn(taken, password, passwordLength, driver, settings, error);
    return OpenForWriting(nullptr, &taken, password, passwordLength, driver, settings, error);
}

// Reads count bytes of ciphertext into target: through the tag stream of a tagged file (0, 11 or 17; a failure is
// kept for the verdict).
uint32_t ReadCiphertext(TCryptFile *file, uint8_t *target, uint32_t count) {
    const uint32_t code = ReadExact(file->File, target, count);
    if (code != CRYPTFILE_OK && file->ReadFailure == CRYPTFILE_OK) file->ReadFailure = code;
    if (code == CRYPTFILE_OK) file->CipherRead += count;
    return code;
}

// Where the next count bytes of ciphertext go: the tag stream's own buffer for a tagged file (handed in with
// CommitCipher once used), else fallback.
uint8_t *CipherRoom(TCryptFile *file, uint32_t count, uint8_t *fallback) {
    if (!file->Tag) return fallback;
    return file->Tag->Reserve(count);
}

void CommitCipher(TCryptFile *file, uint32_t count) {
    if (file->Tag) file->Tag->Commit(count);
}

} // namespace

extern "C" TCryptFile *CryptFile_Open(const char16_t *fileName, uint8_t mode, const void *password,
                                      uint16_t passwordLength, TCryptDriver *driver, uint32_t *error) {
    if (!OpenArgumentsValid(mode, password, passwordLength, driver) || !fileName) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    return OpenByName(fileName, mode, password, passwordLength, driver, ClassicOpen, error);
}

extern "C" TCryptFile *CryptFile_OpenEx(const char16_t *fileName, uint8_t mode, const void *password,
                                        uint16_t passwordLength, TCryptDriver *driver, const TCryptFileOptions *options,
                                        uint32_t *error) {
    TOpenSettings settings;
    if (!OpenArgumentsValid(mode, password, passwordLength, driver) || !fileName ||
        !TakeOptions(options, mode, settings)) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    return OpenByName(fileName, mode, password, passwordLength, driver, settings, error);
}

TCryptFile *CryptFileOpenHandle(platform::TFile &&handle, uint8_t mode, const void *password, uint16_t passwordLength,
                                TCryptDriver *driver, uint32_t *error) {
    if (!OpenArgumentsValid(mode, password, passwordLength, driver) || !handle.IsOpen()) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    return OpenOnHandle(std::move(handle), mode, password, passwordLength, driver, ClassicOpen, error);
}

TCryptFile *CryptFileOpenHandleEx(platform::TFile &&handle, uint8_t mode, const void *password, uint16_t passwordLength,
                                  TCryptDriver *driver, const TCryptFileOptions *options, uint32_t *error) {
    TOpenSettings settings;
    if (!OpenArgumentsValid(mode, password, passwordLength, driver) || !handle.IsOpen() ||
        !TakeOptions(options, mode, settings)) {
        SetError(error, CRYPTFILE_ERR_INTERNAL);
        return nullptr;
    }
    return OpenOnHandle(std::move(handle), mode, password, passwordLength, driver, settings, error);
}

extern "C" uint32_t Cryptfile_Write(const void *source, uint32_t count, TCryptFile *file) {
    if (!file || file->Mode != CRYPTFILE_MODE_WRITE || (!source && count > 0)) return CRYPTFILE_ERR_INTERNAL;
    if (count == 0) return CRYPTFILE_OK;
    // After a failed write the stream has a hole: nothing more may be appended. A write behind that failed is
    // told by its own code once.
    if (file->WriteFailed) return CRYPTFILE_ERR_IO;
    if (file->Behind) {
        if (const uint32_t failure = file->Behind->Failure()) {
            file->WriteFailed = true;
            file->WriteFailure = failure;
            return failure;
        }
    }
    if (uint64_t(file->Position) + file->Pending + count > MaxDataSize) return CRYPTFILE_ERR_64BIT;
    const TCryptDriver *driver = file->Driver;
    const uint32_t chunk = ChunkSize(driver);
    const auto *data = static_cast<const uint8_t *>(source);
    uint32_t left = count;
    while (uint64_t(file->Pending) + left >= chunk) {
        const uint32_t take = chunk - file->Pending;
        // A tagged file's ciphertext is encrypted straight into the tag stream, which hashes it from there; written
        // behind, into the writer's next slot.
        uint8_t *cipher = file->Behind ? file->Behind->Slot() : CipherRoom(file, chunk, file->Buffer);
        if (!cipher) {
            file->WriteFailed = true;
            file->WriteFailure = file->Behind ? file->Behind->Failure() : 0;
            return file->WriteFailure ? file->WriteFailure : CRYPTFILE_ERR_IO;
        }
        if (file->Pending == 0) {
            // Encrypt straight from the caller's bytes: saves a copy.
            driver->EncryptBuffer(file->Context, data, cipher, chunk);
        } else {
            std::memcpy(file->Buffer + file->Pending, data, take);
            driver->EncryptBuffer(file->Context, file->Buffer, cipher, chunk);
        }
        data += take;
        left -= take;
        if (file->Behind) {
            file->Behind->Queue(chunk);
        } else {
            const platform::TResult written = file->File.Write(cipher, chunk);
            if (!written) {
                file->WriteFailed = true;
                file->WriteFailure = static_cast<uint32_t>(EngineWriteError(written));
                return file->WriteFailure;
            }
            CommitCipher(file, chunk);
        }
        file->Pending = 0;
        file->Position += chunk;
    }
    std::memcpy(file->Buffer + file->Pending, data, left);
    file->Pending += left;
    return CRYPTFILE_OK;
}

bool CryptFileWriteBehind(TCryptFile *file) {
    if (!file || file->Mode != CRYPTFILE_MODE_WRITE || file->WriteFailed || file->Behind) return false;
    auto behind = std::unique_ptr<TWriteBehind>(new (std::nothrow) TWriteBehind);
    if (!behind || !behind->Start(&file->File, file->Tag.get(), ChunkSize(file->Driver))) return false;
    file->Behind = std::move(behind);
    return true;
}

void CryptFileHashHere(TCryptFile *file) {
    if (file && file->Mode == CRYPTFILE_MODE_WRITE && file->Tag && !file->Behind) file->Tag->Hash(nullptr, 0);
}

uint32_t CryptFileDrain(TCryptFile *file) {
    if (!file || file->Mode != CRYPTFILE_MODE_WRITE) return CRYPTFILE_ERR_INTERNAL;
    if (file->Behind) {
        const uint32_t failure = file->Behind->Drain();
        file->Behind.reset(); // the handle and the tag are this thread's again
        if (failure != 0 && !file->WriteFailed) {
            file->WriteFailed = true;
            file->WriteFailure = failure;
        }
    }
    return file->WriteFailed ? (file->WriteFailure ? file->WriteFailure : CRYPTFILE_ERR_IO) : CRYPTFILE_OK;
}

extern "C" uint32_t CryptFile_Read(void *target, uint32_t count, TCryptFile *file, uint32_t *delivered) {
    if (delivered) *delivered = 0;
    if (!file || file->Mode != CRYPTFILE_MODE_READ || file->Finished || (!target && count > 0))
        return CRYPTFILE_ERR_INTERNAL;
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
        uint8_t *cipher = CipherRoom(file, chunk, file->Buffer);
        code = cipher ? ReadCiphertext(file, cipher, chunk) : CRYPTFILE_ERR_IO;
        if (code == CRYPTFILE_OK) {
            driver->DecryptBuffer(file->Context, cipher, out + done, chunk, nullptr);
            CommitCipher(file, chunk);
            done += chunk;
        }
    }
    if (code == CRYPTFILE_OK && count > done) {
        const uint32_t rest = count - done;
        const uint32_t padded = static_cast<uint32_t>(RoundToBlock(rest, block));
        uint8_t *cipher = CipherRoom(file, padded, file->Buffer);
        code = cipher ? ReadCiphertext(file, cipher, padded) : CRYPTFILE_ERR_IO;
        if (code == CRYPTFILE_OK) {
            driver->DecryptBuffer(file->Context, cipher, file->Buffer, padded, nullptr);
            CommitCipher(file, padded);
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
    return file && file->Mode == CRYPTFILE_MODE_READ && !file->Finished && file->Pending == 0 &&
           file->Position % file->Driver->Info.BlockSize == 0;
}

uint32_t CryptFileReadCipher(TCryptFile *file, void *target, uint32_t count) {
    if (!CryptFileCipherReady(file) || !target || count % file->Driver->Info.BlockSize != 0 ||
        count > file->DataSize - file->Position)
        return CRYPTFILE_ERR_INTERNAL;
    if (count == 0) return CRYPTFILE_OK;
    uint32_t code = CRYPTFILE_OK;
    if (!file->Tag) {
        code = ReadCiphertext(file, static_cast<uint8_t *>(target), count);
    } else if (uint8_t *cipher = count <= TTagStream::MaxPiece ? file->Tag->Reserve(count) : nullptr) {
        // Read into the tag's buffer, hashed there by its helpers and decrypted from there into target: no copy.
        code = ReadCiphertext(file, cipher, count);
        if (code == CRYPTFILE_OK) file->Tag->CommitHeld(count, target);
    } else {
        // Longer than a buffer takes: the tag gets a copy.
        code = ReadCiphertext(file, static_cast<uint8_t *>(target), count);
        if (code == CRYPTFILE_OK && !file->Tag->Feed(target, count)) code = CRYPTFILE_ERR_IO;
        if (code == CRYPTFILE_OK) file->Tag->KeepInPlace(target, count);
    }
    if (code == CRYPTFILE_OK) file->Position += count;
    return code;
}

void CryptFileDecryptCipher(TCryptFile *file, void *data, uint32_t count) {
    if (count == 0) return;
    TTagStream::THeld held;
    if (file->Tag && file->Tag->TakeHeld(data, count, held)) {
        file->Driver->DecryptBuffer(file->Context, held.Data, data, count, nullptr);
        file->Tag->Release(held);
        return;
    }
    file->Driver->DecryptBuffer(file->Context, data, data, count, nullptr);
}

extern "C" uint32_t CryptFile_Close(TCryptFile *file) {
    return CryptFileClose(file, true);
}

uint32_t CryptFileClose(TCryptFile *file, bool flush) {
    if (!file) return CRYPTFILE_ERR_INTERNAL;
    uint32_t code = CRYPTFILE_OK;
    if (file->Mode == CRYPTFILE_MODE_WRITE) {
        CryptFileDrain(file);
        const TCryptDriver *driver = file->Driver;
        platform::TResult written;
        if (file->WriteFailed)
            written = platform::ResultFromErrno(EIO);
        else if (file->Pending > 0) {
            const uint32_t padded = static_cast<uint32_t>(RoundToBlock(file->Pending, driver->Info.BlockSize));
            std::memset(file->Buffer + file->Pending, 0, padded - file->Pending);
            file->Position += file->Pending;
            file->Pending = 0;
            uint8_t *cipher = CipherRoom(file, padded, file->Buffer);
            if (!cipher) {
                written = platform::ResultFromErrno(ENOMEM);
            } else {
                driver->EncryptBuffer(file->Context, file->Buffer, cipher, padded);
                written = file->File.Write(cipher, padded);
                if (written) CommitCipher(file, padded);
            }
        }
        if (written) {
            TCryptFileHeader header{};
            header.Magic = CryptFileMagic;
            header.HeaderSize = static_cast<uint16_t>(CryptFileHeaderSize + file->Area.size());
            header.Version = EngineFileVersion;
            header.DataSize = file->Position;
            header.InitDataSize = driver->Info.InitDataSize;
            header.BlockSize = driver->Info.BlockSize;
            std::memcpy(header.Salt, file->Salt, SaltSize);
            header.KeyCheck = file->KeyCheck;
            std::vector<uint8_t> front(reinterpret_cast<const uint8_t *>(&header),
                                       reinterpret_cast<const uint8_t *>(&header) + sizeof header);
            if (file->Tag) {
                if (!file->Tag->Finish(&header, sizeof header, file->Area.data() + file->TagOffset))
                    written = platform::ResultFromErrno(ENOMEM);
                front.insert(front.end(), file->Area.begin(), file->Area.end());
            }
            if (written) written = file->File.Seek(0);
            if (written) written = file->File.Write(front.data(), front.size());
            // The caller typically renames the file into place and removes its source next: the data has to be
            // on the disk before that, unless the caller syncs many files at once.
            if (written && flush) written = file->File.Flush();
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

extern "C" uint32_t CryptFile_Finish(TCryptFile *file) {
    if (!file || file->Mode != CRYPTFILE_MODE_READ || !file->Extended) return CRYPTFILE_ERR_INTERNAL;
    if (file->Finished) return file->Verdict;
    file->Finished = true;
    uint32_t verdict = file->ReadFailure;
    if (verdict == CRYPTFILE_OK && file->Tag) {
        // The ciphertext the caller left unread, then the end of the file, which must come right after it.
        while (verdict == CRYPTFILE_OK && file->CipherRead < file->CipherTotal) {
            const uint32_t piece =
                static_cast<uint32_t>(std::min<uint64_t>(TTagStream::MaxPiece, file->CipherTotal - file->CipherRead));
            uint8_t *cipher = file->Tag->Reserve(piece);
            verdict = cipher ? ReadCiphertext(file, cipher, piece) : CRYPTFILE_ERR_OUT_OF_MEMORY;
            if (verdict == CRYPTFILE_OK) file->Tag->Commit(piece);
        }
        uint8_t beyond = 0;
        size_t got = 0;
        if (verdict == CRYPTFILE_OK && !file->File.Read(&beyond, 1, got)) verdict = CRYPTFILE_ERR_IO;
        if (verdict == CRYPTFILE_OK && got > 0) verdict = CRYPTFILE_ERR_CHANGED;
        uint8_t computed[TagSize];
        if (verdict == CRYPTFILE_OK && !file->Tag->Finish(&file->Header, sizeof file->Header, computed))
            verdict = file->Tag->Misused() ? CRYPTFILE_ERR_INTERNAL : CRYPTFILE_ERR_OUT_OF_MEMORY;
        if (verdict == CRYPTFILE_OK && CRYPTO_memcmp(computed, file->StoredTag, TagSize) != 0)
            verdict = CRYPTFILE_ERR_CHANGED;
        explicit_bzero(computed, sizeof computed);
    }
    file->Verdict = verdict;
    return verdict;
}

extern "C" uint32_t CryptFile_GetProtection(TCryptFile *file, TCryptFileProtection *protection) {
    if (!file || !protection || protection->Size != sizeof(TCryptFileProtection)) return CRYPTFILE_ERR_INTERNAL;
    protection->Flags = file->Protection;
    protection->Hardening = TCryptHardeningParams{sizeof(TCryptHardeningParams), file->Hardening.MemoryKiB,
                                                  file->Hardening.Passes, file->Hardening.Lanes};
    return CRYPTFILE_OK;
}

uint32_t CryptFileDerivePassword(platform::TFile &handle, const void *password, uint16_t passwordLength,
                                 TCryptHardening *hardening, uint8_t derived[DerivedPasswordSize]) {
    TCryptFileHeader header{};
    std::vector<uint8_t> area;
    TExtensionInfo ext;
    uint32_t code = ReadHeaderAndArea(handle, true, header, area, ext);
    if (code == CRYPTFILE_OK && !ext.Hardened) code = CRYPTFILE_ERR_NOT_HARDENED;
    if (code == CRYPTFILE_OK) code = DeriveFor(ext, password, passwordLength, hardening, derived);
    if (code == CRYPTFILE_OK && ComputeKeyCheck(header.Salt, derived, DerivedPasswordSize) != header.KeyCheck)
        code = CRYPTFILE_ERR_WRONG_PASSWORD;
    if (code != CRYPTFILE_OK) explicit_bzero(derived, DerivedPasswordSize);
    return code;
}

extern "C" uint32_t CryptFile_DerivePassword(const char16_t *fileName, const void *password, uint16_t passwordLength,
                                             TCryptHardening *hardening, uint8_t derived[32]) {
    if (!fileName || !derived || (!password && passwordLength > 0)) return CRYPTFILE_ERR_INTERNAL;
    std::string path;
    if (!NameToPath(fileName, path)) return CRYPTFILE_ERR_OPEN;
    platform::TFile handle;
    const platform::TResult opened = platform::TFile::OpenRead(path, handle, platform::OpenNoFlags);
    if (!opened) return EngineOpenError(opened);
    return CryptFileDerivePassword(handle, password, passwordLength, hardening, derived);
}

extern "C" TCryptHardening *CryptFile_CreateHardening(const TCryptHardeningParams *params, uint32_t *error) {
    THardeningParams chosen = DefaultHardening;
    if (params) {
        if (params->Size != sizeof(TCryptHardeningParams)) {
            SetError(error, CRYPTFILE_ERR_INTERNAL);
            return nullptr;
        }
        chosen = THardeningParams{params->MemoryKiB, params->Passes, params->Lanes};
    }
    TCryptHardening *hardening = nullptr;
    SetError(error, TCryptHardening::Create(chosen, hardening));
    return hardening;
}

extern "C" void CryptFile_DestroyHardening(TCryptHardening *hardening) {
    delete hardening;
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
