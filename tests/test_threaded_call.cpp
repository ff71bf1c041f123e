// The threaded call gives back what the exported call gives, bit for bit,
// on every kind of map and for every thread count; arguments it cannot take
// write nothing, and memory running out on any thread writes nothing either.
// CI also runs this program built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/CellMemory.h"
#include "synth/MapKind.h"
#include "synth/SpiderMap.h"
#include "testkit/HostRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

namespace {

struct Map {
    std::string name;
    int32_t width = 0, height = 0, step = 0;
    std::vector<int32_t> pixels;
};

Map FromCase(const std::string& name, const tsq::synth::Case& c) {
    return Map{name, c.width, c.height, c.step, c.scrambled};
}

Map Filled(const std::string& name, int32_t width, int32_t height, int32_t value) {
    return Map{name, width, height, 100, std::vector<int32_t>(static_cast<size_t>(width) * height, value)};
}

// A pixel in two of a checkerboard inside a disc: every valid pixel is a
// region of its own, and the first phase batches a great many of them.
Map Speckle(int32_t size) {
    Map map = Filled("speckle", size, size, TSQ_INVALID_PHASE);
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c) {
            const int32_t dx = 2 * c - size, dy = 2 * r - size;
            if ((r + c) % 2 == 0 && dx * dx + dy * dy < size * size)
                map.pixels[static_cast<size_t>(r) * size + c] = (r * 7 + c * 3) % 500 + ((r / 9 + c / 13) % 3) * 100;
        }
    return map;
}

std::vector<Map> Maps() {
    std::vector<Map> maps;
    for (tsq::synth::Kind kind : tsq::synth::AllKinds)
        for (uint64_t seed : {3u, 11u})
            maps.push_back(FromCase(std::string(tsq::synth::KindName(kind)) + " " + std::to_string(seed),
                                    tsq::synth::MakeKindCase(kind, seed)));
    tsq::synth::Parameters large;
    large.diameter = 1900;
    large.raggedFraction = 0.3;
    maps.push_back(FromCase("large ragged", tsq::synth::MakeCase(7, large)));
    maps.push_back(Filled("empty", 0, 0, 0));
    maps.push_back(Filled("no rows", 300, 0, 0));
    maps.push_back(Filled("one pixel", 1, 1, 42));
    maps.push_back(Filled("no data", 200, 150, TSQ_INVALID_PHASE));
    maps.push_back(Filled("other no-data codes", 160, 90, INT32_MAX));
    maps.push_back(Speckle(300));
    // A region the first phase moves past the output range: both calls refuse.
    Map far = FromCase("out of range", tsq::synth::MakeKindCase(tsq::synth::Kind::Standard, 5));
    for (size_t k = 0; k < far.pixels.size() / 2; ++k)
        if (far.pixels[k] < TSQ_INVALID_PHASE) far.pixels[k] = TSQ_OUTPUT_MAX;
    maps.push_back(far);
    return maps;
}

}  // namespace

TEST(ThreadedCall, GivesTheExportedCallsMapForEveryThreadCount) {
    for (const Map& map : Maps()) {
        std::vector<int32_t> alone = map.pixels;
        const PhaseMapRecord record = tsq::testkit::RecordOf(alone, map.width, map.height);
        const bool ok = tsq_connect_spider(&record, map.step);
        for (int32_t threads : {1, 2, 3, 8, 64}) {
            std::vector<int32_t> shared = map.pixels;
            const PhaseMapRecord threaded = tsq::testkit::RecordOf(shared, map.width, map.height);
            const int code = tsq_connect_spider_threaded(&threaded, map.step, threads);
            EXPECT_EQ(code, ok ? TSQ_REFINE_OK : TSQ_REFINE_OUT_OF_RANGE) << map.name << ", " << threads << " threads";
            EXPECT_TRUE(shared == alone) << map.name << ", " << threads << " threads";
        }
    }
}

TEST(ThreadedCall, ArgumentsItCannotTakeWriteNothing) {
    std::vector<int32_t> pixels(64 * 64, 7);
    const std::vector<int32_t> before = pixels;
    const PhaseMapRecord good = tsq::testkit::RecordOf(pixels, 64, 64);
    PhaseMapRecord negative = good;
    negative.height = -2;
    PhaseMapRecord noData = good;
    noData.data = nullptr;
    struct Refused {
        const char* what;
        const PhaseMapRecord* map;
        int32_t threads;
        int code;
    };
    const Refused cases[] = {
        {"no threads", &good, 0, TSQ_REFINE_BAD_SIZE},
        {"negative threads", &good, -3, TSQ_REFINE_BAD_SIZE},
        {"fewest threads", &good, INT32_MIN, TSQ_REFINE_BAD_SIZE},
        {"no record", nullptr, 4, TSQ_REFINE_NULL_ARGUMENT},
        {"negative height", &negative, 4, TSQ_REFINE_BAD_SIZE},
        {"no data with cells", &noData, 4, TSQ_REFINE_NULL_ARGUMENT},
    };
    for (const Refused& refused : cases) {
        EXPECT_EQ(tsq_connect_spider_threaded(refused.map, 100, refused.threads), refused.code) << refused.what;
        EXPECT_TRUE(pixels == before) << refused.what;
    }
    // Counts beyond any pool are taken as the most it starts.
    EXPECT_EQ(tsq_connect_spider_threaded(&good, 100, INT32_MAX), TSQ_REFINE_OK);
}

// Running out of memory at each allocation of a threaded call in turn, on
// whichever thread makes it: the global operator new (every container, every
// thread's start) and the core's cell memory (the matrices) fail at the k-th
// allocation while a count runs. The call either absorbs the failure (a
// thread not started) and gives the exported call's map, or says so and
// leaves the map as it was.
namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> made{0};
std::atomic<int64_t> failAt{0};

void* Allocate(size_t size) {
    if (counting.load() && ++made == failAt.load()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace Velmor::Metrology::Analysis::Core {
void* AllocateCellBlock(size_t bytes) { return Allocate(bytes); }
void FreeCellBlock(void* block) { std::free(block); }
}  // namespace Velmor::Metrology::Analysis::Core

TEST(ThreadedCall, RunningOutOfMemoryAnywhereLeavesTheMapOrJoinsIt) {
    // Large enough for every pass to run in bands on 4 threads.
    tsq::synth::Parameters small;
    small.diameter = 320;
    small.raggedFraction = 0.2;
    const tsq::synth::Case c = tsq::synth::MakeCase(5, small);
    std::vector<int32_t> alone = c.scrambled;
    const PhaseMapRecord record = tsq::testkit::RecordOf(alone, c.width, c.height);
    ASSERT_TRUE(tsq_connect_spider(&record, c.step));
    ASSERT_NE(alone, c.scrambled);
    int64_t refused = 0;
    for (int64_t k = 1;; ++k) {
        std::vector<int32_t> shared = c.scrambled;
        const PhaseMapRecord threaded = tsq::testkit::RecordOf(shared, c.width, c.height);
        made = 0;
        failAt = k;
        counting = true;
        const int code = tsq_connect_spider_threaded(&threaded, c.step, 4);
        counting = false;
        const bool reached = made.load() >= k;
        if (code == TSQ_REFINE_OK) {
            EXPECT_TRUE(shared == alone) << "allocation " << k;
        } else {
            ++refused;
            EXPECT_EQ(code, TSQ_REFINE_NO_MEMORY) << "allocation " << k;
            EXPECT_TRUE(shared == c.scrambled) << "allocation " << k;
        }
        if (!reached) break;
    }
    EXPECT_GT(refused, 0);
}
