/*
 * Runs an attempt at most twice: with the caller's engine, then with a substitute from the finder.
 */
#include "fileproc/driverfinder.h"

TEngineCode WithFittingDriver(TCryptEngine &engine, TDriverFinder *finder, const std::string &file,
                              std::span<const uint8_t> password, const TCryptProtection &protection,
                              const TDriverAttempt &attempt, TCryptEngine **used, std::string *otherDriver) {
    if (used != nullptr) *used = &engine;
    if (otherDriver != nullptr) otherDriver->clear();
    TEngineCode result = attempt(engine);
    if (!AnotherDriverMayRead(result) || finder == nullptr) return result;
    std::string driverFile;
    TCryptEngine *other = finder->FindDriver(file, password, protection, driverFile);
    // With no substitute the first code stands, and used still points to the caller's engine.
    if (other == nullptr) return result;
    if (used != nullptr) *used = other;
    if (otherDriver != nullptr) *otherDriver = driverFile;
    // This result is final, even another wrong-driver code.
    return attempt(*other);
}
