// Seeds the random pool as the programs do and prints 32 drawn bytes as hex; exit code 2 when the kernel's random
// source could not be read.
#include "engine/randompool.h"

#include <cstdio>

int main() {
    bool strong = EnsureRandomPool();
    unsigned char bytes[32];
    FillRandom(bytes, sizeof bytes);
    for (unsigned char b : bytes)
        std::printf("%02x", b);
    std::printf("\n");
    return strong ? 0 : 2;
}
