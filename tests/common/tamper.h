// Changes an attacker can make to an encrypted file without its password, as byte edits of a file the programs wrote
// (outer header, extension area, initialisation data, ciphertext), and the table of them that the whole-file and
// command-line tests share: each with the driver it is made on and the engine's code that reading it must give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fileproc/crc32.h"

namespace tamper {

inline size_t Le(const std::string &file, size_t at, size_t width) {
    size_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= size_t(uint8_t(file[at + i])) << (8 * i);
    return v;
}

inline void PutLe(std::string &file, size_t at, size_t width, size_t v) {
    for (size_t i = 0; i < width; ++i)
        file[at + i] = char((v >> (8 * i)) & 0xFF);
}

constexpr size_t Header = 35;     // the classic header; the extension area follows it
constexpr uint8_t TagRecord = 1;  // 32 bytes
constexpr uint8_t HardRecord = 2; // 28 bytes

inline size_t HeaderSize(const std::string &file) {
    return Le(file, 4, 2);
}
inline size_t CipherStart(const std::string &file) {
    return HeaderSize(file) + Le(file, 16, 2);
}
inline size_t BlockSize(const std::string &file) {
    return Le(file, 18, 2);
}
inline size_t DataSize(const std::string &file) {
    return Le(file, 8, 8);
}

// Where the record of type starts (its type byte), or npos. The area: a 4-byte mark, then type, 16-bit length, value.
inline size_t RecordAt(const std::string &file, uint8_t type) {
    for (size_t at = Header + 4; at + 3 <= HeaderSize(file); at += 3 + Le(file, at + 1, 2))
        if (uint8_t(file[at]) == type) return at;
    return std::string::npos;
}

// Cuts count bytes from the area at at; the header size follows.
inline void CutArea(std::string &file, size_t at, size_t count) {
    const size_t size = HeaderSize(file);
    file.erase(at, count);
    PutLe(file, 4, 2, size - count);
}

// A stream cipher's ciphertext flips where its plain stream is flipped: the bit of data byte k is flipped and the
// CRC-32 at the stream's end made to match. dataStart: where the data start in the plain stream; plain: the data.
inline void FlipDataBitFixingCrc(std::string &file, size_t dataStart, const std::string &plain, size_t k) {
    std::string changed = plain;
    changed[k] ^= 0x04;
    file[CipherStart(file) + dataStart + k] ^= 0x04;
    auto crc = [](const std::string &s) {
        return Crc32Final(Crc32Update(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()), Crc32Start));
    };
    const size_t fix = crc(plain) ^ crc(changed);
    const size_t at = CipherStart(file) + DataSize(file) - 4;
    for (size_t i = 0; i < 4; ++i)
        file[at + i] ^= char((fix >> (8 * i)) & 0xFF);
}

// What a tampering works from: the data and stored name the file was written with, and a file the same password
// wrote with the same driver (to take its tag from).
struct TOriginal {
    std::string Plain;
    size_t NameUnits = 0; // UTF-16 units of the stored name
    std::string Other;
};

inline size_t DataStart(const TOriginal &o) {
    return 29 + 2 * o.NameUnits;
}

struct TTampering {
    const char *Name;
    const char *Driver; // the driver the file is written with ("heron", "merlin", "avocet")
    bool Hardened;      // written with a hardened password
    bool RequireTag;    // read with untagged files refused
    int Code;           // what reading it gives
    void (*Apply)(std::string &file, const TOriginal &original);
};

// The table: every change is reported, and nothing read from such a file is kept.
inline const TTampering Tamperings[] = {
    {"a ciphertext bit flipped, the CRC fixed (merlin)", "merlin", false, false, 23,
     [](std::string &f, const TOriginal &o) { FlipDataBitFixingCrc(f, DataStart(o), o.Plain, o.Plain.size() / 2); }},
    {"a ciphertext bit flipped, the CRC fixed (avocet)", "avocet", false, false, 23,
     [](std::string &f, const TOriginal &o) { FlipDataBitFixingCrc(f, DataStart(o), o.Plain, 1); }},
    // CBC: the initialisation data flip the same bits of the first plain block (here the last-write time).
    {"initialisation data changed (heron)", "heron", false, false, 23,
     [](std::string &f, const TOriginal &) { f[HeaderSize(f) + 9] ^= 0x20; }},
    {"the stored name changed (merlin)", "merlin", false, false, 23,
     [](std::string &f, const TOriginal &) { f[CipherStart(f) + 29] ^= 0x01; }},
    {"the last block cut off", "heron", false, false, 17,
     [](std::string &f, const TOriginal &) { f.resize(f.size() - BlockSize(f)); }},
    {"bytes appended after the ciphertext", "heron", false, false, 23,
     [](std::string &f, const TOriginal &) { f += "appended"; }},
    {"the tag record stripped, untagged files refused", "heron", false, true, 26,
     [](std::string &f, const TOriginal &) { CutArea(f, Header, HeaderSize(f) - Header); }},
    {"a hardened file with its tag record stripped", "heron", true, false, 23,
     [](std::string &f, const TOriginal &) { CutArea(f, RecordAt(f, TagRecord), 3 + 32); }},
    {"a tag record of 1 byte", "heron", false, false, 24,
     [](std::string &f, const TOriginal &) {
         const size_t at = RecordAt(f, TagRecord);
         PutLe(f, at + 1, 2, 1);
         CutArea(f, at + 4, 31);
     }},
    {"the tag of another file of the same password", "heron", false, false, 23,
     [](std::string &f, const TOriginal &o) {
         f.replace(RecordAt(f, TagRecord) + 3, 32, o.Other.substr(RecordAt(o.Other, TagRecord) + 3, 32));
     }},
};

} // namespace tamper
