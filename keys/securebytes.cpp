/*
 * Keeps a secret in one heap block that is wiped before it is freed. Growth goes through Reserve,
 * which copies into a new block itself because realloc could release the old one unwiped. Burn
 * wipes the full capacity, not just the size. The pointer is null exactly when the capacity is 0.
 */
#include "keys/securebytes.h"

#include <cstdlib>
#include <cstring>
#include <new>

void BurnString(std::string &s) {
    // Past size() the buffer may still hold older, longer contents.
    s.resize(s.capacity());
    // A plain memset could be optimised away, as the contents are not read again.
    explicit_bzero(s.data(), s.size());
    s.clear();
}

TSecureBytes::TSecureBytes(const void *data, size_t size) {
    Assign(data, size);
}

TSecureBytes::TSecureBytes(std::string_view text) {
    Assign(text.data(), text.size());
}

TSecureBytes::TSecureBytes(const TSecureBytes &other) {
    Assign(other.data_, other.size_);
}

TSecureBytes::TSecureBytes(TSecureBytes &&other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    // The source must let go of the block, or both destructors would free it.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

TSecureBytes &TSecureBytes::operator=(const TSecureBytes &other) {
    if (this != &other) Assign(other.data_, other.size_);
    return *this;
}

TSecureBytes &TSecureBytes::operator=(TSecureBytes &&other) noexcept {
    // Without this test a self-move would burn the very content it should keep.
    if (this != &other) {
        Burn();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

TSecureBytes::~TSecureBytes() {
    Burn();
}

void TSecureBytes::Burn() {
    if (data_) {
        explicit_bzero(data_, capacity_);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void TSecureBytes::Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    // Capacity doubles from 32, so a first request for 100 bytes gets 128.
    size_t newCapacity = capacity_ ? capacity_ : 32;
    while (newCapacity < capacity)
        newCapacity *= 2;
    auto *fresh = static_cast<uint8_t *>(std::calloc(1, newCapacity));
    // Thrown before the old block is touched, so the content survives a failed growth.
    if (!fresh) throw std::bad_alloc();
    if (size_) std::memcpy(fresh, data_, size_);
    if (data_) {
        explicit_bzero(data_, capacity_);
        std::free(data_);
    }
    data_ = fresh;
    capacity_ = newCapacity;
}

void TSecureBytes::Assign(const void *data, size_t size) {
    // Assigning from the buffer's own start only cuts it shorter; the wipe below would destroy the
    // source before it was copied.
    if (data_ && data == data_) {
        if (size < size_) explicit_bzero(data_ + size, size_ - size);
        size_ = size;
        return;
    }
    if (data_) explicit_bzero(data_, capacity_);
    size_ = 0;
    Append(data, size);
}

void TSecureBytes::Append(const void *data, size_t size) {
    if (size == 0) return;
    Reserve(size_ + size);
    std::memmove(data_ + size_, data, size);
    size_ += size;
}

void TSecureBytes::PushBack(uint8_t byte) {
    Append(&byte, 1);
}

void TSecureBytes::Resize(size_t size) {
    if (size > size_) {
        Reserve(size);
        std::memset(data_ + size_, 0, size - size_);
    } else if (data_) {
        // Shrinking wipes the cut-off tail at once but keeps the block and its capacity.
        explicit_bzero(data_ + size, size_ - size);
    }
    size_ = size;
}

bool TSecureBytes::operator==(const TSecureBytes &other) const {
    // Two empty buffers are equal without calling memcmp, whose pointers could be null here.
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}
