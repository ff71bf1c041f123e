#include "Refine/SymmetricFactor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Velmor::Metrology::Analysis::Refine {

SymmetricFactor::SymmetricFactor(const std::vector<double>& a, int32_t n) : n_(std::max(n, 0)), l_(a) {
    const size_t size = static_cast<size_t>(n_);
    if (l_.size() < size * size) return;
    double largest = 0.0;
    for (size_t j = 0; j < size; ++j) largest = std::max(largest, std::fabs(l_[j * size + j]));
    const double smallest = static_cast<double>(size) * DBL_EPSILON * largest;
    for (size_t j = 0; j < size; ++j) {
        double* row = &l_[j * size];
        double pivot = row[j];
        for (size_t k = 0; k < j; ++k) pivot -= row[k] * row[k];
        if (!(pivot > smallest) || !std::isfinite(pivot)) return;
        row[j] = std::sqrt(pivot);
        for (size_t i = j + 1; i < size; ++i) {
            double* below = &l_[i * size];
            double sum = below[j];
            for (size_t k = 0; k < j; ++k) sum -= below[k] * row[k];
            below[j] = sum / row[j];
        }
    }
    ok_ = true;
}

void SymmetricFactor::Solve(double* b) const {
    const size_t size = static_cast<size_t>(n_);
    for (size_t i = 0; i < size; ++i) {
        const double* row = &l_[i * size];
        double sum = b[i];
        for (size_t k = 0; k < i; ++k) sum -= row[k] * b[k];
        b[i] = sum / row[i];
    }
    for (size_t i = size; i-- > 0;) {
        double sum = b[i];
        for (size_t k = i + 1; k < size; ++k) sum -= l_[k * size + i] * b[k];
        b[i] = sum / l_[i * size + i];
    }
}

}  // namespace Velmor::Metrology::Analysis::Refine
