// A real (float64) frame through the companion library against the bare
// int32 call on the same frame, and the frame's passes one by one: the copy
// into the result, the scale, the counts, the call, the move back. Each run
// takes its turn with the others, so that load on the machine falls on all
// alike; each line is the median of its runs over the bare call's median.
//
//     bench_real_frame [size] [repetitions] [map.raw]
//
// map.raw, when given, is a size x size int32 map (native byte order) to
// use in place of the generated one, with steps of 1000 counts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "bench/BenchSpiderMap.h"
#include "Refine/RealMapScale.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

using namespace Velmor::Metrology::Analysis;

// Real values that are not whole numbers, as a float map in waves would be.
constexpr double UnitsPerCount = 1.0 / 1000.0;

struct Timed {
    std::string name;
    std::function<void()> run;
    std::vector<double> microseconds;
    long faults = 0;
};

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Median(std::vector<double> times) {
    std::nth_element(times.begin(), times.begin() + static_cast<ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t size = argc > 1 ? std::atoi(argv[1]) : 240;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 400;
    if (size < 16 || repetitions < 1) {
        std::fprintf(stderr, "usage: bench_real_frame [size >= 16] [repetitions >= 1]\n");
        return 2;
    }
    // A long-running host's allocator keeps the pages a frame freed for the
    // next, as Python's does; glibc's defaults would hand them back between
    // runs here, and every run would pay a page fault for each.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    const size_t cells = static_cast<size_t>(size) * size;
    std::vector<int32_t> map = tsq::bench::MakeSpiderMap(size);
    int32_t intStep = tsq::bench::Step;
    if (argc > 3) {
        std::FILE* file = std::fopen(argv[3], "rb");
        if (file == nullptr || std::fread(map.data(), sizeof(int32_t), cells, file) != cells) {
            std::fprintf(stderr, "cannot read %zu int32 values from %s\n", cells, argv[3]);
            return 2;
        }
        std::fclose(file);
        intStep = 1000;
    }
    const double step = intStep * UnitsPerCount;
    std::vector<double> given(cells);
    for (size_t i = 0; i < cells; ++i)
        given[i] = map[i] >= TSQ_INVALID_PHASE ? std::numeric_limits<double>::quiet_NaN() : map[i] * UnitsPerCount;

    // The buffers each pass works on, prepared once so that a pass alone is
    // timed.
    std::vector<int32_t> pixels(cells), counts(cells), sent(cells), joined(cells);
    std::vector<double> values(cells), moved(cells);
    PhaseMapRecord record{};
    record.width = record.height = static_cast<int16_t>(size);
    TsqRealScale scale{};
    double largest = 0.0;
    if (Refine::ChooseRealScale(given.data(), cells, step, scale, &largest) != TSQ_REFINE_OK) return 1;
    Refine::RealToCounts(given.data(), cells, scale, sent.data());
    joined = sent;
    record.data = joined.data();
    if (!tsq_connect_spider(&record, scale.step_counts)) return 1;

    int32_t result = 0;
    std::vector<Timed> passes = {
        {"bare int32 call (with its copy)",
         [&] {
             pixels = map;
             record.data = pixels.data();
             tsq_connect_spider(&record, intStep);
         },
         {}},
        // A float64 map stays float64 whatever float32 would hold, so its
        // callers do not ask.
        {"float64 frame, whole", [&] {
             tsq_connect_real_stack(given.data(), values.data(), nullptr, 1, size, size, step, 0, 1, &result, nullptr);
         }, {}},
        {"  scale", [&] { Refine::ChooseRealScale(given.data(), cells, step, scale, &largest); }, {}},
        {"  counts, and their copy as sent",
         [&] { Refine::RealToCounts(given.data(), cells, scale, counts.data(), pixels.data()); }, {}},
        {"  call on the counts",
         [&] {
             pixels = sent;
             record.data = pixels.data();
             tsq_connect_spider(&record, scale.step_counts);
         },
         {}},
        {"  move back, into the result",
         [&] {
             size_t pixel = 0;
             Refine::MoveRealInto(given.data(), moved.data(), sent.data(), joined.data(), cells, scale, step, largest,
                                  pixel, nullptr);
         },
         {}},
        {"  move back, in place (with a copy in)",
         [&] {
             std::copy(given.begin(), given.end(), moved.begin());
             size_t pixel = 0;
             bool float32Holds = true;
             Refine::MoveRealByWholeSteps(moved.data(), sent.data(), joined.data(), cells, scale, step, pixel,
                                          float32Holds);
         },
         {}},
    };
    for (int r = 0; r < repetitions; ++r)
        for (Timed& pass : passes) {
            const long faults = MinorFaults();
            const auto start = std::chrono::steady_clock::now();
            pass.run();
            pass.faults += MinorFaults() - faults;
            pass.microseconds.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    if (result != TSQ_REFINE_OK) return 1;
    const double bare = Median(passes[0].microseconds);
    std::printf("%d x %d, %d runs each, median\n", size, size, repetitions);
    for (const Timed& pass : passes) {
        const double median = Median(pass.microseconds);
        std::printf("%-42s %8.1f us  %5.3f x the bare call  %6.1f faults a run\n", pass.name.c_str(), median,
                    median / bare, static_cast<double>(pass.faults) / repetitions);
    }
    return 0;
}
