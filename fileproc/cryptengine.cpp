#include "fileproc/cryptengine.h"

int OpenCryptEngine(const std::string &, TCryptEngine &) { return 2; }
int CloseCryptEngine(TCryptEngine &) { return 21; }
int EncryptFile(TCryptEngine &, TVTFileEncryptCtx &, const TProgressFunc &) { return 21; }
int DecryptFile(TCryptEngine &, TVTFileDecryptCtx &, const TProgressFunc &) { return 21; }
