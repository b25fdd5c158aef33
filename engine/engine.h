// The crypt-file engine seen from inside the program: the bound-driver record, the engine's error texts, the file
// header and key setup.  The exported C functions themselves are declared in vltra/cryptfile.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/enginecode.h"
#include "platform/files.h"
#include "platform/loader.h"
#include "vltra/cryptfile.h"
#include "vltra/zeph.h"

#include <string>

// Engine version, also the low 16 bits that every written file header carries.
inline constexpr uint32_t EngineVersion = CRYPTFILE_VERSION;
inline constexpr uint16_t EngineFileVersion = EngineVersion & 0xFFFF;

// A bound driver: the loaded library, its seven entry points in ordinal order, the buffer size and a copy of its
// information block.  Created and filled only by CryptFile_CreateWorkContext; its fields are valid until
// CryptFile_DestroyWorkContext.  Readers such as the driver list and the options dialog use Info (BlockSize,
// InitDataSize, Description, ...).
struct TCryptDriver {
    platform::TLibrary Library;
    TGetDriverInfoFunc GetDriverInfo;           // ordinal 1
    TSelfTestFunc SelfTest;                     // ordinal 2
    TCreateWorkContextFunc CreateWorkContext;   // ordinal 3
    TResetWorkContextFunc ResetWorkContext;     // ordinal 4
    TDestroyWorkContextFunc DestroyWorkContext; // ordinal 5
    TEncryptBufferFunc EncryptBuffer;           // ordinal 6
    TDecryptBufferFunc DecryptBuffer;           // ordinal 7
    uint32_t BufferSize;                        // always 65536
    TDriverInfo Info;                           // sizeof(TDriverInfo) bytes as the driver filled them
};

inline constexpr uint32_t EngineBufferSize = 65536;

// Split reading, for a caller that overlaps reading a crypt file with decrypting it.  It needs a stream position on
// a cipher block boundary with nothing decrypted ahead (CryptFileCipherReady).  CryptFileReadCipher reads the
// ciphertext of the next count bytes (a whole number of blocks, within the data) into target without decrypting it:
// 0, or 11, or 17 when the file came up short, or 21 for a count it cannot take.  CryptFileDecryptCipher decrypts
// such bytes in place, in the order they were read (the same target and count as each read).  The two may run on
// different threads, each on one thread at a time and with no other call on the file meanwhile; CryptFile_Read may
// follow once every block read this way has been decrypted.  With a tag to check, the engine may keep the ciphertext
// in buffers of its own (its helpers hash it there, and it is decrypted from there into target): until decrypted,
// target holds nothing defined.  Reads never decrypted are let go when the file is closed.  Not exported by
// libcryptfile.so.
bool CryptFileCipherReady(const TCryptFile *file);
uint32_t CryptFileReadCipher(TCryptFile *file, void *target, uint32_t count);
void CryptFileDecryptCipher(TCryptFile *file, void *data, uint32_t count);

// Write-behind, for a caller that overlaps encrypting with writing: from here on Cryptfile_Write encrypts each whole
// chunk into a slot of its own and a helper thread writes the slots in order (and feeds a tag), so that the call
// returns as soon as the chunk is encrypted. A write that failed shows in a later Cryptfile_Write (9 or 11), in
// CryptFileDrain and in CryptFile_Close. CryptFileDrain waits for every chunk handed over: 0, or that failure's code;
// the file is the caller's thread's alone again afterwards. False (nothing changed) when no helper could be had.
// Not exported.
bool CryptFileWriteBehind(TCryptFile *file);
uint32_t CryptFileDrain(TCryptFile *file);
// A tagged file's ciphertext hashed on the thread that writes it, as it goes, without helper threads: for a caller
// whose processors are busy with other files. Not exported.
void CryptFileHashHere(TCryptFile *file);
// CryptFile_Close that, with flush false, leaves a written file's data in the page cache: for a caller that makes
// many files durable with one sync (and removes nothing before it). Not exported.
uint32_t CryptFileClose(TCryptFile *file, bool flush);

// CryptFile_Open on a file the caller has opened (and keeps identity of): for reading, an existing file positioned at
// its start; for writing, an empty file (usually a working file, or a descriptor of one) that the caller names
// itself.  The handle is taken over and closed by CryptFile_Close.  Results as for CryptFile_Open.  Not exported.
TCryptFile *CryptFileOpenHandle(platform::TFile &&handle, uint8_t mode, const void *password,
                                uint16_t passwordLength, TCryptDriver *driver, uint32_t *error);

// The same with the options of CryptFile_OpenEx (integrity tag, hardening, refusing untagged files); results as for
// CryptFile_OpenEx.  A reader verifies with CryptFile_Finish before it keeps anything it decrypted; split reading
// (above) feeds the tag too.  Hardening contexts come from CryptFile_CreateHardening (or TCryptHardening::Create,
// engine/keyhardening.h, which also has the derivation count and DerivedPasswordText).  Not exported.
TCryptFile *CryptFileOpenHandleEx(platform::TFile &&handle, uint8_t mode, const void *password, uint16_t passwordLength,
                                  TCryptDriver *driver, const TCryptFileOptions *options, uint32_t *error);

// CryptFile_DerivePassword on a file the caller has opened, positioned at its start (left open).  Not exported.
uint32_t CryptFileDerivePassword(platform::TFile &handle, const void *password, uint16_t passwordLength,
                                 TCryptHardening *hardening, uint8_t derived[32]);

// The text of an engine or whole-file-processing error code; "unknown error" for codes without a text (13, 22 and
// anything outside the table).  The pointer is to static storage.
const char *EngineErrorText(int code);

// The engine's code for a failed platform operation: opening an existing file (6, 7 or 18), creating one (7, 8, 9 or
// 18) and writing (9 or 11). Whole-file processing reports its own file operations the same way.
TEngineCode EngineOpenError(const platform::TResult &result);
TEngineCode EngineCreateError(const platform::TResult &result);
TEngineCode EngineWriteError(const platform::TResult &result);

// The 35-byte clear header at the start of every crypt file (little-endian, packed).
#pragma pack(push, 1)
struct TCryptFileHeader {
    uint32_t Magic;
    uint16_t HeaderSize;
    uint16_t Version;
    uint64_t DataSize;
    uint16_t InitDataSize;
    uint16_t BlockSize;
    uint8_t Salt[11];
    uint32_t KeyCheck;
};
#pragma pack(pop)
static_assert(sizeof(TCryptFileHeader) == 35);

inline constexpr uint32_t CryptFileMagic = 0x92190824;
inline constexpr uint16_t CryptFileHeaderSize = 35;
inline constexpr size_t SaltSize = 11;

// XOR of the four little-endian 32-bit words of an MD5 digest.
uint32_t FoldDigest(const uint8_t digest[16]);

// The key check stored in a header: FoldDigest(MD5(salt || password)).
uint32_t ComputeKeyCheck(const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength);

// Fills output with exactly outputLength bytes derived from the material by the SHA-1 chain: block i is
// SHA-1(M || D1 || ... || D(i-1)); the unused tail of the last digest is XORed into the output from its start.
// The material length is 32-bit so that 11 + 65535 bytes of key material fit.  Does nothing when either length is 0.
// The work buffer is overwritten before it is freed.  Returns false only when memory runs out (output untouched).
bool ExpandKey(const void *material, uint32_t materialLength, void *output, uint16_t outputLength);

// The key handed to a driver's CreateWorkContext: the key material itself (salt || password) when the driver hashes
// its key, else ExpandKey of it to KeySize bytes.  The buffer is overwritten with zeros when Burn() runs or the
// object goes away; no other copy is kept.
class TDriverKey {
public:
    TDriverKey() = default;
    ~TDriverKey() { Burn(); }
    TDriverKey(const TDriverKey &) = delete;
    TDriverKey &operator=(const TDriverKey &) = delete;

    // Builds the key for info from salt and password.  Returns false when memory runs out.
    bool Build(const TDriverInfo &info, const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength);
    const uint8_t *Data() const { return data; }
    // The key's length; the driver interface carries 16 bits, so a caller refuses a key longer than 65535 bytes.
    uint32_t Length() const { return length; }
    void Burn();

private:
    uint8_t *data = nullptr;
    uint32_t length = 0;
};
