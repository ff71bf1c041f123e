/*
 * Runs the threaded connection call on private copies of a map, either to hash what it leaves in
 * the pixels or to time it. Timing goes round by round: one single call, one threaded call, then
 * one single call on each of several threads at once. The three series of times are reduced to
 * medians.
 */
#include "bench/ratios/ThreadedCall.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench/ratios/Checksums.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace tsq::ratios {
namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order survives. An even count averages the middle pair: {4,
// 1, 3, 2} gives 0.5 * (2 + 3) = 2.5. Needs at least one value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

uint64_t ThreadedHash(const std::vector<int32_t>& map, int32_t width, int32_t height, int32_t step, int32_t threads) {
    std::vector<int32_t> pixels = map;
    const PhaseMapRecord record = testkit::RecordOf(pixels, width, height);
    const bool ok = tsq_connect_spider_threaded(&record, step, threads) == TSQ_REFINE_OK;
    return HashResult(ok, pixels);
}

// `threads` and `repeats` must be at least 1: copies[0] is used in every round, and the medians
// need a sample.
SpeedUp MeasureSpeedUp(const std::vector<int32_t>& map, int32_t size, int32_t step, int32_t threads, int32_t repeats) {
    // Every call gets a fresh copy, made before its clock starts.
    std::vector<std::vector<int32_t>> copies(static_cast<size_t>(threads), map);
    // Overwrites elements in place without reallocating, so `record`, built once per round, still
    // fits copies[0] after the second refresh.
    const auto refresh = [&](size_t count) {
        for (size_t k = 0; k < count; ++k) std::copy(map.begin(), map.end(), copies[k].begin());
    };
    std::vector<double> single, threaded, independent;
    for (int32_t round = 0; round < repeats; ++round) {
        refresh(1);
        PhaseMapRecord record = testkit::RecordOf(copies[0], size, size);
        auto start = std::chrono::steady_clock::now();
        (void)tsq_connect_spider(&record, step);
        single.push_back(MillisecondsSince(start));

        refresh(1);
        start = std::chrono::steady_clock::now();
        (void)tsq_connect_spider_threaded(&record, step, threads);
        threaded.push_back(MillisecondsSince(start));

        refresh(static_cast<size_t>(threads));
        std::vector<std::thread> calls;
        // Thread start-up counts towards the independent time.
        start = std::chrono::steady_clock::now();
        // `t` is captured by value because the loop changes it while earlier threads run.
        for (int32_t t = 0; t < threads; ++t)
            calls.emplace_back([&, t] {
                const PhaseMapRecord own = testkit::RecordOf(copies[static_cast<size_t>(t)], size, size);
                (void)tsq_connect_spider(&own, step);
            });
        for (std::thread& call : calls) call.join();
        independent.push_back(MillisecondsSince(start));
    }
    return SpeedUp{Median(single), Median(threaded), Median(independent)};
}

}  // namespace tsq::ratios
