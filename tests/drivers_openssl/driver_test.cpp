// The five OpenSSL cipher drivers through their exported entry points, loaded the way the engine loads them.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "drivers_openssl/zephdriver.h"

namespace vltra::test {
namespace {

using TBytes = std::vector<uint8_t>;

// Reads two digits at a time, so "8ea2" becomes 0x8e, 0xa2. A leftover digit at the end is dropped
// by the i + 1 test, and std::stoi throws when it finds no number in a pair, so the vectors below
// must be plain digit pairs.
TBytes Hex(const std::string &hex) {
    TBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes one generator draw per byte and keeps its low eight bits. std::mt19937 gives the same
// sequence for the same seed, so a failure repeats with the same data as long as the order of
// draws within a test stays unchanged.
TBytes RandomBytes(std::mt19937 &gen, size_t n) {
    TBytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(gen());
    return out;
}

// The random callback hands out the bytes its pass-through value points to, so tests choose the initialisation data
// a context in encryption mode draws.
struct TFixedRandom {
    TBytes Bytes;
    // Counts the draws; PublishedVectors uses it to show that key setup in encryption mode draws
    // exactly once.
    int Calls = 0;
};
void FixedRandom(void *buffer, uint32_t count, void *passThrough) {
    auto *r = static_cast<TFixedRandom *>(passThrough);
    ++r->Calls;
    // Clearing first defines the whole request even when Bytes is shorter: with 10 bytes stored
    // and 16 asked for, the last 6 come out as zero. Longer Bytes are cut to count.
    std::memset(buffer, 0, count);
    std::memcpy(buffer, r->Bytes.data(), std::min<size_t>(count, r->Bytes.size()));
}

// A work context at an odd address, as the engine may place it inside a larger record.
class TContext {
public:
    // The extra byte makes room for the shift in Get(), so size bytes still fit behind the odd
    // address. The fill is deliberately not zero: a context that nothing has cleared fails
    // AllZero().
    explicit TContext(uint32_t size) : memory_(size + 1, 0xCC) {}
    // The address survives a move of the TContext, because a moved vector hands over its heap
    // block. That is what lets Keyed() set up a context and return it by value.
    void *Get() { return memory_.data() + 1; }
    // Starts at index 1: byte 0 lies in front of the context and keeps its 0xCC.
    bool AllZero() const {
        return std::all_of(memory_.begin() + 1, memory_.end(), [](uint8_t b) { return b == 0; });
    }

private:
    TBytes memory_;
};

// Maps a driver's file name to the libcrypto cipher it is compared with. A name that matches none
// of the tests gets AES-256-CTR, which is the entry for "avocet"; a driver with another cipher
// needs its own line.
const EVP_CIPHER *LibraryCipher(const std::string &file) {
    if (file == "heron") return EVP_aes_256_cbc();
    if (file == "osprey") return EVP_camellia_256_cbc();
    if (file == "plover") return EVP_aria_256_cbc();
    if (file == "merlin") return EVP_chacha20();
    return EVP_aes_256_ctr();
}

// One-shot encryption or decryption with libcrypto itself, the reference for the drivers.
TBytes LibraryCrypt(const EVP_CIPHER *cipher, const TBytes &key, const TBytes &iv, const TBytes &data, bool encrypt) {
    // The output has the size of the input, which holds because padding is switched off below. For
    // the CBC ciphers data must therefore be a whole number of 16-byte blocks; the stream ciphers
    // take any length.
    TBytes out(data.size());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
    // Without padding, EVP_CipherUpdate delivers all of the whole-block data itself, so no
    // EVP_CipherFinal_ex call is needed and n can be checked against the full size.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(static_cast<size_t>(n), data.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

class OpenSslDriver : public ::testing::TestWithParam<TDriverCase> {
protected:
    void SetUp() override {
        driver_ = std::make_unique<TZephDriver>(DriverPath(GetParam()));
        // A fatal failure here makes googletest skip the test body, so the tests can use D()
        // without checking the binding again.
        ASSERT_TRUE(driver_->Bound()) << DriverPath(GetParam()) << ": " << dlerror();
    }
    TZephDriver &D() { return *driver_; }
    // A block size of 1 marks the stream drivers; the tests use it to pick lengths that need not
    // be multiples of 16.
    bool Stream() const { return GetParam().BlockSize == 1; }

    // A context keyed for the given direction, with iv as its initialisation data.
    TContext Keyed(const TBytes &key, const TBytes &iv, uint16_t mode) {
        // The same iv is offered both as the caller's buffer and through the random callback, so
        // the context starts from it in either mode: decryption reads the buffer, encryption draws
        // the bytes and stores them there.
        TContext ctx(D().Info.ContextSize);
        TFixedRandom rnd{iv};
        TBytes initData = iv;
        // EXPECT rather than ASSERT, because the fatal googletest assertions can be used only in
        // functions returning void.
        EXPECT_EQ(D().CreateWorkContext(ctx.Get(), key.data(), static_cast<uint16_t>(key.size()), mode, initData.data(),
                                        FixedRandom, &rnd),
                  0u);
        EXPECT_EQ(initData, iv);
        return ctx;
    }

    std::unique_ptr<TZephDriver> driver_;
};

TEST_P(OpenSslDriver, InformationBlockAndEntryPoints) {
    const TDriverCase &c = GetParam();
    const TDriverInfo &info = D().Info;
    // Packed fields are copied out before the comparisons take references to them.
    EXPECT_EQ(uint16_t{info.InfoBlockSize}, sizeof(TDriverInfo));
    EXPECT_STREQ(info.Description, c.Description);
    EXPECT_EQ(uint16_t{info.BlockSize}, c.BlockSize);
    EXPECT_EQ(uint16_t{info.KeySize}, 32);
    EXPECT_EQ(uint8_t{info.BlocksLinked}, c.BlocksLinked);
    EXPECT_EQ(uint8_t{info.HashesKey}, 0);
    EXPECT_EQ(uint16_t{info.InitDataSize}, 16);
    EXPECT_GE(uint32_t{info.ContextSize}, 48u);

    // Only as many bytes as asked for are written, and InfoBlockSize is left as the caller set it.
    for (uint16_t asked : {uint16_t{0}, uint16_t{6}, uint16_t{sizeof(TDriverInfo)}, uint16_t{64}}) {
        // The buffer is larger than the largest size asked for, 64, so bytes behind the request
        // are there to show an overrun.
        uint8_t memory[80];
        std::memset(memory, 0xEE, sizeof memory);
        // The requested size goes into the first two bytes, where InfoBlockSize lies; the driver
        // reads it from there.
        std::memcpy(memory, &asked, sizeof asked);
        EXPECT_EQ(D().GetDriverInfo(reinterpret_cast<TDriverInfo *>(memory)), 0u);
        // The request or the structure, whichever is smaller, limits what may be written. Asked
        // for 6, the driver fills bytes 2 to 5 and bytes 6 to 79 must still be 0xEE.
        const size_t filled = std::min<size_t>(asked, sizeof(TDriverInfo));
        EXPECT_EQ(std::memcmp(memory, &asked, sizeof asked), 0) << "asked " << asked;
        if (filled > 2) {
            EXPECT_EQ(std::memcmp(memory + 2, reinterpret_cast<const uint8_t *>(&info) + 2, filled - 2), 0);
        }
        // Begins at byte 2 at the earliest, since the first two hold the request and not the fill
        // pattern, even when 0 bytes were asked for.
        for (size_t i = std::max<size_t>(filled, 2); i < sizeof memory; ++i)
            ASSERT_EQ(memory[i], 0xEE) << "asked " << asked << ", byte " << i;
    }

    // Each entry point is also exported under its own name.
    const char *names[] = {"GetDriverInfo",      "SelfTest",      "CreateWorkContext", "ResetWorkContext",
                           "DestroyWorkContext", "EncryptBuffer", "DecryptBuffer"};
    // Ordinals count from 1 in the order of names: 1 is GetDriverInfo, 7 is DecryptBuffer.
    // Reordering the array breaks the pairing.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(D().Symbol(std::string(c.Prefix) + "_" + names[n - 1]),
                  D().Symbol("zeph_ordinal_" + std::to_string(n)))
            << names[n - 1];
}

TEST_P(OpenSslDriver, ExportsNothingButTheEntryPoints) {
    const TDriverCase &c = GetParam();
    // nm lists the defined dynamic symbols. Its error output is discarded, so a failure shows up
    // only through the exit status that pclose returns.
    FILE *nm = popen(("nm -D --defined-only '" + DriverPath(c) + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char address[64], type[8], name[400];
        // Keeps lines made of address, type and name. The field widths are one less than the
        // arrays to leave room for the terminator.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) exported.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0) << "nm (binutils) failed on " << DriverPath(c);
    std::set<std::string> expected;
    for (const char *n : {"GetDriverInfo", "SelfTest", "CreateWorkContext", "ResetWorkContext", "DestroyWorkContext",
                          "EncryptBuffer", "DecryptBuffer"})
        expected.insert(std::string(c.Prefix) + "_" + n);
    for (int n = 1; n <= 7; ++n)
        expected.insert("zeph_ordinal_" + std::to_string(n));
    // Comparing whole sets catches a missing entry point as well as an extra symbol. Fourteen
    // names are expected: seven with the driver's prefix and seven ordinals.
    EXPECT_EQ(exported, expected);
}

TEST_P(OpenSslDriver, SelfTestPassesAndACorruptVectorFailsIt) {
    // Sized from the good driver but also handed to the corrupt one below, so both must need the
    // same context size.
    TContext scratch(D().Info.ContextSize);
    EXPECT_EQ(D().SelfTest(scratch.Get()), 0u);

    TZephDriver corrupt(CorruptDriverPath(GetParam()));
    // Loading alone does not reject the corrupt driver; it still binds here, and the result 1 of
    // its SelfTest is what reveals it. The crypt-file API, by contrast, refuses such a driver at
    // binding.
    ASSERT_TRUE(corrupt.Bound()) << CorruptDriverPath(GetParam());
    EXPECT_EQ(corrupt.SelfTest(scratch.Get()), 1u);
}

// Published vectors, with the initialisation data drawn through the random callback as when the engine encrypts.
struct TVector {
    // Must equal the File of a TDriverCase, or PublishedVectors skips the entry.
    const char *Driver;
    const char *Source;
    const char *Key;
    const char *Iv;
    // Hex digits like the other fields, but a std::string because some entries compute it with
    // HexOf or by repeating a digit.
    std::string Plain;
    const char *Cipher;
};

const char *kSeq32 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char *k38aKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// Four 16-byte blocks, so the vectors using it also cover chaining and counting from block to
// block. It must stay above kVectors, which copies it: objects in one source file are initialised
// in order of definition.
const std::string k38aPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// As initialisation data it lets CBC drivers use vectors published for a single raw block: XOR
// with zero leaves the first block unchanged, so CBC gives the same output as the bare cipher.
const char *kZero16 = "00000000000000000000000000000000";

// The inverse of Hex(). Going through unsigned char keeps bytes from 0x80 up at two digits; a
// negative char would be sign-extended and no longer fit in two.
std::string HexOf(const std::string &text) {
    std::string out;
    char two[3];
    for (unsigned char ch : text) {
        std::snprintf(two, sizeof two, "%02x", ch);
        out += two;
    }
    return out;
}

// For "merlin" the 16 bytes of Iv are a 4-byte little-endian block counter followed by the 12-byte
// nonce: 01000000 starts at block 1. For "avocet" they are one big-endian counter block, so the
// second block of the F.5.5 entry ends in fcfdff00 after fcfdfeff. An entry's Plain and Cipher
// must have the same length, as the drivers add no padding.
const TVector kVectors[] = {
    {"heron", "FIPS 197 C.3", kSeq32, kZero16, "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"heron", "SP 800-38A F.2.5", k38aKey, "000102030405060708090a0b0c0d0e0f", k38aPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"avocet", "SP 800-38A F.5.5", k38aKey, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", k38aPlain,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    {"osprey", "RFC 3713 A", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", kZero16,
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
    {"plover", "RFC 5794 A.3", kSeq32, kZero16, "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
    {"merlin", "RFC 8439 2.4.2", kSeq32, "01000000000000000000004a00000000",
     HexOf("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
           "would be it."),
     "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b357"
     "1639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
     "5af90bbf74a35be6b40b8eedf2785e42874d"},
    {"merlin", "RFC 8439 A.1 #1", "0000000000000000000000000000000000000000000000000000000000000000", kZero16,
     std::string(128, '0'),
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
};

TEST_P(OpenSslDriver, PublishedVectors) {
    int checked = 0;
    for (const TVector &v : kVectors) {
        // v.Driver is a C string; wrapping it in std::string compares the text, not the addresses.
        if (GetParam().File != std::string(v.Driver)) continue;
        SCOPED_TRACE(v.Source);
        ++checked;
        const TBytes key = Hex(v.Key), iv = Hex(v.Iv), plain = Hex(v.Plain), cipher = Hex(v.Cipher);

        TContext enc(D().Info.ContextSize);
        TFixedRandom rnd{iv};
        // Filled with a value other than the expected bytes, so the comparison with iv proves that
        // the driver stored what it drew.
        TBytes initData(16, 0x5A);
        ASSERT_EQ(
            D().CreateWorkContext(enc.Get(), key.data(), 32, ZEPH_MODE_ENCRYPT, initData.data(), FixedRandom, &rnd),
            0u);
        EXPECT_EQ(rnd.Calls, 1);
        EXPECT_EQ(initData, iv);
        TBytes buffer = plain;
        D().EncryptBuffer(enc.Get(), buffer.data(), buffer.data(), static_cast<uint32_t>(buffer.size()));
        EXPECT_EQ(buffer, cipher);

        TContext dec = Keyed(key, iv, ZEPH_MODE_DECRYPT);
        D().DecryptBuffer(dec.Get(), buffer.data(), buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr);
        EXPECT_EQ(buffer, plain);
    }
    // A driver without a vector fails here instead of passing with nothing checked.
    EXPECT_GT(checked, 0);
}

// The whole cipher, 64 KiB and more under a random key, agrees with libcrypto's own one-shot operation.
TEST_P(OpenSslDriver, MatchesTheLibraryCipher) {
    std::mt19937 gen(7);
    const TBytes key = RandomBytes(gen, 32);
    TBytes iv = RandomBytes(gen, 16);
    if (GetParam().File == std::string("merlin"))
        std::memset(iv.data(), 0, 4); // the library's own counter must not wrap here
    // Stream drivers get 65581 bytes, ending inside a 64-byte ChaCha20 block and a 16-byte AES
    // block; CBC drivers get 65568, two whole blocks past 64 KiB.
    const TBytes plain = RandomBytes(gen, 65536 + (Stream() ? 45 : 32));
    const EVP_CIPHER *cipher = LibraryCipher(GetParam().File);

    // A context made in decryption mode also encrypts: here the mode decides where the
    // initialisation data comes from, not which buffer calls are allowed. This way the test sets
    // iv itself.
    TContext enc = Keyed(key, iv, ZEPH_MODE_DECRYPT);
    TBytes buffer(plain.size());
    D().EncryptBuffer(enc.Get(), plain.data(), buffer.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_EQ(buffer, LibraryCrypt(cipher, key, iv, plain, true));

    TContext dec = Keyed(key, iv, ZEPH_MODE_DECRYPT);
    D().DecryptBuffer(dec.Get(), buffer.data(), buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr);
    EXPECT_EQ(buffer, plain);
}

// A stream cut into any sequence of whole-block buffers gives what one call gives, in either direction and in place.
// The stream drivers start close to the wrap of their 32-bit block counter so that the cuts cross it.
TEST_P(OpenSslDriver, CutStreamEqualsOneCall) {
    std::mt19937 gen(11);
    const TBytes key = RandomBytes(gen, 32);
    TBytes iv = RandomBytes(gen, 16);
    // ChaCha20 keeps its counter little-endian in the first four bytes: 0xFFFFFFF0 leaves 16
    // blocks of 64 bytes, so the wrap comes after 1024 bytes.
    if (GetParam().File == std::string("merlin")) std::memcpy(iv.data(), "\xF0\xFF\xFF\xFF", 4);
    // AES-CTR keeps it big-endian in the last four bytes: 0xFFFFFFC0 leaves 64 blocks of 16 bytes,
    // again 1024 bytes.
    if (GetParam().File == std::string("avocet")) std::memcpy(iv.data() + 12, "\xFF\xFF\xFF\xC0", 4);
    const uint32_t block = GetParam().BlockSize;
    // Gives 40000 bytes for a stream driver and 40000 + 32000 = 72000 bytes, or 4500 blocks, for a
    // CBC driver.
    const TBytes plain = RandomBytes(gen, 40000 * block / (Stream() ? 1 : 16) + (Stream() ? 0 : 16 * 2000));

    TContext one = Keyed(key, iv, ZEPH_MODE_DECRYPT);
    TBytes whole(plain.size());
    D().EncryptBuffer(one.Get(), plain.data(), whole.data(), static_cast<uint32_t>(plain.size()));
    // Rules out a driver that leaves the data as it is, which would pass all the comparisons
    // below.
    ASSERT_NE(whole, plain);

    // Lengths are in driver blocks, hence single bytes for stream drivers, where 63, 64 and 65
    // fall around the 64-byte ChaCha20 block.
    const std::vector<uint32_t> fixedPatterns[] = {{1}, {3, 1, 64, 65, 63, 127, 2, 500}, {4096}};
    for (int pattern = 0; pattern < 5; ++pattern) {
        SCOPED_TRACE("pattern " + std::to_string(pattern));
        // Patterns 0 to 2 are fixed; 3 and 4 are 40 random lengths of up to 70 and 3000 blocks. A
        // length of 0 must not occur in every place of a pattern, or the loops below would make no
        // progress; the added 1 rules it out.
        std::vector<uint32_t> cuts;
        if (pattern < 3)
            cuts = fixedPatterns[pattern];
        else
            for (int i = 0; i < 40; ++i)
                cuts.push_back(1 + gen() % (pattern == 3 ? 70 : 3000));
        // Both contexts are made anew for each pattern, since a context carries its chain position
        // from call to call.
        TContext enc = Keyed(key, iv, ZEPH_MODE_DECRYPT);
        TContext dec = Keyed(key, iv, ZEPH_MODE_DECRYPT);
        TBytes buffer = plain;
        for (size_t at = 0, i = 0; at < buffer.size(); ++i) {
            // The cuts repeat until the data is used up and the last piece is shortened: with 4096
            // on a stream driver, nine full pieces are followed by one of 3136 bytes.
            const size_t n = std::min<size_t>(size_t{cuts[i % cuts.size()]} * block, buffer.size() - at);
            D().EncryptBuffer(enc.Get(), buffer.data() + at, buffer.data() + at, static_cast<uint32_t>(n));
            at += n;
        }
        ASSERT_EQ(buffer, whole);
        // Decrypt with other cuts, in place on every second pattern (as the engine does) and out of place otherwise.
        TBytes restored(buffer.size());
        uint8_t *target = pattern % 2 == 0 ? buffer.data() : restored.data();
        for (size_t at = 0, i = 0; at < buffer.size(); ++i) {
            // Starting one cut later shifts the boundaries against those of encryption: 3, 1, 64
            // becomes 1, 64, 65. Patterns with a single length keep the same boundaries.
            const size_t n = std::min<size_t>(size_t{cuts[(i + 1) % cuts.size()]} * block, buffer.size() - at);
            D().DecryptBuffer(dec.Get(), buffer.data() + at, target + at, static_cast<uint32_t>(n), nullptr);
            at += n;
        }
        ASSERT_EQ(pattern % 2 == 0 ? buffer : restored, plain);
    }
}

// Encryption in mode 0 draws the initialisation data; a context made in mode 1 from the same key and those bytes
// restores the plaintext.  A non-null pointer to DecryptBuffer and ResetWorkContext both restart the chain.
TEST_P(OpenSslDriver, DecryptionContextRestoresAndChainRestarts) {
    std::mt19937 gen(13);
    const TBytes key = RandomBytes(gen, 32);
    const TBytes plain = RandomBytes(gen, 4096 + 48);
    TFixedRandom rnd{RandomBytes(gen, 16)};
    TBytes initData(16);
    TContext enc(D().Info.ContextSize);
    ASSERT_EQ(D().CreateWorkContext(enc.Get(), key.data(), 32, ZEPH_MODE_ENCRYPT, initData.data(), FixedRandom, &rnd),
              0u);
    ASSERT_EQ(initData, rnd.Bytes);
    TBytes cipher = plain;
    D().EncryptBuffer(enc.Get(), cipher.data(), cipher.data(), static_cast<uint32_t>(cipher.size()));

    TContext dec = Keyed(key, initData, ZEPH_MODE_DECRYPT);
    TBytes buffer = cipher;
    // A null last argument continues from the current position. These 48 bytes move the chain off
    // its start, so the next call can succeed only if its pointer really restarts it.
    D().DecryptBuffer(dec.Get(), buffer.data(), buffer.data(), 48, nullptr);
    // Restart from the initialisation data in the middle of the stream: the whole file decrypts again from there.
    D().DecryptBuffer(dec.Get(), cipher.data(), buffer.data(), static_cast<uint32_t>(cipher.size()), initData.data());
    EXPECT_EQ(buffer, plain);

    // Reset in mode 1 with the same bytes gives the first output again; reset in mode 0 draws new bytes.
    TBytes again(plain.size());
    D().ResetWorkContext(enc.Get(), ZEPH_MODE_DECRYPT, initData.data(), FixedRandom, &rnd);
    D().EncryptBuffer(enc.Get(), plain.data(), again.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_EQ(again, cipher);
    // New bytes make the drawn initialisation data differ from the first run, so the same
    // plaintext must encrypt differently.
    rnd.Bytes = RandomBytes(gen, 16);
    D().ResetWorkContext(enc.Get(), ZEPH_MODE_ENCRYPT, initData.data(), FixedRandom, &rnd);
    EXPECT_EQ(initData, rnd.Bytes);
    D().EncryptBuffer(enc.Get(), plain.data(), again.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_NE(again, cipher);
    // dec was keyed with the earlier initialisation data; the pointer replaces it with the bytes
    // the reset has just stored, while the key stays in place.
    D().DecryptBuffer(dec.Get(), again.data(), again.data(), static_cast<uint32_t>(again.size()), initData.data());
    EXPECT_EQ(again, plain);

    EXPECT_EQ(D().DestroyWorkContext(dec.Get()), 0u);
    // Destroying must clear the whole context, key material included. The memory belongs to the
    // TContext, so it can still be read afterwards.
    EXPECT_TRUE(dec.AllZero());
}

TEST_P(OpenSslDriver, KeySetupRefusesWhatItCannotUse) {
    // Longer than any length passed below, so the 33-byte case stays inside the buffer even if a
    // driver reads that far.
    const TBytes key(40, 0x11);
    TBytes initData(16);
    TFixedRandom rnd{TBytes(16, 0x22)};
    struct TCase {
        const char *What;
        uint16_t KeyLength;
        uint16_t Mode;
        bool InitData;
        bool Random;
        // 0 means accepted, 2 refused. The refused rows each spoil one condition of a valid call:
        // the key length, the initialisation data, or the random source that encryption needs.
        uint32_t Result;
    } cases[] = {
        {"exact key, encryption", 32, ZEPH_MODE_ENCRYPT, true, true, 0},
        {"exact key, decryption without random source", 32, ZEPH_MODE_DECRYPT, true, false, 0},
        {"short key", 31, ZEPH_MODE_DECRYPT, true, true, 2},
        {"long key", 33, ZEPH_MODE_DECRYPT, true, true, 2},
        {"no initialisation data", 32, ZEPH_MODE_DECRYPT, false, true, 2},
        {"encryption without random source", 32, ZEPH_MODE_ENCRYPT, true, false, 2},
    };
    for (const TCase &c : cases) {
        // A new context per case keeps an earlier successful setup from influencing the next
        // result.
        TContext ctx(D().Info.ContextSize);
        EXPECT_EQ(D().CreateWorkContext(ctx.Get(), key.data(), c.KeyLength, c.Mode,
                                        c.InitData ? initData.data() : nullptr, c.Random ? FixedRandom : nullptr, &rnd),
                  c.Result)
            << c.What;
    }
    // No key is weak: the all-zero key is accepted.
    const TBytes zero(32, 0);
    TContext ctx(D().Info.ContextSize);
    EXPECT_EQ(D().CreateWorkContext(ctx.Get(), zero.data(), 32, ZEPH_MODE_ENCRYPT, initData.data(), FixedRandom, &rnd),
              0u);
}

// The CBC drivers process whole blocks only; bytes after the last whole block are left as they were.
class OpenSslCbcDriver : public OpenSslDriver {};

TEST_P(OpenSslCbcDriver, PartialBlockIsLeftUntouched) {
    const TBytes key(32, 0x33), iv(16, 0x44);
    TBytes data(31, 0x55);
    TContext ctx = Keyed(key, iv, ZEPH_MODE_DECRYPT);
    // With less than one block nothing may change, the chain included. The comparison with a fresh
    // context at the end would show it if this call had moved the chain on.
    D().EncryptBuffer(ctx.Get(), data.data(), data.data(), 15);
    EXPECT_EQ(data, TBytes(31, 0x55));
    // 31 bytes are one block and 15 more: the first 16 are encrypted and the rest keep 0x55.
    D().EncryptBuffer(ctx.Get(), data.data(), data.data(), 31);
    EXPECT_EQ(TBytes(data.begin() + 16, data.end()), TBytes(15, 0x55));

    TBytes block(16, 0x55);
    TContext fresh = Keyed(key, iv, ZEPH_MODE_DECRYPT);
    D().EncryptBuffer(fresh.Get(), block.data(), block.data(), 16);
    EXPECT_EQ(TBytes(data.begin(), data.begin() + 16), block);
}

// googletest builds the test names from this, so the File values must be unique and hold only
// letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<TDriverCase> &info) {
    return info.param.File;
}

// Selects by BlocksLinked, so a chained driver added to AllDrivers() joins the partial-block test
// by itself.
std::vector<TDriverCase> CbcDrivers() {
    std::vector<TDriverCase> cbc;
    for (const TDriverCase &c : AllDrivers())
        if (c.BlocksLinked == 1) cbc.push_back(c);
    return cbc;
}

INSTANTIATE_TEST_SUITE_P(Drivers, OpenSslDriver, ::testing::ValuesIn(AllDrivers()), CaseName);
// The derived fixture inherits helpers but not the tests of OpenSslDriver, so it needs its own
// instantiation.
INSTANTIATE_TEST_SUITE_P(Drivers, OpenSslCbcDriver, ::testing::ValuesIn(CbcDrivers()), CaseName);

// Past the wrap of the 32-bit block counter the stream goes on as defined: AES-CTR counts the whole 128-bit block
// (as libcrypto does), ChaCha20 carries into the first nonce word.
TEST(OpenSslStreamDriver, CounterRunsOnPastTheWrap) {
    std::mt19937 gen(17);
    const TBytes key = RandomBytes(gen, 32);
    // 647 bytes run well past the wrap, which comes after three blocks at the latest, and end in a
    // partial block.
    const TBytes plain = RandomBytes(gen, 64 * 10 + 7);
    struct TCase {
        const char *File;
        const char *Iv;
    } cases[] = {
        {"avocet", "0123456789abcdef01234567fffffffd"},
        {"avocet", "ffffffffffffffffffffffffffffffff"},
        {"merlin", "fdffffff0123456789abcdef01234567"},
        {"merlin", "fdffffffffffffff0123456789abcdef"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Iv);
        TZephDriver driver(std::string(VLTRA_BIN_DIR) + "/" + c.File + ".zph");
        ASSERT_TRUE(driver.Bound());
        const TBytes iv = Hex(c.Iv);
        TBytes expected;
        if (c.File == std::string("avocet")) {
            expected = LibraryCrypt(EVP_aes_256_ctr(), key, iv, plain, true);
        } else {
            // Three blocks up to the wrap, then counter 0 with the first nonce word (bytes 4..7, little-endian) plus
            // one.
            TBytes next = iv;
            std::memset(next.data(), 0, 4);
            // Adds one with carry, going on to the next byte only when the current one became 0.
            // Bytes 01234567 become 02234567; ffffffff becomes 00000000, and the stop at 8 keeps
            // the carry out of the second nonce word.
            for (int i = 4; i < 8 && ++next[i] == 0; ++i) {
            }
            // Counter 0xFFFFFFFD leaves three blocks, 3 * 64 = 192 bytes. Splitting there gives
            // each library call a range in which its own counter does not wrap.
            const TBytes head(plain.begin(), plain.begin() + 192), tail(plain.begin() + 192, plain.end());
            expected = LibraryCrypt(EVP_chacha20(), key, iv, head, true);
            const TBytes rest = LibraryCrypt(EVP_chacha20(), key, next, tail, true);
            expected.insert(expected.end(), rest.begin(), rest.end());
        }
        TContext ctx(driver.Info.ContextSize);
        TBytes initData = iv;
        // No random source is passed, which decryption mode accepts because it takes the
        // initialisation data from the buffer.
        ASSERT_EQ(
            driver.CreateWorkContext(ctx.Get(), key.data(), 32, ZEPH_MODE_DECRYPT, initData.data(), nullptr, nullptr),
            0u);
        TBytes out(plain.size());
        driver.EncryptBuffer(ctx.Get(), plain.data(), out.data(), static_cast<uint32_t>(plain.size()));
        EXPECT_EQ(out, expected);
    }
}

} // namespace
} // namespace vltra::test
