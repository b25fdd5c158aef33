#include "keys/keydisk.h"

#include <cstring>

#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "hash/hash.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"
#include "platform/utf.h"
#include "settings/settings.h"
#include "settings/atomicfile.h"
#include "platform/byteorder.h"

namespace {

// The context is burned because its state derives from the keystrokes.
void Md5(const uint8_t *data, uint32_t length, uint8_t digest[MD5_DIGEST_SIZE]) {
    alignas(8) uint8_t context[MD5_CONTEXT_SIZE];
    MD5_init(context);
    MD5_update(context, data, length);
    MD5_final(digest, context);
    explicit_bzero(context, sizeof context);
}

// A key file is a plain file: a folder, device, FIFO or link under its name is refused, never read or replaced.
bool NamesOtherThanAFile(const std::string &keyFile) {
    platform::TEntryInfo info;
    // A failed lookup gives false, so a name that doesn't exist yet passes here and a new key disk
    // can be created under it.
    return platform::GetEntryInfo(keyFile, info).Ok() && !info.IsRegular;
}

} // namespace

std::string KeyDiskPath(const std::string &keyFile) {
    if (!keyFile.empty() && keyFile[0] == '/') return keyFile;
    const std::string home = platform::HomeFolder();
    if (home.empty()) return std::string();
    const std::string folder = home == "/" ? home : home + "/";
    if (keyFile.empty() || platform::AsciiUpper(keyFile) == DefaultKeyFile) return folder + "VLTRA.DSK";
    if (keyFile.compare(0, 2, "~/") == 0) return folder + keyFile.substr(2);
    return folder + keyFile;
}

bool GetKeyDiskPassword(const std::string &keyFileSetting, TSecureBytes &key, TMessageHandler &messages) {
    key.Burn();
    const std::string keyFile = KeyDiskPath(keyFileSetting);
    platform::TFile file;
    // Checked again once open: a link put under the name after the first check is not read through.
    if (NamesOtherThanAFile(keyFile) || !platform::TFile::OpenRead(keyFile, file) || !file.IsNamedBy(keyFile)) {
        messages.ShowMessage("Can't open " + keyFile + ".\r\nPlease check your floppy drive.", "Error",
                             TMessageIcon::Error);
        return false;
    }
    uint64_t size = 0;
    if (!file.Size(size)) size = 0;
    if (size > MaxKeyFileSize) {
        file.Close();
        messages.ShowMessage("The size of " + keyFile + " exceeds max. size of " +
                                 FormatThousands(SizeToFixed(MaxKeyFileSize)) +
                                 " bytes.\r\nThis file can't be used as a keyfile.",
                             "Error", TMessageIcon::Error);
        return false;
    }
    key.Resize(static_cast<size_t>(size));
    size_t got = 0;
    bool ok = size == 0 || file.Read(key.data(), key.size(), got).Ok();
    file.Close();
    if (!ok || got < size) {
        key.Burn();
        messages.ShowMessage("Key data couldn't be read.\r\nPlease check you key disk.", "Error", TMessageIcon::Error);
        return false;
    }
    return true;
}

void MakeKeyDiskData(const uint8_t keyStrokes[KeyStrokeBytes], TSecureBytes &data) {
    data.Resize(KeyDiskSize);
    uint8_t digest[MD5_DIGEST_SIZE] = {};
    // Eight blocks use two digests of four words each. Block 6, for example, takes bytes 8 to 11
    // of the second digest and fills bytes 1536 to 1791.
    for (uint32_t block = 0; block < KeyDiskSize / 256; ++block) {
        if (block == 0) Md5(keyStrokes, KeyStrokeBytes / 2, digest);
        if (block == 4) Md5(keyStrokes + KeyStrokeBytes / 2, KeyStrokeBytes / 2, digest);
        // Keystrokes alone are predictable (one key pressed 128 times); a fresh pool word makes each disk unique.
        SetLfsrState(platform::LoadLE32(digest + 4 * (block % 4)) ^ NextRandom32());
        uint8_t *out = data.data() + block * 256;
        for (int i = 0; i < 64; ++i) {
            uint32_t w = NextLfsr32();
            // Low byte first on every machine: 0x11223344 is stored as 44 33 22 11.
            out[4 * i] = uint8_t(w);
            out[4 * i + 1] = uint8_t(w >> 8);
            out[4 * i + 2] = uint8_t(w >> 16);
            out[4 * i + 3] = uint8_t(w >> 24);
        }
    }
    // The register's last state would give the last block back.
    SetLfsrState(0);
    explicit_bzero(digest, sizeof digest);
}

bool CreateKeyDisk(const std::string &keyFileSetting, TMessageHandler &messages,
                   const std::function<bool()> &collectKeystrokes) {
    const std::string keyFile = KeyDiskPath(keyFileSetting);
    const auto refuse = [&] {
        messages.ShowMessage("File couldn't be created.", "Error", TMessageIcon::None);
        return false;
    };
    if (NamesOtherThanAFile(keyFile)) return refuse();
    if (!messages.Ask("The program will now create the file " + keyFile + " with " + std::to_string(KeyDiskSize) +
                          " bytes of random data.\r\nDo you want to continue?",
                      "Create Keydisk", TMessageIcon::Question))
        return false;
    if (!collectKeystrokes()) return false;
    if (platform::EntryExists(keyFile) &&
        !messages.Ask("You're going to overwrite an existing keydisk.\r\nContinue anyway?", "Warning",
                      TMessageIcon::Warning)) {
        ClearKeyStrokes();
        return false;
    }
    if (NamesOtherThanAFile(keyFile)) {
        ClearKeyStrokes();
        return refuse();
    }
    TSecureBytes data;
    MakeKeyDiskData(KeyStrokeBuffer.Data, data);
    ClearKeyStrokes();
    bool ok = ReplaceFileContent(keyFile, data.data(), data.size(), 0600).Ok();
    data.Burn();
    if (!ok) return refuse();
    messages.ShowMessage("ATTENTION! Keep this keydisk the same way as you keep your physical keys.\r\nIf someone has "
                         "access to the disk (or copies of it) one will be able to decrypt all your data!",
                         "File created", TMessageIcon::Information);
    return true;
}
