// Listing a folder of 200,000 files with attributes, sizes and times: ListFolder against std::filesystem's
// directory_iterator asked for the same facts (the peer every C++ program has).
#include "platform/dirlist.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace {

// Times two ways of listing one large folder and collecting the same facts about each entry.
// BigFolder builds the folder on first use and registers its removal at exit; both benchmarks
// fetch it before their timed loops, so creation is not measured. Each iteration fills a new
// vector and checks the entry count.
constexpr int FileCount = 200000;

// remove handles files as well as empty folders. A nonzero return would stop the nftw walk.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// Kept in plain storage: the exit handler runs after the static string below is gone.
char FolderForCleanup[64];

// The folder is made once for all benchmarks and removed at exit.
const std::string &BigFolder() {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/vltra-bench-list-XXXXXX";
        std::string path = mkdtemp(tmpl);
        for (int i = 0; i < FileCount; ++i) {
            std::string name = path + "/file" + std::to_string(i) + ".txt";
            int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            // A file that could not be created is passed over here and shows up later as a wrong
            // entry count.
            if (fd >= 0) {
                // Files 0, 3, 6 and so on get 4 bytes, the others stay empty, so the listing sees
                // two different sizes.
                if (i % 3 == 0) (void)!write(fd, "data", 4);
                close(fd);
            }
        }
        snprintf(FolderForCleanup, sizeof FolderForCleanup, "%s", path.c_str());
        // FTW_DEPTH visits the contents before the folder itself, which must be empty to be
        // removed. FTW_PHYS keeps the walk from following symbolic links.
        std::atexit([] { nftw(FolderForCleanup, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
        return path;
    }();
    return folder;
}

void BM_ListFolder(benchmark::State &state) {
    const std::string &folder = BigFolder();
    for (auto _ : state) {
        std::vector<platform::TDirEntry> entries;
        // Reserving up front, in both benchmarks, keeps growth of the vector out of the
        // comparison.
        entries.reserve(FileCount);
        platform::ListFolder(folder, entries);
        benchmark::DoNotOptimize(entries.data());
        if (entries.size() != FileCount) state.SkipWithError("wrong entry count");
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void BM_StdFilesystemPeer(benchmark::State &state) {
    namespace fs = std::filesystem;
    const std::string &folder = BigFolder();
    for (auto _ : state) {
        struct TEntry {
            std::string Name;
            uint64_t Size;
            bool IsFolder, IsLink;
            fs::perms Perms;
            fs::file_time_type Time;
        };
        std::vector<TEntry> entries;
        entries.reserve(FileCount);
        for (const auto &e : fs::directory_iterator(folder)) {
            // symlink_status describes a link itself rather than its target; otherwise IsLink
            // could not become true.
            fs::file_status st = e.symlink_status();
            bool regular = fs::is_regular_file(st);
            // file_size is asked just for regular files, because it reports an error for a folder.
            entries.push_back({e.path().filename().string(), regular ? e.file_size() : 0, fs::is_directory(st),
                               fs::is_symlink(st), st.permissions(), e.last_write_time()});
        }
        benchmark::DoNotOptimize(entries.data());
        if (entries.size() != FileCount) state.SkipWithError("wrong entry count");
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
}

} // namespace

// Both sides run exactly five iterations, whatever their speed.
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StdFilesystemPeer)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
