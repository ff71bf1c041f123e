#pragma once
// How a map of real numbers becomes the call's int32 counts and comes back
// moved by whole steps: the rule of tsq_refine.h's real-map functions, for
// the tool and the Python package alike.
#include <cstddef>
#include <cstdint>

#include "tsq_refine.h"

namespace Velmor::Metrology::Analysis::Refine {

// The scale of `count` values for `step`; a tsq_refine.h result code. With
// `largest`, the largest magnitude of the values, infinity when all are NaN.
int ChooseRealScale(const double* values, size_t count, double step, TsqRealScale& scale,
                    double* largest = nullptr);

// The counts of the values under `scale`, into `copy` as well when it is not
// null: the counts sent, which the moves are read from once the call has
// rewritten the others.
void RealToCounts(const double* values, size_t count, const TsqRealScale& scale, int32_t* counts,
                  int32_t* copy = nullptr);

// Moves the values by the whole steps their counts moved; a result code, and
// on failure `pixel` the first pixel at fault, with the values untouched.
int MoveRealByWholeSteps(double* values, const int32_t* sent, const int32_t* joined, size_t count,
                         const TsqRealScale& scale, double step, size_t& pixel, bool& float32Holds);

// MoveRealByWholeSteps from `given` into `out`, which must not overlap it:
// one pass, where the values in place need two. On failure `out` holds part
// of the moves, and the caller puts `given` back. No value that moves may be
// NaN or larger in magnitude than `largest` (infinity when not known). `float32Holds`
// may be null when nobody asks.
int MoveRealInto(const double* given, double* out, const int32_t* sent, const int32_t* joined, size_t count,
                 const TsqRealScale& scale, double step, double largest, size_t& pixel, bool* float32Holds);

}  // namespace Velmor::Metrology::Analysis::Refine
