#include "synth/SpectralField.h"
#include "synth/StrictArithmetic.h"

#include <cmath>
#include <cstddef>

#include "synth/Fft.h"
#include "synth/PortableMath.h"

namespace tsq::synth {
namespace {

// Signed frequency of grid index k, in cycles per pixel.
double Frequency(int32_t k, int32_t size) { return static_cast<double>(k < size / 2 ? k : k - size) / size; }

// White complex Gaussian noise times sqrt(psd(|f|)), transformed: the real
// part of the result is a stationary field of that spectrum (the imaginary
// part is a second one, independent, and unused).
template <class Psd>
std::vector<double> ShapedNoise(Random& random, int32_t size, Psd psd) {
    const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    std::vector<double> re(cells), im(cells);
    for (int32_t u = 0; u < size; ++u) {
        const double fu = Frequency(u, size);
        for (int32_t v = 0; v < size; ++v) {
            const double fv = Frequency(v, size);
            const double f = std::sqrt(fu * fu + fv * fv);
            const size_t i = static_cast<size_t>(u) * size + v;
            // Both draws are taken at every cell, so that the stream does not
            // depend on which cells the spectrum leaves empty.
            const double a = random.Normal(), b = random.Normal();
            const double amplitude = f > 0.0 ? std::sqrt(psd(f)) : 0.0;
            re[i] = a * amplitude;
            im[i] = b * amplitude;
        }
    }
    Fft2D(re, im, size);
    return re;
}

}  // namespace

std::vector<double> VonKarmanScreen(Random& random, int32_t size, double outerScale) {
    const double k0 = 1.0 / outerScale;
    return ShapedNoise(random, size, [k0](double f) { return PortablePow(f * f + k0 * k0, -11.0 / 6.0); });
}

std::vector<double> PowerLawBand(Random& random, int32_t size, double low, double high, double exponent) {
    return ShapedNoise(random, size, [=](double f) { return f >= low && f <= high ? PortablePow(f, -exponent) : 0.0; });
}

void ScaleToRms(std::vector<double>& field, const std::vector<uint8_t>& mask, double rms) {
    double sum = 0.0, count = 0.0;
    for (size_t i = 0; i < field.size(); ++i)
        if (mask[i]) {
            sum += field[i];
            count += 1.0;
        }
    const double mean = count > 0.0 ? sum / count : 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < field.size(); ++i)
        if (mask[i]) squares += (field[i] - mean) * (field[i] - mean);
    const double spread = count > 0.0 ? std::sqrt(squares / count) : 0.0;
    const double scale = spread > 0.0 ? rms / spread : 0.0;
    for (double& v : field) v = (v - mean) * scale;
}

std::vector<double> Crop(const std::vector<double>& grid, int32_t size, int32_t width, int32_t height) {
    std::vector<double> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            out[static_cast<size_t>(r) * width + c] = grid[static_cast<size_t>(r) * size + c];
    return out;
}

}  // namespace tsq::synth
