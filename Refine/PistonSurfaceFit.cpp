#include "Refine/PistonSurfaceFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Array.h"
#include "core/DataWindow2D.h"
#include "core/EquationSolver.h"

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// The normal equations take one weighted outer product of the terms per
// sample, most of a fit's time. They are added a block of samples at a time,
// so that each sum is loaded and stored once a block rather than once a
// sample, several sums at a time. Each sum still takes its samples one by
// one in their order, each product (w x_a) x_b rounded as a sample at a time
// would round it and never fused with the addition, so the sums are the
// same to the last bit whatever the block and the vector width.
constexpr size_t BlockSamples = 16;
// Rows taken together: each vector of terms loaded serves this many rows.
// Rows are padded to a multiple of this, a multiple of every vector width.
constexpr size_t RowsAtOnce = 4;
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

// Adds scaled[k][r] x_k[b] for the `count` samples of `x` (rows of `stride`
// values) to Vectors vectors of sums from b on of each of the RowsAtOnce
// rows from `row`, every sum in a register of its own across the samples.
template <class Vector, size_t Vectors>
__attribute__((always_inline)) inline void AddChunk(double* row, size_t b, size_t stride, const double* x,
                                                    const double (*scaled)[RowsAtOnce], size_t count) {
    constexpr size_t lanes = sizeof(Vector) / sizeof(double);
    Vector s[RowsAtOnce][Vectors];
#pragma GCC unroll 4
    for (size_t r = 0; r < RowsAtOnce; ++r)
#pragma GCC unroll 2
        for (size_t j = 0; j < Vectors; ++j) std::memcpy(&s[r][j], row + r * stride + b + j * lanes, sizeof(Vector));
    for (size_t k = 0; k < count; ++k) {
        const double* terms = x + k * stride + b;
        Vector t[Vectors];
#pragma GCC unroll 2
        for (size_t j = 0; j < Vectors; ++j) std::memcpy(&t[j], terms + j * lanes, sizeof t[j]);
#pragma GCC unroll 4
        for (size_t r = 0; r < RowsAtOnce; ++r) {
            Vector f;
#pragma GCC unroll 4
            for (size_t i = 0; i < lanes; ++i) f[i] = scaled[k][r];
#pragma GCC unroll 2
            for (size_t j = 0; j < Vectors; ++j) s[r][j] += f * t[j];
        }
    }
#pragma GCC unroll 4
    for (size_t r = 0; r < RowsAtOnce; ++r)
#pragma GCC unroll 2
        for (size_t j = 0; j < Vectors; ++j) std::memcpy(row + r * stride + b + j * lanes, &s[r][j], sizeof(Vector));
}

// Adds (w[k] x_k[a]) x_k[b] for the `count` samples of `x` (rows of `stride`
// values, a multiple of RowsAtOnce) to sums[a * stride + b] for every row
// a < rows, rounded up to a multiple of RowsAtOnce, and every b from a
// rounded down to a multiple of RowsAtOnce on; the sums left of a, and the
// rows past the terms, are written but mean nothing. Four rows of two
// vectors keep eight chains of additions in flight, as many as the
// registers hold with the terms and the weights, and load each term once
// for four rows.
template <class Vector>
__attribute__((always_inline)) inline void AddOuterProductsIn(double* sums, size_t stride, size_t rows, const double* x,
                                                              const double* w, size_t count) {
    constexpr size_t lanes = sizeof(Vector) / sizeof(double);
    for (size_t first = 0; first < rows; first += RowsAtOnce) {
        double scaled[BlockSamples][RowsAtOnce];
        for (size_t k = 0; k < count; ++k)
            for (size_t r = 0; r < RowsAtOnce; ++r) scaled[k][r] = w[k] * x[k * stride + first + r];
        double* row = sums + first * stride;
        size_t b = first;
        for (; b + 2 * lanes <= stride; b += 2 * lanes) AddChunk<Vector, 2>(row, b, stride, x, scaled, count);
        for (; b < stride; b += lanes) AddChunk<Vector, 1>(row, b, stride, x, scaled, count);
    }
}

// Pairs of doubles, which every x86-64 processor holds in registers and
// other processors' compilers lay out as they can.
void AddOuterProductsPlain(double* sums, size_t stride, size_t rows, const double* x, const double* w, size_t count) {
    AddOuterProductsIn<Pair>(sums, stride, rows, x, w, count);
}

#if defined(__x86_64__) || defined(__i386__)
// AVX2 alone, never FMA: a fused multiply-add rounds once where the plain
// path rounds twice.
__attribute__((target("avx2"))) void AddOuterProductsAvx2(double* sums, size_t stride, size_t rows, const double* x,
                                                         const double* w, size_t count) {
    AddOuterProductsIn<Quad>(sums, stride, rows, x, w, count);
}
#endif

using AddOuterProducts = void (*)(double*, size_t, size_t, const double*, const double*, size_t);

AddOuterProducts OuterProductsForThisProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return AddOuterProductsAvx2;
#endif
    return AddOuterProductsPlain;
}

}  // namespace

SampleFrame SampleFrame::Around(const Window2D& extent) {
    SampleFrame frame;
    frame.CentreColumn = extent.FirstColumn + 0.5 * (extent.Width - 1);
    frame.CentreRow = extent.FirstRow + 0.5 * (extent.Height - 1);
    frame.HalfSize = std::max(0.5, 0.5 * std::max(extent.Width - 1, extent.Height - 1));
    return frame;
}

PistonSurfaceFitter::PistonSurfaceFitter(const RegionSamples& samples, const SampleGroups& groups,
                                         const SampleFrame& frame, const LegendreBasis& basis)
    : samples_(samples), groups_(groups), frame_(frame), basis_(basis), p_(basis.Terms()),
      terms_(new double[groups.Members.size() * static_cast<size_t>(basis.Terms())]) {
    const std::vector<RegionSample>& all = samples.Samples();
    const size_t members = groups.Members.size();
    std::vector<double> xs(members), ys(members);
    for (size_t m = 0; m < members; ++m) {
        const RegionSample& s = all[static_cast<size_t>(groups.Members[m])];
        xs[m] = frame_.X(s.Column);
        ys[m] = frame_.Y(s.Row);
    }
    basis_.EvaluateEach(xs.data(), ys.data(), members, terms_.get());
}

bool PistonSurfaceFitter::Fit(const std::vector<double>& weights, PistonSurface& fit) const {
    bool fitted = false;
    FitLeading(weights, &p_, 1, &fit, &fitted);
    return fitted;
}

int64_t PistonSurfaceFitter::DeterminingSamples(const std::vector<double>& weights) const {
    int64_t determining = 0;
    for (int32_t g = 0; g < groups_.Count(); ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        if (end - first < 2) continue;
        int64_t weighed = 0;
        for (int32_t m = first; m < end; ++m)
            if (weights[static_cast<size_t>(groups_.Members[static_cast<size_t>(m)])] > 0.0) ++weighed;
        if (weighed > 0) determining += weighed - 1;
    }
    return determining;
}

void PistonSurfaceFitter::FitLeading(const std::vector<double>& weights, const int32_t* termCounts, int32_t count,
                                     PistonSurface* fits, bool* fitted) const {
    // A fit of more terms than samples to set them fails before any sum is
    // read, so only the others need the sums.
    const int64_t determining = DeterminingSamples(weights);
    size_t p = 0;
    bool any = false;
    for (int32_t f = 0; f < count; ++f) {
        fitted[f] = false;
        const int32_t q = std::clamp(termCounts[f], 0, p_);
        if (q > determining) continue;
        p = std::max(p, static_cast<size_t>(q));
        any = true;
    }
    if (!any) return;
    EliminatedSums sums;
    Accumulate(weights, p, sums);
    for (int32_t f = 0; f < count; ++f) {
        const int32_t q = std::clamp(termCounts[f], 0, p_);
        if (q <= determining) fitted[f] = SolveLeading(weights, static_cast<size_t>(q), sums, fits[f]);
    }
}

// The normal equations with the pistons eliminated group by group: each
// group's own sums, less what its piston would absorb. Every entry is summed
// over the same samples in the same order whatever the number of terms, so
// the sums of fewer leading terms are the leading block of these, to the
// last bit.
void PistonSurfaceFitter::Accumulate(const std::vector<double>& weights, size_t p, EliminatedSums& sums) const {
    const std::vector<RegionSample>& all = samples_.Samples();
    const size_t groupCount = static_cast<size_t>(groups_.Count());
    // Each sample's row: its terms, its value, whose products with the terms
    // are the right-hand side, and a 1, whose products are the terms
    // themselves, to the bit: the group's own sums of its terms.
    const size_t valueColumn = p, groupColumn = p + 1;
    const size_t stride = (p + 2 + RowsAtOnce - 1) / RowsAtOnce * RowsAtOnce;
    sums.Terms = p;
    sums.Stride = stride;
    // Whole sets of rows for the outer products; those past the terms take
    // the value's and the ones' columns, and are never read.
    sums.Rows.assign((p + RowsAtOnce - 1) / RowsAtOnce * RowsAtOnce * stride, 0.0);
    sums.GroupWeights.assign(groupCount, 0.0);
    sums.GroupTermMeans.assign(groupCount * p, 0.0);
    const AddOuterProducts addOuterProducts = OuterProductsForThisProcessor();
    std::vector<double> block(BlockSamples * stride, 0.0), groupTerms(p + 1);
    double blockWeights[BlockSamples];
    for (size_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[g], end = groups_.Starts[g + 1];
        if (end - first < 2) continue;
        double groupWeight = 0.0, groupValue = 0.0;
        size_t filled = 0;
        for (int32_t m = first; m < end; ++m) {
            const size_t i = static_cast<size_t>(groups_.Members[static_cast<size_t>(m)]);
            const double w = weights[i];
            if (!(w > 0.0)) continue;
            const double v = all[i].Value;
            double* row = &block[filled * stride];
            std::copy_n(TermsAt(m), p, row);
            row[valueColumn] = v;
            row[groupColumn] = 1.0;
            blockWeights[filled++] = w;
            if (filled == BlockSamples) {
                addOuterProducts(sums.Rows.data(), stride, p, block.data(), blockWeights, filled);
                filled = 0;
            }
            groupWeight += w;
            groupValue += w * v;
        }
        if (filled > 0) addOuterProducts(sums.Rows.data(), stride, p, block.data(), blockWeights, filled);
        if (!(groupWeight > 0.0)) continue;
        sums.GroupWeights[g] = groupWeight;
        for (size_t a = 0; a < p; ++a) {
            groupTerms[a] = sums.Rows[a * stride + groupColumn];
            sums.Rows[a * stride + groupColumn] = 0.0;
        }
        groupTerms[p] = groupValue;
        for (size_t a = 0; a < p; ++a) sums.GroupTermMeans[g * p + a] = groupTerms[a] / groupWeight;
        for (size_t a = 0; a < p; ++a) {
            const double ga = groupTerms[a] / groupWeight;
            double* row = &sums.Rows[a * stride];
            for (size_t b = a; b <= valueColumn; ++b) row[b] -= ga * groupTerms[b];
        }
    }
}

// Four members at a time, so that four sums are in flight; each member's
// terms are still summed one by one in their order.
void PistonSurfaceFitter::ResidualsOf(const std::vector<double>& coefficients, std::vector<double>& residuals) const {
    const std::vector<RegionSample>& all = samples_.Samples();
    const size_t q = coefficients.size(), members = groups_.Members.size(), p = static_cast<size_t>(p_);
    const double* c = coefficients.data();
    residuals.resize(members);
    size_t m = 0;
    for (; m + 4 <= members; m += 4) {
        const double* t = &terms_[m * p];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (size_t a = 0; a < q; ++a) {
            s0 += c[a] * t[a];
            s1 += c[a] * t[p + a];
            s2 += c[a] * t[2 * p + a];
            s3 += c[a] * t[3 * p + a];
        }
        const double surfaces[4] = {s0, s1, s2, s3};
        for (size_t j = 0; j < 4; ++j)
            residuals[m + j] = all[static_cast<size_t>(groups_.Members[m + j])].Value - surfaces[j];
    }
    for (; m < members; ++m) {
        const double* t = &terms_[m * p];
        double surface = 0.0;
        for (size_t a = 0; a < q; ++a) surface += c[a] * t[a];
        residuals[m] = all[static_cast<size_t>(groups_.Members[m])].Value - surface;
    }
}

bool PistonSurfaceFitter::SolveLeading(const std::vector<double>& weights, size_t q, const EliminatedSums& sums,
                                       PistonSurface& fit) const {
    const int32_t groupCount = groups_.Count();
    const size_t p = sums.Terms, stride = sums.Stride;
    PistonSurface result;
    // Both halves of the leading block: the solve reads them, and so do the
    // pistons' deviations.
    result.Normal.resize(q * q);
    for (size_t a = 0; a < q; ++a)
        for (size_t b = a; b < q; ++b) result.Normal[a * q + b] = result.Normal[b * q + a] = sums.Rows[a * stride + b];
    result.Coefficients.assign(q, 0.0);
    if (q > 0) {
        const int32_t n = static_cast<int32_t>(q);
        Core::Array<double> right(n, n), solution(n, n);
        if (!right.GetStatus().IsOk() || !solution.GetStatus().IsOk()) return false;
        for (size_t a = 0; a < q; ++a) right[static_cast<int32_t>(a)] = sums.Rows[a * stride + p];
        const Core::DataWindow2D<double> matrix(Core::Window2D(0, 0, n, n), result.Normal.data(), n);
        Core::Solver::EquationSolver solver;
        if (!solver.Solve(matrix, solution, right)) return false;
        for (size_t a = 0; a < q; ++a) result.Coefficients[a] = solution[static_cast<int32_t>(a)];
    }

    // A group of one sample trades its piston against the surface at that
    // sample alone.
    result.GroupWeights = sums.GroupWeights;
    result.GroupTermMeans.resize(static_cast<size_t>(groupCount) * q);
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        const double* means = &sums.GroupTermMeans[static_cast<size_t>(g) * p];
        if (end - first == 1) {
            means = TermsAt(first);
            result.GroupWeights[static_cast<size_t>(g)] =
                std::max(weights[static_cast<size_t>(groups_.Members[static_cast<size_t>(first)])], 0.0);
        }
        std::copy_n(means, q, &result.GroupTermMeans[static_cast<size_t>(g) * q]);
    }
    result.Pistons.resize(static_cast<size_t>(groupCount));
    ResidualsOf(result.Coefficients, result.Residuals);
    for (int32_t g = 0; g < groupCount; ++g) {
        const int32_t first = groups_.Starts[static_cast<size_t>(g)], end = groups_.Starts[static_cast<size_t>(g) + 1];
        double weight = 0.0, sum = 0.0, plain = 0.0;
        for (int32_t m = first; m < end; ++m) {
            const double away = result.Residuals[static_cast<size_t>(m)];
            const double w = std::max(weights[static_cast<size_t>(groups_.Members[static_cast<size_t>(m)])], 0.0);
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
