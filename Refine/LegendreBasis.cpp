#include "Refine/LegendreBasis.h"

#include <algorithm>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

void Legendre(double x, int32_t order, double* p) {
    p[0] = 1.0;
    if (order >= 1) p[1] = x;
    for (int32_t n = 1; n < order; ++n) p[n + 1] = ((2.0 * n + 1.0) * x * p[n] - n * p[n - 1]) / (n + 1.0);
}

}  // namespace

LegendreBasis::LegendreBasis(int32_t order) : order_(std::clamp(order, 0, MaxOrder)) {}

void LegendreBasis::Polynomials(double x, double* p) const { Legendre(x, order_, p); }

void LegendreBasis::Evaluate(double x, double y, double* terms) const {
    double px[MaxOrder + 1], py[MaxOrder + 1];
    Legendre(x, order_, px);
    Legendre(y, order_, py);
    int32_t k = 0;
    for (int32_t degree = 1; degree <= order_; ++degree)
        for (int32_t j = 0; j <= degree; ++j) terms[k++] = px[degree - j] * py[j];
}

}  // namespace Velmor::Metrology::Analysis::Refine
