// The engine's error table: one integer space for the crypt-file API and whole-file processing.
#include "engine/engine.h"

const char *EngineErrorText(int code)
{
    switch (code) {
    case 0: return "success";
    case 1: return "error";
    case 2: return "cryptdriver not found";
    case 3: return "cryptdriver invalid";
    case 4: return "out of memory";
    case 5: return "key setup failed";
    case 6: return "file not found";
    case 7: return "access denied";
    case 8: return "file is readonly";
    case 9: return "disk full";
    case 10: return "weak key detected";
    case 11: return "i/o error";
    case 12: return "wrong cryptdriver";
    case 14: return "file is not encrypted";
    case 15: return "wrong password, keydisk or ZEPH driver";
    case 16: return "unsupported version";
    case 17: return "file truncated";
    case 18: return "open error";
    case 19: return "mode conflict";
    case 20: return "no 64bit files supported";
    case 21: return "internal error";
    case 1100: return "removing failed";
    case 1101: return "CRC32 error";
    case 1102: return "renaming failed";
    case 1103: return "temporary file delete error";
    case 1104: return "path couldn't be restored";
    case 1105: return "unsupported format";
    case 1106: return "file already exists";
    case 1107: return "file couldn't be compressed";
    case 1108: return "already encrypted";
    case 1109: return "unrecognized format (wrong cryptdriver?)";
    case 1110: return "user break";
    default: return "unknown error";
    }
}
