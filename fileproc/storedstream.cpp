#include "fileproc/storedstream.h"

#include "engine/cryptinfo.h"
#include "engine/engine.h"
#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "fileproc/runhardening.h"
#include "platform/byteorder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t ChunkSize = LzssChunkSize; // the stream's data are read in chunks of 32 KiB

// Reads exactly count bytes from the crypt stream: 0, or 11, or 17 when the stream ends early.
TEngineCode ReadExactly(TCryptFile *file, void *target, uint32_t count) {
    if (count == 0) return EngineOk;
    uint32_t got = 0;
    uint32_t r = CryptFile_Read(target, count, file, &got);
    if (r == EngineIoError) return EngineIoError;
    if ((r != 0 && r != EngineEndOfData) || got < count) return EngineTruncated;
    return EngineOk;
}

} // namespace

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
class TStoredStreamReader::TChunkReader {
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


TStoredStreamReader::TStoredStreamReader() = default;

TStoredStreamReader::~TStoredStreamReader() {
    Close();
}

TEngineCode TStoredStreamReader::Open(platform::TFile &&handle, std::span<const uint8_t> password, TCryptDriver *driver,
                                      const TCryptProtection &protection, const TProgressFunc &progress) {
    Close();
    if (driver == nullptr || password.size() > 0xFFFF) return EngineInternal;
    // A hardened file's derivation is made ahead, off this thread, so that a caller that shows progress goes on
    // showing it; the open then finds it in the run's cache.
    if (protection.Hardening != nullptr) {
        TCryptFileFacts facts;
        const bool read = CryptFileReadFactsOf(handle, facts) == CRYPTFILE_IS_CRYPTFILE;
        if (!handle.Seek(0)) return EngineIoError;
        // (A hardened file without its tag is refused before any derivation.)
        if (read && facts.ExtensionCode == 0 && facts.Extension.Hardened && facts.Extension.Tagged) {
            const TEngineCode r = protection.Hardening->Prepare(password, facts.Extension.HardeningSalt,
                                                                facts.Extension.Hardening, progress);
            // A refusal of the parameters or a lack of memory is the open's to report, in its order of checks.
            if (r == FileErrUserBreak) return r;
        }
    }
    TCryptFileOptions options{sizeof(TCryptFileOptions), protection.RequireTag ? CRYPTFILE_OPT_REQUIRE_TAG : 0u,
                              protection.Hardening ? protection.Hardening->Context() : nullptr};
    uint32_t error = 0;
    File_ = CryptFileOpenHandleEx(std::move(handle), CRYPTFILE_MODE_READ, password.data(),
                                  static_cast<uint16_t>(password.size()), driver, &options, &error);
    if (File_ == nullptr) return EngineCodeOf(error);
    Driver_ = driver;
    TCryptFileProtection carried{sizeof(TCryptFileProtection), 0, {}};
    CryptFile_GetProtection(File_, &carried);
    Tagged_ = (carried.Flags & CRYPTFILE_PROT_TAGGED) != 0;
    Hardened_ = (carried.Flags & CRYPTFILE_PROT_HARDENED) != 0;
    uint32_t low = 0, high = 0;
    CryptFile_GetFileSize(File_, &low, &high);
    StreamLength_ = low;
    return EngineOk;
}

TEngineCode TStoredStreamReader::OpenPath(const std::string &path, std::span<const uint8_t> password,
                                          TCryptDriver *driver, const TCryptProtection &protection,
                                          const TProgressFunc &progress) {
    platform::TFile handle;
    if (platform::TResult r = platform::TFile::OpenRead(path, handle, platform::OpenSequential); !r)
        return EngineOpenError(r);
    return Open(std::move(handle), password, driver, protection, progress);
}

TEngineCode TStoredStreamReader::ReadHeader() {
    if (File_ == nullptr) return EngineInternal;
    if (StreamLength_ < StoredHeaderSize) return EngineTruncated;
    uint8_t bytes[StoredHeaderSize];
    if (TEngineCode r = ReadExactly(File_, bytes, StoredHeaderSize)) return r;
    Header_ = ParseStoredHeader(bytes);
    if (Header_.Magic != StoredMagic) return FileErrUnrecognized;
    if (Header_.Version == 0 || Header_.HeaderSize < StoredHeaderSize) return FileErrUnsupportedFormat;
    StoredLength_ = PlainSize();
    if (Compressed()) {
        const uint64_t around = uint64_t(Header_.HeaderSize) + 2 * uint64_t(Header_.NameLength) + 4;
        if (StreamLength_ < around) return EngineTruncated;
        StoredLength_ = StreamLength_ - around;
    }
    return EngineOk;
}

TEngineCode TStoredStreamReader::ReadName() {
    if (File_ == nullptr) return EngineInternal;
    uint8_t skip[256]; // a header is at most 255 bytes
    if (TEngineCode r = ReadExactly(File_, skip, Header_.HeaderSize - StoredHeaderSize)) return r;
    std::vector<uint8_t> bytes(2 * size_t(Header_.NameLength));
    if (TEngineCode r = ReadExactly(File_, bytes.data(), static_cast<uint32_t>(bytes.size()))) return r;
    Name_.assign(Header_.NameLength, u'\0');
    for (size_t i = 0; i < Name_.size(); ++i)
        Name_[i] = static_cast<char16_t>(platform::LoadLE(&bytes[2 * i], 2));
    return EngineOk;
}

TEngineCode TStoredStreamReader::StartData() {
    if (File_ == nullptr || Chunks_) return EngineInternal;
    Crc_ = Crc32Start;
    Left_ = StoredLength_;
    More_ = 0;
    First_ = true;
    try {
        if (Compressed()) {
            Decoder_ = std::make_unique<TLzssDecoder>();
            Plain_ = platform::TAlignedBuffer(LzssOutputSize);
            if (Plain_.Data() == nullptr) return EngineOutOfMemory;
        }
        // Read-ahead in whole cipher blocks: the lead is the part of a block that reading the header and the name
        // has already decrypted.
        const uint32_t block = Driver_->Info.BlockSize;
        const uint64_t dataStart = uint64_t(Header_.HeaderSize) + 2 * uint64_t(Header_.NameLength);
        Chunks_ = std::make_unique<TChunkReader>();
        Chunks_->Start(File_, Left_, block, block > 1 ? static_cast<uint32_t>((block - dataStart % block) % block) : 0);
    } catch (const std::bad_alloc &) {
        Chunks_.reset();
        return EngineOutOfMemory;
    }
    return EngineOk;
}

TEngineCode TStoredStreamReader::Next(TPlainPiece &piece) {
    piece = TPlainPiece{};
    if (!Chunks_ || !More()) return EngineInternal;
    if (More_ == 0) {
        const uint8_t *data = nullptr;
        uint32_t count = 0;
        if (TEngineCode r = Chunks_->Next(data, count)) return r;
        Left_ -= count;
        if (!Compressed()) {
            Crc_ = Crc32Update(data, count, Crc_);
            piece = TPlainPiece{data, count, true};
            return EngineOk;
        }
        Chunk_ = data;
        ChunkSize_ = count;
        Flags_ = (First_ ? LzssFirstChunk : 0) | (Left_ == 0 ? LzssLastChunk : 0);
        First_ = false;
    }
    // The decoder's output for one chunk may exceed its buffer: then the same chunk again, where it stopped.
    const uint32_t produced = Decoder_->DecompressChunk(Chunk_, Plain_.Data(), ChunkSize_, &More_, Flags_, LzssOutputSize);
    Flags_ &= ~LzssFirstChunk;
    Crc_ = Crc32Update(Plain_.Data(), produced, Crc_);
    piece = TPlainPiece{Plain_.Data(), produced, More_ == 0};
    return EngineOk;
}

TEngineCode TStoredStreamReader::Finish(TCrcCheck check) {
    if (File_ == nullptr) return EngineInternal;
    if (Chunks_) Chunks_->Stop(); // the crypt file is this thread's again
    uint8_t stored[4];
    if (TEngineCode r = ReadExactly(File_, stored, 4)) return Explain(r);
    // The tag speaks for the whole file, before the CRC-32 (which a change can keep right).
    if (TEngineCode r = EngineCodeOf(CryptFile_Finish(File_))) return r;
    if (check == TCrcCheck::Compare && platform::LoadLE32(stored) != Crc32Final(Crc_)) return FileErrCrc32;
    return EngineOk;
}

TEngineCode TStoredStreamReader::Explain(TEngineCode failure) {
    const bool fromContent = failure == EngineTruncated || failure == FileErrCrc32 || failure == FileErrPathRestore ||
                             failure == FileErrUnsupportedFormat || failure == FileErrUnrecognized;
    if (File_ == nullptr || !Tagged_ || !fromContent) return failure;
    if (Chunks_) Chunks_->Stop();
    return CryptFile_Finish(File_) == CRYPTFILE_ERR_CHANGED ? EngineChanged : failure;
}

void TStoredStreamReader::Close() {
    Chunks_.reset(); // its helpers end before the crypt file goes
    if (File_ != nullptr) CryptFile_Close(File_);
    File_ = nullptr;
    Driver_ = nullptr;
    Tagged_ = Hardened_ = false;
}
