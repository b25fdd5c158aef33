/*
 * Computes a keyed tag over a stream too long to hold in memory. The data are cut into segments,
 * each hashed with SHA-256, and a final HMAC covers the clear bytes, the segment digests in stream
 * order and the header. Full segments go to helper threads through a job queue, or are hashed on
 * the feeding thread. Start comes first and Finish last. One mutex guards the queue, the buffer
 * states, the held ranges and the digests, while the buffer being filled and its fill level belong
 * to the feeding thread.
 */
#include "engine/integritytag.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <system_error>

namespace {

// Four helpers hash faster than the fastest driver decrypts; one core is left to the caller.
size_t MaxHelpers() {
    static const size_t helpers = [] {
        // The count may be 0 when it is unknown, which is treated like a single core: no helpers.
        // 4 cores give 3 helpers, 16 give 4.
        const unsigned cores = std::thread::hardware_concurrency();
        return cores <= 1 ? size_t(0) : std::min<size_t>(4, cores - 1);
    }();
    return helpers;
}

// The room beyond a segment lets a piece that starts just before the segment's end lie in one
// stretch.
constexpr size_t BufferSize = TagSegmentSize + TTagStream::MaxPiece;

bool Hmac(const uint8_t *key, size_t keyLength, const uint8_t *data, size_t length, uint8_t out[32]) {
    unsigned int outLength = 0;
    // Stands in for an empty message, whose data pointer may be null.
    static const uint8_t none = 0;
    return HMAC(EVP_sha256(), key, static_cast<int>(keyLength), length ? data : &none, length, out, &outLength) &&
           outLength == 32;
}

void Sha256(const uint8_t *data, size_t length, uint8_t *out) {
    EVP_Digest(data, length, out, nullptr, EVP_sha256(), nullptr);
}

} // namespace

// Extract and expand: the salt keys an HMAC over the key, and that result keys the second HMAC. 32
// bytes are exactly one SHA-256 output, so no further block is needed.
bool HkdfSha256(const uint8_t *salt, size_t saltLength, const void *key, size_t keyLength, const void *info,
                size_t infoLength, uint8_t out[32]) {
    uint8_t prk[32];
    bool ok = Hmac(salt, saltLength, static_cast<const uint8_t *>(key), keyLength, prk);
    // One block of output: T(1) = HMAC(PRK, info || 0x01).
    std::vector<uint8_t> message(static_cast<const uint8_t *>(info), static_cast<const uint8_t *>(info) + infoLength);
    message.push_back(0x01);
    ok = ok && Hmac(prk, sizeof prk, message.data(), message.size(), out);
    // Runs on failure too; unlike a plain memset, explicit_bzero is not optimised away.
    explicit_bzero(prk, sizeof prk);
    return ok;
}

bool TagKey(const uint8_t salt[11], const void *password, size_t passwordLength, uint8_t key[32]) {
    return HkdfSha256(salt, 11, password, passwordLength, TagKeyLabel, sizeof TagKeyLabel - 1, key);
}

TTagStream::~TTagStream() {
    // The helpers use the buffers and digests, so they must be joined before any member goes.
    StopHelpers();
    EVP_MD_CTX_free(hashing);
    explicit_bzero(key, sizeof key);
}

bool TTagStream::Start(const uint8_t newKey[32]) {
    std::memcpy(key, newKey, sizeof key);
    started = true;
    current = TakeBuffer();
    return current != nullptr;
}

void TTagStream::AddClear(const void *data, size_t length) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    clear.insert(clear.end(), bytes, bytes + length);
}

// Hands out a spare buffer, allocates one, or waits. With 4 helpers it allocates freely up to 6
// buffers, and beyond that only when no job is pending. A failed allocation is final only if
// nothing is pending; otherwise a buffer may still come back.
TTagStream::TBuffer *TTagStream::TakeBuffer() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (!spare.empty()) {
            TBuffer *buffer = spare.back();
            spare.pop_back();
            buffer->Filling = true;
            return buffer;
        }
        // Enough buffers for every helper, the one being filled and one waiting; more while none will come back
        // from hashing, so that ranges kept for a reader never hold up the one who fills.
        if (owned.size() < MaxHelpers() + 2 || pending == 0) {
            auto buffer = std::make_unique<TBuffer>();
            buffer->Data = platform::TPooledBytes(pool, BufferSize, 64, false);
            if (buffer->Data) {
                buffer->Filling = true;
                owned.push_back(std::move(buffer));
                return owned.back().get();
            }
            if (pending == 0) {
                failed = true;
                return nullptr;
            }
        }
        // Also wakes when pending reaches 0, since no helper would then return a buffer; the loop
        // goes on to allocate.
        returned.wait(guard, [&] { return !spare.empty() || pending == 0; });
    }
}

// The caller holds the lock. A buffer has up to three users, namely the filler, a helper and the
// held ranges, and whichever lets go last makes it spare.
void TTagStream::Recycle(TBuffer *buffer) {
    if (!buffer->Filling && !buffer->Hashing && buffer->Holds == 0) spare.push_back(buffer);
}

// Gives the place for the next piece; the caller writes it there and then calls Commit with its
// length. Null means a failure or a piece over MaxPiece.
uint8_t *TTagStream::Reserve(size_t length) {
    if (failed || length > MaxPiece) return nullptr;
    if (!current) current = TakeBuffer();
    if (hashMode) return current ? current->Data.get() : nullptr; // hashed at once: the buffer is scratch
    return current ? current->Data.get() + fill : nullptr;
}

void TTagStream::Commit(size_t length) {
    if (!current) return;
    if (hashMode) {
        if (!Hash(current->Data.get(), length)) failed = true;
        return;
    }
    fill += length;
    taken += length;
    if (fill < TagSegmentSize) return;
    // A segment is full; what lies beyond it starts the next one.  Only this thread takes buffers, so the full one
    // keeps its carry until it is moved, even when it comes back as the next buffer.
    TBuffer *full = current;
    // If a segment lacked 10 bytes and 50 were committed, carry is 40.
    const size_t carry = fill - TagSegmentSize;
    current = nullptr;
    Dispatch(full);
    current = TakeBuffer();
    // memmove, because the new buffer may be the full one itself.
    if (current && carry > 0) std::memmove(current->Data.get(), full->Data.get() + TagSegmentSize, carry);
    fill = current ? carry : 0;
}

void TTagStream::CommitHeld(size_t length, void *target) {
    if (!current) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back({current->Data.get() + fill, target, length, current});
        // Taken before Commit, which may dispatch the buffer; without the hold it could be reused
        // while the range is still to be read.
        ++current->Holds;
    }
    Commit(length);
}

// The bytes already lie in target, so there is no buffer to hold and Release has nothing to do.
void TTagStream::KeepInPlace(void *target, size_t length) {
    std::lock_guard<std::mutex> guard(lock);
    held.push_back({static_cast<const uint8_t *>(target), target, length, nullptr});
}

bool TTagStream::TakeHeld(void *target, size_t length, THeld &range) {
    std::lock_guard<std::mutex> guard(lock);
    // Ranges must be taken in the order they were kept, with the same target and length. A
    // mismatch sets misused, and Finish then gives no tag.
    if (held.empty() || held.front().Target != target || held.front().Length != length) {
        misused = true;
        return false;
    }
    range = held.front();
    held.erase(held.begin());
    return true;
}

void TTagStream::Release(const THeld &range) {
    auto *buffer = static_cast<TBuffer *>(range.Buffer);
    if (!buffer) return;
    std::lock_guard<std::mutex> guard(lock);
    --buffer->Holds;
    Recycle(buffer);
    returned.notify_all();
}

// Copies at most up to the segment's end, so unlike Commit it leaves no carry. The next buffer is
// taken only when more bytes come.
bool TTagStream::Feed(const void *data, size_t length) {
    if (hashMode) return Hash(data, length);
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (length > 0) {
        if (!current) current = TakeBuffer();
        if (!current) return false;
        const size_t piece = std::min(length, TagSegmentSize - fill);
        std::memcpy(current->Data.get() + fill, bytes, piece);
        fill += piece;
        taken += piece;
        bytes += piece;
        length -= piece;
        if (fill == TagSegmentSize) {
            TBuffer *full = current;
            current = nullptr;
            fill = 0;
            Dispatch(full);
        }
    }
    return !failed;
}

// Hashes on the calling thread. The first call switches the stream to this mode and takes in what
// the buffer already holds, so a switch in mid-segment leaves the digest unchanged.
bool TTagStream::Hash(const void *data, size_t length) {
    if (failed || !started) return false;
    if (!hashMode) {
        if (!hashing && !(hashing = EVP_MD_CTX_new())) return false;
        // What the segment holds so far goes first.
        if (fill > 0 && (!current || EVP_DigestInit_ex(hashing, EVP_sha256(), nullptr) != 1 ||
                         EVP_DigestUpdate(hashing, current->Data.get(), fill) != 1))
            return false;
        hashMode = true;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    while (length > 0) {
        // A fill of 0 marks the start of a segment, which needs a fresh digest.
        if (fill == 0 && EVP_DigestInit_ex(hashing, EVP_sha256(), nullptr) != 1) return false;
        const size_t piece = std::min(length, TagSegmentSize - fill);
        if (EVP_DigestUpdate(hashing, bytes, piece) != 1) return false;
        fill += piece;
        taken += piece;
        bytes += piece;
        length -= piece;
        if (fill == TagSegmentSize) {
            uint8_t digest[32];
            if (EVP_DigestFinal_ex(hashing, digest, nullptr) != 1) return false;
            // Helpers may still be storing digests of earlier segments, and resize can move the
            // storage.
            std::lock_guard<std::mutex> guard(lock);
            digests.resize((segments + 1) * 32);
            std::memcpy(&digests[segments * 32], digest, 32);
            ++segments;
            fill = 0;
        }
    }
    return true;
}

void TTagStream::Dispatch(TBuffer *buffer) {
    std::unique_lock<std::mutex> guard(lock);
    // The slot is fixed here, in stream order, so helpers may finish in any order.
    const size_t index = segments++;
    digests.resize(segments * 32);
    buffer->Filling = false;
    buffer->Hashing = true;
    // Starts a helper only when the existing ones all have work: with 2 helpers, one busy and one
    // job queued, 2 <= 2 starts a third.
    if (helpers.size() <= busy + jobs.size() && helpers.size() < MaxHelpers()) {
        try {
            helpers.emplace_back([this] { Help(); });
        } catch (const std::system_error &) {
            // hashed by the helpers there are, or below
        }
    }
    if (helpers.empty()) {
        // No helper exists, so the segment is hashed here; pending stays unchanged and nobody
        // waits for it.
        guard.unlock();
        uint8_t digest[32];
        Sha256(buffer->Data.get(), TagSegmentSize, digest);
        guard.lock();
        std::memcpy(&digests[index * 32], digest, 32);
        buffer->Hashing = false;
        Recycle(buffer);
        return;
    }
    jobs.push_back({buffer, index});
    ++pending;
    work.notify_one();
}

void TTagStream::Help() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        work.wait(guard, [&] { return stopping || !jobs.empty(); });
        // Reached with an empty queue only when stopping, so queued jobs are still finished first.
        if (jobs.empty()) return;
        const TJob job = jobs.front();
        jobs.erase(jobs.begin());
        ++busy;
        guard.unlock();
        uint8_t digest[32];
        Sha256(job.Buffer->Data.get(), TagSegmentSize, digest);
        guard.lock();
        std::memcpy(&digests[job.Index * 32], digest, 32);
        job.Buffer->Hashing = false;
        Recycle(job.Buffer);
        --busy;
        // Lowered after the digest is stored, so pending == 0 means that every queued digest is in
        // place.
        --pending;
        returned.notify_all();
    }
}

void TTagStream::StopHelpers() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a helper about to wait cannot miss it. The joins run without the
        // lock, which the helpers need to finish.
        stopping = true;
    }
    work.notify_all();
    for (std::thread &helper : helpers)
        helper.join();
    helpers.clear();
}

bool TTagStream::Finish(const void *header, size_t headerLength, uint8_t tag[TagSize]) {
    if (!started || failed || misused) return false;
    // The last, shorter segment gets a digest of its own: two full segments and 5 bytes give three
    // digests, 96 bytes. A stream that ends on a segment boundary adds none.
    if (fill > 0) {
        uint8_t digest[32];
        if (hashMode) {
            if (EVP_DigestFinal_ex(hashing, digest, nullptr) != 1) return false;
        } else {
            Sha256(current->Data.get(), fill, digest);
        }
        std::lock_guard<std::mutex> guard(lock);
        digests.resize((segments + 1) * 32);
        std::memcpy(&digests[segments * 32], digest, 32);
        ++segments;
        fill = 0;
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        returned.wait(guard, [&] { return pending == 0; });
    }
    // Once the helpers are joined, digests can be read without the lock.
    StopHelpers();
    std::vector<uint8_t> message = clear;
    message.insert(message.end(), digests.begin(), digests.end());
    const auto *h = static_cast<const uint8_t *>(header);
    message.insert(message.end(), h, h + headerLength);
    return Hmac(key, sizeof key, message.data(), message.size(), tag);
}
