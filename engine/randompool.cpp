// The random pool: SHA-1 of facts about the machine and of bytes from the kernel's random source, run on by
// rehashing its first 16 bytes; the key-disk shift register; the keystroke buffer; the wipe buffers.
#include "engine/randompool.h"

#include "hash/hash.h"
#include "platform/platform.h"
#include "platform/byteorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <string>

#include <string.h> // explicit_bzero

TKeyStrokeBuffer KeyStrokeBuffer = {};

namespace {

constexpr uint32_t KernelSeedBytes = 32;

// Guards pool, wordsLeft, attempted, ready and the filling of the wipe buffers. Functions ending
// in Locked expect it to be held and must not lock it again, since std::mutex is not recursive.
// The shift register and the keystroke buffer are outside it, so their callers must keep them to
// one thread at a time.
std::mutex poolMutex;
uint8_t pool[SHA1_DIGEST_SIZE];
uint16_t wordsLeft = 0; // words of the current pool state still to hand out
bool attempted = false; // InitRandomPool has run
bool ready = false;     // ... and had the kernel's random bytes
uint32_t lfsr = 0;

alignas(4096) uint8_t wipeA[WipeBufferSize];
alignas(4096) uint8_t wipeB[WipeBufferSize];

void Sha1(const void *data, size_t length, uint8_t digest[SHA1_DIGEST_SIZE]) {
    alignas(8) uint8_t ctx[SHA1_CONTEXT_SIZE];
    SHA1_init(ctx);
    const auto *p = static_cast<const uint8_t *>(data);
    while (length > 0) {
        // The length is passed on as 32 bits, so longer input goes in pieces of at most 1 GiB.
        uint32_t n = length > 0x40000000u ? 0x40000000u : uint32_t(length);
        SHA1_update(ctx, p, n);
        p += n;
        length -= n;
    }
    SHA1_final(digest, ctx);
}

using platform::StoreLE32;

// The digest has five words, but only four are counted: NextLocked neither returns nor rehashes
// bytes 16-19.
void SeedLocked(const void *seed, size_t length) {
    Sha1(seed, length, pool);
    wordsLeft = 4;
}

uint32_t NextLocked() {
    if (wordsLeft == 0) {
        uint8_t next[SHA1_DIGEST_SIZE];
        Sha1(pool, 16, next);
        std::memcpy(pool, next, sizeof pool);
        explicit_bzero(next, sizeof next);
        wordsLeft = 4;
    }
    --wordsLeft;
    const uint8_t *w = pool + 4 * wordsLeft;
    return uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
}

void FillWipeLocked() {
    for (uint32_t i = 0; i < WipeBufferSize / 4; ++i) {
        StoreLE32(wipeA + 4 * i, NextLocked());
        StoreLE32(wipeB + 4 * i, NextLocked());
    }
}

void Append(std::string &text, const std::string &part) {
    text.append(part);
}

// The seed: time of day, the free-space figures of every fixed volume, the current folder, the uname record and
// the kernel's random bytes.  Only the last part is secret; the rest makes two machines differ even without it.
bool InitLocked() {
    std::string text;
    text.reserve(1024);

    platform::TLocalTime now = platform::GetLocalTime();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.Hour, now.Minute, now.Second);
    Append(text, buf);

    std::vector<platform::TVolume> volumes;
    if (platform::ListVolumes(volumes)) {
        for (const platform::TVolume &volume : volumes) {
            if (volume.Type != platform::DriveFixed) continue;
            platform::TFreeSpace space;
            if (!platform::GetFreeSpace(volume.Root, space)) continue;
            std::snprintf(buf, sizeof buf, "%08" PRIX32 "%08" PRIX32 "%08" PRIX64 "%08" PRIX64, space.SectorsPerCluster,
                          space.BytesPerSector, space.FreeClusters, space.TotalClusters);
            Append(text, buf);
        }
    }

    Append(text, platform::GetCurrentFolder());

    platform::TSystemInfo info = platform::GetSystemInfo();
    for (const std::string *field : {&info.SysName, &info.NodeName, &info.Release, &info.Version, &info.Machine}) {
        Append(text, *field);
        // The zero byte keeps the borders between fields: without it "ab", "c" and "a", "bc" would
        // add the same text.
        text.push_back('\0');
    }

    uint8_t kernel[KernelSeedBytes];
    bool gotKernel = platform::GetRandomBytes(kernel, sizeof kernel).Ok();
    if (gotKernel) text.append(reinterpret_cast<const char *>(kernel), sizeof kernel);
    explicit_bzero(kernel, sizeof kernel);

    SeedLocked(text.data(), text.size());
    explicit_bzero(text.data(), text.size());
    text.clear();

    // Set even when the kernel gave nothing, so EnsureLocked does not try again; a new
    // InitRandomPool call does.
    attempted = true;
    ready = gotKernel;
    FillWipeLocked();
    return gotKernel;
}

void EnsureLocked() {
    if (!attempted) InitLocked();
}

// A forked child would otherwise hand out the very salts and initialisation data its parent draws next. The lock
// is held across fork so that the child never inherits it locked by another thread.
void ForkPrepare() {
    poolMutex.lock();
}
void ForkParent() {
    poolMutex.unlock();
}
void ForkChild() {
    // A pool nobody has seeded needs no mixing, as the child seeds it at its first draw. Otherwise
    // the old state, new kernel bytes and the child's process id are hashed together; if the
    // kernel fails, zeros take their place and the id alone sets the child apart. ready and the
    // wipe buffers stay as inherited.
    if (attempted) {
        uint8_t mix[SHA1_DIGEST_SIZE + KernelSeedBytes + sizeof(pid_t)];
        std::memcpy(mix, pool, SHA1_DIGEST_SIZE);
        if (!platform::GetRandomBytes(mix + SHA1_DIGEST_SIZE, KernelSeedBytes).Ok())
            std::memset(mix + SHA1_DIGEST_SIZE, 0, KernelSeedBytes);
        const pid_t pid = getpid();
        std::memcpy(mix + SHA1_DIGEST_SIZE + KernelSeedBytes, &pid, sizeof pid);
        SeedLocked(mix, sizeof mix);
        explicit_bzero(mix, sizeof mix);
    }
    poolMutex.unlock();
}
// The variable is there for its initialiser, which registers the handlers during static
// initialisation. ForkPrepare runs before the fork, then ForkParent and ForkChild release the lock
// on their own sides.
[[maybe_unused]] const int ForkHandlers = pthread_atfork(ForkPrepare, ForkParent, ForkChild);

} // namespace

bool InitRandomPool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return InitLocked();
}

bool EnsureRandomPool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    EnsureLocked();
    return ready;
}

bool RandomPoolReady() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return ready;
}

void SeedRandomPool(const void *seed, size_t length) {
    std::lock_guard<std::mutex> lock(poolMutex);
    SeedLocked(seed, length);
    // Keeps EnsureLocked from replacing the given seed at the next draw. ready is left alone and
    // the wipe buffers are not refilled.
    attempted = true;
}

uint32_t NextRandom32() {
    std::lock_guard<std::mutex> lock(poolMutex);
    EnsureLocked();
    return NextLocked();
}

void FillRandom(void *buffer, uint32_t count) {
    auto *out = static_cast<uint8_t *>(buffer);
    std::lock_guard<std::mutex> lock(poolMutex);
    EnsureLocked();
    uint32_t words = count / 4;
    for (uint32_t i = 0; i < words; ++i)
        StoreLE32(out + 4 * i, NextLocked());
    uint32_t tail = count % 4;
    // With count 6, bytes 0-3 take one word, then byte 5 gets the low byte of the next word and
    // byte 4 its second byte. The rest of that word is dropped, so two calls for 2 bytes use up
    // two words.
    if (tail != 0) {
        uint32_t w = NextLocked();
        for (uint32_t j = 0; j < tail; ++j)
            out[count - 1 - j] = uint8_t(w >> (8 * j));
    }
}

extern "C" void FillRandomCallback(void *buffer, uint32_t count, void * /*passThrough*/) {
    FillRandom(buffer, count);
}

void SetLfsrState(uint32_t value) {
    lfsr = value;
}

uint32_t LfsrState() {
    return lfsr;
}

uint32_t NextLfsr32() {
    uint32_t s = lfsr;
    uint32_t result = 0;
    for (int i = 0; i < 32; ++i) {
        uint32_t b = s & 1;
        // State 1 gives bit 1 and becomes 0xC000002B. State 0 gives only zeros and never changes,
        // so a nonzero value must be set first.
        s = b ? ((s ^ 0x80000057u) >> 1) | 0x80000000u : s >> 1;
        result = (result << 1) | b;
    }
    lfsr = s;
    return result;
}

// Data keeps the old key codes until new ones overwrite them; ClearKeyStrokes wipes them.
void ResetKeyStrokes() {
    KeyStrokeBuffer.ByteCount = 0;
    KeyStrokeBuffer.KeyCount = 0;
}

bool AddKeyStroke(uint16_t keyCode) {
    TKeyStrokeBuffer &b = KeyStrokeBuffer;
    // The 128th key raises ByteCount from 254 to 256 and returns true below; a 129th would need
    // 258 and is turned away here.
    if (b.ByteCount + 2 > KeyStrokeBufferSize) return true;
    b.Data[b.ByteCount++] = uint8_t(keyCode);
    b.Data[b.ByteCount++] = uint8_t(keyCode >> 8);
    ++b.KeyCount;
    return b.ByteCount >= KeyStrokeBufferSize;
}

void ClearKeyStrokes() {
    explicit_bzero(&KeyStrokeBuffer, sizeof KeyStrokeBuffer);
}

// The lock covers the first seeding, not the use of the returned pointer. InitRandomPool and
// FillWipeBuffers rewrite the same memory, so they must not overlap with a wipe that uses it.
uint8_t *WipeBufferA() {
    std::lock_guard<std::mutex> lock(poolMutex);
    EnsureLocked();
    return wipeA;
}

uint8_t *WipeBufferB() {
    std::lock_guard<std::mutex> lock(poolMutex);
    EnsureLocked();
    return wipeB;
}

// Does not seed by itself, so the pool has to be seeded before this call.
void FillWipeBuffers() {
    std::lock_guard<std::mutex> lock(poolMutex);
    FillWipeLocked();
}
