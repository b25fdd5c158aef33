// Reading an encrypted file's content without writing a file: for checking (verify), for standard output (cat) and
// for telling what a file holds (info). Decryption to a file is the job runner's (fileproc/cryptengine.h); both read
// the stream through fileproc/storedstream.h, and only decryption may be told to ignore a CRC-32 error.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "fileproc/cryptengine.h"
#include "fileproc/driverfinder.h"

struct TStoredFileFacts {
    std::string Name;           // the stored name, UTF-8, folders separated by "/"
    uint64_t FileSize = 0;      // size of the original file
    uint64_t LastWriteTime = 0; // Windows file time (UTC, 100 ns since 1601)
    bool Compressed = false;
    std::string DriverFile; // the driver that read the file
    bool Tagged = false;    // the file carries an integrity tag, whose verdict the result includes
    bool Hardened = false;  // its password is hardened
};

// Receives the decrypted data in order; false stops the reading with 11.
using TDataSink = std::function<bool(const uint8_t *data, size_t size)>;

// Reads file through engine with password: stored-file header, name, data (to sink, may be empty), the CRC-32 and the
// integrity tag's verdict (reading as protection says). 0, or the engine's codes (15 wrong password, 12 other sizes,
// 14, 16, 17 truncated, 1109 another format, 1105, 24 a damaged header extension, 26 untagged under RequireTag; and
// with all data gone to sink by then, 23 a tagged file changed after encryption, 1101 CRC-32 mismatch). facts are
// filled as far as the file was read.
TEngineCode ReadStoredFile(TCryptEngine &engine, const std::string &file, std::span<const uint8_t> password,
                           TStoredFileFacts &facts, const TDataSink &sink, const TCryptProtection &protection = {});

// As ReadStoredFile, and when engine passes the key check but does not read the file (12, 1109), with the driver
// finder's driver (before any data has reached sink). driverFile is engine's driver file; facts.DriverFile names the
// driver that read it.
TEngineCode ReadStoredFileFindingDriver(TCryptEngine &engine, const std::string &driverFile, TDriverFinder *finder,
                                        const std::string &file, std::span<const uint8_t> password,
                                        TStoredFileFacts &facts, const TDataSink &sink,
                                        const TCryptProtection &protection = {});
