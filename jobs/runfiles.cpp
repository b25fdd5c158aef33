#include "jobs/runfiles.h"

#include "jobs/dirsearch.h"
#include "platform/files.h"

#include <algorithm>

void TRunFiles::AddSources(TDirSearchContainer &container) {
    const int32_t count = container.FileCount();
    std::vector<std::pair<uint64_t, uint64_t>> sources;
    sources.reserve(size_t(count));
    for (int32_t i = 1; i <= count; ++i) {
        platform::TFileIdentity id;
        if (platform::GetPathIdentity(i == 1 ? container.FirstFile() : container.NextFile(), id).Ok())
            sources.emplace_back(id.Device, id.Inode);
    }
    std::sort(sources.begin(), sources.end());
    std::lock_guard<std::mutex> guard(Lock_);
    Sources_.insert(Sources_.end(), sources.begin(), sources.end());
    std::inplace_merge(Sources_.begin(), Sources_.end() - static_cast<std::ptrdiff_t>(sources.size()), Sources_.end());
}

void TRunFiles::Add(const std::string &path) {
    platform::TFileIdentity id;
    if (!platform::GetPathIdentity(path, id).Ok()) return;
    std::lock_guard<std::mutex> guard(Lock_);
    Added_.emplace(id.Device, id.Inode);
}

void TRunFiles::Add(uint64_t device, uint64_t inode) {
    std::lock_guard<std::mutex> guard(Lock_);
    Added_.emplace(device, inode);
}

bool TRunFiles::Holds(const std::string &path) const {
    platform::TFileIdentity id;
    if (!platform::GetPathIdentity(path, id).Ok()) return false;
    const std::pair<uint64_t, uint64_t> key(id.Device, id.Inode);
    std::lock_guard<std::mutex> guard(Lock_);
    return std::binary_search(Sources_.begin(), Sources_.end(), key) || Added_.count(key) != 0;
}
