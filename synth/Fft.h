#pragma once
// A small complex FFT for the generator's random fields, built from the four
// basic operations and the portable sine and cosine, so that a field drawn
// from a seed is the same on every machine.
#include <cstdint>
#include <vector>

namespace tsq::synth {

// The 2-D discrete Fourier transform, in place, of the size x size complex
// array (re, im), row-major: X[u][v] = sum x[r][c] e^(-2 pi i (u r + v c) / size).
// `size` must be a power of 2.
void Fft2D(std::vector<double>& re, std::vector<double>& im, int32_t size);

// The smallest power of 2 at least `n` (1 for n <= 1).
int32_t PowerOfTwoAtLeast(int32_t n);

}  // namespace tsq::synth
