#pragma once
// The executor of the threaded call: a pool of threads for the length of one
// call. The calling thread takes tasks too; every thread is joined when the
// pool goes, before the call returns.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Executor.h"

namespace Velmor::Metrology::Analysis::Refine {

class ThreadPoolExecutor final : public Core::Executor {
public:
    // `threads` in all, the caller's counted; a thread the system will not
    // start leaves its share to the others, and the results stay the same.
    explicit ThreadPoolExecutor(int32_t threads);
    ~ThreadPoolExecutor() override;
    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    int32_t Concurrency() const override { return static_cast<int32_t>(workers_.size()) + 1; }
    // One Run at a time, from the thread that made the pool.
    void Run(int32_t count, const std::function<void(int32_t)>& task) const override;

private:
    void Work();
    // Takes tasks of the current job until none is left; the lock is held
    // on entry and on return.
    void TakeTasks(std::unique_lock<std::mutex>& lock) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable wake_, done_;
    // The current job: its tasks, how many were handed out, and how many
    // are still running or waiting.
    mutable const std::function<void(int32_t)>* task_ = nullptr;
    mutable int32_t count_ = 0, next_ = 0, unfinished_ = 0;
    mutable uint64_t job_ = 0;
    // job_ as last published, read without the lock by workers that wait a
    // moment for the next job before they sleep.
    mutable std::atomic<uint64_t> published_{0};
    mutable std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace Velmor::Metrology::Analysis::Refine
