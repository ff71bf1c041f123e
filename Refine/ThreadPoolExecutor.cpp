#include "Refine/ThreadPoolExecutor.h"

#include <thread>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// How many times a worker yields, looking for the next job, before it sleeps.
constexpr int32_t SpinLooks = 200;

}  // namespace

ThreadPoolExecutor::ThreadPoolExecutor(int32_t threads) {
    const int32_t helpers = threads > 1 ? threads - 1 : 0;
    workers_.reserve(static_cast<size_t>(helpers));
    for (int32_t k = 0; k < helpers; ++k) {
        // The system may refuse a thread, or the memory for one.
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (...) {
            break;
        }
    }
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPoolExecutor::TakeTasks(std::unique_lock<std::mutex>& lock) const {
    while (next_ < count_) {
        const int32_t k = next_++;
        // Once a task has thrown, the rest are counted off unrun.
        const bool skip = failure_ != nullptr;
        lock.unlock();
        std::exception_ptr thrown;
        if (!skip) {
            try {
                (*task_)(k);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        lock.lock();
        if (thrown && !failure_) failure_ = thrown;
        if (--unfinished_ == 0) done_.notify_all();
    }
}

void ThreadPoolExecutor::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
        // The passes of a call follow one another within microseconds: a
        // worker that looks for the next job a while before it sleeps takes
        // it without waiting to be woken, which on a busy machine can cost
        // more than the job.
        lock.unlock();
        for (int32_t look = 0; look < SpinLooks && published_.load(std::memory_order_acquire) == seen; ++look)
            std::this_thread::yield();
        lock.lock();
        wake_.wait(lock, [&] { return stopping_ || (job_ != seen && next_ < count_); });
        if (stopping_) return;
        seen = job_;
        TakeTasks(lock);
    }
}

void ThreadPoolExecutor::Run(int32_t count, const std::function<void(int32_t)>& task) const {
    if (count <= 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    failure_ = nullptr;
    published_.store(++job_, std::memory_order_release);
    if (!workers_.empty() && count > 1) {
        lock.unlock();
        wake_.notify_all();
        lock.lock();
    }
    TakeTasks(lock);
    done_.wait(lock, [&] { return unfinished_ == 0; });
    task_ = nullptr;
    count_ = 0;
    next_ = 0;
    const std::exception_ptr failure = failure_;
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Velmor::Metrology::Analysis::Refine
