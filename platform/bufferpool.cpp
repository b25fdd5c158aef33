/*
 * Keeps freed blocks in a list per thread, so that a request of equal size and alignment is met
 * without the allocator. Take searches that list and otherwise allocates; Give appends to it,
 * first freeing blocks from the front until the new one fits the limits. TakeBlock and GiveBlock
 * go through the calling thread's pool, or straight to the allocator once it is destroyed. Both
 * routes mix freely because a new block comes from aligned_alloc either way and free releases it.
 */
#include "platform/bufferpool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

// Below this a block comes from the allocator's own caches, which do not fragment.
constexpr size_t SmallestKept = 16 * 1024;
constexpr size_t MostBlocks = 12;
constexpr size_t MostBytes = size_t(16) << 20;

// Rounds up to a multiple of alignment: 100 with 64 gives 128. Near the top of size_t the sum
// wraps and the result is below size, which the callers test for.
size_t Rounded(size_t size, size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

// Set once the calling thread's pool is gone (objects destroyed after it at the thread's end): blocks then come from
// the allocator and go back to it.
thread_local bool poolGone = false;

struct TThreadPool : TBlockPool {
    ~TThreadPool() { poolGone = true; }
};

TBlockPool *ThreadPool() {
    // Tested before the pool is named, since a destroyed thread_local object must not be used
    // again.
    if (poolGone) return nullptr;
    thread_local TThreadPool pool;
    return &pool;
}

} // namespace

TBlockPool::~TBlockPool() {
    for (const TKept &k : kept_)
        std::free(k.Block);
}

TBlockPool *TBlockPool::OfThisThread() {
    return ThreadPool();
}

void *TBlockPool::Take(size_t size, size_t alignment, bool zeroed) {
    const size_t bytes = Rounded(size == 0 ? 1 : size, alignment);
    if (bytes < size) return nullptr;
    void *block = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Newest first; the size must match exactly, as bytes_ counts the sizes asked for, not the
        // rounded ones.
        for (size_t i = kept_.size(); i-- > 0;) {
            if (kept_[i].Size != size || kept_[i].Alignment != alignment) continue;
            block = kept_[i].Block;
            bytes_ -= size;
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (block == nullptr) block = std::aligned_alloc(alignment, bytes);
    if (block != nullptr && zeroed) std::memset(block, 0, bytes);
    return block;
}

void TBlockPool::Give(void *block, size_t size, size_t alignment) {
    if (block == nullptr) return;
    if (size < SmallestKept || size > MostBytes) {
        std::free(block);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Ends at the latest with an empty list, because size is at most MostBytes: a block of exactly
    // 16 MiB pushes out all others.
    while (!kept_.empty() && (kept_.size() >= MostBlocks || bytes_ + size > MostBytes)) {
        std::free(kept_.front().Block);
        bytes_ -= kept_.front().Size;
        kept_.erase(kept_.begin());
    }
    try {
        kept_.push_back({block, size, alignment});
    } catch (const std::bad_alloc &) {
        std::free(block);
        return;
    }
    // Counted only after push_back succeeded, so a block freed in the handler never enters the
    // total.
    bytes_ += size;
}

void *TakeBlock(size_t size, size_t alignment) {
    if (TBlockPool *pool = ThreadPool()) return pool->Take(size, alignment);
    const size_t bytes = Rounded(size == 0 ? 1 : size, alignment);
    void *block = bytes < size ? nullptr : std::aligned_alloc(alignment, bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void GiveBlock(void *block, size_t size, size_t alignment) {
    if (TBlockPool *pool = ThreadPool())
        pool->Give(block, size, alignment);
    else
        std::free(block);
}

TPooledBytes::TPooledBytes(TBlockPool *pool, size_t size, size_t alignment, bool zeroed)
    : pool_(pool), size_(size), alignment_(alignment) {
    if (pool != nullptr) {
        data_ = static_cast<uint8_t *>(pool->Take(size, alignment, zeroed));
        return;
    }
    const size_t bytes = Rounded(size == 0 ? 1 : size, alignment);
    data_ = static_cast<uint8_t *>(bytes < size ? nullptr : std::aligned_alloc(alignment, bytes));
    if (data_ != nullptr && zeroed) std::memset(data_, 0, bytes);
}

void TPooledBytes::reset() {
    if (data_ == nullptr) return;
    if (pool_ != nullptr)
        pool_->Give(data_, size_, alignment_);
    else
        std::free(data_);
    data_ = nullptr;
}

} // namespace platform
