// plover.zph: the cipher driver for ARIA-256 in CBC mode on OpenSSL's libcrypto.
// Key 32 bytes (HashesKey 0: the engine expands the password to them), initialisation data 16 bytes.
#include "opensslcipher.h"

namespace {

using namespace vltra::zephossl;

constexpr TCipherParams kCipher{"ARIA-256-CBC", EVP_aria_256_cbc, TChainKind::Cbc, 16};
constexpr TDriverInfo kInfo = MakeDriverInfo("ARIA-256/CBC ZEPH Driver", kCipher);

// RFC 5794, appendix A.3 (ARIA-256); CBC with a zero start value is the plain cipher.
constexpr uint8_t kRfcKey[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
};
constexpr uint8_t kRfcPlain[] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
};
// clang-format off
constexpr uint8_t kRfcCipher[] = {
    0xf9 ^ kKnownAnswerFlip, 0x2b, 0xd7, 0xc7, 0x9f, 0xb7, 0x2e, 0x2f, 0x2b, 0x8f, 0x80, 0xc1, 0x97, 0x2d, 0x24, 0xfc,
};
// clang-format on
constexpr uint8_t kZeroIv[16] = {};

const TKnownAnswer kVectors[] = {
    {kRfcKey, kZeroIv, kRfcPlain, kRfcCipher, sizeof kRfcPlain, 16},
};

} // namespace

VLTRA_ZEPH_DRIVER(ARIA256CBC, kCipher, kInfo, kVectors);
