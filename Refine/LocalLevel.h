#pragma once
// A small region's level from the pixels right around it: where a global
// surface of low order cannot follow the map (a turned-down rim, a ripple),
// the other regions' pixels next to a small region still say where the
// surface runs there.
#include <cstdint>
#include <vector>

#include "Refine/LegendreBasis.h"
#include "Refine/PistonSurfaceFit.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

// The pixels behind the samples: the host's values and their region ids,
// same geometry, and the deviation of one pixel's value (PixelNoise).
struct MapPixels {
    Core::DataWindow2D<int32_t> Values;
    Core::DataWindow2D<int32_t> Ids;
    double Noise = 0.0;
};

// The global surface as fitted, to be read at any pixel.
struct FittedSurface {
    SampleFrame Frame;
    LegendreBasis Basis{0};
    std::vector<double> Coefficients;

    // The surface along one row as a sum over P_i(x), i = 0 .. order:
    // along[i] is its coefficient there, so that a window of many pixels
    // costs one short sum each.
    void AlongRow(double row, double* along) const;
};

struct LocalLevel {
    bool Found = false;
    double Piston = 0.0;    // the region's level from its reference value, like the fit's pistons
    double Variance = 0.0;  // of that level, in the map's units squared
};

// Region k's level from the nearest pixels of other regions: their
// residuals about the surface and their own pistons, fitted by a plane over
// the smallest square ring around k's bounding box (8, 16, 32, ... px, at most
// `reach`) that holds enough of them around k, and the plane read at k's
// centroid.
// Each window scanned is charged to `budget`, in pixels; nothing is found
// once it runs out, or when too few pixels lie within reach.
LocalLevel LocalLevelOf(const RegionSamples& samples, const MapPixels& pixels, const FittedSurface& surface,
                        const std::vector<double>& pistons, int32_t k, double reach, int64_t& budget);

}  // namespace Velmor::Metrology::Analysis::Refine
