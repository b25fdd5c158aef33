/*
 * Converts between the bytes of an extension area and the program's view of its records. The
 * parser walks the type-length-value records once and reports positions as offsets within the
 * area; the builder lays out the same format with the tag's value still zero, so the tag can be
 * put in place once it is known. Both store lengths and numbers little-endian, and a change to the
 * layout has to be made in both.
 */
#include "engine/extension.h"

#include "platform/byteorder.h"
#include "vltra/cryptfile.h"

#include <cstring>

// After an error, info may hold the records read before the bad one, so the result has to be
// checked before info is used.
uint32_t ParseExtensionArea(const uint8_t *area, size_t size, TExtensionInfo &info) {
    info = TExtensionInfo{};
    // The size is tested first, so memcmp never reads past a short area.
    if (size < ExtensionMarkSize || std::memcmp(area, ExtensionMark, ExtensionMarkSize) != 0) return CRYPTFILE_OK;
    info.Ours = true;
    // Tested only after the mark, so another writer's longer area is still accepted.
    if (size > MaxExtensionArea) return CRYPTFILE_ERR_EXTENSION;
    bool seen[256] = {};
    size_t at = ExtensionMarkSize;
    while (at < size) {
        if (size - at < RecordHeaderSize) return CRYPTFILE_ERR_EXTENSION;
        const uint8_t type = area[at];
        const size_t length = platform::LoadLE(area + at + 1, 2);
        const size_t value = at + RecordHeaderSize;
        // Compares with the bytes left, so nothing can wrap: the check above guarantees value <=
        // size. In a 39-byte area a tag record at 4 has its value at 7, and 39 - 7 leaves exactly
        // 32.
        if (length > size - value) return CRYPTFILE_ERR_EXTENSION;
        if (seen[type]) return CRYPTFILE_ERR_EXTENSION;
        seen[type] = true;
        if (type == RecordTag) {
            if (length != TagSize) return CRYPTFILE_ERR_EXTENSION;
            info.Tagged = true;
            info.TagOffset = value;
            std::memcpy(info.Tag, area + value, TagSize);
        } else if (type == RecordHardening) {
            if (length != HardeningRecordSize) return CRYPTFILE_ERR_EXTENSION;
            info.Hardened = true;
            info.HardeningOffset = value;
            info.Hardening.MemoryKiB = platform::LoadLE32(area + value);
            info.Hardening.Passes = platform::LoadLE32(area + value + 4);
            info.Hardening.Lanes = platform::LoadLE32(area + value + 8);
            std::memcpy(info.HardeningSalt, area + value + 12, HardeningSaltSize);
        }
        // Any other type is a later record this reader does not know: skipped.
        at = value + length;
    }
    return CRYPTFILE_OK;
}

// Without hardening the area takes 4 + 3 + 32 = 39 bytes and tagOffset is 7; with it, 4 + 31 + 35
// = 70 bytes and tagOffset is 38. hardeningSalt is read only when hardening is given.
std::vector<uint8_t> BuildExtensionArea(const THardeningParams *hardening, const uint8_t *hardeningSalt,
                                        size_t &tagOffset) {
    const size_t size =
        ExtensionMarkSize + (hardening ? RecordHeaderSize + HardeningRecordSize : 0) + RecordHeaderSize + TagSize;
    std::vector<uint8_t> area(size, 0);
    std::memcpy(area.data(), ExtensionMark, ExtensionMarkSize);
    size_t at = ExtensionMarkSize;
    // Writes a record's type and length, moves at past its value and returns where that value
    // starts.
    auto record = [&](uint8_t type, size_t length) {
        area[at] = type;
        platform::StoreLE(&area[at + 1], length, 2);
        const size_t value = at + RecordHeaderSize;
        at = value + length;
        return value;
    };
    if (hardening) {
        const size_t value = record(RecordHardening, HardeningRecordSize);
        platform::StoreLE32(&area[value], hardening->MemoryKiB);
        platform::StoreLE32(&area[value + 4], hardening->Passes);
        platform::StoreLE32(&area[value + 8], hardening->Lanes);
        std::memcpy(&area[value + 12], hardeningSalt, HardeningSaltSize);
    }
    tagOffset = record(RecordTag, TagSize);
    return area;
}
