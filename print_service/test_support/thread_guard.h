// Threads in tests that end however the test ends: a failed ASSERT returns from the
// test at once, and a thread still running then would hang the binary (a waiting
// worker) or abort it (a joinable std::thread, a running QThread destroyed).
#pragma once

#include "wait_for.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace cookhub::test {

// Runs `end` when the scope is left, whichever way.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> end) : end_(std::move(end)) {}
    ~ScopeExit() {
        if (end_)
            end_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    std::function<void()> end_;
};

// A std::thread that is told to stop (`stop`) and joined when the guard goes.
class JoinGuard {
  public:
    JoinGuard(std::thread& thread, std::function<void()> stop)
        : thread_(thread), stop_(std::move(stop)) {}
    ~JoinGuard() {
        if (stop_)
            stop_();
        if (thread_.joinable())
            thread_.join();
    }
    JoinGuard(const JoinGuard&) = delete;
    JoinGuard& operator=(const JoinGuard&) = delete;

  private:
    std::thread& thread_;
    std::function<void()> stop_;
};

// Waits for a QThread that was told to stop; one that does not end in time is let go
// (reported as a leak at exit) instead of aborting the binary in its destructor.
template <class Thread>
void endThread(std::unique_ptr<Thread>& thread, int milliseconds = 30000) {
    if (thread && thread->isRunning() && !thread->wait(milliseconds))
        (void)thread.release();
    thread.reset();
}

// The engine tests' wait: true once `done` holds, within `milliseconds`.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    return test_support::waitFor(done, std::chrono::milliseconds(milliseconds));
}

// A place where one thread stops until the test opens it; every wait has a limit,
// so a test that never opens it fails instead of hanging.
class Gate {
  public:
    // Called by the held thread: records the arrival and waits until open.
    void arriveAndWait(int milliseconds = 30000) {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return open_; });
    }
    // Called by the test: true once a thread has arrived.
    bool waitArrived(int milliseconds = 30000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return arrived_; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    // Standard ones, which the thread sanitizer sees (Qt's are not built with it).
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

}  // namespace cookhub::test
