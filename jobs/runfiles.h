// The files one run reads and writes. An output of the run never replaces one of them, whatever the overwrite
// answers were: it would destroy an input still to be read, or a result just written. The workers of a run share
// one set: it locks itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class TDirSearchContainer;

class TRunFiles {
public:
    // Every file of the container (by device and inode; the container's iteration starts afresh afterwards).
    void AddSources(TDirSearchContainer &container);
    // One file (not following a final link); a path that names nothing is ignored.
    void Add(const std::string &path);
    // One file by its device and inode.
    void Add(uint64_t device, uint64_t inode);
    bool Holds(const std::string &path) const;
    // The engine's KeepExisting check over this set.
    std::function<bool(const std::string &)> Guard() const {
        return [this](const std::string &path) { return Holds(path); };
    }

private:
    struct THash {
        size_t operator()(const std::pair<uint64_t, uint64_t> &id) const {
            return std::hash<uint64_t>{}(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
        }
    };
    mutable std::mutex Lock_;
    // The sources, sorted once (a run may hold a few hundred thousand), and what was added since.
    std::vector<std::pair<uint64_t, uint64_t>> Sources_;
    std::unordered_set<std::pair<uint64_t, uint64_t>, THash> Added_;
};
