// Directory search over a tree of 200,001 files in 20,020 folders, side by side with `find DIR -type f`, on the
// local disk and on tmpfs, with a warm cache; and the memory the search keeps per file beyond the names themselves.
//
// The trees live for the whole run: $VLTRA_BENCH_TREE (local disk, default a fresh folder under /tmp) and
// $VLTRA_BENCH_TMPFS_TREE (default a fresh folder under /dev/shm, when that is tmpfs); a given folder is kept (and
// reused when it holds a finished tree), a fresh one is removed at exit. $VLTRA_BENCH_TREE_FOLDERS (default 20000, a
// multiple of 20) sets the number of folders of 10 files, so that a smoke run can use a tiny tree.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jobs/dirsearch.h"
#include "platform/beneath.h"
#include "platform/process.h"
#include "platform/volumes.h"
#include "platform/workers.h"

namespace {

int Folders() {
    const char *given = getenv("VLTRA_BENCH_TREE_FOLDERS");
    const int n = given && *given ? atoi(given) : 20000;
    return std::max(20, n - n % 20);
}
constexpr int FilesPerFolder = 10;

class TTree {
public:
    TTree(const char *variable, const std::string &parent) {
        const char *given = getenv(variable);
        if (given && *given) {
            root_ = given;
            keep_ = true;
        } else {
            std::string name = parent + "/vltra-bench-tree-XXXXXX";
            if (!mkdtemp(name.data())) return;
            root_ = name;
        }
        if (!std::filesystem::exists(root_ + "/done")) Build();
        platform::TVolume volume;
        fsType_ = platform::VolumeOfPath(root_, volume) ? volume.FsType : "?";
        defaultThreads_ = platform::DefaultSearchThreads();
    }
    ~TTree() {
        std::error_code ec;
        if (!keep_ && !root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    TTree(const TTree &) = delete;
    TTree &operator=(const TTree &) = delete;

    bool Usable() const { return !root_.empty(); }
    const std::string &Root() const { return root_; }
    const std::string &FsType() const { return fsType_; }
    int DefaultThreads() const { return defaultThreads_; }

private:
    void Build() {
        // 20 top folders, each with 1,000 subfolders of 10 files: 20,020 folders, 200,000 files (and "done").
        for (int top = 0; top < 20; ++top) {
            std::string t = root_ + "/group" + std::to_string(top);
            std::filesystem::create_directories(t);
            for (int sub = 0; sub < Folders() / 20; ++sub) {
                std::string d = t + "/folder" + std::to_string(sub);
                std::filesystem::create_directory(d);
                for (int f = 0; f < FilesPerFolder; ++f)
                    std::ofstream(d + "/file" + std::to_string(f) + ".txt") << f;
            }
        }
        std::ofstream(root_ + "/done") << "";
    }
    std::string root_;
    std::string fsType_;
    int defaultThreads_ = 1;
    bool keep_ = false;
};

TTree &DiskTree() {
    static TTree tree("VLTRA_BENCH_TREE", "/tmp");
    return tree;
}

TTree *MemoryTree() {
    static std::unique_ptr<TTree> tree;
    static bool made = false;
    if (!made) {
        made = true;
        platform::TVolume volume;
        const char *given = getenv("VLTRA_BENCH_TMPFS_TREE");
        if ((given && *given) || (platform::VolumeOfPath("/dev/shm", volume) && volume.FsType == "tmpfs"))
            tree = std::make_unique<TTree>("VLTRA_BENCH_TMPFS_TREE", "/dev/shm");
    }
    return tree && tree->Usable() ? tree.get() : nullptr;
}

void BM_DirSearch(benchmark::State &state) {
    const std::string root = DiskTree().Root();
    int64_t files = 0;
    double perFile = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        auto search = std::make_unique<TDirSearch>();
        bool ok = search->Search(root, 0, true);
        size_t after = mallinfo2().uordblks;
        if (!ok) state.SkipWithError("search failed");
        files = search->FileCount();
        // Name bytes: every file name and folder name once, as the stores hold them.
        size_t names = 0;
        for (int32_t i = 0; i < search->FileCount(); ++i)
            names += search->FileName(i).size();
        for (int32_t i = 0; i <= search->FolderCount(); ++i)
            names += search->FolderName(i).size();
        perFile = (static_cast<double>(after - before) - static_cast<double>(names)) / static_cast<double>(files);
        benchmark::DoNotOptimize(search);
    }
    state.counters["files"] = static_cast<double>(files);
    state.counters["bytes_per_file_beyond_names"] = perFile;
}
BENCHMARK(BM_DirSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindTypeF(benchmark::State &state) {
    const std::vector<std::string> find = {platform::FindProgram("find"), DiskTree().Root(), "-type", "f"};
    for (auto _ : state) {
        if (!platform::RunProgram(find)) state.SkipWithError("find failed");
    }
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The search and find side by side, run after run, the one that goes first changing each round (search, find, find,
// search, ...), so that neither a change in the machine's load nor the cache warmed by the other shows as a change of
// their ratio; one of each first, to warm the cache. Arguments: the tree (0 the
// local disk, 1 tmpfs) and the threads (0 the default for the tree's drive). Counters: the medians of 5 runs each,
// their ratio (the goal is at most 1) and the threads the search used.
void BM_SearchAgainstFind(benchmark::State &state) {
    TTree *tree = state.range(0) == 0 ? &DiskTree() : MemoryTree();
    if (!tree) {
        state.SkipWithError("no tmpfs at /dev/shm (set VLTRA_BENCH_TMPFS_TREE)");
        return;
    }
    const std::string root = tree->Root();
    TSearchOptions options;
    options.Threads = static_cast<int>(state.range(1));
    const int threads = options.Threads == 0 ? tree->DefaultThreads() : options.Threads;
    // No comma: scripts read the CSV line by splitting at commas.
    state.SetLabel(tree->FsType() + (options.Threads == 0 ? " (default threads)" : ""));
    const std::vector<std::string> find = {platform::FindProgram("find"), root, "-type", "f"};
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto timed = [](auto &&work) {
        auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    for (auto _ : state) {
        std::vector<double> search, found;
        for (int run = -1; run < 5; ++run) {
            auto runSearch = [&] {
                return timed([&] {
                    TDirSearch d;
                    if (!d.Search(root, 0, true, options)) state.SkipWithError("search failed");
                });
            };
            auto runFind = [&] {
                return timed([&] {
                    if (!platform::RunProgram(find)) state.SkipWithError("find failed");
                });
            };
            double s = 0, f = 0;
            if (run % 2 == 0) {
                s = runSearch();
                f = runFind();
            } else {
                f = runFind();
                s = runSearch();
            }
            if (run < 0) continue;
            search.push_back(s);
            found.push_back(f);
        }
        state.counters["search_ms"] = median(search);
        state.counters["find_ms"] = median(found);
        state.counters["ratio"] = median(search) / median(found);
        state.counters["threads"] = threads;
    }
}
BENCHMARK(BM_SearchAgainstFind)
    ->ArgNames({"tmpfs", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
