#pragma once
#include <cstdint>
#include <vector>

#include "Array.h"
#include "DataWindow2D.h"
#include "Point.h"
#include "Status.h"

namespace Velmor::Metrology::Analysis::Core {

// Samples a window along a circle. Each point averages a radial band of
// samples across the circle; a band must be wholly valid, since a partly valid
// band at an oblique vane would average pixels from both sides of the gap.
class MatrixSlicer {
public:
    // 0: each sample reads the nearest pixel (coordinates rounded half away
    // from zero).
    int32_t Interpolation = 0;
    // False: a point has data only when every sample of its band has data.
    bool AllowPartialBand = false;

    // Radial width of the band that each point averages.
    void SetSliceWidth(double width) { width_ = width; }

    // Appends n = max(8, ceil(2 pi radius)) points to `points`; point i lies at
    // angle 2 pi i / n. A radius that is negative or not finite: code 6 and no
    // points.
    void CircularSlice(const DataWindow2D<double>& window, Array<Point3D>& points,
                       const Point2D& centre, double radius);

    // Brings `points`, a whole slice that CircularSlice took of `window` at
    // `centre` and `radius`, up to date after cells of `window` changed
    // inside `changed` alone: takes again, exactly as CircularSlice does,
    // the points whose band can reach into `changed`, and leaves the others,
    // whose cells are as they were. The points are then those a new slice
    // would give. Points of another count are not such a slice and are
    // taken again in full. Codes as CircularSlice's.
    void RefreshCircularSlice(const DataWindow2D<double>& window, Array<Point3D>& points, const Point2D& centre,
                              double radius, const Window2D& changed);

    // The cells that the bands of a slice at `centre` and `radius` can read
    // in `window`, in the window's coordinates, each once, in raster order:
    // every sample of every band, those a strict band stops short of too.
    // Codes as CircularSlice's, with no cells.
    void BandCells(const DataWindow2D<double>& window, const Point2D& centre, double radius,
                   std::vector<CellPosition>& cells);

    const Status& GetStatus() const { return status_; }

private:
    // The number of points and the samples per band of a slice at `radius`,
    // or false with the status set when there is no such slice.
    bool Plan(const Point2D& centre, double radius, int32_t& points, int32_t& samples);

    double width_ = 3.0;
    Status status_{__LINE__, "MatrixSlicer", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core
