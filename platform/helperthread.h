// Helper threads kept by the thread that gives them work: a file's read-ahead or write-behind takes the helper of its
// kind that the thread's last file had, instead of starting and ending a thread per file (two of them a file cost a
// run of many small files more than their work).
#pragma once

#include <functional>
#include <thread>

namespace platform {

enum class THelperKind { ReadAhead, WriteBehind };

// One piece of work on a helper, from Start until Join.
class THelperTask {
public:
    THelperTask() = default;
    ~THelperTask() { Join(); }
    THelperTask(const THelperTask &) = delete;
    THelperTask &operator=(const THelperTask &) = delete;

    // Runs work on the calling thread's helper of kind (on a thread of its own while that helper is busy). False
    // when no thread could be had: work is not run.
    bool Start(THelperKind kind, std::function<void()> work);
    // Waits until the work has ended.
    void Join();
    bool Joinable() const { return helper_ || own_.joinable(); }

private:
    struct THelper *helper_ = nullptr;
    std::thread own_;
};

} // namespace platform
