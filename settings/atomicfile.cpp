/*
 * Writes the new content to a randomly named neighbour of the target and renames it into place,
 * trying up to sixteen names.
 */
#include "settings/atomicfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"

platform::TResult ReplaceFileContent(const std::string &fileName, const void *data, size_t size, unsigned mode) {
    platform::TResult r;
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t tag = 0;
        if (!(r = platform::GetRandomBytes(&tag, sizeof tag))) return r;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x~", tag);
        const std::string tempName = fileName + suffix;
        platform::TFile file;
        r = platform::TFile::CreateNew(tempName, file, platform::OpenNoFlags, mode);
        if (!r) {
            // Only a name already taken leads to another tag; after sixteen of them the last
            // EEXIST is returned.
            if (r.Errno == EEXIST) continue;
            return r;
        }
        r = file.Write(data, size);
        if (r) r = file.Flush();
        // Closed even after a failed write. Its own error counts only when nothing failed before,
        // so the first cause is what the caller gets.
        platform::TResult closed = file.Close();
        if (r) r = closed;
        if (r) r = platform::RenameFile(tempName, fileName, true);
        if (!r) {
            platform::DeleteFile(tempName);
            return r;
        }
        // The rename itself is durable only once the folder is synced; a failure here leaves either file whole.
        platform::SyncParentFolder(fileName);
        return r;
    }
    return r;
}
