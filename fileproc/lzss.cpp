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
    // Each tree's nodes in order, in a ring through its root: Prev of the root is the greatest, Next the least.
    uint16_t Prev[N + 257], Next[N + 257];
    // A match not resolved yet (see ResolveMatch): its length, or -1, and where its chain starts.
    int GroupLength = -1;
    int GroupStop = 0;
    static constexpr int RunBeforeShortcut = 2;
    // Per tree: how many more searches take the shortcuts (0: plain searches); a plain search longer than
    // LongSearch steps, or a shortcut that goes all the way, sets it to ChainyLife.
    uint8_t Chainy[256];
    static constexpr int LongSearch = 24;
    static constexpr int ChainyLife = 64;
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
        for (int i = N + 1; i <= N + 256; ++i) {
            Right(i) = Nil;
            Prev[i] = Next[i] = static_cast<uint16_t>(i);
        }
        std::memset(Chainy, 0, sizeof Chainy);
        for (int i = 0; i < N; ++i)
            Parent[i] = Nil;
        std::memset(Text, ' ', RingFill);
        std::memset(Text + RingFill, 0, sizeof(Text) - RingFill);
        S = 0;
        R = RingFill;
        Len = 0;
        MatchPosition = MatchLength = 0;
        GroupLength = -1;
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
    // Text that grows (or shrinks) in order, such as a sorted word list, turns parts of a tree into long chains of
    // right (left) links, which the search would walk node by node.  The nodes of each tree are also kept in order
    // in a ring (Prev, Next, through the tree's root), so the greatest and the least node below the search's
    // current node are known: the ones next to the nearest nodes where the search went left and right.  After a
    // few steps the same way, the search compares the key with that extreme node: beyond it, the search goes the
    // same way down to it; before it, the place where the search leaves the chain is looked for from both ends of
    // the chain at once (Climb).  Along such a chain the common prefix with the key only grows, so its longest is
    // at the last node passed; the first node with that length (the one the plain search reports) is looked for
    // only when the match is used (ResolveMatch).  Trees that show no long chains are searched the plain way
    // (PlainInsert), whose steps do not depend on branch prediction.
    void InsertNode(int r) {
        const uint8_t *text = &Text[r];
        const TKey key{TBytes16::Load(text + 1), text[17]};
        Left(r) = Right(r) = Nil;
        GroupLength = -1;

        const int root = N + 1 + text[0];
        int p = Right(root);
        if (p == Nil) {
            Right(root) = static_cast<uint16_t>(r);
            Parent[r] = static_cast<uint16_t>(root);
            LinkAfter(root, r);
            MatchLength = 0;
            return;
        }
        uint8_t &chainy = Chainy[text[0]];
        if (chainy == 0) {
            if (PlainInsert(r, key, p) > LongSearch) chainy = ChainyLife;
            return;
        }
        --chainy;
        int matchLength = 0, matchPosition = MatchPosition;
        int lo = root, hi = root;    // nearest nodes where the search went right and left (the root: none yet)
        int run = RunBeforeShortcut; // steps the same way (> 0 right, < 0 left); the first step is right
        bool hiTried = false, loTried = false;
        for (;;) {
            int len = -1, dir = 0;
            if (run >= RunBeforeShortcut && !hiTried) {
                // p first: the chain to climb is then below it.
                hiTried = true;
                len = Compare(key, p, dir);
                if (len > matchLength) {
                    matchLength = len;
                    matchPosition = p;
                    if (len >= F) return Replace(p, r);
                }
                if (dir) {
                    const int c = Right(p);
                    if (c == Nil) {
                        Finish(matchLength, matchPosition);
                        return Attach(p, 1, r);
                    }
                    lo = p;
                    loTried = false;
                    const int m = Prev[hi]; // greatest node below c, at the end of c's chain of right links
                    int lenM = Compare(key, m, dir);
                    if (lenM == F) return Replace(m, r);
                    if (dir) { // right all the way
                        if (lenM > matchLength)
                            SetGroup(m, lenM, c);
                        else
                            Finish(matchLength, matchPosition);
                        chainy = ChainyLife;
                        return Attach(m, 1, r);
                    }
                    Climb(key, c, m, lenM, 1, matchLength, matchPosition, lo, hi, len);
                    if (matchLength == F) return Replace(matchPosition, r);
                    p = hi; // the climb ended at hi, whose comparison said left
                    dir = 0;
                }
            } else if (run <= -RunBeforeShortcut && !loTried) {
                loTried = true;
                len = Compare(key, p, dir);
                if (len > matchLength) {
                    matchLength = len;
                    matchPosition = p;
                    if (len >= F) return Replace(p, r);
                }
                if (!dir) {
                    const int c = Left(p);
                    if (c == Nil) {
                        Finish(matchLength, matchPosition);
                        return Attach(p, 0, r);
                    }
                    hi = p;
                    hiTried = false;
                    const int m = Next[lo]; // least node below c, at the end of c's chain of left links
                    int lenM = Compare(key, m, dir);
                    if (lenM == F) return Replace(m, r);
                    if (!dir) {
                        if (lenM > matchLength)
                            SetGroup(m, lenM, c);
                        else
                            Finish(matchLength, matchPosition);
                        chainy = ChainyLife;
                        return Attach(m, 0, r);
                    }
                    Climb(key, c, m, lenM, 0, matchLength, matchPosition, lo, hi, len);
                    if (matchLength == F) return Replace(matchPosition, r);
                    p = lo;
                    dir = 1;
                }
            }
            if (len < 0) len = Compare(key, p, dir);
            if (len > matchLength) {
                matchLength = len;
                matchPosition = p;
                if (len >= F) return Replace(p, r);
            }
            int next;
            if (dir) {
                lo = p;
                loTried = false;
                run = run > 0 ? run + 1 : 1;
                next = Right(p);
            } else {
                hi = p;
                hiTried = false;
                run = run < 0 ? run - 1 : -1;
                next = Left(p);
            }
            if (next == Nil) {
                Finish(matchLength, matchPosition);
                return Attach(p, dir, r);
            }
            p = next;
        }
    }

    // The plain search from the tree's first node p, for trees without long chains; returns its steps.
    //
    // The walk is bound by the chain "load child, load its string, compare"; to shorten it, both children's
    // strings are loaded before the comparison with the current node has decided which one comes next.
    int PlainInsert(int r, const TKey &key, int p) {
        int matchLength = 0, matchPosition = MatchPosition, steps = 0;
        TBytes16 n = TBytes16::Load(Text + p + 1);
        for (;; ++steps) {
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
                Finish(matchLength, matchPosition);
                Attach(p, dir, r);
                return steps;
            }
            p = next;
            n = TBytes16::Select(dir, rn, ln);
        }
        Replace(p, r);
        return steps;
    }

    // The chain from c going way dir (1 right, 0 left) ends at m, and the key is before m: finds where the search
    // leaves the chain, stepping alternately down from c and up from m, so that it costs twice the shorter way.
    // The chain nodes down to the turn are on the search path, then the node where the search turns: on return
    // len is that node's comparison (its direction is !dir) and it is hi (dir 1) or lo (dir 0).  A full-length
    // match ends the search: matchLength F at matchPosition.
    void Climb(const TKey &key, int c, int m, int lenM, int dir, int &matchLength, int &matchPosition, int &lo, int &hi,
               int &len) {
        int down = c, x = m, lenX = lenM, d;
        while (down != x) {
            const int lenDown = Compare(key, down, d);
            if (lenDown > matchLength) {
                matchLength = lenDown;
                matchPosition = down;
                if (lenDown >= F) return;
            }
            if (d != dir) { // the search turns at down
                x = down;
                lenX = lenDown;
                break;
            }
            (dir ? lo : hi) = down;
            down = Kids[2 * down + dir];
            if (down == x) break;
            const int up = Parent[x];
            const int lenUp = Compare(key, up, d);
            if (lenUp == F) {
                matchLength = F;
                matchPosition = up;
                return;
            }
            if (d == dir) { // the search goes dir from down to up, then turns at x
                if (lenUp > matchLength) SetGroupOnly(up, lenUp, down, matchLength, matchPosition);
                (dir ? lo : hi) = up;
                break;
            }
            x = up;
            lenX = lenUp;
        }
        (dir ? hi : lo) = x;
        len = lenX;
    }

    void SetGroupOnly(int end, int len, int stop, int &matchLength, int &matchPosition) {
        matchLength = GroupLength = len;
        matchPosition = end;
        GroupStop = stop;
    }
    void SetGroup(int end, int len, int stop) {
        MatchLength = GroupLength = len;
        MatchPosition = end;
        GroupStop = stop;
    }
    void Finish(int matchLength, int matchPosition) {
        MatchLength = matchLength;
        MatchPosition = matchPosition;
    }

    // r becomes child dir of p.
    void Attach(int p, int dir, int r) {
        Kids[2 * p + dir] = static_cast<uint16_t>(r);
        Parent[r] = static_cast<uint16_t>(p);
        if (dir)
            LinkAfter(p, r);
        else
            LinkAfter(Prev[p], r);
    }
    void LinkAfter(int p, int r) {
        const int n = Next[p];
        Next[p] = static_cast<uint16_t>(r);
        Prev[r] = static_cast<uint16_t>(p);
        Next[r] = static_cast<uint16_t>(n);
        Prev[n] = static_cast<uint16_t>(r);
    }

    // MatchPosition is the last node of a run of chain nodes with the same prefix length: the search from the root
    // reports the first of them.
    void ResolveMatch(int r) {
        if (GroupLength != MatchLength || GroupLength < 0) return;
        GroupLength = -1;
        const uint8_t *text = &Text[r];
        const TKey key{TBytes16::Load(text + 1), text[17]};
        int x = MatchPosition, dir;
        while (x != GroupStop && Compare(key, Parent[x], dir) == MatchLength)
            x = Parent[x];
        MatchPosition = x;
    }

    // The new node r takes the place of p, whose string is the same.
    void Replace(int p, int r) {
        MatchLength = F;
        MatchPosition = p;
        GroupLength = -1;
        Parent[r] = Parent[p];
        Left(r) = Left(p);
        Right(r) = Right(p);
        Parent[Left(p)] = static_cast<uint16_t>(r);
        Parent[Right(p)] = static_cast<uint16_t>(r);
        ChildLink(p) = static_cast<uint16_t>(r);
        Parent[p] = Nil;
        Prev[r] = Prev[p];
        Next[r] = Next[p];
        Next[Prev[p]] = static_cast<uint16_t>(r);
        Prev[Next[p]] = static_cast<uint16_t>(r);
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
        Next[Prev[p]] = Next[p];
        Prev[Next[p]] = Prev[p];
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
