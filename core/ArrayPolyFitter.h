#pragma once
#include <limits>

#include "Array.h"
#include "Status.h"
#include "SurfType.h"

namespace Velmor::Metrology::Analysis::Core {

// One usable entry of a profile as a fit sees it: its scaled index t, its
// value z relative to the first usable entry, and its residual from the
// first fit.
struct ProfileFitEntry {
    double t = 0.0, z = 0.0, residual = 0.0;
};

// Least-squares profile over the entry index k of an array, with k scaled to
// [-1, 1] over the entries for conditioning. Keeps the RMS of the residuals
// of the entries used in the final fit.
class ArrayFitBase {
public:
    // Above 0: entries whose residual exceeds RejectSigma x RMS are dropped
    // once and the fit is repeated.
    double RejectSigma = 0.0;
    // Entries of DBL_MAX or more are left out of the fit but keep their k.
    bool SkipNoData = true;

    virtual ~ArrayFitBase() = default;

    void SetFitType(SurfType type) { type_ = type; }

    // With fewer usable entries than terms, or a singular system: code 6 and
    // an RMS of NaN (never the value of an earlier fit).
    void FitArray(const Array<double>& profile);

    double GetRms() const { return rms_; }
    const Status& GetStatus() const { return status_; }

protected:
    SurfType type_ = SurfQuadratic;
    double rms_ = std::numeric_limits<double>::quiet_NaN();
    Status status_{__LINE__, "ArrayPolyFitter", ""};

private:
    // Right-hand side and solution of the normal equations, and the usable
    // entries of the profile being fitted, kept from fit to fit so that the
    // thousands of fits of one connection call build no arrays. The normal
    // equations are sized for the largest profile polynomial, 1, k, k^2; the
    // entries grow to the longest profile met. Nothing in them outlives a
    // fit, so a copy of the fitter gets fresh scratch and the fitter stays
    // copyable.
    struct Scratch {
        static constexpr int32_t MaxTerms = 3;
        Array<double> solution{MaxTerms, MaxTerms};
        Array<double> rhs{MaxTerms, MaxTerms};
        Array<ProfileFitEntry> entries{0, 0};

        Scratch() = default;
        Scratch(const Scratch&) : Scratch() {}
        Scratch& operator=(const Scratch&) { return *this; }
    };
    Scratch scratch_;
};

class ArrayPolyFitter : public ArrayFitBase {};

}  // namespace Velmor::Metrology::Analysis::Core
