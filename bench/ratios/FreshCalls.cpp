/*
 * Measures page faults and processor time of repeated calls in a child process. MeasureFreshCalls
 * starts the child and parses the one line of five numbers that RunFreshCallsChild prints, so the
 * two must agree on their order.
 */
#include "bench/ratios/FreshCalls.h"

#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bench/ratios/ChildOnMap.h"
#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace tsq::ratios {
namespace {

int64_t Microseconds(const timeval& time) { return int64_t{time.tv_sec} * 1000000 + time.tv_usec; }

}  // namespace

FreshCalls MeasureFreshCalls(const std::string& self, const std::vector<int32_t>& map, int32_t size, int32_t step,
                             int32_t calls) {
    FreshCalls measured;
    std::string printed;
    // The first call is left out of the figures, so fewer than two calls would leave none to
    // average and a division by zero below.
    calls = std::max(calls, 2);
    if (!RunChildOnMap(self, FreshCallsChildMode, map, size, step, {std::to_string(calls)}, printed))
        return measured;
    long long faults = 0, second = 0, most = 0, user = 0, kernel = 0;
    if (std::sscanf(printed.c_str(), "%lld %lld %lld %lld %lld", &faults, &second, &most, &user, &kernel) != 5)
        return measured;
    measured.ok = true;
    measured.calls = calls - 1;
    measured.faultsPerCall = static_cast<double>(faults) / measured.calls;
    measured.secondFaults = second;
    measured.mostLaterFaults = most;
    // Kernel 10 ms and user 190 ms give 0.05. Times too short to be counted sum to 0 and give a
    // share of 0.
    measured.kernelShare = user + kernel > 0 ? static_cast<double>(kernel) / static_cast<double>(user + kernel) : 0.0;
    return measured;
}

int RunFreshCallsChild(const char* file, int32_t size, int32_t step, int32_t calls) {
    std::vector<int32_t> map, pixels;
    if (!ReadChildMap(file, size, map)) return 1;
    pixels = map;
    int64_t faults = 0, second = 0, most = 0, user = 0, kernel = 0;
    for (int32_t call = 0; call < calls; ++call) {
        // The call leaves its result in this array, so each round starts by restoring the map. The
        // copy stays ahead of the first getrusage to keep its cost out of the figures.
        std::memcpy(pixels.data(), map.data(), map.size() * sizeof(int32_t));
        const PhaseMapRecord record = testkit::RecordOf(pixels, size, size);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        if (!tsq_connect_spider(&record, step)) return 1;
        getrusage(RUSAGE_SELF, &after);
        if (call == 0) continue;
        const int64_t taken = after.ru_minflt - before.ru_minflt;
        faults += taken;
        // With calls = 2 only this branch runs, and the most of the later calls stays 0.
        if (call == 1)
            second = taken;
        else
            most = std::max(most, taken);
        user += Microseconds(after.ru_utime) - Microseconds(before.ru_utime);
        kernel += Microseconds(after.ru_stime) - Microseconds(before.ru_stime);
    }
    std::printf("%" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", faults, second, most, user, kernel);
    return 0;
}

}  // namespace tsq::ratios
