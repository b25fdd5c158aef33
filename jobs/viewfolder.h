// The viewer's folders: each running program keeps its decrypted copies in a private folder of its own below the
// view folder (TempViewPath), and at start removes the folders that runs which did not end normally left behind.
// Copies are removed by the wiping method of the settings (WipingMethod: 0 delete, 1 WipeSimple, 2 WipeDoD,
// 3 WipeSFS, any other value leaves the file).
#pragma once

#include "fileproc/cryptengine.h"
#include "fileproc/wipe.h"
#include "fileproc/driverfinder.h"
#include "platform/privatefolder.h"
#include "platform/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Name start of every private view folder below the view folder.
inline constexpr const char *ViewFolderPrefix = "vltra-view-";

// Removes one file by a wiping method; a link is removed itself. False when the file is still there afterwards or
// the method leaves files.
bool RemoveByWipingMethod(const std::string &path, int wipingMethod, const TWipePump &pump = {});

// The private folders of this program.
class TViewFolder {
public:
    // The folder for the next copy, with a trailing '/': the private folder below base, made on first use (and again
    // when base changed or the folder was taken away), checked before every use (ours, 0700, not a link, the folder we
    // made). Fails as making or checking the folder fails; a folder that fails its check is left alone.
    platform::TResult Prepare(const std::string &base, std::string &folder);
    // Where the copy of a file stored under storedName goes in folder: the last component of the name only (after the
    // last '/' or '\'). Empty when nothing usable is left.
    static std::string CopyPath(const std::string &folder, const std::string &storedName);
    // Makes a copy written into the folder readable by its owner only (0600, 0400 when read-only); a link or
    // anything but a regular file is refused.
    static platform::TResult SealCopy(const std::string &copy);
    // Removes every entry of every folder made (its copies and leftovers by the wiping method), then the folders.
    // True when all folders are gone.
    bool Remove(int wipingMethod, const TWipePump &pump = {});
    // The folders made and not yet removed.
    size_t FolderCount() const { return Folders_.size(); }

private:
    std::vector<platform::TPrivateFolder> Folders_; // the last one is in use
    std::string Base_;                              // the view folder the last one was made below
};

// At program start: removes the view folders below base whose program no longer runs (their lock is free), each
// entry by the wiping method; folders of programs still running are left alone. Returns the number removed.
int ClearAbandonedViewFolders(const std::string &base, int wipingMethod, const TWipePump &pump = {});

// Decrypts source for viewing into the private folder below base (TempViewPath): the stored path is never restored
// (the copy is named by the stored name's last component), the source stays, an earlier copy of the same name is
// replaced without asking, the CRC-32 and the integrity tag are checked (nothing is made of a file changed after
// encryption, 23); the copy is then sealed (0600). Returns 0 and the copy's full path, or the engine's code: the
// decrypter's, or for a view folder that cannot be made or fails its check the code of a failed create
// (EngineCreateError). When engine's driver does not read the file although the password matched, finder (if any)
// may give another driver that does. protection says what is accepted (RequireTag) and holds the view's hardening;
// progress (may be empty) is told only while a derivation runs, and nothing else stops the view. tagged, when
// given, is set to whether the file carried an integrity tag.
TEngineCode DecryptForView(TCryptEngine &engine, std::span<const uint8_t> password, const std::string &source,
                           const std::string &base, TViewFolder &folders, std::string &copy,
                           TDriverFinder *finder = nullptr, const TCryptProtection &protection = {},
                           const TProgressFunc &progress = {}, bool *tagged = nullptr);
