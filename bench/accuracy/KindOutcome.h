#pragma once
// One map of one kind through every method the per-kind table compares: the
// call, the check on its result, the refine and the check after it, and the
// two joint Zernike fits. Judged region by region against the truth, each
// region's whole step set against the reference region's: the region of
// most pixels, the first of them on a tie. The check measures from a level
// of its own choosing (the largest region's unless sure regions of more
// pixels sit elsewhere), so its claims are compared with the truth through
// the reference as well: what it says of a region less what it says of the
// reference.
#include <cstdint>
#include <vector>

#include "synth/MapKind.h"
#include "synth/SpiderMap.h"

namespace tsq::accuracy {

struct RegionOutcome {
    int64_t pixels = 0;
    bool reference = false;
    // At the reference's whole step after each method.
    bool rightAfterCall = false;
    bool rightAfterRefine = false;
    bool rightAfterFit15 = false;
    bool rightAfterFit45 = false;
    // How many whole steps the call left it off the reference, from the
    // truth; synth::Score::NotWholeSteps when its pixels disagree.
    int64_t stepsOffAfterCall = 0;
    // The same after the refine, which may move the reference too.
    int64_t stepsOffAfterRefine = 0;
    // The check on the call's result: its estimate, and whether it calls
    // the region anything but joined.
    double offset = 0.0;
    double confidence = 0.0;
    double deviation = 0.0;
    bool flaggedAfterCall = false;
    // The check on the refine's result says joined: at its level, neither
    // doubtful nor off.
    bool trustedAfterRefine = false;
};

struct MapOutcome {
    std::vector<RegionOutcome> regions;
    // The checks' regions were the truth's: same count, same sizes.
    bool checksMatch = true;
    // Calls that returned a failure (each method still leaves a map).
    bool callFailed = false;
    bool refineFailed = false;
    bool fit15Failed = false;
    bool fit45Failed = false;
    double callMs = 0.0;
    double checkRefineMs = 0.0;  // the check on the call's result and the refine
    double fit15Ms = 0.0;
    double fit45Ms = 0.0;
};

// The reference region of a case: the largest, the first of them on a tie.
size_t ReferenceRegion(const synth::Case& c);

MapOutcome Evaluate(synth::Kind kind, uint64_t seed);

}  // namespace tsq::accuracy
