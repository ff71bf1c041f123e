#pragma once
#include <cstdint>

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

    const Status& GetStatus() const { return status_; }

private:
    double width_ = 3.0;
    Status status_{__LINE__, "MatrixSlicer", ""};
};

}  // namespace Velmor::Metrology::Analysis::Core
