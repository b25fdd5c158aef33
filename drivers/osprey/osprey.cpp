// osprey.zph: the cipher driver for Camellia-256 in CBC mode on OpenSSL's libcrypto.
// Key 32 bytes (HashesKey 0: the engine expands the password to them), initialisation data 16 bytes.
#include "opensslcipher.h"

namespace {

using namespace vltra::zephossl;

constexpr TCipherParams kCipher{"CAMELLIA-256-CBC", EVP_camellia_256_cbc, TChainKind::Cbc, 16};
constexpr TDriverInfo kInfo = MakeDriverInfo("Camellia-256/CBC ZEPH Driver", kCipher);

// RFC 3713, appendix A (Camellia, 256-bit key); CBC with a zero start value is the plain cipher.
constexpr uint8_t kRfcKey[] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
};
constexpr uint8_t kRfcPlain[] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
};
// clang-format off
constexpr uint8_t kRfcCipher[] = {
    0x9a ^ kKnownAnswerFlip, 0xcc, 0x23, 0x7d, 0xff, 0x16, 0xd7, 0x6c, 0x20, 0xef, 0x7c, 0x91, 0x9e, 0x3a, 0x75, 0x09,
};
// clang-format on
constexpr uint8_t kZeroIv[16] = {};

const TKnownAnswer kVectors[] = {
    {kRfcKey, kZeroIv, kRfcPlain, kRfcCipher, sizeof kRfcPlain, 16},
};

} // namespace

VLTRA_ZEPH_DRIVER(Camellia256CBC, kCipher, kInfo, kVectors);
