#pragma once
// The map that the whole-call and second-phase benchmarks share, and the
// sizes they run it at, so that the passes of one can be set against the
// other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DataWindow2D.h"
#include "tsq_spider.h"
#include "synth/SpiderMap.h"

namespace tsq::bench {

constexpr int32_t Step = 1024;

// One standard synthetic case, the same at every size but for its scale: a
// circle of about 0.89 of the frame with a 24 % obscuration, four radial
// vanes, four dust holes, coma and spherical under a wave and noise of 0.01
// wave, its four regions scrambled by hundreds of steps. It is centred in a
// frame of size x size whose margin holds no data.
inline std::vector<int32_t> MakeSpiderMap(int32_t size) {
    tsq::synth::Parameters parameters;
    parameters.family = tsq::synth::Family::Standard;
    parameters.diameter = static_cast<int32_t>((size - 4) / 1.12);  // the frame is at most 1.12 D + 4
    parameters.step = Step;
    const tsq::synth::Case drawn = tsq::synth::MakeCase(24, parameters);
    std::vector<int32_t> map(static_cast<size_t>(size) * size, TSQ_INVALID_PHASE);
    const int32_t left = (size - drawn.width) / 2, top = (size - drawn.height) / 2;
    for (int32_t r = 0; r < drawn.height; ++r)
        std::copy_n(drawn.scrambled.begin() + static_cast<ptrdiff_t>(r) * drawn.width, drawn.width,
                    map.begin() + static_cast<ptrdiff_t>(top + r) * size + left);
    return map;
}

inline void AtEachSize(benchmark::internal::Benchmark* run) {
    run->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
}

using Velmor::Metrology::Analysis::Core::DataWindow2D;

inline void CopyCells(const DataWindow2D<double>& from, DataWindow2D<double>& to) {
    for (int32_t r = 0; r < from.Height; ++r) std::copy_n(from[r], from.Width, to[r]);
}

// Puts `saved`'s values back into `window` (same geometry), untimed.
inline void Restore(benchmark::State& state, const DataWindow2D<double>& saved, DataWindow2D<double>& window) {
    state.PauseTiming();
    CopyCells(saved, window);
    state.ResumeTiming();
}

}  // namespace tsq::bench
