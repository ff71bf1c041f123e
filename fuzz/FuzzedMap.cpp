#include "fuzz/FuzzedMap.h"

#include <cstring>

#include "fuzz/SpiderMapRecipe.h"
#include "testkit/CallContract.h"
#include "tsq_spider.h"

namespace tsq::fuzz {
namespace {

// Pixels given one by one cost input bytes each; drawn maps are cheap at any
// size.
constexpr int32_t LargestRawSide = 96;
constexpr int32_t LargestDrawnSide = 512;
// A drawn map's sides: short ones, then the middle range, whose data
// extents give the check's neighbourhoods (a fixed share of the longer
// extent) a reach of 8 to 32 px, then large ones.
constexpr int32_t LargestShortSide = 48;
constexpr int32_t SmallestMiddleSide = 101;
constexpr int32_t LargestMiddleSide = 400;

// The steps a host is most likely to get wrong, then any value at all.
int32_t ChooseStep(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 9)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return int32_t{1} << 26;
        case 4: return INT32_MIN;
        case 5: return INT32_MAX;
        case 6: return -(int32_t{1} << 26);
        case 7: return bytes.ConsumeIntegralInRange<int32_t>(-4096, 4096);
        case 8: {
            const int32_t power = int32_t{1} << bytes.ConsumeIntegralInRange<int32_t>(0, 30);
            return bytes.ConsumeBool() ? -power : power;
        }
        default: return bytes.ConsumeIntegral<int32_t>();
    }
}

// Pixel by pixel: the eight no-data codes, the bounds of the output range,
// raw values, and runs and whole-step jumps that make regions worth joining.
void FillRawPixels(FuzzedDataProvider& bytes, int32_t width, int32_t step, std::vector<int32_t>& pixels) {
    static constexpr int32_t Bounds[] = {TSQ_OUTPUT_MIN, TSQ_OUTPUT_MAX, TSQ_OUTPUT_MAX + 1, TSQ_OUTPUT_MIN - 1,
                                         INT32_MIN,      INT32_MAX - 8,  0};
    int32_t previous = 0;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int32_t above = k >= static_cast<size_t>(width) ? pixels[k - static_cast<size_t>(width)] : previous;
        int32_t v = previous;
        switch (bytes.ConsumeIntegralInRange<int32_t>(0, 7)) {
            case 0: v = previous; break;
            case 1: v = TSQ_INVALID_PHASE + bytes.ConsumeIntegralInRange<int32_t>(0, 7); break;
            case 2: v = Bounds[bytes.ConsumeIntegralInRange<size_t>(0, sizeof Bounds / sizeof Bounds[0] - 1)]; break;
            case 3: v = bytes.ConsumeIntegral<int32_t>(); break;
            case 4: v = static_cast<int32_t>(previous + int64_t{bytes.ConsumeIntegral<int8_t>()}); break;
            case 5: v = TSQ_INVALID_PHASE; break;
            case 6: v = bytes.ConsumeIntegral<int8_t>(); break;
            default:
                v = Saturate(int64_t{above} + int64_t{step} * bytes.ConsumeIntegralInRange<int32_t>(-3, 3));
                break;
        }
        pixels[k] = v;
        if (!testkit::IsNoDataCode(v)) previous = v;
    }
}

// Steps a drawn map joins with: mostly a plausible count per wave, so that
// its regions stay in range and the deep paths run, else any step at all.
int32_t ChooseDrawnStep(FuzzedDataProvider& bytes) {
    if (bytes.ConsumeIntegralInRange<int32_t>(0, 3) == 3) return ChooseStep(bytes);
    const int32_t step = bytes.ConsumeIntegralInRange<int32_t>(1, 4096);
    return bytes.ConsumeBool() ? -step : step;
}

// The sides of a drawn map. Most inputs draw small maps, which take the
// check through all its stages in a few milliseconds under the sanitizers.
// A quarter have one side of 101 to 400 px, so that the data's extent, and
// with it the reach of the check's neighbourhoods, takes every fraction
// from 8 to 32 px; an eighth go on to 512. The other side is mostly short:
// one long side already gives fractional reaches, and maps long both ways
// cost tens of milliseconds an execution, so they come rarely. (Input bytes
// run out into the first choice of every range: a small map.)
int32_t ChooseLongSide(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 7)) {
        case 5:
        case 6: return bytes.ConsumeIntegralInRange<int32_t>(SmallestMiddleSide, LargestMiddleSide);
        case 7: return bytes.ConsumeIntegralInRange<int32_t>(LargestMiddleSide + 1, LargestDrawnSide);
        default: return bytes.ConsumeIntegralInRange<int32_t>(-4, SmallestMiddleSide - 1);
    }
}

int32_t ChooseShortSide(FuzzedDataProvider& bytes) {
    switch (bytes.ConsumeIntegralInRange<int32_t>(0, 15)) {
        case 12:
        case 13:
        case 14: return bytes.ConsumeIntegralInRange<int32_t>(LargestShortSide + 1, SmallestMiddleSide - 1);
        case 15: return ChooseLongSide(bytes);
        default: return bytes.ConsumeIntegralInRange<int32_t>(-4, LargestShortSide);
    }
}

}  // namespace

FuzzedMap ConsumeMap(FuzzedDataProvider& bytes) {
    FuzzedMap map;
    const bool drawn = bytes.ConsumeBool();
    if (drawn) {
        const int32_t longSide = ChooseLongSide(bytes), shortSide = ChooseShortSide(bytes);
        const bool wide = bytes.ConsumeBool();
        map.width = wide ? longSide : shortSide;
        map.height = wide ? shortSide : longSide;
        map.step = ChooseDrawnStep(bytes);
    } else {
        map.width = bytes.ConsumeIntegralInRange<int32_t>(-4, LargestRawSide);
        map.height = bytes.ConsumeIntegralInRange<int32_t>(-4, LargestRawSide);
        map.step = ChooseStep(bytes);
    }
    // On the heap with nothing past the end, so that a read or write beyond
    // it meets the address sanitizer's red zone.
    const bool empty = map.width <= 0 || map.height <= 0;
    map.pixels.assign(empty ? 1 : static_cast<size_t>(map.width) * static_cast<size_t>(map.height),
                      TSQ_INVALID_PHASE - 1);
    if (empty) return map;
    if (drawn)
        DrawSpiderMap(bytes, map.width, map.height, map.step, map.pixels);
    else
        FillRawPixels(bytes, map.width, map.step, map.pixels);
    return map;
}

PhaseMapRecord ConsumeRecord(FuzzedDataProvider& bytes, FuzzedMap& map) {
    PhaseMapRecord record;
    std::memset(&record, bytes.ConsumeIntegral<uint8_t>(), sizeof record);
    record.width = static_cast<int16_t>(map.width);
    record.height = static_cast<int16_t>(map.height);
    record.data = map.pixels.data();
    return record;
}

}  // namespace tsq::fuzz
