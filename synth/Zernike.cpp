/*
 * Builds Zernike terms as polynomials in rho^2 times the real or imaginary part of (x + iy)^m,
 * which needs no angle and so holds at the centre too. A basis keeps its terms apart and evaluates
 * each one; a ZernikeSum uses a basis only while it is constructed, folding the weighted terms of
 * equal m and kind into one polynomial.
 */
#include "synth/Zernike.h"
#include "synth/StrictArithmetic.h"

#include <algorithm>

namespace tsq::synth {
namespace {

constexpr int32_t MaxOrder = ZernikeSum::MaxOrder;

// Works in double because 13! already exceeds int32_t.
double Factorial(int32_t k) {
    double f = 1.0;
    for (int32_t i = 2; i <= k; ++i) f *= i;
    return f;
}

}  // namespace

// Stores the coefficient of (rho^2)^p at index p; n - m must be even and not negative. For n = 4,
// m = 0 the loop fills 6, -6, 1 from the top index down: 6 rho^4 - 6 rho^2 + 1.
ZernikeBasis::Term ZernikeBasis::MakeTerm(int32_t n, int32_t m, bool sine) {
    const int32_t half = (n - m) / 2;
    // R_n^m = sum_k (-1)^k (n-k)! / (k! ((n+m)/2-k)! ((n-m)/2-k)!) rho^(n-2k),
    // and rho^(n-2k) = rho^m (rho^2)^(half-k).
    Term term;
    term.m = m;
    term.sine = sine;
    term.radial.assign(static_cast<size_t>(half) + 1, 0.0);
    for (int32_t k = 0; k <= half; ++k) {
        const double c = Factorial(n - k) / (Factorial(k) * Factorial((n + m) / 2 - k) * Factorial(half - k));
        term.radial[static_cast<size_t>(half - k)] = (k % 2 == 0) ? c : -c;
    }
    return term;
}

// Keeps highestM_ in step with the terms; Evaluate computes powers only that far.
void ZernikeBasis::Add(const Term& term) {
    terms_.push_back(term);
    highestM_ = std::max(highestM_, term.m);
}

ZernikeBasis::ZernikeBasis(int32_t terms) {
    terms = std::clamp(terms, 0, ZernikeTermCount);
    // Fringe order: groups of equal (n + m) / 2, and within a group m from
    // high to low, the cosine term before the sine term.
    for (int32_t group = 0; static_cast<int32_t>(terms_.size()) < terms; ++group) {
        for (int32_t m = group; m >= 0 && static_cast<int32_t>(terms_.size()) < terms; --m) {
            const int32_t n = 2 * group - m;
            Add(MakeTerm(n, m, false));
            // The count is checked again here, as it may end between a cosine and its sine: 5
            // terms stop after the cosine of n = 2, m = 2.
            if (m > 0 && static_cast<int32_t>(terms_.size()) < terms) Add(MakeTerm(n, m, true));
        }
    }
}

ZernikeBasis ZernikeBasis::ThroughRadialOrder(int32_t order) {
    ZernikeBasis basis{Empty{}};
    // m climbs as high as n, so this clamp also keeps Evaluate within its fixed arrays.
    order = std::clamp(order, 0, MaxAzimuthalOrder);
    for (int32_t n = 0; n <= order; ++n)
        for (int32_t m = n % 2; m <= n; m += 2) {
            basis.Add(MakeTerm(n, m, false));
            if (m > 0) basis.Add(MakeTerm(n, m, true));
        }
    return basis;
}

// `values` needs room for one double per term, in the order they were added.
void ZernikeBasis::Evaluate(double x, double y, double* values) const {
    // (x + i y)^m for every m a basis can hold.
    double re[MaxAzimuthalOrder + 1], im[MaxAzimuthalOrder + 1];
    re[0] = 1.0;
    im[0] = 0.0;
    for (int32_t m = 1; m <= highestM_; ++m) {
        re[m] = re[m - 1] * x - im[m - 1] * y;
        im[m] = re[m - 1] * y + im[m - 1] * x;
    }
    const double rho2 = x * x + y * y;
    for (size_t j = 0; j < terms_.size(); ++j) {
        const Term& t = terms_[j];
        double radial = 0.0;
        // Horner's rule from the highest power down; the test precedes the decrement, so the
        // unsigned index stops after 0.
        for (size_t p = t.radial.size(); p-- > 0;) radial = radial * rho2 + t.radial[p];
        values[j] = radial * (t.sine ? im[t.m] : re[t.m]);
    }
}

// `coefficients` is read once per term the basis holds, which is `count` after clamping.
ZernikeSum::ZernikeSum(const double* coefficients, int32_t count) {
    const ZernikeBasis basis(count);
    const auto& terms = basis.TermList();
    for (size_t j = 0; j < terms.size(); ++j) {
        double* sum = radial_[terms[j].m][terms[j].sine ? 1 : 0];
        for (size_t p = 0; p < terms[j].radial.size(); ++p) sum[p] += coefficients[j] * terms[j].radial[p];
    }
}

double ZernikeSum::operator()(double x, double y) const {
    const double rho2 = x * x + y * y;
    double power[MaxRadialTerms];
    power[0] = 1.0;
    for (int32_t p = 1; p < MaxRadialTerms; ++p) power[p] = power[p - 1] * rho2;
    double re = 1.0, im = 0.0, total = 0.0;
    for (int32_t m = 0; m <= MaxOrder; ++m) {
        if (m > 0) {
            // Held aside because the next line still needs the old re.
            const double nextRe = re * x - im * y;
            im = re * y + im * x;
            re = nextRe;
        }
        double cosine = 0.0, sine = 0.0;
        // In fringe group g, (n - m) / 2 equals g - m, so the longest polynomial loses one power
        // with each step in m.
        for (int32_t p = 0; p < MaxRadialTerms - m; ++p) {
            cosine += radial_[m][0][p] * power[p];
            sine += radial_[m][1][p] * power[p];
        }
        total += cosine * re + sine * im;
    }
    return total;
}

}  // namespace tsq::synth
