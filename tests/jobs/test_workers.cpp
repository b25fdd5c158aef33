// Runs on several workers: the same trees and reports as one worker gives, questions one at a time in the job's
// order, a full disk and a stop that leave no file half done, outputs made durable in batches before any source
// goes, and kills at every step of a run with batches and workers.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "jobfixtures.h"
#include "platform/beneath.h"
#include "platform/faults.h"
#include "testutil.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

namespace {

// Deterministic bytes that do not compress (a linear congruential generator), and text that does.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char &c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

std::string Text(size_t n, int seed) {
    std::string s;
    while (s.size() < n)
        s += "line " + std::to_string(seed) + " of a file that compresses well\n";
    s.resize(n);
    return s;
}

struct TFacts {
    std::string Content;
    int64_t Mtime = 0; // nanoseconds
    unsigned Mode = 0;
    bool operator==(const TFacts &) const = default;
};

// Every regular file below root, by its path relative to root.
std::map<std::string, TFacts> Snapshot(const std::string &root) {
    std::map<std::string, TFacts> files;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        lstat(e.path().c_str(), &st);
        files[fs::relative(e.path(), root).string()] =
            TFacts{ReadFile(e.path()), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   unsigned(st.st_mode & 07777)};
    }
    return files;
}

// A tree of folders with files of many sizes (a few long enough to be read ahead and written behind), an empty
// one, a read-only one and files that do not compress, with times of their own.
void MakeTree(const std::string &root) {
    int n = 0;
    for (const char *folder : {"a", "b/c", "d"}) {
        for (int i = 0; i < 9; ++i, ++n) {
            const std::string path = root + "/" + folder + "/f" + std::to_string(i);
            const size_t size = i == 4 ? 700000 : i == 7 ? 1100000 : size_t(100 + 997 * n);
            WriteFile(path, i % 3 == 0 ? Noise(size, n) : Text(size, n));
            struct timespec times[2] = {{1000000000 + n, 0}, {1100000000 + 1000 * n, 123456700}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }
    WriteFile(root + "/d/empty", "");
    chmod((root + "/a/f1").c_str(), 0444);
    chmod((root + "/b/c/f2").c_str(), 0640);
}

std::vector<std::string> Relative(std::vector<std::string> lines, const std::string &root) {
    for (std::string &line : lines)
        for (size_t at; (at = line.find(root)) != std::string::npos;)
            line.replace(at, root.size(), "<root>");
    return lines;
}

class Workers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRandomPool()); }
    void TearDown() override {
        platform::ClearFaults();
        platform::SetBeneathHook(nullptr);
    }
    // Runs mode over folders with workers and returns the job's report, its paths relative to root.
    std::vector<std::string> Run(TJobMode mode, int workers, const std::string &root, TVaultJob *&out,
                                 const std::vector<std::string> &folders) {
        settings.Workers = workers;
        job = std::make_unique<TVaultJob>(asker);
        const bool crypt = IsCryptMode(mode);
        EXPECT_EQ(job->Setup(mode, crypt ? Pw() : TSecureBytes{}, crypt ? KestrelPath() : "", "", &settings, {},
                             folders),
                  TSetupResult::Ready);
        job->Execute(callback);
        out = job.get();
        return Relative(job->Messages, root);
    }
    std::vector<std::string> Run(TJobMode mode, int workers, const std::string &root) {
        TVaultJob *ignored = nullptr;
        return Run(mode, workers, root, ignored, {root});
    }

    TSettings settings = DefaultTestSettings();
    TTestAsker asker;
    TTestCallback callback;
    std::unique_ptr<TVaultJob> job;
    TTempDir t;
};

} // namespace

// Encryption, decryption, wiping and slack clearing on 1, 2 and 8 workers: the same report, line for line, and the
// same decrypted tree (names, contents, times, modes); compression and its retry of incompressible files included.
TEST_F(Workers, SameTreesAndReportsOnOneTwoAndEightWorkers) {
    settings.LogAll = true;
    settings.CompressData = true;
    settings.WipingMethod = 1;
    TTempDir original;
    MakeTree(original.Path());
    const auto plain = Snapshot(original.Path());
    std::map<int, std::vector<std::vector<std::string>>> reports;
    std::optional<std::map<std::string, TFacts>> decrypted;
    for (int workers : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const std::string root = t / ("w" + std::to_string(workers));
        fs::copy(original.Path(), root, fs::copy_options::recursive);
        for (const auto &[rel, facts] : plain) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {facts.Mtime / 1000000000, facts.Mtime % 1000000000}};
            utimensat(AT_FDCWD, (root + "/" + rel).c_str(), times, 0);
            chmod((root + "/" + rel).c_str(), facts.Mode);
        }
        auto &r = reports[workers];
        r.push_back(Run(TJobMode::Deslack, workers, root));
        EXPECT_EQ(Snapshot(root), plain) << "slack clearing changes no file";
        r.push_back(Run(TJobMode::Encrypt, workers, root));
        for (const auto &[rel, facts] : Snapshot(root))
            EXPECT_EQ(rel.substr(rel.size() - 4), ".vta") << rel;
        r.push_back(Run(TJobMode::Decrypt, workers, root));
        const auto back = Snapshot(root);
        ASSERT_EQ(back.size(), plain.size());
        for (const auto &[rel, facts] : plain) {
            ASSERT_EQ(back.count(rel), 1u) << rel;
            EXPECT_EQ(back.at(rel).Content, facts.Content) << rel;
            EXPECT_EQ(back.at(rel).Mtime / 100, facts.Mtime / 100) << rel; // the format keeps 100 ns
        }
        if (!decrypted) decrypted = back;
        EXPECT_EQ(back, *decrypted) << "the same tree as one worker gives";
        r.push_back(Run(TJobMode::Wipe, workers, root));
        EXPECT_TRUE(Snapshot(root).empty());
        EXPECT_EQ(r, reports[1]);
    }
    // The reports say what happened: one line for each file, compression given up on the noise.
    const auto &encrypted = reports[1][1];
    EXPECT_EQ(encrypted.front(), "Encrypting...");
    EXPECT_EQ(std::count_if(encrypted.begin(), encrypted.end(),
                            [](const std::string &l) { return l.find(" - success") != std::string::npos; }),
              28);
    EXPECT_NE(std::find(encrypted.begin(), encrypted.end(), "<root>/a/f0 (100%) - success"), encrypted.end());
    EXPECT_EQ(reports[1][3].back(), "No errors occured.");
}

// Numbered names are given in the job's file order, whichever worker is done first.
TEST_F(Workers, NumberedNamesFollowTheJobsOrder) {
    for (int i = 0; i < 40; ++i)
        WriteFile(t / ("src/f" + std::to_string(100 + i)), i % 5 == 0 ? Noise(300000, i) : Text(50 + i, i));
    settings.LogAll = true;
    settings.Rename = true;
    settings.RandomRename = false;
    TVaultJob *run = nullptr;
    Run(TJobMode::Encrypt, 8, t.Path(), run, {t / "src"});
    std::vector<int> numbers;
    for (const std::string &line : run->Messages) {
        const size_t at = line.find(" , renamed to FILE(");
        if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 19)));
    }
    ASSERT_EQ(numbers.size(), 40u);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[0] + int(i));
    // The report is in the order of the search, and the names were drawn in it.
    settings.Rename = false;
    Run(TJobMode::Decrypt, 8, t.Path(), run, {t / "src"});
    EXPECT_EQ(ReadFile(t / "src/f100"), Noise(300000, 0));
    EXPECT_EQ(ReadFile(t / "src/f139"), Text(89, 39));
}

// An existing target asked about while other workers run: the questions come one at a time, from this thread and in
// the job's order; no file that had not started starts while one waits; All holds for the files after it.
TEST_F(Workers, QuestionsComeOneAtATimeInTheJobsOrder) {
    for (int i = 0; i < 30; ++i)
        WriteFile(t / ("src/f" + std::to_string(10 + i)), Text(20000 + 100 * i, i));
    for (int i : {15, 22, 30})
        WriteFile(t / ("out/f" + std::to_string(i) + ".vta"), "old");
    // The search lists a folder in the order the system gives; the job's order is the callback's.
    std::vector<std::string> started;
    std::mutex lock;
    std::set<std::string> startedBeforeQuestion, openedDuringQuestion;
    bool asking = false;
    callback.StopAt = [&](const TCallBackInfo &info) {
        EXPECT_FALSE(asking) << "no poll while a question waits";
        if (info.NewFile) started.push_back(info.FileName.substr(info.FileName.rfind('/') + 1));
        return false;
    };
    // Sources only: a file already at work goes on and opens its destination folder meanwhile.
    platform::SetBeneathHook([&](int, const std::string &path, uint64_t) {
        const std::string name = path.substr(path.rfind('/') + 1);
        std::lock_guard<std::mutex> guard(lock);
        if (asking && name.rfind('f', 0) == 0) openedDuringQuestion.insert(name);
    });
    const auto runner = std::this_thread::get_id();
    std::atomic<int> inside{0};
    std::vector<std::string> questions;
    asker.Rule = [&](const std::string &text, int style) {
        EXPECT_EQ(std::this_thread::get_id(), runner);
        EXPECT_EQ(++inside, 1);
        {
            std::lock_guard<std::mutex> guard(lock);
            asking = true;
            startedBeforeQuestion = std::set<std::string>(started.begin(), started.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the user thinks; the workers go on
        {
            std::lock_guard<std::mutex> guard(lock);
            asking = false;
        }
        --inside;
        questions.push_back(text.substr(text.rfind('/') + 1));
        EXPECT_EQ(style, AskYesNoAllCancel);
        return questions.size() == 1 ? AnswerNo : AnswerAll;
    };
    settings.Workers = 8;
    TVaultJob run(asker);
    ASSERT_EQ(run.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), t / "out", &settings, {}, {t / "src"}),
              TSetupResult::Ready);
    run.Execute(callback);
    for (const std::string &name : openedDuringQuestion)
        EXPECT_EQ(startedBeforeQuestion.count(name), 1u) << name << " started while a question waited";
    // The asked ones in the job's order: the first answered No, the second All, the third not asked at all.
    std::vector<std::string> expected;
    for (const std::string &name : started)
        if (name == "f15" || name == "f22" || name == "f30") expected.push_back(name + ".vta already exists.\r\nOverwrite it?");
    ASSERT_EQ(expected.size(), 3u);
    expected.pop_back();
    EXPECT_EQ(questions, expected);
    const std::string first = questions.front().substr(0, questions.front().find(".vta"));
    for (int i = 10; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        EXPECT_EQ(ReadFile(t / ("out/" + name + ".vta")) == "old", name == first) << name;
    }
    EXPECT_EQ(run.Errors, 1);
    EXPECT_FALSE(run.JobSettings.OverwriteWarnings);
}

// A full disk met by one file while the others run: asked once, in its place; No stops the run there (the files
// after it are not written, the ones before are), Yes after room was made goes on with every file.
TEST_F(Workers, AFullDiskIsAskedAboutOnceInItsPlace) {
    vtest::TTmpfsMount small(t / "small", "size=8m");
    if (!small.Mounted()) GTEST_SKIP() << small.Problem();
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back(t / ("src/f" + std::to_string(10 + i)));
        WriteFile(files.back(), i == 10 ? Noise(4 << 20, i) : Text(16384, i));
    }
    for (TAnswer answer : {AnswerNo, AnswerYes}) {
        SCOPED_TRACE(answer == AnswerNo ? "No" : "Yes");
        WriteFile(small.Path() + "/filler", std::string(5 << 20, 'x'));
        int asked = 0;
        asker.Rule = [&](const std::string &text, int) {
            EXPECT_EQ(text, "Out of disk space.\r\nDo you want to continue?");
            ++asked;
            if (answer == AnswerYes) fs::remove(small.Path() + "/filler");
            return answer;
        };
        settings.Workers = 8;
        TVaultJob run(asker);
        ASSERT_EQ(run.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), small.Path(), &settings, files, {}),
                  TSetupResult::Ready);
        run.Execute(callback);
        EXPECT_EQ(asked, 1);
        for (int i = 0; i < 30; ++i) {
            const bool written = answer == AnswerYes || i < 10;
            EXPECT_EQ(Exists(small.Path() + "/f" + std::to_string(10 + i) + ".vta"), written) << i;
            EXPECT_TRUE(Exists(files[size_t(i)])) << "a source with a destination stays";
        }
        for (const auto &e : fs::directory_iterator(small.Path()))
            EXPECT_EQ(e.path().filename().string().rfind("~!temp!~", 0), std::string::npos) << e.path();
        if (answer == AnswerNo) {
            EXPECT_TRUE(run.DiskFull);
            EXPECT_EQ(run.Messages[2], files[10] + " - disk full");
            EXPECT_EQ(run.Messages[3], "\r\nOperation stopped: disk full.");
        } else {
            EXPECT_EQ(run.Errors, 0);
        }
        for (const auto &e : fs::directory_iterator(small.Path()))
            fs::remove(e.path());
    }
}

// Stop in the middle of a run on 8 workers: every file is either encrypted, its source gone, or as it was, with no
// output; no working file is left; the report lists the files done.
TEST_F(Workers, StopOnEightWorkersLeavesNothingHalfDone) {
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 120; ++i) {
        const std::string path = t / ("src/d" + std::to_string(i / 30) + "/f" + std::to_string(i));
        contents[path] = i % 10 == 0 ? Noise(700000, i) : Text(3000 + 50 * i, i);
        WriteFile(path, contents[path]);
    }
    settings.LogAll = true;
    int64_t total = 0;
    for (const auto &[path, content] : contents)
        total += int64_t(content.size());
    bool stopped = false;
    callback.StopAt = [&](const TCallBackInfo &info) {
        if (stopped || info.DoneSize < total / 3) return false;
        return stopped = true;
    };
    asker.Rule = [](const std::string &text, int) {
        return text == "Do you really want to break?" ? AnswerYes : AnswerNo;
    };
    TVaultJob *run = nullptr;
    Run(TJobMode::Encrypt, 8, t.Path(), run, {t / "src"});
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(run->Stopped);
    EXPECT_EQ(run->Messages[run->Messages.size() - 3], "\r\nOperation terminated by user.");
    int done = 0, untouched = 0;
    TTestAsker quiet;
    for (const auto &[path, content] : contents) {
        if (Exists(path)) {
            EXPECT_EQ(ReadFile(path), content) << path;
            EXPECT_FALSE(Exists(path + ".vta")) << path;
            ++untouched;
            continue;
        }
        ++done;
        TVaultJob back(quiet);
        ASSERT_EQ(back.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), "", &settings, {path + ".vta"}, {}),
                  TSetupResult::Ready);
        back.Execute(callback);
        EXPECT_EQ(ReadFile(path), content) << path;
    }
    EXPECT_GT(done, 0);
    EXPECT_GT(untouched, 0);
    for (const auto &e : fs::recursive_directory_iterator(t / "src"))
        EXPECT_EQ(e.path().filename().string().rfind("~!temp!~", 0), std::string::npos) << e.path();
    // The file at whose end the stop was asked for is done but, as the runner always had it, not reported.
    const auto reported = std::count_if(run->Messages.begin(), run->Messages.end(),
                                        [](const std::string &l) { return l.find(" - success") != std::string::npos; });
    EXPECT_LE(reported, done);
    EXPECT_GE(reported, done - 1);
}

namespace {

// The modifying operations of a run, in their order, with what each one names when the hook is given a name.
class WorkersDurability : public Workers {
protected:
    std::vector<platform::TFaultOp> Record(TJobMode mode, int workers) {
        std::vector<platform::TFaultOp> ops;
        std::mutex lock;
        platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
            std::lock_guard<std::mutex> guard(lock);
            ops.push_back(op);
            return 0;
        });
        TVaultJob *run = nullptr;
        Run(mode, workers, t.Path(), run, {t / "src"});
        platform::ClearFaults();
        return ops;
    }
    void Files(int n) {
        for (int i = 0; i < n; ++i)
            WriteFile(t / ("src/f" + std::to_string(i)), Text(5000 + i, i));
    }
};

} // namespace

// The outputs of a batch are synced together, and only then do their sources go: one sync, not one per file.
TEST_F(WorkersDurability, OutputsOfABatchAreSyncedBeforeAnySourceGoes) {
    using platform::TFaultOp;
    for (TJobMode mode : {TJobMode::Encrypt, TJobMode::Decrypt}) {
        if (mode == TJobMode::Encrypt) Files(6);
        const auto ops = Record(mode, 1);
        const auto firstDelete = std::find(ops.begin(), ops.end(), TFaultOp::Delete);
        ASSERT_NE(firstDelete, ops.end());
        EXPECT_EQ(std::count(ops.begin(), firstDelete, TFaultOp::Link), 6) << "every output named first";
        const auto lastLink = std::find(std::make_reverse_iterator(firstDelete), ops.rend(), TFaultOp::Link);
        EXPECT_NE(std::find(lastLink.base(), firstDelete, TFaultOp::Sync), firstDelete);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), TFaultOp::Delete), 6);
        EXPECT_LE(std::count(ops.begin(), ops.end(), TFaultOp::Sync), 2) << "the outputs' sync and the removals'";
    }
    EXPECT_EQ(ReadFile(t / "src/f5"), Text(5005, 5));
}

// The batch's sync fails: no source of the batch goes, each is reported kept beside its output.
TEST_F(WorkersDurability, AFailedSyncKeepsEverySourceOfTheBatch) {
    Files(6);
    platform::SetFaultHook([](platform::TFaultOp op, uint64_t, uint64_t) { return op == platform::TFaultOp::Sync ? EIO : 0; });
    TVaultJob *run = nullptr;
    Run(TJobMode::Encrypt, 4, t.Path(), run, {t / "src"});
    platform::ClearFaults();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ReadFile(t / ("src/f" + std::to_string(i))), Text(5000 + i, i));
        EXPECT_TRUE(Exists(t / ("src/f" + std::to_string(i) + ".vta")));
    }
    EXPECT_EQ(run->Errors, 6);
    EXPECT_EQ(run->Tally.SourcesKept, 6);
    EXPECT_NE(run->Messages[2].find("; encrypted to f"), std::string::npos) << run->Messages[2];
}

// A source written to after its output was named, while the batch waited, is kept beside the output.
TEST_F(WorkersDurability, ASourceWrittenToWhileItsBatchWaitsIsKept) {
    Files(6);
    bool changed = false;
    platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
        if (op == platform::TFaultOp::Sync && !changed) {
            changed = true;
            std::ofstream(t / "src/f3", std::ios::app) << " and more";
        }
        return 0;
    });
    TVaultJob *run = nullptr;
    Run(TJobMode::Encrypt, 1, t.Path(), run, {t / "src"});
    platform::ClearFaults();
    ASSERT_TRUE(changed);
    EXPECT_EQ(ReadFile(t / "src/f3"), Text(5003, 3) + " and more");
    EXPECT_TRUE(Exists(t / "src/f3.vta"));
    for (int i : {0, 1, 2, 4, 5})
        EXPECT_FALSE(Exists(t / ("src/f" + std::to_string(i)))) << i;
    ASSERT_EQ(run->FailedLines.size(), 1u);
    EXPECT_NE(run->Messages[run->FailedLines[0]].find(t / "src/f3 - "), std::string::npos);
    EXPECT_EQ(run->Tally.SourcesKept, 1);
}

// An output that takes its source's own name replaces the source by a rename: its data reach the disk before that,
// file by file, though the names are synced with the batch.
TEST_F(WorkersDurability, AnOutputUnderItsSourcesNameIsSyncedBeforeItsRename) {
    using platform::TFaultOp;
    Files(5);
    settings.AddExtensions = false;
    settings.OverwriteWarnings = false;
    const auto ops = Record(TJobMode::Encrypt, 1);
    int renames = 0;
    for (auto op = ops.begin(); op != ops.end(); ++op) {
        if (*op != TFaultOp::Rename && *op != TFaultOp::Link) continue;
        ++renames;
        const auto lastWrite = std::find(std::make_reverse_iterator(op), ops.rend(), TFaultOp::Write);
        EXPECT_NE(std::find(lastWrite.base(), op, TFaultOp::Sync), op) << "naming " << renames;
    }
    EXPECT_GE(renames, 5);
    EXPECT_EQ(ReadFile(t / "src/f4").substr(0, 4), std::string("\x24\x08\x19\x92", 4)) << "encrypted in place";
}

namespace {

// A child that runs a job and dies before its (n+1)th modifying operation; true when it finished instead.
bool RunKilledAt(uint64_t n, const std::function<void()> &work) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        platform::SetFaultHook(
            [n](platform::TFaultOp, uint64_t index, uint64_t) { return index == n ? platform::FaultKill : 0; });
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Killed before every modifying operation in turn, a run with batches on one worker and on four: every file's data
// stay whole under its own name or under its output's, which decrypts to them.
TEST_F(Workers, AKillAtEveryStepLosesNoFile) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "threads after fork are the thread sanitizer's to refuse";
#endif
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 6; ++i)
        contents["f" + std::to_string(i)] = i == 2 ? Noise(16 * 32768, i) : Text(2000 + 700 * i, i);
    for (const auto &[workers, wipe] : {std::pair{1, 1}, std::pair{4, 0}}) {
        {
            uint64_t n = 0;
            for (bool finished = false; !finished; ++n) {
                SCOPED_TRACE(testing::Message()
                             << workers << " workers, wipe " << wipe << ", killed before operation " << n);
                TTempDir dir;
                for (const auto &[name, content] : contents)
                    WriteFile(dir / ("src/" + name), content);
                finished = RunKilledAt(n, [&] {
                    TSettings s = settings;
                    s.Workers = workers;
                    s.WipeOriginalData = wipe != 0;
                    s.WipingMethod = wipe;
                    TTestAsker a;
                    TTestCallback c;
                    TVaultJob run(a);
                    if (run.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &s, {}, {dir / "src"}) ==
                        TSetupResult::Ready)
                        run.Execute(c);
                });
                for (const auto &[name, content] : contents) {
                    const std::string plain = dir / ("src/" + name);
                    if (Exists(plain) && ReadFile(plain) == content) continue;
                    // Otherwise the output holds them: decrypted elsewhere.
                    ASSERT_TRUE(Exists(plain + ".vta")) << name;
                    TTempDir out;
                    TTestAsker a;
                    TVaultJob back(a);
                    TSettings s = settings;
                    ASSERT_EQ(back.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), out.Path(), &s, {plain + ".vta"}, {}),
                              TSetupResult::Ready);
                    back.Execute(callback);
                    EXPECT_EQ(ReadFile(out / name), content) << name;
                }
                ASSERT_LT(n, 2000u);
            }
            EXPECT_GT(n, 30u) << "the kills hit many moments";
        }
    }
}
