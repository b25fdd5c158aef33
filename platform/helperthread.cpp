/*
 * Gives each calling thread up to two long-lived helper threads, one per kind, created at the
 * first Start that needs them. Start puts the work in the helper's single slot and wakes it; Run
 * takes it out, runs it unlocked and clears Busy, which Join waits for. Lock guards Work, Busy and
 * Stopping, and Changed carries the signals in both directions.
 */
#include "platform/helperthread.h"

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {

struct THelper {
    std::mutex Lock;
    std::condition_variable Changed;
    std::function<void()> Work;
    bool Busy = false, Stopping = false;
    // The process that made the thread; a different getpid() later means a fork, after which the
    // thread does not exist here.
    pid_t Pid = getpid();
    std::thread Thread;

    void Run() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [&] { return Stopping || Work; });
            // Work still in the slot when Stopping is set is run first; the thread ends only once
            // the slot is empty.
            if (!Work) return;
            std::function<void()> work = std::move(Work);
            Work = nullptr;
            lock.unlock();
            work();
            // Destroys the captures before Busy falls, so nothing they hold outlives Join.
            work = nullptr;
            lock.lock();
            Busy = false;
            Changed.notify_all();
        }
    }
};

namespace {

// Helpers a fork left without their threads: never touched again (their locks may be held), kept reachable.
std::mutex forkedLock;
std::vector<THelper *> forked;

struct THelpers {
    std::array<std::unique_ptr<THelper>, 2> Of;
    ~THelpers() {
        for (std::unique_ptr<THelper> &helper : Of) {
            if (!helper || helper->Pid != getpid()) continue;
            {
                std::lock_guard<std::mutex> lock(helper->Lock);
                helper->Stopping = true;
            }
            helper->Changed.notify_all();
            helper->Thread.join();
        }
        for (std::unique_ptr<THelper> &helper : Of)
            if (helper && helper->Pid != getpid()) Forget(helper);
    }
    // Releases rather than deletes: destroying a std::thread that is still joinable would call
    // std::terminate.
    static void Forget(std::unique_ptr<THelper> &helper) {
        std::lock_guard<std::mutex> lock(forkedLock);
        forked.push_back(helper.release());
    }
};

thread_local THelpers helpers;

} // namespace

bool THelperTask::Start(THelperKind kind, std::function<void()> work) {
    Join();
    std::unique_ptr<THelper> &slot = helpers.Of[size_t(kind)];
    if (slot && slot->Pid != getpid()) THelpers::Forget(slot); // made before a fork: its thread is the parent's
    try {
        if (!slot) {
            auto made = std::make_unique<THelper>();
            // The raw pointer stays valid when made moves into slot, since only the owner changes.
            // If the thread cannot start, slot stays empty and a later Start tries again.
            made->Thread = std::thread([h = made.get()] { h->Run(); });
            slot = std::move(made);
        }
        std::unique_lock<std::mutex> lock(slot->Lock);
        if (slot->Busy) {
            lock.unlock();
            own_ = std::thread(std::move(work));
            return true;
        }
        slot->Work = std::move(work);
        slot->Busy = true;
        helper_ = slot.get();
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    helper_->Changed.notify_all();
    return true;
}

void THelperTask::Join() {
    if (helper_) {
        std::unique_lock<std::mutex> lock(helper_->Lock);
        helper_->Changed.wait(lock, [&] { return !helper_->Busy; });
        lock.unlock();
        helper_ = nullptr;
    }
    if (own_.joinable()) own_.join();
}

} // namespace platform
