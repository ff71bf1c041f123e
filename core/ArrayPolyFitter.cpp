#include "ArrayPolyFitter.h"

#include <cmath>
#include <cstddef>
#include <utility>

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

using Entry = ProfileFitEntry;

// The entries a fit may use, in the frame it works in: the index k mapped
// onto [-1, 1] between the first and the last usable entry, and the values
// taken relative to the first usable one. Profiles across a gap sit far from
// 0 and vary little; both changes keep the normal equations well conditioned
// and leave the residuals as they are. A profile across a gap is mostly
// points without data, so the usable entries are gathered once, in index
// order, and every pass of the fit reads only them. Returns their number;
// `entries` has room for every entry of the profile.
int32_t FrameProfile(const Array<double>& profile, bool skipNoData, Entry* entries) {
    int32_t usable = 0, first = -1, last = -1;
    double reference = 0.0;
    for (int32_t k = 0; k < profile.GetSize(); ++k) {
        if (skipNoData && !DataWindow2D<double>::IsDataValid(profile[k])) continue;
        if (first < 0) {
            first = k;
            reference = profile[k];
        }
        last = k;
        entries[usable].t = static_cast<double>(k);
        entries[usable].z = profile[k] - reference;
        ++usable;
    }
    if (usable == 0) return 0;
    const double centre = 0.5 * (static_cast<double>(first) + static_cast<double>(last));
    const double scale = last > first ? 2.0 / static_cast<double>(last - first) : 1.0;
    for (int32_t u = 0; u < usable; ++u) entries[u].t = (entries[u].t - centre) * scale;
    return usable;
}

double Residual(const ProfilePolynomial& fit, const Entry& entry) { return entry.z - fit.At(entry.t); }

// The sums over the usable entries that `keep` accepts, in index order: of
// t^e for every exponent E, and of z t^e for the exponents below Terms, with
// t^e formed as 1, t, t t, ... Gives the number of entries taken. The
// exponents are spelt out at compile time so that the sums stay in registers
// instead of making each entry wait for the last one's store.
template <int32_t Terms, class Keep, size_t... E>
int32_t SumPowers(const Entry* entries, int32_t usable, const Keep& keep, double (&powerSums)[2 * Terms - 1],
                  double (&moments)[Terms], std::index_sequence<E...>) {
    double sums[2 * Terms - 1] = {};
    double zSums[Terms] = {};
    int32_t taken = 0;
    for (int32_t u = 0; u < usable; ++u) {
        if (!keep(entries[u])) continue;
        const double t = entries[u].t, z = entries[u].z;
        double tPower = 1.0;
        const auto addPower = [&](size_t e) {
            sums[e] += tPower;
            if (e < Terms) zSums[e] += z * tPower;
            tPower *= t;
        };
        (addPower(E), ...);
        ++taken;
    }
    for (int32_t e = 0; e < 2 * Terms - 1; ++e) powerSums[e] = sums[e];
    for (int32_t e = 0; e < Terms; ++e) moments[e] = zSums[e];
    return taken;
}

// Least squares over the usable entries that `keep` accepts; `used` is their
// number. False when fewer than `terms` remain or the system is singular.
template <int32_t Terms, class Keep>
bool FitTerms(const Entry* entries, int32_t usable, const Keep& keep, Array<double>& solution, Array<double>& rhs,
              ProfilePolynomial& fit, int32_t& used) {
    double powerSums[2 * Terms - 1];  // sums of t^e
    double moments[Terms];            // sums of z t^e
    used = SumPowers<Terms>(entries, usable, keep, powerSums, moments, std::make_index_sequence<2 * Terms - 1>());
    if (used < Terms) return false;

    double normal[Terms * Terms];
    for (int32_t r = 0; r < Terms; ++r) {
        for (int32_t c = 0; c < Terms; ++c) normal[r * Terms + c] = powerSums[r + c];
        rhs[r] = moments[r];
    }
    const DataWindow2D<double> matrix(Window2D(0, 0, Terms, Terms), normal, Terms);
    if (!Solver::EquationSolver().Solve(matrix, solution, rhs)) return false;
    fit = ProfilePolynomial();
    for (int32_t r = 0; r < Terms; ++r) fit.c[r] = solution[r];
    return true;
}

template <class Keep>
bool FitEntries(const Entry* entries, int32_t usable, int32_t terms, const Keep& keep, Array<double>& solution,
                Array<double>& rhs, ProfilePolynomial& fit, int32_t& used) {
    switch (terms) {
        case 1: return FitTerms<1>(entries, usable, keep, solution, rhs, fit, used);
        case 2: return FitTerms<2>(entries, usable, keep, solution, rhs, fit, used);
        default: return FitTerms<MostProfileTerms>(entries, usable, keep, solution, rhs, fit, used);
    }
}

template <class Keep>
double RmsOfFit(const Entry* entries, int32_t usable, const ProfilePolynomial& fit, const Keep& keep, int32_t used) {
    double squares = 0.0;
    for (int32_t u = 0; u < usable; ++u) {
        if (!keep(entries[u])) continue;
        const double r = Residual(fit, entries[u]);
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

    Array<Entry>& room = scratch_.entries;
    if (room.GetSize() < profile.GetSize() && !room.Resize(profile.GetSize())) {
        status_ = Failure(Status::AllocationFailure, __LINE__);
        return;
    }
    Entry* const entries = room.Data();
    const int32_t usable = FrameProfile(profile, SkipNoData, entries);

    const auto everyEntry = [](const Entry&) { return true; };
    ProfilePolynomial fit;
    int32_t used = 0;
    if (!FitEntries(entries, usable, terms, everyEntry, scratch_.solution, scratch_.rhs, fit, used)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    // The first fit's residuals, kept for the rejection below.
    double squares = 0.0;
    for (int32_t u = 0; u < usable; ++u) {
        const double r = Residual(fit, entries[u]);
        entries[u].residual = r;
        squares += r * r;
    }
    double rms = std::sqrt(squares / static_cast<double>(used));

    if (RejectSigma > 0.0) {
        const double limit = RejectSigma * rms;
        const auto withinLimit = [limit](const Entry& entry) { return !(std::fabs(entry.residual) > limit); };
        ProfilePolynomial refit;
        int32_t refitUsed = 0;
        if (FitEntries(entries, usable, terms, withinLimit, scratch_.solution, scratch_.rhs, refit, refitUsed))
            rms = RmsOfFit(entries, usable, refit, withinLimit, refitUsed);
    }

    if (!std::isfinite(rms)) {
        status_ = Failure(Status::ComputationFailure, __LINE__);
        return;
    }
    rms_ = rms;
}

}  // namespace Velmor::Metrology::Analysis::Core
