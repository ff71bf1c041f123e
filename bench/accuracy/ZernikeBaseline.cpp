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

// Z1, the piston, is left out: the region pistons span it.
constexpr int32_t FittedTerms = 15;

// The sums of the normal equations, gathered in blocks: Zernike by Zernike
// over every pixel, and per region the Zernike sums, the count and the value
// sums. Each region's values are taken relative to its first value, so that
// the sums stay small whatever level the region sits at.
struct Sums {
    explicit Sums(size_t regions)
        : zernikeByRegion(regions * FittedTerms, 0.0), count(regions, 0.0), valueByRegion(regions, 0.0),
          reference(regions, 0.0), referenced(regions, false) {}
    double zz[FittedTerms][FittedTerms] = {};
    double zv[FittedTerms] = {};
    std::vector<double> zernikeByRegion;
    std::vector<double> count;
    std::vector<double> valueByRegion;
    std::vector<double> reference;
    std::vector<bool> referenced;
};

}  // namespace

bool JoinByZernikeFit(DataWindow2D<double>& window, RegionIdMatrix2D& ids, RegionInfoArray& regions, double step) {
    const int32_t regionCount = regions.GetSize();
    if (regionCount <= 1) return true;
    if (!(step != 0.0) || !std::isfinite(step)) return false;

    // The labeller's ids are 0, 1, 2, ... in list order; map them all the same.
    int32_t maxId = -1;
    for (int32_t i = 0; i < regionCount; ++i) maxId = std::max(maxId, regions[i].Id);
    std::vector<int32_t> indexOfId(static_cast<size_t>(maxId) + 1, -1);
    for (int32_t i = 0; i < regionCount; ++i)
        if (regions[i].Id >= 0) indexOfId[static_cast<size_t>(regions[i].Id)] = i;

    const Window2D data = window.FindMinEnclosing();
    const double centreColumn = data.FirstColumn + (data.Width - 1) * 0.5;
    const double centreRow = data.FirstRow + (data.Height - 1) * 0.5;
    const double radius = std::max(0.5, 0.5 * std::max(data.Width, data.Height));
    const synth::ZernikeBasis basis(FittedTerms + 1);

    Sums sums(static_cast<size_t>(regionCount));
    const DataWindow2D<int32_t>& idWindow = ids.GetInternalWin();
    double z[FittedTerms + 1];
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
            if (!sums.referenced[k]) {
                sums.referenced[k] = true;
                sums.reference[k] = values[c];
            }
            const double v = values[c] - sums.reference[k];
            basis.Evaluate((window.FirstColumn + c - centreColumn) / radius, y, z);
            const double* t = z + 1;
            double* byRegion = &sums.zernikeByRegion[k * FittedTerms];
            for (int32_t a = 0; a < FittedTerms; ++a) {
                sums.zv[a] += t[a] * v;
                byRegion[a] += t[a];
                for (int32_t b = a; b < FittedTerms; ++b) sums.zz[a][b] += t[a] * t[b];
            }
            sums.count[k] += 1.0;
            sums.valueByRegion[k] += v;
        }
    }

    const int32_t n = FittedTerms + regionCount;
    DataMatrix2D<double> normal(n, n);
    Array<double> rhs(n, n), solution(n, n);
    if (!normal.GetStatus().IsOk() || !rhs.GetStatus().IsOk() || !solution.GetStatus().IsOk()) return false;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) normal[i][j] = 0.0;
    for (int32_t a = 0; a < FittedTerms; ++a) {
        for (int32_t b = a; b < FittedTerms; ++b) normal[a][b] = normal[b][a] = sums.zz[a][b];
        rhs[a] = sums.zv[a];
    }
    for (int32_t k = 0; k < regionCount; ++k) {
        const int32_t p = FittedTerms + k;
        for (int32_t a = 0; a < FittedTerms; ++a)
            normal[a][p] = normal[p][a] = sums.zernikeByRegion[static_cast<size_t>(k) * FittedTerms + a];
        // A region without valid pixels keeps a piston of 0 by its own row.
        normal[p][p] = sums.count[static_cast<size_t>(k)] > 0.0 ? sums.count[static_cast<size_t>(k)] : 1.0;
        rhs[p] = sums.valueByRegion[static_cast<size_t>(k)];
    }
    Solver::EquationSolver solver;
    if (!solver.Solve(normal, solution, rhs)) return false;

    const size_t largest =
        static_cast<size_t>(std::max_element(sums.count.begin(), sums.count.end()) - sums.count.begin());
    const double level = sums.reference[largest] + solution[FittedTerms + static_cast<int32_t>(largest)];
    for (int32_t k = 0; k < regionCount; ++k) {
        if (sums.count[static_cast<size_t>(k)] == 0.0) continue;
        const double offset = sums.reference[static_cast<size_t>(k)] + solution[FittedTerms + k] - level;
        const double steps = Connect::RoundHalfAwayFromZero(offset / step);
        if (steps != 0.0) Connect::ShiftRegion(window, ids, regions[k], steps * step);
    }
    return true;
}

}  // namespace tsq::accuracy
