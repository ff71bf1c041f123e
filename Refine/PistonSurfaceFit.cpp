#include "Refine/PistonSurfaceFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Array.h"
#include "core/DataMatrix2D.h"
#include "core/EquationSolver.h"

namespace Velmor::Metrology::Analysis::Refine {

SampleFrame SampleFrame::Around(const Window2D& extent) {
    SampleFrame frame;
    frame.CentreColumn = extent.FirstColumn + 0.5 * (extent.Width - 1);
    frame.CentreRow = extent.FirstRow + 0.5 * (extent.Height - 1);
    frame.HalfSize = std::max(0.5, 0.5 * std::max(extent.Width - 1, extent.Height - 1));
    return frame;
}

bool FitPistonSurface(const RegionSamples& samples, const SampleGroups& groups, const SampleFrame& frame,
                      const LegendreBasis& basis, const std::vector<double>& weights, PistonSurface& fit) {
    const int32_t terms = basis.Terms();
    const size_t p = static_cast<size_t>(terms);
    const std::vector<RegionSample>& all = samples.Samples();
    const int32_t groupCount = groups.Count();

    // The normal equations with the pistons eliminated group by group: each
    // group's own sums, less what its piston would absorb.
    std::vector<double> normal(p * p, 0.0), rhs(p, 0.0), groupTerms(p), phi(p);
    int64_t determining = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups.Starts[static_cast<size_t>(g)], end = groups.Starts[static_cast<size_t>(g) + 1];
        if (end - first < 2) continue;
        std::fill(groupTerms.begin(), groupTerms.end(), 0.0);
        double groupWeight = 0.0, groupValue = 0.0;
        for (int32_t m = first; m < end; ++m) {
            const size_t i = static_cast<size_t>(groups.Members[static_cast<size_t>(m)]);
            const double w = weights[i];
            if (!(w > 0.0)) continue;
            const RegionSample& s = all[i];
            basis.Evaluate(frame.X(s.Column), frame.Y(s.Row), phi.data());
            for (size_t a = 0; a < p; ++a) {
                const double wa = w * phi[a];
                double* row = &normal[a * p];
                for (size_t b = a; b < p; ++b) row[b] += wa * phi[b];
                rhs[a] += wa * s.Value;
                groupTerms[a] += wa;
            }
            groupWeight += w;
            groupValue += w * s.Value;
            ++determining;
        }
        if (!(groupWeight > 0.0)) continue;
        for (size_t a = 0; a < p; ++a) {
            const double ga = groupTerms[a] / groupWeight;
            double* row = &normal[a * p];
            for (size_t b = a; b < p; ++b) row[b] -= ga * groupTerms[b];
            rhs[a] -= ga * groupValue;
        }
        --determining;  // one piston per group
    }
    if (determining < terms) return false;

    std::vector<double> coefficients(p, 0.0);
    if (terms > 0) {
        Core::DataMatrix2D<double> matrix(terms, terms);
        Core::Array<double> right(terms, terms), solution(terms, terms);
        if (!matrix.GetStatus().IsOk() || !right.GetStatus().IsOk() || !solution.GetStatus().IsOk()) return false;
        for (size_t a = 0; a < p; ++a) {
            right[static_cast<int32_t>(a)] = rhs[a];
            for (size_t b = a; b < p; ++b)
                matrix[static_cast<int32_t>(a)][b] = matrix[static_cast<int32_t>(b)][a] = normal[a * p + b];
        }
        Core::Solver::EquationSolver solver;
        if (!solver.Solve(matrix, solution, right)) return false;
        for (size_t a = 0; a < p; ++a) coefficients[a] = solution[static_cast<int32_t>(a)];
    }

    PistonSurface result;
    result.Coefficients = coefficients;
    result.Pistons.assign(static_cast<size_t>(groupCount), 0.0);
    result.Residuals.assign(groups.Members.size(), 0.0);
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups.Starts[static_cast<size_t>(g)], end = groups.Starts[static_cast<size_t>(g) + 1];
        double weight = 0.0, sum = 0.0, plain = 0.0;
        for (int32_t m = first; m < end; ++m) {
            const size_t i = static_cast<size_t>(groups.Members[static_cast<size_t>(m)]);
            const RegionSample& s = all[i];
            basis.Evaluate(frame.X(s.Column), frame.Y(s.Row), phi.data());
            double surface = 0.0;
            for (size_t a = 0; a < p; ++a) surface += coefficients[a] * phi[a];
            const double away = s.Value - surface;
            result.Residuals[static_cast<size_t>(m)] = away;
            const double w = std::max(weights[i], 0.0);
            weight += w;
            sum += w * away;
            plain += away;
        }
        // A group whose every sample lost its weight still has a level: the
        // plain mean of its samples.
        const double piston = weight > 0.0 ? sum / weight : end > first ? plain / (end - first) : 0.0;
        result.Pistons[static_cast<size_t>(g)] = piston;
        for (int32_t m = first; m < end; ++m) result.Residuals[static_cast<size_t>(m)] -= piston;
    }
    fit = std::move(result);
    return true;
}

}  // namespace Velmor::Metrology::Analysis::Refine
