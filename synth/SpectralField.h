#pragma once
// Gaussian random surfaces drawn from a power spectral density: the phase
// screen of air turbulence in the beam, and the mid-spatial-frequency error a
// polishing tool leaves. Each is drawn on a periodic size x size grid
// (size a power of 2, at least the map's frame) as white Gaussian noise
// shaped in the Fourier domain.
#include <cstdint>
#include <vector>

#include "synth/Random.h"

namespace tsq::synth {

// A von Karman screen: PSD proportional to (f^2 + 1/L0^2)^(-11/6), f in
// cycles per pixel, L0 the outer scale in pixels. Below 1/L0 the spectrum
// flattens, as the largest eddies of real air are bounded; above it, it is
// Kolmogorov's f^(-11/3). Arbitrary units, zero mean over the grid. The
// grid holds no frequency below 1/size, so scales near the grid's own are
// somewhat short of power, as in any FFT screen without subharmonics; with
// the outer scale at most twice the aperture little is lost.
std::vector<double> VonKarmanScreen(Random& random, int32_t size, double outerScale);

// A power law f^(-exponent) between `low` and `high` cycles per pixel,
// nothing outside that band. Arbitrary units, zero mean over the grid.
std::vector<double> PowerLawBand(Random& random, int32_t size, double low, double high, double exponent);

// Scales `field` (width x height, row-major) so that over the pixels where
// `mask` is 1 its mean is 0 and its RMS `rms`; the rest moves alike. Leaves
// a field without spread over the mask at 0 there.
void ScaleToRms(std::vector<double>& field, const std::vector<uint8_t>& mask, double rms);

// The size x size grid's top-left width x height pixels, row-major.
std::vector<double> Crop(const std::vector<double>& grid, int32_t size, int32_t width, int32_t height);

}  // namespace tsq::synth
