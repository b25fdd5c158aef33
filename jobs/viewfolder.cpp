#include "jobs/viewfolder.h"

#include "engine/engine.h"
#include "platform/dirlist.h"
#include "platform/fsops.h"

namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Every entry of a private folder but its lock file, by the wiping method. Entries are copies (regular files);
// anything else found there is removed as itself where it can be, never followed.
void ClearFolder(const std::string &folder, int wipingMethod, const TWipePump &pump) {
    std::vector<platform::TDirEntry> entries;
    platform::ListFolder(folder, entries);
    for (const platform::TDirEntry &e : entries) {
        if (e.Name == platform::PrivateFolderLockName) continue;
        const std::string path = folder + e.Name;
        if (e.IsFolder)
            platform::RemoveFolder(path);
        else if (e.IsLink || !(e.Attributes & platform::AttrArchive))
            platform::DeleteFile(path); // links, FIFOs and the like hold no copy
        else
            RemoveByWipingMethod(path, wipingMethod, pump);
    }
}

} // namespace

bool RemoveByWipingMethod(const std::string &path, int wipingMethod, const TWipePump &pump) {
    // Cleared whatever the method: the wipes clear it themselves, the deletion (0) does not.
    platform::TEntryInfo info;
    if (platform::GetEntryInfo(path, info) && info.IsRegular) platform::SetAttributes(path, platform::AttrNormal);
    return WipeByMethod(path, wipingMethod, pump);
}

platform::TResult TViewFolder::Prepare(const std::string &base, std::string &folder) {
    folder.clear();
    const std::string wanted = WithSlash(platform::AbsolutePath(base));
    if (!Folders_.empty() && Base_ == wanted) {
        platform::TResult r = Folders_.back().Check();
        if (r) {
            folder = Folders_.back().Path();
            return r;
        }
        if (r.Class != platform::TErrorClass::NotFound) return r;
        Folders_.back().Release(); // taken away (a cleaner of the temporary folder): make a new one
        Folders_.pop_back();
    }
    platform::TPrivateFolder made;
    if (platform::TResult r = platform::TPrivateFolder::Create(wanted, ViewFolderPrefix, made); !r) return r;
    folder = made.Path();
    Folders_.push_back(std::move(made));
    Base_ = wanted;
    return platform::Success();
}

std::string TViewFolder::CopyPath(const std::string &folder, const std::string &storedName) {
    const size_t cut = storedName.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? storedName : storedName.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name == platform::PrivateFolderLockName) return std::string();
    return WithSlash(folder) + name;
}

platform::TResult TViewFolder::SealCopy(const std::string &copy) {
    return platform::RestrictToOwner(copy);
}

bool TViewFolder::Remove(int wipingMethod, const TWipePump &pump) {
    bool all = true;
    for (platform::TPrivateFolder &f : Folders_)
        all = f.Remove([&](const std::string &folder) { ClearFolder(folder, wipingMethod, pump); }).Ok() && all;
    Folders_.clear();
    Base_.clear();
    return all;
}

int ClearAbandonedViewFolders(const std::string &base, int wipingMethod, const TWipePump &pump) {
    return platform::ClearAbandonedFolders(base, ViewFolderPrefix,
                                           [&](const std::string &folder) { ClearFolder(folder, wipingMethod, pump); });
}

TEngineCode DecryptForView(TCryptEngine &engine, std::span<const uint8_t> password, const std::string &source,
                           const std::string &base, TViewFolder &folders, std::string &copy, TDriverFinder *finder,
                           const TCryptProtection &protection, const TProgressFunc &progress, bool *tagged) {
    copy.clear();
    if (tagged) *tagged = false;
    std::string folder;
    if (platform::TResult r = folders.Prepare(base, folder); !r) return EngineCreateError(r);
    // Only a derivation is shown: the decryption itself runs to its end.
    const TProgressFunc deriving = [&progress](uint64_t done, uint64_t total, uint16_t phase) {
        return phase == ProgressDeriving && progress && progress(done, total, phase);
    };
    TVTFileDecryptCtx ctx;
    const auto decrypt = [&](TCryptEngine &with) {
        ctx = TVTFileDecryptCtx{};
        ctx.Password = password;
        ctx.SourceFile = source;
        ctx.TargetPath = folder;
        ctx.RemoveSource = false;
        ctx.IgnoreCRC32Errors = false;
        ctx.RestorePathNames = false;
        ctx.Overwrite = true;
        ctx.Protection = protection;
        return DecryptFile(with, ctx, deriving);
    };
    const TEngineCode result = WithFittingDriver(engine, finder, source, password, protection, decrypt);
    if (result != 0) return result;
    if (tagged) *tagged = ctx.Tagged;
    copy = TViewFolder::CopyPath(folder, ctx.StoredName);
    // The folder is ours alone, so the copy was never reachable by anyone else while it had its first mode.
    if (copy.empty() || !TViewFolder::SealCopy(copy)) return FileErrPathRestore;
    return EngineOk;
}
