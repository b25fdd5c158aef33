// The extension area: the bytes between the 35-byte header and the initialisation data (HeaderSize - 35 of them)
// that classic readers skip.  Ours starts with a mark and holds type-length-value records: the integrity tag and
// the password-hardening parameters.  docs/fileformat.html describes it byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t ExtensionMark[4] = {0x56, 0x4C, 0x54, 0x58}; // "VLTX"
inline constexpr size_t ExtensionMarkSize = sizeof ExtensionMark;
// Longest area of ours a reader takes; other writers' extra bytes may be longer (up to 65500) and are skipped.
inline constexpr size_t MaxExtensionArea = 1024;
inline constexpr size_t RecordHeaderSize = 3; // type, 16-bit length

inline constexpr uint8_t RecordTag = 0x01;       // 32 bytes: HMAC-SHA-256 of the file
inline constexpr uint8_t RecordHardening = 0x02; // 28 bytes: Argon2id memory, passes, lanes, 16-byte salt
inline constexpr size_t TagSize = 32;
inline constexpr size_t HardeningSaltSize = 16;
inline constexpr size_t HardeningRecordSize = 12 + HardeningSaltSize;

// Argon2id parameters as a file stores them (the memory in KiB).
struct THardeningParams {
    uint32_t MemoryKiB = 0;
    uint32_t Passes = 0;
    uint32_t Lanes = 0;
    bool operator==(const THardeningParams &) const = default;
};

struct TExtensionInfo {
    bool Ours = false;   // the area starts with the mark; without it the bytes are another writer's
    bool Tagged = false; // a tag record: its value is Tag, at TagOffset within the area
    size_t TagOffset = 0;
    uint8_t Tag[TagSize] = {};
    bool Hardened = false; // a hardening record, its value at HardeningOffset
    size_t HardeningOffset = 0;
    THardeningParams Hardening;
    uint8_t HardeningSalt[HardeningSaltSize] = {};
};

// Reads an area of size bytes.  CRYPTFILE_OK with info filled (an area without the mark is not ours and says so),
// or CRYPTFILE_ERR_EXTENSION for an area of ours that is longer than MaxExtensionArea, whose records do not fill it
// exactly, that repeats a record type or whose tag or hardening record has another length.  Reads nothing outside
// area[0, size).
uint32_t ParseExtensionArea(const uint8_t *area, size_t size, TExtensionInfo &info);

// The area a writer puts after the header: the mark, the hardening record when hardening is given, the tag record
// with its value zero.  tagOffset receives where the tag's value goes.
std::vector<uint8_t> BuildExtensionArea(const THardeningParams *hardening, const uint8_t *hardeningSalt,
                                        size_t &tagOffset);
