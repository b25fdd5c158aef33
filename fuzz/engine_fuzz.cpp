// Arbitrary files given to CryptFile_IsCryptFile, CryptFile_Open or CryptFile_OpenEx and CryptFile_Read, through the
// toy test driver, and their extension areas to the parser on its own.
//
// Input: one control byte, then the file.  Control bit 0: make the header pass the checks (recompute the key check
// for the harness password, set the driver's sizes, and cut a hardening record's parameters down to the cheapest),
// so the fuzzer reaches the data path; bits 1-2 pick the read request pattern; bit 3 opens through CryptFile_OpenEx
// (and asks for the verdict), bit 4 with a tag required.
#include "engine/cryptinfo.h"
#include "engine/engine.h"
#include "engine/extension.h"
#include "engine/keyhardening.h"
#include "platform/byteorder.h"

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

// The key check a reader computes: from the password, or from P' when the area holds a hardening record (whose
// parameters are first made the cheapest there are).
void MakeHeaderPass(std::vector<uint8_t> &file, const TCryptDriver *driver) {
    TCryptFileHeader header;
    std::memcpy(&header, file.data(), sizeof header);
    header.Magic = CryptFileMagic;
    header.Version = static_cast<uint16_t>(header.Version & 0x01FF);
    header.DataSize &= 0xFFFFFFFFu;
    header.BlockSize = driver->Info.BlockSize;
    header.InitDataSize = driver->Info.InitDataSize;
    header.KeyCheck = ComputeKeyCheck(header.Salt, Password, sizeof Password - 1);
    TExtensionInfo ext;
    const size_t end = std::min<size_t>(header.HeaderSize, file.size());
    if (end > sizeof header && ParseExtensionArea(file.data() + sizeof header, end - sizeof header, ext) == 0 &&
        ext.Hardened) {
        uint8_t *value = file.data() + sizeof header + ext.HardeningOffset;
        const THardeningParams cheapest{8, 1, 1};
        platform::StoreLE32(value, cheapest.MemoryKiB);
        platform::StoreLE32(value + 4, cheapest.Passes);
        platform::StoreLE32(value + 8, cheapest.Lanes);
        uint8_t derived[DerivedPasswordSize];
        if (DeriveHardenedPassword(Password, sizeof Password - 1, value + 12, cheapest, derived) == 0)
            header.KeyCheck = ComputeKeyCheck(header.Salt, derived, sizeof derived);
    }
    std::memcpy(file.data(), &header, sizeof header);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TCryptDriver *driver = Driver();
    if (!driver || size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> file(data + 1, data + size);

    // The parser alone, on an exact copy so that a read past the end shows.
    std::vector<uint8_t> area(file);
    TExtensionInfo ext;
    if (ParseExtensionArea(area.data(), area.size(), ext) == 0 && ext.Tagged && ext.TagOffset + TagSize > area.size())
        __builtin_trap();

    if ((control & 1) && file.size() >= sizeof(TCryptFileHeader)) MakeHeaderPass(file, driver);
    const std::string &path = FilePath();
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    const std::u16string name(path.begin(), path.end());
    uint16_t version = 0;
    CryptFile_IsCryptFile(name.c_str(), &version);
    TCryptFileFacts facts;
    CryptFileReadFacts(path, facts);
    const bool extended = (control & 8) != 0;
    const TCryptFileOptions options{sizeof options, (control & 16) ? CRYPTFILE_OPT_REQUIRE_TAG : 0u, nullptr};
    uint32_t error = 0;
    TCryptFile *crypt =
        extended ? CryptFile_OpenEx(name.c_str(), CRYPTFILE_MODE_READ, Password, sizeof Password - 1, driver, &options,
                                    &error)
                 : CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, Password, sizeof Password - 1, driver, &error);
    if (crypt) {
        static const uint32_t patterns[4][3] = {{1, 7, 64}, {65536, 3, 1}, {65537, 65535, 8}, {100, 4096, 9}};
        const uint32_t *pattern = patterns[(control >> 1) & 3];
        std::vector<uint8_t> target(65537 + 64);
        uint32_t result = 0, delivered = 0;
        // Bounded: every call either delivers bytes of the (short) file or ends the loop.
        for (int i = 0; result == 0 && i < 200000; ++i)
            result = CryptFile_Read(target.data(), pattern[i % 3], crypt, &delivered);
        if (extended) CryptFile_Finish(crypt);
        CryptFile_Close(crypt);
    }
    unlink(path.c_str());
    return 0;
}
