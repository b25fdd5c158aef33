// Reading the stored-file layer of an encrypted file: the stored-file header, the stored name, the data (decompressed
// when they are stored compressed) and the CRC-32, in stream order, from a crypt file opened for reading. Whole-file
// decryption, the commands that read a file without writing one (verify, cat, info) and the driver probe all read
// through it, so they agree on what a file holds. One reader per file; it keeps its own buffers and decoder, so
// readers on different threads do not meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/enginecode.h"
#include "engine/extension.h"
#include "fileproc/cryptengine.h"
#include "fileproc/storedheader.h"
#include "platform/files.h"

struct TCryptDriver;
struct TCryptFile;
class TLzssDecoder;

// Whether Finish compares the stored CRC-32 with the data's (decryption may be told to ignore CRC errors; the
// readers that only check or show a file never are).
enum class TCrcCheck { Compare, Ignore };

// A piece of the plain data: valid until the next call of Next. ChunkDone marks the last piece of one 32 KiB chunk of
// the stream (a compressed chunk may give several pieces), after which progress is told.
struct TPlainPiece {
    const uint8_t *Data = nullptr;
    size_t Size = 0; // may be 0 (a chunk that completed no output)
    bool ChunkDone = false;
};

class TStoredStreamReader {
public:
    TStoredStreamReader();
    // Ends the read-ahead, then closes the crypt file.
    ~TStoredStreamReader();
    TStoredStreamReader(const TStoredStreamReader &) = delete;
    TStoredStreamReader &operator=(const TStoredStreamReader &) = delete;

    // Opens the crypt file on handle (open for reading at its start; taken over) with password through driver, with
    // its extension area: the engine's codes of CryptFile_OpenEx (15 wrong password, 12 other sizes, 14, 16, 20, 24
    // a damaged area, 23 a hardened file without its tag, 26 an untagged one under protection.RequireTag, 25, ...).
    // A hardened file's derivation is made through protection.Hardening, progress told meanwhile (1110 when it asked
    // to stop).
    TEngineCode Open(platform::TFile &&handle, std::span<const uint8_t> password, TCryptDriver *driver,
                     const TCryptProtection &protection = {}, const TProgressFunc &progress = {});
    // The same for the file path names, opened for reading with shared read as CryptFile_Open opens it (6, 7, 18).
    TEngineCode OpenPath(const std::string &path, std::span<const uint8_t> password, TCryptDriver *driver,
                         const TCryptProtection &protection = {}, const TProgressFunc &progress = {});
    // What the open file carries: an integrity tag (Finish gives its verdict), a hardened password.
    bool Tagged() const { return Tagged_; }
    bool Hardened() const { return Hardened_; }

    // Reads the 29 bytes of the stored-file header: 17 for a stream shorter than that (or ending first), 1109 when
    // its mark is not the stored-file magic (a right password with a wrong driver), 1105 for version 0 or a header
    // size below 29, 17 when a compressed stream has no room for its name and CRC.
    TEngineCode ReadHeader();
    // Skips what the header holds beyond the 29 bytes known and reads the stored name: 17 when the stream ends first.
    TEngineCode ReadName();
    const TStoredFileHeader &Header() const { return Header_; }
    bool Compressed() const { return Header_.Compressed == 1; }
    // The plain data's length: the low half of the header's file size (the high half is never used).
    uint64_t PlainSize() const { return Header_.FileSize & 0xFFFFFFFFu; }
    // The data's length in the stream: the plain size, or for compressed data what the stream holds between the name
    // and the CRC-32.
    uint64_t StoredLength() const { return StoredLength_; }
    // The stored name as it is in the file (UTF-16, '\' between folders).
    const std::u16string &StoredName() const { return Name_; }

    // Starts the data after ReadName: a long stream is read and decrypted ahead by helper threads from here on (the
    // crypt file is theirs until Finish or Close). 4 when memory runs out.
    TEngineCode StartData();
    // True while data are left to hand out.
    bool More() const { return Left_ > 0 || More_ != 0; }
    // The next piece of the plain data: 0 and the piece, or the code of a failed read (11, or 17 when the stream ends
    // early), after which only Close is of use.
    TEngineCode Next(TPlainPiece &piece);
    // After the data: reads the stored CRC-32 (17 when the stream ends first), then the integrity tag's verdict over
    // the whole file (23 when it was changed, bytes follow its end included; 17, 11), which no setting waives; then,
    // with TCrcCheck::Compare, compares the CRC-32 with that of the data handed out: 1101 when they differ. Until
    // this returns 0 nothing read from a tagged file may be kept.
    TEngineCode Finish(TCrcCheck check);
    // What a failure of reading the stored-file layer (its header, name or data: 17, 1101, 1104, 1105, 1109) says
    // of a tagged file: 23 when the tag shows that the file was changed, which is then the cause; else failure. Reads
    // the rest of the file to know; only Close is of use afterwards.
    TEngineCode Explain(TEngineCode failure);
    // Ends the read-ahead and closes the crypt file (also done by the destructor).
    void Close();

private:
    class TChunkReader;
    TCryptFile *File_ = nullptr;
    TCryptDriver *Driver_ = nullptr;
    TStoredFileHeader Header_;
    std::u16string Name_;
    uint64_t StreamLength_ = 0;
    uint64_t StoredLength_ = 0;
    uint64_t Left_ = 0; // stored bytes not yet taken from the chunk reader
    uint32_t Crc_ = 0;
    std::unique_ptr<TChunkReader> Chunks_;
    // Compressed data: the chunk being decoded, and whether the decoder has more of it to give (its "more").
    std::unique_ptr<TLzssDecoder> Decoder_;
    platform::TAlignedBuffer Plain_;
    const uint8_t *Chunk_ = nullptr;
    uint32_t ChunkSize_ = 0;
    uint32_t Flags_ = 0;
    uint32_t More_ = 0;
    bool First_ = true;
    bool Tagged_ = false;
    bool Hardened_ = false;
};
