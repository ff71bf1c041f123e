// The check and the refine on the maps of bench_whole_call, set against the
// call itself in the same program: the call, the check alone, the refine
// alone and check + refine, each on the map as the call leaves it, at
// 1024^2, 2048^2 and 4096^2, and check + refine on every shape of
// bench/maps/MapShapes.h. Each reports its peak heap use beyond the host's
// array, in bytes per pixel, as the counter heap_bytes_per_pixel. On a busy
// machine run with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true and read the "min" rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "bench/BenchSpiderMap.h"
#include "bench/maps/MapShapes.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

// Heap bytes in use and their peak since the last ResetPeak: every
// allocation of the program passes through the operators below.
std::atomic<int64_t> inUse{0}, peak{0};

void ResetPeak() { peak.store(inUse.load()); }

void* Allocate(size_t bytes) {
    // The size is kept in front of the block so that delete can count it.
    auto* block = static_cast<size_t*>(std::malloc(bytes + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = bytes;
    const int64_t now = inUse.fetch_add(static_cast<int64_t>(bytes)) + static_cast<int64_t>(bytes);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void Release(void* p) {
    if (p == nullptr) return;
    auto* block = reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    inUse.fetch_sub(static_cast<int64_t>(*block));
    std::free(block);
}

}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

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
// otherwise), restoring the map untimed before each run.
void TimeStage(benchmark::State& state, Stage stage, const std::vector<int32_t>& start, int32_t size) {
    std::vector<int32_t> pixels = start;
    PhaseMapRecord record = RecordOf(pixels, size, size);
    int32_t count = 0;
    (void)tsq_check_regions(&record, Step, nullptr, 0, &count);
    std::vector<TsqRegionReport> reports(static_cast<size_t>(count));
    int64_t peakBeyond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = start;
        ResetPeak();
        const int64_t before = inUse.load();
        state.ResumeTiming();
        if (!RunStage(stage, record, reports)) state.SkipWithError("a call failed");
        state.PauseTiming();
        peakBeyond = std::max(peakBeyond, peak.load() - before);
        state.ResumeTiming();
    }
    state.counters["regions"] = count;
    state.counters["heap_bytes_per_pixel"] =
        static_cast<double>(peakBeyond) / (static_cast<double>(size) * static_cast<double>(size));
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
