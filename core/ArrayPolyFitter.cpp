#include "ArrayPolyFitter.h"

#include <cmath>

#include "DataWindow2D.h"
#include "EquationSolver.h"

namespace Velmor::Metrology::Analysis::Core {
namespace {

constexpr int32_t MostProfileTerms = 3;

// Terms of the profile polynomial: 1; 1, k; 1, k, k^2. 0 for a value that
// names no polynomial.
int32_t ProfileTerms(SurfType type) {
    switch (type) {
        case SurfPiston: return 1;
        case SurfPlane: return 2;
        case SurfQuadratic: return 3;
    }
    return 0;
}

Status Failure(int32_t code, int32_t line) { return Status(0, code, line, "ArrayPolyFitter", ""); }

// c0 + c1 t + c2 t^2 in the scaled index t; unused terms stay 0.
struct ProfilePolynomial {
    double c[MostProfileTerms] = {0.0, 0.0, 0.0};
    double At(double t) const { return c[0] + t * (c[1] + t * c[2]); }
};

// The entries a fit may use, and the frame it works in: the index k mapped
// onto [-1, 1] between the first and the last usable entry, and the values
// taken relative to the first usable one. Profiles across a gap sit far from
// 0 and vary little; both changes keep the normal equations well conditioned
// and leave the residuals as they are.
class ProfileFrame {
public:
    ProfileFrame(const Array<double>& profile, bool skipNoData) : profile_(profile), skipNoData_(skipNoData) {
        int32_t first = -1, last = -1;
        for (int32_t k = 0; k < profile.GetSize(); ++k) {
            if (!IsUsable(k)) continue;
            if (first < 0) first = k;
            last = k;
            ++usable_;
        }
        if (usable_ == 0) return;
        reference_ = profile[first];
        centre_ = 0.5 * (static_cast<double>(first) + static_cast<double>(last));
        scale_ = last > first ? 2.0 / static_cast<double>(last - first) : 1.0;
    }

    int32_t Count() const { return profile_.GetSize(); }
    bool IsUsable(int32_t k) const { return !skipNoData_ || DataWindow2D<double>::IsDataValid(profile_[k]); }
    double Position(int32_t k) const { return (static_cast<double>(k) - centre_) * scale_; }
    double Value(int32_t k) const { return profile_[k] - reference_; }
    double Residual(const ProfilePolynomial& fit, int32_t k) const { return Value(k) - fit.At(Position(k)); }

private:
    const Array<double>& profile_;
    bool skipNoData_;
    int32_t usable_ = 0;
    double reference_ = 0.0;
    double centre_ = 0.0;
    double scale_ = 1.0;
};

// Least squares over the usable entries that `keep` accepts; `used` is their
// number. False when fewer than `terms` remain or the system is singular.
template <class Keep>
bool FitEntries(const ProfileFrame& frame, int32_t terms, const Keep& keep, Array<double>& solution,
                Array<double>& rhs, ProfilePolynomial& fit, int32_t& used) {
    double powerSums[2 * MostProfileTerms - 1] = {};  // sums of t^e
    double moments[MostProfileTerms] = {};            // sums of z t^e
    used = 0;
    for (int32_t k = 0; k < frame.Count(); ++k) {
        if (!frame.IsUsable(k) || !keep(k)) continue;
        const double t = frame.Position(k), z = frame.Value(k);
        double tPower = 1.0;
        for (int32_t e = 0; e < 2 * terms - 1; ++e) {
            powerSums[e] += tPower;
            if (e < terms) moments[e] += z * tPower;
            tPower *= t;
        }
        ++used;
    }
    if (used < terms) return false;

    double normal[MostProfileTerms * MostProfileTerms];
    for (int32_t r = 0; r < terms; ++r) {
        for (int32_t c = 0; c < terms; ++c) normal[r * terms + c] = powerSums[r + c];
        rhs[r] = moments[r];
    }
    const DataWindow2D<double> matrix(Window2D(0, 0, terms, terms), normal, terms);
    if (!Solver::EquationSolver().Solve(matrix, solution, rhs)) return false;
    fit = ProfilePolynomial();
    for (int32_t r = 0; r < terms; ++r) fit.c[r] = solution[r];
    return true;
}

template <class Keep>
double RmsOfFit(const ProfileFrame& frame, const ProfilePolynomial& fit, const Keep& keep, int32_t used) {
    double squares = 0.0;
    for (int32_t k = 0; k < frame.Count(); ++k) {
        if (!frame.IsUsable(k) || !keep(k)) continue;
        const double r = frame.Residual(fit, k);
        squares += r * r;
    }
    return std::sqrt(squares / static_cast<double>(used));
}

}  // namespace

// Rejection can leave too few entries only in theory: fewer than a ninth of
// the entries can lie beyond 3 x RMS (their squares alone would exceed the
// sum), so at least 8 of every 9 stay. Should the refit fail all the same,
// the first fit stands with its RMS, rather than a profile that was fitted
// once being reported as unfittable.
void ArrayFitBase::FitArray(const Array<double>& profile) {
    status_ = Status(__LINE__, "ArrayPolyFitter", "");
    rms_ = std::numeric_limits<double>::quiet_NaN();
    const int32_t terms = ProfileTerms(type_);
    if (terms == 0) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    if (!scratch_.solution.GetStatus().IsOk() || !scratch_.rhs.GetStatus().IsOk()) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
        return;
    }

    const ProfileFrame frame(profile, SkipNoData);
    const auto everyEntry = [](int32_t) { return true; };
    ProfilePolynomial fit;
    int32_t used = 0;
    if (!FitEntries(frame, terms, everyEntry, scratch_.solution, scratch_.rhs, fit, used)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    double rms = RmsOfFit(frame, fit, everyEntry, used);

    if (RejectSigma > 0.0) {
        const double limit = RejectSigma * rms;
        const auto withinLimit = [&](int32_t k) { return !(std::fabs(frame.Residual(fit, k)) > limit); };
        ProfilePolynomial refit;
        int32_t refitUsed = 0;
        if (FitEntries(frame, terms, withinLimit, scratch_.solution, scratch_.rhs, refit, refitUsed))
            rms = RmsOfFit(frame, refit, withinLimit, refitUsed);
    }

    if (!std::isfinite(rms)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    rms_ = rms;
}

}  // namespace Velmor::Metrology::Analysis::Core
