#pragma once
// Each region's level from the other regions right across its borders. A
// global surface of a few dozen terms cannot follow structure at the scale
// of a region (turbulence), and the pistons of the sectors take it up. The
// map is continuous across a vane, though, and a plane over a small tile
// that straddles it runs through both sides' samples: with the global
// surface subtracted, the tile's plane takes up the leftovers near the
// border, and the pistons are read against each other where they meet.
// Tiles tie the regions into a graph; one least-squares solve over it places
// every region that the graph joins to the reference.
#include <cstdint>
#include <vector>

#include "Refine/LocalLevel.h"
#include "Refine/PistonSurfaceFit.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

struct BorderLevels {
    // Per region, like the fit's pistons, and the variance of the level
    // less the reference region's, in the map's units squared; negative
    // where no tile joins the region to the reference.
    std::vector<double> Pistons;
    std::vector<double> Variances;
};

// The levels of the groups of `fit` (made with `weights`, indexed like
// samples.Samples()) from square tiles of `tileSize` px over the data, each
// with a plane of its own, fitted to the fit's leftovers at its samples.
// The grid's corner lies `gridShift` tiles up and left of the data's.
// Throws std::bad_alloc when memory runs out.
BorderLevels BorderLevelsOf(const RegionSamples& samples, const SampleGroups& groups, const PistonSurface& fit,
                            const std::vector<double>& weights, int32_t reference, double tileSize,
                            double gridShift = 0.0);

// The same from the pixels of `pixels` themselves, their leftovers from
// `surface` and the regions' `pistons` (indexed like samples.Regions()),
// taken in points of a tenth of a tile across, with one robust round: tiles
// far smaller than the samples allow, close enough to the vanes to follow
// turbulence there. The grid's corner lies `gridShift` tiles up and left of
// the data's. Throws std::bad_alloc when memory runs out.
BorderLevels FineBorderLevelsOf(const RegionSamples& samples, const MapPixels& pixels, const FittedSurface& surface,
                                const std::vector<double>& pistons, int32_t reference, double tileSize,
                                double gridShift = 0.0);

}  // namespace Velmor::Metrology::Analysis::Refine
