#include "Refine/LocalLevel.h"

#include <algorithm>
#include <cmath>

#include "Refine/SymmetricFactor.h"
#include "core/RegionIdMatrix2D.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Other regions' pixels a local plane needs before it is trusted: an 8 x 8
// patch, enough that a plane's three terms rest on many times their number
// of pixels and one stray pixel moves it little.
constexpr int64_t MinNeighbourPixels = 64;
// The first ring, wider than the widest vane of the benchmark's maps (6 px),
// so that it can reach across to the other side at all.
constexpr int32_t FirstRing = 8;
// Rings stop here: over a wider gap a plane fitted to one side's pixels and
// read on the other says more of its own tilt than of the surface there (on
// the hard maps a 64 px ring put a speck a quarter step off; 32 px ones, at
// the turned-down rim, put specks right that the global surface could not).
constexpr int32_t LastRing = 32;
// Neighbours farther from the plane than this many deviations are dropped
// once and the plane fitted again: for normal scatter three deviations keep
// 99.7 % of the pixels, and a speck or an edge pixel lies far beyond.
constexpr double RejectDeviations = 3.0;

struct Neighbour {
    double Dx, Dy, Residual;
};

// Least squares of r = a + b dx + c dy; false when the points do not span a plane.
bool FitPlane(const std::vector<Neighbour>& points, double limit, double (&plane)[3], double& meanSquare,
              int64_t& used) {
    double m[3][3] = {}, v[3] = {};
    used = 0;
    for (const Neighbour& p : points) {
        if (std::fabs(p.Residual - (plane[0] + plane[1] * p.Dx + plane[2] * p.Dy)) > limit) continue;
        const double t[3] = {1.0, p.Dx, p.Dy};
        for (int a = 0; a < 3; ++a) {
            v[a] += t[a] * p.Residual;
            for (int b = 0; b < 3; ++b) m[a][b] += t[a] * t[b];
        }
        ++used;
    }
    if (used < MinNeighbourPixels) return false;
    // Points on a line leave the normal matrix singular; the factor says so
    // by the one rule the check uses for every system it solves.
    const SymmetricFactor normal({m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]}, 3);
    if (!normal.Ok()) return false;
    double solved[3] = {v[0], v[1], v[2]};
    normal.Solve(solved);
    double squares = 0.0;
    for (const Neighbour& p : points) {
        const double away = p.Residual - (solved[0] + solved[1] * p.Dx + solved[2] * p.Dy);
        if (std::fabs(p.Residual - (plane[0] + plane[1] * p.Dx + plane[2] * p.Dy)) <= limit) squares += away * away;
    }
    for (int a = 0; a < 3; ++a) plane[a] = solved[a];
    meanSquare = squares / static_cast<double>(used);
    return std::isfinite(plane[0]) && std::isfinite(meanSquare);
}

}  // namespace

void FittedSurface::AlongRow(double row, double* along) const {
    double py[LegendreBasis::MaxOrder + 1];
    Basis.Polynomials(Frame.Y(row), py);
    const int32_t order = Basis.Order();
    for (int32_t i = 0; i <= order; ++i) along[i] = 0.0;
    int32_t k = 0;
    for (int32_t degree = 1; degree <= order; ++degree)
        for (int32_t j = 0; j <= degree; ++j) along[degree - j] += Coefficients[static_cast<size_t>(k++)] * py[j];
}

LocalLevel LocalLevelOf(const RegionSamples& samples, const MapPixels& pixels, const FittedSurface& surface,
                        const std::vector<double>& pistons, int32_t k, double reach, int64_t& budget) {
    const std::vector<RegionSummary>& regions = samples.Regions();
    const RegionSummary& region = regions[static_cast<size_t>(k)];
    const int32_t regionCount = static_cast<int32_t>(regions.size());
    LocalLevel level;
    // The widest ring in whole pixels: rings double from the first until
    // they reach it, and it is the last one scanned. Kept whole so that the
    // doubling always meets it, whatever fraction the reach has.
    const int32_t widest = static_cast<int32_t>(std::clamp(reach, double{FirstRing}, double{LastRing}));
    for (int32_t ring = FirstRing;; ring *= 2) {
        const int32_t r = std::min(ring, widest);
        const int32_t left = std::max(region.LeftColumn - r, 0), right = std::min(region.EndColumn + r, pixels.Values.Width);
        const int32_t top = std::max(region.FirstRow - r, 0), bottom = std::min(region.EndRow + r, pixels.Values.Height);
        const int64_t cells = int64_t{right - left} * (bottom - top);
        if (cells > budget) return level;
        budget -= cells;

        // The region's own pixels give its level about the surface and its
        // centroid; the others their residuals, from that centroid.
        double ownSum = 0.0, ownColumns = 0.0, ownRows = 0.0;
        int64_t own = 0;
        std::vector<Neighbour> near;
        const size_t degrees = static_cast<size_t>(surface.Basis.Order()) + 1;
        std::vector<double> columnTerms(static_cast<size_t>(right - left) * degrees);
        for (int32_t c = left; c < right; ++c)
            surface.Basis.Polynomials(surface.Frame.X(c), &columnTerms[static_cast<size_t>(c - left) * degrees]);
        double along[LegendreBasis::MaxOrder + 1];
        for (int32_t row = top; row < bottom; ++row) {
            const int32_t* values = pixels.Values[row];
            const int32_t* ids = pixels.Ids[row];
            surface.AlongRow(row, along);
            for (int32_t c = left; c < right; ++c) {
                const int32_t id = ids[c];
                if (id < 0 || id >= regionCount) continue;
                const RegionSummary& owner = regions[static_cast<size_t>(id)];
                const double* px = &columnTerms[static_cast<size_t>(c - left) * degrees];
                double height = 0.0;
                for (size_t i = 0; i < degrees; ++i) height += along[i] * px[i];
                const double away = values[c] - owner.Reference - height;
                if (id == k) {
                    ownSum += away;
                    ownColumns += c;
                    ownRows += row;
                    ++own;
                } else {
                    near.push_back({static_cast<double>(c), static_cast<double>(row), away - pistons[static_cast<size_t>(id)]});
                }
            }
        }
        const bool lastRing = r == widest;
        if (static_cast<int64_t>(near.size()) < MinNeighbourPixels || own == 0) {
            if (lastRing) return level;
            continue;
        }
        const double ownPixels = static_cast<double>(own);
        const double centreColumn = ownColumns / ownPixels, centreRow = ownRows / ownPixels, scale = std::max(r, 1);
        for (Neighbour& p : near) {
            p.Dx = (p.Dx - centreColumn) / scale;
            p.Dy = (p.Dy - centreRow) / scale;
        }
        double plane[3] = {0.0, 0.0, 0.0}, meanSquare = 0.0;
        int64_t used = 0;
        if (!FitPlane(near, HUGE_VAL, plane, meanSquare, used) ||
            !FitPlane(near, RejectDeviations * std::sqrt(meanSquare), plane, meanSquare, used)) {
            if (lastRing) return level;
            continue;
        }
        level.Found = true;
        level.Piston = ownSum / ownPixels - plane[0];
        level.Variance = meanSquare + pixels.Noise * pixels.Noise / ownPixels;
        return level;
    }
}

}  // namespace Velmor::Metrology::Analysis::Refine
