/*
 * Shares out job indexes through one atomic counter, so each index goes to exactly one worker and
 * faster workers take more. A job that throws does not stop the rest.
 */
#include "tools/commands/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tsq::cli {

void RunOnWorkers(size_t jobs, size_t workers, const std::function<void(size_t)>& job) {
    const size_t workerCount = std::min(std::max<size_t>(workers, 1), jobs);
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;

    const auto work = [&] {
        for (size_t index = next++; index < jobs; index = next++) {
            try {
                job(index);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // The calling thread is one of the workers; if the system refuses a
    // thread, the batch just runs on fewer.
    std::vector<std::thread> helpers;
    // Reserved before any thread starts, so that adding one never reallocates; an exception that
    // destroyed a running, unjoined thread would end the program.
    helpers.reserve(workerCount);
    try {
        for (size_t i = 1; i < workerCount; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    // All helpers are joined by now, so failure is read without the lock.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tsq::cli
