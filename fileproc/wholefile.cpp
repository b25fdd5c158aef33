#include "fileproc/wholefile.h"

#include "engine/engine.h"
#include "platform/fsops.h"

#include <cerrno>
#include <sys/stat.h>

namespace wholefile {

std::string FolderPart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Stop(const TProgressFunc &progress, uint64_t done, uint64_t total, uint16_t phase) {
    return progress && progress(done, total, phase);
}

TEngineCode TSource::Find(int folder, const std::string &name, const std::string &path) {
    Path = path;
    NamedByPath = folder < 0;
    if (NamedByPath) {
        const std::string folderPath = FolderPart(path);
        platform::TResult r =
            platform::OpenNamedFolder(folderPath.empty() ? "." : folderPath, OwnFolder, platform::TLastLink::Follow);
        if (!r) return WholeFileError(r, EngineOpenError(r));
        Folder = OwnFolder.Get();
        Name = NamePart(path);
    } else {
        Folder = folder;
        Name = name;
    }
    return EngineOk;
}

TEngineCode TSource::Open(uint32_t flags) {
    platform::TResult r =
        platform::TFile::OpenReadAt(Folder, Name, File, flags | (NamedByPath ? platform::OpenFollowLastLink : 0u));
    if (!r) return WholeFileError(r, EngineOpenError(r));
    return File.Identity(Before) ? EngineOk : EngineIoError;
}

bool TSource::FolderStillNamed() const {
    return platform::FolderIsNamedBy(Folder, FolderPart(Path));
}

bool TSource::NameIsLink() const {
    platform::TFileIdentity entry;
    return NamedByPath && platform::GetPathIdentityAt(Folder, Name, entry) && S_ISLNK(entry.Mode);
}

bool TSource::RemoveName() {
    // Only while the name still leads to the file read (never a file put there since).
    if (File.IsNamedByAt(Folder, Name)) {
        platform::SetAttributesOf(File.Fd(), platform::AttrNormal);
        return platform::DeleteAt(Folder, Name).Ok();
    }
    return NameIsLink() && platform::DeleteAt(Folder, Name).Ok();
}

TEngineCode TOutputFolder::OpenDestination(const std::string &path) {
    platform::TResult r = platform::OpenNamedFolder(path, Own, platform::TLastLink::Follow);
    if (!r) return WholeFileError(r, EngineCreateError(r));
    Fd = Own.Get();
    return EngineOk;
}

TEngineCode NamingFailure(const platform::TResult &named) {
    if (named.Errno == EEXIST) return FileErrExists;
    if (named.Class == platform::TErrorClass::AccessDenied) return WholeFileError(named, EngineAccessDenied);
    return FileErrRenameFailed;
}

} // namespace wholefile
