#pragma once
// A smooth surface over the square [-1, 1]^2 as a sum of products of
// Legendre polynomials, P_i(x) P_j(y) with 1 <= i + j <= order. The constant
// is left out: the pistons of the regions span it. Legendre products keep the
// normal equations well conditioned on a filled square where plain powers of
// x and y would not.
#include <cstddef>
#include <cstdint>

namespace Velmor::Metrology::Analysis::Refine {

class LegendreBasis {
public:
    static constexpr int32_t MaxOrder = 12;

    // Clamped to 0 .. MaxOrder.
    explicit LegendreBasis(int32_t order);

    int32_t Order() const { return order_; }
    int32_t Terms() const { return (order_ + 1) * (order_ + 2) / 2 - 1; }

    // Writes Terms() values, lower total degrees first: for each degree d,
    // P_d(x) P_0(y), P_(d-1)(x) P_1(y), ..., P_0(x) P_d(y).
    void Evaluate(double x, double y, double* terms) const;
    // Evaluate() at the `count` points (xs[i], ys[i]), into count rows of
    // Terms() values one after another, to the same bits; several points
    // at once, so that their recurrences' divisions overlap.
    void EvaluateEach(const double* xs, const double* ys, size_t count, double* terms) const;

    // P_0 .. P_Order at x, into Order() + 1 values.
    void Polynomials(double x, double* p) const;

private:
    int32_t order_;
};

}  // namespace Velmor::Metrology::Analysis::Refine
