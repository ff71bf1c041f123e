#pragma once
// How the second phase sees a map: which regions its circle crosses, and
// which of them it reaches across a gap that it bridges. Rebuilt here from
// the connection's own steps, so that a miss can be put down to what the
// circle saw.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "synth/SpiderMap.h"

namespace tsq::accuracy {

struct SliceView {
    bool taken = false;         // the first phase, the preparation and the first slice all succeeded
    double centreColumn = 0.0;
    double centreRow = 0.0;
    double radius = 0.0;
    int32_t points = 0;
    int32_t gaps = 0;           // gaps between two different regions along the circle
    // The same count on a copy that was trimmed but not filled, on the
    // circle that copy gives: a difference means the fill closed a gap or
    // moved the circle.
    int32_t gapsWithoutFill = 0;
    std::vector<int32_t> pointsOn;      // per region: slice points that read its id
    // Per region: the slice points without data of the bridged gap whose far
    // side it is, -1 when it is the far side of none.
    std::vector<int32_t> bridgedGapWidth;
    std::vector<bool> beyondLastGap;    // the far side of the one gap left unbridged
};

// What the circle of the second phase crosses on `c`'s scrambled map after
// the first phase.
SliceView ViewSlice(const synth::Case& c);

// Why the full call can have missed region `k`, as a short label.
enum class MissCause { OffTheCircle, GapNotSeen, BridgedWrong, BeyondLastGap };
constexpr int32_t MissCauseCount = 4;
MissCause CauseOf(const SliceView& view, size_t k);
const char* CauseName(MissCause cause);

}  // namespace tsq::accuracy
