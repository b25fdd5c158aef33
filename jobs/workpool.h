// The threads that work on the files of one run. Tasks run in the order they were posted (urgent ones before the
// others, in their own order), each on the first worker that is free; a task is told its worker's number (0 .. Size() - 1), so that it
// finds that worker's own state.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkPool {
public:
    using TTask = std::function<void(int worker)>;

    // Starts up to workers threads (fewer when the system gives fewer; Size() may then be 0).
    explicit TWorkPool(int workers);
    // Runs every task posted, then ends the threads.
    ~TWorkPool();
    TWorkPool(const TWorkPool &) = delete;
    TWorkPool &operator=(const TWorkPool &) = delete;

    int Size() const { return static_cast<int>(threads_.size()); }
    void Post(TTask task, bool urgent = false);

private:
    void Work(int worker);

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<TTask> urgent_, tasks_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};
