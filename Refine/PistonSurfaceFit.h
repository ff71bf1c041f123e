#pragma once
// The joint least-squares fit of one smooth surface and one piston per group
// of samples: minimises sum w_i (v_i - s(x_i, y_i) - p_g(i))^2 over the
// surface s and the pistons p_g. Each group is one region, so the fit is
// blind to how many steps any region sits off: the pistons take that up, and
// the surface is what the shapes of the regions and their edges say.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Refine/LegendreBasis.h"
#include "Refine/RegionSamples.h"

namespace Velmor::Metrology::Analysis::Refine {

// Window coordinates to the basis's [-1, 1] square.
struct SampleFrame {
    double CentreColumn = 0.0;
    double CentreRow = 0.0;
    double HalfSize = 1.0;

    static SampleFrame Around(const Window2D& extent);
    double X(double column) const { return (column - CentreColumn) / HalfSize; }
    double Y(double row) const { return (row - CentreRow) / HalfSize; }
};

// Samples in groups: group g is Members[Starts[g] .. Starts[g + 1]).
struct SampleGroups {
    std::vector<int32_t> Members;
    std::vector<int32_t> Starts{0};

    int32_t Count() const { return static_cast<int32_t>(Starts.size()) - 1; }
};

struct PistonSurface {
    std::vector<double> Coefficients;
    std::vector<double> Pistons;    // per group
    std::vector<double> Residuals;  // per member, in Members order
    // What the deviations of the pistons are read from: the normal matrix
    // of the surface with the pistons eliminated (terms x terms, both
    // halves), and per group its weight and weighted mean of the terms
    // (terms values a group), which its piston trades against the surface.
    std::vector<double> Normal;
    std::vector<double> GroupWeights;
    std::vector<double> GroupTermMeans;
};

// Fits the surface and the pistons of fixed groups, as often as the
// weights change. The basis terms of every member are evaluated once, when
// it is made.
// Throws std::bad_alloc when memory runs out.
class PistonSurfaceFitter {
public:
    PistonSurfaceFitter(const RegionSamples& samples, const SampleGroups& groups, const SampleFrame& frame,
                        const LegendreBasis& basis);

    // Fits with weight weights[i] for sample i (indexed like
    // samples.Samples()). A group of one sample only sets its own piston.
    // False when the surface is not determined (too few samples in groups of
    // two or more, or a singular system); `fit` is then left as it was.
    bool Fit(const std::vector<double>& weights, PistonSurface& fit) const;
    // Fits of the leading termCounts[f] terms (lower degrees first, so a
    // surface of lower order) for each f, from one pass over the samples;
    // fitted[f] says as Fit() does whether fits[f] was made. Each is the fit
    // a fitter of its own order would make, to the last bit.
    void FitLeading(const std::vector<double>& weights, const int32_t* termCounts, int32_t count, PistonSurface* fits,
                    bool* fitted) const;

    int32_t Terms() const { return p_; }
    // The basis terms of member m: Terms() values, lower degrees first.
    const double* TermsAt(int32_t member) const {
        return &terms_[static_cast<size_t>(member) * static_cast<size_t>(p_)];
    }

private:
    // The weighted sums of the normal equations with the pistons eliminated,
    // row a holding the terms' sums against term b (from b = a on) and, in
    // column Terms, against the value.
    struct EliminatedSums {
        size_t Terms = 0;
        size_t Stride = 0;
        std::vector<double> Rows;  // Terms rows of Stride values
        std::vector<double> GroupWeights;
        std::vector<double> GroupTermMeans;  // Terms per group
    };

    // The samples that shape the surface (of weight above 0 in groups of two
    // or more), less one for each such group's piston.
    int64_t DeterminingSamples(const std::vector<double>& weights) const;
    void Accumulate(const std::vector<double>& weights, size_t terms, EliminatedSums& sums) const;
    // Each member's value less the surface of `coefficients` there.
    void ResidualsOf(const std::vector<double>& coefficients, std::vector<double>& residuals) const;
    bool SolveLeading(const std::vector<double>& weights, size_t q, const EliminatedSums& sums,
                      PistonSurface& fit) const;

    const RegionSamples& samples_;
    const SampleGroups& groups_;
    SampleFrame frame_;
    LegendreBasis basis_;
    int32_t p_;
    std::unique_ptr<double[]> terms_;  // p_ per member, in Members order
};

}  // namespace Velmor::Metrology::Analysis::Refine
