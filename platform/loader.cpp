/*
 * Owns one dlopen handle at a time: Load checks the file's trust, opens the real path that check
 * returned and keeps the handle that both binding methods search, until Unload, a move or the
 * destructor takes it. Pointers handed out by binding are usable only while the library stays
 * loaded.
 */
#include "platform/loader.h"
#include "platform/trust.h"

#include <cerrno>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace platform {

TLibrary::~TLibrary() {
    Unload();
}

TLibrary::TLibrary(TLibrary &&other) noexcept
    : Handle_(std::exchange(other.Handle_, nullptr)), Error_(std::move(other.Error_)) {}

TLibrary &TLibrary::operator=(TLibrary &&other) noexcept {
    if (this != &other) {
        Unload();
        Handle_ = std::exchange(other.Handle_, nullptr);
        Error_ = std::move(other.Error_);
    }
    return *this;
}

TResult TLibrary::Load(const std::string &path) {
    Unload();
    Error_.clear();
    // Loading runs the library's code: only a file that no one but root and this user can change is loaded, by
    // the real path that was checked.
    std::string real;
    if (TResult trusted = CheckTrustedFile(path, real, Error_); !trusted) return trusted;
    // Drops any older loader error, so that the message read after dlopen belongs to this call.
    dlerror();
    Handle_ = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle_ != nullptr) return Success();
    const char *message = dlerror();
    Error_ = message != nullptr ? message : "cannot load library";
    struct stat st;
    if (path.find('/') != std::string::npos && stat(path.c_str(), &st) != 0)
        return ResultFromErrno(errno == ENOTDIR ? ENOENT : errno);
    return TResult{TErrorClass::Other, 0};
}

void *TLibrary::BindOrdinal(int n) const {
    if (Handle_ == nullptr) return nullptr;
    std::string name = "zeph_ordinal_" + std::to_string(n);
    return dlsym(Handle_, name.c_str());
}

void *TLibrary::BindName(const char *name) const {
    return Handle_ != nullptr ? dlsym(Handle_, name) : nullptr;
}

TResult TLibrary::Unload() {
    if (Handle_ == nullptr) return Success();
    // The handle is forgotten before dlclose, so a failed close is not tried again by the
    // destructor.
    void *handle = std::exchange(Handle_, nullptr);
    return dlclose(handle) == 0 ? Success() : TResult{TErrorClass::Other, 0};
}

bool IsLibraryLoaded(const std::string &path) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // A successful RTLD_NOLOAD open also raises the library's reference count; this gives that
    // reference back.
    dlclose(handle);
    return true;
}

} // namespace platform
