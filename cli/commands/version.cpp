/*
 * Prints the versions of the program, the engine and the file format, unpacking the last two from
 * integers.
 */
#include <cstdio>
#include <iostream>

#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "engine/cryptinfo.h"
#include "engine/engine.h"

int PrintVersion() {
    const uint32_t engine = CryptFile_GetVersion();
    std::cout << "vltra-cli " << VLTRA_VERSION << "\n"
              << "crypt-file engine " << (engine >> 16) << "." << ((engine >> 8) & 0xFF) << "." << (engine & 0xFF)
              << "\n";
    char format[16];
    // The low byte comes first here, unlike the engine version above: 0x0A04 gives 4.10.
    snprintf(format, sizeof format, "%u.%02u", EngineFileVersion & 0xFF, (EngineFileVersion >> 8) & 0xFF);
    std::cout << "file format: crypt-file header " << format << ", stored-file header 1" << std::endl;
    return ExitOk;
}
