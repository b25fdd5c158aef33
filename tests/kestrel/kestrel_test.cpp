// The Triple-DES driver kestrel.zph, loaded the way the engine loads a driver (dlopen, entry points by their ordinal
// names).  Published DES vectors go through a test-only build of the same source that can take raw DES keys.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vltra/zeph.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TCreateFromKeysFunc = uint32_t (*)(void *, const uint8_t *, uint16_t, void *);

// Every context buffer in these tests has this size, and InfoBlockFillsOnlyTheBytesAskedFor checks
// it against the ContextSize the driver reports. If the driver's context grows, this number has to
// follow, or the calls would write past the buffers.
constexpr size_t ContextSize = 392;

// The entry points of one loaded driver file. The pointers stay usable because the library is
// never closed; each one is null when the library did not load or lacks the name.
struct TDriver {
    // Null means that dlopen failed and that none of the pointers below were looked up.
    void *Handle = nullptr;
    TGetDriverInfoFunc GetDriverInfo = nullptr;
    TSelfTestFunc SelfTest = nullptr;
    TCreateWorkContextFunc Create = nullptr;
    TResetWorkContextFunc Reset = nullptr;
    TDestroyWorkContextFunc Destroy = nullptr;
    TEncryptBufferFunc Encrypt = nullptr;
    TDecryptBufferFunc Decrypt = nullptr;
    TCreateFromKeysFunc CreateFromKeys = nullptr; // test-only build
};

// Looks up entry points 1 to 7 by ordinal name and the raw-key hook by its plain name. Nothing is
// reported here: a missing library or symbol just leaves null pointers, so callers have to check
// before calling through them.
TDriver LoadDriver(const std::string &path) {
    TDriver d;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the builds apart, since several files with the same exported names are loaded into one
    // process.
    d.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (d.Handle == nullptr) return d;
    d.GetDriverInfo = reinterpret_cast<TGetDriverInfoFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(1)));
    d.SelfTest = reinterpret_cast<TSelfTestFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(2)));
    d.Create = reinterpret_cast<TCreateWorkContextFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(3)));
    d.Reset = reinterpret_cast<TResetWorkContextFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(4)));
    d.Destroy = reinterpret_cast<TDestroyWorkContextFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(5)));
    d.Encrypt = reinterpret_cast<TEncryptBufferFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(6)));
    d.Decrypt = reinterpret_cast<TDecryptBufferFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(7)));
    // Expected to be null for the product;
    // OrdinalNamesAreTheNamedEntryPointsAndTestHooksStayOutOfTheProduct relies on that.
    d.CreateFromKeys = reinterpret_cast<TCreateFromKeysFunc>(dlsym(d.Handle, "KestrelTest_CreateFromKeys"));
    return d;
}

// Loaded on first use and kept until the process ends, so all tests share one handle.
// Initialisation of a function's static is thread-safe, and SetUp has already triggered it before
// a test starts threads.
TDriver &Product() {
    static TDriver d = LoadDriver(VLTRA_BIN_DIR "/kestrel.zph");
    return d;
}

// The build with KestrelTest_CreateFromKeys, needed wherever a test must choose the DES keys or
// the encryption chain start itself; the product takes only 21-byte material and draws its own
// start.
TDriver &Hooks() {
    static TDriver d = LoadDriver(KESTREL_HOOKS_PATH);
    return d;
}

// SetUp does not check this build or the plain one, so a test that uses them must first assert
// that their pointers are set.
TDriver &Sse2Hooks() { // built without the AVX2 path
    static TDriver d = LoadDriver(KESTREL_SSE2_PATH);
    return d;
}

TDriver &PlainHooks() { // built without any vector path
    static TDriver d = LoadDriver(KESTREL_PLAIN_PATH);
    return d;
}

// Reads two digits per byte, so "fe80" gives fe 80. An odd last digit is dropped, and text that is
// not hexadecimal makes std::stoul throw.
Bytes Hex(const char *text) {
    Bytes out;
    for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// Most significant byte first, the order in which the DES vectors are written: 0x0123456789abcdef
// becomes 01 23 45 67 89 ab cd ef.
Bytes Be64(uint64_t v) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return out;
}

// Repeatable test data from a linear congruential generator whose unsigned arithmetic wraps at 32
// bits. Seed 1 becomes 0x41c67ea6 in the first step and yields the byte 0xc6. The same seed always
// gives the same bytes, and a longer run begins with the shorter one.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto &b : out) {
        // The output is taken from bits 16 to 23 because the low bits of such a generator repeat
        // after very short periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Random callback that records its calls and fills with a recognisable pattern.
struct TRandomLog {
    // Tests expect 1 after an encryption set-up or reset and 0 after a decryption one.
    int Calls = 0;
    // Kept only for comparing addresses, to show that the driver passes on the caller's own
    // buffer.
    void *LastBuffer = nullptr;
    uint32_t LastCount = 0;
    // First byte handed out; the following ones count up from it. Two logs with the same Fill
    // therefore produce the same initialisation data.
    uint8_t Fill = 0xa0;
};

// Has C linkage because the driver calls it through a C function pointer. With Fill 0x40 and a
// count of 8 it writes 40 41 42 43 44 45 46 47; passThrough must point to a TRandomLog.
extern "C" void LoggingRandom(void *buffer, uint32_t count, void *passThrough) {
    auto *log = static_cast<TRandomLog *>(passThrough);
    log->Calls++;
    log->LastBuffer = buffer;
    log->LastCount = count;
    auto *p = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < count; ++i)
        p[i] = static_cast<uint8_t>(log->Fill + i);
}

// Key material of 21 bytes and the three 8-byte DES keys it must expand to, per 7-byte group.
struct TKeyCase {
    // Shown in the trace when a combination fails.
    const char *Name;
    std::array<uint8_t, 7> Group;
    // Eight bytes in hex. Each group byte's top bit is repeated over eight bits, and the resulting
    // 56 bits are cut into sevens, each followed by a zero low bit. With top bits 1010000, byte 0
    // fills bits 0 to 7 and gives fe 80, byte 2 fills bits 16 to 23 and gives 3e e0, hence
    // fe803ee000000000.
    const char *DesKey;
};

// The low seven bits of every byte are noise: only the top bits may enter the key.
const TKeyCase KeyCases[] = {
    {"every top bit set", {0x80, 0xff, 0x93, 0xc1, 0xbf, 0x8e, 0xaa}, "fefefefefefefefe"},
    {"only byte 0 top bit", {0x80, 0x7f, 0x13, 0x41, 0x3f, 0x0e, 0x2a}, "fe80000000000000"},
    {"top bits 1010000", {0xff, 0x55, 0x81, 0x7f, 0x00, 0x01, 0x33}, "fe803ee000000000"},
    {"only byte 6 top bit", {0x7f, 0x00, 0x7e, 0x01, 0x20, 0x40, 0x80}, "00000000000002fe"},
    {"no top bit", {0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f}, "0000000000000000"},
};

// Joins three groups into the 21 bytes that the product's Create takes, in the order K1, K2, K3.
// The same case may be passed more than once.
Bytes Material(const TKeyCase &a, const TKeyCase &b, const TKeyCase &c) {
    Bytes m;
    for (const TKeyCase *k : {&a, &b, &c})
        m.insert(m.end(), k->Group.begin(), k->Group.end());
    return m;
}

// OpenSSL's des-ede3-cbc, the reference (keys K1|K2|K3).
Bytes Reference(const Bytes &keys, const Bytes &iv, const Bytes &data, bool encrypt) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // One block of spare room, as OpenSSL asks of callers of the update function; the result is
    // cut to its true length at the end.
    Bytes out(data.size() + 8);
    int n = 0, tail = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns Bytes.
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, keys.data(), iv.data(), encrypt ? 1 : 0));
    // The driver never pads, so OpenSSL must not either: with padding, 64 bytes would encrypt to
    // 72 and the comparison would fail. In return the data must be a multiple of 8 bytes, or the
    // final call reports an error.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &tail));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The helpers are static and keep nothing between calls. All chaining state sits in the context
// bytes that the test passes in, so the order of calls on one context matters, and copying those
// bytes copies the state.
class KestrelTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, which would otherwise call through
    // null pointers.
    void SetUp() override {
        ASSERT_NE(Product().Handle, nullptr) << dlerror();
        ASSERT_NE(Hooks().Handle, nullptr) << dlerror();
    }

    // A context from 21 bytes of key material; returns the initialisation data it used.
    static Bytes Create(Bytes &ctx, const Bytes &material, uint16_t mode, Bytes iv = Bytes(8, 0)) {
        // Starts from zeroes even when a test passes in a context that it has used before.
        ctx.assign(ContextSize, 0);
        TRandomLog log;
        // In encryption mode the driver overwrites iv with the bytes from LoggingRandom, a0 to a7
        // here, so the caller's value is lost and the returned one is what a matching decryption
        // context needs. In decryption mode iv comes back as it went in.
        EXPECT_EQ(0u, Product().Create(ctx.data(), material.data(), 21, mode, iv.data(), LoggingRandom, &log));
        return iv;
    }

    // Takes 24 bytes, three whole DES keys. Unlike Create it has no random callback, so an
    // encryption context also starts its chain from the given iv, which makes fixed vectors
    // possible.
    static Bytes CreateRaw(Bytes &ctx, const Bytes &keys, uint16_t mode, const Bytes &iv) {
        ctx.assign(ContextSize, 0);
        // The entry point wants a writable buffer, while callers pass constants.
        Bytes ivCopy = iv;
        EXPECT_EQ(0u, Hooks().CreateFromKeys(ctx.data(), keys.data(), mode, ivCopy.data()));
        return ivCopy;
    }

    // Moves the chain in ctx on, so a second call continues the first. Bytes after the last whole
    // block stay zero in the result, as the driver does not write them.
    static Bytes Encrypt(const TDriver &d, Bytes &ctx, const Bytes &in) {
        Bytes out(in.size());
        d.Encrypt(ctx.data(), in.data(), out.data(), static_cast<uint32_t>(in.size()));
        return out;
    }

    // With iv null the chain runs on from the previous call; otherwise it restarts from those 8
    // bytes. The result has the length of the input even if a partial block at its end was not
    // decrypted.
    static Bytes Decrypt(const TDriver &d, Bytes &ctx, const Bytes &in, const uint8_t *iv = nullptr) {
        Bytes out(in.size());
        d.Decrypt(ctx.data(), in.data(), out.data(), static_cast<uint32_t>(in.size()), iv);
        return out;
    }
};

// ---- exports, information block, self test ----

TEST_F(KestrelTest, OrdinalNamesAreTheNamedEntryPointsAndTestHooksStayOutOfTheProduct) {
    // The order is the ordinal order: names[0] has to be the same function as zeph_ordinal_1, and
    // so on. Moving an entry would make the address comparison fail.
    const char *names[] = {"TripleDES_GetDriverInfo",    "TripleDES_SelfTest",           "TripleDES_CreateWorkContext",
                           "TripleDES_ResetWorkContext", "TripleDES_DestroyWorkContext", "TripleDES_EncryptBuffer",
                           "TripleDES_DecryptBuffer"};
    for (int n = 1; n <= 7; ++n) {
        std::string ordinal = "zeph_ordinal_" + std::to_string(n);
        void *byOrdinal = dlsym(Product().Handle, ordinal.c_str());
        // Without this check, two missing symbols would both be null and compare as equal.
        ASSERT_NE(byOrdinal, nullptr) << ordinal;
        EXPECT_EQ(byOrdinal, dlsym(Product().Handle, names[n - 1])) << names[n - 1];
    }
    // A driver that accepts raw keys must not be shipped, nor one that exports its internal
    // functions.
    EXPECT_EQ(Product().CreateFromKeys, nullptr);
    EXPECT_EQ(dlsym(Product().Handle, "BuildSchedule"), nullptr);
}

// Lines of a command's output, or nothing when it cannot run.
std::vector<std::string> CommandLines(const std::string &command) {
    // An empty result covers a failed popen as well as a command that printed nothing, so callers
    // must treat it as a failure and not as a pass.
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    // Longer lines arrive in pieces of up to 511 characters, each stored as an entry of its own.
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

// Seven entry points under two names each give the fourteen. The comparison is for equality, so an
// additional export fails just as a missing one does.
TEST_F(KestrelTest, ExportsExactlyTheFourteenEntryNamesAndNeedsOnlyTheCLibrary) {
    const std::string path = VLTRA_BIN_DIR "/kestrel.zph";
    std::vector<std::string> lines = CommandLines("nm -D --defined-only '" + path + "' 2>/dev/null");
    ASSERT_FALSE(lines.empty()) << "nm (binutils) listed nothing for " << path;
    std::set<std::string> exported;
    for (const std::string &line : lines) {
        // A line of nm reads like "0000000000001139 T TripleDES_SelfTest": the name follows the
        // last space and the type letter stands just before it. T means a global function in the
        // code section; any other letter, such as D for data, is reported as a failure.
        size_t space = line.rfind(' ');
        if (space != std::string::npos && space >= 2 && line[space - 1] == 'T')
            exported.insert(line.substr(space + 1));
        else if (space != std::string::npos)
            ADD_FAILURE() << "unexpected export: " << line;
    }
    std::set<std::string> expected = {"TripleDES_GetDriverInfo",      "TripleDES_SelfTest",
                                      "TripleDES_CreateWorkContext",  "TripleDES_ResetWorkContext",
                                      "TripleDES_DestroyWorkContext", "TripleDES_EncryptBuffer",
                                      "TripleDES_DecryptBuffer"};
    for (int n = 1; n <= 7; ++n)
        expected.insert("zeph_ordinal_" + std::to_string(n));
    EXPECT_EQ(exported, expected);

#if !defined(__SANITIZE_ADDRESS__) // a sanitizer build links its runtime into the driver
    int needed = 0;
    // Each (NEEDED) line of the dynamic section names one library that the loader has to find;
    // only the C library is accepted.
    for (const std::string &line : CommandLines("readelf -d '" + path + "' 2>/dev/null"))
        if (line.find("(NEEDED)") != std::string::npos) {
            ++needed;
            EXPECT_NE(line.find("[libc.so.6]"), std::string::npos) << line;
        }
    // If readelf could not run, the loop would have checked nothing and the test would pass
    // without this line.
    EXPECT_GE(needed, 1) << "readelf (binutils) listed no needed library of " << path;
#endif
}

TEST_F(KestrelTest, InfoBlockFillsOnlyTheBytesAskedFor) {
    // The sizes cover nothing, half of the size field, the field alone, a cut in the middle of the
    // block, the exact block, the block with the two bytes after it, and a caller that offers more
    // than the driver knows.
    for (uint16_t asked : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(10), uint16_t(sizeof(TDriverInfo)),
                           uint16_t(sizeof(TDriverInfo) + 2), uint16_t(64)}) {
        SCOPED_TRACE(asked);
        // Larger than the largest request, 64, so that a write beyond the request lands in the
        // 0xcc filling and is seen.
        std::array<uint8_t, 80> memory;
        memory.fill(0xcc);
        // The first two bytes are input: they tell the driver how much room the caller has.
        std::memcpy(memory.data(), &asked, 2);
        ASSERT_EQ(0u, Product().GetDriverInfo(reinterpret_cast<TDriverInfo *>(memory.data())));
        // The driver stops at the smaller of the request and its own data, which ends two bytes
        // after TDriverInfo.
        size_t filled = std::min<size_t>(asked, sizeof(TDriverInfo) + 2);
        // Starts at byte 2 at the earliest because the size field is the caller's and never 0xcc.
        // For a request of 10, bytes 10 to 79 must still hold the filling.
        for (size_t i = std::max<size_t>(filled, 2); i < memory.size(); ++i)
            ASSERT_EQ(memory[i], 0xcc) << "byte " << i << " written";
        uint16_t sizeAfter;
        std::memcpy(&sizeAfter, memory.data(), 2);
        // The driver must not replace the requested size with its own.
        EXPECT_EQ(sizeAfter, asked);
        // The fields are compared only when the whole structure was asked for; a shorter request
        // leaves some of them as filling.
        if (filled >= sizeof(TDriverInfo)) {
            TDriverInfo info;
            std::memcpy(&info, memory.data(), sizeof info);
            EXPECT_STREQ(info.Description, "triple-DES/CBC Extended ZEPH Driver 2.1");
            EXPECT_EQ(static_cast<int>(info.BlockSize), 8);
            EXPECT_EQ(static_cast<int>(info.KeySize), 21);
            EXPECT_EQ(static_cast<int>(info.BlocksLinked), 1);
            EXPECT_EQ(static_cast<int>(info.HashesKey), 0);
            EXPECT_EQ(static_cast<int>(info.InitDataSize), 8);
            EXPECT_EQ(static_cast<size_t>(info.ContextSize), ContextSize);
        }
        if (filled == sizeof(TDriverInfo) + 2) {
            EXPECT_EQ(memory[sizeof(TDriverInfo)], 0x00);
            EXPECT_EQ(memory[sizeof(TDriverInfo) + 1], 0x02); // 0x0200 little-endian
        }
    }
}

TEST_F(KestrelTest, SelfTestPassesWithoutTouchingItsArgument) {
    // A recognisable filling, so any write to the argument shows in the comparison. The null call
    // then shows that the argument is not needed at all.
    Bytes scratch(ContextSize, 0x5a);
    EXPECT_EQ(0u, Product().SelfTest(scratch.data()));
    EXPECT_EQ(scratch, Bytes(ContextSize, 0x5a));
    EXPECT_EQ(0u, Product().SelfTest(nullptr));
}

// ---- published vectors through the buffer functions (test-only build takes raw keys) ----

// One block under K1 = K2 = K3 = key is single DES; checks both directions.
void CheckSingleDes(const Bytes &key, const Bytes &plain, const Bytes &cipher) {
    // Triple DES encrypts with K1, decrypts with K2 and encrypts with K3. With three equal keys
    // the first two steps cancel out and one single DES encryption is left.
    Bytes keys;
    for (int i = 0; i < 3; ++i)
        keys.insert(keys.end(), key.begin(), key.end());
    // With a zero iv the first CBC block is XORed with zeroes, so one block gives the plain ECB
    // result that the vectors list.
    Bytes ctx(ContextSize), iv(8, 0), out(8);
    // ASSERT in a void helper leaves only the helper; the calling loop goes on with its next row.
    ASSERT_EQ(0u, Hooks().CreateFromKeys(ctx.data(), keys.data(), ZEPH_MODE_ENCRYPT, iv.data()));
    Hooks().Encrypt(ctx.data(), plain.data(), out.data(), 8);
    EXPECT_EQ(out, cipher);
    ASSERT_EQ(0u, Hooks().CreateFromKeys(ctx.data(), keys.data(), ZEPH_MODE_DECRYPT, iv.data()));
    Hooks().Decrypt(ctx.data(), cipher.data(), out.data(), 8, nullptr);
    EXPECT_EQ(out, plain);
}

TEST_F(KestrelTest, VariablePlaintextAndInversePermutationKnownAnswers) {
    // Key 0101010101010101, plaintext with only bit i set (bit 1 first).
    const uint64_t cipher[64] = {
        0x95f8a5e5dd31d900, 0xdd7f121ca5015619, 0x2e8653104f3834ea, 0x4bd388ff6cd81d4f, 0x20b9e767b2fb1456,
        0x55579380d77138ef, 0x6cc5defaaf04512f, 0x0d9f279ba5d87260, 0xd9031b0271bd5a0a, 0x424250b37c3dd951,
        0xb8061b7ecd9a21e5, 0xf15d0f286b65bd28, 0xadd0cc8d6e5deba1, 0xe6d5f82752ad63d1, 0xecbfe3bd3f591a5e,
        0xf356834379d165cd, 0x2b9f982f20037fa9, 0x889de068a16f0be6, 0xe19e275d846a1298, 0x329a8ed523d71aec,
        0xe7fce22557d23c97, 0x12a9f5817ff2d65d, 0xa484c3ad38dc9c19, 0xfbe00a8a1ef8ad72, 0x750d079407521363,
        0x64feed9c724c2faf, 0xf02b263b328e2b60, 0x9d64555a9a10b852, 0xd106ff0bed5255d7, 0xe1652c6b138c64a5,
        0xe428581186ec8f46, 0xaeb5f5ede22d1a36, 0xe943d7568aec0c5c, 0xdf98c8276f54b04b, 0xb160e4680f6c696f,
        0xfa0752b07d9c4ab8, 0xca3a2b036dbc8502, 0x5e0905517bb59bcf, 0x814eeb3b91d90726, 0x4d49db1532919c9f,
        0x25eb5fc3f8cf0621, 0xab6a20c0620d1c6f, 0x79e90dbc98f92cca, 0x866ecedd8072bb0e, 0x8b54536f2f3e64a8,
        0xea51d3975595b86b, 0xcaffc6ac4542de31, 0x8dd45a2ddf90796c, 0x1029d55e880ec2d0, 0x5d86cb23639dbea9,
        0x1d1ca853ae7c0c5f, 0xce332329248f3228, 0x8405d1abe24fb942, 0xe643d78090ca4207, 0x48221b9937748a23,
        0xdd7c0bbd61fafd54, 0x2fbc291a570db5c4, 0xe07c30d7e4e26e12, 0x0953e2258e8e90a1, 0x5b711bc4ceebf2ee,
        0xcc083f1e6d9e85f6, 0xd2fd8867d50d2dfe, 0x06e7ea22ce92708f, 0x166b40b44aba4bd6};
    // Row 0 sets the top bit, 0x8000000000000000, and row 63 sets the lowest. The ciphertext table
    // must keep this order. CheckSingleDes also decrypts each row, which covers the inverse
    // direction.
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i + 1);
        CheckSingleDes(Be64(0x0101010101010101), Be64(uint64_t(1) << (63 - i)), Be64(cipher[i]));
    }
}

TEST_F(KestrelTest, VariableKeyKnownAnswers) {
    // Plaintext 0, key with one of the 56 key bits set (parity bits 1).
    const uint64_t cipher[56] = {
        0x95a8d72813daa94d, 0x0eec1487dd8c26d5, 0x7ad16ffb79c45926, 0xd3746294ca6a6cf3, 0x809f5f873c1fd761,
        0xc02faffec989d1fc, 0x4615aa1d33e72f10, 0x2055123350c00858, 0xdf3b99d6577397c8, 0x31fe17369b5288c9,
        0xdfdd3cc64dae1642, 0x178c83ce2b399d94, 0x50f636324a9b7f80, 0xa8468ee3bc18f06d, 0xa2dc9e92fd3cde92,
        0xcac09f797d031287, 0x90ba680b22aeb525, 0xce7a24f350e280b6, 0x882bff0aa01a0b87, 0x25610288924511c2,
        0xc71516c29c75d170, 0x5199c29a52c9f059, 0xc22f0a294a71f29f, 0xee371483714c02ea, 0xa81fbd448f9e522f,
        0x4f644c92e192dfed, 0x1afa9a66a6df92ae, 0xb3c1cc715cb879d8, 0x19d032e64ab0bd8b, 0x3cfaa7a7dc8720dc,
        0xb7265f7f447ac6f3, 0x9db73b3c0d163f54, 0x8181b65babf4a975, 0x93c9b64042eaa240, 0x5570530829705592,
        0x8638809e878787a0, 0x41b9a79af79ac208, 0x7a9be42f2009a892, 0x29038d56ba6d2745, 0x5495c6abf1e5df51,
        0xae13dbd561488933, 0x024d1ffa8904e389, 0xd1399712f99bf02e, 0x14c1d7c1cffec79e, 0x1de5279dae3bed6f,
        0xe941a33f85501303, 0xda99dbbc9a03f379, 0xb7fc92f91d8e92e9, 0xae8e5caa3ca04e85, 0x9cc62df43b6eed74,
        0xd863dbb5c59a91a0, 0xa1ab2190545b91d7, 0x0875041e64c570f7, 0x5a594528bebef1cc, 0xfcdb3291de21f0c0,
        0x869efd7f9f265a09};
    for (int i = 0; i < 56; ++i) {
        SCOPED_TRACE(i);
        // Seven key bits per byte, from the top, skipping the parity bit 0. Row 0 is byte 0 with
        // 0x80, row 6 is byte 0 with 0x02, and row 7 is byte 1 with 0x80.
        int byte = i / 7, bit = 7 - i % 7;
        Bytes key = Be64(0x0101010101010101);
        // Replaces the byte's 01 instead of adding to it: a single set key bit already makes the
        // parity odd, so bit 0 has to be clear.
        key[byte] = static_cast<uint8_t>(1u << bit);
        CheckSingleDes(key, Bytes(8, 0), Be64(cipher[i]));
    }
}

TEST_F(KestrelTest, PermutationAndSubstitutionKnownAnswers) {
    struct {
        // Written as the vectors print them, most significant byte first; Be64 turns them into
        // bytes.
        uint64_t Key, Plain, Cipher;
    } const rows[] = {
        // permutation operation (plaintext 0)
        {0x1046913489980131, 0, 0x88d55e54f54c97b4},
        {0x1007103489988020, 0, 0x0c0cc00c83ea48fd},
        {0x10071034c8980120, 0, 0x83bc8ef3a6570183},
        {0x1046103489988020, 0, 0xdf725dcad94ea2e9},
        {0x1086911519190101, 0, 0xe652b53b550be8b0},
        {0x5107b01519580101, 0, 0x0f04ce393db926d5},
        {0x3107915498080101, 0, 0x7cfd82a593252b4e},
        {0x9107d01589190101, 0, 0x9592cb4110430787},
        {0x0107910491190401, 0, 0x2dfa9f4573594965},
        {0x19079210981a0101, 0, 0xaa85e74643233199},
        {0x100791159819010b, 0, 0x055605816e58608f},
        {0x1002911698100101, 0, 0x1aeac39a61f0a464},
        // substitution table
        {0x7ca110454a1a6e57, 0x01a1d6d039776742, 0x690f5b0d9a26939b},
        {0x0131d9619dc1376e, 0x5cd54ca83def57da, 0x7a389d10354bd271},
        {0x07a1133e4a0b2686, 0x0248d43806f67172, 0x868ebb51cab4599a},
        {0x3849674c2602319e, 0x51454b582ddf440a, 0x7178876e01f19b2a},
        {0x04b915ba43feb5b6, 0x42fd443059577fa2, 0xaf37fb421f8c4095},
        {0x0113b970fd34f2ce, 0x059b5e0851cf143a, 0x86a560f10ec6d85b},
        {0x0170f175468fb5e6, 0x0756d8e0774761d2, 0x0cd3da020021dc09},
        {0x43297fad38e373fe, 0x762514b829bf486a, 0xea676b2cb7db2b7a},
        {0x07a7137045da2a16, 0x3bdd119049372802, 0xdfd64a815caf1a0f},
        {0x04689104c2fd3b2f, 0x26955f6835af609a, 0x5c513c9c4886c088},
        {0x37d06bb516cb7546, 0x164d5e404f275232, 0x0a2aeeae3ff4ab77},
        {0x1f08260d1ac2465e, 0x6b056e18759f5cca, 0xef1bf03e5dfa575a},
        {0x584023641aba6176, 0x004bd6ef09176062, 0x88bf0db6d70dee56},
        {0x025816164629b007, 0x480d39006ee762f2, 0xa1f9915541020b56},
        {0x49793ebc79b3258f, 0x437540c8698f3cfa, 0x6fbf1cafcffd0556},
        {0x4fb05e1515ab73a7, 0x072d43a077075292, 0x2f22e49bab7ca1ac},
        {0x49e95d6d4ca229bf, 0x02fe55778117f12a, 0x5a6b612cc26cce4a},
        {0x018310dc409b26d6, 0x1d9d5c5018f728c2, 0x5f4c038ed12b2e41},
        {0x1c587f1c13924fef, 0x305532286d6f295a, 0x63fac0d034d9f793},
    };
    for (const auto &row : rows) {
        // Names the failing row by its key in hexadecimal, so it can be found in the table.
        SCOPED_TRACE(testing::Message() << std::hex << row.Key);
        CheckSingleDes(Be64(row.Key), Be64(row.Plain), Be64(row.Cipher));
    }
}

TEST_F(KestrelTest, ThreeKeyTripleDesExample) {
    // Three distinct keys, three blocks in ECB (the chain restarted from zero before each block).
    const Bytes keys = Hex("0123456789abcdef23456789abcdef01456789abcdef0123");
    const Bytes plain = Hex("5468652071756663"
                            "6b2062726f776e20"
                            "666f78206a756d70"); // "The qufck brown fox jump"
    const Bytes cipher = Hex("a826fd8ce53b855f"
                             "cce21c8112256fe6"
                             "68d5c05dd9b6b900");
    // Used as the starting chain for each block, which turns CBC into ECB.
    const Bytes zero(8, 0);
    Bytes enc, dec;
    CreateRaw(enc, keys, ZEPH_MODE_ENCRYPT, zero);
    CreateRaw(dec, keys, ZEPH_MODE_DECRYPT, zero);
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        Bytes iv = zero;
        // The context keeps its encryption schedule, since Reset changes only the chain.
        // Encryption mode would instead draw new bytes through the callback, which is null here.
        Hooks().Reset(enc.data(), ZEPH_MODE_DECRYPT, iv.data(), nullptr, nullptr); // mode 1 only reloads the chain
        Bytes p(plain.begin() + 8 * b, plain.begin() + 8 * b + 8),
            c(cipher.begin() + 8 * b, cipher.begin() + 8 * b + 8);
        EXPECT_EQ(Encrypt(Hooks(), enc, p), c);
        // The decryption context needs no Reset, because the iv argument restarts its chain in the
        // call itself.
        EXPECT_EQ(Decrypt(Hooks(), dec, c, zero.data()), p);
    }
    // And the chained form agrees with OpenSSL.
    CreateRaw(enc, keys, ZEPH_MODE_ENCRYPT, zero);
    // The context was made anew because the loop left its chain at the last ciphertext block. This
    // time the three blocks go through in one call, so each depends on the one before it.
    EXPECT_EQ(Encrypt(Hooks(), enc, plain), Reference(keys, zero, plain, true));
}

// ---- key-group expansion ----

TEST_F(KestrelTest, KeyGroupsExpandFromTheirTopBitsOnly) {
    const Bytes iv = Hex("1122334455667788");
    // Forty blocks, enough to go beyond a single block with every key combination.
    const Bytes data = Pattern(8 * 40, 7);
    for (const auto &k1 : KeyCases)
        for (const auto &k2 : {KeyCases[1], KeyCases[2]}) {
            // Picks another case than k1: indices 0, 1, 2, 3, 4 pair with 3, 4, 0, 1, 2. The
            // subtraction works only because k1 is a reference into KeyCases; k2 refers to a copy
            // in the braced list.
            const TKeyCase &k3 = KeyCases[(&k1 - KeyCases + 3) % 5];
            SCOPED_TRACE(testing::Message() << k1.Name << " / " << k2.Name << " / " << k3.Name);
            Bytes keys = Hex(k1.DesKey), more = Hex(k2.DesKey), last = Hex(k3.DesKey);
            keys.insert(keys.end(), more.begin(), more.end());
            keys.insert(keys.end(), last.begin(), last.end());
            Bytes ctx;
            Create(ctx, Material(k1, k2, k3), ZEPH_MODE_DECRYPT, iv);
            // Ciphertext from OpenSSL under the expanded keys: the driver can restore the data
            // only if it expands the material in the same way.
            Bytes cipher = Reference(keys, iv, data, true);
            EXPECT_EQ(Decrypt(Product(), ctx, cipher), data);
            // Create replaces these bytes in encryption mode, so the expected ciphertext below can
            // be computed only afterwards, from what was actually drawn.
            Bytes used = iv;
            TRandomLog log;
            ctx.assign(ContextSize, 0);
            ASSERT_EQ(0u, Product().Create(ctx.data(), Material(k1, k2, k3).data(), 21, ZEPH_MODE_ENCRYPT, used.data(),
                                           LoggingRandom, &log));
            EXPECT_EQ(Encrypt(Product(), ctx, data), Reference(keys, used, data, true));
        }
}

TEST_F(KestrelTest, KeyLengthArgumentIsNotRead) {
    const Bytes material = Pattern(21, 99), iv = Pattern(8, 3), data = Pattern(64, 4);
    Bytes outputs[3];
    // No length, the true one and the largest possible. If the driver used the argument, the
    // outputs would differ or Create would refuse.
    uint16_t lengths[3] = {0, 21, 0xffff};
    for (int i = 0; i < 3; ++i) {
        Bytes ctx(ContextSize), ivCopy = iv;
        ASSERT_EQ(0u, Product().Create(ctx.data(), material.data(), lengths[i], ZEPH_MODE_DECRYPT, ivCopy.data(),
                                       nullptr, nullptr));
        // The input is arbitrary bytes and not real ciphertext; only the equality of the three
        // outputs counts.
        outputs[i] = Decrypt(Product(), ctx, data);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

TEST_F(KestrelTest, WeakKeysAreAcceptedAndStillWork) {
    // 21 zero bytes expand to the weak DES key 0000000000000000 three times; all ones to FEFE..FE.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xff)}) {
        SCOPED_TRACE(int(fill));
        // The fill also serves as the seed, so the two rounds use different data.
        const Bytes material(21, fill), data = Pattern(256, fill);
        Bytes enc(ContextSize), dec(ContextSize), iv(8);
        TRandomLog log;
        // This call has to come first: it writes the drawn bytes into iv, and the decryption
        // context below starts from them.
        EXPECT_EQ(0u,
                  Product().Create(enc.data(), material.data(), 21, ZEPH_MODE_ENCRYPT, iv.data(), LoggingRandom, &log));
        EXPECT_EQ(0u,
                  Product().Create(dec.data(), material.data(), 21, ZEPH_MODE_DECRYPT, iv.data(), nullptr, nullptr));
        Bytes cipher = Encrypt(Product(), enc, data);
        // A round trip alone would also pass if the driver copied its input, so the ciphertext
        // must differ from the data.
        EXPECT_NE(cipher, data);
        EXPECT_EQ(Decrypt(Product(), dec, cipher), data);
        // 0xff material has every top bit set and expands to bytes of fe, because the low bit of
        // each key byte stays zero.
        EXPECT_EQ(cipher, Reference(Bytes(24, fill == 0 ? 0x00 : 0xfe), iv, data, true));
    }
}

// ---- work contexts ----

TEST_F(KestrelTest, EncryptionModeDrawsInitialisationDataThroughTheCallback) {
    const Bytes material = Pattern(21, 5);
    // Filled beforehand, so the test can see that the driver replaced the bytes.
    Bytes ctx(ContextSize), iv(8, 0x11);
    TRandomLog log;
    log.Fill = 0x40;
    ASSERT_EQ(0u, Product().Create(ctx.data(), material.data(), 21, ZEPH_MODE_ENCRYPT, iv.data(), LoggingRandom, &log));
    EXPECT_EQ(log.Calls, 1);
    // The callback gets the caller's buffer itself, which is how the caller learns the bytes it
    // has to store for decryption.
    EXPECT_EQ(log.LastBuffer, iv.data());
    EXPECT_EQ(log.LastCount, 8u);
    EXPECT_EQ(iv, Hex("4041424344454647"));

    // The chain starts from the drawn bytes: a decryption context given them restores the data.
    const Bytes data = Pattern(96, 6);
    Bytes cipher = Encrypt(Product(), ctx, data), dec;
    Create(dec, material, ZEPH_MODE_DECRYPT, iv);
    EXPECT_EQ(Decrypt(Product(), dec, cipher), data);
}

TEST_F(KestrelTest, EveryNonZeroModeIsDecryption) {
    const Bytes material = Pattern(21, 8), data = Pattern(64, 9);
    Bytes enc;
    Bytes iv = Create(enc, material, ZEPH_MODE_ENCRYPT);
    Bytes cipher = Encrypt(Product(), enc, data);
    // 0x8000 has a zero low byte, so a driver that looked at the low byte only would take it for
    // encryption.
    for (uint16_t mode : {uint16_t(1), uint16_t(2), uint16_t(0x8000), uint16_t(0xffff)}) {
        SCOPED_TRACE(mode);
        TRandomLog log;
        Bytes ctx(ContextSize), ivCopy = iv;
        // The callback is supplied although it should not be used, so that an unwanted call is
        // counted in the log.
        ASSERT_EQ(0u, Product().Create(ctx.data(), material.data(), 21, mode, ivCopy.data(), LoggingRandom, &log));
        EXPECT_EQ(log.Calls, 0);
        EXPECT_EQ(ivCopy, iv);
        EXPECT_EQ(Decrypt(Product(), ctx, cipher), data);
    }
}

TEST_F(KestrelTest, EncryptionWithoutRandomCallbackIsRefused) {
    const Bytes material = Pattern(21, 10);
    Bytes ctx(ContextSize, 0), iv(8, 0x33);
    EXPECT_EQ(uint32_t(ZEPH_KEY_SETUP_FAILED),
              Product().Create(ctx.data(), material.data(), 21, ZEPH_MODE_ENCRYPT, iv.data(), nullptr, nullptr));
    // A refused call must leave the caller's buffer as it was.
    EXPECT_EQ(iv, Bytes(8, 0x33));
}

TEST_F(KestrelTest, ResetRestartsTheChainWithTheSameKey) {
    const Bytes material = Pattern(21, 12), data = Pattern(80, 13);
    Bytes ctx;
    Create(ctx, material, ZEPH_MODE_ENCRYPT);
    // Three blocks. Without this step a Reset that did nothing to the chain would be harder to
    // tell from a working one.
    Encrypt(Product(), ctx, Pattern(24, 1)); // move the chain on

    Bytes iv(8, 0);
    TRandomLog log;
    log.Fill = 0x70;
    Product().Reset(ctx.data(), ZEPH_MODE_ENCRYPT, iv.data(), LoggingRandom, &log);
    EXPECT_EQ(log.Calls, 1);
    EXPECT_EQ(iv, Hex("7071727374757677"));
    // A new context with the same material and the same Fill draws the same eight bytes, so it is
    // what the reset context must equal.
    Bytes fresh(ContextSize), ivCopy = iv;
    TRandomLog same;
    same.Fill = 0x70;
    Product().Create(fresh.data(), material.data(), 21, ZEPH_MODE_ENCRYPT, ivCopy.data(), LoggingRandom, &same);
    EXPECT_EQ(Encrypt(Product(), ctx, data), Encrypt(Product(), fresh, data));

    // Decryption mode only reloads the chain from the buffer.
    Bytes dec;
    // Starts from 99 bytes on purpose: if Reset did not load ivCopy, the first decrypted block
    // would differ from that of the fresh context.
    Create(dec, material, ZEPH_MODE_DECRYPT, Bytes(8, 0x99));
    // The fresh context has already encrypted 80 bytes above, so this ciphertext continues that
    // chain and does not start from ivCopy. For that reason the two decryptions are compared with
    // each other and not with data.
    Bytes cipher = Encrypt(Product(), fresh, data);
    TRandomLog none;
    Product().Reset(dec.data(), ZEPH_MODE_DECRYPT, ivCopy.data(), LoggingRandom, &none);
    EXPECT_EQ(none.Calls, 0);
    // Reuses the buffer as a decryption context, which is possible only now that the ciphertext
    // has been made.
    Create(fresh, material, ZEPH_MODE_DECRYPT, ivCopy);
    EXPECT_EQ(Decrypt(Product(), dec, cipher), Decrypt(Product(), fresh, cipher));
}

TEST_F(KestrelTest, DestroyClearsTheContextAndNothingOutsideIt) {
    Bytes memory(ContextSize + 32, 0xee);
    // The context sits between two guard areas of 16 bytes, whose 0xee filling must survive
    // Create, Encrypt and Destroy.
    uint8_t *ctx = memory.data() + 16;
    const Bytes material = Pattern(21, 14);
    Bytes iv(8);
    TRandomLog log;
    ASSERT_EQ(0u, Product().Create(ctx, material.data(), 21, ZEPH_MODE_ENCRYPT, iv.data(), LoggingRandom, &log));
    Bytes data = Pattern(64, 1);
    // Encrypts in place first, so that Destroy has to clear a context that has been used and not
    // just set up.
    Product().Encrypt(ctx, data.data(), data.data(), 64);
    EXPECT_EQ(0u, Product().Destroy(ctx));
    // All 392 bytes have to be zero, the key schedule as well as the chain.
    EXPECT_EQ(Bytes(ctx, ctx + ContextSize), Bytes(ContextSize, 0));
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 16), Bytes(16, 0xee));
    EXPECT_EQ(Bytes(memory.end() - 16, memory.end()), Bytes(16, 0xee));
}

TEST_F(KestrelTest, ContextAtAnyAlignmentGivesTheSameResult) {
    const Bytes material = Pattern(21, 15), data = Pattern(8 * 37, 16);
    Bytes aligned;
    Bytes iv = Create(aligned, material, ZEPH_MODE_ENCRYPT);
    Bytes expected = Encrypt(Product(), aligned, data);
    // Offsets 1 to 7 cover each misalignment within 8 bytes. The buffer has 8 bytes to spare, so
    // the context fits even at offset 7.
    for (size_t offset = 1; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        Bytes memory(ContextSize + 8);
        uint8_t *ctx = memory.data() + offset;
        Bytes ivCopy = iv;
        ASSERT_EQ(0u, Product().Create(ctx, material.data(), 21, ZEPH_MODE_DECRYPT, ivCopy.data(), nullptr, nullptr));
        // The output starts one byte into its buffer, so the data pointer is shifted too and not
        // only the context.
        Bytes plain(data.size() + 1);
        Product().Decrypt(ctx, expected.data(), plain.data() + 1, static_cast<uint32_t>(data.size()), nullptr);
        EXPECT_EQ(Bytes(plain.begin() + 1, plain.end()), data);
    }
}

// ---- buffers and chaining ----

TEST_F(KestrelTest, OneCallEqualsManySmallCalls) {
    // 65536 bytes are 8192 blocks, long enough for the many-block paths and still a whole number
    // of blocks.
    const Bytes material = Pattern(21, 17), data = Pattern(65536, 18);
    Bytes whole, pieces;
    Bytes iv = Create(whole, material, ZEPH_MODE_ENCRYPT);
    pieces = whole; // the same start
    Bytes cipher = Encrypt(Product(), whole, data);
    Bytes cut(data.size());
    for (size_t i = 0; i < data.size(); i += 8)
        Product().Encrypt(pieces.data(), data.data() + i, cut.data() + i, 8);
    EXPECT_EQ(cut, cipher);
    // Compares the entire contexts, so later calls on either one would give the same output too.
    EXPECT_EQ(whole, pieces); // same final chaining register

    // Decryption across uneven chunkings (crossing the multi-block path and its tail).
    const std::vector<std::vector<uint32_t>> chunkings = {
        {65536}, {8, 65528}, {24, 40, 8, 65464}, {4096, 4096, 57344}, {56, 8, 8, 65464}};
    // Each chunk must be a multiple of 8, since the driver drops partial blocks while the position
    // moves by the full count. The third list runs 3, 5, 1 and then 8183 blocks.
    for (const auto &chunking : chunkings) {
        SCOPED_TRACE(chunking.size());
        Bytes dec;
        Create(dec, material, ZEPH_MODE_DECRYPT, iv);
        Bytes plain(data.size());
        size_t at = 0;
        for (uint32_t n : chunking) {
            // A null iv lets each chunk continue from the last ciphertext block of the previous
            // one.
            Product().Decrypt(dec.data(), cipher.data() + at, plain.data() + at, n, nullptr);
            at += n;
        }
        // Guards the table above: a list that does not add up to 65536 stops the test here.
        ASSERT_EQ(at, data.size());
        EXPECT_EQ(plain, data);
    }
}

TEST_F(KestrelTest, MatchesOpenSslForEveryBlockCount) {
    // SetUp checks only the product and the Hooks build.
    ASSERT_NE(Sse2Hooks().CreateFromKeys, nullptr) << dlerror();
    ASSERT_NE(PlainHooks().CreateFromKeys, nullptr) << dlerror();
    const Bytes keys = Hex("0123456789abcdeffedcba9876543210f0e1d2c3b4a59687");
    const Bytes iv = Hex("0a1b2c3d4e5f6071");
    // The same checks run on three builds, so the code without vector paths is tested even on a
    // processor on which the default build would not choose it.
    const struct {
        const char *Name;
        const TDriver *Driver;
    } builds[] = {{"default", &Hooks()}, {"SSE2", &Sse2Hooks()}, {"plain", &PlainHooks()}};
    for (const auto &build : builds)
        for (size_t blocks : {1,  2,  3,   4,   5,   6,   7,   8,   9,   15,  16,  17,  31,  33,
                              63, 65, 127, 128, 129, 255, 256, 257, 383, 384, 511, 513, 8191}) {
            const TDriver *d = build.Driver;
            SCOPED_TRACE(testing::Message() << build.Name << " build, " << blocks << " blocks");
            // The block count is the seed, so each size gets its own data and a failure can be
            // repeated.
            const Bytes data = Pattern(8 * blocks, static_cast<uint32_t>(blocks));
            const Bytes cipher = Reference(keys, iv, data, true);
            Bytes ctx(ContextSize), ivCopy = iv;
            ASSERT_EQ(0u, d->CreateFromKeys(ctx.data(), keys.data(), ZEPH_MODE_ENCRYPT, ivCopy.data()));
            EXPECT_EQ(Encrypt(*d, ctx, data), cipher);
            // The same ivCopy is used again, so CreateFromKeys must not have changed it in
            // encryption mode.
            ASSERT_EQ(0u, d->CreateFromKeys(ctx.data(), keys.data(), ZEPH_MODE_DECRYPT, ivCopy.data()));
            EXPECT_EQ(Decrypt(*d, ctx, cipher), data);
            // Decrypting in place is the harder case: each block needs the ciphertext of the one
            // before it, which the output has already overwritten unless the driver kept it.
            Bytes inPlace = cipher;
            // The decryption above moved the chain on, so the context has to be set up again.
            ASSERT_EQ(0u, d->CreateFromKeys(ctx.data(), keys.data(), ZEPH_MODE_DECRYPT, ivCopy.data()));
            d->Decrypt(ctx.data(), inPlace.data(), inPlace.data(), static_cast<uint32_t>(inPlace.size()), nullptr);
            EXPECT_EQ(inPlace, data);
        }
}

TEST_F(KestrelTest, InPlaceEqualsOutOfPlace) {
    const Bytes material = Pattern(21, 19);
    // 1, 9 and 513 blocks: a single block, a short run and a long one, the last two with an odd
    // count.
    for (size_t size : {size_t(8), size_t(72), size_t(4104)}) {
        SCOPED_TRACE(size);
        const Bytes data = Pattern(size, 20);
        Bytes a, b;
        Bytes iv = Create(a, material, ZEPH_MODE_ENCRYPT);
        // Both contexts need the same drawn start; a copy gives that without a second call to
        // Create.
        b = a;
        Bytes outOfPlace = Encrypt(Product(), a, data);
        Bytes inPlace = data;
        Product().Encrypt(b.data(), inPlace.data(), inPlace.data(), static_cast<uint32_t>(size));
        EXPECT_EQ(inPlace, outOfPlace);

        Create(a, material, ZEPH_MODE_DECRYPT, iv);
        b = a;
        EXPECT_EQ(Decrypt(Product(), a, outOfPlace), data);
        // inPlace still holds the ciphertext from the encryption above, and this call turns it
        // back into the data.
        Product().Decrypt(b.data(), inPlace.data(), inPlace.data(), static_cast<uint32_t>(size), nullptr);
        EXPECT_EQ(inPlace, data);
    }
}

TEST_F(KestrelTest, PartialBlocksAreLeftUntouched) {
    const Bytes material = Pattern(21, 21), data = Pattern(16, 22);
    for (bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt);
        Bytes ctx, reference;
        Bytes iv = Create(ctx, material, encrypt ? ZEPH_MODE_ENCRYPT : ZEPH_MODE_DECRYPT);
        // Taken before any call, as the state that a call without a whole block must leave behind.
        reference = ctx;
        Bytes out(16, 0xcc);
        // One call for both directions, with the parameters in the order context, input, output,
        // count.
        auto run = [&](Bytes &c, const uint8_t *in, uint8_t *o, uint32_t n) {
            if (encrypt)
                Product().Encrypt(c.data(), in, o, n);
            else
                Product().Decrypt(c.data(), in, o, n, nullptr);
        };
        run(ctx, data.data(), out.data(), 7); // nothing
        EXPECT_EQ(out, Bytes(16, 0xcc));
        EXPECT_EQ(ctx, reference);
        // 15 bytes hold one whole block; the other 7 are neither processed nor written.
        run(ctx, data.data(), out.data(), 15); // first block only
        Bytes one(8);
        // Moves the reference on by exactly that block, so the comparison at the end shows that
        // the 7 remaining bytes were not kept in the context for a later call.
        run(reference, data.data(), one.data(), 8);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), one);
        EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(8, 0xcc));
        EXPECT_EQ(ctx, reference);
    }
}

TEST_F(KestrelTest, DecryptReloadsTheChainOnlyWhenGivenInitialisationData) {
    const Bytes material = Pattern(21, 23), data = Pattern(64, 24);
    Bytes enc;
    Bytes iv = Create(enc, material, ZEPH_MODE_ENCRYPT);
    Bytes cipher = Encrypt(Product(), enc, data);
    Bytes dec;
    Create(dec, material, ZEPH_MODE_DECRYPT, iv);
    // Four blocks each, so the second half depends on the last ciphertext block of the first.
    const Bytes firstHalf(cipher.begin(), cipher.begin() + 32), secondHalf(cipher.begin() + 32, cipher.end());

    EXPECT_EQ(Decrypt(Product(), dec, firstHalf), Bytes(data.begin(), data.begin() + 32));
    EXPECT_EQ(Decrypt(Product(), dec, secondHalf), Bytes(data.begin() + 32, data.end())); // null: chain runs on

    // The chain restarts from the given bytes: the last cipher block of the first half.
    Bytes restart(firstHalf.end() - 8, firstHalf.end());
    Bytes wrongChain;
    Create(wrongChain, material, ZEPH_MODE_DECRYPT, Bytes(8, 0x55));
    // The context was made with 55 bytes, so the first block comes out right only if the argument
    // replaces the stored chain.
    EXPECT_EQ(Decrypt(Product(), wrongChain, secondHalf, restart.data()), Bytes(data.begin() + 32, data.end()));
    // The same context goes back to the start: its chain now stands at the end of the data, and
    // the argument overrides that as well.
    EXPECT_EQ(Decrypt(Product(), wrongChain, cipher, iv.data()), data);
}

TEST_F(KestrelTest, ContextsAreIndependentAcrossThreads) {
    const Bytes data = Pattern(65536, 25);
    struct TRun {
        Bytes Material, Iv, Cipher;
    } runs[4];
    for (int i = 0; i < 4; ++i) {
        // Seeds 100 to 103 give each run its own key, so state shared between contexts would show
        // up as wrong output.
        runs[i].Material = Pattern(21, 100 + i);
        Bytes ctx;
        runs[i].Iv = Create(ctx, runs[i].Material, ZEPH_MODE_ENCRYPT);
        runs[i].Cipher = Encrypt(Product(), ctx, data);
    }
    Bytes results[4];
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads are running.
    // Everything else is captured by reference and outlives the threads, which are joined below.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            Bytes enc(ContextSize), dec(ContextSize), iv = runs[i].Iv;
            Product().Create(dec.data(), runs[i].Material.data(), 21, ZEPH_MODE_DECRYPT, iv.data(), nullptr, nullptr);
            Bytes plain(data.size());
            // Four calls of 16384 bytes make up the 65536, so each thread depends on its chain
            // surviving between calls while the others are working.
            for (int round = 0; round < 4; ++round)
                Product().Decrypt(dec.data(), runs[i].Cipher.data() + round * 16384, plain.data() + round * 16384,
                                  16384, nullptr);
            // Each thread writes only its own element, so no lock is needed.
            results[i] = plain;
        });
    // The results may be read only after the joins; destroying a std::thread that is still
    // joinable would also end the process.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[i], data) << i;
}

} // namespace
