#include "jobs/workpool.h"

#include <system_error>

TWorkPool::TWorkPool(int workers) {
    for (int i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this, i] { Work(i); });
        } catch (const std::system_error &) {
            break; // as many as there are
        }
    }
}

TWorkPool::~TWorkPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void TWorkPool::Post(TTask task, bool urgent) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        (urgent ? urgent_ : tasks_).push_back(std::move(task));
    }
    ready_.notify_one();
}

void TWorkPool::Work(int worker) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        ready_.wait(guard, [&] { return ending_ || !urgent_.empty() || !tasks_.empty(); });
        std::deque<TTask> &queue = !urgent_.empty() ? urgent_ : tasks_;
        if (queue.empty()) return;
        TTask task = std::move(queue.front());
        queue.pop_front();
        guard.unlock();
        task(worker);
        task = nullptr;
        guard.lock();
    }
}
