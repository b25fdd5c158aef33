#include "app/storedfile.h"

#include <memory>
#include <vector>

#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "fileproc/storedheader.h"
#include "platform/byteorder.h"
#include "platform/utf.h"

namespace {

// Reads exactly n bytes: 0, 17 when the stream ends first, or the engine's read error.
TEngineCode ReadExactly(TCryptFile *in, void *target, uint32_t n) {
    uint32_t got = 0;
    const uint32_t r = n ? CryptFile_Read(target, n, in, &got) : 0;
    if (r == 0 || r == EngineEndOfData) return got == n ? EngineOk : EngineTruncated;
    return EngineCodeOf(r);
}

} // namespace

TEngineCode ReadStoredFile(TCryptEngine &engine, const std::string &file, std::span<const uint8_t> password,
                   TStoredFileFacts &facts, const TDataSink &sink) {
    facts = TStoredFileFacts{};
    if (!engine.Driver || password.size() > 0xFFFF) return EngineInternal;
    const std::u16string name16 = platform::Utf8ToUtf16(file);
    uint32_t error = 0;
    TCryptFile *in = CryptFile_Open(name16.c_str(), CRYPTFILE_MODE_READ, password.data(),
                                    static_cast<uint16_t>(password.size()), engine.Driver, &error);
    if (!in) return EngineCodeOf(error);
    struct TCloser {
        TCryptFile *File;
        ~TCloser() { CryptFile_Close(File); }
    } closer{in};

    uint32_t low = 0, high = 0;
    CryptFile_GetFileSize(in, &low, &high);
    const uint64_t streamLength = low;
    if (streamLength < StoredHeaderSize) return EngineTruncated;
    uint8_t h[StoredHeaderSize];
    if (TEngineCode r = ReadExactly(in, h, sizeof h)) return r;
    const TStoredFileHeader header = ParseStoredHeader(h);
    if (header.Magic != StoredMagic) return FileErrUnrecognized;
    const uint32_t headerSize = header.HeaderSize;
    if (header.Version == 0 || headerSize < StoredHeaderSize) return FileErrUnsupportedFormat;
    facts.LastWriteTime = header.LastWriteTime;
    facts.FileSize = header.FileSize & 0xFFFFFFFFu;
    const uint32_t nameLength = header.NameLength;
    facts.Compressed = header.Compressed == 1;
    for (uint32_t extra = headerSize - StoredHeaderSize; extra > 0; extra = 0) {
        uint8_t skip[256];
        if (TEngineCode r = ReadExactly(in, skip, extra)) return r;
    }
    std::vector<uint8_t> nameBytes(2 * size_t(nameLength));
    if (TEngineCode r = ReadExactly(in, nameBytes.data(), static_cast<uint32_t>(nameBytes.size()))) return r;
    std::u16string name(nameLength, u'\0');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(platform::LoadLE(&nameBytes[2 * i], 2));
    facts.Name = platform::Utf16ToUtf8(name);
    for (char &c : facts.Name)
        if (c == '\\') c = '/';

    int64_t dataLength = static_cast<int64_t>(facts.FileSize);
    if (facts.Compressed) {
        dataLength = static_cast<int64_t>(streamLength) - headerSize - 2 * int64_t(nameLength) - 4;
        if (dataLength < 0) return EngineTruncated;
    }
    std::vector<uint8_t> chunk(LzssChunkSize);
    std::unique_ptr<uint8_t[]> plain;
    std::unique_ptr<TLzssDecoder> decoder;
    if (facts.Compressed) {
        plain.reset(new uint8_t[LzssOutputSize]);
        decoder.reset(new TLzssDecoder);
    }
    uint32_t crc = Crc32Start;
    auto deliver = [&](const uint8_t *data, size_t n) {
        crc = Crc32Update(data, n, crc);
        return !sink || n == 0 || sink(data, n);
    };
    bool first = true;
    for (uint64_t left = static_cast<uint64_t>(dataLength); left > 0;) {
        const uint32_t n = left < LzssChunkSize ? static_cast<uint32_t>(left) : LzssChunkSize;
        if (TEngineCode r = ReadExactly(in, chunk.data(), n)) return r;
        left -= n;
        if (!facts.Compressed) {
            if (!deliver(chunk.data(), n)) return EngineIoError;
            continue;
        }
        uint32_t flags = (first ? LzssFirstChunk : 0) | (left == 0 ? LzssLastChunk : 0);
        first = false;
        uint32_t more = 0;
        do {
            const uint32_t produced =
                decoder->DecompressChunk(chunk.data(), plain.get(), n, &more, flags, LzssOutputSize);
            flags &= ~LzssFirstChunk;
            if (!deliver(plain.get(), produced)) return EngineIoError;
        } while (more);
    }
    uint8_t stored[4];
    if (TEngineCode r = ReadExactly(in, stored, 4)) return r;
    if (Crc32Final(crc) != platform::LoadLE32(stored)) return FileErrCrc32;
    return EngineOk;
}

TEngineCode ReadStoredFileFindingDriver(TCryptEngine &engine, const std::string &driverFile, TDriverFinder *finder,
                                const std::string &file, std::span<const uint8_t> password, TStoredFileFacts &facts,
                                const TDataSink &sink) {
    std::string other;
    const TEngineCode r = WithFittingDriver(
        engine, finder, file, password,
        [&](TCryptEngine &with) { return ReadStoredFile(with, file, password, facts, sink); }, nullptr, &other);
    facts.DriverFile = other.empty() ? driverFile : other;
    return r;
}
