// Directory search over a tree of 200,001 files in 20,020 folders, side by side with `find DIR -type f` (median of
// 5 runs each), and the memory the search keeps per file beyond the names themselves. $VLTRA_BENCH_TREE_FOLDERS
// (default 20000, a multiple of 20) sets the number of folders of 10 files, so that a smoke run can use a tiny tree.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/dirsearch.h"

namespace {

constexpr int FilesPerFolder = 10;

int Folders() {
    const char *given = getenv("VLTRA_BENCH_TREE_FOLDERS");
    const int n = given && *given ? atoi(given) : 20000;
    return std::max(20, n - n % 20);
}

// The tree lives for the whole run: $VLTRA_BENCH_TREE when set (and kept), else a fresh folder under /tmp that is
// removed at exit.
class TTree {
public:
    TTree() {
        const char *given = getenv("VLTRA_BENCH_TREE");
        if (given && *given) {
            root_ = given;
            keep_ = true;
        } else {
            char name[] = "/tmp/vltra-bench-tree-XXXXXX";
            root_ = mkdtemp(name);
        }
        if (!std::filesystem::exists(root_ + "/done")) Build();
    }
    ~TTree() {
        std::error_code ec;
        if (!keep_) std::filesystem::remove_all(root_, ec);
    }
    const std::string &Root() const { return root_; }
    size_t NameBytes() const { return nameBytes_; }

private:
    void Build() {
        // 20 top folders, each with 1,000 subfolders of 10 files: 20,020 folders, 200,000 files.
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
    bool keep_ = false;
    size_t nameBytes_ = 0;
};

TTree &Tree() {
    static TTree tree;
    return tree;
}

void BM_DirSearch(benchmark::State &state) {
    const std::string root = Tree().Root();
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
    const std::string command = "find '" + Tree().Root() + "' -type f > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// The two side by side, run after run, the one that goes first changing each round (search, find, find, search,
// ...), so that neither a change in the machine's load between the two series above nor the cache warmed by the
// other shows as a change of their ratio. Counters: the medians of 5 runs each and their ratio.
void BM_SearchAgainstFind(benchmark::State &state) {
    const std::string root = Tree().Root();
    const std::string command = "find '" + root + "' -type f > /dev/null";
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) {
        std::vector<double> search, find;
        auto runSearch = [&] {
            auto t0 = std::chrono::steady_clock::now();
            TDirSearch s;
            if (!s.Search(root, 0, true)) state.SkipWithError("search failed");
            search.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        };
        auto runFind = [&] {
            auto t0 = std::chrono::steady_clock::now();
            if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
            find.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        };
        for (int run = 0; run < 5; ++run) {
            if (run % 2 == 0) {
                runSearch();
                runFind();
            } else {
                runFind();
                runSearch();
            }
        }
        state.counters["search_ms"] = median(search);
        state.counters["find_ms"] = median(find);
        state.counters["ratio"] = median(search) / median(find);
    }
}
BENCHMARK(BM_SearchAgainstFind)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
