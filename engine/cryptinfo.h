// What the clear header of a crypt file tells without a password or a driver: for the command line's info and for
// finding a driver whose sizes fit a file. Not exported by libcryptfile.so.
#pragma once

#include "engine/extension.h"

#include <cstdint>
#include <string>

struct TCryptFileFacts {
    uint16_t Version = 0;      // low byte major, high byte minor
    uint16_t HeaderSize = 0;   // 35, or more with extra bytes
    uint64_t DataSize = 0;     // bytes of the plain stream
    uint16_t BlockSize = 0;    // of the driver that wrote the file
    uint16_t InitDataSize = 0; // of the driver that wrote the file
    uint64_t FileSize = 0;     // bytes of the file on disk
    // The extension area: 0 when it reads (or there is none), else what CryptFile_OpenEx refuses the file with
    // (CRYPTFILE_ERR_EXTENSION, or 17 when the file ends inside it); Extension says what it holds.
    uint32_t ExtensionCode = 0;
    TExtensionInfo Extension;
    bool ForeignExtra = false; // extra header bytes of another writer
};

// Reads the header and extension area of path (UTF-8) as CryptFile_OpenEx does before it checks the password:
// CRYPTFILE_IS_CRYPTFILE (13) with facts filled; 14 for a file that is not encrypted (short, wrong magic, or an
// unfinished write of zeros); 6, 7 or 18 when it cannot be opened; 11 when it cannot be read. A newer major version,
// a data size of 2^32 or more or a malformed extension area still gives 13: the facts say so and CryptFile_OpenEx
// refuses such files.
uint32_t CryptFileReadFacts(const std::string &path, TCryptFileFacts &facts);

namespace platform {
class TFile;
}
// The same for a file the caller holds open, read from its current position (its start); the position is left after
// what was read.  11 when it cannot be read.
uint32_t CryptFileReadFactsOf(platform::TFile &handle, TCryptFileFacts &facts);
