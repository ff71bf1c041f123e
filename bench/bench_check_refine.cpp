// The check and the refine on the maps of bench_whole_call, set against the
// call itself in the same program: the call, the check alone, the refine
// alone and check + refine, each on the map as the call leaves it, at
// 1024^2, 2048^2 and 4096^2, and check + refine on every shape of
// bench/maps/MapShapes.h. Each reports how far its resident memory peaks
// beyond the host's array, in bytes per pixel, as peak_bytes_per_pixel
// (Linux). On a busy machine run with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true and read the "min" rows.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

// Resident memory, from /proc/self/status, in bytes; -1 when unreadable.
int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
    return -1;
}

// Resets the peak of resident memory to what is resident now; false where
// the kernel does not offer it.
bool ResetResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// How far resident memory rises while `run` runs, in a child process, so
// that nothing this program freed before and still holds hides new memory:
// there every block from 64 KiB up is mapped fresh and unmapped when freed.
// -1 when it cannot be measured.
template <class Run>
int64_t ResidentRise(Run run) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        mallopt(M_TRIM_THRESHOLD, 0);
        malloc_trim(0);
        int64_t rise = -1;
        if (ResetResidentPeak()) {
            const int64_t before = StatusBytes("VmRSS");
            run();
            const int64_t peak = StatusBytes("VmHWM");
            if (before >= 0 && peak >= before) rise = peak - before;
        }
        const ssize_t written = write(ends[1], &rise, sizeof rise);
        _exit(written == static_cast<ssize_t>(sizeof rise) ? 0 : 1);
    }
    close(ends[1]);
    int64_t rise = -1;
    if (child < 0 || read(ends[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
    close(ends[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return rise;
}

}  // namespace

namespace {

using tsq::bench::AtEachSize;
using tsq::testkit::RecordOf;
using tsq::bench::Step;

enum class Stage { Call, Check, Refine, CheckAndRefine };

// The map of `scrambled` as the call leaves it.
std::vector<int32_t> Connected(const std::vector<int32_t>& scrambled, int32_t size) {
    std::vector<int32_t> pixels = scrambled;
    const PhaseMapRecord record = RecordOf(pixels, size, size);
    (void)tsq_connect_spider(&record, Step);
    return pixels;
}

bool RunStage(Stage stage, PhaseMapRecord& record, std::vector<TsqRegionReport>& reports) {
    int32_t count = 0, moved = 0;
    switch (stage) {
        case Stage::Call:
            return tsq_connect_spider(&record, Step);
        case Stage::Check:
            return tsq_check_regions(&record, Step, reports.data(), static_cast<int32_t>(reports.size()), &count) ==
                   TSQ_REFINE_OK;
        case Stage::Refine:
            return tsq_refine_regions(&record, Step, &moved) == TSQ_REFINE_OK;
        case Stage::CheckAndRefine:
            return tsq_check_regions(&record, Step, reports.data(), static_cast<int32_t>(reports.size()), &count) ==
                       TSQ_REFINE_OK &&
                   tsq_refine_regions(&record, Step, &moved) == TSQ_REFINE_OK;
    }
    return false;
}

// Times `stage` on `start` (the call's input for Stage::Call, its output
// otherwise), restoring the map untimed before each run. One untimed run
// in a child first measures how far resident memory rises above what the
// host already holds (its map, the reports): every block the library
// touches, from operator new or from the core's own cell memory alike.
void TimeStage(benchmark::State& state, Stage stage, const std::vector<int32_t>& start, int32_t size) {
    std::vector<int32_t> pixels = start;
    PhaseMapRecord record = RecordOf(pixels, size, size);
    int32_t count = 0;
    (void)tsq_check_regions(&record, Step, nullptr, 0, &count);
    std::vector<TsqRegionReport> reports(static_cast<size_t>(count));
    const int64_t rise = ResidentRise([&] { (void)RunStage(stage, record, reports); });
    for (auto _ : state) {
        state.PauseTiming();
        pixels = start;
        state.ResumeTiming();
        if (!RunStage(stage, record, reports)) state.SkipWithError("a call failed");
    }
    state.counters["regions"] = count;
    if (rise >= 0)
        state.counters["peak_bytes_per_pixel"] =
            static_cast<double>(rise) / (static_cast<double>(size) * static_cast<double>(size));
}

const std::vector<int32_t>& SpiderMap(int32_t size) {
    static std::map<int32_t, std::vector<int32_t>> maps;
    auto found = maps.find(size);
    if (found == maps.end()) found = maps.emplace(size, tsq::bench::MakeSpiderMap(size)).first;
    return found->second;
}

const std::vector<int32_t>& ConnectedSpiderMap(int32_t size) {
    static std::map<int32_t, std::vector<int32_t>> maps;
    auto found = maps.find(size);
    if (found == maps.end()) found = maps.emplace(size, Connected(SpiderMap(size), size)).first;
    return found->second;
}

int32_t SizeOf(const benchmark::State& state) { return static_cast<int32_t>(state.range(0)); }

void BM_Call(benchmark::State& state) { TimeStage(state, Stage::Call, SpiderMap(SizeOf(state)), SizeOf(state)); }
void BM_Check(benchmark::State& state) {
    TimeStage(state, Stage::Check, ConnectedSpiderMap(SizeOf(state)), SizeOf(state));
}
void BM_Refine(benchmark::State& state) {
    TimeStage(state, Stage::Refine, ConnectedSpiderMap(SizeOf(state)), SizeOf(state));
}
void BM_CheckAndRefine(benchmark::State& state) {
    TimeStage(state, Stage::CheckAndRefine, ConnectedSpiderMap(SizeOf(state)), SizeOf(state));
}

void BM_CheckAndRefineShape(benchmark::State& state) {
    const auto shape = static_cast<tsq::bench::Shape>(state.range(0));
    const int32_t size = static_cast<int32_t>(state.range(1));
    state.SetLabel(tsq::bench::ShapeName(shape));
    TimeStage(state, Stage::CheckAndRefine, Connected(tsq::bench::MakeShape(shape, size), size), size);
}

void ShapesAt2048(benchmark::internal::Benchmark* run) {
    for (tsq::bench::Shape shape : tsq::bench::AllShapes) run->Args({static_cast<int64_t>(shape), 2048});
    run->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The fastest of the repetitions: what the code costs with the least
// interference from the rest of the machine.
void WithMinimum(benchmark::internal::Benchmark* run) {
    run->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void SpiderSizes(benchmark::internal::Benchmark* run) {
    AtEachSize(run);
    WithMinimum(run);
}

BENCHMARK(BM_Call)->Apply(SpiderSizes);
BENCHMARK(BM_Check)->Apply(SpiderSizes);
BENCHMARK(BM_Refine)->Apply(SpiderSizes);
BENCHMARK(BM_CheckAndRefine)->Apply(SpiderSizes);
BENCHMARK(BM_CheckAndRefineShape)->Apply(ShapesAt2048)->Apply(WithMinimum);

}  // namespace

BENCHMARK_MAIN();
