// Calls on different maps may run at the same time: the library keeps no
// state between calls and shares none between them. Sixteen threads make 200
// calls each on maps of their own, and every result equals, bit for bit, the
// result of the same call made alone. CI also runs this program built with
// ThreadSanitizer, which sees any data the calls share.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "synth/SpiderMap.h"
#include "testkit/GeneratedCalls.h"

namespace {

constexpr int32_t Threads = 16;
constexpr int32_t CallsPerThread = 200;
// Each thread cycles through maps of its own, of both families and several
// sizes, so that the threads are at different stages of a call at any time.
constexpr int32_t MapsPerThread = 5;

struct Call {
    tsq::synth::Case map;
    tsq::testkit::CallResult alone;
};

std::vector<Call> MapsOfThread(int32_t thread) {
    std::vector<Call> calls;
    for (int32_t m = 0; m < MapsPerThread; ++m) {
        tsq::synth::Parameters p;
        p.family = m % 2 == 0 ? tsq::synth::Family::Standard : tsq::synth::Family::Hard;
        p.diameter = 40 + 12 * m;
        Call call{tsq::synth::MakeCase(static_cast<uint64_t>(1000 + thread * MapsPerThread + m), p), {}};
        call.alone = tsq::testkit::CallOn(call.map, call.map.scrambled);
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace

TEST(Threads, ConcurrentCallsGiveTheSerialResults) {
    std::vector<std::vector<Call>> maps;
    for (int32_t t = 0; t < Threads; ++t) maps.push_back(MapsOfThread(t));
    int32_t moved = 0;
    for (const auto& calls : maps)
        for (const Call& call : calls) moved += call.alone.map != call.map.scrambled ? 1 : 0;
    ASSERT_GT(moved, Threads) << "most calls must have work to do";

    // Each thread counts its own mismatches; the test reads them after join.
    std::vector<int32_t> mismatches(Threads, 0);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            const std::vector<Call>& calls = maps[static_cast<size_t>(t)];
            for (int32_t i = 0; i < CallsPerThread; ++i) {
                const Call& call = calls[static_cast<size_t>(i % MapsPerThread)];
                const tsq::testkit::CallResult result = tsq::testkit::CallOn(call.map, call.map.scrambled);
                if (result.ok != call.alone.ok || result.map != call.alone.map) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int32_t t = 0; t < Threads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}
