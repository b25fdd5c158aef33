// Reading a line from what scripts hand secrets through: a file, a named pipe, a process substitution ("<(command)",
// an open pipe named by /dev/fd/N), or an inherited descriptor such as standard input.
#pragma once

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// How ReadLine ended.
enum class TLineEnd {
    LineFeed,   // at a line feed (not stored)
    EndOfInput, // the input ended first
    TooLong,    // capacity bytes came without a line feed, and the byte after them was none either
};

// A file or a pipe opened for reading only, without a lock (nothing is written). Move-only; closed when it goes.
class TInputStream {
public:
    TInputStream() = default;
    ~TInputStream();
    TInputStream(TInputStream &&other) noexcept;
    TInputStream &operator=(TInputStream &&other) noexcept;
    TInputStream(const TInputStream &) = delete;
    TInputStream &operator=(const TInputStream &) = delete;

    // Opens path, following links (/dev/fd/N is one): a regular file or a pipe. The open itself never waits; a named
    // pipe without a writer yet is waited for by ReadLine. A folder is refused with EISDIR, a device or a socket
    // with EINVAL (class Other).
    static TResult Open(const std::string &path, TInputStream &stream);

    int Fd() const { return Fd_; }

private:
    int Fd_ = -1;
};

// Reads from fd one byte at a time, so that nothing after the line is taken from an input shared with others, into
// buffer until a line feed, the end of the input, or capacity bytes without a line feed (then one byte more is read
// to tell TooLong from a line feed); length is the number of bytes stored. Waits for input with poll, blocking or
// non-blocking descriptors alike; stopRequested (may be empty) is asked between waits, and a stop ends the read
// with ECANCELED. What was stored stays in buffer on failure too: the caller burns it.
TResult ReadLine(int fd, uint8_t *buffer, size_t capacity, size_t &length, TLineEnd &end,
                 const std::function<bool()> &stopRequested = {});

} // namespace platform
