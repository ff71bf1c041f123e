#pragma once
// What every generated case shares however its aperture and surface were
// drawn: the step, the quantisation of the surface into counts, and the
// whole steps each region is moved by.
#include <cstdint>
#include <vector>

#include "synth/Random.h"
#include "synth/SpiderMap.h"

namespace tsq::synth {

// The piston stays well inside the library's 27-bit output range, so that a
// result a few steps off is still written back and can be judged.
constexpr int32_t MaxPiston = 1 << 24;

// The steepest a host could have unwrapped, with room to spare: 4-neighbours
// never differ by more than this, in waves (see LimitSlope).
constexpr double MaxSlopeWavesPerPixel = 0.3;

// 256 to 32768 counts per wave, every octave alike.
int32_t DrawStep(Random& random);

int32_t Quantise(double waves, int32_t step, int32_t piston);

// Whole steps for each region of `c` (its truth, labels, sizes and step
// set), drawn so that the region stays in range.
std::vector<int32_t> DrawShifts(Random& random, const Case& c);

// c.scrambled: c.truth with region i moved by c.regionSteps[i] steps.
void Scramble(Case& c);

}  // namespace tsq::synth
