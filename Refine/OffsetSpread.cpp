#include "Refine/OffsetSpread.h"

#include <algorithm>
#include <cmath>

#include "Refine/SymmetricFactor.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Square cells over the data, and the cell of every member of `groups`.
struct MemberCells {
    int32_t Count = 0;
    std::vector<int32_t> Of;
};

MemberCells CellsOf(const RegionSamples& samples, const SampleGroups& groups, double cellSize) {
    const Window2D& extent = samples.DataExtent();
    const double size = std::max(cellSize, 1.0);
    const int32_t across = std::max(1, static_cast<int32_t>(std::ceil(extent.Width / size)));
    const int32_t down = std::max(1, static_cast<int32_t>(std::ceil(extent.Height / size)));
    MemberCells cells;
    cells.Count = across * down;
    cells.Of.resize(groups.Members.size());
    const std::vector<RegionSample>& all = samples.Samples();
    for (size_t m = 0; m < groups.Members.size(); ++m) {
        const RegionSample& s = all[static_cast<size_t>(groups.Members[m])];
        const int32_t column = std::clamp(static_cast<int32_t>((s.Column - extent.FirstColumn) / size), 0, across - 1);
        const int32_t row = std::clamp(static_cast<int32_t>((s.Row - extent.FirstRow) / size), 0, down - 1);
        cells.Of[m] = row * across + column;
    }
    return cells;
}

// Sample m's residual times its weight, a weight lost to the robust fit
// counting as none.
double WeightedResidual(const SampleGroups& groups, const PistonSurface& fit, const std::vector<double>& weights,
                        int32_t m) {
    return std::max(weights[static_cast<size_t>(groups.Members[static_cast<size_t>(m)])], 0.0) *
           fit.Residuals[static_cast<size_t>(m)];
}

}  // namespace

// With the pistons eliminated, group k's piston is the weighted mean of its
// samples less the surface there, so an error e_i in sample i moves the
// offset of k against the reference r by
//   g_i e_i = w_i e_i ([i in k] / W_k - [i in r] / W_r) - d' S^-1 w_i (t_i - m_g(i)) e_i,
// with t_i the sample's basis terms, m_g the weighted mean of the terms over
// its group, d = m_k - m_r and S the eliminated normal matrix. The variance
// is the sum over cells of the squared sums of g_i e_i within each cell,
// the fit's own residuals standing in for the errors, scaled by G / (G - 1)
// for the G cells the residuals were fitted over.
std::vector<double> OffsetVariances(const RegionSamples& samples, const SampleGroups& groups,
                                    const PistonSurfaceFitter& fitter, const PistonSurface& fit,
                                    const std::vector<double>& weights, int32_t reference, double cellSize) {
    // The fit may be of fewer leading terms than the fitter holds.
    const int32_t p = static_cast<int32_t>(fit.Coefficients.size());
    const size_t terms = static_cast<size_t>(p);
    const int32_t groupCount = groups.Count();
    if (p <= 0 || p > fitter.Terms() || reference < 0 || reference >= groupCount) return {};

    const MemberCells memberCells = CellsOf(samples, groups, cellSize);
    const int32_t cells = memberCells.Count;
    if (cells < 2) return {};
    const std::vector<int32_t>& cellOf = memberCells.Of;

    // Each cell's pull on the surface, S^-1 sum w_i (t_i - m_g(i)) e_i.
    std::vector<double> surfacePull(static_cast<size_t>(cells) * terms, 0.0);
    for (int32_t g = 0; g < groupCount; ++g) {
        const double* mean = &fit.GroupTermMeans[static_cast<size_t>(g) * terms];
        for (int32_t m = groups.Starts[static_cast<size_t>(g)]; m < groups.Starts[static_cast<size_t>(g) + 1]; ++m) {
            const double we = WeightedResidual(groups, fit, weights, m);
            if (we == 0.0) continue;
            const double* t = fitter.TermsAt(m);
            double* pull = &surfacePull[static_cast<size_t>(cellOf[static_cast<size_t>(m)]) * terms];
            for (size_t a = 0; a < terms; ++a) pull[a] += we * (t[a] - mean[a]);
        }
    }
    const SymmetricFactor normal(fit.Normal, p);
    if (!normal.Ok()) return {};
    normal.SolveEach(surfacePull.data(), static_cast<size_t>(cells));

    // Each cell's pull on a group's own level, sum over its samples there
    // of w_i e_i / W_k: dense for the reference, gathered group by group for
    // the others and cleared through the same samples after.
    auto addLevelPull = [&](int32_t g, std::vector<double>& pull) {
        const double weight = fit.GroupWeights[static_cast<size_t>(g)];
        for (int32_t m = groups.Starts[static_cast<size_t>(g)]; m < groups.Starts[static_cast<size_t>(g) + 1]; ++m)
            pull[static_cast<size_t>(cellOf[static_cast<size_t>(m)])] += WeightedResidual(groups, fit, weights, m) / weight;
    };
    auto clearLevelPull = [&](int32_t g, std::vector<double>& pull) {
        for (int32_t m = groups.Starts[static_cast<size_t>(g)]; m < groups.Starts[static_cast<size_t>(g) + 1]; ++m)
            pull[static_cast<size_t>(cellOf[static_cast<size_t>(m)])] = 0.0;
    };
    std::vector<double> referencePull(static_cast<size_t>(cells), 0.0), ownPull(static_cast<size_t>(cells), 0.0);
    if (!(fit.GroupWeights[static_cast<size_t>(reference)] > 0.0)) return {};
    addLevelPull(reference, referencePull);

    const double* referenceMean = &fit.GroupTermMeans[static_cast<size_t>(reference) * terms];
    const double scale = static_cast<double>(cells) / static_cast<double>(cells - 1);
    std::vector<double> variances(static_cast<size_t>(groupCount), -1.0);
    variances[static_cast<size_t>(reference)] = 0.0;
    std::vector<double> d(terms);
    for (int32_t g = 0; g < groupCount; ++g) {
        if (g == reference || !(fit.GroupWeights[static_cast<size_t>(g)] > 0.0)) continue;
        const double* mean = &fit.GroupTermMeans[static_cast<size_t>(g) * terms];
        for (size_t a = 0; a < terms; ++a) d[a] = mean[a] - referenceMean[a];
        addLevelPull(g, ownPull);
        double sum = 0.0;
        for (int32_t c = 0; c < cells; ++c) {
            const double* pull = &surfacePull[static_cast<size_t>(c) * terms];
            double along = 0.0;
            for (size_t a = 0; a < terms; ++a) along += d[a] * pull[a];
            const double u = ownPull[static_cast<size_t>(c)] - referencePull[static_cast<size_t>(c)] - along;
            sum += u * u;
        }
        clearLevelPull(g, ownPull);
        variances[static_cast<size_t>(g)] = scale * sum;
    }
    return variances;
}


std::vector<double> CellMeanResiduals(const RegionSamples& samples, const SampleGroups& groups,
                                      const PistonSurface& fit, const std::vector<double>& weights, double cellSize) {
    const MemberCells cells = CellsOf(samples, groups, cellSize);
    std::vector<double> means(samples.Samples().size(), 0.0);
    std::vector<double> sum(static_cast<size_t>(cells.Count), 0.0), weight(static_cast<size_t>(cells.Count), 0.0);
    for (int32_t g = 0; g < groups.Count(); ++g) {
        const int32_t first = groups.Starts[static_cast<size_t>(g)], end = groups.Starts[static_cast<size_t>(g) + 1];
        for (int32_t m = first; m < end; ++m) {
            const size_t c = static_cast<size_t>(cells.Of[static_cast<size_t>(m)]);
            sum[c] += WeightedResidual(groups, fit, weights, m);
            weight[c] += std::max(weights[static_cast<size_t>(groups.Members[static_cast<size_t>(m)])], 0.0);
        }
        for (int32_t m = first; m < end; ++m) {
            const size_t c = static_cast<size_t>(cells.Of[static_cast<size_t>(m)]);
            means[static_cast<size_t>(groups.Members[static_cast<size_t>(m)])] = weight[c] > 0.0 ? sum[c] / weight[c] : 0.0;
        }
        // Cleared through the group's own samples, for the next group.
        for (int32_t m = first; m < end; ++m) {
            const size_t c = static_cast<size_t>(cells.Of[static_cast<size_t>(m)]);
            sum[c] = weight[c] = 0.0;
        }
    }
    return means;
}

}  // namespace Velmor::Metrology::Analysis::Refine
