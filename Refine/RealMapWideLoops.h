#pragma once
// The real-map passes eight values at a time, for processors with AVX-512:
// the same operations on each value as the narrower loops of
// RealMapScale.cpp, so the same bits. Each returns how many values from the
// first it took, stopping where it leaves the rest to the narrower loops.
#include <cstddef>
#include <cstdint>

#include "tsq_refine.h"

namespace Velmor::Metrology::Analysis::Refine {

// What the vector moves need of the scale and the step.
struct MoveTerms {
    double inverse;     // 1 / step counts
    double stepCounts;
    double step;
    double nan;         // what a pixel the call took out of the data becomes
    double largest;     // no value that moves is larger in magnitude
};

// Whether this build has the loops and the processor runs them.
bool WideLoopsRun();

// The smallest and largest of the first sixteens of values, NaN passed
// over, from `low` and `high` on. Zeros of both signs may meet in another
// order than in the narrower loops; see RangeOf.
size_t RangeOfSixteens(const double* values, size_t count, double& low, double& high);

// The counts of the first eights of values whose counts lie within 2^30 of 0.
size_t CountsOfEights(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts,
                      int32_t* copy);

// The moves of the first eights of pixels, stopping at the first eight with
// a pixel at fault; with `store` written to `out` (which may be `given`),
// with `askFloat32` float32 asked whether it holds the moved values.
size_t MoveEights(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                  const MoveTerms& terms, bool store, bool askFloat32, bool& holds);

}  // namespace Velmor::Metrology::Analysis::Refine
