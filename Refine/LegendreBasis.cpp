/*
 * Computes the Legendre product terms of a surface at one point or at many. Both paths build the
 * polynomials in x and in y by the same recurrence, then multiply them degree by degree. The batch
 * path takes four points at a time and leaves the remainder to the scalar path. The order clamped
 * in the constructor keeps both within their fixed arrays.
 */
#include "Refine/LegendreBasis.h"

#include <algorithm>
#include <cstring>

namespace Velmor::Metrology::Analysis::Refine {
namespace {

// Fills order + 1 values, each from the two before it: at x = 0.5, p[2] = (3 * 0.5 * 0.5 - 1) / 2
// = -0.125.
void Legendre(double x, int32_t order, double* p) {
    p[0] = 1.0;
    if (order >= 1) p[1] = x;
    for (int32_t n = 1; n < order; ++n) p[n + 1] = ((2.0 * n + 1.0) * x * p[n] - n * p[n - 1]) / (n + 1.0);
}

// The recurrence and the products of Legendre() and Evaluate() on four
// points at once, one in each lane, each lane rounded as the scalar code
// rounds it: the same operations in the same order, never fused.
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

// Inlined by force so that the body is compiled with each caller's instruction set.
__attribute__((always_inline)) inline void EvaluateFourIn(int32_t order, const double* xs, const double* ys,
                                                          double* terms, size_t stride) {
    Quad px[LegendreBasis::MaxOrder + 1], py[LegendreBasis::MaxOrder + 1];
    Quad x, y;
    // Copied because xs and ys need not have a Quad's alignment.
    std::memcpy(&x, xs, sizeof x);
    std::memcpy(&y, ys, sizeof y);
    const Quad one = {1.0, 1.0, 1.0, 1.0};
    px[0] = py[0] = one;
    if (order >= 1) {
        px[1] = x;
        py[1] = y;
    }
    for (int32_t n = 1; n < order; ++n) {
        const double rise = 2.0 * n + 1.0, fall = n, next = n + 1.0;
        px[n + 1] = (rise * x * px[n] - fall * px[n - 1]) / next;
        py[n + 1] = (rise * y * py[n] - fall * py[n - 1]) / next;
    }
    size_t k = 0;
    for (int32_t degree = 1; degree <= order; ++degree)
        for (int32_t j = 0; j <= degree; ++j, ++k) {
            const Quad product = px[degree - j] * py[j];
            // Lane i belongs to point i, so its terms go to row i; k must advance as in
            // Evaluate().
            for (size_t i = 0; i < 4; ++i) terms[i * stride + k] = product[i];
        }
}

void EvaluateFourPlain(int32_t order, const double* xs, const double* ys, double* terms, size_t stride) {
    EvaluateFourIn(order, xs, ys, terms, stride);
}

#if defined(__x86_64__) || defined(__i386__)
// Enables AVX2 without FMA, since fusing would change the rounding.
__attribute__((target("avx2"))) void EvaluateFourAvx2(int32_t order, const double* xs, const double* ys,
                                                     double* terms, size_t stride) {
    EvaluateFourIn(order, xs, ys, terms, stride);
}
#endif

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

void LegendreBasis::EvaluateEach(const double* xs, const double* ys, size_t count, double* terms) const {
    const size_t stride = static_cast<size_t>(Terms());
    auto evaluateFour = EvaluateFourPlain;
#if defined(__x86_64__) || defined(__i386__)
    // Without AVX2 the processor would fault on that variant's instructions.
    if (__builtin_cpu_supports("avx2")) evaluateFour = EvaluateFourAvx2;
#endif
    size_t i = 0;
    for (; i + 4 <= count; i += 4) evaluateFour(order_, xs + i, ys + i, terms + i * stride, stride);
    // With count = 10, points 8 and 9 end up here.
    for (; i < count; ++i) Evaluate(xs[i], ys[i], terms + i * stride);
}

}  // namespace Velmor::Metrology::Analysis::Refine
