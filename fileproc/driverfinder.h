// Reading a file with the chosen driver, then with the others of the list that fit. A file records only its driver's
// block and initialisation-data sizes, so when the chosen driver passes the key check but does not read the file,
// another driver of the list may. The application layer, which knows the list, supplies the finder
// (app/driverdetect.h); decryption, the viewer and the commands that read a file's stream all go through
// WithFittingDriver.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/enginecode.h"

struct TCryptEngine;
struct TCryptProtection;

// Another driver for a file that an engine's driver does not read although the password matched.
class TDriverFinder {
public:
    virtual ~TDriverFinder() = default;
    // An engine whose driver reads file with password (a hardened file's derivation through protection's
    // hardening), and that driver's file name; null when none does. The engine stays valid until the finder goes.
    virtual TCryptEngine *FindDriver(const std::string &file, std::span<const uint8_t> password,
                                     const TCryptProtection &protection, std::string &driverFile) = 0;
};

// The results after which another driver may read the file: the password matched, the driver did not (1109, 12).
inline bool AnotherDriverMayRead(TEngineCode result) {
    return result == FileErrUnrecognized || result == EngineWrongDriver;
}

// One attempt at file with an engine (decrypting it, reading its stream); its result.
using TDriverAttempt = std::function<TEngineCode(TCryptEngine &engine)>;

// The attempt with engine; when its result says that another driver may read file and finder (may be null) gives
// one that does (reading as protection says), the attempt once more with that one, whose result counts. used (when
// given) is set to the engine of the result, otherDriver (when given) to the other driver's file name, or emptied
// when engine's result stands.
TEngineCode WithFittingDriver(TCryptEngine &engine, TDriverFinder *finder, const std::string &file,
                              std::span<const uint8_t> password, const TCryptProtection &protection,
                              const TDriverAttempt &attempt, TCryptEngine **used = nullptr,
                              std::string *otherDriver = nullptr);
