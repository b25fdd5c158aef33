// The classic LZSS encoder and decoder (binary trees, N 4096, F 18, THRESHOLD 2) written straight from the
// algorithm, one shot, with no resumption and no speed tricks: the size yardstick for our encoder and an
// independent reader of its streams.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> ReferenceCompress(const std::vector<uint8_t> &input);

// Decodes byte by byte through the ring, whose positions 4078 to 4095 hold zeros until the stream writes them.
// *readUnwritten, when given, is set to whether a match copied from such a position before it was written (a
// stream that does is readable only by decoders that happen to hold zeros there).
std::vector<uint8_t> ReferenceDecompress(const std::vector<uint8_t> &input, bool *readUnwritten = nullptr);
