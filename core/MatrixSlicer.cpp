#include "MatrixSlicer.h"

#include <cmath>

namespace Velmor::Metrology::Analysis::Core {
namespace {

constexpr double TwoPi = 6.283185307179586476925286766559;

// A host window is at most 32767 pixels wide, so a circle that meets any of
// its pixels has fewer than 2^19 points. Beyond 2^24 points (400 MB of them) a
// radius can only be a mistake, and it must not exhaust memory.
constexpr double MaxPoints = 16777216.0;

// Bound on the pixel reads of one slice (points x samples per band), so that
// no width and radius together can keep the slicer busy for long.
constexpr double MaxSampleReads = 268435456.0;

Status Failure(int32_t code, int32_t line) { return Status(0, code, line, "MatrixSlicer", ""); }

// One point's band: `samples` pixels one apart along the ray at angle
// (cosine, sine), centred on radius `radius`. Strict bands need every sample;
// partial ones average whichever samples have data.
struct Band {
    const DataWindow2D<double>& window;
    Point2D centre;
    double radius;
    int32_t samples;
    bool allowPartial;

    double Mean(double cosine, double sine) const {
        const double firstOffset = -0.5 * static_cast<double>(samples - 1);
        double sum = 0.0;
        int32_t valid = 0;
        for (int32_t j = 0; j < samples; ++j) {
            const double rho = radius + (firstOffset + static_cast<double>(j));
            // A sample outside the window reads no data.
            const double* cell = window.Nearest(centre.x + rho * cosine, centre.y + rho * sine);
            if (cell != nullptr && DataWindow2D<double>::IsDataValid(*cell)) {
                sum += *cell;
                ++valid;
            } else if (!allowPartial) {
                return DataWindow2D<double>::NoData();
            }
        }
        return valid > 0 ? sum / valid : DataWindow2D<double>::NoData();
    }
};

}  // namespace

// The band of a width w holds floor(w) samples one pixel apart, centred on
// the circle (w = 3: r - 1, r, r + 1); a width below 1 still reads the pixel
// on the circle. Only nearest-pixel reading (Interpolation 0) exists; any
// other value is refused with code 6 rather than silently read as 0.
void MatrixSlicer::CircularSlice(const DataWindow2D<double>& window, Array<Point3D>& points,
                                 const Point2D& centre, double radius) {
    status_ = Status(__LINE__, "MatrixSlicer", "");
    if (!std::isfinite(radius) || radius < 0.0 || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    if (Interpolation != 0 || !std::isfinite(width_)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    const double perimeter = std::ceil(TwoPi * radius);
    const double bandSamples = width_ >= 1.0 ? std::floor(width_) : 1.0;
    const double pointCount = perimeter > 8.0 ? perimeter : 8.0;
    if (pointCount > MaxPoints || pointCount * bandSamples > MaxSampleReads) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    const int32_t n = static_cast<int32_t>(pointCount);
    const int32_t first = points.GetSize();
    if (int64_t{first} + n > INT32_MAX || !points.Resize(first + n)) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
        return;
    }

    const Band band{window, centre, radius, static_cast<int32_t>(bandSamples), AllowPartialBand};
    for (int32_t i = 0; i < n; ++i) {
        const double angle = TwoPi * static_cast<double>(i) / static_cast<double>(n);
        const double cosine = std::cos(angle);
        const double sine = std::sin(angle);
        Point3D& p = points[first + i];
        p.x = centre.x + radius * cosine;
        p.y = centre.y + radius * sine;
        p.z = band.Mean(cosine, sine);
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
