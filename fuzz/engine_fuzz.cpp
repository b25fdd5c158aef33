// Arbitrary files given to CryptFile_IsCryptFile, CryptFile_Open and CryptFile_Read, through the toy test driver.
//
// Input: one control byte, then the file.  Control bit 0: make the header pass the checks (recompute the key check
// for the harness password and set the driver's sizes), so the fuzzer reaches the data path; bits 1-7 pick the
// read request pattern.
#include "engine/engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char Password[] = "fuzz";

TCryptDriver *Driver() {
    static TCryptDriver *driver = CryptFile_CreateWorkContext(FUZZ_TOY_DRIVER, nullptr);
    return driver;
}

const std::string &FilePath() {
    static const std::string path = "/tmp/vltra-fuzz-engine-" + std::to_string(getpid()) + ".vta";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TCryptDriver *driver = Driver();
    if (!driver || size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if ((control & 1) && file.size() >= sizeof(TCryptFileHeader)) {
        TCryptFileHeader header;
        std::memcpy(&header, file.data(), sizeof header);
        header.Magic = CryptFileMagic;
        header.Version = static_cast<uint16_t>(header.Version & 0x01FF);
        header.DataSize &= 0xFFFFFFFFu;
        header.BlockSize = driver->Info.BlockSize;
        header.InitDataSize = driver->Info.InitDataSize;
        header.KeyCheck = ComputeKeyCheck(header.Salt, Password, sizeof Password - 1);
        std::memcpy(file.data(), &header, sizeof header);
    }
    const std::string &path = FilePath();
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    const std::u16string name(path.begin(), path.end());
    uint16_t version = 0;
    CryptFile_IsCryptFile(name.c_str(), &version);
    uint32_t error = 0;
    TCryptFile *crypt =
        CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, Password, sizeof Password - 1, driver, &error);
    if (crypt) {
        static const uint32_t patterns[4][3] = {{1, 7, 64}, {65536, 3, 1}, {65537, 65535, 8}, {100, 4096, 9}};
        const uint32_t *pattern = patterns[(control >> 1) & 3];
        std::vector<uint8_t> target(65537 + 64);
        uint32_t result = 0, delivered = 0;
        // Bounded: every call either delivers bytes of the (short) file or ends the loop.
        for (int i = 0; result == 0 && i < 200000; ++i)
            result = CryptFile_Read(target.data(), pattern[i % 3], crypt, &delivered);
        CryptFile_Close(crypt);
    }
    unlink(path.c_str());
    return 0;
}
