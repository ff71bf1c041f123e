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

PistonSurfaceFitter::PistonSurfaceFitter(const RegionSamples& samples, const SampleGroups& groups,
                                         const SampleFrame& frame, const LegendreBasis& basis)
    : samples_(samples), groups_(groups), frame_(frame), basis_(basis), p_(basis.Terms()) {
    const std::vector<RegionSample>& all = samples.Samples();
    termRow_.assign(groups.Members.size(), -1);
    int32_t rows = 0;
    for (int32_t g = 0; g < groups.Count(); ++g) {
        const int32_t first = groups.Starts[static_cast<size_t>(g)], end = groups.Starts[static_cast<size_t>(g) + 1];
        if (end - first >= 2)
            for (int32_t m = first; m < end; ++m) termRow_[static_cast<size_t>(m)] = rows++;
    }
    terms_.assign(static_cast<size_t>(rows) * static_cast<size_t>(p_), 0.0);
    for (size_t m = 0; m < termRow_.size(); ++m) {
        if (termRow_[m] < 0) continue;
        const RegionSample& s = all[static_cast<size_t>(groups.Members[m])];
        basis_.Evaluate(frame_.X(s.Column), frame_.Y(s.Row), &terms_[static_cast<size_t>(termRow_[m]) * p_]);
    }
}

void PistonSurfaceFitter::TermsAt(int32_t member, double* terms) const {
    if (termRow_[static_cast<size_t>(member)] >= 0) {
        std::copy_n(TermsOf(member), p_, terms);
        return;
    }
    const RegionSample& s = samples_.Samples()[static_cast<size_t>(groups_.Members[static_cast<size_t>(member)])];
    basis_.Evaluate(frame_.X(s.Column), frame_.Y(s.Row), terms);
}

double PistonSurfaceFitter::SurfaceAt(int32_t member, const std::vector<double>& coefficients) const {
    double phi[(LegendreBasis::MaxOrder + 1) * (LegendreBasis::MaxOrder + 2) / 2];
    const double* t = phi;
    if (termRow_[static_cast<size_t>(member)] >= 0)
        t = TermsOf(member);
    else
        TermsAt(member, phi);
    double surface = 0.0;
    for (size_t a = 0; a < coefficients.size(); ++a) surface += coefficients[a] * t[a];
    return surface;
}

bool PistonSurfaceFitter::Fit(const std::vector<double>& weights, PistonSurface& fit) const {
    bool fitted = false;
    FitLeading(weights, &p_, 1, &fit, &fitted);
    return fitted;
}

void PistonSurfaceFitter::FitLeading(const std::vector<double>& weights, const int32_t* termCounts, int32_t count,
                                     PistonSurface* fits, bool* fitted) const {
    for (int32_t f = 0; f < count; ++f) fitted[f] = false;
    size_t p = 0;
    for (int32_t f = 0; f < count; ++f) p = std::max(p, static_cast<size_t>(std::clamp(termCounts[f], 0, p_)));
    const std::vector<RegionSample>& all = samples_.Samples();
    const int32_t groupCount = groups_.Count();

    // The normal equations with the pistons eliminated group by group: each
    // group's own sums, less what its piston would absorb. Every entry is
    // summed over the same samples in the same order whatever the number of
    // terms, so the sums of fewer leading terms are the leading block of
    // these, to the last bit.
    std::vector<double> normal(p * p, 0.0), rhs(p, 0.0), groupTerms(p);
    std::vector<double> groupWeights(static_cast<size_t>(groupCount), 0.0);
    std::vector<double> groupTermMeans(static_cast<size_t>(groupCount) * p, 0.0);
    int64_t determining = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        if (end - first < 2) continue;
        std::fill(groupTerms.begin(), groupTerms.end(), 0.0);
        double groupWeight = 0.0, groupValue = 0.0;
        for (int32_t m = first; m < end; ++m) {
            const size_t i = static_cast<size_t>(groups_.Members[static_cast<size_t>(m)]);
            const double w = weights[i];
            if (!(w > 0.0)) continue;
            const double v = all[i].Value;
            const double* __restrict phi = TermsOf(m);
            double* __restrict sums = groupTerms.data();
            double* __restrict right = rhs.data();
            for (size_t a = 0; a < p; ++a) {
                const double wa = w * phi[a];
                double* __restrict row = &normal[a * p];
                for (size_t b = a; b < p; ++b) row[b] += wa * phi[b];
                right[a] += wa * v;
                sums[a] += wa;
            }
            groupWeight += w;
            groupValue += w * v;
            ++determining;
        }
        if (!(groupWeight > 0.0)) continue;
        groupWeights[static_cast<size_t>(g)] = groupWeight;
        for (size_t a = 0; a < p; ++a) groupTermMeans[static_cast<size_t>(g) * p + a] = groupTerms[a] / groupWeight;
        for (size_t a = 0; a < p; ++a) {
            const double ga = groupTerms[a] / groupWeight;
            double* row = &normal[a * p];
            for (size_t b = a; b < p; ++b) row[b] -= ga * groupTerms[b];
            rhs[a] -= ga * groupValue;
        }
        --determining;  // one piston per group
    }
    for (int32_t f = 0; f < count; ++f)
        fitted[f] = SolveLeading(weights, static_cast<size_t>(std::clamp(termCounts[f], 0, p_)), p, normal, rhs,
                                 groupWeights, groupTermMeans, determining, fits[f]);
}

bool PistonSurfaceFitter::SolveLeading(const std::vector<double>& weights, size_t q, size_t p,
                                       const std::vector<double>& normalSums, const std::vector<double>& rhsSums,
                                       std::vector<double> groupWeights, const std::vector<double>& termMeanSums,
                                       int64_t determining, PistonSurface& fit) const {
    const std::vector<RegionSample>& all = samples_.Samples();
    const int32_t groupCount = groups_.Count();
    if (determining < static_cast<int64_t>(q)) return false;
    std::vector<double> normal(q * q);
    for (size_t a = 0; a < q; ++a)
        for (size_t b = a; b < q; ++b) normal[a * q + b] = normalSums[a * p + b];
    std::vector<double> groupTermMeans(static_cast<size_t>(groupCount) * q);
    for (int32_t g = 0; g < groupCount; ++g)
        std::copy_n(&termMeanSums[static_cast<size_t>(g) * p], q, &groupTermMeans[static_cast<size_t>(g) * q]);

    std::vector<double> coefficients(q, 0.0);
    if (q > 0) {
        const int32_t n = static_cast<int32_t>(q);
        Core::DataMatrix2D<double> matrix(n, n);
        Core::Array<double> right(n, n), solution(n, n);
        if (!matrix.GetStatus().IsOk() || !right.GetStatus().IsOk() || !solution.GetStatus().IsOk()) return false;
        for (size_t a = 0; a < q; ++a) {
            right[static_cast<int32_t>(a)] = rhsSums[a];
            for (size_t b = a; b < q; ++b)
                matrix[static_cast<int32_t>(a)][b] = matrix[static_cast<int32_t>(b)][a] = normal[a * q + b];
        }
        Core::Solver::EquationSolver solver;
        if (!solver.Solve(matrix, solution, right)) return false;
        for (size_t a = 0; a < q; ++a) coefficients[a] = solution[static_cast<int32_t>(a)];
    }

    PistonSurface result;
    result.Coefficients = coefficients;
    for (size_t a = 0; a < q; ++a)
        for (size_t b = 0; b < a; ++b) normal[a * q + b] = normal[b * q + a];
    result.Normal = std::move(normal);
    // A group of one sample trades its piston against the surface at that
    // sample alone.
    double terms[(LegendreBasis::MaxOrder + 1) * (LegendreBasis::MaxOrder + 2) / 2];
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        if (end - first != 1) continue;
        TermsAt(first, terms);
        std::copy_n(terms, q, &groupTermMeans[static_cast<size_t>(g) * q]);
        groupWeights[static_cast<size_t>(g)] =
            std::max(weights[static_cast<size_t>(groups_.Members[static_cast<size_t>(first)])], 0.0);
    }
    result.GroupWeights = std::move(groupWeights);
    result.GroupTermMeans = std::move(groupTermMeans);
    result.Pistons.assign(static_cast<size_t>(groupCount), 0.0);
    result.Residuals.assign(groups_.Members.size(), 0.0);
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        double weight = 0.0, sum = 0.0, plain = 0.0;
        for (int32_t m = first; m < end; ++m) {
            const size_t i = static_cast<size_t>(groups_.Members[static_cast<size_t>(m)]);
            const double away = all[i].Value - SurfaceAt(m, coefficients);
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
