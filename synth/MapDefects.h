#pragma once
// What a real measurement adds to a clean aperture: patches where the fringes
// washed out and no data came back, a surface that climbs steeply in a strip
// along a vane's edge (diffraction at the edge and a rolled mirror rim under
// the vane), and pixels the unwrapping got wrong, alone or a few together.
#include <cstdint>
#include <vector>

#include "synth/Random.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {

// Clears 1 to 6 patches, each a few overlapping discs, at random on the
// aperture; records the count in layout.dropouts.
void AddDropouts(Random& random, Layout& layout, int32_t width, int32_t height, std::vector<uint8_t>& mask);

// Adds to `surface` (waves, every pixel of the frame) a ramp on some edges of
// the layout's straight vanes: a(1 - d/w)^2 at distance d < w outside the
// edge, its slope at most `maxSlope` waves per pixel. Records the count in
// layout.steepStrips.
void AddSteepStrips(Random& random, Layout& layout, int32_t width, int32_t height, double maxSlope,
                    std::vector<double>& surface);

// Moves single pixels of `truth` (counts; `mask` says where data lies), and
// a few small groups of them together, by 0.3 to 2.5 waves either way.
// Records the counts in layout.spikes and layout.outlierPatches.
void AddOutliers(Random& random, Layout& layout, int32_t width, int32_t height, int32_t step,
                 const std::vector<uint8_t>& mask, std::vector<int32_t>& truth);

}  // namespace tsq::synth
