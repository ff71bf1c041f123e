#pragma once
#include <cstdint>
#include <vector>

#include "synth/SpiderMap.h"

namespace tsq::synth {

// The smooth part of a case's surface, in waves, at every pixel of the frame
// (mask ignored): the Zernike terms over the outer circle, the ripple, and
// the turned-down edge.
std::vector<double> SmoothSurface(const Layout& layout, int32_t width, int32_t height);

// A host cannot unwrap a map whose neighbouring pixels differ by half a wave
// or more, so no such map reaches the library. When two 4-neighbours inside
// the outer circle differ by more than `maxStep` waves, every smooth term of
// the layout and the surface are scaled down together until they do not. The
// layout keeps the factor applied (1 when none was needed).
void LimitSlope(Layout& layout, std::vector<double>& surface, int32_t width, int32_t height,
                double maxStep);

// The same over the pairs of 4-neighbours that both hold data alone: what a
// host unwraps. The surface may then jump where no data lies, under a vane.
// The layout's field RMS is scaled with the rest.
void LimitSlopeOverData(Layout& layout, std::vector<double>& surface, int32_t width, int32_t height,
                        const std::vector<uint8_t>& valid, double maxStep);

}  // namespace tsq::synth
