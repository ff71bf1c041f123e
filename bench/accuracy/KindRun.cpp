/*
 * Spreads the maps over worker threads that draw job numbers from a shared counter, then adds up
 * the stored outcomes on the calling thread. A job number fixes both the kind and the seed, and
 * each job writes only its own slot, so the outcomes need no lock; the mutex only guards the
 * progress line.
 */
#include "bench/accuracy/KindRun.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tsq::accuracy {
namespace {

// A line every twentieth of the run, rewritten in place on a terminal.
class Progress {
public:
    explicit Progress(int64_t total) : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}

    void Done() {
        const int64_t done = ++done_;
        // The floor of 1 keeps the divisor from being 0 in runs of fewer than 20 maps. With 200
        // maps a line comes at every tenth, and the last map is always reported.
        if (!terminal_ && done != total_ && done % std::max<int64_t>(1, total_ / 20) != 0) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "%s%lld/%lld maps, %.0f s%s", terminal_ ? "\r" : "", static_cast<long long>(done),
                     static_cast<long long>(total_), seconds, terminal_ && done < total_ ? "" : "\n");
        std::fflush(stderr);
    }

private:
    int64_t total_;
    bool terminal_;
    std::atomic<int64_t> done_{0};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

std::vector<KindTally> RunKinds(const std::vector<synth::Kind>& kinds, int32_t cases, uint64_t firstSeed,
                                int32_t threads) {
    // One pool over the maps of every kind, so that no thread idles while
    // another finishes a kind of large maps.
    const int64_t total = static_cast<int64_t>(kinds.size()) * cases;
    std::vector<MapOutcome> outcomes(static_cast<size_t>(total));
    std::atomic<int64_t> next{0};
    Progress progress(total);
    auto work = [&] {
        // The atomic increment hands each number to one thread only, and a thread stops at its
        // first number past the end.
        for (int64_t job = next++; job < total; job = next++) {
            // With 100 cases per kind, job 250 is kind 2 at firstSeed + 50.
            const synth::Kind kind = kinds[static_cast<size_t>(job / cases)];
            outcomes[static_cast<size_t>(job)] = Evaluate(kind, firstSeed + static_cast<uint64_t>(job % cases));
            progress.Done();
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: 4 threads means 3 started here, and 1 or
    // less runs everything on the caller.
    for (int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The outcomes may be read only after every worker has ended.
    for (std::thread& thread : pool) thread.join();

    std::vector<KindTally> tallies(kinds.size());
    for (int64_t job = 0; job < total; ++job) tallies[static_cast<size_t>(job / cases)].Add(outcomes[static_cast<size_t>(job)]);
    return tallies;
}

}  // namespace tsq::accuracy
