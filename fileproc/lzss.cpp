// Resumable LZSS (N 4096, F 18, THRESHOLD 2): a hash-chain encoder with lazy matching, and a decoder into flat
// output, each keeping its whole state between calls so that a stream can be fed in chunks of any size.
#include "fileproc/lzss.h"

#include <cstring>

namespace {

constexpr uint32_t N = 4096;
constexpr uint32_t F = 18;
constexpr uint32_t Threshold = 2;
constexpr uint32_t RingFill = N - F;

inline uint64_t Load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Length of the common prefix of a and b, at most limit (<= F); reads 24 bytes from each.
inline uint32_t MatchLength(const uint8_t *a, const uint8_t *b, uint32_t limit) {
    uint32_t n;
    if (uint64_t x = Load64(a) ^ Load64(b))
        n = uint32_t(__builtin_ctzll(x)) >> 3;
    else if ((x = Load64(a + 8) ^ Load64(b + 8)))
        n = 8 + (uint32_t(__builtin_ctzll(x)) >> 3);
    else if ((x = Load64(a + 16) ^ Load64(b + 16)))
        n = 16 + (uint32_t(__builtin_ctzll(x)) >> 3);
    else
        n = 24;
    return n < limit ? n : limit;
}

} // namespace

// ---- encoder ----
//
// The stream is seen as the 4078 initial spaces followed by the data, held in a flat buffer where the byte of stream
// offset v (the spaces at 0 to 4077, the data from 4078) sits at index v + N, so that index & (N - 1) is the byte's
// ring position in the decoder.  The first N bytes of a fresh buffer are never candidates: they stand for ring
// positions 4078 to 4095 before the stream writes them.  Every position is entered into a hash chain (3-byte hash,
// previous links in a ring of N entries); a match comes from at most ChainLimit candidates less than N back.  When
// the buffer is full, it slides down by a multiple of N, which keeps every index's ring position.
//
// A decision at position p reads at most the bytes up to p + F + 1 (its match, and the lazy look one position
// ahead).  A call that is not the last decides only positions with that many bytes after them and keeps the rest
// (and a match its look-ahead found) for the next call; nothing else depends on where a call ends, so the output
// is that of one call over the whole stream.
struct TLzssEncoder::TState {
    static constexpr uint32_t HashBits = 15;
    static constexpr uint32_t Cap = 65536;          // buffer indices fit 16 bits
    static constexpr uint32_t Pad = 64;             // the 8-byte loads past the data stay inside the buffer
    static constexpr uint32_t Ahead = F + 1;        // bytes a decision reads
    static constexpr uint32_t ChainLimit = 24;      // candidates per search
    static constexpr uint32_t GoodLength = 5;       // a look-ahead past a match this long searches half as far
    static constexpr uint32_t LazyBelow = 8;        // a match this long or longer is taken without looking ahead
    static constexpr uint32_t Start = N + RingFill; // index of the first data byte

    struct TMatch {
        uint32_t Length, Position;
    };

    uint8_t Buf[Cap + Pad];
    uint16_t Head[1u << HashBits]; // newest position per hash; 0: none
    uint16_t Prev[N];              // per position (mod N), the next older one of the same hash
    uint32_t Avail = 0;            // bytes in Buf
    uint32_t Pos = 0;              // next position to decide
    uint32_t Ins = 0;              // next position to enter into the chains
    uint8_t Group[16];             // an unfinished flag group carried to the next call
    uint32_t GroupFill = 0;
    uint32_t Mask = 0x100; // flag bit of the next item; 0x100: no group open
    // The match at Pos, when the last call's look-ahead found it: it is used as found (a new search at Pos would
    // look further down the chain and might choose another).
    bool Known = false;
    TMatch KnownMatch{0, 0};
    bool Active = false;

    static uint32_t Hash(const uint8_t *p) { return ((Load32(p) << 8) * 0x9E3779B1u) >> (32 - HashBits); }

    void Reset() {
        std::memset(Buf, 0, N);
        std::memset(Buf + N, ' ', RingFill);
        std::memset(Buf + Start, 0, sizeof Buf - Start);
        std::memset(Head, 0, sizeof Head);
        // The initial spaces 0 to 4075 are one chain; 4076 and 4077 are entered once the data's first bytes are in.
        Prev[0] = 0;
        for (uint32_t v = 1; v < RingFill - 2; ++v)
            Prev[v] = static_cast<uint16_t>(N + v - 1);
        for (uint32_t v = RingFill - 2; v < N; ++v)
            Prev[v] = 0;
        Head[Hash(Buf + N)] = static_cast<uint16_t>(N + RingFill - 3);
        Avail = Pos = Start;
        Ins = Start - 2;
        GroupFill = 0;
        Mask = 0x100;
        Known = false;
        Active = true;
    }

    // The chains' view of a search at p: p is entered and the search starts at the position that was newest for its
    // hash before p.  Positions before p not entered yet (inside the last match) are entered first; at the end of
    // the stream, the last two positions never are (they can be no match's source).
    template <bool Final> uint32_t EnterUpTo(uint32_t p, uint32_t end, uint32_t &ins) {
        const uint32_t stop = !Final || p + 3 <= end ? p + 1 : end - 2;
        uint32_t head = 0;
        for (; ins < stop; ++ins) {
            const uint32_t h = Hash(Buf + ins);
            head = Head[h];
            Prev[ins & (N - 1)] = static_cast<uint16_t>(head);
            Head[h] = static_cast<uint16_t>(ins);
        }
        if (ins < p + 1) ins = p + 1;
        return head;
    }

    // The longest match at p of more than best (>= Threshold) bytes, up to F and up to end, among the first chain
    // candidates, the newest among equals; Length 0 when there is none.
    template <bool Final> TMatch Find(uint32_t p, uint32_t end, uint32_t best, uint32_t chain, uint32_t &ins) {
        uint32_t q = EnterUpTo<Final>(p, end, ins);
        const uint32_t limit = Final && end - p < F ? end - p : F;
        TMatch m{0, 0};
        if (limit <= best) return m;
        const uint8_t *const s = Buf + p;
        // A candidate longer than best agrees with s on the four bytes ending at s[best] (the three from s[0] while
        // best is 2): those are compared first.
        uint32_t at = best - 3, mask = ~0u, tail;
        if (best == Threshold) {
            at = 0;
            mask = 0xFFFFFFu;
        }
        tail = Load32(s + at) & mask;
        for (; chain != 0 && p - q < N; --chain, q = Prev[q & (N - 1)]) {
            if ((Load32(Buf + q + at) & mask) != tail) continue;
            const uint32_t len = MatchLength(Buf + q, s, limit);
            if (len > best) {
                best = m.Length = len;
                m.Position = q;
                if (len == limit) break;
                at = best - 3;
                mask = ~0u;
                tail = Load32(s + at);
            }
        }
        return m;
    }

    // Decides the positions before limit (and those a match started there covers), with the data ending at end; not
    // Final: end is at least Ahead bytes after limit.
    template <bool Final> uint8_t *Encode(uint8_t *op, uint32_t limit, uint32_t end) {
        uint32_t p = Pos, mask = Mask, ins = Ins;
        uint8_t *flags = op - GroupFill; // the open group's flag byte, when one is open
        TMatch m = KnownMatch;
        bool known = Known; // m is the search at p already done by the last look-ahead
        while (p < limit) {
            if (!known) m = Find<Final>(p, end, Threshold, ChainLimit, ins);
            known = false;
            if (m.Length != 0 && m.Length < LazyBelow && (!Final || p + 1 < end)) {
                const TMatch next =
                    Find<Final>(p + 1, end, m.Length, m.Length >= GoodLength ? ChainLimit / 2 : ChainLimit, ins);
                if (next.Length != 0) { // longer one position on: this byte goes as a literal
                    m = next;
                    known = true;
                }
            }
            if (mask > 0x80) {
                flags = op++;
                *flags = 0;
                mask = 1;
            }
            if (m.Length == 0 || known) {
                *flags = static_cast<uint8_t>(*flags | mask);
                *op++ = Buf[p++];
            } else {
                const uint32_t r = m.Position & (N - 1);
                op[0] = static_cast<uint8_t>(r);
                op[1] = static_cast<uint8_t>(((r >> 4) & 0xF0) | (m.Length - (Threshold + 1)));
                op += 2;
                p += m.Length;
            }
            mask <<= 1;
        }
        Pos = p;
        Ins = ins;
        Known = known;
        KnownMatch = m;
        Mask = mask;
        GroupFill = mask > 0x80 ? 0 : static_cast<uint32_t>(op - flags);
        return op;
    }

    // Drops what is more than N behind Pos, by a multiple of N.
    void Slide() {
        const uint32_t delta = (Pos - N) & ~(N - 1);
        std::memmove(Buf, Buf + delta, Avail - delta);
        Avail -= delta;
        Pos -= delta;
        Ins -= delta;
        KnownMatch.Position = Known ? KnownMatch.Position - delta : 0; // less than N back, so above delta
        for (uint16_t &h : Head)
            h = static_cast<uint16_t>(h > delta ? h - delta : 0);
        for (uint16_t &h : Prev)
            h = static_cast<uint16_t>(h > delta ? h - delta : 0);
    }

    uint32_t Compress(const uint8_t *in, uint8_t *out, uint32_t inputLength, bool last) {
        if (!Active) return 0;
        uint8_t *op = out;
        std::memcpy(op, Group, GroupFill);
        op += GroupFill;
        for (;;) {
            const uint32_t n = inputLength < Cap - Avail ? inputLength : Cap - Avail;
            if (n != 0) std::memcpy(Buf + Avail, in, n);
            Avail += n;
            in += n;
            inputLength -= n;
            if (inputLength == 0 && last) {
                op = Encode<true>(op, Avail, Avail);
                break;
            }
            op = Encode<false>(op, Avail - Ahead, Avail); // Avail > N > Ahead
            if (inputLength == 0) break;
            Slide();
        }
        if (last) {
            GroupFill = 0;
            Active = false;
        } else if (GroupFill != 0) {
            op -= GroupFill; // the unfinished group waits for the next call
            std::memcpy(Group, op, GroupFill);
        }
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
//
// Output goes straight into the caller's buffer, and matches copy from there; the ring holds the last N bytes of
// the stream before the current call, for matches that reach back beyond its output.

struct TLzssDecoder::TState {
    // Where decoding stopped: before a flag byte, before a literal, before the first or second byte of a match, in
    // the middle of copying a match, or holding a literal that did not fit the output.
    enum TStage { NeedFlag, NeedLiteral, NeedMatch1, NeedMatch2, CopyMatch, PutLiteral };

    uint8_t Ring[N];
    uint32_t R = RingFill; // ring position of the next byte
    unsigned Flags = 0;
    uint32_t MatchPosition = 0;
    uint32_t MatchDistance = 0; // 1 to N
    uint32_t MatchLength = 0;
    uint32_t Copied = 0;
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
        MatchDistance = N;
    }

    // Copies n bytes from distance back, byte by byte as far as they overlap; out is where this call's output starts.
    void Copy(uint8_t *&op, const uint8_t *out, uint32_t distance, uint32_t n) const {
        ptrdiff_t from = (op - out) - ptrdiff_t(distance);
        if (from < 0) { // the bytes before this call's output are in the ring, which this call does not change
            const uint32_t k = uint32_t(-from) < n ? uint32_t(-from) : n;
            const uint32_t at = (R + uint32_t(from)) & (N - 1);
            const uint32_t first = k < N - at ? k : N - at;
            std::memcpy(op, Ring + at, first);
            std::memcpy(op + first, Ring, k - first);
            op += k;
            n -= k;
            from = 0;
        }
        const uint8_t *s = out + from;
        for (uint32_t k = 0; k < n; ++k)
            op[k] = s[k];
        op += n;
    }

    uint32_t Distance(uint32_t position, const uint8_t *op, const uint8_t *out) const {
        const uint32_t here = (R + uint32_t(op - out)) & (N - 1);
        return ((here - position - 1) & (N - 1)) + 1; // a match at the write position reads the byte N back
    }

    // Decodes whole groups while the input holds the largest group and 24 bytes more, and the output has room for it
    // and for the copies' overrun.  An item copies 24 bytes from its literal in the input or from its match's source
    // and advances by its length, without a branch on its kind; the bytes written past it are overwritten by the
    // next ones.  Matches that overlap within 8 bytes or reach back before this call's output are copied apart.
    void FastGroups(const uint8_t *&ipRef, const uint8_t *end, uint8_t *&opRef, const uint8_t *oend,
                    const uint8_t *out) {
        if (Flags & 0x200) return; // inside a group
        const uint8_t *ip = ipRef;
        uint8_t *op = opRef;
        while (end - ip >= 17 + 24 && oend - op >= 8 * ptrdiff_t(F) + 8) {
            unsigned flags = *ip++;
            if (flags == 0xFF) {
                std::memcpy(op, ip, 8);
                op += 8;
                ip += 8;
                continue;
            }
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i, flags >>= 1) {
                const uint32_t literal = flags & 1, b2 = ip[1];
                const uint32_t matchLength = (b2 & 0x0Fu) + Threshold + 1;
                const uint32_t length = matchLength - ((matchLength - 1) & (0u - literal)); // 1 for a literal
                const uint32_t distance = Distance(ip[0] | (b2 & 0xF0) << 4, op, out);
                const uintptr_t done = uintptr_t(op - out);
                if ((literal ^ 1) & (uint32_t(distance < 8) | uint32_t(distance > done))) {
                    ip += 2;
                    if (distance > done) {
                        Copy(op, out, distance, length);
                        continue;
                    }
                    // A short period: its first 8 bytes one by one, then 8 at a time from a whole number of periods
                    // (at least 8) back.
                    static constexpr uint8_t Step[8] = {0, 8, 8, 9, 8, 10, 12, 14};
                    const uint8_t *s = op - distance;
                    for (int k = 0; k < 8; ++k)
                        op[k] = s[k];
                    std::memcpy(op + 8, op + 8 - Step[distance], 8);
                    std::memcpy(op + 16, op + 16 - Step[distance], 8);
                    op += length;
                    continue;
                }
                // The source as a number, so that no pointer is formed outside the buffers.
                const uintptr_t source = uintptr_t(out) + done - distance;
                const uintptr_t select = uintptr_t(0) - literal;
                const uint8_t *from = reinterpret_cast<const uint8_t *>(source ^ ((source ^ uintptr_t(ip)) & select));
                std::memcpy(op, from, 8);
                std::memcpy(op + 8, from + 8, 8);
                std::memcpy(op + 16, from + 16, 8);
                op += length;
                ip += 2 - literal;
            }
        }
        ipRef = ip;
        opRef = op;
        Flags = 0; // at a group boundary
    }

    uint32_t Decompress(const uint8_t *in, uint32_t inputLength, uint8_t *out, uint32_t capacity, uint32_t *more) {
        const uint8_t *ip = in + InputPos;
        const uint8_t *const end = in + inputLength;
        uint8_t *op = out;
        const uint8_t *const oend = out + capacity;
        bool full = false;

        for (;;) {
            if (Stage == NeedFlag) {
                FastGroups(ip, end, op, oend, out);
                // Every item needs at least one more input byte, so a chunk may end here without a cut item.
                if (ip == end) break;
                if (op == oend) {
                    full = true;
                    break;
                }
                Flags >>= 1;
                if (!(Flags & 0x100)) Flags = *ip++ | 0xFF00u;
                Stage = (Flags & 1) ? NeedLiteral : NeedMatch1;
            }
            if (Stage == NeedLiteral) {
                if (ip == end) break;
                Literal = *ip++;
                Stage = PutLiteral;
            }
            if (Stage == PutLiteral) {
                if (op == oend) {
                    full = true;
                    break;
                }
                *op++ = Literal;
                Stage = NeedFlag;
                continue;
            }
            if (Stage == NeedMatch1) {
                if (ip == end) break;
                MatchPosition = *ip++;
                Stage = NeedMatch2;
            }
            if (Stage == NeedMatch2) {
                if (ip == end) break;
                MatchPosition |= uint32_t(*ip & 0xF0) << 4;
                MatchLength = (*ip & 0x0Fu) + Threshold + 1;
                ++ip;
                MatchDistance = Distance(MatchPosition, op, out);
                Copied = 0;
                Stage = CopyMatch;
            }
            // CopyMatch
            const uint32_t room = uint32_t(oend - op), want = MatchLength - Copied;
            const uint32_t n = want < room ? want : room;
            Copy(op, out, MatchDistance, n);
            Copied += n;
            if (Copied < MatchLength) {
                full = true;
                break;
            }
            Stage = NeedFlag;
        }
        const uint32_t produced = static_cast<uint32_t>(op - out);
        KeepWindow(out, produced);
        *more = full ? 1 : 0;
        InputPos = full ? static_cast<uint32_t>(ip - in) : 0;
        return produced;
    }

    // The last N bytes written go into the ring, for the next call's matches.
    void KeepWindow(const uint8_t *out, uint32_t produced) {
        if (produced == 0) return;
        const uint32_t n = produced < N ? produced : N;
        const uint8_t *src = out + produced - n;
        const uint32_t at = (R + produced - n) & (N - 1);
        const uint32_t first = n < N - at ? n : N - at;
        std::memcpy(Ring + at, src, first);
        std::memcpy(Ring, src + first, n - first);
        R = (R + produced) & (N - 1);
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
    return state->Stage != TState::NeedFlag;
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
