#pragma once
// Structured maps for the fuzz targets: an aperture with a central
// obscuration, vanes that split it into sectors, each sector moved by whole
// steps, specks of data inside the vanes, a smooth surface, noise and dust,
// every shape chosen by the input bytes. Raw bytes alone rarely spell a map with regions worth joining.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace tsq::fuzz {

// `value` clamped to the int32 range.
int32_t Saturate(int64_t value);

// Fills `pixels` (width x height, row by row) with a map drawn from `bytes`.
void DrawSpiderMap(FuzzedDataProvider& bytes, int32_t width, int32_t height, int32_t step,
                   std::vector<int32_t>& pixels);

}  // namespace tsq::fuzz
