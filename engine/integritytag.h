// The integrity tag: HMAC-SHA-256 keyed by HKDF-SHA-256 over the file's salt and its password (P' for a hardened
// file).  The message is the extension area with the tag's bytes zeroed, the initialisation data, the SHA-256 of
// every 1 MiB segment of the ciphertext in order, then the final 35-byte header (docs/fileformat.html).  Hashing the
// ciphertext in segments lets helper threads keep up with a fast cipher; SHA-256 alone is slower than AES here.
#pragma once

#include "engine/extension.h"
#include "platform/bufferpool.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr size_t TagSegmentSize = size_t(1) << 20;
inline constexpr char TagKeyLabel[] = "Vaultara integrity tag 1"; // the HKDF info, without the terminating zero

// HKDF-SHA-256 (RFC 5869) with an output of 32 bytes.  False only when the library fails.
bool HkdfSha256(const uint8_t *salt, size_t saltLength, const void *key, size_t keyLength, const void *info,
                size_t infoLength, uint8_t out[32]);

// The tag key of a file: HKDF-SHA-256 over its 11-byte salt and the password bytes its key check is made from.
bool TagKey(const uint8_t salt[11], const void *password, size_t passwordLength, uint8_t key[32]);

// Computes the tag of one file in one pass.  The bytes before the ciphertext go in with AddClear, the ciphertext
// with Reserve/Commit (read or encrypted straight into the stream's own segment buffers) or Feed (copied), the final
// header with Finish.  Full segments are hashed by helper threads (at most four, started when a segment waits and
// every helper is busy; none for a stream shorter than a segment).  One thread feeds a stream at a time.
//
// For split reading, CommitHeld keeps the committed bytes for another thread: TakeHeld hands out the oldest such
// range (the ciphertext to decrypt) and Release gives it back.  Such ranges may wait for as long as the reader
// likes; the stream takes further buffers meanwhile rather than wait for them.
class TTagStream {
public:
    static constexpr size_t MaxPiece = 512 * 1024; // the longest Reserve

    // One range kept by CommitHeld.
    struct THeld {
        const uint8_t *Data = nullptr;
        void *Target = nullptr;
        size_t Length = 0;
        void *Buffer = nullptr;
    };

    TTagStream() = default;
    ~TTagStream();
    TTagStream(const TTagStream &) = delete;
    TTagStream &operator=(const TTagStream &) = delete;

    // Keys the stream and takes its first segment buffer.  False when memory runs out.
    bool Start(const uint8_t key[32]);
    void AddClear(const void *data, size_t length);
    // Room for length (<= MaxPiece) contiguous bytes of ciphertext, valid until the next call on the stream.  The
    // caller fills it and, once done with it, hands the bytes in with Commit.  Null only when memory ran out.
    uint8_t *Reserve(size_t length);
    void Commit(size_t length);
    // Commit that keeps the bytes until the THeld that TakeHeld gives for target is released.
    void CommitHeld(size_t length, void *target);
    // A range the caller read into target itself (and fed): to be decrypted in place.
    void KeepInPlace(void *target, size_t length);
    // The oldest kept range; false when it is not the one for target and length (the caller broke the order,
    // which fails the tag).
    bool TakeHeld(void *target, size_t length, THeld &held);
    void Release(const THeld &held);
    bool Misused() const { return misused; }
    // False when memory ran out.
    bool Feed(const void *data, size_t length);
    // Hashes the bytes on the calling thread as they come, without a copy or a helper: for a thread that has the
    // time (the one that writes a file's ciphertext behind its cipher). From then on the stream hashes everything
    // so, Commit and Feed included. False when the digest fails.
    bool Hash(const void *data, size_t length);
    uint64_t CipherBytes() const { return taken; }
    // Hashes the last segment, waits for the helpers, and computes the tag over everything and header.
    bool Finish(const void *header, size_t headerLength, uint8_t tag[TagSize]);

private:
    struct TBuffer {
        platform::TPooledBytes Data; // from the pool of the thread that made the stream
        size_t Holds = 0;            // kept ranges not yet released
        bool Filling = false;        // the current buffer
        bool Hashing = false;        // dispatched and not yet hashed
    };
    struct TJob {
        TBuffer *Buffer;
        size_t Index;
    };
    TBuffer *TakeBuffer();
    void Recycle(TBuffer *buffer); // with the lock held
    void Dispatch(TBuffer *buffer);
    void Help();
    void StopHelpers();

    platform::TBlockPool *pool = platform::TBlockPool::OfThisThread();
    uint8_t key[32] = {};
    bool started = false, failed = false;
    std::atomic<bool> misused{false};
    std::vector<uint8_t> clear; // the message before the digests
    TBuffer *current = nullptr; // the segment being filled
    size_t fill = 0;
    uint64_t taken = 0;
    size_t segments = 0; // dispatched so far

    std::mutex lock;
    std::condition_variable work, returned;
    std::vector<std::unique_ptr<TBuffer>> owned;
    std::vector<TBuffer *> spare;
    std::vector<TJob> jobs;
    std::vector<THeld> held;      // kept ranges, oldest first
    std::vector<uint8_t> digests; // 32 bytes per dispatched segment
    std::vector<std::thread> helpers;
    size_t busy = 0, pending = 0; // helpers hashing; jobs dispatched and not yet hashed
    bool stopping = false;
    struct evp_md_ctx_st *hashing = nullptr; // Hash's digest of the segment being filled
    bool hashMode = false;
};
