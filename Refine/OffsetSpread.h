#pragma once
// How far each region's fitted offset can be trusted, from the leftovers of
// the fit themselves. The leftovers of neighbouring samples are correlated
// (mid-frequency error, a ripple, the rim), so treating samples as
// independent would make thousands of them look far more certain than they
// are. Grouped into square cells at least as wide as that correlation, the
// cells are close to independent, and the spread of their pulls on an
// offset is its deviation: the cluster-robust (sandwich) variance of least
// squares.
#include <cstdint>
#include <vector>

#include "Refine/PistonSurfaceFit.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

// Per group of `groups`: the variance of its piston less the piston of group
// `reference`, in the map's units squared, as the fit `fit` (made by
// `fitter` with `weights`, indexed like samples.Samples()) leaves it, over
// cells of `cellSize` px. Empty when the surface's normal matrix cannot be
// solved. Throws std::bad_alloc when memory runs out.
std::vector<double> OffsetVariances(const RegionSamples& samples, const SampleGroups& groups,
                                    const PistonSurfaceFitter& fitter, const PistonSurface& fit,
                                    const std::vector<double>& weights, int32_t reference, double cellSize);

// Per sample (indexed like samples.Samples()): the weighted mean residual of
// the fit over the samples of its own region within its cell, the part of
// the leftovers that varies no faster than a cell. Leftovers at the scale of
// a region keep their size in it; fine-grained ones average out.
std::vector<double> CellMeanResiduals(const RegionSamples& samples, const SampleGroups& groups,
                                      const PistonSurface& fit, const std::vector<double>& weights, double cellSize);

}  // namespace Velmor::Metrology::Analysis::Refine
