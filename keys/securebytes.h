// Secrets in memory: a byte buffer that is overwritten when released, and BurnString. Nothing of the program's own
// is included here, so that any code can hold a secret without pulling in settings or dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Overwrites every byte of s with zero, then empties it.
void BurnString(std::string &s);

// A byte string for secrets: every buffer it ever used is overwritten with zeros (explicit_bzero) before it is
// freed or reused, also when it grows, is assigned or moved from.
class TSecureBytes {
public:
    TSecureBytes() = default;
    TSecureBytes(const void *data, size_t size);
    explicit TSecureBytes(std::string_view text);
    TSecureBytes(const TSecureBytes &other);
    TSecureBytes(TSecureBytes &&other) noexcept;
    TSecureBytes &operator=(const TSecureBytes &other);
    TSecureBytes &operator=(TSecureBytes &&other) noexcept;
    ~TSecureBytes();

    const uint8_t *data() const { return data_; }
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t operator[](size_t i) const { return data_[i]; }

    void Assign(const void *data, size_t size);
    void Append(const void *data, size_t size);
    void PushBack(uint8_t byte);
    // Sets the size; new bytes are zero.
    void Resize(size_t size);
    // Overwrites the content with zeros and empties it (the buffer is freed).
    void Burn();

    // Same length and every byte equal.
    bool operator==(const TSecureBytes &other) const;

private:
    void Reserve(size_t capacity);
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
