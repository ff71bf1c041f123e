#pragma once
#include <cstdint>
#include <vector>

namespace tsq::synth {

constexpr int32_t ZernikeTermCount = 36;

// The fringe-ordered Zernike terms Z1..Z36 over the unit circle: Z1 piston,
// Z2 and Z3 tilt, Z4 power, Z5 and Z6 astigmatism, Z7 and Z8 coma, Z9
// spherical, and on to Z36, the fifth spherical. Each term is 1 at the rim
// where its angular part is 1.
//
// Evaluated in Cartesian form, rho^m cos(m theta) + i rho^m sin(m theta) =
// (x + i y)^m, so that only the four basic operations are used and the
// values are the same on every machine.
class ZernikeBasis {
public:
    // The first `terms` terms, at most ZernikeTermCount.
    explicit ZernikeBasis(int32_t terms = ZernikeTermCount);

    // Every term of radial order n up to `order` (at most MaxAzimuthalOrder),
    // (order + 1)(order + 2) / 2 of them: n from low to high, within an order
    // m from low to high, the cosine term before the sine term. Z1 first.
    static ZernikeBasis ThroughRadialOrder(int32_t order);
    static constexpr int32_t MaxAzimuthalOrder = 12;

    // values[j] = Z(j+1) at (x, y); `values` must hold one double per term.
    void Evaluate(double x, double y, double* values) const;

    struct Term {
        int32_t m = 0;       // azimuthal order
        bool sine = false;   // sin(m theta) rather than cos(m theta)
        // R_n^m(rho) / rho^m as a polynomial in rho^2, lowest power first.
        std::vector<double> radial;
    };
    const std::vector<Term>& TermList() const { return terms_; }

private:
    struct Empty {};
    explicit ZernikeBasis(Empty) {}
    static Term MakeTerm(int32_t n, int32_t m, bool sine);
    void Add(const Term& term);

    std::vector<Term> terms_;
    int32_t highestM_ = 0;
};

// One fixed sum of Z1..Z36, evaluated at the cost of a few terms: the terms
// that share an angular part are gathered into one polynomial in rho^2
// beforehand.
class ZernikeSum {
public:
    // coefficients[j] multiplies Z(j+1).
    ZernikeSum(const double* coefficients, int32_t count);

    double operator()(double x, double y) const;

    // Z1..Z36 have azimuthal orders m up to 5 and radial orders n up to
    // 10 - m, so R_n^m / rho^m has at most 6 - m powers of rho^2.
    static constexpr int32_t MaxOrder = 5;
    static constexpr int32_t MaxRadialTerms = 6;

private:
    // radial_[m][0] goes with Re (x + iy)^m, radial_[m][1] with Im; each a
    // polynomial in rho^2, lowest power first.
    double radial_[MaxOrder + 1][2][MaxRadialTerms] = {};
};

}  // namespace tsq::synth
