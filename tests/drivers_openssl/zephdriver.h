// A driver file loaded with dlopen and bound by its ordinal names, for the tests of the OpenSSL cipher drivers.
#ifndef VLTRA_TESTS_DRIVERS_OPENSSL_ZEPHDRIVER_H
#define VLTRA_TESTS_DRIVERS_OPENSSL_ZEPHDRIVER_H

#include <dlfcn.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vltra/zeph.h"

namespace vltra::test {

// The five drivers and what their information blocks must say.
struct TDriverCase {
    const char *File;   // file name in the program folder, without ".zph"
    // Needed to look up an entry point by name with Symbol; the constructor binds by ordinal and
    // does not use it.
    const char *Prefix; // prefix of the entry points' own names
    const char *Description;
    uint16_t BlockSize;
    // 1 for the CBC drivers, 0 for the stream-like ones, whose block size is 1.
    uint8_t BlocksLinked;
};

// Built on the first call and kept until the program ends, so the reference and the strings in it
// stay valid.
inline const std::vector<TDriverCase> &AllDrivers() {
    static const std::vector<TDriverCase> drivers = {
        {"heron", "AES256CBC", "AES-256/CBC ZEPH Driver", 16, 1},
        {"osprey", "Camellia256CBC", "Camellia-256/CBC ZEPH Driver", 16, 1},
        {"plover", "ARIA256CBC", "ARIA-256/CBC ZEPH Driver", 16, 1},
        {"merlin", "ChaCha20", "ChaCha20 ZEPH Driver", 1, 0},
        {"avocet", "AES256CTR", "AES-256/CTR ZEPH Driver", 1, 0},
    };
    return drivers;
}

// GoogleTest finds this by argument type and shows the driver's name in place of the bytes of the
// struct.
inline void PrintTo(const TDriverCase &c, std::ostream *os) {
    *os << c.File;
}

inline std::string DriverPath(const TDriverCase &c) {
    return std::string(VLTRA_BIN_DIR) + "/" + c.File + ".zph";
}
inline std::string CorruptDriverPath(const TDriverCase &c) {
    return std::string(VLTRA_TEST_DIR) + "/drivers_openssl/" + c.File + "_badkat.zph";
}

class TZephDriver {
public:
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // equal ordinal names of several loaded drivers apart. A failed load leaves every pointer
    // null, which Bound reports.
    explicit TZephDriver(const std::string &path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) return;
        GetDriverInfo = reinterpret_cast<TGetDriverInfoFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(1)));
        SelfTest = reinterpret_cast<TSelfTestFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(2)));
        CreateWorkContext = reinterpret_cast<TCreateWorkContextFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(3)));
        ResetWorkContext = reinterpret_cast<TResetWorkContextFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(4)));
        DestroyWorkContext = reinterpret_cast<TDestroyWorkContextFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(5)));
        EncryptBuffer = reinterpret_cast<TEncryptBufferFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(6)));
        DecryptBuffer = reinterpret_cast<TDecryptBufferFunc>(dlsym(handle_, ZEPH_ORDINAL_NAME(7)));
        // The size goes in before the call, so the driver sees which structure it is filling. If
        // the call fails, Info is reset to zeros and holds no half-filled data.
        Info.InfoBlockSize = sizeof(TDriverInfo);
        if (GetDriverInfo != nullptr && GetDriverInfo(&Info) != 0) Info = TDriverInfo{};
    }
    ~TZephDriver() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    // A copy would close the same handle a second time.
    TZephDriver(const TZephDriver &) = delete;
    TZephDriver &operator=(const TZephDriver &) = delete;

    // Check this before calling through the pointers. It does not tell whether GetDriverInfo
    // succeeded; after a failure Info is all zeros.
    bool Bound() const {
        return handle_ != nullptr && GetDriverInfo && SelfTest && CreateWorkContext && ResetWorkContext &&
               DestroyWorkContext && EncryptBuffer && DecryptBuffer;
    }
    // Requires a loaded driver; the result is null when the name is not exported.
    void *Symbol(const std::string &name) const { return dlsym(handle_, name.c_str()); }

    TGetDriverInfoFunc GetDriverInfo = nullptr;
    TSelfTestFunc SelfTest = nullptr;
    TCreateWorkContextFunc CreateWorkContext = nullptr;
    TResetWorkContextFunc ResetWorkContext = nullptr;
    TDestroyWorkContextFunc DestroyWorkContext = nullptr;
    TEncryptBufferFunc EncryptBuffer = nullptr;
    TDecryptBufferFunc DecryptBuffer = nullptr;
    TDriverInfo Info{};

private:
    // Owned by this object. The function pointers above are valid only as long as it lives.
    void *handle_;
};

} // namespace vltra::test

#endif
