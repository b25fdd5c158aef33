#include "engine/cryptinfo.h"

#include "engine/engine.h"
#include "platform/files.h"

#include <vector>

uint32_t CryptFileReadFacts(const std::string &path, TCryptFileFacts &facts) {
    facts = TCryptFileFacts{};
    platform::TFile handle;
    const platform::TResult opened = platform::TFile::OpenRead(path, handle, platform::OpenNoFlags);
    if (!opened) return EngineOpenError(opened);
    return CryptFileReadFactsOf(handle, facts);
}

uint32_t CryptFileReadFactsOf(platform::TFile &handle, TCryptFileFacts &facts) {
    facts = TCryptFileFacts{};
    TCryptFileHeader header{};
    size_t got = 0;
    if (!handle.Read(&header, sizeof header, got)) return CRYPTFILE_ERR_IO;
    if (got < sizeof header || header.Magic != CryptFileMagic) return CRYPTFILE_ERR_NOT_ENCRYPTED;
    facts.Version = header.Version;
    facts.HeaderSize = header.HeaderSize;
    facts.DataSize = header.DataSize;
    facts.BlockSize = header.BlockSize;
    facts.InitDataSize = header.InitDataSize;
    uint64_t size = 0;
    if (handle.Size(size)) facts.FileSize = size;
    if (header.HeaderSize < CryptFileHeaderSize) {
        facts.ExtensionCode = CRYPTFILE_ERR_EXTENSION;
    } else if (header.HeaderSize > CryptFileHeaderSize) {
        std::vector<uint8_t> area(header.HeaderSize - CryptFileHeaderSize);
        if (!handle.Read(area.data(), area.size(), got)) return CRYPTFILE_ERR_IO;
        facts.ExtensionCode =
            got < area.size() ? CRYPTFILE_ERR_TRUNCATED : ParseExtensionArea(area.data(), area.size(), facts.Extension);
        facts.ForeignExtra = got == area.size() && !facts.Extension.Ours;
    }
    return CRYPTFILE_IS_CRYPTFILE;
}
