#include "MatrixSlicer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// The direction of point i of the n on the circle.
struct Ray {
    double cosine;
    double sine;
    Ray(int32_t i, int32_t n) {
        const double angle = TwoPi * static_cast<double>(i) / static_cast<double>(n);
        cosine = std::cos(angle);
        sine = std::sin(angle);
    }
};

// One point's band: `samples` pixels one apart along its ray, centred on
// radius `radius`. Strict bands need every sample; partial ones average
// whichever samples have data.
struct Band {
    const DataWindow2D<double>& window;
    Point2D centre;
    double radius;
    int32_t samples;
    bool allowPartial;

    // The cell that sample j of the band along `ray` reads, or nullptr
    // outside the window.
    const double* Sample(const Ray& ray, int32_t j) const {
        const double rho = radius + (-0.5 * static_cast<double>(samples - 1) + static_cast<double>(j));
        return window.Nearest(centre.x + rho * ray.cosine, centre.y + rho * ray.sine);
    }

    double Mean(const Ray& ray) const {
        double sum = 0.0;
        int32_t valid = 0;
        for (int32_t j = 0; j < samples; ++j) {
            // A sample outside the window reads no data.
            const double* cell = Sample(ray, j);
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

// Point i of the n on the circle, and its band's mean.
void TakePoint(const Band& band, int32_t i, int32_t n, Point3D& point) {
    const Ray ray(i, n);
    point.x = band.centre.x + band.radius * ray.cosine;
    point.y = band.centre.y + band.radius * ray.sine;
    point.z = band.Mean(ray);
}

}  // namespace

// The band of a width w holds floor(w) samples one pixel apart, centred on
// the circle (w = 3: r - 1, r, r + 1); a width below 1 still reads the pixel
// on the circle. Only nearest-pixel reading (Interpolation 0) exists; any
// other value is refused with code 6 rather than silently read as 0.
bool MatrixSlicer::Plan(const Point2D& centre, double radius, int32_t& points, int32_t& samples) {
    if (!std::isfinite(radius) || radius < 0.0 || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return false;
    }
    if (Interpolation != 0 || !std::isfinite(width_)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return false;
    }
    const double perimeter = std::ceil(TwoPi * radius);
    const double bandSamples = width_ >= 1.0 ? std::floor(width_) : 1.0;
    const double pointCount = perimeter > 8.0 ? perimeter : 8.0;
    if (pointCount > MaxPoints || pointCount * bandSamples > MaxSampleReads) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return false;
    }
    points = static_cast<int32_t>(pointCount);
    samples = static_cast<int32_t>(bandSamples);
    return true;
}

void MatrixSlicer::CircularSlice(const DataWindow2D<double>& window, Array<Point3D>& points,
                                 const Point2D& centre, double radius) {
    status_ = Status(__LINE__, "MatrixSlicer", "");
    int32_t n = 0, samples = 0;
    if (!Plan(centre, radius, n, samples)) return;
    const int32_t first = points.GetSize();
    if (int64_t{first} + n > INT32_MAX || !points.Resize(first + n)) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
        return;
    }

    const Band band{window, centre, radius, samples, AllowPartialBand};
    for (int32_t i = 0; i < n; ++i) TakePoint(band, i, n, points[first + i]);
}

void MatrixSlicer::BandCells(const DataWindow2D<double>& window, const Point2D& centre, double radius,
                             std::vector<CellPosition>& cells) {
    status_ = Status(__LINE__, "MatrixSlicer", "");
    cells.clear();
    int32_t n = 0, samples = 0;
    if (!Plan(centre, radius, n, samples)) return;
    const Band band{window, centre, radius, samples, AllowPartialBand};
    cells.reserve(static_cast<size_t>(n) * static_cast<size_t>(samples));
    for (int32_t i = 0; i < n; ++i) {
        const Ray ray(i, n);
        for (int32_t j = 0; j < samples; ++j) {
            const double* cell = band.Sample(ray, j);
            if (cell == nullptr) continue;
            const ptrdiff_t offset = cell - window.Cells();
            const auto row = static_cast<int32_t>(offset / window.Stride());
            const auto column = static_cast<int32_t>(offset - row * window.Stride());
            cells.push_back({window.FirstColumn + column, window.FirstRow + row});
        }
    }
    const auto before = [](const CellPosition& a, const CellPosition& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    const auto same = [](const CellPosition& a, const CellPosition& b) { return a.row == b.row && a.column == b.column; };
    std::sort(cells.begin(), cells.end(), before);
    cells.erase(std::unique(cells.begin(), cells.end(), same), cells.end());
}

// A band's samples lie along its ray within (samples - 1) / 2 of its point,
// and a sample reads the cell its position rounds to, half a pixel away at
// most. A point farther than that from `changed` in either direction reads
// no cell of it; the extra half pixel of the reach covers the rounding of
// the positions, which is far below it.
void MatrixSlicer::RefreshCircularSlice(const DataWindow2D<double>& window, Array<Point3D>& points,
                                        const Point2D& centre, double radius, const Window2D& changed) {
    status_ = Status(__LINE__, "MatrixSlicer", "");
    int32_t n = 0, samples = 0;
    if (!Plan(centre, radius, n, samples)) return;
    if (points.GetSize() != n) {
        points.Clear();
        CircularSlice(window, points, centre, radius);
        return;
    }
    if (changed.IsEmpty()) return;

    const double reach = 0.5 * static_cast<double>(samples - 1) + 1.0;
    const double left = static_cast<double>(changed.FirstColumn) - reach;
    const double right = static_cast<double>(changed.EndColumn) - 1.0 + reach;
    const double top = static_cast<double>(changed.FirstRow) - reach;
    const double bottom = static_cast<double>(changed.EndRow) - 1.0 + reach;
    const Band band{window, centre, radius, samples, AllowPartialBand};
    for (int32_t i = 0; i < n; ++i) {
        const Point3D& point = points[i];
        if (point.x >= left && point.x <= right && point.y >= top && point.y <= bottom)
            TakePoint(band, i, n, points[i]);
    }
}

}  // namespace Velmor::Metrology::Analysis::Core
