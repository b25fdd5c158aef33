// What verify, cat and info share: the driver, password and driver detector that they read encrypted files with,
// and the words that describe a file read.
#pragma once

#include <memory>
#include <string>

#include "app/driverdetect.h"
#include "app/storedfile.h"
#include "cli/cliargs.h"
#include "fileproc/runhardening.h"
#include "keys/securebytes.h"
#include "settings/settings.h"

class TReader {
public:
    TReader() = default;
    TReader(const TReader &) = delete;
    TReader &operator=(const TReader &) = delete;
    // Burns the password and releases the driver.
    ~TReader();
    // Loads settings and driver and reads the password; false (a message given) when the files cannot be read.
    bool Open(const TCliArgs &args);
    // Reads file to its end through sink (none: to nowhere), finding the driver of a file the chosen one does not
    // read, with the integrity tag's verdict (untagged files refused when the settings or --require-tag say so);
    // the engine's result code. Hardened files that share a salt cost one derivation for the whole command.
    int Read(const std::string &file, TStoredFileFacts &facts, const TDataSink &sink);

private:
    TSettings settings_;
    std::unique_ptr<TRunHardening> hardening_;
    TCryptProtection protection_;
    std::string driverFile_;
    TCryptEngine engine_;
    std::unique_ptr<TDriverDetector> detector_;
    TSecureBytes password_;
};

// What verify says of a file that was read: its stored name, size, time, compression and the driver that read it;
// for a file without an integrity tag, that its changes cannot be detected.
std::string VerifiedText(const TStoredFileFacts &facts);
