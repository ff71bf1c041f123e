#pragma once
// The threaded call of the companion library against the exported call: the
// same result, hashed as the checksums hash it, and its speed-up on a number
// of threads beside the speed-up that as many independent single calls get
// on the machine at the same time.
#include <cstdint>
#include <vector>

namespace tsq::ratios {

// The hash of tsq_connect_spider_threaded's result (OK as true) on a copy of
// `map` on `threads` threads, as HashResult hashes the exported call's.
uint64_t ThreadedHash(const std::vector<int32_t>& map, int32_t width, int32_t height, int32_t step, int32_t threads);

struct SpeedUp {
    double singleMs = 0.0;       // one exported call
    double threadedMs = 0.0;     // one threaded call on `threads` threads
    double independentMs = 0.0;  // `threads` exported calls at once, one per thread, until the last ends
    // threaded speed-up: single / threaded; independent: threads x single / independent
    double Threaded() const { return singleMs / threadedMs; }
    double Independent(int32_t threads) const { return threads * singleMs / independentMs; }
};

// Medians of `repeats` rounds; each round times the three in turn, so that
// load from elsewhere falls on all of them alike.
SpeedUp MeasureSpeedUp(const std::vector<int32_t>& map, int32_t size, int32_t step, int32_t threads, int32_t repeats);

}  // namespace tsq::ratios
