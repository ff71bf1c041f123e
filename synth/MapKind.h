#pragma once
// Kinds of map, each built like a real measurement of one sort, selectable
// by name: the three families of SpiderMap.h and kinds that each stress one
// thing a measurement brings.
//
//   standard, hard, steep  the families (hard: terms up to the fifth
//                          spherical, ripple, a turned edge, specks)
//   turbulence   a von Karman phase screen of 0.05 to 1.5 waves RMS on the
//                figure, 3 to 6 vanes
//   midfreq      a power-law field over a band of mid spatial frequencies,
//                0.02 to 0.3 waves RMS, on a smooth low-order figure
//   aperture     ellipses, rectangles, hexagons and circles, cut by the
//                map's border, with straight vanes off the centre or curved
//   spikes       single-pixel and small outliers, steep strips along vane
//                edges, dropouts
//   tiny         frames of 48 to 160 px across
//   joined       no region moved: the map is joined as it comes
//   steps        1 to 255 counts per wave
#include <cstdint>
#include <string>

#include "synth/SpiderMap.h"

namespace tsq::synth {

enum class Kind { Standard, Hard, Steep, Turbulence, MidFrequency, Aperture, Spikes, Tiny, Joined, Steps };
constexpr Kind AllKinds[] = {Kind::Standard, Kind::Hard,   Kind::Steep, Kind::Turbulence, Kind::MidFrequency,
                             Kind::Aperture, Kind::Spikes, Kind::Tiny,  Kind::Joined,     Kind::Steps};

const char* KindName(Kind kind);
// False for a name that is no kind.
bool KindByName(const std::string& name, Kind& kind);

// The case of `seed` of that kind: the same on every machine. The families
// give MakeCase's case with their family and every other parameter left at
// its default.
Case MakeKindCase(Kind kind, uint64_t seed);

}  // namespace tsq::synth
