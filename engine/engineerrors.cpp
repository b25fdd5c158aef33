// The engine's error table: one integer space for the crypt-file API and whole-file processing.
#include "engine/engine.h"

namespace {

// One row pairs a code with its text. Code is a plain int, so the compiler does not tie the rows
// to TEngineCode: a code added there without a row here still builds and is shown as "unknown
// error". Text points at a string literal, which lives as long as the program.
struct TErrorEntry {
    int Code;
    const char *Text;
};

// 13 and 22 are answers, not failures, and have no text.
constexpr TErrorEntry ErrorTable[] = {
    {0, "success"},
    {1, "error"},
    {2, "cryptdriver not found"},
    {3, "cryptdriver invalid"},
    {4, "out of memory"},
    {5, "key setup failed"},
    {6, "file not found"},
    {7, "access denied"},
    {8, "file is readonly"},
    {9, "disk full"},
    {10, "weak key detected"},
    {11, "i/o error"},
    {12, "wrong cryptdriver"},
    {14, "file is not encrypted"},
    {15, "wrong password, keydisk or ZEPH driver"},
    {16, "unsupported version"},
    {17, "file truncated"},
    {18, "open error"},
    {19, "mode conflict"},
    {20, "no 64bit files supported"},
    {21, "internal error"},
    {23, "file was changed after encryption"},
    {24, "damaged header extension"},
    {25, "password hardening parameters out of bounds"},
    {26, "file has no integrity tag"},
    {27, "file is not password-hardened"},
    {1100, "removing failed"},
    {1101, "CRC32 error"},
    {1102, "renaming failed"},
    {1103, "temporary file delete error"},
    {1104, "path couldn't be restored"},
    {1105, "unsupported format"},
    {1106, "file already exists"},
    {1107, "file couldn't be compressed"},
    {1108, "already encrypted"},
    {1109, "unrecognized format (wrong cryptdriver?)"},
    {1110, "user break"},
    {1111, "source changed while it was read"},
    {1112, "too many open files"},
    {1113, "in use by another run"},
    {1114, "file name too long"},
    {1115, "other names of this file keep its data: not wiped"},
    {1116, "wiping failed: the partly wiped file is kept"},
    {1117, "written to during the wipe: the file is kept"},
    {1118, "partly wiped by a run that was cut short: not encrypted"},
    {1119, "the wipe journal cannot be written: not wiped"},
};

} // namespace

// Scans the table from the top instead of indexing by code, because the codes jump from 27 to
// 1100. Row order therefore does not affect the result, but if a code were listed twice, only the
// first text would be found.
const char *EngineErrorText(int code) {
    for (const TErrorEntry &entry : ErrorTable)
        if (entry.Code == code) return entry.Text;
    // The fallback keeps the result non-null for every int, negative ones included, so a caller
    // can print it without a check.
    return "unknown error";
}
