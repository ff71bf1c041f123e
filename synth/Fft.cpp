/*
 * Transforms a square complex field by running a 1-D transform over the rows, transposing, and
 * doing both again. The second transpose restores the original orientation. One table of roots
 * serves every row and both passes, and the result is not scaled.
 */
#include "synth/Fft.h"
#include "synth/StrictArithmetic.h"

#include <cstddef>
#include <utility>

#include "synth/PortableMath.h"

namespace tsq::synth {
namespace {

// e^(-2 pi i k / n) for k < n / 2.
struct Twiddles {
    explicit Twiddles(int32_t n) : cosine(static_cast<size_t>(n / 2)), sine(static_cast<size_t>(n / 2)) {
        for (int32_t k = 0; k < n / 2; ++k) {
            const double angle = 2.0 * Pi * k / n;
            cosine[static_cast<size_t>(k)] = PortableCos(angle);
            sine[static_cast<size_t>(k)] = -PortableSin(angle);
        }
    }
    std::vector<double> cosine, sine;
};

// Iterative radix-2 Cooley-Tukey on n contiguous values.
void Fft1D(double* re, double* im, int32_t n, const Twiddles& w) {
    // Puts the values in bit-reversed order, which the in-place passes below need. `j` counts with
    // its carry running from the top bit down: for n = 8, i = 1, 2, 3 give j = 4, 2, 6. Testing i
    // < j swaps each pair once; without it a second swap would undo the first.
    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int32_t length = 2; length <= n; length <<= 1) {
        // Shorter blocks use every stride-th root of the full table: for n = 8 and length 4, k = 1
        // reads entry 2, a quarter turn.
        const int32_t half = length / 2, stride = n / length;
        for (int32_t start = 0; start < n; start += length)
            for (int32_t k = 0; k < half; ++k) {
                const double wr = w.cosine[static_cast<size_t>(k * stride)];
                const double wi = w.sine[static_cast<size_t>(k * stride)];
                const int32_t a = start + k, b = a + half;
                const double xr = re[b] * wr - im[b] * wi;
                const double xi = re[b] * wi + im[b] * wr;
                // The lower half is written first, as it needs re[a] and im[a] before they are
                // updated.
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
    }
}

void Transpose(std::vector<double>& values, int32_t size) {
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = r + 1; c < size; ++c)
            std::swap(values[static_cast<size_t>(r) * size + c], values[static_cast<size_t>(c) * size + r]);
}

}  // namespace

void Fft2D(std::vector<double>& re, std::vector<double>& im, int32_t size) {
    const Twiddles w(size);
    // Rows, then the columns as the rows of the transpose.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t r = 0; r < size; ++r)
            Fft1D(re.data() + static_cast<size_t>(r) * size, im.data() + static_cast<size_t>(r) * size, size, w);
        Transpose(re, size);
        Transpose(im, size);
    }
}

// Doubling stops at 2^30, before int32_t would overflow: 100 gives 128, and anything above 2^30
// gives 2^30.
int32_t PowerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (int32_t{1} << 30)) p <<= 1;
    return p;
}

}  // namespace tsq::synth
