#include "bench/ratios/CallTiming.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstddef>

#include "testkit/HostRecord.h"
#include "tsq_spider.h"

namespace tsq::ratios {
namespace {

// The fastest of repeated runs: the one that other work on the machine
// disturbed least, which a shared machine needs for ratios that hold from one
// run to the next. Repeats until a second has passed, at least 5 and at most
// 51 times; a run that takes longer than a second runs 3 times.
template <class Once>
double FastestMilliseconds(const Once& once) {
    std::vector<double> times;
    double total = 0.0;
    while (times.size() < 51) {
        const double ms = once();
        times.push_back(ms);
        total += ms;
        if ((times.size() >= 5 && total >= 1000.0) || (times.size() >= 3 && ms >= 1000.0)) break;
    }
    return *std::min_element(times.begin(), times.end());
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double FloorMilliseconds(const std::vector<int32_t>& map, int32_t size) {
    const size_t cells = static_cast<size_t>(size) * size;
    std::vector<double> values(cells, 0.0);
    std::vector<int32_t> back(cells, 0);
    const int32_t* in = map.data();
    double* mid = values.data();
    int32_t* out = back.data();
    return FastestMilliseconds([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t k = 0; k < cells; ++k)
            mid[k] = in[k] >= TSQ_INVALID_PHASE ? DBL_MAX : static_cast<double>(in[k]);
        for (size_t k = 0; k < cells; ++k)
            out[k] = mid[k] == DBL_MAX ? TSQ_INVALID_PHASE : static_cast<int32_t>(mid[k]);
        const double ms = MillisecondsSince(start);
        // Read back, so that the loops cannot be dropped.
        if (out[cells / 2] != in[cells / 2]) return -1.0;
        return ms;
    });
}

CallResult TimeCall(const std::vector<int32_t>& map, int32_t width, int32_t height, int32_t step) {
    CallResult result;
    std::vector<int32_t> pixels;
    result.milliseconds = FastestMilliseconds([&] {
        pixels = map;
        const PhaseMapRecord record = testkit::RecordOf(pixels, width, height);
        const auto start = std::chrono::steady_clock::now();
        result.ok = tsq_connect_spider(&record, step);
        return MillisecondsSince(start);
    });
    result.output = pixels;
    return result;
}

}  // namespace tsq::ratios
