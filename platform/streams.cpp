#include "platform/streams.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

TInputStream::~TInputStream() {
    if (Fd_ >= 0) close(Fd_);
}

TInputStream::TInputStream(TInputStream &&other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}

TInputStream &TInputStream::operator=(TInputStream &&other) noexcept {
    if (this != &other) {
        if (Fd_ >= 0) close(Fd_);
        Fd_ = std::exchange(other.Fd_, -1);
    }
    return *this;
}

TResult TInputStream::Open(const std::string &path, TInputStream &stream) {
    stream = TInputStream();
    // Non-blocking, so that a named pipe without a writer does not hold the open where no stop can reach it; the
    // descriptor is ours alone, and ReadLine waits with poll.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return LastErrnoResult();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        TResult r = LastErrnoResult();
        close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        close(fd);
        return ResultFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    stream.Fd_ = fd;
    return Success();
}

TResult ReadLine(int fd, uint8_t *buffer, size_t capacity, size_t &length, TLineEnd &end,
                 const std::function<bool()> &stopRequested) {
    length = 0;
    end = TLineEnd::EndOfInput;
    for (;;) {
        if (stopRequested && stopRequested()) return ResultFromErrno(ECANCELED);
        // poll is never restarted after a signal, so a stop request is seen at once (within the timeout at worst).
        struct pollfd wait = {fd, POLLIN, 0};
        const int ready = poll(&wait, 1, stopRequested ? 100 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return LastErrnoResult();
        if (ready == 0) continue;
        if (wait.revents & POLLNVAL) return ResultFromErrno(EBADF);
        uint8_t byte = 0;
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return LastErrnoResult();
        if (n == 0) return Success();
        if (byte == '\n') {
            end = TLineEnd::LineFeed;
            return Success();
        }
        if (length == capacity) {
            end = TLineEnd::TooLong;
            return Success();
        }
        buffer[length++] = byte;
    }
}

} // namespace platform
