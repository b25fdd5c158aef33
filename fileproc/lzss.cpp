// Resumable LZSS: the classic binary-tree encoder (N 4096, F 18, THRESHOLD 2) and its decoder, each keeping its whole
// state between calls so that a stream can be fed in chunks of any size.
#include "fileproc/lzss.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int N = 4096;
constexpr int F = 18;
constexpr int Threshold = 2;
constexpr int Nil = N; // missing node
constexpr int RingFill = N - F;

// Sixteen bytes of a string and their byte-wise comparison with another sixteen: diff has bit i set where byte i
// differs, greater where byte i of this string is the greater one (unsigned).
#ifdef __SSE2__
struct TBytes16 {
    __m128i v;
    static TBytes16 Load(const uint8_t *p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))}; }
    void Compare(const TBytes16 &o, unsigned &diff, unsigned &greater) const {
        const __m128i bias = _mm_set1_epi8(char(0x80));
        diff = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, o.v))) ^ 0xFFFFu;
        greater = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(v, bias), _mm_xor_si128(o.v, bias))));
    }
    // a when which is 1, b when 0, without a branch.
    static TBytes16 Select(int which, const TBytes16 &a, const TBytes16 &b) {
        const __m128i m = _mm_set1_epi32(-which);
        return {_mm_or_si128(_mm_and_si128(m, a.v), _mm_andnot_si128(m, b.v))};
    }
};
#else
struct TBytes16 {
    uint8_t b[16];
    static TBytes16 Load(const uint8_t *p) {
        TBytes16 t;
        std::memcpy(t.b, p, 16);
        return t;
    }
    void Compare(const TBytes16 &o, unsigned &diff, unsigned &greater) const {
        diff = greater = 0;
        for (int i = 0; i < 16; ++i) {
            diff |= unsigned(b[i] != o.b[i]) << i;
            greater |= unsigned(b[i] > o.b[i]) << i;
        }
    }
    static TBytes16 Select(int which, const TBytes16 &a, const TBytes16 &b) { return which ? a : b; }
};
#endif

} // namespace

// ---- encoder ----

struct TLzssEncoder::TState {
    enum TPhase { Idle, Fill, Encode, Advance };

    // Ring; the first F - 1 bytes mirrored after position N - 1, plus one byte so that the string of the missing
    // node N can be loaded like any other (its value never decides anything).
    uint8_t Text[N + F];
    // Children of node p: Kids[2p] left, Kids[2p + 1] right; node N + 1 + c is the root of the tree of first byte c
    // (only its right child is used).  Interleaved so that a step down picks its child by index, without a branch.
    uint16_t Kids[2 * (N + 257)];
    uint16_t Parent[N + 1]; // parent per position, Nil when not in a tree
    uint16_t Tail[256];     // greatest node of the tree of each first byte (valid while the tree is not empty)
    bool GroupPending = false;
    static constexpr int MaxClimb = 48;
    int MatchPosition = 0;
    int MatchLength = 0;
    int S = 0;               // oldest position (next to be replaced)
    int R = RingFill;        // position of the look-ahead
    int Len = 0;             // bytes in the look-ahead
    int LastMatchLength = 0; // bytes the current item covers
    int Done = 0;            // of those, bytes already advanced over
    uint8_t Group[17];       // flag byte and up to eight items
    int GroupFill = 1;
    uint8_t Mask = 1;
    TPhase Phase = Idle;

    uint16_t &Left(int p) { return Kids[2 * p]; }
    uint16_t &Right(int p) { return Kids[2 * p + 1]; }

    void Reset() {
        for (int i = N + 1; i <= N + 256; ++i)
            Right(i) = Nil;
        for (int i = 0; i < N; ++i)
            Parent[i] = Nil;
        std::memset(Text, ' ', RingFill);
        std::memset(Text + RingFill, 0, sizeof(Text) - RingFill);
        S = 0;
        R = RingFill;
        Len = 0;
        MatchPosition = MatchLength = 0;
        GroupPending = false;
        Group[0] = 0;
        GroupFill = 1;
        Mask = 1;
        Phase = Fill;
    }

    // The comparison of the key (bytes 1 to 17 of the string at r) with the string at p: the length of their
    // common prefix (F when equal) and whether the key goes right (equal-or-greater).
    struct TKey {
        TBytes16 k;
        uint8_t k17;
    };
    int Compare(const TKey &key, int p, int &dir) const {
        unsigned diff, greater;
        key.k.Compare(TBytes16::Load(Text + p + 1), diff, greater);
        if (diff != 0) {
            int i = __builtin_ctz(diff);
            dir = (greater >> i) & 1;
            return 1 + i;
        }
        const uint8_t n17 = Text[p + 17];
        dir = key.k17 >= n17;
        return key.k17 != n17 ? 17 : F;
    }

    // Inserts the string at r into its tree and finds the longest match for it.  Equal-or-greater goes right; a
    // longer match replaces the one found so far only when strictly longer; a full-length match replaces the old
    // node by the new one.
    //
    // Text that grows in order (sorted lists) turns a tree into a long chain of right links from its root, which
    // every search would walk to its end.  Each tree keeps its greatest node (the end of that chain), and a search
    // starts there: a key greater than it goes right along the whole chain, and a smaller one climbs the chain to
    // where the search from the root would leave it.  Along the chain the nodes grow, and so does their common
    // prefix with a key greater than them; the first node of the chain with the longest prefix (the one the search
    // from the root reports) is looked for only when the match is used (ResolveMatch).
    void InsertNode(int r) {
        const uint8_t *text = &Text[r];
        const TKey key{TBytes16::Load(text + 1), text[17]};
        Left(r) = Right(r) = Nil;
        GroupPending = false;

        const int c = text[0];
        const int root = N + 1 + c;
        const int top = Right(root);
        if (top == Nil) {
            Right(root) = static_cast<uint16_t>(r);
            Parent[r] = static_cast<uint16_t>(root);
            Tail[c] = static_cast<uint16_t>(r);
            MatchLength = 0;
            return;
        }
        int x = Tail[c], dir;
        int lenX = Compare(key, x, dir);
        if (lenX == F) return Replace(x, r, F, c);
        if (dir) { // greater than every node: the whole chain is the search path
            Right(x) = static_cast<uint16_t>(r);
            Parent[r] = static_cast<uint16_t>(x);
            Tail[c] = static_cast<uint16_t>(r);
            SetGroup(x, lenX);
            return;
        }
        // Climb while the chain node above is greater than the key too.  A long climb means the key is near the
        // start of a long chain: the plain search from the root is then the shorter way.
        for (int climb = 0;; ++climb) {
            const int up = Parent[x];
            if (up == root) { // smaller than every chain node: the search goes left at the chain's first node
                Walk(r, key, x, lenX, x);
                return;
            }
            if (climb == MaxClimb) {
                Walk(r, key, top, 0, MatchPosition);
                return;
            }
            int lenUp = Compare(key, up, dir);
            if (lenUp == F) return Replace(up, r, F, c);
            if (dir) { // right at up and every chain node before it, then left at x
                if (lenX > lenUp) {
                    Walk(r, key, x, lenX, x);
                } else {
                    Walk(r, key, x, lenUp, up);
                    GroupPending = MatchLength == lenUp && MatchPosition == up;
                }
                return;
            }
            x = up;
            lenX = lenUp;
        }
    }

    void SetGroup(int end, int len) {
        MatchLength = len;
        MatchPosition = end;
        GroupPending = true;
    }

    // MatchPosition is the last of a run of chain nodes with the same prefix length: the search from the root
    // reports the first of them.
    void ResolveMatch(int r) {
        if (!GroupPending) return;
        GroupPending = false;
        const uint8_t *text = &Text[r];
        const TKey key{TBytes16::Load(text + 1), text[17]};
        const int root = N + 1 + text[0];
        int x = MatchPosition, dir;
        for (int up = Parent[x]; up != root && Compare(key, up, dir) == MatchLength; up = Parent[x])
            x = up;
        MatchPosition = x;
    }

    // Goes on with the search at x, whose comparison with the key said left, with the match found so far.
    //
    // The walk is bound by the chain "load child, load its string, compare"; to shorten it, both children's
    // strings are loaded before the comparison with the current node has decided which one comes next.
    void Walk(int r, const TKey &key, int x, int matchLength, int matchPosition) {
        int p;
        if (matchLength == 0) {
            p = x; // from the root: x is the first node to compare
        } else {
            p = Left(x);
            if (p == Nil) {
                Left(x) = static_cast<uint16_t>(r);
                Parent[r] = static_cast<uint16_t>(x);
                MatchLength = matchLength;
                MatchPosition = matchPosition;
                return;
            }
        }
        TBytes16 n = TBytes16::Load(Text + p + 1);
        for (;;) {
            uint32_t kids;
            std::memcpy(&kids, &Kids[2 * p], 4); // left in the low half, right in the high half
            const TBytes16 ln = TBytes16::Load(Text + (kids & 0xFFFF) + 1);
            const TBytes16 rn = TBytes16::Load(Text + (kids >> 16) + 1);

            int len, dir;
            unsigned diff, greater;
            key.k.Compare(n, diff, greater);
            if (diff != 0) {
                int i = __builtin_ctz(diff);
                len = 1 + i;
                dir = (greater >> i) & 1;
            } else {
                const uint8_t n17 = Text[p + 17];
                len = key.k17 != n17 ? 17 : F;
                dir = key.k17 >= n17;
            }
            // Which way to go and whether the match is longer are close to random: everything that depends on
            // them is computed with masks and shifts, never with a branch.
            const int longer = -int(len > matchLength);
            matchPosition = (p & longer) | (matchPosition & ~longer);
            matchLength = (len & longer) | (matchLength & ~longer);
            if (matchLength >= F) break;
            const int next = int((kids >> (16 * dir)) & 0xFFFF);
            if (next == Nil) {
                Kids[2 * p + dir] = static_cast<uint16_t>(r);
                Parent[r] = static_cast<uint16_t>(p);
                MatchLength = matchLength;
                MatchPosition = matchPosition;
                return;
            }
            p = next;
            n = TBytes16::Select(dir, rn, ln);
        }
        Replace(p, r, matchLength, Text[r]);
        MatchPosition = matchPosition;
    }

    // The new node r takes the place of p, whose string is the same.
    void Replace(int p, int r, int matchLength, int c) {
        MatchLength = matchLength;
        MatchPosition = p;
        Parent[r] = Parent[p];
        Left(r) = Left(p);
        Right(r) = Right(p);
        Parent[Left(p)] = static_cast<uint16_t>(r);
        Parent[Right(p)] = static_cast<uint16_t>(r);
        ChildLink(p) = static_cast<uint16_t>(r);
        Parent[p] = Nil;
        if (Tail[c] == p) Tail[c] = static_cast<uint16_t>(r);
    }

    // The link in p's parent that points to p (a root's tree hangs on its right link).
    uint16_t &ChildLink(int p) {
        const int up = Parent[p];
        return Kids[2 * up + (Right(up) == p)];
    }

    // Removes the string at p from its tree; a node with two children gives its place to its in-order predecessor.
    void DeleteNode(int p) {
        if (Parent[p] == Nil) return;
        const int left = Left(p), right = Right(p);
        const int c = Text[p];
        if (Tail[c] == p) { // the greatest node goes: the greatest of its left subtree, or else its parent, follows
            int t = Parent[p];
            if (left != Nil)
                for (t = left; Right(t) != Nil;)
                    t = Right(t);
            Tail[c] = static_cast<uint16_t>(t);
        }
        int q;
        if (left != Nil && right != Nil) {
            q = left;
            if (Right(q) != Nil) {
                do {
                    q = Right(q);
                } while (Right(q) != Nil);
                Right(Parent[q]) = Left(q);
                Parent[Left(q)] = Parent[q];
                Left(q) = static_cast<uint16_t>(left);
                Parent[left] = static_cast<uint16_t>(q);
            }
            Right(q) = static_cast<uint16_t>(right);
            Parent[right] = static_cast<uint16_t>(q);
        } else {
            q = right == Nil ? left : right; // the only child, or none
        }
        Parent[q] = Parent[p];
        ChildLink(p) = static_cast<uint16_t>(q);
        Parent[p] = Nil;
    }

    uint32_t Compress(const uint8_t *in, uint8_t *out, uint32_t inputLength, bool last) {
        const uint8_t *ip = in;
        const uint8_t *const end = in + inputLength;
        uint8_t *op = out;

        if (Phase == Idle) return 0;
        if (Phase == Fill) {
            while (Len < F && ip < end)
                Text[R + Len++] = *ip++;
            if (Len < F && !last) return 0;
            if (Len == 0) {
                Phase = Idle;
                return 0;
            }
            for (int i = 1; i <= F; ++i)
                InsertNode(R - i);
            InsertNode(R);
            Phase = Encode;
        }

        for (;;) {
            if (Phase == Encode) {
                if (MatchLength > Threshold && Len > Threshold) ResolveMatch(R); // before the length is cut
                if (MatchLength > Len) MatchLength = Len;
                if (MatchLength <= Threshold) {
                    MatchLength = 1;
                    Group[0] |= Mask;
                    Group[GroupFill++] = Text[R];
                } else {
                    Group[GroupFill++] = static_cast<uint8_t>(MatchPosition);
                    Group[GroupFill++] =
                        static_cast<uint8_t>(((MatchPosition >> 4) & 0xF0) | (MatchLength - (Threshold + 1)));
                }
                Mask = static_cast<uint8_t>(Mask << 1);
                if (Mask == 0) {
                    std::memcpy(op, Group, GroupFill);
                    op += GroupFill;
                    Group[0] = 0;
                    GroupFill = 1;
                    Mask = 1;
                }
                LastMatchLength = MatchLength;
                Done = 0;
                Phase = Advance;
            }

            // Advance over the item: replace the oldest byte by the next input byte and insert the new string.
            int avail = static_cast<int>(end - ip);
            int todo = LastMatchLength - Done;
            int n = todo < avail ? todo : avail;
            for (int i = 0; i < n; ++i) {
                uint8_t c = *ip++;
                DeleteNode(S);
                Text[S] = c;
                if (S < F - 1) Text[S + N] = c;
                S = (S + 1) & (N - 1);
                R = (R + 1) & (N - 1);
                InsertNode(R);
            }
            Done += n;
            if (Done < LastMatchLength) {
                if (!last) return static_cast<uint32_t>(op - out);
                // End of the stream: the look-ahead drains.
                while (Done++ < LastMatchLength) {
                    DeleteNode(S);
                    S = (S + 1) & (N - 1);
                    R = (R + 1) & (N - 1);
                    if (--Len) InsertNode(R);
                }
            }
            if (Len <= 0) break;
            Phase = Encode;
        }

        if (GroupFill > 1) {
            std::memcpy(op, Group, GroupFill);
            op += GroupFill;
        }
        Phase = Idle;
        return static_cast<uint32_t>(op - out);
    }
};

TLzssEncoder::TLzssEncoder() : state(std::make_unique<TState>()) {}
TLzssEncoder::~TLzssEncoder() = default;

uint32_t TLzssEncoder::CompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t flags) {
    if (flags & LzssFirstChunk) state->Reset();
    return state->Compress(static_cast<const uint8_t *>(input), static_cast<uint8_t *>(output), inputLength,
                           (flags & LzssLastChunk) != 0);
}

// ---- decoder ----

struct TLzssDecoder::TState {
    // Where decoding stopped: before a flag byte, before a literal, before the first or second byte of a match, in
    // the middle of copying a match, or holding a literal that did not fit the output.
    enum TStage { NeedFlag, NeedLiteral, NeedMatch1, NeedMatch2, CopyMatch, PutLiteral };

    uint8_t Ring[N];
    int R = RingFill;
    unsigned Flags = 0;
    int MatchPosition = 0;
    int MatchLength = 0;
    int Copied = 0;
    uint8_t Literal = 0;
    TStage Stage = NeedFlag;
    uint32_t InputPos = 0; // position in the current chunk, kept while more = 1

    void Reset() {
        std::memset(Ring, ' ', RingFill);
        std::memset(Ring + RingFill, 0, N - RingFill);
        R = RingFill;
        Flags = 0;
        Stage = NeedFlag;
        Copied = MatchLength = MatchPosition = 0;
    }

    // Decodes whole groups while both input and output have room for the largest group.
    void FastGroups(const uint8_t *&ip, const uint8_t *end, uint8_t *&op, const uint8_t *oend) {
        while (Stage == NeedFlag && end - ip >= 17 && oend - op >= 8 * F) {
            unsigned flags = (Flags >> 1);
            if (!(flags & 0x100)) {
                flags = *ip++ | 0xFF00u;
            }
            // Items left in this flag word: the marker bits count them.
            while (flags & 0x100) {
                if (flags & 1) {
                    uint8_t c = *ip++;
                    *op++ = c;
                    Ring[R] = c;
                    R = (R + 1) & (N - 1);
                } else {
                    int pos = ip[0] | ((ip[1] & 0xF0) << 4);
                    int len = (ip[1] & 0x0F) + Threshold + 1;
                    ip += 2;
                    int dist = (R - pos) & (N - 1);
                    if (pos + len <= N && R + len <= N && (dist >= len || dist == 0)) {
                        // Neither range wraps and the source is not overwritten while copying (dist 0 copies the
                        // bytes at the write position onto themselves).
                        std::memmove(Ring + R, Ring + pos, len);
                        std::memcpy(op, Ring + R, len);
                        op += len;
                        R = (R + len) & (N - 1);
                    } else {
                        for (int k = 0; k < len; ++k) {
                            uint8_t c = Ring[(pos + k) & (N - 1)];
                            *op++ = c;
                            Ring[R] = c;
                            R = (R + 1) & (N - 1);
                        }
                    }
                }
                flags >>= 1;
            }
            Flags = flags; // marker gone: the next item needs a new flag byte
        }
    }

    uint32_t Decompress(const uint8_t *in, uint32_t inputLength, uint8_t *out, uint32_t capacity, uint32_t *more) {
        const uint8_t *ip = in + InputPos;
        const uint8_t *const end = in + inputLength;
        uint8_t *op = out;
        const uint8_t *const oend = out + capacity;

        for (;;) {
            switch (Stage) {
            case NeedFlag:
                FastGroups(ip, end, op, oend);
                if (Stage != NeedFlag) continue;
                // Every item needs at least one more input byte, so a chunk may end here without a cut item.
                if (ip == end) goto starved;
                if (op == oend) goto full;
                Flags >>= 1;
                if (!(Flags & 0x100)) {
                    Flags = *ip++ | 0xFF00u;
                }
                Stage = (Flags & 1) ? NeedLiteral : NeedMatch1;
                continue;
            case NeedLiteral:
                if (ip == end) goto starved;
                Literal = *ip++;
                Stage = PutLiteral;
                [[fallthrough]];
            case PutLiteral:
                if (op == oend) goto full;
                *op++ = Literal;
                Ring[R] = Literal;
                R = (R + 1) & (N - 1);
                Stage = NeedFlag;
                continue;
            case NeedMatch1:
                if (ip == end) goto starved;
                MatchPosition = *ip++;
                Stage = NeedMatch2;
                [[fallthrough]];
            case NeedMatch2:
                if (ip == end) goto starved;
                MatchPosition |= (*ip & 0xF0) << 4;
                MatchLength = (*ip & 0x0F) + Threshold + 1;
                ++ip;
                Copied = 0;
                Stage = CopyMatch;
                [[fallthrough]];
            case CopyMatch:
                while (Copied < MatchLength) {
                    if (op == oend) goto full;
                    uint8_t c = Ring[(MatchPosition + Copied) & (N - 1)];
                    *op++ = c;
                    Ring[R] = c;
                    R = (R + 1) & (N - 1);
                    ++Copied;
                }
                Stage = NeedFlag;
                continue;
            }
        }
    full:
        *more = 1;
        InputPos = static_cast<uint32_t>(ip - in);
        return static_cast<uint32_t>(op - out);
    starved:
        *more = 0;
        InputPos = 0;
        return static_cast<uint32_t>(op - out);
    }
};

TLzssDecoder::TLzssDecoder() : state(std::make_unique<TState>()) {
    state->Reset();
}
TLzssDecoder::~TLzssDecoder() = default;

uint32_t TLzssDecoder::DecompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t *more,
                                       uint32_t flags, uint32_t capacity) {
    if (*more == 0) {
        state->InputPos = 0;
        if (flags & LzssFirstChunk) state->Reset();
    } else if (state->InputPos > inputLength) {
        state->InputPos = inputLength; // a caller that changed the input: never read past its end
    }
    return state->Decompress(static_cast<const uint8_t *>(input), inputLength, static_cast<uint8_t *>(output), capacity,
                             more);
}

bool TLzssDecoder::Pending() const {
    using S = TState;
    return state->Stage == S::NeedLiteral || state->Stage == S::NeedMatch1 || state->Stage == S::NeedMatch2 ||
           state->Stage == S::CopyMatch || state->Stage == S::PutLiteral;
}

// ---- process-wide streams ----

namespace {
TLzssEncoder &SharedEncoder() {
    static TLzssEncoder encoder;
    return encoder;
}
TLzssDecoder &SharedDecoder() {
    static TLzssDecoder decoder;
    return decoder;
}
} // namespace

uint32_t CompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t flags) {
    return SharedEncoder().CompressChunk(input, output, inputLength, flags);
}

uint32_t DecompressChunk(const void *input, void *output, uint32_t inputLength, uint32_t *more, uint32_t flags,
                         uint32_t capacity) {
    return SharedDecoder().DecompressChunk(input, output, inputLength, more, flags, capacity);
}
