// A plain one-shot LZSS encoder (binary trees, N 4096, F 18, THRESHOLD 2) written straight from the algorithm, with
// no resumption and no speed tricks: the yardstick for the resumable encoder.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> ReferenceCompress(const std::vector<uint8_t> &input);
std::vector<uint8_t> ReferenceDecompress(const std::vector<uint8_t> &input);
