// Finding the driver of an encrypted file: a file records only its driver's block and initialisation-data sizes, so
// when the chosen driver passes the key check but does not read the file, the other drivers of the list with the
// file's sizes are tried. The password check always comes first: no driver is tried on a wrong password.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "fileproc/cryptengine.h"
#include "fileproc/driverfinder.h"

struct TSettings;

// 0 when driver reads file with password (key check, sizes and the mark of the stored-file header); otherwise the
// engine's code (15 wrong password, 12 other sizes, 1109 another format, ...). Reads the start of the file only; a
// hardened file's derivation comes through protection's hardening.
TEngineCode ProbeDriver(TCryptEngine &engine, const std::string &file, std::span<const uint8_t> password,
                        const TCryptProtection &protection = {});

class TDriverDetector : public TDriverFinder {
public:
    // drivers: driver names as the list holds them (resolved like every driver name); chosen: the driver file the
    // work already uses, which is not tried again.
    TDriverDetector(const std::vector<std::string> &drivers, const std::string &chosen);
    // The drivers of a settings record's list.
    TDriverDetector(const TSettings &settings, const std::string &chosen);
    ~TDriverDetector() override;
    TDriverDetector(const TDriverDetector &) = delete;
    TDriverDetector &operator=(const TDriverDetector &) = delete;

    TCryptEngine *FindDriver(const std::string &file, std::span<const uint8_t> password,
                             const TCryptProtection &protection, std::string &driverFile) override;

private:
    struct TCandidate {
        std::string File;
        TCryptEngine Engine;
        bool Tried = false; // bound or failed to bind
    };
    std::vector<TCandidate> candidates_;
};
