/*
 * Encodes and decodes LZSS through a 4096-byte ring that starts out filled with spaces up to
 * position 4078. The encoder keeps the strings in the ring in binary search trees; inserting the
 * string at the current position also finds its longest match, which the main loop then writes out
 * before sliding the window. The decoder rebuilds the same ring from the stream, so both must
 * agree on the fill, the start position and the item layout.
 */
#include "lzss_reference.h"

#include <memory>

namespace {

// Nil is the index just past the ring. The arrays have a slot for it, so links can be updated
// through an absent child without a test.
constexpr int N = 4096, F = 18, Threshold = 2, Nil = N;

struct TReference {
    uint8_t text[N + F - 1] = {}; // positions from N - F on start as zeros
    // The entries of rson above N are the tree roots, one for each possible first byte.
    int lson[N + 1], rson[N + 257], dad[N + 1];
    int matchPosition = 0, matchLength = 0;

    TReference() {
        for (int i = N + 1; i <= N + 256; i++)
            rson[i] = Nil;
        for (int i = 0; i < N; i++)
            dad[i] = Nil;
    }

    void Insert(int r) {
        // A root has only a right child, so cmp starts at 1. The tree already fixes the first
        // byte, and comparing begins at the second.
        int cmp = 1, p = N + 1 + text[r];
        rson[r] = lson[r] = Nil;
        matchLength = 0;
        for (;;) {
            int &child = cmp >= 0 ? rson[p] : lson[p];
            if (child == Nil) {
                child = r;
                dad[r] = p;
                return;
            }
            p = child;
            int i = 1;
            for (; i < F; i++)
                if ((cmp = text[r + i] - text[p + i]) != 0) break;
            if (i > matchLength) {
                matchPosition = p;
                matchLength = i;
                if (i >= F) break;
            }
        }
        // Same string already in the tree: the new node takes the old one's place.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        (rson[dad[p]] == p ? rson[dad[p]] : lson[dad[p]]) = r;
        // Marks p as absent, so a later Delete(p) returns at once and leaves its replacement
        // alone.
        dad[p] = Nil;
    }

    void Delete(int p) {
        if (dad[p] == Nil) return;
        int q;
        if (rson[p] == Nil) {
            q = lson[p];
        } else if (lson[p] == Nil) {
            q = rson[p];
        } else {
            q = lson[p]; // the in-order predecessor replaces p
            if (rson[q] != Nil) {
                while (rson[q] != Nil)
                    q = rson[q];
                // The predecessor has no right child, so its left subtree can take its old place
                // before it moves up.
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        (rson[dad[p]] == p ? rson[dad[p]] : lson[dad[p]]) = q;
        dad[p] = Nil;
    }
};

} // namespace

std::vector<uint8_t> ReferenceCompress(const std::vector<uint8_t> &input) {
    std::vector<uint8_t> out;
    auto ref = std::make_unique<TReference>();
    TReference &t = *ref;
    size_t in = 0;
    auto getc = [&]() -> int { return in < input.size() ? input[in++] : -1; };

    // One flag byte and eight items of at most two bytes each make 17.
    uint8_t code[17] = {0};
    int codePtr = 1;
    uint8_t mask = 1;
    int s = 0, r = N - F, len, c;
    for (int i = 0; i < r; i++)
        t.text[i] = ' ';
    for (len = 0; len < F && (c = getc()) != -1; len++)
        t.text[r + len] = uint8_t(c);
    if (len == 0) return out;
    // These strings run on into the look-ahead, so they can be inserted only after it is filled.
    // They let leading spaces match the initial fill.
    for (int i = 1; i <= F; i++)
        t.Insert(r - i);
    t.Insert(r);
    do {
        // Near the end a match may run over stale bytes beyond the input, so it is cut to what is
        // left.
        if (t.matchLength > len) t.matchLength = len;
        if (t.matchLength <= Threshold) {
            t.matchLength = 1;
            code[0] |= mask;
            code[codePtr++] = t.text[r];
        } else {
            code[codePtr++] = uint8_t(t.matchPosition);
            // Position 4078 (0xFEE) with length 5 becomes 0xEE, 0xF2: the low position byte, then
            // the high four bits beside length minus 3.
            code[codePtr++] = uint8_t(((t.matchPosition >> 4) & 0xF0) | (t.matchLength - (Threshold + 1)));
        }
        mask = uint8_t(mask << 1);
        if (mask == 0) {
            out.insert(out.end(), code, code + codePtr);
            code[0] = 0;
            codePtr = 1;
            mask = 1;
        }
        int last = t.matchLength, i;
        for (i = 0; i < last && (c = getc()) != -1; i++) {
            // The string at s must leave the tree while its old bytes are still there, before the
            // new byte overwrites them.
            t.Delete(s);
            t.text[s] = uint8_t(c);
            // The first F - 1 bytes are repeated past the end, so comparisons near the end of the
            // ring need no wrapping.
            if (s < F - 1) t.text[s + N] = uint8_t(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            t.Insert(r);
        }
        // With the input used up, the window still moves over the rest of the match while len
        // shrinks; nothing is inserted once it reaches zero.
        while (i++ < last) {
            t.Delete(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) t.Insert(r);
        }
    } while (len > 0);
    if (codePtr > 1) out.insert(out.end(), code, code + codePtr);
    return out;
}

std::vector<uint8_t> ReferenceDecompress(const std::vector<uint8_t> &input, bool *readUnwritten) {
    std::vector<uint8_t> out;
    uint8_t ring[N] = {};
    bool written[N] = {};
    for (int i = 0; i < N - F; i++) {
        ring[i] = ' ';
        written[i] = true;
    }
    if (readUnwritten) *readUnwritten = false;
    int r = N - F;
    unsigned flags = 0;
    size_t in = 0;
    auto put = [&](uint8_t c) {
        out.push_back(c);
        ring[r] = c;
        written[r] = true;
        r = (r + 1) & (N - 1);
    };
    for (;;) {
        // The ones in the high byte count the items: bit 8 stays set through seven shifts and
        // clears on the eighth, when a new flag byte is due.
        if (((flags >>= 1) & 256) == 0) {
            if (in == input.size()) break;
            flags = input[in++] | 0xFF00u;
        }
        if (flags & 1) {
            if (in == input.size()) break;
            put(input[in++]);
        } else {
            if (in + 2 > input.size()) break;
            int i = input[in], j = input[in + 1];
            in += 2;
            i |= (j & 0xF0) << 4;
            j = (j & 0x0F) + Threshold;
            for (int k = 0; k <= j; k++) {
                const int at = (i + k) & (N - 1);
                if (!written[at] && readUnwritten) *readUnwritten = true;
                // Each byte goes into the ring before the next is read, so a match may overlap its
                // own output: 'a' at 4078 and a 10-byte match from 4078 give eleven.
                put(ring[at]);
            }
        }
    }
    return out;
}
