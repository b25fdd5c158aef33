/*
 * Looks for a driver, other than the chosen one, that can read a given encrypted file. The
 * constructor reduces the listed names to distinct driver files; FindDriver compares the sizes
 * recorded in the file with those of each candidate and probes with the password only where they
 * agree. Drivers are bound on first need and stay bound until the destructor, so an engine
 * returned by FindDriver must not be used after the detector is gone.
 */
#include "app/driverdetect.h"

#include "engine/cryptinfo.h"
#include "engine/driverfile.h"
#include "engine/engine.h"
#include "fileproc/cryptengine.h"
#include "fileproc/storedstream.h"
#include "settings/settings.h"

TEngineCode ProbeDriver(TCryptEngine &engine, const std::string &file, std::span<const uint8_t> password,
                        const TCryptProtection &protection) {
    if (!engine.Driver) return EngineInternal;
    TStoredStreamReader reader;
    if (TEngineCode r = reader.OpenPath(file, password, engine.Driver, protection)) return r;
    return reader.ReadHeader();
}

TDriverDetector::TDriverDetector(const std::vector<std::string> &drivers, const std::string &chosen) {
    const std::string chosenFile = ResolveDriverFile(chosen);
    for (const std::string &driver : drivers) {
        if (driver.empty()) continue;
        std::string file = ResolveDriverFile(driver);
        // Both names are resolved by now, so files are compared and not the spellings in the list.
        if (file == chosenFile) continue;
        bool listed = false;
        for (const TCandidate &c : candidates_)
            listed = listed || c.File == file;
        if (!listed) candidates_.push_back(TCandidate{file, TCryptEngine{}, false});
    }
}

namespace {

std::vector<std::string> ListedDrivers(const TSettings &settings) {
    std::vector<std::string> drivers;
    // A count of zero or less gives an empty list; a count above MaxDrivers is cut off there.
    for (int32_t i = 0; i < settings.NumOfDrivers && i < MaxDrivers; ++i)
        drivers.push_back(settings.Driver[static_cast<size_t>(i)]);
    return drivers;
}

} // namespace

TDriverDetector::TDriverDetector(const TSettings &settings, const std::string &chosen)
    : TDriverDetector(ListedDrivers(settings), chosen) {}

TDriverDetector::~TDriverDetector() {
    for (TCandidate &c : candidates_)
        if (c.Engine.Driver) CloseCryptEngine(c.Engine);
}

TCryptEngine *TDriverDetector::FindDriver(const std::string &file, std::span<const uint8_t> password,
                                          const TCryptProtection &protection, std::string &driverFile) {
    TCryptFileFacts facts;
    if (CryptFileReadFacts(file, facts) != EngineIsCryptFile) return nullptr;
    for (TCandidate &c : candidates_) {
        if (!c.Tried) {
            // Set before the attempt, so that a driver that fails to bind is not loaded again for
            // the next file.
            c.Tried = true;
            if (OpenCryptEngine(c.File, c.Engine) != 0) c.Engine.Driver = nullptr;
        }
        if (!c.Engine.Driver) continue;
        const TDriverInfo &info = c.Engine.Driver->Info;
        if (info.BlockSize != facts.BlockSize || info.InitDataSize != facts.InitDataSize) continue;
        const TEngineCode r = ProbeDriver(c.Engine, file, password, protection);
        if (r == EngineWrongPassword) return nullptr; // the key check does not depend on the driver
        // Any other code moves on to the next candidate, and driverFile is written only on
        // success.
        if (r == 0) {
            driverFile = c.File;
            // Candidates are added only during construction, so later searches do not move this
            // engine.
            return &c.Engine;
        }
    }
    return nullptr;
}
