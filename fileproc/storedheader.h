// The header at the start of every encrypted file's decrypted stream: 29 bytes, little-endian, followed by the
// stored name (UTF-16LE, NameLength characters), the data and, at the end, the CRC-32 of the original data.
// Whole-file encryption writes it; every reader reads it through fileproc/storedstream.h.
#pragma once

#include <cstdint>

#include "platform/byteorder.h"

inline constexpr uint32_t StoredMagic = 0x75191114;
inline constexpr uint8_t StoredHeaderSize = 29;

struct TStoredFileHeader {
    uint32_t Magic = StoredMagic;
    uint8_t HeaderSize = StoredHeaderSize; // a reader skips what lies beyond the 29 bytes it knows
    uint8_t Version = 1;                   // 0 is not a format any reader knows
    uint64_t LastWriteTime = 0;
    uint32_t Attributes = 0;
    uint64_t FileSize = 0;
    uint16_t NameLength = 0;
    uint8_t Compressed = 0;
};

inline void SerialiseStoredHeader(const TStoredFileHeader &h, uint8_t out[StoredHeaderSize]) {
    platform::StoreLE(out + 0, h.Magic, 4);
    out[4] = h.HeaderSize;
    out[5] = h.Version;
    platform::StoreLE(out + 6, h.LastWriteTime, 8);
    platform::StoreLE(out + 14, h.Attributes, 4);
    platform::StoreLE(out + 18, h.FileSize, 8);
    platform::StoreLE(out + 26, h.NameLength, 2);
    out[28] = h.Compressed;
}

inline TStoredFileHeader ParseStoredHeader(const uint8_t in[StoredHeaderSize]) {
    TStoredFileHeader h;
    h.Magic = static_cast<uint32_t>(platform::LoadLE(in + 0, 4));
    h.HeaderSize = in[4];
    h.Version = in[5];
    h.LastWriteTime = platform::LoadLE(in + 6, 8);
    h.Attributes = static_cast<uint32_t>(platform::LoadLE(in + 14, 4));
    h.FileSize = platform::LoadLE(in + 18, 8);
    h.NameLength = static_cast<uint16_t>(platform::LoadLE(in + 26, 2));
    h.Compressed = in[28];
    return h;
}
