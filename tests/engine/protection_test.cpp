// Integrity tags and password hardening through the C addition: tampered files refused, hostile extension areas and
// hardening parameters refused without reading or allocating beyond their bounds, what classic readers make of the
// new files, and how many derivations a run costs.
#include "enginetest.h"

#include "engine/cryptinfo.h"
#include "engine/extension.h"
#include "engine/integritytag.h"
#include "engine/keyhardening.h"
#include "fileproc/crc32.h"
#include "keys/password.h"
#include "keys/securebytes.h"
#include "platform/byteorder.h"
#include "vectors/vectors.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace enginetest;

namespace {

// Checks the integrity tag and the password hardening of crypt files by writing files through
// CryptFile_OpenEx, changing their bytes and reading them again. WriteEx and ReadEx do the round
// trips, and TRead keeps the codes of open, read and verdict apart, so a test can tell at which
// stage a file was refused. Byte helpers rebuild the extension area behind the fixed 35-byte
// header, and reference functions recompute the tag with OpenSSL directly. The fixture shares
// three bound drivers among its tests; the hardening tests at the end compare derivation counters
// from before and after a run.
const std::string Password = "tamper-evident";
// Cheap parameters for tests: the derivation count matters here, never its time.
constexpr TCryptHardeningParams Quick{sizeof(TCryptHardeningParams), 256, 1, 1};

// Names a driver in the folder of the built programs; TestDriver names those built for the tests.
std::string Bin(const std::string &driver) {
    return std::string(VLTRA_BIN_DIR) + "/" + driver;
}

// The first field carries the size of the structure, which CryptFile_OpenEx checks. The hardening
// context is only pointed to, so it must outlive the calls that use these options.
TCryptFileOptions Options(uint32_t flags, TCryptHardening *hardening = nullptr) {
    return TCryptFileOptions{sizeof(TCryptFileOptions), flags, hardening};
}

// Owns a hardening context for one scope. Copying is forbidden because both copies would destroy
// the same context. A test that needs the context should check that Error is 0.
struct THardening {
    explicit THardening(const TCryptHardeningParams &params = Quick) {
        Ctx = CryptFile_CreateHardening(&params, &Error);
    }
    ~THardening() { CryptFile_DestroyHardening(Ctx); }
    THardening(const THardening &) = delete;
    THardening &operator=(const THardening &) = delete;
    TCryptHardening *Ctx = nullptr;
    // Member initialisers run before the constructor's body, so 99 is in place first and the code
    // from CryptFile_CreateHardening then replaces it.
    uint32_t Error = 99;
};

// behind: the pieces after the first are written behind the cipher on a helper thread, and the tail after a drain
// here again, as a whole-file encryption does.
uint32_t WriteEx(const std::string &path, const TBytes &data, const std::string &password, TCryptDriver *driver,
                 const TCryptFileOptions &options, const std::vector<uint32_t> &pieces = {}, bool behind = false) {
    uint32_t error = 99;
    // The temporary UTF-16 name lives until the end of this full expression, so its pointer is
    // valid during the call but not after it.
    TCryptFile *file = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_WRITE, password.data(),
                                        static_cast<uint16_t>(password.size()), driver, &options, &error);
    if (!file) return error;
    uint32_t code = 0;
    // Empty data skips the loop, and opening and closing alone make the file. Otherwise the sizes
    // are cycled and the last piece is cut to what is left.
    for (size_t done = 0, i = 0; code == 0 && done < data.size(); ++i) {
        const size_t piece =
            pieces.empty() ? data.size() : std::min<size_t>(pieces[i % pieces.size()], data.size() - done);
        code = Cryptfile_Write(data.data() + done, static_cast<uint32_t>(piece), file);
        done += piece;
        // The switch to the helper thread comes once, after the first piece has been written here.
        // A refusal becomes 98, a code of this helper and not of the engine.
        if (behind && i == 0 && code == 0 && !CryptFileWriteBehind(file)) code = 98;
    }
    // The drain has to come before the close, and its code is kept, so a failure on the helper
    // thread reaches the caller's result.
    if (behind && code == 0) code = CryptFileDrain(file);
    // The file is closed after a failed write too, or the handle would leak. The earlier failure
    // wins over the code of the close.
    const uint32_t closed = CryptFile_Close(file);
    return code ? code : closed;
}

struct TRead {
    // A stage that was not reached keeps 99. A refused open therefore leaves Read and Finish at
    // 99, and Accepted is false without a special case.
    uint32_t Open = 99, Read = 99, Finish = 99, Flags = 0;
    TBytes Data;
    // What a caller may keep: the file opened, read to its end and found unchanged.
    bool Accepted() const { return Open == 0 && Read == 0 && Finish == 0; }
};

TRead ReadEx(const std::string &path, const std::string &password, TCryptDriver *driver,
             const TCryptFileOptions *options, const std::vector<uint32_t> &requests = {65543}) {
    TRead r;
    TCryptFile *file = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, password.data(),
                                        static_cast<uint16_t>(password.size()), driver, options, &r.Open);
    if (!file) return r;
    uint32_t code = 0;
    // One buffer of the largest request serves the whole loop. The list must not be empty: there
    // would be no maximum to take and no size to cycle through.
    TBytes piece(*std::max_element(requests.begin(), requests.end()));
    for (size_t i = 0; code == 0; ++i) {
        uint32_t got = 0;
        code = CryptFile_Read(piece.data(), requests[i % requests.size()], file, &got);
        // Appended before the loop looks at the code, because the read that reports the end also
        // delivers the last bytes.
        r.Data.insert(r.Data.end(), piece.begin(), piece.begin() + got);
    }
    r.Read = code == CRYPTFILE_EOF ? 0 : code;
    // The verdict is asked for even after a failed read, so both codes are recorded. It must come
    // after the reads: reading after it is refused.
    r.Finish = CryptFile_Finish(file);
    TCryptFileProtection protection{sizeof protection, 0, {}};
    EXPECT_EQ(CryptFile_GetProtection(file, &protection), 0u);
    r.Flags = protection.Flags;
    EXPECT_EQ(CryptFile_Close(file), 0u);
    return r;
}

// HeaderSize is a 2-byte little-endian number at offset 4 and includes the extension area. A
// tagged file has 35 + 4 + 3 + 32 = 74: fixed header, mark, record head and tag.
uint16_t HeaderSizeOf(const TBytes &file) {
    return static_cast<uint16_t>(platform::LoadLE(file.data() + 4, 2));
}

// Needs a HeaderSize of at least 35; exactly 35 gives an empty area.
TBytes AreaOf(const TBytes &file) {
    return TBytes(file.begin() + 35, file.begin() + HeaderSizeOf(file));
}

// Byte strings joined (sized first: GCC 12 misreads growing ones as out-of-bounds copies).
TBytes Cat(std::initializer_list<TBytes> parts) {
    size_t size = 0;
    for (const TBytes &p : parts)
        size += p.size();
    TBytes out(size);
    size_t at = 0;
    for (const TBytes &p : parts) {
        std::copy(p.begin(), p.end(), out.begin() + at);
        at += p.size();
    }
    return out;
}

// The file with another extension area (HeaderSize follows).
TBytes WithArea(const TBytes &file, const TBytes &area) {
    // The old area is left out by resuming at the HeaderSize of the original file, so the
    // initialisation data and the ciphertext stay as they were.
    TBytes out =
        Cat({TBytes(file.begin(), file.begin() + 35), area, TBytes(file.begin() + HeaderSizeOf(file), file.end())});
    // Two bytes are enough up to an area of 65500 bytes, which gives 35 + 65500 = 65535.
    platform::StoreLE(out.data() + 4, 35 + area.size(), 2);
    return out;
}

// Builds a record from its type, a 2-byte little-endian length and the value. A given length may
// contradict the value, as 200 for 32 bytes does, to make damaged records; SIZE_MAX stands for the
// true size.
TBytes Record(uint8_t type, const TBytes &value, size_t length = SIZE_MAX) {
    if (length == SIZE_MAX) length = value.size();
    return Cat({TBytes{type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)}, value});
}

TBytes Mark() {
    return TBytes(ExtensionMark, ExtensionMark + ExtensionMarkSize);
}

// The three parameters take bytes 0 to 11. The other 16 of the 28 bytes are the salt and keep the
// fill value.
TBytes HardeningValue(uint32_t memory, uint32_t passes, uint32_t lanes) {
    TBytes v(HardeningRecordSize, 0x5A);
    platform::StoreLE32(v.data(), memory);
    platform::StoreLE32(v.data() + 4, passes);
    platform::StoreLE32(v.data() + 8, lanes);
    return v;
}

// A plain stream as an inner layer ends: data, then its CRC-32.
TBytes WithCrc(const TBytes &data) {
    TBytes crc(4);
    platform::StoreLE32(crc.data(), Crc32Final(Crc32Update(data.data(), data.size(), Crc32Start)));
    return Cat({data, crc});
}

// Counterpart of WithCrc. Streams below 4 bytes are turned away first, since size() - 4 would wrap
// around to a huge length.
bool CrcHolds(const TBytes &stream) {
    if (stream.size() < 4) return false;
    const uint32_t crc = Crc32Final(Crc32Update(stream.data(), stream.size() - 4, Crc32Start));
    return platform::LoadLE32(stream.data() + stream.size() - 4) == crc;
}

// Binds the three drivers once for the whole suite and shares them through a static list, while
// each test gets a folder of its own. Tests may use the drivers but must not release them.
class CryptFileTag : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char *name : {"heron.zph", "merlin.zph", "avocet.zph"})
            Drivers.emplace_back(std::make_unique<TBoundDriver>(Bin(name)));
    }
    // Destroying the list's elements releases the drivers here, instead of leaving that to the
    // destruction of static objects at the end of the process.
    static void TearDownTestSuite() { Drivers.clear(); }
    void SetUp() override {
        // Checked here and not in SetUpTestSuite, because a fatal failure in SetUp keeps the
        // test's body from running with a null driver.
        for (const auto &d : Drivers)
            ASSERT_NE(d->Driver, nullptr) << "the OpenSSL drivers are not built";
    }
    // The index follows the order of names in SetUpTestSuite; changing that list means changing
    // these three accessors.
    static TCryptDriver *Heron() { return Drivers[0]->Driver; }
    static TCryptDriver *Merlin() { return Drivers[1]->Driver; }
    static TCryptDriver *Avocet() { return Drivers[2]->Driver; }
    // Held by pointer because TBoundDriver can be neither copied nor moved, which a growing vector
    // of the objects themselves would need.
    static inline std::vector<std::unique_ptr<TBoundDriver>> Drivers;
    TTempDir dir;
};

// ---- Tampering ----

TEST_F(CryptFileTag, TamperedFilesAreRefused) {
    const TBytes data = Pattern(5000);
    const TBytes stream = WithCrc(data);
    THardening hardening;
    ASSERT_EQ(hardening.Error, 0u);
    const TCryptFileOptions tag = Options(CRYPTFILE_OPT_TAG), harden = Options(CRYPTFILE_OPT_HARDEN, hardening.Ctx);
    const TCryptFileOptions requireTag = Options(CRYPTFILE_OPT_REQUIRE_TAG);

    // A bit of the data flipped in the ciphertext of a stream cipher, and the CRC mended to match, as anyone who
    // knows the data can do without the password.
    auto flipAndMendCrc = [&](TBytes &file) {
        // The ciphertext starts after the header and 16 bytes of initialisation data. In a stream
        // cipher byte 1234 of it belongs to byte 1234 of the data, so flipping a bit here flips
        // the same bit after decryption.
        const size_t cipher = HeaderSizeOf(file) + 16, at = 1234;
        file[cipher + at] ^= 0x10;
        TBytes changed = data;
        changed[at] ^= 0x10;
        // The stored CRC is encrypted as well. XORing the difference between old and new CRC into
        // its four ciphertext bytes, lowest byte first, makes it decrypt to the new CRC without
        // knowledge of the key stream.
        const uint32_t delta = Crc32Final(Crc32Update(data.data(), data.size(), Crc32Start)) ^
                               Crc32Final(Crc32Update(changed.data(), changed.size(), Crc32Start));
        for (int k = 0; k < 4; ++k)
            file[cipher + data.size() + k] ^= static_cast<uint8_t>(delta >> (8 * k));
    };
    // Same data, password and driver as the files below, so its tag could only fit them if it did
    // not depend on what differs from file to file, such as the salt.
    ASSERT_EQ(WriteEx(dir.File("other.vta"), stream, Password, Heron(), tag), 0u);
    const TBytes other = ReadAll(dir.File("other.vta"));

    // One way of tampering: the file is written with Write, altered by Change and read with Read.
    // Change gets the whole file and may alter its length.
    struct TCase {
        const char *Name;
        TCryptDriver *Driver;
        const TCryptFileOptions *Write;
        std::function<void(TBytes &)> Change;
        const TCryptFileOptions *Read; // null: no flags
        uint32_t Open, Finish;         // expected; Finish only when the open succeeds
        bool ClassicAccepts;           // what a classic reader would have made of it
    };
    // The tag's value starts at 35 + 7: behind the fixed header come 4 bytes of mark and 3 of
    // record head. The stripped cases keep the mark or drop the area, and WithArea adjusts
    // HeaderSize for them.
    const TCase cases[] = {
        {"merlin: data bit flipped, CRC mended", Merlin(), &tag, flipAndMendCrc, nullptr, 0, CRYPTFILE_ERR_CHANGED,
         true},
        {"avocet: data bit flipped, CRC mended", Avocet(), &tag, flipAndMendCrc, nullptr, 0, CRYPTFILE_ERR_CHANGED,
         true},
        {"heron: initialisation data changed", Heron(), &tag, [](TBytes &f) { f[HeaderSizeOf(f) + 3] ^= 0x01; },
         nullptr, 0, CRYPTFILE_ERR_CHANGED, false},
        {"heron: last block cut off", Heron(), &tag, [](TBytes &f) { f.erase(f.end() - 16, f.end()); }, nullptr, 0,
         CRYPTFILE_ERR_TRUNCATED, false},
        {"heron: bytes appended", Heron(), &tag, [](TBytes &f) { f.insert(f.end(), 16, 0); }, nullptr, 0,
         CRYPTFILE_ERR_CHANGED, true},
        {"heron: tag of another file of the same password", Heron(), &tag,
         [&](TBytes &f) { std::copy_n(other.begin() + 35 + 7, TagSize, f.begin() + 35 + 7); }, nullptr, 0,
         CRYPTFILE_ERR_CHANGED, true},
        {"heron: tag record stripped reads as untagged", Heron(), &tag, [](TBytes &f) { f = WithArea(f, Mark()); },
         nullptr, 0, 0, true},
        {"heron: whole area stripped reads as untagged", Heron(), &tag, [](TBytes &f) { f = WithArea(f, {}); }, nullptr,
         0, 0, true},
        {"heron: stripped tag refused when a tag is required", Heron(), &tag,
         [](TBytes &f) { f = WithArea(f, Mark()); }, &requireTag, CRYPTFILE_ERR_UNTAGGED, 0, true},
        {"heron: tag record of 1 byte", Heron(), &tag,
         [](TBytes &f) {
             f = WithArea(f, Cat({Mark(), Record(RecordTag, {0xAA})}));
         },
         nullptr, CRYPTFILE_ERR_EXTENSION, 0, true},
        {"heron: hardened, tag record stripped", Heron(), &harden,
         [](TBytes &f) { f = WithArea(f, TBytes(f.begin() + 35, f.begin() + 35 + 4 + 3 + HardeningRecordSize)); },
         nullptr, CRYPTFILE_ERR_CHANGED, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("tampered.vta");
        ASSERT_EQ(WriteEx(path, stream, Password, c.Driver, *c.Write), 0u);
        // The unchanged file has to pass with the same options first, otherwise a later refusal
        // would not prove that the change caused it.
        ASSERT_TRUE(ReadEx(path, Password, c.Driver, c.Read).Accepted()) << "untouched, it reads";
        TBytes file = ReadAll(path);
        c.Change(file);
        WriteAll(path, file);
        const TRead r = ReadEx(path, Password, c.Driver, c.Read);
        EXPECT_EQ(r.Open, c.Open);
        // After a refused open there is no verdict to compare; Finish still holds its starting
        // value then.
        if (c.Open == 0) {
            EXPECT_EQ(r.Finish, c.Finish);
            if (c.Finish == 0) {
                EXPECT_TRUE(r.Data == stream);
                EXPECT_EQ(r.Flags & CRYPTFILE_PROT_TAGGED, 0u) << "the caller can tell it was not checked";
            }
        }
        TBytes classic;
        // The options are compared by address, so files written hardened skip the classic read and
        // count as not accepted: the typed password does not open those the classic way.
        const bool classicAccepts =
            c.Write == &tag && ReadCryptFile(path, Password, c.Driver, classic) == 0 && CrcHolds(classic);
        EXPECT_EQ(classicAccepts, c.ClassicAccepts) << "what the CRC alone would have said";
    }
}

// Every single bit of a tagged file flipped: refused by an open, a read or the verdict.  Only a flip in the mark or
// in the tag record's type byte hides the tag (the file reads as untagged, which a required tag refuses).
TEST_F(CryptFileTag, EveryBitFlipIsRefusedOrReadsAsUntagged) {
    const std::string path = dir.File("flip.vta");
    const TBytes stream = Pattern(100);
    ASSERT_EQ(WriteEx(path, stream, Password, Heron(), Options(CRYPTFILE_OPT_TAG)), 0u);
    const TBytes good = ReadAll(path);
    // 35 header, 4 mark, 3 record head, 32 tag, 16 initialisation data and 112 ciphertext make 202
    // bytes, so the loops try 1616 single-bit changes. The offsets used below rest on this layout.
    ASSERT_EQ(good.size(), 35 + 4 + 3 + TagSize + 16 + 112);
    const TCryptFileOptions requireTag = Options(CRYPTFILE_OPT_REQUIRE_TAG);
    for (size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            TBytes file = good;
            file[at] ^= static_cast<uint8_t>(1 << bit);
            WriteAll(path, file);
            // Bytes 35 to 38 are the mark; without it the area counts as foreign bytes. Byte 39 is
            // the record's type; a changed one turns the tag into an unknown record, which is
            // skipped. A changed length in bytes 40 and 41 is refused instead.
            const bool hidesTag = (at >= 35 && at < 39) || at == 39;
            const TRead plain = ReadEx(path, Password, Heron(), nullptr);
            EXPECT_EQ(plain.Accepted(), hidesTag) << "byte " << at << " bit " << bit;
            if (plain.Accepted()) {
                EXPECT_EQ(plain.Flags & CRYPTFILE_PROT_TAGGED, 0u) << at;
            }
            // A required tag closes the gap left by the hidden ones: with it not one of the flips
            // is accepted.
            EXPECT_FALSE(ReadEx(path, Password, Heron(), &requireTag).Accepted()) << "byte " << at << " bit " << bit;
        }
    }
}

// ---- What the tag and P' are, recomputed from the format's description with the libraries alone ----

TBytes HkdfReference(const uint8_t *salt, const uint8_t *key, size_t keyLength) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // A writable array, because the parameter constructors take pointers to non-const data. They
    // keep these pointers without copying, so digest and info must live until the derivation is
    // done.
    char digest[] = "SHA256";
    std::string info = "Vaultara integrity tag 1";
    // The salt's length is fixed at 11, the size of the one in the header. The end entry is
    // needed, as the library walks the array until it meets it.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(key), keyLength),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(salt), 11),
                           OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
                           OSSL_PARAM_construct_end()};
    TBytes out(32);
    EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

// Recomputes a file's tag step by step. The message is the area with a zeroed tag, the
// initialisation data, one SHA-256 digest for each MiB of ciphertext and finally the fixed header.
// An HMAC over it uses a key derived from key and the header's salt.
TBytes TagReference(const TBytes &file, const uint8_t *key, size_t keyLength, uint16_t initDataSize) {
    const size_t headerSize = HeaderSizeOf(file);
    TBytes area = AreaOf(file);
    TExtensionInfo ext;
    EXPECT_EQ(ParseExtensionArea(area.data(), area.size(), ext), 0u);
    // The tag cannot cover its own value, so its 32 bytes count as zero. The rest of the area,
    // including unknown records, is covered as stored.
    std::fill_n(area.begin() + ext.TagOffset, TagSize, 0);
    TBytes message = area;
    message.insert(message.end(), file.begin() + headerSize, file.begin() + headerSize + initDataSize);
    // The last segment may be shorter than 1 MiB. A ciphertext a little over 2.5 MiB gives three
    // digests: two of full segments and one of the rest.
    for (size_t at = headerSize + initDataSize; at < file.size(); at += 1u << 20) {
        uint8_t digest[32];
        const size_t n = std::min<size_t>(1u << 20, file.size() - at);
        EVP_Digest(file.data() + at, n, digest, nullptr, EVP_sha256(), nullptr);
        message.insert(message.end(), digest, digest + 32);
    }
    // The fixed header comes last and brings HeaderSize, the salt and the key check under the tag.
    message.insert(message.end(), file.begin(), file.begin() + 35);
    const TBytes tagKey = HkdfReference(file.data() + 20, key, keyLength);
    TBytes tag(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), tagKey.data(), 32, message.data(), message.size(), tag.data(), &length);
    return tag;
}

TEST_F(CryptFileTag, TagAndDerivedPasswordAreWhatTheFormatSays) {
    // Two segments and a piece, written and read in odd pieces across the segment ends.
    const TBytes stream = Pattern((5u << 19) + 5);
    // The first three pieces end at 135540 and the fourth at 1135539, so the first segment end at
    // 1048576 falls inside a piece. The second, at 2097152, does so too.
    const std::vector<uint32_t> pieces = {70001, 3, 65536, 999999};
    THardening hardening;
    for (const bool hardened : {false, true})
        for (const bool behind : {false, true}) {
            SCOPED_TRACE(std::string(hardened ? "hardened" : "tagged") + (behind ? ", written behind" : ""));
            const std::string path = dir.File(std::string(hardened ? "h" : "t") + (behind ? "b.vta" : ".vta"));
            const TCryptFileOptions options =
                hardened ? Options(CRYPTFILE_OPT_HARDEN, hardening.Ctx) : Options(CRYPTFILE_OPT_TAG);
            ASSERT_EQ(WriteEx(path, stream, Password, Heron(), options, pieces, behind), 0u);
            const TBytes file = ReadAll(path);
            EXPECT_EQ(platform::LoadLE(file.data() + 6, 2), 0x0101u) << "the header version stays";
            // The hardening record adds 3 bytes of head and 28 of value to the 74 bytes of a
            // tagged header: 105.
            ASSERT_EQ(HeaderSizeOf(file), hardened ? 105 : 74);
            TBytes key(Password.begin(), Password.end());
            if (hardened) {
                // P' = Argon2id of the typed password under the record's parameters and salt.
                const TBytes area = AreaOf(file);
                // Byte 4 follows the mark and is the type of the first record, so the hardening
                // record comes before the tag. Its value starts at 7, after the type and two
                // length bytes.
                ASSERT_EQ(area[4], RecordHardening);
                const uint8_t *value = area.data() + 7;
                EXPECT_EQ(platform::LoadLE32(value), Quick.MemoryKiB);
                EXPECT_EQ(platform::LoadLE32(value + 4), Quick.Passes);
                EXPECT_EQ(platform::LoadLE32(value + 8), Quick.Lanes);
                // From here on the 32 derived bytes take the place of the typed password, both for
                // the key check and for the tag.
                key.assign(32, 0);
                // The salt follows the three 4-byte parameters in the record, at bytes 12 to 27.
                // It is not the 11-byte salt of the header.
                ASSERT_EQ(argon2id_hash_raw(Quick.Passes, Quick.MemoryKiB, Quick.Lanes, Password.data(),
                                            Password.size(), value + 12, 16, key.data(), 32),
                          ARGON2_OK);
            }
            EXPECT_EQ(ComputeKeyCheck(file.data() + 20, key.data(), static_cast<uint16_t>(key.size())),
                      platform::LoadLE32(file.data() + 31))
                << "the key check is made from P'";
            // The tag is the last record of the area, so its value is the last 32 bytes before
            // HeaderSize.
            const TBytes stored(file.begin() + HeaderSizeOf(file) - 32, file.begin() + HeaderSizeOf(file));
            EXPECT_TRUE(TagReference(file, key.data(), key.size(), 16) == stored);
            // The requests differ from the pieces written, so the verdict must not depend on how a
            // stream is divided.
            const TRead r = ReadEx(path, Password, Heron(), nullptr, {4097, 1u << 20, 13});
            EXPECT_TRUE(r.Accepted());
            EXPECT_TRUE(r.Data == stream);
            EXPECT_EQ(r.Flags, CRYPTFILE_PROT_TAGGED | (hardened ? CRYPTFILE_PROT_HARDENED : 0));
        }
}

// The two worked examples of docs/fileformat.html, kept as files: what a second implementer checks against.
TEST_F(CryptFileTag, TheDocumentedExamplesRead) {
    const std::string folder = std::string(VLTRA_SOURCE_DIR) + "/tests/engine/examples/";
    THardening cache;
    // One set of options serves both files. The context is given without the flag for hardening,
    // since reading takes the parameters and the salt from the file's own record.
    const TCryptFileOptions options = Options(CRYPTFILE_OPT_REQUIRE_TAG, cache.Ctx);
    const std::string hello = "hello, world";
    for (const char *name : {"tagged.vta", "hardened.vta"}) {
        SCOPED_TRACE(name);
        const TRead r = ReadEx(folder + name, "example", Heron(), &options);
        EXPECT_TRUE(r.Accepted());
        EXPECT_EQ(std::string(r.Data.begin(), r.Data.end()), hello);
    }
    uint8_t derived[32];
    ASSERT_EQ(CryptFile_DerivePassword(U16(folder + "hardened.vta").c_str(), "example", 7, nullptr, derived), 0u);
    EXPECT_EQ(DerivedPasswordText(derived), "\\D1\\CF\\58\\7A\\D5\\08\\EF\\12\\0F\\81\\28\\FC\\FD\\1B\\C5\\FA\\5E\\50\\"
                                            "FD\\B5\\FD\\C1\\D6\\BF\\2B\\0C\\21\\4E\\75"
                                            "\\5E\\AF\\90");
}

// A record this reader does not know is skipped; the tag still covers it.
TEST_F(CryptFileTag, UnknownRecordsAreSkipped) {
    const std::string path = dir.File("later.vta");
    ASSERT_EQ(WriteEx(path, Pattern(300), Password, Heron(), Options(CRYPTFILE_OPT_TAG)), 0u);
    TBytes file = ReadAll(path);
    // A zeroed placeholder: the tag can be computed only when the whole new area is in place. It
    // goes last, so that its value ends exactly at HeaderSize.
    const TBytes tag = Record(RecordTag, TBytes(TagSize, 0));
    // Two unknown records stand before the tag, one of them without a value, so skipping has to
    // cope with a length of 0 as well.
    file = WithArea(file, Cat({Mark(), Record(0x7F, Pattern(40)), Record(0xC3, {}), tag}));
    const TBytes key(Password.begin(), Password.end());
    const TBytes mended = TagReference(file, key.data(), key.size(), 16);
    std::copy(mended.begin(), mended.end(), file.begin() + HeaderSizeOf(file) - TagSize);
    WriteAll(path, file);
    const TRead r = ReadEx(path, Password, Heron(), nullptr);
    EXPECT_TRUE(r.Accepted());
    EXPECT_TRUE(r.Data == Pattern(300));
}

// ---- Reading through the split calls whole-file decryption uses, and stopping early ----

TEST_F(CryptFileTag, SplitReadingAndEarlyStopsStillGiveTheVerdict) {
    const TBytes stream = Pattern(3u << 20);
    const std::string path = dir.File("split.vta");
    ASSERT_EQ(WriteEx(path, stream, Password, Heron(), Options(CRYPTFILE_OPT_TAG)), 0u);
    const TBytes good = ReadAll(path);
    // Unchanged, and a bit flipped where 256 KiB requests read, where the long one reads, and in the last block.
    const size_t cipher = HeaderSizeOf(good) + 16;
    // 0 stands for the unchanged file. The second offset is the last byte of the first 1 MiB
    // segment, the third lies in the middle of the 600 KiB request.
    for (const size_t flipAt :
         {size_t(0), cipher + (1u << 20) - 1, cipher + 1008 + (3u << 19) + (300u << 10), good.size() - 1}) {
        SCOPED_TRACE(flipAt);
        TBytes file = good;
        if (flipAt) file[flipAt] ^= 0x40;
        WriteAll(path, file);
        // The first 1008 bytes through CryptFile_Read; then whole blocks read on one thread (in the 256 KiB requests
        // whole-file decryption makes, and one request longer than the tag's buffers) and decrypted on another, all
        // read before any is decrypted; the rest through CryptFile_Read again.
        uint32_t error = 99;
        TCryptFile *f = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, Password.data(),
                                         static_cast<uint16_t>(Password.size()), Heron(), nullptr, &error);
        ASSERT_NE(f, nullptr) << error;
        TBytes back(stream.size());
        uint32_t got = 0;
        ASSERT_EQ(CryptFile_Read(back.data(), 1008, f, &got), 0u);
        // The split calls work on whole cipher blocks. 1008 is 63 blocks of 16 bytes, so nothing
        // of a block is left over from the read above.
        ASSERT_TRUE(CryptFileCipherReady(f));
        std::vector<std::pair<uint32_t, uint32_t>> requests; // offset, length
        // 1.5 MiB in steps of 256 KiB gives six requests, the last ending at 1573872.
        for (uint32_t at = 1008; at < 1008 + (3u << 19); at += 256u << 10)
            requests.emplace_back(at, 256u << 10);
        // Runs from 1573872 to 2188272 and so crosses the second segment end at 2097152 within one
        // request.
        requests.emplace_back(1008 + (3u << 19), 600u << 10);
        std::thread fetcher([&] {
            for (const auto &[at, length] : requests)
                EXPECT_EQ(CryptFileReadCipher(f, back.data() + at, length), 0u);
        });
        fetcher.join();
        // Decrypted in the order of reading, which the verdict depends on; the end of this test
        // shows what happens otherwise.
        for (const auto &[at, length] : requests)
            CryptFileDecryptCipher(f, back.data() + at, length);
        const uint32_t done = requests.back().first + requests.back().second;
        const uint32_t rest = static_cast<uint32_t>(stream.size()) - done;
        // 3145728 - 2188272 leaves 957456 bytes. One more is asked for, so that this read meets
        // the end and reports it together with the data.
        EXPECT_EQ(CryptFile_Read(back.data() + done, rest + 1, f, &got), CRYPTFILE_EOF);
        EXPECT_EQ(got, rest);
        // Neither the split calls nor the reads report the changed bit; it comes out only here, so
        // data must not be accepted before the verdict.
        EXPECT_EQ(CryptFile_Finish(f), flipAt ? CRYPTFILE_ERR_CHANGED : 0u);
        EXPECT_EQ(CryptFile_Finish(f), flipAt ? CRYPTFILE_ERR_CHANGED : 0u) << "the same verdict again";
        EXPECT_EQ(CryptFile_Read(back.data(), 1, f, &got), CRYPTFILE_ERR_INTERNAL) << "no reading after the verdict";
        EXPECT_EQ(CryptFile_Close(f), 0u);
        if (!flipAt) {
            EXPECT_TRUE(back == stream);
        }
        // Stopping after 100 bytes: the verdict reads the rest.
        TCryptFile *g = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, Password.data(),
                                         static_cast<uint16_t>(Password.size()), Heron(), nullptr, &error);
        ASSERT_NE(g, nullptr);
        // Stops in the middle of a block, since 100 is not a multiple of 16. The flipped bits lie
        // far behind this point and must still be found.
        ASSERT_EQ(CryptFile_Read(back.data(), 100, g, &got), 0u);
        EXPECT_EQ(CryptFile_Finish(g), flipAt ? CRYPTFILE_ERR_CHANGED : 0u);
        CryptFile_Close(g);
    }
    // Blocks decrypted out of the order they were read cannot be checked.
    uint32_t error = 99;
    TCryptFile *f = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, Password.data(),
                                     static_cast<uint16_t>(Password.size()), Heron(), nullptr, &error);
    ASSERT_NE(f, nullptr);
    TBytes back(1u << 20);
    ASSERT_EQ(CryptFileReadCipher(f, back.data(), 4096), 0u);
    ASSERT_EQ(CryptFileReadCipher(f, back.data() + 4096, 4096), 0u);
    // The second half is decrypted first. The file still has its last byte flipped from the loop,
    // yet the answer below is the internal error: a wrong order of calls is told apart from a
    // changed file.
    CryptFileDecryptCipher(f, back.data() + 4096, 4096);
    EXPECT_EQ(CryptFile_Finish(f), CRYPTFILE_ERR_INTERNAL);
    CryptFile_Close(f);
}

// ---- Classic readers and the files of other writers ----

TEST_F(CryptFileTag, ClassicExportsReadTaggedAndHardenedFiles) {
    const TBytes stream = Pattern(70000);
    THardening hardening;
    const std::string tagged = dir.File("tagged.vta"), hardened = dir.File("hardened.vta");
    ASSERT_EQ(WriteEx(tagged, stream, Password, Heron(), Options(CRYPTFILE_OPT_TAG)), 0u);
    ASSERT_EQ(WriteEx(hardened, stream, Password, Heron(), Options(CRYPTFILE_OPT_HARDEN, hardening.Ctx)), 0u);

    TBytes back;
    ASSERT_EQ(ReadCryptFile(tagged, Password, Heron(), back), 0u);
    EXPECT_TRUE(back == stream);
    // The classic call does not derive anything, so it takes the typed password as it is, and that
    // fails the check made from the derived one.
    EXPECT_EQ(ReadCryptFile(hardened, Password, Heron(), back), CRYPTFILE_ERR_WRONG_PASSWORD)
        << "the typed password does not open a hardened file the classic way";

    uint8_t derived[32];
    ASSERT_EQ(CryptFile_DerivePassword(U16(hardened).c_str(), Password.data(), static_cast<uint16_t>(Password.size()),
                                       nullptr, derived),
              0u);
    // Built with an explicit length, because the derived bytes are binary and may include a zero.
    const std::string bytes(reinterpret_cast<const char *>(derived), 32);
    ASSERT_EQ(ReadCryptFile(hardened, bytes, Heron(), back), 0u);
    EXPECT_TRUE(back == stream);
    // The same 32 bytes typed as "\xx" escapes.
    const std::string text = DerivedPasswordText(derived);
    // Three characters for each byte, a backslash and two hex digits: 32 * 3 = 96.
    EXPECT_EQ(text.size(), 96u);
    TSecureBytes parsed;
    ASSERT_TRUE(ParsePassword(text, true, parsed));
    ASSERT_EQ(ReadCryptFile(hardened, std::string(parsed.data(), parsed.data() + parsed.size()), Heron(), back), 0u);
    EXPECT_TRUE(back == stream);

    // The call has no driver and decrypts nothing, yet it can refuse a wrong password: the key
    // check in the header is made from the derived bytes.
    EXPECT_EQ(CryptFile_DerivePassword(U16(hardened).c_str(), "wrong", 5, nullptr, derived),
              CRYPTFILE_ERR_WRONG_PASSWORD);
    EXPECT_EQ(CryptFile_DerivePassword(U16(tagged).c_str(), Password.data(), static_cast<uint16_t>(Password.size()),
                                       nullptr, derived),
              CRYPTFILE_ERR_NOT_HARDENED);
    uint16_t version = 0;
    EXPECT_EQ(CryptFile_IsCryptFile(U16(hardened).c_str(), &version), CRYPTFILE_IS_CRYPTFILE);
    EXPECT_EQ(version, 0x0101);
    // What the header tells without a password.
    TCryptFileFacts facts;
    // Takes neither password nor driver. These facts are what the file says of itself, and the tag
    // has not been checked for them.
    ASSERT_EQ(CryptFileReadFacts(hardened, facts), CRYPTFILE_IS_CRYPTFILE);
    EXPECT_EQ(facts.ExtensionCode, 0u);
    EXPECT_TRUE(facts.Extension.Tagged && facts.Extension.Hardened);
    EXPECT_EQ(facts.Extension.Hardening, (THardeningParams{Quick.MemoryKiB, Quick.Passes, Quick.Lanes}));
    ASSERT_EQ(CryptFileReadFacts(tagged, facts), CRYPTFILE_IS_CRYPTFILE);
    EXPECT_TRUE(facts.Extension.Tagged && !facts.Extension.Hardened && !facts.ForeignExtra);
}

TEST_F(CryptFileTag, FixedVectorsAndOtherWritersExtraBytesReadAsUntagged) {
    const std::string password(vectors::Password);
    const TCryptFileOptions requireTag = Options(CRYPTFILE_OPT_REQUIRE_TAG);
    for (const vectors::TVector &v : vectors::Vectors) {
        SCOPED_TRACE(v.File);
        // Each vector names its own driver, so it is bound anew in each round and released at the
        // end of it.
        TBoundDriver driver(Bin(v.Driver));
        ASSERT_NE(driver.Driver, nullptr);
        const TBytes kept = ReadAll(vectors::VectorFolder() + v.File);
        // As kept, and with five bytes of another writer after the header.
        TBytes foreign = WithArea(kept, {'A', 'B', 'C', 'D', 'E'});
        WriteAll(dir.File("kept.vta"), kept);
        WriteAll(dir.File("foreign.vta"), foreign);
        TBytes classic;
        // This classic read of the kept file is the yardstick for both copies and both ways of
        // reading below.
        ASSERT_EQ(ReadCryptFile(dir.File("kept.vta"), password, driver.Driver, classic), 0u);
        ASSERT_EQ(platform::LoadLE32(classic.data()), 0x75191114u) << "the stored-file header";
        for (const char *name : {"kept.vta", "foreign.vta"}) {
            SCOPED_TRACE(name);
            TBytes back;
            ASSERT_EQ(ReadCryptFile(dir.File(name), password, driver.Driver, back), 0u);
            EXPECT_TRUE(back == classic);
            const TRead r = ReadEx(dir.File(name), password, driver.Driver, nullptr);
            EXPECT_TRUE(r.Accepted());
            EXPECT_TRUE(r.Data == classic);
            // Five bytes without the mark are reported as foreign and do no harm to reading. The
            // kept file has no such bytes and shows no flags.
            EXPECT_EQ(r.Flags, std::string(name) == "foreign.vta" ? CRYPTFILE_PROT_FOREIGN : 0u);
            EXPECT_EQ(ReadEx(dir.File(name), password, driver.Driver, &requireTag).Open, CRYPTFILE_ERR_UNTAGGED);
            TCryptFileFacts facts;
            ASSERT_EQ(CryptFileReadFacts(dir.File(name), facts), CRYPTFILE_IS_CRYPTFILE);
            EXPECT_EQ(facts.ForeignExtra, std::string(name) == "foreign.vta");
            EXPECT_FALSE(facts.Extension.Tagged);
        }
    }
}

// ---- Hostile extension areas and hardening parameters ----

TEST_F(CryptFileTag, HostileExtensionAreasAreRefused) {
    const std::string path = dir.File("hostile.vta");
    ASSERT_EQ(WriteEx(path, Pattern(64), Password, Heron(), Options(CRYPTFILE_OPT_TAG)), 0u);
    const TBytes good = ReadAll(path);
    // The value is no valid tag for this file, which does not matter: the cases below must be
    // refused for the form of the area, before a tag is compared.
    const TBytes tag = Record(RecordTag, TBytes(TagSize, 1));
    const TBytes hardening = Record(RecordHardening, HardeningValue(256, 1, 1));
    // The sizes are reached by filling an unknown record: mark 4, tag record 35, record head 3,
    // and 983 bytes of value make 1025. In the same way 65458 make 65500, the largest area
    // HeaderSize can express.
    const std::pair<const char *, TBytes> cases[] = {
        {"record length past the end", Cat({Mark(), Record(RecordTag, TBytes(TagSize, 1), 200)})},
        {"unknown record past the end", Cat({Mark(), tag, Record(0x40, {1, 2}, 3)})},
        {"one byte after the records", Cat({Mark(), tag, {0x40}})},
        {"two bytes after the records", Cat({Mark(), tag, {0x40, 0x00}})},
        {"repeated tag record", Cat({Mark(), tag, tag})},
        {"repeated unknown record", Cat({Mark(), Record(0x40, {}), tag, Record(0x40, {})})},
        {"repeated hardening record", Cat({Mark(), hardening, hardening, tag})},
        {"tag record of 31 bytes", Cat({Mark(), Record(RecordTag, TBytes(31, 1))})},
        {"tag record of 33 bytes", Cat({Mark(), Record(RecordTag, TBytes(33, 1))})},
        {"hardening record of 27 bytes", Cat({Mark(), Record(RecordHardening, TBytes(27, 1)), tag})},
        {"area of 1025 bytes", Cat({Mark(), tag, Record(0x40, TBytes(1025 - 4 - 35 - 3, 0))})},
        {"HeaderSize of 65535", Cat({Mark(), tag, Record(0x40, TBytes(65500 - 4 - 35 - 3, 0))})},
    };
    for (const auto &[name, area] : cases) {
        SCOPED_TRACE(name);
        WriteAll(path, WithArea(good, area));
        EXPECT_EQ(ReadEx(path, Password, Heron(), nullptr).Open, CRYPTFILE_ERR_EXTENSION);
        TCryptFileFacts facts;
        // The file still counts as a crypt file here; the trouble with its area is reported
        // separately in ExtensionCode, so a listing can show both.
        EXPECT_EQ(CryptFileReadFacts(path, facts), CRYPTFILE_IS_CRYPTFILE);
        EXPECT_EQ(facts.ExtensionCode, CRYPTFILE_ERR_EXTENSION);
    }
    // A HeaderSize below 35 would hide the area from this reader: refused too.
    TBytes small = good;
    // The low byte of HeaderSize. The high byte is already 0 in a header of 74 bytes, so the value
    // becomes 34.
    small[4] = 34;
    WriteAll(path, small);
    EXPECT_EQ(ReadEx(path, Password, Heron(), nullptr).Open, CRYPTFILE_ERR_EXTENSION);
    // An area that says more than the file holds: the file ends first.
    TBytes cut = WithArea(good, Cat({Mark(), tag, Record(0x40, TBytes(400, 0))}));
    // The header announces 35 + 442 = 477 bytes, but only 135 are left. The missing bytes are
    // reported as truncation and not as a bad area.
    cut.resize(35 + 100);
    WriteAll(path, cut);
    EXPECT_EQ(ReadEx(path, Password, Heron(), nullptr).Open, CRYPTFILE_ERR_TRUNCATED);
}

// Parameters beyond the bounds are refused before anything is allocated for them: in a child whose address space
// leaves no room for what they ask.
TEST_F(CryptFileTag, HardeningParametersOutOfBoundsAreRefusedWithoutAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit this test sets";
#else
    const std::string path = dir.File("bounds.vta");
    THardening hardening;
    // Written in the parent, before any limit is set, with parameters inside the bounds. The cases
    // then only replace its area.
    ASSERT_EQ(WriteEx(path, Pattern(64), Password, Heron(), Options(CRYPTFILE_OPT_HARDEN, hardening.Ctx)), 0u);
    const TBytes good = ReadAll(path);
    const TBytes tag = Record(RecordTag, TBytes(TagSize, 1));
    struct TParams {
        uint32_t Memory, Passes, Lanes;
    };
    // Memory is counted in KiB, so 1u << 20 is 1 GiB. The last case stays below a bound that
    // depends on two values: 64 KiB for 16 lanes is 4 KiB for each.
    const TParams cases[] = {
        {4u << 20, 1, 1},       // 4 GiB
        {0xFFFFFFFFu, 1, 1},    // 4 TiB
        {(1u << 20) + 8, 1, 1}, // just over 1 GiB
        {1u << 20, 9, 4},       // 1 GiB, but nine passes: over the work bound
        {256, 0, 1},            // no pass
        {256, 17, 1},           // too many passes
        {256, 0xFFFFFFFFu, 1},  // hours
        {256, 1, 0},            // no lane
        {1024, 1, 17},          // too many lanes
        {64, 1, 16},            // less than 8 KiB per lane
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        files.push_back(dir.File("bounds" + std::to_string(i) + ".vta"));
        WriteAll(files.back(),
                 WithArea(good, Cat({Mark(),
                                     Record(RecordHardening,
                                            HardeningValue(cases[i].Memory, cases[i].Passes, cases[i].Lanes)),
                                     tag})));
    }
    // The limit on address space holds only for the child, so the tests that follow in this
    // process are not affected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for what the process has and 64 MiB more: far below what any of the cases asks.
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // The first number in statm is the process's whole size in pages. The limit has to start
        // from it, because what is already mapped counts too.
        const rlim_t limit = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
        const struct rlimit as = {limit, limit};
        // 100 cannot be mistaken for a count of failures: ten cases with at most two each give no
        // more than 20. _exit leaves out the exit handlers and buffers inherited from the parent.
        if (pages == 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(100);
        alarm(20); // parameters let through would run for hours
        int wrong = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            uint32_t error = 0;
            TCryptFile *f = CryptFile_OpenEx(U16(files[i]).c_str(), CRYPTFILE_MODE_READ, Password.data(),
                                             static_cast<uint16_t>(Password.size()), Heron(), nullptr, &error);
            if (f) CryptFile_Close(f);
            uint8_t derived[32];
            const uint32_t derivedCode = CryptFile_DerivePassword(
                U16(files[i]).c_str(), Password.data(), static_cast<uint16_t>(Password.size()), nullptr, derived);
            // Opening and deriving both read the record from the file, and both must refuse it
            // with the code for the bounds; another error would mean that the check came too late
            // or not at all.
            if (f || error != CRYPTFILE_ERR_HARDENING_BOUNDS || derivedCode != CRYPTFILE_ERR_HARDENING_BOUNDS) {
                std::fprintf(stderr, "case %zu: open %u, derive %u\n", i, error, derivedCode);
                ++wrong;
            }
            // The third way in: the same numbers given by a caller instead of a file.
            const TCryptHardeningParams params{sizeof params, cases[i].Memory, cases[i].Passes, cases[i].Lanes};
            TCryptHardening *made = CryptFile_CreateHardening(&params, &error);
            if (made || error != CRYPTFILE_ERR_HARDENING_BOUNDS) {
                std::fprintf(stderr, "case %zu: context %u\n", i, error);
                CryptFile_DestroyHardening(made);
                ++wrong;
            }
        }
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, for example the alarm after 20 seconds. The exit status
    // may be looked at only after this check.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: " << status;
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not set the address-space limit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "cases refused otherwise (see above)";
#endif
}

// ---- What a run of many files costs ----

TEST(CryptFileHardening, ManyFilesCostOneDerivationEachWay) {
    TTempDir dir;
    TBoundDriver toy(TestDriver("toy.zph"));
    ASSERT_NE(toy.Driver, nullptr);
    constexpr int Files = 200;
    uint64_t before = HardeningStats().Derivations;
    {
        // One context for the whole loop: its hardening salt and derived bytes are shared by the
        // 200 files, so only the first write pays for a derivation.
        THardening writer;
        for (int i = 0; i < Files; ++i)
            ASSERT_EQ(WriteEx(dir.File(std::to_string(i)), Pattern(50, i), Password, toy.Driver,
                              Options(CRYPTFILE_OPT_HARDEN, writer.Ctx)),
                      0u);
    }
    EXPECT_EQ(HardeningStats().Derivations - before, 1u);
    before = HardeningStats().Derivations;
    {
        // A new context knows nothing of what the writer derived, so reading must cost a
        // derivation of its own.
        THardening reader;
        // Without a flag the context serves only to keep derived bytes between the files.
        const TCryptFileOptions options = Options(0, reader.Ctx);
        for (int i = 0; i < Files; ++i) {
            const TRead r = ReadEx(dir.File(std::to_string(i)), Password, toy.Driver, &options);
            ASSERT_TRUE(r.Accepted()) << i;
            ASSERT_TRUE(r.Data == Pattern(50, i));
        }
        // A wrong password costs one derivation too, not one per file.
        for (int i = 0; i < Files; ++i)
            ASSERT_EQ(ReadEx(dir.File(std::to_string(i)), "wrong", toy.Driver, &options).Open,
                      CRYPTFILE_ERR_WRONG_PASSWORD);
    }
    // One for the right password and one for the wrong one. Without keeping the result for the
    // wrong password this would be 201.
    EXPECT_EQ(HardeningStats().Derivations - before, 2u);
}

TEST(CryptFileHardening, DerivationsTakeTurns) {
    TTempDir dir;
    TBoundDriver toy(TestDriver("toy.zph"));
    ASSERT_NE(toy.Driver, nullptr);
    const uint64_t before = HardeningStats().Derivations;
    // Each thread its own run: different salts, so every one derives.
    std::vector<std::thread> runs;
    // Atomic because six threads may count at once. They count failures instead of asserting, and
    // the check follows after the joins.
    std::atomic<int> failed{0};
    for (int t = 0; t < 6; ++t)
        runs.emplace_back([&, t] {
            // 4 MiB, two passes and two lanes take longer than Quick, which gives overlapping
            // derivations a chance to show. The context is created inside the thread, so each has
            // its own salt.
            const TCryptHardeningParams params{sizeof params, 4096, 2, 2};
            THardening run(params);
            if (WriteEx(dir.File("r" + std::to_string(t)), Pattern(10), Password, toy.Driver,
                        Options(CRYPTFILE_OPT_HARDEN, run.Ctx)) != 0)
                ++failed;
        });
    for (std::thread &run : runs)
        run.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(HardeningStats().Derivations - before, 6u);
    // Although six threads asked, one derivation ran at a time, so the memory in use is that of
    // one and not of six.
    EXPECT_EQ(HardeningStats().MostAtOnce, 1u);
}

// Where memory may not be locked the secrets stay unlocked, and everything else works.
TEST(CryptFileHardening, ContextsWorkWhereMemoryCannotBeLocked) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer makes mlock succeed without locking anything";
#endif
    // Runs without privileges because a privileged process may lock memory regardless of the
    // limit. The returned number becomes the status and names the step that failed.
    const int status = vtest::RunUnprivileged([] {
        const struct rlimit none = {0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) return 10;
        TCryptHardening *made = nullptr;
        if (TCryptHardening::Create(THardeningParams{256, 1, 1}, made) != 0) return 11;
        uint8_t once[DerivedPasswordSize], twice[DerivedPasswordSize];
        const uint64_t before = HardeningStats().Derivations;
        // The second call must give the same bytes without another derivation: the counter may
        // rise by one only. So keeping the result works in unlocked memory too.
        const bool works = made->Derive("pw", 2, made->Salt(), made->Params(), once) == 0 &&
                           made->Derive("pw", 2, made->Salt(), made->Params(), twice) == 0 &&
                           std::memcmp(once, twice, sizeof once) == 0 && HardeningStats().Derivations == before + 1;
        const bool locked = made->Locked();
        // Deleted by hand because the context comes from the class directly and not through
        // THardening. Its state was read into locked and works before.
        delete made;
        return locked ? 12 : works ? 0 : 13;
    });
    // Being unable to drop the privileges is told apart first, as the limit would then have proved
    // nothing.
    EXPECT_NE(status, vtest::CannotDrop);
    EXPECT_EQ(status, 0) << "10: no limit set, 11: no context, 12: locked anyway, 13: does not work";
}

TEST(CryptFileHardening, OptionsAndContextsThatCannotBeHonoured) {
    TTempDir dir;
    TBoundDriver toy(TestDriver("toy.zph"));
    ASSERT_NE(toy.Driver, nullptr);
    const std::string path = dir.File("x.vta");
    uint32_t error = 0;
    // Asks for hardening without a context to take the salt and parameters from. The two after it
    // carry a flag the engine does not know and a size that is not that of the structure.
    const TCryptFileOptions noContext = Options(CRYPTFILE_OPT_HARDEN);
    const TCryptFileOptions unknownFlag = Options(0x80);
    const TCryptFileOptions badSize{4, CRYPTFILE_OPT_TAG, nullptr};
    for (const TCryptFileOptions *options : {&noContext, &unknownFlag, &badSize}) {
        EXPECT_EQ(CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_WRITE, "pw", 2, toy.Driver, options, &error),
                  nullptr);
        EXPECT_EQ(error, CRYPTFILE_ERR_INTERNAL);
    }
    // Bad options must be found before the file is created, or a refused call could destroy what
    // was there under that name.
    EXPECT_FALSE(vtest::Exists(path)) << "nothing is created";
    // One byte short while the parameters themselves are allowed, so the size is the only reason
    // for the refusal.
    TCryptHardeningParams params{sizeof params - 1, 256, 1, 1};
    EXPECT_EQ(CryptFile_CreateHardening(&params, &error), nullptr);
    EXPECT_EQ(error, CRYPTFILE_ERR_INTERNAL);
    // The defaults are within the readers' bounds; a classic file has no verdict to give.
    EXPECT_TRUE(HardeningParamsAllowed(DefaultHardening));
    ASSERT_EQ(WriteCryptFile(path, Pattern(10), "pw", toy.Driver), 0u);
    TCryptFile *classic = CryptFile_Open(U16(path).c_str(), CRYPTFILE_MODE_READ, "pw", 2, toy.Driver, &error);
    ASSERT_NE(classic, nullptr);
    // The classic open sets up no checking of a tag, so asking for a verdict is a wrong call and
    // must not look like a passed check.
    EXPECT_EQ(CryptFile_Finish(classic), CRYPTFILE_ERR_INTERNAL);
    CryptFile_Close(classic);
}

} // namespace
