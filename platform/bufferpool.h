// Large memory blocks kept for reuse. Work over many files takes the same few blocks for every file instead of fresh
// ones: glibc keeps freed blocks of 64 KiB to 1 MiB in its heap once its mmap threshold has risen, and blocks
// allocated and freed per file fragment it until the process's memory grows with the number of files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// The blocks one thread gave back, for its next requests of the same size (a few blocks and a few MiB at most; the
// least recently given goes first). Locked: a helper of the thread may take and give blocks of its pool.
class TBlockPool {
public:
    TBlockPool() = default;
    ~TBlockPool();
    TBlockPool(const TBlockPool &) = delete;
    TBlockPool &operator=(const TBlockPool &) = delete;

    // The pool of the calling thread; null once it has gone at the thread's end.
    static TBlockPool *OfThisThread();

    // A block of size bytes aligned to alignment (a power of two, at least alignof(max_align_t)), zero-filled when
    // asked: one given back with the same size and alignment, or a new one. Null when memory runs out.
    void *Take(size_t size, size_t alignment, bool zeroed = true);
    // Gives a block of Take back, to be kept or freed. The caller clears what must not linger.
    void Give(void *block, size_t size, size_t alignment);

private:
    struct TKept {
        void *Block;
        size_t Size;
        size_t Alignment;
    };
    std::mutex lock_;
    std::vector<TKept> kept_; // oldest first
    size_t bytes_ = 0;
};

// The calling thread's pool: TBlockPool::OfThisThread()'s Take and Give (the allocator's own once it has gone).
void *TakeBlock(size_t size, size_t alignment);
void GiveBlock(void *block, size_t size, size_t alignment);

// A block of a pool, given back to that pool when it goes (the pool must outlive it). Move-only; empty when memory
// ran out.
class TPooledBytes {
public:
    TPooledBytes() = default;
    // pool may be null: the allocator's own block.
    TPooledBytes(TBlockPool *pool, size_t size, size_t alignment, bool zeroed);
    ~TPooledBytes() { reset(); }
    TPooledBytes(TPooledBytes &&other) noexcept { *this = static_cast<TPooledBytes &&>(other); }
    TPooledBytes &operator=(TPooledBytes &&other) noexcept {
        if (this != &other) {
            reset();
            pool_ = other.pool_;
            data_ = other.data_;
            size_ = other.size_;
            alignment_ = other.alignment_;
            other.data_ = nullptr;
        }
        return *this;
    }
    TPooledBytes(const TPooledBytes &) = delete;
    TPooledBytes &operator=(const TPooledBytes &) = delete;

    uint8_t *get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset();

private:
    TBlockPool *pool_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t alignment_ = 0;
};

} // namespace platform
