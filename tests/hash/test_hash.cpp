// SHA-1 (FIPS 180-1) and MD5 (RFC 1321) known answers through the program's hash interface.
#include "hash/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Feeds message in pieces of the given sizes, cycling through them, into a context of exactly the reserved size
// with guard bytes after it, at an odd address when misaligned is set.
template <size_t Size>
std::string Digest(void (*init)(void *), void (*update)(void *, const void *, uint32_t), void (*final)(void *, void *),
                   size_t digestSize, const std::string &message, const std::vector<size_t> &pieces,
                   bool misaligned = false) {
    alignas(8) uint8_t storage[Size + 17];
    uint8_t *ctx = storage + (misaligned ? 1 : 0);
    memset(storage, 0xA5, sizeof storage);
    init(ctx);
    size_t pos = 0, k = 0;
    while (pos < message.size()) {
        size_t n = std::min(pieces[k++ % pieces.size()], message.size() - pos);
        update(ctx, message.data() + pos, static_cast<uint32_t>(n));
        pos += n;
    }
    uint8_t digest[20];
    final(digest, ctx);
    for (size_t i = Size; i < Size + 16; ++i)
        EXPECT_EQ(ctx[i], 0xA5) << "context overran its reserved size";
    return Hex(digest, digestSize);
}

struct TVector {
    std::string Message;
    const char *Sha1, *Md5; // nullptr: no published value for that hash
};

const std::string Million(1000000, 'a');

const TVector Vectors[] = {
    // FIPS 180-1 appendices A, B and C; RFC 1321 appendix A.5.
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1", nullptr},
    {Million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "7707d6ae4e027c70eea2a935c2296f21"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", nullptr, "0cc175b9c0f1b6a831c399e269772661"},
    {"message digest", nullptr, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", nullptr, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", nullptr, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", nullptr,
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Whole, byte by byte, and uneven pieces that straddle the 64-byte block boundary.
const std::vector<std::vector<size_t>> Feeds = {{SIZE_MAX}, {1}, {3, 61, 64, 127, 1, 1000, 7}};

// The two hashes, each with its column of the vectors.
struct THash {
    const char *Name;
    const char *TVector::*Expected;
    std::string (*Digest)(const std::string &message, const std::vector<size_t> &pieces);
};

const THash Hashes[] = {
    {"SHA-1", &TVector::Sha1,
     [](const std::string &m, const std::vector<size_t> &p) {
         return Digest<SHA1_CONTEXT_SIZE>(SHA1_init, SHA1_update, SHA1_final, 20, m, p);
     }},
    {"MD5", &TVector::Md5,
     [](const std::string &m, const std::vector<size_t> &p) {
         return Digest<MD5_CONTEXT_SIZE>(MD5_init, MD5_update, MD5_final, 16, m, p);
     }},
};

} // namespace

TEST(HashLibrary, KnownAnswers) {
    for (const THash &h : Hashes) {
        for (const auto &v : Vectors) {
            const char *expected = v.*h.Expected;
            if (expected == nullptr) continue;
            for (const auto &feed : Feeds) {
                if (feed[0] == 1 && v.Message.size() > 1000) continue; // the uneven pieces already split it
                EXPECT_EQ(h.Digest(v.Message, feed), expected)
                    << h.Name << " of " << v.Message.substr(0, 20) << " in pieces of " << feed[0];
            }
        }
    }
}

TEST(HashLibrary, NullEmptyUpdateOddContextAddressAndVersion) {
    alignas(8) uint8_t ctx[MD5_CONTEXT_SIZE];
    uint8_t digest[16];
    MD5_init(ctx);
    MD5_update(ctx, nullptr, 0);
    MD5_update(ctx, "abc", 3);
    MD5_final(digest, ctx);
    EXPECT_EQ(Hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");

    // A context at an odd address works as well.
    const std::vector<size_t> pieces = {3, 61, 64, 127, 1, 1000, 7};
    EXPECT_EQ(Digest<SHA1_CONTEXT_SIZE>(SHA1_init, SHA1_update, SHA1_final, 20, Million, pieces, true),
              "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Digest<MD5_CONTEXT_SIZE>(MD5_init, MD5_update, MD5_final, 16, Million, pieces, true),
              "7707d6ae4e027c70eea2a935c2296f21");

    uint32_t version = GetHashVer();
    EXPECT_GE(version & 0xFFFF, 1u); // major in the low half
    EXPECT_LT(version >> 16, 100u);  // minor in the high half, shown with two digits
}
