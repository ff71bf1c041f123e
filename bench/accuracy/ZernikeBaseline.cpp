/*
 * Joins regions by one least-squares fit of a Zernike surface plus one piston per region. A single
 * pass over the pixels gathers block sums, from which the normal equations are assembled with the
 * Zernike terms first and the region pistons after them. The solved pistons, taken against the
 * largest region's, are rounded to whole steps and handed to ShiftRegion. The window is changed in
 * that last loop alone, so every earlier return leaves it as it came.
 */
#include "bench/accuracy/ZernikeBaseline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Connect/ConnectSharedCode.h"
#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"
#include "synth/Zernike.h"

namespace tsq::accuracy {
namespace {

using namespace Velmor::Metrology::Analysis::Core;
namespace Connect = Velmor::Metrology::Analysis::Connect;

// Both bases start with Z1, the piston, which the fit leaves out.
synth::ZernikeBasis BasisOf(ZernikeTerms terms) {
    return terms == ZernikeTerms::Fringe15 ? synth::ZernikeBasis(16) : synth::ZernikeBasis::ThroughRadialOrder(8);
}

// The sums of the normal equations, gathered in blocks: Zernike by Zernike
// over every pixel (upper triangle, row by row), and per region the Zernike
// sums, the count and the value sums. Each region's values are taken
// relative to its first value, so that the sums stay small whatever level
// the region sits at.
struct Sums {
    // Both tables are flat: term pair (a, b) sits at a * terms + b in zz, and term a of region k
    // at k * terms + a in zernikeByRegion.
    Sums(size_t regions, size_t terms)
        : zz(terms * terms, 0.0), zv(terms, 0.0), zernikeByRegion(regions * terms, 0.0), count(regions, 0.0),
          valueByRegion(regions, 0.0), reference(regions, 0.0), referenced(regions, false) {}
    std::vector<double> zz;
    std::vector<double> zv;
    std::vector<double> zernikeByRegion;
    std::vector<double> count;
    std::vector<double> valueByRegion;
    std::vector<double> reference;
    std::vector<bool> referenced;
};

}  // namespace

// One less than the basis holds, for the piston: 16 terms give 15.
int32_t FittedTermCount(ZernikeTerms terms) { return static_cast<int32_t>(BasisOf(terms).TermList().size()) - 1; }

bool JoinByZernikeFit(DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions, double step,
                      ZernikeTerms terms) {
    const int32_t regionCount = regions.GetSize();
    if (regionCount <= 1) return true;
    // NaN compares unequal to 0 and so passes the first test; isfinite stops it. A negative step
    // works, since its sign cancels between the division and the product at the end.
    if (!(step != 0.0) || !std::isfinite(step)) return false;

    // The labeller's ids are 0, 1, 2, ... in list order; map them all the same.
    int32_t maxId = -1;
    for (int32_t i = 0; i < regionCount; ++i) maxId = std::max(maxId, regions[i].Id);
    // Ids that no region holds stay at -1, and their pixels are skipped. Ids 0, 2 and 5 give the
    // six entries 0, -1, 1, -1, -1, 2.
    std::vector<int32_t> indexOfId(static_cast<size_t>(maxId) + 1, -1);
    for (int32_t i = 0; i < regionCount; ++i)
        if (regions[i].Id >= 0) indexOfId[static_cast<size_t>(regions[i].Id)] = i;

    const Window2D data = window.FindMinEnclosing();
    const double centreColumn = data.FirstColumn + (data.Width - 1) * 0.5;
    const double centreRow = data.FirstRow + (data.Height - 1) * 0.5;
    // Half the longer side scales the coordinates to about -1 to 1: 101 columns from column 10 on
    // have their centre at 60 and a radius of 50.5. The floor of 0.5 keeps the divisions below
    // defined when the box is empty.
    const double radius = std::max(0.5, 0.5 * std::max(data.Width, data.Height));
    const synth::ZernikeBasis basis = BasisOf(terms);
    const int32_t fittedTerms = static_cast<int32_t>(basis.TermList().size()) - 1;
    const size_t fitted = static_cast<size_t>(fittedTerms);

    Sums sums(static_cast<size_t>(regionCount), fitted);
    const DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    std::vector<double> zValues(fitted + 1);
    double* z = zValues.data();
    for (int32_t r = 0; r < window.Height; ++r) {
        const double* values = window[r];
        const int32_t* rowIds = idWindow[r];
        const double y = (window.FirstRow + r - centreRow) / radius;
        for (int32_t c = 0; c < window.Width; ++c) {
            const int32_t id = rowIds[c];
            if (id < 0 || id > maxId || !DataWindow2D<double>::IsDataValid(values[c])) continue;
            const int32_t index = indexOfId[static_cast<size_t>(id)];
            if (index < 0) continue;
            const size_t k = static_cast<size_t>(index);
            // The first valid pixel met in row order sets the region's reference, which has to be
            // added back to the fitted piston before regions are compared.
            if (!sums.referenced[k]) {
                sums.referenced[k] = true;
                sums.reference[k] = values[c];
            }
            const double v = values[c] - sums.reference[k];
            basis.Evaluate((window.FirstColumn + c - centreColumn) / radius, y, z);
            // z[0] is the piston, which the region pistons already span; fitting it too would make
            // the system singular. The buffer has one place more than the fitted terms for it.
            const double* t = z + 1;
            double* byRegion = &sums.zernikeByRegion[k * fitted];
            for (size_t a = 0; a < fitted; ++a) {
                sums.zv[a] += t[a] * v;
                byRegion[a] += t[a];
                double* row = &sums.zz[a * fitted];
                const double ta = t[a];
                // Starting at b = a fills the upper triangle alone, about half the work per pixel;
                // the assembly below mirrors it.
                for (size_t b = a; b < fitted; ++b) row[b] += ta * t[b];
            }
            sums.count[k] += 1.0;
            sums.valueByRegion[k] += v;
        }
    }

    // With 15 terms and 4 regions n is 19, and region k's piston is unknown 15 + k.
    const int32_t n = fittedTerms + regionCount;
    DataMatrix2D<double> normal(n, n);
    Array<double> rhs(n, n), solution(n, n);
    if (!normal.GetStatus().IsOk() || !rhs.GetStatus().IsOk() || !solution.GetStatus().IsOk()) return false;
    // Entries between two different region pistons keep this 0, because a pixel belongs to one
    // region and adds nothing to a pair of them.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) normal[i][j] = 0.0;
    for (int32_t a = 0; a < fittedTerms; ++a) {
        for (int32_t b = a; b < fittedTerms; ++b)
            normal[a][b] = normal[b][a] = sums.zz[static_cast<size_t>(a) * fitted + static_cast<size_t>(b)];
        rhs[a] = sums.zv[static_cast<size_t>(a)];
    }
    for (int32_t k = 0; k < regionCount; ++k) {
        const int32_t p = fittedTerms + k;
        for (int32_t a = 0; a < fittedTerms; ++a)
            normal[a][p] = normal[p][a] = sums.zernikeByRegion[static_cast<size_t>(k) * fitted + static_cast<size_t>(a)];
        // A region without valid pixels keeps a piston of 0 by its own row.
        normal[p][p] = sums.count[static_cast<size_t>(k)] > 0.0 ? sums.count[static_cast<size_t>(k)] : 1.0;
        rhs[p] = sums.valueByRegion[static_cast<size_t>(k)];
    }
    Solver::EquationSolver solver;
    if (!solver.Solve(normal, solution, rhs)) return false;

    // Largest by valid pixels gathered, the first of equals. If no region has any, this is region
    // 0, and the loop below skips them all.
    const size_t largest =
        static_cast<size_t>(std::max_element(sums.count.begin(), sums.count.end()) - sums.count.begin());
    // A region's true level is its reference plus its piston. Say the largest has 100 + 2 = 102
    // and another 131 + 1.5 = 132.5: the offset is 30.5, which at a step of 10 rounds to 3 steps,
    // and ShiftRegion gets 30. The largest region's own offset is 0, so it stays where it is and
    // sets the level for the rest.
    const double level = sums.reference[largest] + solution[fittedTerms + static_cast<int32_t>(largest)];
    for (int32_t k = 0; k < regionCount; ++k) {
        if (sums.count[static_cast<size_t>(k)] == 0.0) continue;
        const double offset = sums.reference[static_cast<size_t>(k)] + solution[fittedTerms + k] - level;
        const double steps = Connect::RoundHalfAwayFromZero(offset / step);
        if (steps != 0.0) Connect::ShiftRegion(window, ids, regions[k], steps * step);
    }
    return true;
}

}  // namespace tsq::accuracy
