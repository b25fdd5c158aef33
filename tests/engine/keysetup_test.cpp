// Key setup against an independent SHA-1/MD5 (OpenSSL): the fold, the key check and the key expansion chain.
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Recomputes key setup with OpenSSL digests and compares it with the engine: FoldDigest on chosen
// words, ComputeKeyCheck against a folded MD5, ExpandKey against ReferenceExpand, and TDriverKey
// against raw or expanded material. Key material is an 11-byte salt followed by the password, or a
// byte pattern from Material where just the length matters. Sha1 and Md5 size their buffers first,
// to 20 and 16 bytes, because EVP_Digest writes straight into them.
TBytes Sha1(const TBytes &data) {
    TBytes digest(20);
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha1(), nullptr);
    return digest;
}

TBytes Md5(const TBytes &data) {
    TBytes digest(16);
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_md5(), nullptr);
    return digest;
}

// The expansion written from its description: block i = SHA-1(M || D1 || ... || D(i-1)), the last digest's unused
// tail XORed into the output from its start.
TBytes ReferenceExpand(const TBytes &material, size_t length) {
    TBytes out(length), chain = material;
    size_t p = 0;
    for (;;) {
        const TBytes d = Sha1(chain);
        // With ">=", a length that is a multiple of 20 ends on a further pass with r = 0, whose
        // digest is dropped.
        if (length - p >= 20) {
            std::copy(d.begin(), d.end(), out.begin() + p);
            chain.insert(chain.end(), d.begin(), d.end());
            p += 20;
            continue;
        }
        // For length 21, D1 fills bytes 0 to 19, then r = 1: D2[0] becomes byte 20 and D2[1..19]
        // are XORed into bytes 0 to 18. For length 1, q stays 0 and the whole tail lands on one
        // byte. Without the r > 0 test, length 20 would have all of D2 mixed in.
        const size_t r = length - p;
        std::copy(d.begin(), d.begin() + r, out.begin() + p);
        if (r > 0)
            for (size_t k = r, q = 0; k < 20; ++k, q = (q + 1) % length)
                out[q] ^= d[k];
        return out;
    }
}

TBytes Material(size_t n) {
    TBytes m(n);
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<uint8_t>(i * 31 + 7);
    return m;
}

TEST(KeySetup, FoldDigestXorsTheFourLittleEndianWords) {
    // The words are 0x00000001, 0x00000200, 0x00040000 and 0x88000000, with no bits in common, so
    // each shows in the result. Read as big-endian they would give 0x01020488.
    const uint8_t digest[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x88};
    EXPECT_EQ(FoldDigest(digest), 0x88040201u);
    // Four equal words cancel in pairs.
    const uint8_t same[16] = {0xAB, 0xCD, 0xEF, 0x12, 0xAB, 0xCD, 0xEF, 0x12,
                              0xAB, 0xCD, 0xEF, 0x12, 0xAB, 0xCD, 0xEF, 0x12};
    EXPECT_EQ(FoldDigest(same), 0u);
}

TEST(KeySetup, KeyCheckIsTheFoldedMd5OfSaltThenPassword) {
    const uint8_t salt[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Covers salt alone, a short password and the longest one a 16-bit length can carry.
    for (const std::string &password : {std::string(), std::string("secret"), std::string(65535, 'x')}) {
        TBytes material(salt, salt + 11);
        material.insert(material.end(), password.begin(), password.end());
        const TBytes digest = Md5(material);
        EXPECT_EQ(ComputeKeyCheck(salt, password.data(), static_cast<uint16_t>(password.size())),
                  FoldDigest(digest.data()))
            << password.size();
    }
}

TEST(KeySetup, ExpandKeyFollowsTheChainForEveryLength) {
    const TBytes material = Material(11 + 6);
    const TBytes d1 = Sha1(material);
    // The lengths sit on and next to multiples of 20, where the number of digests and the size of
    // the folded tail change.
    for (const size_t length : {1, 16, 19, 20, 21, 39, 40, 41, 64}) {
        // The filler shows that old output content must be overwritten and not mixed into the key
        // by the XOR step.
        TBytes out(length, 0xEE);
        ASSERT_TRUE(ExpandKey(material.data(), static_cast<uint32_t>(material.size()), out.data(),
                              static_cast<uint16_t>(length)));
        EXPECT_EQ(out, ReferenceExpand(material, length)) << length;
    }
    // The cases worked by hand: L = 20 is D1; L = 1 is the XOR of all of D1; L = 16 folds D1[16..19] into 0..3.
    TBytes out20(20), out1(1), out16(16);
    ExpandKey(material.data(), static_cast<uint32_t>(material.size()), out20.data(), 20);
    EXPECT_EQ(out20, d1);
    ExpandKey(material.data(), static_cast<uint32_t>(material.size()), out1.data(), 1);
    uint8_t x = 0;
    for (uint8_t b : d1)
        x ^= b;
    EXPECT_EQ(out1[0], x);
    ExpandKey(material.data(), static_cast<uint32_t>(material.size()), out16.data(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out16[i], i < 4 ? d1[i] ^ d1[16 + i] : d1[i]) << i;
}

TEST(KeySetup, ExpandKeyUsesAllOfLongMaterial) {
    // 11 + 65535 bytes do not fit 16 bits; the key must depend on every byte, the last one included.
    TBytes material = Material(11 + 65535);
    TBytes a(21), b(21);
    ASSERT_TRUE(ExpandKey(material.data(), static_cast<uint32_t>(material.size()), a.data(), 21));
    EXPECT_EQ(a, ReferenceExpand(material, 21));
    // Cut to 16 bits, 65546 would become 10 and this byte would never reach the hash, leaving a
    // equal to b.
    material.back() ^= 1;
    ExpandKey(material.data(), static_cast<uint32_t>(material.size()), b.data(), 21);
    EXPECT_NE(a, b);
}

// With either length zero, ExpandKey must stop before its first write. The return value is not
// fixed by this test.
TEST(KeySetup, ExpandKeyLeavesOutputAloneForZeroLengths) {
    const TBytes material = Material(12);
    TBytes out(8, 0xEE);
    ExpandKey(material.data(), 0, out.data(), 8);
    EXPECT_EQ(out, TBytes(8, 0xEE));
    ExpandKey(material.data(), 12, out.data(), 0);
    EXPECT_EQ(out, TBytes(8, 0xEE));
}

TEST(KeySetup, DriverKeyIsMaterialOrExpansion) {
    const uint8_t salt[11] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF};
    const std::string password = "pw";
    TBytes material(salt, salt + 11);
    material.insert(material.end(), password.begin(), password.end());

    // A driver that hashes the key itself gets the raw 13 bytes of salt and password, even though
    // KeySize says 21.
    TDriverInfo hashing{};
    hashing.HashesKey = 1;
    hashing.KeySize = 21;
    TDriverKey key;
    ASSERT_TRUE(key.Build(hashing, salt, password.data(), 2));
    EXPECT_EQ(TBytes(key.Data(), key.Data() + key.Length()), material);

    TDriverInfo fixed{};
    fixed.HashesKey = 0;
    fixed.KeySize = 21;
    // Reuses the same key object, so Build has to replace the earlier 13 bytes with the 21
    // expanded ones.
    ASSERT_TRUE(key.Build(fixed, salt, password.data(), 2));
    EXPECT_EQ(TBytes(key.Data(), key.Data() + key.Length()), ReferenceExpand(material, 21));
    key.Burn();
    EXPECT_EQ(key.Length(), 0u);
    EXPECT_EQ(key.Data(), nullptr);
}

} // namespace
