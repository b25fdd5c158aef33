// Shared libraries: load by file name, bind entry points by ordinal (zeph_ordinal_<n>) or name, unload.
#pragma once

#include "platform/result.h"

#include <string>

namespace platform {

// A loaded library (dlopen RTLD_NOW|RTLD_LOCAL). Move-only; the destructor unloads it.
class TLibrary {
public:
    TLibrary() = default;
    ~TLibrary();
    TLibrary(TLibrary &&other) noexcept;
    TLibrary &operator=(TLibrary &&other) noexcept;
    TLibrary(const TLibrary &) = delete;
    TLibrary &operator=(const TLibrary &) = delete;

    // Loads path (relative paths are taken against the current folder). Only a trusted file is loaded
    // (CheckTrustedFile, trust.h): an untrusted one fails with AccessDenied. Other failures: class NotFound when the
    // file does not exist, else Other. ErrorText() says why (for a refusal: which entry and what is wrong with it).
    TResult Load(const std::string &path);
    // The entry with ordinal n: dlsym("zeph_ordinal_<n>"); nullptr when absent or nothing is loaded.
    void *BindOrdinal(int n) const;
    // The entry named name; nullptr when absent.
    void *BindName(const char *name) const;
    // Unloads (dlclose) and reports its result; nothing loaded is success.
    TResult Unload();
    bool IsLoaded() const { return Handle_ != nullptr; }
    // The loader's message of the last failed Load (dlerror), or empty.
    const std::string &ErrorText() const { return Error_; }

private:
    void *Handle_ = nullptr;
    std::string Error_;
};

// True when the library at path is currently loaded in this process (dlopen RTLD_NOLOAD), for tests.
bool IsLibraryLoaded(const std::string &path);

} // namespace platform
