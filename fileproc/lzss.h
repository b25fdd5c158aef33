// Resumable LZSS (4096-byte ring filled with spaces, matches of 3 to 18 bytes): a stream fed chunk by chunk gives
// exactly the bytes of one pass over the whole stream.
//
// Stream format: groups of one flag byte and up to eight items; flag bit i (from bit 0) set = literal byte, clear =
// match of two bytes b1 b2: ring position b1 | (b2 & 0xF0) << 4, length (b2 & 0x0F) + 3.  No end marker.  At the
// start of a stream ring positions 0 to 4077 hold spaces and writing starts at 4078.
//
// The encoder chooses its own matches (hash chains with lazy matching), so its bytes are not the classic
// binary-tree encoder's, but any classic decoder reads them back: a match copies only from the initial spaces and
// from positions the stream has already written, never from 4078 to 4095 before they are written.
#pragma once

#include <cstdint>
#include <memory>

constexpr uint32_t LzssFirstChunk = 0x1; // flags bit 0: reset all state, start a new stream
constexpr uint32_t LzssLastChunk = 0x4;  // flags bit 2: flush everything at the end of this chunk
constexpr uint32_t LzssChunkSize = 32768;
constexpr uint32_t LzssOutputSize = 40964; // output buffer size the program uses; holds any 32 KiB chunk's output

// Largest output one CompressChunk call can produce for inputLength bytes (including what earlier calls left
// pending: the encoder holds back up to 19 bytes and an unfinished flag group).  LzssMaxOutput(LzssChunkSize) <=
// LzssOutputSize.
constexpr uint32_t LzssMaxOutput(uint32_t inputLength) {
    return inputLength + inputLength / 8 + 64;
}

// One compression stream.  Calls before the first call with LzssFirstChunk produce nothing.
class TLzssEncoder {
public:
    TLzssEncoder();
    ~TLzssEncoder();
    TLzssEncoder(const TLzssEncoder &) = delete;
    TLzssEncoder &operator=(const TLzssEncoder &) = delete;

    // Compresses inputLength bytes; output must hold LzssMaxOutput(inputLength) bytes.  Returns the bytes written.
    uint32_t CompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t flags);

    struct TState;

private:
    std::unique_ptr<TState> state;
};

// One decompression stream.
class TLzssDecoder {
public:
    TLzssDecoder();
    ~TLzssDecoder();
    TLzssDecoder(const TLzssDecoder &) = delete;
    TLzssDecoder &operator=(const TLzssDecoder &) = delete;

    // Decodes the chunk's input into at most capacity (> 0) bytes of output and returns the bytes written.  When the
    // output fills up before the input is used, sets *more to 1: empty the output and call again with the same
    // input (LzssFirstChunk clear); decoding continues where it stopped.  Otherwise sets *more to 0.  *more must be 0
    // when a new chunk is passed.  A match cut off at the end of a chunk continues with the next chunk.
    uint32_t DecompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t *more, uint32_t flags,
                             uint32_t capacity);

    // True when the stream so far ended inside a group item (a match or literal announced but not complete); after
    // the last chunk this means the stream was cut short.
    bool Pending() const;

    struct TState;

private:
    std::unique_ptr<TState> state;
};

// The process-wide streams the file processing uses (one stream of each kind at a time).
uint32_t CompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t flags);
uint32_t DecompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t *more, uint32_t flags,
                         uint32_t capacity);
