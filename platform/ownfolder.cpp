#include "platform/ownfolder.h"

#include "platform/trust.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int MaxLinks = 8; // links followed while one folder is reached

std::vector<std::string> Components(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::string Child(const std::string &folder, const std::string &name) {
    std::string child = folder;
    if (child.empty() || child.back() != '/') child += '/';
    child += name;
    return child;
}

std::string Parent(const std::string &folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// why := what, with the reason of the current errno; the result of that errno.
TResult SystemFailure(std::string &why, const std::string &what) {
    const TResult r = LastErrnoResult();
    why = what + " (" + ResultText(r) + ")";
    return r;
}

// Only the right to pass through is needed, as for any path: O_PATH, whose descriptor serves the *at calls.
int OpenFolderAt(int dirFd, const char *name) {
    int fd;
    do {
        fd = openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct TReached {
    TFd Fd;
    std::string Real; // the real path of the folder Fd is open on
};

TResult Walk(const std::string &path, bool create, unsigned mode, bool strict, int links, TReached &out,
             std::string &why);

// The folder a link (name in the folder `at`, whose real path is atReal) leads to, when the link is trusted.
TResult FollowLink(int at, const std::string &atReal, const std::string &name, const std::string &shown, int links,
                   TReached &out, std::string &why) {
    if (links >= MaxLinks) {
        why = shown + " leads through too many links";
        return ResultFromErrno(ELOOP);
    }
    // The link itself, held open, so that its owner and its text are those of one and the same link.
    TFd link(openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!link.IsOpen() || fstat(link.Get(), &st) != 0) return SystemFailure(why, shown + " cannot be examined");
    if (!S_ISLNK(st.st_mode)) {
        why = shown + " is not a folder";
        return ResultFromErrno(ENOTDIR);
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        why = shown + " is a link that belongs to another user: refused to follow it";
        return ResultFromErrno(EPERM);
    }
    std::vector<char> text(4096);
    const ssize_t n = readlinkat(link.Get(), "", text.data(), text.size());
    if (n < 0) return SystemFailure(why, shown + " is a link that cannot be read");
    if (static_cast<size_t>(n) >= text.size()) {
        why = shown + " is a link too long to follow";
        return ResultFromErrno(ENAMETOOLONG);
    }
    const std::string target(text.data(), static_cast<size_t>(n));
    const std::string absolute = !target.empty() && target[0] == '/' ? target : atReal + "/" + target;
    // Every folder the link leads through must be out of other users' reach, links on the way included.
    std::string linkWhy;
    if (TResult r = Walk(absolute, false, 0, true, links + 1, out, linkWhy); !r) {
        why = shown + " is a link to " + target + "; " + linkWhy;
        return r;
    }
    return Success();
}

// Reaches path (absolute) from "/". strict: every folder reached must be trusted (the far side of a link).
TResult Walk(const std::string &path, bool create, unsigned mode, bool strict, int links, TReached &out,
             std::string &why) {
    out = TReached{};
    if (path.empty() || path[0] != '/') {
        why = path + " is not an absolute path";
        return ResultFromErrno(EINVAL);
    }
    TReached at;
    at.Fd.Reset(OpenFolderAt(AT_FDCWD, "/"));
    at.Real.assign(1, '/');
    if (!at.Fd.IsOpen()) return SystemFailure(why, "/ cannot be opened");
    std::string shown = "/";
    for (const std::string &name : Components(path)) {
        shown = Child(shown, name);
        if (name == "..") {
            TReached up;
            up.Fd.Reset(OpenFolderAt(at.Fd.Get(), ".."));
            if (!up.Fd.IsOpen()) return SystemFailure(why, shown + " cannot be opened");
            up.Real = Parent(at.Real);
            at = std::move(up);
            continue;
        }
        TReached next;
        next.Fd.Reset(OpenFolderAt(at.Fd.Get(), name.c_str()));
        if (!next.Fd.IsOpen() && errno == ENOENT && create) {
            if (mkdirat(at.Fd.Get(), name.c_str(), mode) != 0 && errno != EEXIST)
                return SystemFailure(why, shown + " could not be created");
            next.Fd.Reset(OpenFolderAt(at.Fd.Get(), name.c_str()));
        }
        if (next.Fd.IsOpen()) {
            next.Real = Child(at.Real, name);
            if (strict) {
                std::string real, trustWhy;
                if (TResult r = CheckTrustedFolder(next.Real, real, trustWhy); !r) {
                    why = trustWhy;
                    return r;
                }
            }
        } else if (const int err = errno; err == ELOOP || err == ENOTDIR) {
            if (TResult r = FollowLink(at.Fd.Get(), at.Real, name, shown, links, next, why); !r) return r;
        } else {
            errno = err;
            return SystemFailure(why, shown + (err == ENOENT ? " does not exist" : " cannot be opened"));
        }
        at = std::move(next);
    }
    out = std::move(at);
    return Success();
}

} // namespace

TResult TOwnFolder::Open(const std::string &path, bool create, unsigned mode, TOwnFolder &folder, std::string &why) {
    folder = TOwnFolder{};
    why.clear();
    std::string asked = path;
    while (asked.size() > 1 && asked.back() == '/')
        asked.pop_back();
    TReached reached;
    if (TResult r = Walk(asked, create, mode, false, 0, reached, why); !r) {
        why = "The folder " + asked + " was not used: " + why;
        return r;
    }
    folder.Fd_ = std::move(reached.Fd);
    folder.Path_ = asked;
    folder.Resolved_ = reached.Real;
    folder.ViaProc_ = access(("/proc/self/fd/" + std::to_string(folder.Fd_.Get())).c_str(), F_OK) == 0;
    return Success();
}

std::string TOwnFolder::Entry(const std::string &name) const {
    if (ViaProc_) return "/proc/self/fd/" + std::to_string(Fd_.Get()) + "/" + name;
    return Child(Resolved_, name);
}

} // namespace platform
