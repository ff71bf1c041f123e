#include "synth/PortableMath.h"
#include "synth/StrictArithmetic.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tsq::synth {
namespace {

// pi/2 split in two (Cody and Waite): the high part has 33 significant bits,
// so k * HalfPiHigh is exact for every quadrant count k we reduce by.
constexpr double HalfPiHigh = 1.57079632673412561417e+00;
constexpr double HalfPiLow = 6.07710050650619224932e-11;
constexpr double TwoOverPi = 0.63661977236758134308;
constexpr double Ln2 = 0.69314718055994530942;
constexpr double SqrtHalf = 0.70710678118654752440;
// ln 2 split like pi/2 above, so that k * Ln2High is exact.
constexpr double Ln2High = 6.93147180369123816490e-01;
constexpr double Ln2Low = 1.90821492927058770002e-10;
constexpr double OneOverLn2 = 1.44269504088896338700;

// Taylor series on |r| <= pi/4; the first term left out is below 1e-19.
double SinReduced(double r) {
    const double r2 = r * r;
    double p = -1.0 / 355687428096000.0;           // -1/17!
    p = 1.0 / 1307674368000.0 + r2 * p;            // 1/15!
    p = -1.0 / 6227020800.0 + r2 * p;              // -1/13!
    p = 1.0 / 39916800.0 + r2 * p;                 // 1/11!
    p = -1.0 / 362880.0 + r2 * p;                  // -1/9!
    p = 1.0 / 5040.0 + r2 * p;                     // 1/7!
    p = -1.0 / 120.0 + r2 * p;                     // -1/5!
    p = 1.0 / 6.0 + r2 * p;                        // 1/3!
    return r - r * r2 * p;
}

double CosReduced(double r) {
    const double r2 = r * r;
    double p = 1.0 / 6402373705728000.0;           // 1/18!
    p = -1.0 / 20922789888000.0 + r2 * p;          // -1/16!
    p = 1.0 / 87178291200.0 + r2 * p;              // 1/14!
    p = -1.0 / 479001600.0 + r2 * p;               // -1/12!
    p = 1.0 / 3628800.0 + r2 * p;                  // 1/10!
    p = -1.0 / 40320.0 + r2 * p;                   // -1/8!
    p = 1.0 / 720.0 + r2 * p;                      // 1/6!
    p = -1.0 / 24.0 + r2 * p;                      // -1/4!
    p = 0.5 + r2 * p;                              // 1/2!
    return 1.0 - r2 * p;
}

// x = k pi/2 + r with |r| <= pi/4; the quadrant is k mod 4.
bool Reduce(double x, double& r, int32_t& quadrant) {
    if (!(std::fabs(x) < 1e12)) return false;
    const double k = std::floor(x * TwoOverPi + 0.5);
    r = (x - k * HalfPiHigh) - k * HalfPiLow;
    const int64_t q = static_cast<int64_t>(k) % 4;
    quadrant = static_cast<int32_t>(q < 0 ? q + 4 : q);
    return true;
}

}  // namespace

double PortableSin(double x) {
    double r = 0.0;
    int32_t quadrant = 0;
    if (!Reduce(x, r, quadrant)) return std::numeric_limits<double>::quiet_NaN();
    switch (quadrant) {
        case 0: return SinReduced(r);
        case 1: return CosReduced(r);
        case 2: return -SinReduced(r);
        default: return -CosReduced(r);
    }
}

double PortableCos(double x) {
    double r = 0.0;
    int32_t quadrant = 0;
    if (!Reduce(x, r, quadrant)) return std::numeric_limits<double>::quiet_NaN();
    switch (quadrant) {
        case 0: return CosReduced(r);
        case 1: return -SinReduced(r);
        case 2: return -CosReduced(r);
        default: return SinReduced(r);
    }
}

double PortableLog(double x) {
    if (!(x > 0.0) || !std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); frexp is exact.
    int exponent = 0;
    double m = std::frexp(x, &exponent);
    if (m < SqrtHalf) {
        m *= 2.0;
        --exponent;
    }
    // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: eleven odd
    // terms leave an error below 1e-18.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 21.0;
    for (int32_t k = 19; k >= 1; k -= 2) p = 1.0 / k + s2 * p;
    return exponent * Ln2 + 2.0 * s * p;
}

double PortableExp(double x) {
    if (std::isnan(x)) return x;
    if (x < -700.0) return 0.0;
    if (x > 700.0) return std::numeric_limits<double>::infinity();
    // x = k ln 2 + r with |r| <= ln 2 / 2; e^r by its Taylor series in
    // nested form, 1 + r (1 + r/2 (1 + r/3 (...))), whose first term left
    // out (r^19 / 19!) is below 1e-22 there.
    const double k = std::floor(x * OneOverLn2 + 0.5);
    const double r = (x - k * Ln2High) - k * Ln2Low;
    double p = 1.0;
    for (int32_t n = 18; n >= 1; --n) p = 1.0 + r * p / n;
    return std::ldexp(p, static_cast<int>(k));
}

double PortablePow(double x, double y) {
    if (!(x > 0.0) || !std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    return PortableExp(y * PortableLog(x));
}

}  // namespace tsq::synth
