/*
 * Explains which regions the joining methods miss and on what sort of map. A case is measured
 * once, into features that depend on the case alone, and those features serve both the report on a
 * single map and the running breakdown, so the two agree on the residual and on what the circle
 * saw. The breakdown sorts maps and regions into fixed classes as they are added and turns the
 * counts into rates only when printed. Scores are indexed by method and, inside each, by region in
 * the order of the case's region sizes.
 */
#include "bench/accuracy/FailureReport.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"
#include "synth/PortableMath.h"

namespace tsq::accuracy {
namespace {

using namespace Velmor::Metrology::Analysis::Core;
using synth::Pi;

// Five edges cut the range into six classes, and an edge belongs to the class above it: a vane of
// exactly 5 px counts under "5-10 px". Names and edges are matched by index alone, so change them
// together.
const double GapWidthEdges[ClassBreakdown::Bins - 1] = {2, 5, 10, 20, 40};
const char* const GapWidthNames[ClassBreakdown::Bins] = {"< 2 px",   "2-5 px",   "5-10 px",
                                                         "10-20 px", "20-40 px", ">= 40 px"};
// Compared with the result of QuadraticResidual, which is already divided by the step and so is in
// waves, whatever the step of the case.
const double ResidualEdges[ClassBreakdown::Bins - 1] = {0.05, 0.1, 0.2, 0.4, 0.8};
const char* const ResidualNames[ClassBreakdown::Bins] = {"< 0.05 wv", "0.05-0.1", "0.1-0.2",
                                                         "0.2-0.4",   "0.4-0.8",  ">= 0.8 wv"};
// Sizes are whole pixels, so the class below the first edge of 2 holds the regions of a single
// pixel.
const double SizeEdges[ClassBreakdown::Bins - 1] = {2, 50, 500, 5000, 50000};
const char* const SizeNames[ClassBreakdown::Bins] = {"1 px", "2-49 px", "50-499", "500-4999", "5000-49999", ">= 50000"};

// The class is the number of edges, counted from the lowest, that the value reaches. A vane 12 px
// wide passes 2, 5 and 10 and stops at 20, which gives bin 3, "10-20 px". The edges must rise. A
// value at or past the last edge lands in bin 5, and a NaN, which fails the comparison, in bin 0.
size_t BinOf(double value, const double (&edges)[ClassBreakdown::Bins - 1]) {
    size_t bin = 0;
    while (bin < ClassBreakdown::Bins - 1 && value >= edges[bin]) ++bin;
    return bin;
}

// A least-squares fit through the normal equations: the first pass over the map gathers the sums,
// the second measures what the fitted surface leaves over. It works on the true surface, not on
// the scrambled map, so the figure does not depend on any method.
double QuadraticResidual(const synth::Case& c) {
    const double radius = 0.5 * c.layout.diameter;
    DataMatrix2D<double> normal(6, 6);
    Array<double> rhs(6, 6), solution(6, 6);
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < 6; ++j) normal[i][j] = 0.0;
    // Positions are scaled by the radius to about -1 to 1. In raw pixels the sums would hold
    // fourth powers of hundreds beside plain counts, and the solve would lose digits. Both passes
    // use these same terms, so the coefficients keep their meaning.
    auto terms = [&](int32_t col, int32_t row, double (&t)[6]) {
        const double x = (col - c.layout.centreColumn) / radius, y = (row - c.layout.centreRow) / radius;
        t[0] = 1.0, t[1] = x, t[2] = y, t[3] = x * y, t[4] = x * x, t[5] = y * y;
    };
    // Relative to one pixel's value, so that the piston does not swamp the sums.
    double reference = 0.0;
    // The first labelled pixel in row order gives the reference. Which pixel it is does not
    // matter, since the constant term of the fit takes up any shift.
    bool referenced = false;
    int64_t count = 0;
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const size_t i = static_cast<size_t>(r) * c.width + col;
            // A negative label marks a pixel of no region. Both passes skip the same pixels, so
            // the count made here is also the right divisor for the mean below.
            if (c.labels[i] < 0) continue;
            if (!referenced) reference = c.surface[i], referenced = true;
            double t[6];
            terms(col, r, t);
            const double v = c.surface[i] - reference;
            // Adds this pixel's share to both sides of the normal equations: the products of the
            // terms with each other, and with the value to be fitted.
            for (int32_t a = 0; a < 6; ++a) {
                rhs[a] += t[a] * v;
                for (int32_t b = 0; b < 6; ++b) normal[a][b] += t[a] * t[b];
            }
            ++count;
        }
    Solver::EquationSolver solver;
    // Six unknowns need at least six pixels. A map with fewer, or one the solver gives up on,
    // reports 0 and so is counted in the lowest residual class.
    if (count < 6 || !solver.Solve(normal, solution, rhs)) return 0.0;
    double squares = 0.0;
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const size_t i = static_cast<size_t>(r) * c.width + col;
            if (c.labels[i] < 0) continue;
            double t[6];
            terms(col, r, t);
            double fit = 0.0;
            for (int32_t a = 0; a < 6; ++a) fit += solution[a] * t[a];
            // The fit was made to values less the reference, so the reference comes off here too.
            // Dividing by the step gives waves: 30 units left over at a step of 120 are 0.25.
            const double residual = (c.surface[i] - reference - fit) / c.step;
            squares += residual * residual;
        }
    return std::sqrt(squares / static_cast<double>(count));
}

// The direction of each region's centroid from the circle's centre, in
// degrees, so that a missed region can be found on a picture of the map.
std::vector<double> RegionAngles(const synth::Case& c, const SliceView& view) {
    // Sums of the positions, divided by the region's pixel count further down to give the
    // centroid. Labels index these directly, so each one must be below the number of region sizes.
    std::vector<double> column(c.regionSizes.size(), 0.0), row(c.regionSizes.size(), 0.0);
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col) {
            const int32_t id = c.labels[static_cast<size_t>(r) * c.width + col];
            if (id < 0) continue;
            column[static_cast<size_t>(id)] += col;
            row[static_cast<size_t>(id)] += r;
        }
    std::vector<double> angles(c.regionSizes.size());
    for (size_t k = 0; k < angles.size(); ++k) {
        const double n = c.regionSizes[k];
        // Rows come first in atan2 and grow down the map, so 0 degrees points to higher columns
        // and 90 degrees to higher rows. The centre is the slice view's, the one printed above the
        // table.
        angles[k] = std::atan2(row[k] / n - view.centreRow, column[k] / n - view.centreColumn) * 180.0 / Pi;
    }
    return angles;
}

// Both branches fill the same 13 characters as a method's heading, which keeps the columns
// aligned. The sentinel has to be caught first, or it would be printed as a count of steps.
void PrintStepsOff(std::FILE* out, int64_t stepsOff) {
    if (stepsOff == synth::Score::NotWholeSteps)
        std::fprintf(out, " %12s", "mixed");
    else
        std::fprintf(out, " %12lld", static_cast<long long>(stepsOff));
}

}  // namespace

CaseFeatures DescribeCase(const synth::Case& c) {
    CaseFeatures f;
    f.quadraticResidual = QuadraticResidual(c);
    f.slice = ViewSlice(c);
    return f;
}

// Prints how the map was drawn, then a row for each region that at least one method missed.
void PrintFailingCase(std::FILE* out, const char* family, uint64_t seed, const synth::Case& c,
                      const CaseFeatures& f, const Scores& scores) {
    const synth::Layout& l = c.layout;
    const auto& z = l.zernike;
    double higher = 0.0;
    // The terms before index 9 are printed one by one below. The rest are added as magnitudes, so
    // that opposite signs do not cancel: 0.3 and -0.2 show as 0.5.
    for (size_t j = 9; j < z.size(); ++j) higher += std::fabs(z[j]);
    double ripple = 0.0, period = 0.0;
    for (const synth::RippleWave& w : l.ripple) {
        ripple += w.amplitude;
        // Keeps the shortest period, with 0 standing for none seen yet: waves of 40 and 25 px
        // print 25. A map without ripple prints 0 for both figures.
        period = period == 0.0 ? w.period : std::min(period, w.period);
    }
    std::fprintf(out, "\n== %s seed %llu: %dx%d, D %.0f px, step %d, obscuration %.2f\n", family,
                 static_cast<unsigned long long>(seed), c.width, c.height, l.diameter, c.step, l.obscuration);
    std::fprintf(out, "   %d %s vanes %.1f px wide (%.2f %% of D) at %.1f deg; %zu dust, %d specks\n", l.vaneCount,
                 l.vaneKind == synth::VaneKind::Radial ? "radial" : "tangent", l.vaneWidth,
                 100.0 * l.vaneWidth / l.diameter, l.vaneAngle * 180.0 / Pi, l.dust.size(), l.speckCount);
    // The paired coefficients are printed as one length, which does not change with the direction
    // of the term: 3 and 4 waves of tilt show as 5.
    std::fprintf(out,
                 "   waves: tilt %.2f power %.2f astigmatism %.2f coma %.2f spherical %.2f higher %.2f"
                 " ripple %.3f (period %.0f px) edge %.2f; noise %.3f; slope scale %.2f\n",
                 std::hypot(z[1], z[2]), z[3], std::hypot(z[4], z[5]), std::hypot(z[6], z[7]), z[8], higher, ripple,
                 period, l.edgeRoll, l.noise, l.slopeScale);
    const SliceView& v = f.slice;
    std::fprintf(out,
                 "   residual after a quadratic %.3f wv RMS; circle at (%.1f, %.1f) r %.1f, %d points, "
                 "%d gaps (%d without the fill)\n",
                 f.quadraticResidual, v.centreColumn, v.centreRow, v.radius, v.points, v.gaps, v.gapsWithoutFill);
    std::fprintf(out, "   %6s %9s %8s %7s %14s", "region", "pixels", "angle", "points", "circle");
    for (Method m : AllMethods) std::fprintf(out, " %12s", MethodName(m));
    std::fprintf(out, "\n");
    const std::vector<double> angles = RegionAngles(c, v);
    for (size_t k = 0; k < c.regionSizes.size(); ++k) {
        bool missed = false;
        // One miss by any method is enough for a row, and the row then shows every method, so that
        // they can be compared on the same region.
        for (const synth::Score& s : scores) missed |= !s.joined[k];
        if (!missed) continue;
        char circle[32];
        // A width of 0 or more is printed as the region's gap; a negative one means there is none
        // to show, and the cause is named instead.
        if (v.bridgedGapWidth[k] >= 0)
            std::snprintf(circle, sizeof circle, "gap of %d", v.bridgedGapWidth[k]);
        else
            std::snprintf(circle, sizeof circle, "%s", CauseName(CauseOf(v, k)));
        std::fprintf(out, "   %6zu %9d %8.1f %7d %14s", k, c.regionSizes[k], angles[k], v.pointsOn[k], circle);
        for (const synth::Score& s : scores) PrintStepsOff(out, s.stepsOff[k]);
        std::fprintf(out, "\n");
    }
}

// A map adds one item to a vane class and one to a residual class, while each of its regions adds
// one to a size class. The tables printed from them therefore count maps in the first two and
// regions in the others.
void ClassBreakdown::Add(const synth::Case& c, const CaseFeatures& f, const Scores& scores) {
    Bin& gap = byGapWidth_[BinOf(c.layout.vaneWidth, GapWidthEdges)];
    Bin& residual = byResidual_[BinOf(f.quadraticResidual, ResidualEdges)];
    ++gap.items;
    ++residual.items;
    for (size_t m = 0; m < scores.size(); ++m) {
        const bool missed = !scores[m].AllLargeJoined();
        gap.missed[m] += missed;
        residual.missed[m] += missed;
    }
    const synth::Score& full = scores[static_cast<size_t>(Method::FullCall)];
    for (size_t k = 0; k < c.regionSizes.size(); ++k) {
        const size_t sizeBin = BinOf(c.regionSizes[k], SizeEdges);
        Bin& size = bySize_[sizeBin];
        ++size.items;
        for (size_t m = 0; m < scores.size(); ++m) size.missed[m] += !scores[m].joined[k];
        // Small regions are sorted by the residual of the whole map, not by one of their own.
        if (c.regionSizes[k] < synth::LargeRegionPixels) {
            Bin& small = smallByResidual_[BinOf(f.quadraticResidual, ResidualEdges)];
            ++small.items;
            for (size_t m = 0; m < scores.size(); ++m) small.missed[m] += !scores[m].joined[k];
        }
        if (!full.joined[k]) ++causeBySize_[static_cast<size_t>(CauseOf(f.slice, k))][sizeBin];
    }
    if (f.slice.gapsWithoutFill > f.slice.gaps) {
        ++mapsGapFilled_;
        // Here a miss of a region of any size counts, whereas the two map classes above look at
        // large regions only.
        mapsGapFilledMissed_ += !full.AllJoined();
    }
}

void ClassBreakdown::Print(std::FILE* out, const char* family) const {
    auto table = [&](const char* title, const char* items, const char* const (&names)[Bins],
                     const std::array<Bin, Bins>& bins) {
        std::fprintf(out, "\n%s: %s\n   %-12s %8s", family, title, "class", items);
        for (Method m : AllMethods) std::fprintf(out, " %17s", MethodName(m));
        std::fprintf(out, "\n");
        for (size_t b = 0; b < bins.size(); ++b) {
            // Leaving out empty classes also keeps the percentage below from dividing by zero.
            if (bins[b].items == 0) continue;
            std::fprintf(out, "   %-12s %8lld", names[b], static_cast<long long>(bins[b].items));
            for (int64_t missed : bins[b].missed)
                std::fprintf(out, " %8lld (%5.1f%%)", static_cast<long long>(missed),
                             100.0 * static_cast<double>(missed) / static_cast<double>(bins[b].items));
            std::fprintf(out, "\n");
        }
    };
    table("maps with a region of 50 px or more missed, by vane width", "maps", GapWidthNames, byGapWidth_);
    table("maps with a region of 50 px or more missed, by departure from a quadratic", "maps", ResidualNames,
          byResidual_);
    table("regions missed, by region size", "regions", SizeNames, bySize_);
    table("regions under 50 px missed, by departure from a quadratic", "regions", ResidualNames,
          smallByResidual_);

    std::fprintf(out, "\n%s: regions the full call missed, by what the circle saw and region size\n   %-14s", family,
                 "circle");
    for (const char* name : SizeNames) std::fprintf(out, " %10s", name);
    std::fprintf(out, "\n");
    // Plain counts, with a row for every cause even when it is all zeros, unlike the tables above.
    for (int32_t cause = 0; cause < MissCauseCount; ++cause) {
        std::fprintf(out, "   %-14s", CauseName(static_cast<MissCause>(cause)));
        for (int64_t n : causeBySize_[static_cast<size_t>(cause)])
            std::fprintf(out, " %10lld", static_cast<long long>(n));
        std::fprintf(out, "\n");
    }
    std::fprintf(out,
                 "   maps on which the fill closed a gap of the circle or moved it: %lld, of which the full call "
                 "missed a region on %lld\n",
                 static_cast<long long>(mapsGapFilled_), static_cast<long long>(mapsGapFilledMissed_));
}

}  // namespace tsq::accuracy
