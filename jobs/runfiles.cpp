#include "jobs/runfiles.h"

#include "jobs/dirsearch.h"
#include "platform/files.h"

void TRunFiles::AddSources(TDirSearchContainer &container) {
    const int32_t count = container.FileCount();
    for (int32_t i = 1; i <= count; ++i)
        Add(i == 1 ? container.FirstFile() : container.NextFile());
}

void TRunFiles::Add(const std::string &path) {
    platform::TFileIdentity id;
    if (!platform::GetPathIdentity(path, id).Ok()) return;
    std::lock_guard<std::mutex> guard(Lock_);
    Files_.emplace(id.Device, id.Inode);
}

bool TRunFiles::Holds(const std::string &path) const {
    platform::TFileIdentity id;
    if (!platform::GetPathIdentity(path, id).Ok()) return false;
    std::lock_guard<std::mutex> guard(Lock_);
    return Files_.count({id.Device, id.Inode}) != 0;
}
